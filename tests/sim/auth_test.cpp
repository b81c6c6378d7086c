// Signed requests are judged as the exchange judges them.
#include <gtest/gtest.h>

#include "sim_http.h"

namespace {

using simtest::Send;
using vexlor::sim::SimServer;

// The signing example of the public Binance API documentation.
constexpr const char* kDocQuery =
    "symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=0.1&recvWindow=5000&timestamp=1499827319559";
constexpr const char* kDocSignature = "c8db56825ae71d6d79447849e617115f4a920fa2acdcab2b053c4b2838bd6b71";
constexpr int64_t kDocTimestamp = 1499827319559;

class DocExample : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.AddSymbol("LTCBTC", "LTC", "BTC", {{"tick_size", "0.000001"}, {"min_price", "0.000001"},
                                           {"step_size", "0.001"}, {"min_qty", "0.001"}, {"min_notional", "0.0001"}});
    sim.SetPrice("LTCBTC", "0.099", "0.101");
    sim.SetBalance("BTC", "1");
    // The exchange's clock stands 100 ms after the example's time stamp.
    sim.SetClockOffset(kDocTimestamp + 100 - simtest::NowMs());
  }
  SimServer sim;
};

TEST_F(DocExample, AcceptsTheDocumentedSignatureAsQueryAndAsBody) {
  auto as_query = Send(sim, "POST", std::string("/api/v3/order?") + kDocQuery + "&signature=" + kDocSignature, "",
                       vexlor::sim::kDocApiKey);
  ASSERT_EQ(as_query.status, 200) << as_query.body;
  EXPECT_TRUE(as_query.json()["orderId"].is_number_integer());
  EXPECT_EQ(as_query.json()["status"], "NEW");

  auto as_body = Send(sim, "POST", std::string("/api/v3/order?&signature=") + kDocSignature, kDocQuery,
                      vexlor::sim::kDocApiKey);
  ASSERT_EQ(as_body.status, 200) << as_body.body;
  EXPECT_EQ(sim.OpenOrders("LTCBTC").size(), 2u);
  // The two orders lock 2 x 0.1 BTC.
  EXPECT_EQ(sim.Balances()["BTC"]["locked"], "0.20000000");
}

TEST_F(DocExample, RefusesWithTheExchangesAnswers) {
  struct Case {
    const char* what;
    std::string query;
    std::string key;
    int64_t clock_after_stamp_ms;
    int status;
    const char* expected;
  };
  std::string signed_query = std::string(kDocQuery) + "&signature=" + kDocSignature;
  std::string changed = signed_query;
  changed.replace(changed.find("price=0.1"), 9, "price=0.2");
  const std::string other_key(64, 'A');
  const Case cases[] = {
      {"a changed byte", changed, vexlor::sim::kDocApiKey, 100, 400,
       R"({"code":-1022,"msg":"Signature for this request is not valid."})"},
      {"another well-formed key", signed_query, other_key, 100, 401,
       R"({"code":-2015,"msg":"Invalid API-key, IP, or permissions for action."})"},
      {"a malformed key", signed_query, "not-a-key", 100, 401, R"({"code":-2014,"msg":"API-key format invalid."})"},
      {"no key", signed_query, "", 100, 401, R"({"code":-2014,"msg":"API-key format invalid."})"},
      // The clock is set a moment before the request arrives (a TLS handshake under a
      // sanitizer on a busy machine can take a second), so the cases keep well off the edges.
      {"a stamp older than recvWindow", signed_query, vexlor::sim::kDocApiKey, 7000, 400,
       R"({"code":-1021,"msg":"Timestamp for this request is outside of the recvWindow."})"},
      {"a stamp 1000 ms ahead", signed_query, vexlor::sim::kDocApiKey, -10000, 400,
       R"({"code":-1021,"msg":"Timestamp for this request was 1000ms ahead of the server's time."})"},
      {"no signature", kDocQuery, vexlor::sim::kDocApiKey, 100, 400,
       R"({"code":-1102,"msg":"Mandatory parameter 'signature' was not sent, was empty/null, or malformed."})"},
  };
  for (const auto& c : cases) {
    sim.SetClockOffset(kDocTimestamp + c.clock_after_stamp_ms - simtest::NowMs());
    auto reply = Send(sim, "POST", "/api/v3/order?" + c.query, "", c.key);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.body, c.expected) << c.what;
  }
  EXPECT_TRUE(sim.Orders("LTCBTC").empty());
}

TEST_F(DocExample, TimeWindowEdges) {
  // Inside the default window of 5000 ms and less than 1000 ms ahead: accepted (with a
  // margin for the moment between setting the clock and the request's arrival).
  for (int64_t after : {2000, -500}) {
    sim.SetClockOffset(kDocTimestamp + after - simtest::NowMs());
    auto reply = Send(sim, "POST", std::string("/api/v3/order?") + kDocQuery + "&signature=" + kDocSignature, "",
                      vexlor::sim::kDocApiKey);
    EXPECT_EQ(reply.status, 200) << after << " " << reply.body;
  }
}

TEST(SignedRequests, WindowIs5000WhenTheClientGivesNone) {
  SimServer sim;
  for (auto [age, status] : {std::pair{3000, 200}, std::pair{6000, 400}}) {
    std::string text = "timestamp=" + std::to_string(simtest::NowMs() - age);
    auto reply = Send(sim, "GET", "/api/v3/account?" + text + "&signature=" + vexlor::sim::HmacSha256Hex(sim.ApiSecret(), text),
                      "", sim.ApiKey());
    EXPECT_EQ(reply.status, status) << age << " " << reply.body;
  }
}

TEST(SignedRequests, HonourTheClientsRecvWindowOf30000) {
  SimServer sim;
  std::string text = "recvWindow=30000&timestamp=" + std::to_string(simtest::NowMs() - 20000);
  auto reply = Send(sim, "GET", "/api/v3/account?" + text + "&signature=" + vexlor::sim::HmacSha256Hex(sim.ApiSecret(), text),
                    "", sim.ApiKey());
  EXPECT_EQ(reply.status, 200) << reply.body;

  std::string too_wide = "recvWindow=60001&timestamp=" + std::to_string(simtest::NowMs());
  reply = Send(sim, "GET", "/api/v3/account?" + too_wide + "&signature=" + vexlor::sim::HmacSha256Hex(sim.ApiSecret(), too_wide),
               "", sim.ApiKey());
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.json()["code"], -1131);
}

}  // namespace
