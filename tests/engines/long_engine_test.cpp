// The spot long engine, pass by pass, against the simulated Binance and Commex spot exchanges: the
// market is moved between passes and the orders on the exchange, the saved run state and
// the console are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot_long.h"
#include "engines/spot_engine_fixture.h"

namespace {

using namespace spot_engine_test;

// The grid of the worked example, as sent: quantity @ price.
const std::vector<std::string> kExampleGrid = {"BUY 0.505 @ 99.00", "BUY 0.621 @ 96.52", "BUY 0.769 @ 93.62",
                                               "BUY 0.956 @ 90.34"};

// Closing prices whose RSI (length 14) moves up inside the band 30..50: 35 then 40.
const std::vector<double> kRsiSignal = {100, 99, 100, 98, 99, 97, 98, 96, 97, 95, 96, 94, 95, 93, 94, 95};
// Steadily rising prices: RSI 100, above the band.
const std::vector<double> kRsiNoSignal = {100, 101, 102, 103, 104, 105, 106, 107,
                                          108, 109, 110, 111, 112, 113, 114, 115};

// 1000 USDT to buy with.
class LongEngine : public SpotEngineTest {
 protected:
  explicit LongEngine(const std::string& exchange = "BINANCE")
      : SpotEngineTest({"L", LongBotStart, LongBotPass, exchange}) {}
  void SetUp() override {
    SpotEngineTest::SetUp();
    sim.SetBalance("USDT", "1000");
  }
};

// The scenarios that every exchange of the Binance-style dialect runs alike.
class LongEngineOnEachExchange : public LongEngine, public ::testing::WithParamInterface<std::string> {
 protected:
  LongEngineOnEachExchange() : LongEngine(GetParam()) {}
  static std::string OrderPath() { return GetParam() == "COMMEX" ? "/api/v1/order" : "/api/v3/order"; }
};

INSTANTIATE_TEST_SUITE_P(, LongEngineOnEachExchange, ::testing::Values("BINANCE", "COMMEX"),
                         [](const auto& info) { return info.param; });

TEST_F(LongEngine, GridOfTheWorkedExampleIsSavedLevelByLevel) {
  WriteSettings({{"OPEN_ORDERS", "1"}});
  Start();
  Pass();
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{"BUY 0.505 @ 99.00"});
  EXPECT_TRUE(PrintedIn(kYellow, " \"New\" We work on the creation of orders"));
  EXPECT_TRUE(Printed(" PRICE_ORDER 99.00"));
  // After the first level the next one is planned and saved.
  EXPECT_EQ(Saved("PRICE_ORDER"), "96.52");
  EXPECT_EQ(Saved("AMMOUNT_ORDER"), "0.621");
  EXPECT_EQ(Saved("TEMP_DEPOSIT_ORDER"), "60");
  EXPECT_EQ(Saved("TOTAL_AMMOUNT"), "110");
  EXPECT_EQ(Saved("TEMP_STEP"), "0.5");
  EXPECT_EQ(Saved("USES_DEPOSIT"), "500");
  EXPECT_EQ(Saved("PRICE_RELOAD"), "103");

  Edit("SETTINGS", "OPEN_ORDERS", "4");
  Pass();
  EXPECT_EQ(OpenOrders(), kExampleGrid);
  EXPECT_EQ(SentOrders(), (std::vector<std::string>{"BUY LIMIT 0.505 @ 99.00", "BUY LIMIT 0.621 @ 96.52",
                                                    "BUY LIMIT 0.769 @ 93.62", "BUY LIMIT 0.956 @ 90.34"}));
  EXPECT_TRUE(
      PrintedIn(kGreen, " + Order BUY create ID : " + std::to_string(OpenOrderIds("BUY")[3]) + " price : 90.34"));
  EXPECT_EQ(Saved("PRICE_ORDER"), "86.72");
  EXPECT_EQ(Saved("AMMOUNT_ORDER"), "1.195");
  EXPECT_EQ(Saved("TOTAL_AMMOUNT"), "372.08");
  EXPECT_EQ(BUY_ORDERS.size(), 4u);
  EXPECT_TRUE(PrintedIn(kCyan, " Use total ammount + next : 475.76"));
}

TEST_P(LongEngineOnEachExchange, WholeCycle) {
  Start();
  Pass();
  ASSERT_EQ(OpenOrders(), kExampleGrid);
  const std::string first_cycle = Saved("TIME_FIRST_ORDER");

  // Levels 1 and 2 fill: one take-profit for both, 1 % + 0.2 % above their average price.
  MoveMarket("96.40", "96.50");
  Pass();
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 1.126 @ 98.80"});
  EXPECT_EQ(SentOrders()[4], "SELL LIMIT 1.126 @ 98.80");
  EXPECT_EQ(SELL_ORDERS.size(), 1u);
  EXPECT_EQ(BUY_ORDERS.size(), 2u);  // the filled levels left the grid list
  // With the position in the take-profit, the grid goes on below.
  Pass();
  EXPECT_EQ(OpenOrders("BUY"), (std::vector<std::string>{"BUY 0.769 @ 93.62", "BUY 0.956 @ 90.34", "BUY 1.195 @ 86.72",
                                                         "BUY 1.502 @ 82.81"}));
  EXPECT_EQ(BUY_ORDERS.size(), 4u);

  // Another level fills: the take-profit is replaced for the larger position.
  MoveMarket("93.50", "93.60");
  Pass();
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 1.895 @ 97.15"});
  EXPECT_EQ(SELL_ORDERS.size(), 1u);

  // The take-profit fills: the grid is cancelled, the profit reported, a new cycle begins.
  WaitForNextSecond();
  MoveMarket("98.00", "98.01");
  Pass();
  EXPECT_TRUE(PrintedIn(kLightMagenta, " $ Victory order sell ! "));
  EXPECT_TRUE(Printed(" $ Last profit : 2.17155"));
  EXPECT_TRUE(Printed(" $ Total profit : 2.17155"));
  EXPECT_EQ(Balance("BTC"), "0.00000000");
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{});
  EXPECT_EQ(OpenOrders("BUY").front(), "BUY 0.516 @ 97.02");
  EXPECT_NE(Saved("TIME_FIRST_ORDER"), first_cycle);
}

TEST_F(LongEngine, X2DoublesEverythingPlacedSoFar) {
  WriteSettings({{"X2", "1"}});
  Start();
  Pass();
  // Amounts 50, then 2 x 50, then 2 x 150; the next (900) would pass the limit of 500.
  EXPECT_EQ(OpenOrders(), (std::vector<std::string>{"BUY 0.505 @ 99.00", "BUY 1.036 @ 96.52", "BUY 3.204 @ 93.62"}));
  EXPECT_EQ(Saved("TOTAL_AMMOUNT"), "1350");
}

// Settings under which no first level can be sized (an amount of 0, a price that cuts to
// 0 on a cheap coin) place nothing and say why, instead of sizing for ever.
TEST_F(LongEngine, UnsizableFirstLevelPlacesNothing) {
  const struct {
    const char* key;
    const char* value;
    const char* line;
  } cases[] = {
      {"DEPOSIT_LIMIT", "0", " ! ERROR > first grid amount is not above 0 OrderCreateBuy"},
      {"FIRST_STEP", "99", " ! ERROR > first grid price is not above 0 OrderCreateBuy"},
  };
  MoveMarket("0.50", "0.51");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    WriteSettings({{c.key, c.value}});
    Restart();
    Pass();
    EXPECT_TRUE(PrintedIn(kLightRed, c.line));
    EXPECT_EQ(SentOrders(), std::vector<std::string>{});
  }
}

TEST_P(LongEngineOnEachExchange, ReloadRebuildsTheGridFromTheNewPrice) {
  Start();
  Pass();
  ASSERT_EQ(OpenOrders().size(), 4u);
  // A bid of exactly PRICE_RELOAD counts.
  MoveMarket("103.00", "103.01");
  Pass();
  EXPECT_TRUE(PrintedIn(kLightBlue, " Reload orders"));
  EXPECT_TRUE(BUY_ORDERS.empty());
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  Pass();
  EXPECT_EQ(OpenOrders().front(), "BUY 0.490 @ 101.97");
  EXPECT_EQ(Saved("PRICE_RELOAD"), "106.09");
}

TEST_P(LongEngineOnEachExchange, StopWithOnlyAGridCancelsItAndEnds) {
  Start();
  Pass();
  Edit("BOT", "STOP", "1");
  EXPECT_FALSE(LongBotPass());
  EXPECT_TRUE(PrintedIn(kRed, " Work procedure Stop Bot"));
  EXPECT_TRUE(PrintedIn(kRed, " Bot stoped!"));
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
}

TEST_P(LongEngineOnEachExchange, StopWithATakeProfitRunsUntilItFills) {
  Start();
  Pass();
  MoveMarket("98.90", "98.95");
  Pass();
  ASSERT_EQ(OpenOrders("SELL").size(), 1u);
  Edit("BOT", "STOP", "1");
  Pass(2);
  EXPECT_EQ(OpenOrders("SELL").size(), 1u);
  const size_t sent = SentOrders().size();

  MoveMarket("100.30", "100.31");
  EXPECT_FALSE(LongBotPass());
  EXPECT_TRUE(PrintedIn(kLightMagenta, " $ Victory order sell ! "));
  EXPECT_TRUE(PrintedIn(kRed, " Bot stoped!"));
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  EXPECT_EQ(SentOrders().size(), sent);  // no new cycle
}

TEST_P(LongEngineOnEachExchange, FastStopSellsAtMarketFirst) {
  Start();
  Pass();
  MoveMarket("98.90", "98.95");
  Pass();
  ASSERT_EQ(OpenOrders("SELL").size(), 1u);
  Edit("BOT", "FASTSTOP", "1");
  EXPECT_FALSE(LongBotPass());
  EXPECT_EQ(SentOrders().back(), "SELL MARKET 0.505");
  EXPECT_EQ(Balance("BTC"), "0.00000000");
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  EXPECT_TRUE(PrintedIn(kRed, " Bot stoped!"));
}

TEST_F(LongEngine, EditedProfitReplacesTheTakeProfit) {
  Start();
  Pass();
  MoveMarket("98.90", "98.95");
  Pass();
  ASSERT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 0.505 @ 100.18"});
  Edit("SETTINGS", "PROFIT", "2");
  Pass();
  EXPECT_TRUE(PrintedIn(kRed, " >>> Change profit "));
  // 99 x (1 + 2.2 / 100)
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 0.505 @ 101.17"});
  EXPECT_EQ(SELL_ORDERS.size(), 1u);
  console.Clear();
  Pass();
  EXPECT_FALSE(Printed(" >>> Change profit "));
}

TEST_P(LongEngineOnEachExchange, RestartResumesTheSavedCycle) {
  WriteSettings({{"OPEN_ORDERS", "2"}});
  Start();
  Pass();
  ASSERT_EQ(OpenOrders().size(), 2u);
  const std::string cycle = Saved("TIME_FIRST_ORDER");

  WaitForNextSecond();
  Edit("SETTINGS", "OPEN_ORDERS", "4");
  console.Clear();
  Restart();
  EXPECT_EQ(BUY_ORDERS.size(), 2u);
  Pass();
  EXPECT_FALSE(Printed(" \"New\" We work on the creation of orders"));
  EXPECT_EQ(Saved("TIME_FIRST_ORDER"), cycle);
  EXPECT_EQ(OpenOrders(), kExampleGrid);
}

// A create whose answer is lost although the exchange placed the order: the lookup by its
// client order id finds it, and the level is neither placed twice nor lost.
TEST_P(LongEngineOnEachExchange, CreateWithALostAnswerIsFoundByItsClientOrderId) {
  Start();
  FaultSpec lost_answer;
  lost_answer.method = "POST";
  lost_answer.path = OrderPath();
  lost_answer.kind = "drop_after";
  sim.InjectFault(lost_answer);
  Pass();
  EXPECT_EQ(OpenOrders(), kExampleGrid);
  EXPECT_EQ(BUY_ORDERS.size(), 4u);
}

// A refused create places nothing, and stores no id.
TEST_F(LongEngine, RefusedTakeProfitStoresNoId) {
  Start();
  Pass();
  MoveMarket("98.90", "98.95");
  sim.InjectFault(Refusing("POST", "/api/v3/order"));
  Pass();
  EXPECT_TRUE(SELL_ORDERS.empty());
  EXPECT_FALSE(Printed(" + Order SELL create ID : FALSE"));
  Pass();
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 0.505 @ 100.18"});
  EXPECT_EQ(SELL_ORDERS.size(), 1u);
}

TEST_F(LongEngine, RefusedStopLossIsNoSale) {
  Start();
  Pass();
  MoveMarket("98.90", "98.95");
  Pass();
  Edit("BOT", "FASTSTOP", "1");
  sim.InjectFault(Refusing("POST", "/api/v3/order"));
  Pass();
  EXPECT_FALSE(Printed(" + Order STOPLOSS create ID : FALSE"));
  EXPECT_EQ(OpenOrders("BUY").size(), 3u);  // the grid stays while the coins are held
  // Later passes sell and stop.
  for (int pass = 0; pass < 5 && LongBotPass(); ++pass) {
  }
  EXPECT_EQ(Balance("BTC"), "0.00000000");
  EXPECT_TRUE(PrintedIn(kRed, " Bot stoped!"));
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
}

// Quantities below 0.00001 would take an exponent in the general number form; the exchange
// gets them in the fixed form.
TEST_F(LongEngine, SmallQuantitiesGoOutWithoutExponent) {
  sim.SetRules(kSymbol, {{"step_size", "0.000001"}, {"min_qty", "0.000001"}, {"max_price", "10000000"}});
  MoveMarket("1000000.00", "1000000.01");
  sim.SetBalance("USDT", "20");
  WriteSettings({{"DEPOSIT_LIMIT", "100"}, {"DEPOSIT_ORDER", "45"}, {"OPEN_ORDERS", "1"}});
  Start();
  Pass();
  ASSERT_EQ(SentOrders(), std::vector<std::string>{"BUY LIMIT 0.000009 @ 990000.00"});
  MoveMarket("989000.00", "989000.01");
  Pass();
  EXPECT_EQ(SentOrders().back(), "SELL LIMIT 0.000009 @ 1001880.00");
  Edit("BOT", "FASTSTOP", "1");
  EXPECT_FALSE(LongBotPass());
  EXPECT_EQ(SentOrders().back(), "SELL MARKET 0.000009");
}

// A take-profit cancelled by hand is not a won cycle while its coins are still held, also
// when it happens while the bot is down and the first pass after the start sees it.
class TakeProfitCancelledFromOutside : public LongEngine, public ::testing::WithParamInterface<bool> {};

TEST_P(TakeProfitCancelledFromOutside, IsNoVictory) {
  const bool across_restart = GetParam();
  Start();
  Pass();
  MoveMarket("98.90", "98.95");
  Pass();
  const std::vector<int64_t> take_profit = OpenOrderIds("SELL");
  ASSERT_EQ(take_profit.size(), 1u);
  sim.CancelOrder(take_profit[0]);
  if (across_restart) Restart();
  Pass();
  EXPECT_FALSE(Printed(" $ Victory order sell ! "));
  EXPECT_EQ(OpenOrders("BUY").size(), 3u);
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 0.505 @ 100.18"});
}

INSTANTIATE_TEST_SUITE_P(WhileRunningOrAcrossARestart, TakeProfitCancelledFromOutside, ::testing::Bool());

// A grid order cancelled by hand cannot be cancelled again; it must not hold up STOP or a
// reload for ever.
class GridOrderCancelledFromOutside : public LongEngine, public ::testing::WithParamInterface<bool> {};

TEST_P(GridOrderCancelledFromOutside, DoesNotBlock) {
  const bool by_stop = GetParam();
  Start();
  Pass();
  sim.CancelOrder(OpenOrderIds("BUY")[1]);
  if (by_stop) {
    Edit("BOT", "STOP", "1");
    EXPECT_FALSE(LongBotPass());
    EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  } else {
    MoveMarket("103.00", "103.01");
    Pass(2);
    EXPECT_EQ(OpenOrders().front(), "BUY 0.490 @ 101.97");
  }
}

INSTANTIATE_TEST_SUITE_P(StopOrReload, GridOrderCancelledFromOutside, ::testing::Bool());

// Every level filled at a bid of 80, the take-profit far away (PROFIT 30): the grid is used
// up, and the next level would have stood at 78.66, so the fixed stop-loss lies 5 % below
// it, at 74.727.
class StopLoss : public LongEngineOnEachExchange {
 protected:
  void SetUp() override {
    LongEngineOnEachExchange::SetUp();
    WriteSettings({{"PROFIT", "30"}});
    Start();
    Pass();
    MoveMarket("80.00", "80.01");
    Pass(3);
    ASSERT_TRUE(BUY_ORDERS.empty());
    ASSERT_EQ(SELL_ORDERS.size(), 1u);
  }
  void ExpectSoldAtMarket() {
    EXPECT_EQ(SentOrders().back(), "SELL MARKET 5.548");
    EXPECT_EQ(Balance("BTC"), "0.00000000");
    EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
    EXPECT_TRUE(SELL_ORDERS.empty());
  }
};

INSTANTIATE_TEST_SUITE_P(, StopLoss, ::testing::Values("BINANCE", "COMMEX"), [](const auto& info) { return info.param; });

TEST_P(StopLoss, BelowTheNextLevelSells) {
  MoveMarket("74.72", "74.73");
  Pass();
  EXPECT_TRUE(PrintedIn(kRed, " Price STOPLOSS : 74.727"));
  ExpectSoldAtMarket();
}

TEST_P(StopLoss, BelowTheTrailingHighSells) {
  Pass();
  EXPECT_EQ(Saved("LAST_HIGH"), "80");
  // The highest bid since the grid was used up is kept and saved.
  MoveMarket("85.00", "85.01");
  Pass();
  EXPECT_EQ(Saved("LAST_HIGH"), "85");
  EXPECT_TRUE(PrintedIn(kRed, " Last High price : 85"));
  EXPECT_TRUE(PrintedIn(kRed, " Traling STOPLOSS : 80.75"));
  MoveMarket("80.76", "80.77");
  Pass();
  EXPECT_EQ(OpenOrders("SELL").size(), 1u);
  MoveMarket("80.74", "80.75");
  Pass();
  ExpectSoldAtMarket();
}

TEST_F(LongEngine, NoCycleStartsUntilTheRsiSignals) {
  WriteSettings({{"ENABLED_RSI", "1"}});
  sim.SetCloses(kSymbol, "15m", kRsiNoSignal);
  Start();
  Pass(2);
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  EXPECT_TRUE(PrintedIn(kRed, " Previous RSI : 100 Current RSI : 100"));

  sim.SetCloses(kSymbol, "15m", kRsiSignal);
  Pass();
  EXPECT_TRUE(PrintedIn(kGreen, " Previous RSI : 35 Current RSI : 40"));
  EXPECT_EQ(OpenOrders(), kExampleGrid);
}

// From an hourly length of 4 up, the main filter is read only in passes in which the
// hourly filter signals.
TEST_F(LongEngine, HourlyFilterGatesTheMainFilter) {
  WriteSettings({{"ENABLED_RSI", "1"}, {"LENGTH_RSI_1H", "14"}});
  sim.SetCloses(kSymbol, "15m", kRsiSignal);
  sim.SetCloses(kSymbol, "1h", kRsiNoSignal);
  Start();
  Pass();
  EXPECT_TRUE(PrintedIn(kRed, " Previous 1 Houer RSI : 100 Current 1 Houer RSI : 100"));
  EXPECT_FALSE(PrintedIn(kGreen, " Previous RSI : 35 Current RSI : 40"));
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});

  sim.SetCloses(kSymbol, "1h", kRsiSignal);
  Pass();
  EXPECT_TRUE(PrintedIn(kGreen, " Previous 1 Houer RSI : 35 Current 1 Houer RSI : 40"));
  EXPECT_TRUE(PrintedIn(kGreen, " Previous RSI : 35 Current RSI : 40"));
  EXPECT_EQ(OpenOrders(), kExampleGrid);
}

TEST_F(LongEngine, NextOrderRsiPlacesOneLevelPerSignalPricedFromTheBid) {
  WriteSettings({{"ENABLED_RSI", "1"}, {"NEXT_ORDER_RSI", "1"}});
  sim.SetCloses(kSymbol, "15m", kRsiSignal);
  Start();
  Pass();
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{"BUY 0.505 @ 99.00"});
  // Planned from the bid of 100: 100 - 2.5 %.
  EXPECT_EQ(Saved("PRICE_ORDER"), "97.5");
  Pass();
  EXPECT_EQ(OpenOrders().size(), 1u);  // the bid is not below the planned price

  MoveMarket("97.00", "97.01");  // level 1 fills
  Pass(2);                       // take-profit, then the bid is below 97.50
  EXPECT_EQ(SentOrders().back(), "BUY LIMIT 0.615 @ 97.50");
  // Planned from the bid of 97, not from 97.50: 97 - 3 %.
  EXPECT_EQ(Saved("PRICE_ORDER"), "94.09");

  // Below the planned price, but without a signal: no level.
  sim.SetCloses(kSymbol, "15m", kRsiNoSignal);
  MoveMarket("94.00", "94.01");
  Pass(2);
  const size_t sent = SentOrders().size();
  Pass();
  EXPECT_EQ(SentOrders().size(), sent);
  sim.SetCloses(kSymbol, "15m", kRsiSignal);
  Pass();
  EXPECT_EQ(SentOrders().back(), "BUY LIMIT 0.765 @ 94.09");
}

}  // namespace
