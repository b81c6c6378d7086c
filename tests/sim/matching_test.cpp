// Orders, balances, trades and fees of the spot venues add up as on the exchange.
#include <gtest/gtest.h>

#include "sim_http.h"

namespace {

using simtest::SendSigned;
using vexlor::sim::Json;
using vexlor::sim::SimServer;

class SpotMatching : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.AddSymbol("BTCUSDT", "BTC", "USDT");
    sim.SetPrice("BTCUSDT", "30000.00", "30000.10");
    sim.SetBalance("USDT", "1000");
    sim.SetFee("0.001");
  }
  Json Place(const std::string& params) {
    auto reply = SendSigned(sim, "POST", "/api/v3/order", params);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json();
  }
  Json Balance(const std::string& asset) { return sim.Balances()[asset]; }
  SimServer sim;
};

TEST_F(SpotMatching, RestingBuyFillsWhenTheAskFallsToItAndNotBefore) {
  Json order = Place("symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.01000&price=29000.00&timeInForce=GTC");
  const int64_t id = order["orderId"].get<int64_t>();
  EXPECT_EQ(order["status"], "NEW");
  EXPECT_EQ(Balance("USDT")["free"], "710.00000000");
  EXPECT_EQ(Balance("USDT")["locked"], "290.00000000");

  sim.SetPrice("BTCUSDT", "28999.00", "29000.01");
  EXPECT_EQ(sim.OpenOrders("BTCUSDT").size(), 1u);

  sim.SetPrice("BTCUSDT", "28998.00", "28999.00");
  auto query = SendSigned(sim, "GET", "/api/v3/order", "symbol=BTCUSDT&orderId=" + std::to_string(id));
  ASSERT_EQ(query.status, 200);
  EXPECT_EQ(query.json()["status"], "FILLED");
  EXPECT_EQ(query.json()["executedQty"], "0.01000000");
  EXPECT_EQ(query.json()["cummulativeQuoteQty"], "290.00000000");

  // Filled at its own price as maker; the fee is taken from the coins bought.
  EXPECT_EQ(Balance("USDT")["free"], "710.00000000");
  EXPECT_EQ(Balance("USDT")["locked"], "0.00000000");
  EXPECT_EQ(Balance("BTC")["free"], "0.00999000");
  auto trades = SendSigned(sim, "GET", "/api/v3/myTrades", "symbol=BTCUSDT&startTime=0").json();
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_EQ(trades[0]["price"], "29000.00000000");
  EXPECT_EQ(trades[0]["qty"], "0.01000000");
  EXPECT_EQ(trades[0]["quoteQty"], "290.00000000");
  EXPECT_EQ(trades[0]["commission"], "0.00001000");
  EXPECT_EQ(trades[0]["commissionAsset"], "BTC");
  EXPECT_EQ(trades[0]["isBuyer"], true);
  EXPECT_EQ(trades[0]["isMaker"], true);
}

TEST_F(SpotMatching, CancelOfAFilledOrderIsUnknown) {
  Json order = Place("symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.01000&price=29000.00&timeInForce=GTC");
  std::string id = std::to_string(order["orderId"].get<int64_t>());
  sim.Fill(order["orderId"].get<int64_t>());
  auto cancel = SendSigned(sim, "DELETE", "/api/v3/order", "symbol=BTCUSDT&orderId=" + id);
  EXPECT_EQ(cancel.status, 400);
  EXPECT_EQ(cancel.body, R"({"code":-2011,"msg":"Unknown order sent."})");
}

}  // namespace
