// The spot short engine, pass by pass, against the simulated Binance spot exchange: the
// market is moved between passes and the orders on the exchange, the saved run state and
// the console are checked.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bot/bot_short.h"
#include "engines/spot_engine_fixture.h"

namespace {

using namespace spot_engine_test;

// The worked example with 10 BTC and the ask at 100: 5 BTC for the cycle, a first level
// of 0.5 BTC 1 % above the ask, each next one 2 % + 0.5 % more further up and 20 % larger.
const std::vector<std::string> kExampleGrid = {"SELL 0.500 @ 101.00", "SELL 0.600 @ 103.52", "SELL 0.720 @ 106.62",
                                               "SELL 0.864 @ 110.35"};

// Closing prices whose RSI (length 14) falls inside the short band 70..50: 65 then 60.
const std::vector<double> kRsiSignal = {100, 101, 100, 102, 101, 103, 102, 104, 103, 105, 104, 106, 105, 107, 106, 105};
// Steadily rising prices: RSI 100, above the band.
const std::vector<double> kRsiNoSignal = {100, 101, 102, 103, 104, 105, 106, 107,
                                          108, 109, 110, 111, 112, 113, 114, 115};

class ShortEngine : public SpotEngineTest {
 protected:
  ShortEngine() : SpotEngineTest({"S", ShortBotStart, ShortBotPass}) {}
  void SetUp() override {
    SpotEngineTest::SetUp();
    MoveMarket("99.99", "100.00");
    sim.SetBalance("BTC", "10");
    sim.SetBalance("USDT", "0");
  }
  // The first level sold: its take-profit BUY stands below, the grid of four above.
  void SellFirstLevel() {
    Start();
    Pass();
    MoveMarket("101.00", "101.01");
    Pass(2);
    ASSERT_EQ(OpenOrders("BUY"), std::vector<std::string>{"BUY 0.505 @ 100.00"});
  }
};

TEST_F(ShortEngine, GridOfTheWorkedExampleIsSavedLevelByLevel) {
  WriteSettings({{"OPEN_ORDERS", "1"}});
  Start();
  Pass();
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{"SELL 0.500 @ 101.00"});
  EXPECT_TRUE(PrintedIn(kYellow, " \"New\" We work on the creation of orders"));
  EXPECT_TRUE(Printed(" DEPOSIT_ORDERS 0.5"));
  EXPECT_TRUE(Printed(" PRICE_ORDER 101"));
  EXPECT_TRUE(Printed(" USES_DEPOSIT 5"));
  EXPECT_TRUE(
      PrintedIn(kGreen, " + Order SELL create ID : " + std::to_string(OpenOrderIds("SELL")[0]) + " price : 101.00"));
  // After the first level the next one is planned and saved.
  EXPECT_EQ(Saved("PRICE_ORDER"), "103.52");
  EXPECT_EQ(Saved("AMMOUNT_ORDER"), "0.6");
  EXPECT_EQ(Saved("TEMP_DEPOSIT_ORDER"), "0.6");
  EXPECT_EQ(Saved("TOTAL_AMMOUNT"), "1.1");
  EXPECT_EQ(Saved("TEMP_STEP"), "0.5");
  EXPECT_EQ(Saved("USES_DEPOSIT"), "5");
  EXPECT_EQ(Saved("PRICE_RELOAD"), "97");
  EXPECT_EQ(Saved("LAST_MIN"), "99999999999");

  Edit("SETTINGS", "OPEN_ORDERS", "4");
  Pass();
  EXPECT_EQ(OpenOrders(), kExampleGrid);
  EXPECT_EQ(SentOrders(), (std::vector<std::string>{"SELL LIMIT 0.500 @ 101.00", "SELL LIMIT 0.600 @ 103.52",
                                                    "SELL LIMIT 0.720 @ 106.62", "SELL LIMIT 0.864 @ 110.35"}));
  EXPECT_EQ(Saved("PRICE_ORDER"), "114.76");
  EXPECT_EQ(Saved("AMMOUNT_ORDER"), "1.036");
  EXPECT_EQ(Saved("TOTAL_AMMOUNT"), "3.72");
  EXPECT_EQ(SELL_ORDERS.size(), 4u);
  // A full grid waits for a sale before it grows.
  Pass();
  EXPECT_EQ(SentOrders().size(), 4u);
  EXPECT_TRUE(PrintedIn(kYellow, " Your balans USDT : 0 BTC : 7.316"));
  EXPECT_TRUE(PrintedIn(kCyan, " Limit not more than : 5"));
  EXPECT_TRUE(PrintedIn(kCyan, " Use total ammount + next : 4.756"));
}

// One seller trade of 2 coins for 200 with PROFIT 1: the take-profit buys back at
// 200 / 2.02 = 99.0099, cut to 99.00, everything the sale brought in.
TEST_F(ShortEngine, TakeProfitSpendsTheProceedsOfTheSale) {
  WriteSettings({{"FIRST_STEP", "0"}, {"DEPOSIT_ORDER", "40"}, {"OPEN_ORDERS", "1"}});
  Start();
  Pass();
  ASSERT_EQ(OpenOrders(), std::vector<std::string>{"SELL 2.000 @ 100.00"});
  MoveMarket("100.00", "100.01");
  Pass();
  EXPECT_EQ(SentOrders().back(), "BUY LIMIT 2.020 @ 99.00");
  EXPECT_TRUE(PrintedIn(kRed, " + Order BUY create ID : " + std::to_string(OpenOrderIds("BUY")[0])));
  EXPECT_EQ(BUY_ORDERS.size(), 1u);
  EXPECT_TRUE(SELL_ORDERS.empty());  // the level sold left the grid list
}

TEST_F(ShortEngine, WholeCycle) {
  Start();
  Pass();
  ASSERT_EQ(OpenOrders(), kExampleGrid);
  const std::string first_cycle = Saved("TIME_FIRST_ORDER");

  // Levels 1 and 2 sell (112.612 USDT for 1.1 BTC): one take-profit for both, the average
  // sale price less 1 %: 112.612 / 1.111 = 101.36.
  MoveMarket("103.60", "103.61");
  Pass();
  EXPECT_EQ(OpenOrders("BUY"), std::vector<std::string>{"BUY 1.111 @ 101.36"});
  EXPECT_EQ(BUY_ORDERS.size(), 1u);
  EXPECT_EQ(SELL_ORDERS.size(), 2u);  // the levels sold left the grid list
  // With the proceeds in the take-profit, the grid goes on above.
  Pass();
  EXPECT_EQ(OpenOrders("SELL"), (std::vector<std::string>{"SELL 0.720 @ 106.62", "SELL 0.864 @ 110.35",
                                                          "SELL 1.036 @ 114.76", "SELL 1.243 @ 119.92"}));
  EXPECT_EQ(SELL_ORDERS.size(), 4u);

  // Another level sells: the take-profit is replaced for all proceeds, 189.3784 USDT for
  // 1.82 BTC: 189.3784 / 1.8382 = 103.02.
  MoveMarket("106.70", "106.71");
  Pass();
  EXPECT_EQ(OpenOrders("BUY"), std::vector<std::string>{"BUY 1.838 @ 103.02"});
  EXPECT_EQ(BUY_ORDERS.size(), 1u);

  // The take-profit fills: the grid is cancelled, the profit in coins reported, a new
  // cycle begins from the new ask with the larger balance.
  WaitForNextSecond();
  MoveMarket("103.00", "103.02");
  Pass();
  EXPECT_TRUE(PrintedIn(kLightMagenta, " $ Victory order buy ! "));
  EXPECT_TRUE(Printed(" $ Last profit : 0.018"));
  EXPECT_TRUE(Printed(" $ Total profit : 0.018"));
  EXPECT_EQ(OpenOrders("BUY"), std::vector<std::string>{});
  EXPECT_EQ(OpenOrders("SELL").front(), "SELL 0.500 @ 104.05");
  EXPECT_EQ(Saved("USES_DEPOSIT"), "5.009");
  EXPECT_NE(Saved("TIME_FIRST_ORDER"), first_cycle);
}

TEST_F(ShortEngine, X2DoublesEverythingPlacedSoFar) {
  WriteSettings({{"X2", "1"}});
  Start();
  Pass();
  // Amounts 0.5, then 2 x 0.5, then 2 x 1.5; the next (9) would pass the limit of 5.
  EXPECT_EQ(OpenOrders(),
            (std::vector<std::string>{"SELL 0.500 @ 101.00", "SELL 1.000 @ 103.52", "SELL 3.000 @ 106.62"}));
  EXPECT_EQ(Saved("TOTAL_AMMOUNT"), "13.5");
}

TEST_F(ShortEngine, ReloadRebuildsTheGridFromTheNewPrice) {
  Start();
  Pass();
  ASSERT_EQ(OpenOrders().size(), 4u);
  MoveMarket("97.00", "97.01");
  Pass();
  EXPECT_EQ(OpenOrders().size(), 4u);
  // An ask of exactly PRICE_RELOAD counts.
  MoveMarket("96.99", "97.00");
  Pass();
  EXPECT_TRUE(PrintedIn(kLightBlue, " Reload orders"));
  EXPECT_TRUE(SELL_ORDERS.empty());
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  Pass();
  EXPECT_EQ(OpenOrders().front(), "SELL 0.500 @ 97.97");
  EXPECT_EQ(Saved("PRICE_RELOAD"), "94.09");
}

TEST_F(ShortEngine, StopWithOnlyAGridCancelsItAndEnds) {
  Start();
  Pass();
  Edit("BOT", "STOP", "1");
  EXPECT_FALSE(ShortBotPass());
  EXPECT_TRUE(PrintedIn(kRed, " Work procedure Stop Bot"));
  EXPECT_TRUE(PrintedIn(kRed, " Bot stoped!"));
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
}

TEST_F(ShortEngine, StopWithATakeProfitRunsUntilItFills) {
  SellFirstLevel();
  Edit("BOT", "STOP", "1");
  Pass(2);
  EXPECT_EQ(OpenOrders("BUY").size(), 1u);
  const size_t sent = SentOrders().size();

  MoveMarket("99.99", "100.00");
  EXPECT_FALSE(ShortBotPass());
  EXPECT_TRUE(PrintedIn(kLightMagenta, " $ Victory order buy ! "));
  EXPECT_TRUE(Printed(" $ Last profit : 0.005"));
  EXPECT_TRUE(PrintedIn(kRed, " Bot stoped!"));
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  EXPECT_EQ(SentOrders().size(), sent);  // no new cycle
}

// FASTSTOP buys back at market before the pass reads prices and balances, then ends.
TEST_F(ShortEngine, FastStopBuysBackAtMarketFirst) {
  SellFirstLevel();
  Edit("BOT", "FASTSTOP", "1");
  EXPECT_FALSE(ShortBotPass());
  // The proceeds of 50.5 less 0.2 %.
  EXPECT_EQ(SentOrders().back(), "BUY MARKET quote 50.39");
  EXPECT_TRUE(PrintedIn(
      kRed, " + Order STOPLOSS create ID : " + std::to_string(sim.Orders(kSymbol).back()["orderId"].get<int64_t>())));
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  EXPECT_TRUE(PrintedIn(kRed, " Bot stoped!"));
}

TEST_F(ShortEngine, EditedProfitReplacesTheTakeProfit) {
  SellFirstLevel();
  Edit("SETTINGS", "PROFIT", "2");
  Pass();
  EXPECT_TRUE(PrintedIn(kRed, " >>> Change profit "));
  // 50.5 / (0.5 x 1.02)
  EXPECT_EQ(OpenOrders("BUY"), std::vector<std::string>{"BUY 0.510 @ 99.01"});
  EXPECT_EQ(BUY_ORDERS.size(), 1u);
  console.Clear();
  Pass();
  EXPECT_FALSE(Printed(" >>> Change profit "));
}

// A restarted bot takes up the orders of its cycle from the exchange and the plan of the
// next level from section SAVE: nothing is placed twice and nothing is lost.
TEST_F(ShortEngine, RestartResumesTheSavedCycle) {
  WriteSettings({{"OPEN_ORDERS", "2"}});
  Start();
  Pass();
  ASSERT_EQ(OpenOrders().size(), 2u);
  const std::string cycle = Saved("TIME_FIRST_ORDER");

  WaitForNextSecond();
  Edit("SETTINGS", "OPEN_ORDERS", "4");
  console.Clear();
  Restart();
  EXPECT_EQ(SELL_ORDERS.size(), 2u);
  Pass();
  EXPECT_FALSE(Printed(" \"New\" We work on the creation of orders"));
  EXPECT_EQ(Saved("TIME_FIRST_ORDER"), cycle);
  EXPECT_EQ(OpenOrders(), kExampleGrid);
}

TEST_F(ShortEngine, RestartKeepsWatchingTheOpenTakeProfit) {
  SellFirstLevel();
  const std::string take_profit = std::to_string(OpenOrderIds("BUY")[0]);
  Restart();
  EXPECT_EQ(BUY_ORDERS, std::vector<std::string>{take_profit});
  EXPECT_EQ(SELL_ORDERS.size(), 4u);
  Pass();
  EXPECT_TRUE(PrintedIn(kRed, " Check BUY order ID " + take_profit + " : YES"));
  EXPECT_EQ(OpenOrders("BUY"), std::vector<std::string>{"BUY 0.505 @ 100.00"});
  EXPECT_EQ(BUY_ORDERS.size(), 1u);
  MoveMarket("99.99", "100.00");
  Pass();
  EXPECT_TRUE(PrintedIn(kLightMagenta, " $ Victory order buy ! "));
}

// A create whose answer is lost although the exchange placed the order: the search finds
// it, and the level is neither placed twice nor lost.
TEST_F(ShortEngine, CreateWithALostAnswerIsFoundByItsClientOrderId) {
  Start();
  FaultSpec lost_answer;
  lost_answer.method = "POST";
  lost_answer.path = "/api/v3/order";
  lost_answer.kind = "drop_after";
  sim.InjectFault(lost_answer);
  Pass();
  EXPECT_EQ(OpenOrders(), kExampleGrid);
  EXPECT_EQ(SELL_ORDERS.size(), 4u);
}

// A take-profit create that the exchange refuses places nothing: no id is watched as the
// take-profit, and the next pass places it.
TEST_F(ShortEngine, RefusedTakeProfitCreateStoresNoId) {
  Start();
  Pass();
  MoveMarket("101.00", "101.01");
  sim.InjectFault(Refusing("POST", "/api/v3/order"));
  Pass();
  ASSERT_TRUE(BUY_ORDERS.empty());  // a "FALSE" kept would be checked for ever
  EXPECT_EQ(OpenOrders("BUY"), std::vector<std::string>{});
  Pass();
  EXPECT_EQ(OpenOrders("BUY"), std::vector<std::string>{"BUY 0.505 @ 100.00"});
  ASSERT_EQ(BUY_ORDERS.size(), 1u);
  EXPECT_EQ(BUY_ORDERS[0], std::to_string(OpenOrderIds("BUY")[0]));
}

// A take-profit cancelled by hand is not a won cycle while its proceeds are still free,
// also when it happens while the bot is down and the first pass after the start sees it.
class ShortTakeProfitCancelledFromOutside : public ShortEngine, public ::testing::WithParamInterface<bool> {};

TEST_P(ShortTakeProfitCancelledFromOutside, IsNoVictory) {
  const bool across_restart = GetParam();
  SellFirstLevel();
  const std::vector<int64_t> take_profit = OpenOrderIds("BUY");
  ASSERT_EQ(take_profit.size(), 1u);
  sim.CancelOrder(take_profit[0]);
  if (across_restart) Restart();
  Pass();
  EXPECT_FALSE(Printed(" $ Victory order buy ! "));
  EXPECT_EQ(OpenOrders("SELL").size(), 4u);
  EXPECT_EQ(OpenOrders("BUY"), std::vector<std::string>{"BUY 0.505 @ 100.00"});
}

INSTANTIATE_TEST_SUITE_P(WhileRunningOrAcrossARestart, ShortTakeProfitCancelledFromOutside, ::testing::Bool());

// A grid order cancelled by hand cannot be cancelled again; it must not hold up STOP or a
// reload for ever.
class ShortGridOrderCancelledFromOutside : public ShortEngine, public ::testing::WithParamInterface<bool> {};

TEST_P(ShortGridOrderCancelledFromOutside, DoesNotBlock) {
  const bool by_stop = GetParam();
  Start();
  Pass();
  sim.CancelOrder(OpenOrderIds("SELL")[1]);
  if (by_stop) {
    Edit("BOT", "STOP", "1");
    EXPECT_FALSE(ShortBotPass());
    EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  } else {
    MoveMarket("96.99", "97.00");
    Pass(2);
    EXPECT_EQ(OpenOrders().front(), "SELL 0.500 @ 97.97");
  }
}

INSTANTIATE_TEST_SUITE_P(StopOrReload, ShortGridOrderCancelledFromOutside, ::testing::Bool());

// Every level sold at a bid of 140, the take-profit far below (PROFIT 30): the grid is
// used up. The next level would have stood at 125.91, so the fixed stop-loss lies 5 %
// above it, at 132.2055; the trailing one 5 % above the lowest ask since then.
class ShortStopLoss : public ShortEngine {
 protected:
  void SetUp() override {
    ShortEngine::SetUp();
    WriteSettings({{"PROFIT", "30"}});
    Start();
    Pass();
    MoveMarket("140.00", "140.01");
    ASSERT_TRUE(PassUntil([] { return SELL_ORDERS.empty() && LAST_MIN < 99999999999; }));
    ASSERT_EQ(BUY_ORDERS.size(), 1u);
  }
  void ExpectBoughtBackAtMarket() {
    EXPECT_EQ(SentOrders().back().rfind("BUY MARKET quote ", 0), 0u);
    EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
    EXPECT_TRUE(BUY_ORDERS.empty());
    EXPECT_TRUE(SELL_ORDERS.empty());
  }
};

TEST_F(ShortStopLoss, NeedsTheAskAboveBothStopLevels) {
  EXPECT_EQ(Saved("LAST_MIN"), "140.01");
  EXPECT_TRUE(PrintedIn(kRed, " Price STOPLOSS : 132.2055"));
  EXPECT_TRUE(PrintedIn(kRed, " Last Min price: 140.01"));
  EXPECT_TRUE(PrintedIn(kRed, " Traling STOPLOSS : 147.0105"));
  // Above the fixed level, below the trailing one: the take-profit stays.
  Pass();
  EXPECT_EQ(OpenOrders("BUY").size(), 1u);

  // The lowest ask since the grid was used up is kept and saved.
  MoveMarket("134.99", "135.00");
  Pass();
  EXPECT_EQ(Saved("LAST_MIN"), "135");
  EXPECT_TRUE(PrintedIn(kRed, " Traling STOPLOSS : 141.75"));
  MoveMarket("141.74", "141.75");
  Pass();
  EXPECT_EQ(OpenOrders("BUY").size(), 1u);
  EXPECT_EQ(Saved("LAST_MIN"), "135");
  MoveMarket("141.75", "141.76");
  Pass();
  ExpectBoughtBackAtMarket();
  EXPECT_TRUE(PrintedIn(
      kRed, " + Order STOPLOSS create ID : " + std::to_string(sim.Orders(kSymbol).back()["orderId"].get<int64_t>())));
}

// A market buy-back that fails, with a search that fails too: "FALSE" is no order, so the
// grid stays and the next pass decides again (take-profit, then stop-loss once more).
TEST_F(ShortStopLoss, FailedMarketBuyIsNoOrder) {
  MoveMarket("150.00", "150.01");
  // The market order is the pass's first create.
  sim.InjectFault(Refusing("POST", "/api/v3/order"));
  Pass();
  EXPECT_FALSE(PrintedIn(kRed, " + Order STOPLOSS create ID : FALSE"));
  EXPECT_TRUE(BUY_ORDERS.empty());
  // A new take-profit for the proceeds, and the stop-loss at once again.
  Pass();
  ExpectBoughtBackAtMarket();
  EXPECT_TRUE(PrintedIn(
      kRed, " + Order STOPLOSS create ID : " + std::to_string(sim.Orders(kSymbol).back()["orderId"].get<int64_t>())));
}

TEST_F(ShortEngine, NoCycleStartsUntilTheRsiSignals) {
  WriteSettings({{"ENABLED_RSI", "1"}});
  sim.SetCloses(kSymbol, "15m", kRsiNoSignal);
  Start();
  Pass(2);
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  EXPECT_TRUE(PrintedIn(kRed, " Previous RSI : 100 Current RSI : 100"));

  sim.SetCloses(kSymbol, "15m", kRsiSignal);
  Pass();
  EXPECT_TRUE(PrintedIn(kGreen, " Previous RSI : 65 Current RSI : 60"));
  EXPECT_EQ(OpenOrders(), kExampleGrid);
}

TEST_F(ShortEngine, NextOrderRsiPlacesOneLevelPerSignalPricedFromTheAsk) {
  WriteSettings({{"ENABLED_RSI", "1"}, {"NEXT_ORDER_RSI", "1"}});
  sim.SetCloses(kSymbol, "15m", kRsiSignal);
  Start();
  Pass();
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{"SELL 0.500 @ 101.00"});
  // Planned from the ask of 100: 100 + 2.5 %.
  EXPECT_EQ(Saved("PRICE_ORDER"), "102.5");
  Pass();
  EXPECT_EQ(OpenOrders().size(), 1u);  // the ask is not above the planned price

  MoveMarket("103.00", "103.01");  // level 1 sells
  Pass(2);                         // take-profit, then the ask is above 102.50
  EXPECT_EQ(SentOrders().back(), "SELL LIMIT 0.600 @ 102.50");
  // Planned from the ask of 103.01, not from 102.50: 103.01 + 3 %.
  EXPECT_EQ(Saved("PRICE_ORDER"), "106.1");

  // Above the planned price, but without a signal: no level.
  sim.SetCloses(kSymbol, "15m", kRsiNoSignal);
  MoveMarket("106.20", "106.21");
  Pass(2);
  const size_t sent = SentOrders().size();
  Pass();
  EXPECT_EQ(SentOrders().size(), sent);
  sim.SetCloses(kSymbol, "15m", kRsiSignal);
  Pass();
  EXPECT_EQ(SentOrders().back(), "SELL LIMIT 0.720 @ 106.10");
}

// A first level of 0 coins can never grow to the exchange's minimums: an error line, and
// no cycle.
TEST_F(ShortEngine, FirstLevelOfNothingStartsNoCycle) {
  WriteSettings({{"DEPOSIT_LIMIT", "0"}});
  Start();
  Pass();
  EXPECT_TRUE(PrintedIn(kLightRed, " ! ERROR > first grid amount is not above 0 OrderCreateSell"));
  EXPECT_EQ(SentOrders(), std::vector<std::string>{});
}

// Quantities go out in the fixed form: in the general form a level of 5 millionths of a
// coin would be written "5E-6", which no exchange accepts. With PROFIT 30 the buy-back
// brings back a step more than was sold (at PROFIT 1 it would bring back no more, and is
// refused).
TEST_F(ShortEngine, SmallQuantitiesGoOutWithoutExponent) {
  sim.SetRules(kSymbol, {{"step_size", "0.000001"}, {"min_qty", "0.000001"}, {"min_notional", "0.1"}});
  sim.SetBalance("BTC", "0.0001");
  MoveMarket("99999.99", "100000.00");
  WriteSettings({{"OPEN_ORDERS", "1"}, {"PROFIT", "30"}});
  Start();
  Pass();
  MoveMarket("101000.00", "101000.01");
  Pass();
  EXPECT_EQ(SentOrders(),
            (std::vector<std::string>{"SELL LIMIT 0.000005 @ 101000.00", "BUY LIMIT 0.000006 @ 77692.30"}));
}

// The short engine trades only on the two exchanges that serve it, and only with a spot
// client built in; anything else is refused before a request is sent.
class ShortUnservedExchange : public ShortEngine, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShortUnservedExchange, IsRefusedAtStart) {
  EXCHANGE = GetParam();
  DIRECTION = "S";
  EXPECT_THROW(ShortBotStart(), std::runtime_error);
  EXPECT_EQ(ExchangeRequests(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Exchanges, ShortUnservedExchange, ::testing::Values("COMMEX", "GATE", "BINANCE_F"));

}  // namespace
