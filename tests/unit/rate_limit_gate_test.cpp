#include "platform/rate_limit_gate.h"

#include <gtest/gtest.h>

#include <string>

TEST(RateLimitGate, LimitAnswersByStatusOrByTheExchangesOwnCode) {
  const struct {
    int status;
    std::string body;
    bool limited;
  } cases[] = {
      {429, "", true},
      {418, R"({"code":-1003,"msg":"Way too many requests; IP banned until 1659146750000."})", true},
      {400, R"({"code":-1003,"msg":"Too much request weight used."})", true},
      {200, R"({"retCode":10006,"retMsg":"Too many visits!","result":{},"time":1672738134824})", true},
      {200, R"({"code":100410,"msg":"rate limitation","timestamp":1700000000000})", true},
      // BingX's code since 2025-10-16, and its other code before.
      {200, R"({"code":109429,"msg":"rate limitation","timestamp":1760600000000})", true},
      {200, R"({"code":100409,"msg":"rate limitation"})", true},
      {200, R"({"code":0,"msg":"","data":{}})", false},
      {200, R"({"retCode":0,"retMsg":"OK","result":{"list":[]}})", false},
      {400, R"({"code":-1121,"msg":"Invalid symbol."})", false},
      {403, "", false},
      {500, "<html>-1003</html>", false},
      {200, R"([{"code":-1003}])", false},  // a list of data, not an error answer
      {200, R"({"code":"-1003"})", false},
      // A long answer is data: a code of that value inside it says nothing of the limit.
      {200, R"({"code":-1003,"pad":")" + std::string(5000, 'x') + "\"}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRateLimitAnswer(c.status, c.body), c.limited) << c.status << " " << c.body;
}

TEST(RateLimitGate, HostsAreSchemeHostAndPortInLowerCase) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://API.Binance.com/api/v3/order?&signature=ab", "https://api.binance.com"},
      {"https://api.binance.com?x=1", "https://api.binance.com"},
      {"https://localhost:8443/fapi/v1/order", "https://localhost:8443"},
      {"https://localhost:8444", "https://localhost:8444"},
      {"https://user:secret@api.bybit.com/v5/order/create", "https://api.bybit.com"},
      {"http://127.0.0.1:9000/x#y", "http://127.0.0.1:9000"},
  };
  for (const auto& c : cases) EXPECT_EQ(RateLimitHostOf(c.url), c.host) << c.url;
}

TEST(RateLimitGate, EndpointsAreMethodAndPathWithoutTheQuery) {
  EXPECT_EQ(RateLimitEndpointOf("POST", "https://api.binance.com/api/v3/order?&signature=ab"), "POST /api/v3/order");
  EXPECT_EQ(RateLimitEndpointOf("GET", "https://localhost:8443/fapi/v1/klines?symbol=BTCUSDT#x"),
            "GET /fapi/v1/klines");
  EXPECT_EQ(RateLimitEndpointOf("GET", "https://localhost:8443?x=1"), "GET ");
}
