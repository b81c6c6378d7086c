// The venues take what the bot's two client profiles put on the wire, byte for byte.
#include <gtest/gtest.h>

#include "sim_http.h"

namespace {

using simtest::RawExchange;
using vexlor::sim::HmacSha256Hex;
using vexlor::sim::Json;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

SimOptions PlainHttp() {
  SimOptions options;
  options.tls = false;
  return options;
}

class Wire : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.AddSymbol("BTCUSDT", "BTC", "USDT");
    sim.SetPrice("BTCUSDT", "30000.00", "30000.10");
    sim.SetBalance("USDT", "1000");
  }
  std::string Stamp() { return std::to_string(simtest::NowMs()); }
  SimServer sim{PlainHttp()};
};

TEST_F(Wire, Http10DeleteWithFormBodyAndHeadersWithoutBlank) {
  auto placed = simtest::SendSigned(sim, "POST", "/api/v3/order",
                                    "symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.00100&price=29000.00&timeInForce=GTC");
  ASSERT_EQ(placed.status, 200) << placed.body;
  std::string body = "symbol=BTCUSDT&orderId=" + std::to_string(placed.json()["orderId"].get<int64_t>()) +
                     "&recvWindow=30000&timestamp=" + Stamp();
  std::string request = "DELETE /api/v3/order?&signature=" + HmacSha256Hex(sim.ApiSecret(), body) +
                        " HTTP/1.0\r\nHost:127.0.0.1\r\nConnection:keep-alive\r\nKeep-Alive:300\r\n"
                        "User-Agent:Mozilla/4.0 (compatible; Synapse)\r\n"
                        "Content-Type:application/x-www-form-urlencoded\r\nContent-Length:" +
                        std::to_string(body.size()) + "\r\nX-MBX-APIKEY:" + sim.ApiKey() + "\r\n\r\n" + body;
  sim.ClearRequestLog();
  std::string answer = RawExchange(sim.Port("binance"), request, 500);
  ASSERT_NE(answer.find(" 200 OK\r\n"), std::string::npos) << answer;
  auto json_start = answer.find("\r\n\r\n") + 4;
  EXPECT_NE(answer.find("Content-Length: " + std::to_string(answer.size() - json_start)), std::string::npos);
  EXPECT_EQ(Json::parse(answer.substr(json_start))["status"], "CANCELED");

  auto log = sim.RequestLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "DELETE");
  EXPECT_EQ(log[0].version, "HTTP/1.0");
  EXPECT_EQ(log[0].target, "/api/v3/order?&signature=" + HmacSha256Hex(sim.ApiSecret(), body));
  EXPECT_EQ(log[0].body, body);
  EXPECT_EQ(log[0].Header("x-mbx-apikey"), sim.ApiKey());
  EXPECT_EQ(log[0].Header("User-Agent"), "Mozilla/4.0 (compatible; Synapse)");
}

TEST_F(Wire, SignatureCoversTheQueryExactlyAsSent) {
  // Values go out unencoded, and an encoded one is signed in its encoded form: the
  // signature passes and the order is looked up (and not found).
  for (std::string id : {"a:b,c[1]@x", "a%20b"}) {
    std::string query = "symbol=BTCUSDT&origClientOrderId=" + id + "&recvWindow=30000&timestamp=" + Stamp();
    std::string target = "/api/v3/order?" + query + "&signature=" + HmacSha256Hex(sim.ApiSecret(), query);
    std::string answer = RawExchange(sim.Port("binance"),
                                     "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-MBX-APIKEY: " +
                                         sim.ApiKey() + "\r\n\r\n");
    EXPECT_NE(answer.find(R"({"code":-2013,"msg":"Order does not exist."})"), std::string::npos) << id << "\n" << answer;
    EXPECT_EQ(sim.RequestLog().back().target, target);
  }
}

TEST_F(Wire, EveryAnswerCarriesContentLength) {
  for (std::string target : {"/api/v3/time", "/api/v3/nothing-here", "/api/v3/klines?symbol=NONE&interval=1h"}) {
    std::string answer = RawExchange(sim.Port("binance"), "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(answer.find("Content-Length: "), std::string::npos) << target << "\n" << answer;
  }
}

TEST_F(Wire, LogKeepsMethodTargetVersionHeadersAndBody) {
  simtest::SendSigned(sim, "POST", "/api/v3/order",
                      "symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.00100&price=29000.00&timeInForce=GTC");
  auto entry = sim.RequestLog().back();
  EXPECT_EQ(entry.method, "POST");
  EXPECT_EQ(entry.path, "/api/v3/order");
  EXPECT_EQ(entry.query.rfind("&signature=", 0), 0u);
  EXPECT_EQ(entry.version, "HTTP/1.1");
  EXPECT_EQ(entry.body.rfind("symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.00100&price=29000.00&timeInForce=GTC&recvWindow=30000&timestamp=", 0), 0u);
  EXPECT_EQ(entry.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(entry.Header("Content-Length"), std::to_string(entry.body.size()));
  EXPECT_FALSE(entry.Header("REMOTE_ADDR"));  // the library's own additions are left out
}

}  // namespace
