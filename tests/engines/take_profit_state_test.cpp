// A spot cycle is won when its take-profit's own state says filled: read at start for a
// take-profit that filled while the bot was down, and after every cancel of a take-profit
// being replaced. A take-profit priced at a loss is never sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot_long.h"
#include "bot/bot_short.h"
#include "engines/spot_engine_fixture.h"

namespace {

using namespace spot_engine_test;

class LongTakeProfit : public SpotEngineTest {
 protected:
  LongTakeProfit() : SpotEngineTest({"L", LongBotStart, LongBotPass}) {}
  void SetUp() override {
    SpotEngineTest::SetUp();
    sim.SetBalance("USDT", "1000");
  }

  // The grid of the worked example stands and levels 1 and 2 have filled: the take-profit
  // SELL 1.126 @ 98.80 holds every coin.
  void TakeProfitOverTwoLevels() {
    Start();
    Pass();
    MoveMarket("96.40", "96.50");
    Pass();
    ASSERT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 1.126 @ 98.80"});
  }

  int SellsSent() {
    int sells = 0;
    for (const std::string& order : SentOrders()) sells += order.starts_with("SELL") ? 1 : 0;
    return sells;
  }
};

// Filled while the process was down: the restart asks for the take-profit by its client
// order id and takes the win before anything else; the rest of the grid is cancelled.
TEST_F(LongTakeProfit, FilledWhileDownIsWonAtTheFirstPassAfterTheStart) {
  TakeProfitOverTwoLevels();
  WaitForNextSecond();
  sim.Fill(OpenOrderIds("SELL")[0]);
  Restart();
  Pass();
  EXPECT_TRUE(PrintedIn(kLightMagenta, " $ Victory order sell ! "));
  EXPECT_TRUE(Printed(" $ Last profit : 1.31488"));
  EXPECT_EQ(SellsSent(), 1);
  // The old grid is gone; the new cycle's grid is priced from today's market.
  EXPECT_EQ(OpenOrders("BUY").front(), "BUY 0.524 @ 95.43");
  EXPECT_EQ(Saved("CLOSE_ORDER_COUNT"), "0");
  // A further restart does not take the same win again.
  const size_t victories = console.Texts().size();
  Restart();
  Pass();
  int victory_lines = 0;
  const auto texts = console.Texts();
  for (size_t i = victories; i < texts.size(); ++i) victory_lines += texts[i] == " $ Victory order sell ! " ? 1 : 0;
  EXPECT_EQ(victory_lines, 0);
}

// The take-profit fills after the pass's check saw it open and before the cancel of its
// replacement (a level filled too, so coins are free): its state after the cancel says
// filled, and that is the win, whatever the balances say. No take-profit for the level's
// coins is netted against the won trades.
TEST_F(LongTakeProfit, FilledBetweenTheCheckAndTheCancelIsAWin) {
  TakeProfitOverTwoLevels();
  const int64_t take_profit = OpenOrderIds("SELL")[0];
  Pass();  // the grid goes on below: levels 3 to 6
  const int64_t level_3 = OpenOrderIds("BUY")[0];
  sim.Fill(take_profit);
  sim.Fill(level_3);
  // The check of this pass answers as it would have a moment before the fill.
  FaultSpec seen_open;
  seen_open.method = "GET";
  seen_open.path = "/api/v3/order";
  seen_open.status = 200;
  seen_open.body = R"({"symbol":"BTCUSDT","orderId":)" + std::to_string(take_profit) +
                   R"(,"status":"NEW","origQty":"1.12600000","executedQty":"0.00000000"})";
  sim.InjectFault(seen_open);
  Pass();
  EXPECT_TRUE(PrintedIn(kLightMagenta, " $ Victory order sell ! "));
  EXPECT_EQ(SellsSent(), 1);
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{});
  EXPECT_EQ(OpenOrders("BUY"), std::vector<std::string>{});
}

// The won trades netted into the next take-profit (a cycle whose saved count of closing
// orders was lost, so the restart cannot find its filled take-profit) would price it below
// what the coins cost: it is refused with one red line each pass and never sent.
TEST_F(LongTakeProfit, PricedAtOrBelowTheAverageBuyPriceIsNeverSent) {
  TakeProfitOverTwoLevels();
  Pass();
  MoveMarket("99.00", "99.01");  // the take-profit fills while the bot is down ...
  MoveMarket("93.50", "93.60");  // ... and so does level 3
  Edit("SAVE", "CLOSE_ORDER_COUNT", "0");
  Restart();
  Pass(2);
  EXPECT_EQ(SellsSent(), 1);
  EXPECT_TRUE(PrintedIn(kRed, " ! Take-profit at 93.01 not sent: it is at or below the average buy price 96.00"));
  EXPECT_FALSE(Printed(" $ Victory order sell ! "));
  // The cycle's orders were read again after each refusal (and at each of the two starts).
  int loads = 0;
  for (const std::string& request : ExchangeRequests()) loads += request == "GET /api/v3/openOrders" ? 1 : 0;
  EXPECT_EQ(loads, 4);
}

class ShortTakeProfit : public SpotEngineTest {
 protected:
  ShortTakeProfit() : SpotEngineTest({"S", ShortBotStart, ShortBotPass}) {}
  void SetUp() override {
    SpotEngineTest::SetUp();
    MoveMarket("99.99", "100.00");
    sim.SetBalance("BTC", "10");
    sim.SetBalance("USDT", "0");
  }
};

// The short side of the same: the won trades netted into the next buy-back would price it
// above the average sale price; it is refused and never sent.
TEST_F(ShortTakeProfit, PricedAtOrAboveTheAverageSalePriceIsNeverSent) {
  Start();
  Pass();
  MoveMarket("103.60", "103.61");  // levels 1 and 2 sell
  Pass(2);
  ASSERT_EQ(OpenOrders("BUY"), std::vector<std::string>{"BUY 1.111 @ 101.36"});
  MoveMarket("101.00", "101.01");  // the take-profit fills while the bot is down ...
  MoveMarket("106.70", "106.71");  // ... and level 3 sells
  Edit("SAVE", "CLOSE_ORDER_COUNT", "0");
  Restart();
  Pass();
  int buys = 0;
  for (const std::string& order : SentOrders()) buys += order.starts_with("BUY") ? 1 : 0;
  EXPECT_EQ(buys, 1);
  bool refused = false;
  for (const std::string& text : console.Texts())
    refused = refused || text.find("not sent: it is at or above the average sale price") != std::string::npos;
  EXPECT_TRUE(refused);
  EXPECT_FALSE(Printed(" $ Victory order buy ! "));
}

}  // namespace
