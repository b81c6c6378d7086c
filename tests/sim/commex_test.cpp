// Commex spot: the Binance-style protocol on its own paths and answers.
#include <gtest/gtest.h>

#include "sim_http.h"

namespace {

using vexlor::sim::Json;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

SimOptions BinanceAndCommex() {
  SimOptions options;
  options.venues = {"commex", "binance"};
  return options;
}

class Commex : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.AddSymbol("ETHUSDT", "ETH", "USDT");
    sim.AddSymbol("BTCUSDT", "BTC", "USDT", {{"min_notional", "10"}, {"avg_price_mins", 5}, {"min_qty", "0.001"}});
    sim.SetPrice("BTCUSDT", "30000.00", "30000.10");
    sim.SetBalance("USDT", "1000");
  }
  simtest::Reply Send(const std::string& method, const std::string& target) {
    return simtest::Send(sim, method, target, "", "", "commex");
  }
  SimServer sim{BinanceAndCommex()};  // the first venue, commex, is the one the controls drive
};

TEST_F(Commex, ExchangeInfoListsEverySymbolWithTheOlderFilterLayout) {
  auto info = Send("GET", "/api/v1/exchangeInfo?symbol=BTCUSDT").json();
  ASSERT_EQ(info["symbols"].size(), 2u);
  EXPECT_EQ(info["symbols"][0]["symbol"], "BTCUSDT");
  EXPECT_EQ(info["symbols"][1]["symbol"], "ETHUSDT");
  auto filters = info["symbols"][0]["filters"];
  EXPECT_EQ(filters[0]["filterType"], "PRICE_FILTER");
  EXPECT_EQ(filters[1]["filterType"], "LOT_SIZE");
  EXPECT_EQ(filters[1]["minQty"], "0.00100000");
  EXPECT_EQ(filters[2]["filterType"], "MIN_NOTIONAL");
  EXPECT_EQ(filters[2]["minNotional"], "10.00000000");
  EXPECT_EQ(filters[2]["avgPriceMins"], 5);
}

TEST_F(Commex, OrdersAndTradesOnVersionOnePaths) {
  auto placed = simtest::SendSigned(sim, "POST", "/api/v1/order",
                                    "symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.001&price=29000.00&timeInForce=GTC",
                                    "commex");
  ASSERT_EQ(placed.status, 200) << placed.body;
  const std::string id = std::to_string(placed.json()["orderId"].get<int64_t>());
  EXPECT_EQ(simtest::SendSigned(sim, "GET", "/api/v1/order", "symbol=BTCUSDT&orderId=" + id, "commex").json()["status"], "NEW");
  EXPECT_EQ(simtest::SendSigned(sim, "GET", "/api/v1/openOrders", "symbol=BTCUSDT", "commex").json().size(), 1u);

  sim.SetPrice("BTCUSDT", "28900.00", "28950.00");
  auto trades = simtest::SendSigned(sim, "GET", "/api/v1/userTrades", "symbol=BTCUSDT&startTime=0", "commex").json();
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_EQ(trades[0]["buyer"], true);
  EXPECT_EQ(trades[0]["maker"], true);
  EXPECT_EQ(trades[0]["side"], "BUY");
  EXPECT_FALSE(trades[0].contains("isBuyer"));
  EXPECT_EQ(trades[0]["quoteQty"], "29.00000000");
  EXPECT_EQ(simtest::SendSigned(sim, "DELETE", "/api/v1/order", "symbol=BTCUSDT&orderId=" + id, "commex").json()["code"], -2011);

  EXPECT_EQ(simtest::SendSigned(sim, "GET", "/api/v3/myTrades", "symbol=BTCUSDT", "commex").status, 404);
  auto depth = Send("GET", "/api/v1/depth?limit=5&symbol=BTCUSDT").json();
  EXPECT_EQ(depth["bids"][0][0], "28900.00000000");
}

TEST_F(Commex, CandlesOfEveryBinanceIntervalButOneSecond) {
  auto minutes = Send("GET", "/api/v1/klines?symbol=BTCUSDT&limit=3&interval=1m");
  EXPECT_EQ(minutes.status, 200);
  EXPECT_TRUE(minutes.json().is_array());
  auto refused = Send("GET", "/api/v1/klines?symbol=BTCUSDT&limit=3&interval=1s");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["code"], -1120);
  sim.VenueControl("binance").AddSymbol("BTCUSDT", "BTC", "USDT");
  EXPECT_EQ(simtest::Send(sim, "GET", "/api/v3/klines?symbol=BTCUSDT&limit=3&interval=1s").status, 200);
}

TEST_F(Commex, VenuesKeepTheirOwnAccounts) {
  EXPECT_EQ(sim.Balances()["USDT"]["free"], "1000.00000000");
  EXPECT_FALSE(sim.VenueControl("binance").Balances().contains("USDT"));
  EXPECT_EQ(simtest::Send(sim, "GET", "/api/v3/exchangeInfo?symbol=BTCUSDT").json()["code"], -1121);
}

}  // namespace
