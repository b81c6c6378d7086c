// A spot cycle is won when its take-profit's own state says filled: read at start for a
// take-profit that filled while the bot was down, and after every cancel of a take-profit
// being replaced. A take-profit is judged on the whole cycle: it is never sent when it
// would close the cycle at a loss. Coins (long) or proceeds (short) a won cycle leaves
// start the next cycle as its first fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bot/bot_long.h"
#include "bot/bot_short.h"
#include "engines/scenario_checks.h"
#include "engines/spot_engine_fixture.h"

namespace {

using namespace spot_engine_test;
using scenario_checks::LinesHolding;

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

// The won trades netted into the next take-profit (a cycle whose saved count of closing
// orders was lost, so the restart cannot find its filled take-profit): the level that
// filled after the win is sold below its own cost, at 93.01, yet the cycle as a whole
// profits, so the take-profit is sent.
TEST_F(LongTakeProfit, NettedWithALostWinItIsSentWhileTheWholeCycleProfits) {
  TakeProfitOverTwoLevels();
  Pass();
  MoveMarket("99.00", "99.01");  // the take-profit fills while the bot is down ...
  MoveMarket("93.50", "93.60");  // ... and so does level 3
  Edit("SAVE", "CLOSE_ORDER_COUNT", "0");
  Restart();
  Pass();
  EXPECT_EQ(SentOrders().back(), "SELL LIMIT 0.769 @ 93.01");
  EXPECT_EQ(SellsSent(), 2);
  EXPECT_FALSE(Printed(" $ Victory order sell ! "));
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

// The short side of the same: the won trades netted into the next buy-back price it above
// level 3's sale price, yet it brings back more coins than the cycle sold, so it is sent.
TEST_F(ShortTakeProfit, NettedWithALostWinItIsSentWhileTheWholeCycleProfits) {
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
  EXPECT_EQ(SentOrders().back(), "BUY LIMIT 0.716 @ 107.20");
  EXPECT_FALSE(Printed(" $ Victory order buy ! "));
}

// One spot engine on one exchange, and what it does in the scenarios below.
struct EngineCase {
  const char* name;
  const char* direction;
  const char* exchange;
  // After the take-profit filled 90 % and level 2 filled: the take-profit for the rest.
  const char* rest_take_profit;
  // When the account holds less than the cycle's fills say.
  const char* refusal_line;
  // After the race: the won cycle's profit, the take-profit of the coins or proceeds it
  // left (level 3's price moved by PROFIT, with the exchange's margin), the next level.
  const char* won_profit_line;
  const char* carried_take_profit;
  const char* next_level;
};

void PrintTo(const EngineCase& engine_case, std::ostream* out) { *out << engine_case.name; }

// A spot engine and exchange named by a case of `Case` (its name, direction and exchange).
template <class Case>
class EachSpotEngine : public SpotEngineTest, public ::testing::WithParamInterface<Case> {
 protected:
  EachSpotEngine() : SpotEngineTest(EngineOf(Param())) {}

  static const Case& Param() { return ::testing::WithParamInterface<Case>::GetParam(); }
  static SpotEngine EngineOf(const Case& engine_case) {
    if (std::string(engine_case.direction) == "L") return {"L", LongBotStart, LongBotPass, engine_case.exchange};
    return {"S", ShortBotStart, ShortBotPass, engine_case.exchange};
  }
  static bool IsLong() { return std::string(Param().direction) == "L"; }
  static std::string TakeProfitSide() { return IsLong() ? "SELL" : "BUY"; }
  static std::string GridSide() { return IsLong() ? "BUY" : "SELL"; }

  static std::string VictoryLine() { return IsLong() ? " $ Victory order sell ! " : " $ Victory order buy ! "; }

  std::vector<std::string> TakeProfits() { return OpenOrders(TakeProfitSide()); }
  // The orders sent whose side and type read `side_and_type` ("SELL LIMIT", "BUY MARKET").
  std::vector<std::string> SentOnTheWire(const std::string& side_and_type) {
    std::vector<std::string> sent;
    for (const std::string& order : SentOrders())
      if (order.starts_with(side_and_type + " ")) sent.push_back(order);
    return sent;
  }
  int SentCount(const std::string& side_and_type) { return static_cast<int>(SentOnTheWire(side_and_type).size()); }
  int TakeProfitsSent() { return SentCount(TakeProfitSide() + " LIMIT"); }
  bool AnyRefusal() { return LinesHolding(console, " not sent: ") > 0; }
  int64_t OrderLoads() { return LinesHolding(console, " >>> Load all orders complete"); }
  int64_t VictoryLines() { return LinesHolding(console, VictoryLine()); }
};

class WholeCycle : public EachSpotEngine<EngineCase> {
 protected:
  // The long engine has 1000 USDT to buy with; the short one 10 BTC to sell, the ask at 100.
  void SetUp() override {
    SpotEngineTest::SetUp();
    if (IsLong()) {
      sim.SetBalance("USDT", "1000");
      return;
    }
    MoveMarket("99.99", "100.00");
    sim.SetBalance("BTC", "10");
    sim.SetBalance("USDT", "0");
  }

  // Moves the bid through grid level `level` (1 to 3) of the worked example, and no further.
  void MoveThroughLevel(int level) {
    static const char* const kLongBids[] = {"98.90", "96.40", "93.50"};
    static const char* const kShortBids[] = {"101.10", "103.60", "106.70"};
    const std::string bid = (IsLong() ? kLongBids : kShortBids)[level - 1];
    MoveMarket(bid, (Dec::FromText(bid) + Dec::FromText("0.01")).Text(2));
  }

  // Levels 1 and 2 stand under a take-profit; `before_the_race` runs, then level 3 fills,
  // and so does the take-profit, after the next pass's check saw it open. The pass that
  // replaces the take-profit finds it filled and wins the cycle; level 3 is left over.
  // False when the engine ended in that pass.
  bool WinDuringTheReplacementWithLevelThreeFilled(const std::function<void()>& before_the_race = [] {}) {
    Start();
    Pass();
    MoveThroughLevel(2);
    EXPECT_TRUE(PassUntil([&] { return TakeProfits().size() == 1 && OpenOrders(GridSide()).size() == 4; }));
    const std::vector<int64_t> take_profits = OpenOrderIds(TakeProfitSide());
    if (take_profits.empty()) return true;
    before_the_race();
    AnswerTheNextCheckAsOpen(take_profits[0]);
    MoveThroughLevel(3);
    sim.Fill(take_profits[0]);
    return PassMayEnd();
  }

  // The next check of the take-profit answers as it would have a moment before it filled:
  // with the order as the exchange showed it then (on Bybit, in its answer to a query by id,
  // the first read of open orders in a pass).
  void AnswerTheNextCheckAsOpen(int64_t take_profit) {
    FaultSpec seen_open;
    seen_open.method = "GET";
    seen_open.status = 200;
    const std::string exchange = GetParam().exchange;
    seen_open.path = exchange == "GATE"     ? "/api/v4/spot/orders/" + std::to_string(take_profit)
                     : exchange == "COMMEX" ? "/api/v1/order"
                     : exchange == "BYBIT"  ? "/v5/order/realtime"
                                            : "/api/v3/order";
    for (const Json& order : sim.OpenOrders(Symbol()))
      if (ListedOrderOf(order).id == take_profit) seen_open.body = order.dump();
    ASSERT_FALSE(seen_open.body.empty());
    if (exchange == "BYBIT")
      seen_open.body = R"({"retCode":0,"retMsg":"OK","result":{"category":"spot","list":[)" + seen_open.body +
                       R"(],"nextPageCursor":""},"retExtInfo":{},"time":1})";
    sim.InjectFault(seen_open);
  }
};

// Level 1 fills and its take-profit fills 90 %; then level 2 fills. The rest's take-profit
// lies below the average buy price (long) or above the average sale price (short), yet
// with what the first one sold the cycle as a whole profits: it is sent.
TEST_P(WholeCycle, RestOfAPartlyFilledTakeProfitIsSentAfterTheNextLevel) {
  Start();
  Pass();
  MoveThroughLevel(1);
  ASSERT_TRUE(PassUntil([&] { return TakeProfits().size() == 1; }));
  sim.Fill(OpenOrderIds(TakeProfitSide())[0], "0.454");  // 90 % of 0.505
  MoveThroughLevel(2);
  Pass();
  EXPECT_EQ(TakeProfits(), std::vector<std::string>{GetParam().rest_take_profit});
  EXPECT_FALSE(AnyRefusal());
}

// Level 1 fills, and the owner moves most of what it brought out of the account: what is
// left, sold (long) or bought back (short) at the take-profit, would not return what the
// cycle spent. Nothing is sent, pass after pass, and after each refusal the cycle's orders
// are read again.
TEST_P(WholeCycle, TakeProfitThatClosesTheCycleAtALossIsNeverSent) {
  Start();
  Pass();
  MoveThroughLevel(1);
  if (IsLong())
    sim.SetBalance("BTC", "0.2");
  else
    sim.SetBalance("USDT", "20");
  Pass(2);
  EXPECT_EQ(TakeProfitsSent(), 0);
  EXPECT_TRUE(PrintedIn(kRed, GetParam().refusal_line));
  EXPECT_EQ(OrderLoads(), 3);  // at the start and after each of the two refusals
}

// Levels 1 and 2 stand under a take-profit; level 3 fills, and so does the take-profit,
// after the next pass's check saw it open: its replacement finds it filled and wins the
// cycle. Level 3's coins (long) or proceeds (short) start the next cycle: the profit leaves
// them out, and after a restart they are under a take-profit priced from their own cost,
// with the grid going on beyond them.
TEST_P(WholeCycle, WhatATakeProfitFilledDuringItsReplacementLeavesStartsTheNextCycle) {
  ASSERT_TRUE(WinDuringTheReplacementWithLevelThreeFilled());
  EXPECT_TRUE(Printed(VictoryLine()));
  EXPECT_TRUE(Printed(GetParam().won_profit_line));
  EXPECT_TRUE(Printed(" \"New\" We work on the creation of orders"));

  // Nothing was sent against the won cycle's trades.
  EXPECT_EQ(TakeProfitsSent(), 1);

  Restart();
  ASSERT_TRUE(PassUntil([&] { return TakeProfits().size() == 1 && !OpenOrders(GridSide()).empty(); }, 2))
      << ::testing::PrintToString(OpenOrders());
  EXPECT_EQ(TakeProfits(), std::vector<std::string>{GetParam().carried_take_profit});
  EXPECT_EQ(OpenOrders(GridSide()).front(), GetParam().next_level);
}

// STOP set before the race: the coins (proceeds) left over get their take-profit and
// nothing is bought (sold) beside it; once it fills, the bot ends with nothing open.
TEST_P(WholeCycle, UnderStopWhatAWonCycleLeavesGetsItsTakeProfitAndNoGrid) {
  int grid_sent = 0;
  ASSERT_TRUE(WinDuringTheReplacementWithLevelThreeFilled([&] {
    Edit("BOT", "STOP", "1");
    grid_sent = SentCount(GridSide() + " LIMIT");
  }));
  ASSERT_EQ(VictoryLines(), 1);
  ASSERT_TRUE(PassUntil([&] { return TakeProfits().size() == 1; }, 3));
  Pass(2);
  EXPECT_EQ(TakeProfits(), std::vector<std::string>{GetParam().carried_take_profit});
  EXPECT_EQ(OpenOrders(GridSide()), std::vector<std::string>{});
  EXPECT_EQ(SentCount(GridSide() + " LIMIT"), grid_sent);

  sim.Fill(OpenOrderIds(TakeProfitSide())[0]);
  EXPECT_TRUE(PassUntil([&] { return Printed(" Bot stoped!"); }, 3));
  EXPECT_EQ(VictoryLines(), 2);
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  EXPECT_EQ(SentCount(GridSide() + " LIMIT"), grid_sent);
}

// Under STOP no grid grows below what a won cycle leaves, so its stop-loss stands guard at
// once: the market moves through it, the coins (proceeds) go at market and the bot ends.
TEST_P(WholeCycle, UnderStopWhatAWonCycleLeavesKeepsItsStopLoss) {
  ASSERT_TRUE(WinDuringTheReplacementWithLevelThreeFilled([&] { Edit("BOT", "STOP", "1"); }));
  ASSERT_TRUE(PassUntil([&] { return TakeProfits().size() == 1; }, 3));
  // 5 % beyond the next planned level (91.27 long, 109.27 short) and beyond the trailing one.
  if (IsLong())
    MoveMarket("85.00", "85.01");
  else
    MoveMarket("115.99", "116.00");
  EXPECT_TRUE(PassUntil([&] { return Printed(" Bot stoped!"); }, 3));
  EXPECT_EQ(SentCount(TakeProfitSide() + " MARKET"), 1);
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
}

// FASTSTOP set before the race: the take-profit is found filled as FASTSTOP cancels it, and
// the coins (proceeds) the won cycle leaves go at market in the same pass, with no
// take-profit or grid level placed for them; the bot ends in that pass with nothing open.
TEST_P(WholeCycle, UnderFastStopWhatAWonCycleLeavesIsClosedAtMarket) {
  int grid_sent = 0;
  EXPECT_FALSE(WinDuringTheReplacementWithLevelThreeFilled([&] {
    Edit("BOT", "FASTSTOP", "1");
    grid_sent = SentCount(GridSide() + " LIMIT");
  }));
  EXPECT_EQ(VictoryLines(), 1);
  EXPECT_TRUE(Printed(" Bot stoped!"));
  EXPECT_EQ(TakeProfitsSent(), 1);
  EXPECT_EQ(SentCount(TakeProfitSide() + " MARKET"), 1);
  EXPECT_EQ(SentCount(GridSide() + " LIMIT"), grid_sent);
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
}

const char kLongRefusal[] =
    " ! Take-profit at 100.18 not sent: the cycle would get back 20.036 USDT of the 49.995 USDT it spent";
const char kShortRefusal[] =
    " ! Take-profit at 100.00 not sent: the cycle would get back 0.2 BTC of the 0.5 BTC it sold";

// Long: the take-profit keeps PROFIT + 0.2 % (Bybit: PROFIT); level 3 is 0.769 BTC at 93.62,
// the next level 2.5 % below it. Short: level 3 sold 0.72 BTC at 106.62; the proceeds left
// also hold the few cents the first take-profit did not spend.
const EngineCase kEngineCases[] = {
    {"LongBinance", "L", "BINANCE", "SELL 0.672 @ 97.06", kLongRefusal, " $ Last profit : 1.31488",
     "SELL 0.769 @ 94.74", "BUY 0.946 @ 91.27"},
    {"LongCommex", "L", "COMMEX", "SELL 0.672 @ 97.06", kLongRefusal, " $ Last profit : 1.31488",
     "SELL 0.769 @ 94.74", "BUY 0.946 @ 91.27"},
    {"LongGate", "L", "GATE", "SELL 0.672 @ 97.06", kLongRefusal, " $ Last profit : 1.31488", "SELL 0.769 @ 94.74",
     "BUY 0.946 @ 91.27"},
    {"LongBybit", "L", "BYBIT", "SELL 0.672 @ 96.99",
     " ! Take-profit at 99.99 not sent: the cycle would get back 19.998 USDT of the 49.995 USDT it spent",
     " $ Last profit : 1.08968", "SELL 0.769 @ 94.55", "BUY 0.946 @ 91.27"},
    {"ShortBinance", "S", "BINANCE", "BUY 0.652 @ 103.01", kShortRefusal, " $ Last profit : 0.01101005",
     "BUY 0.727 @ 105.56", "SELL 0.864 @ 109.27"},
    {"ShortBybit", "S", "BYBIT", "BUY 0.652 @ 103.01", kShortRefusal, " $ Last profit : 0.0110103",
     "BUY 0.727 @ 105.56", "SELL 0.864 @ 109.27"},
};

INSTANTIATE_TEST_SUITE_P(EachSpotEngine, WholeCycle, ::testing::ValuesIn(kEngineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same rule on a coin whose lot step is coarse against the order: BTC at 90000 with a
// step of 0.00001 (0.9 USDT), a first level of 0.00089 BTC 0.5 % below the market, PROFIT
// 0.5 %, and fees taken from what a trade brings in. A take-profit cut to the step leaves
// coins (long) or quote (short) behind in the account that are worth more than the profit.
struct CoarseStepCase {
  const char* name;
  const char* direction;
  const char* exchange;
  // The take-profit after level 1, as sent.
  const char* first_take_profit;
  // After that one filled 90 % and level 2 filled: the take-profit for the rest, as sent.
  const char* rest_take_profit;
  // When the account holds far less than the cycle's fills say.
  const char* refusal_line;
};

void PrintTo(const CoarseStepCase& engine_case, std::ostream* out) { *out << engine_case.name; }

class CoarseStep : public EachSpotEngine<CoarseStepCase> {
 protected:
  // The long engine has 1600 USDT (a first level of 80 USDT); the short one 0.0144 BTC (a
  // first level of 0.00072 BTC).
  void SetUp() override {
    SpotEngineTest::SetUp();
    sim.AddSymbol(Symbol(), "BTC", "USDT",
                  {{"tick_size", "0.01"}, {"step_size", "0.00001"}, {"min_qty", "0.00001"}, {"min_notional", "5"}});
    MoveMarket("90000.00", "90000.01");
    sim.SetFee("0.001");
    sim.SetBalance("BNB", "0");
    if (IsLong()) {
      sim.SetBalance("USDT", "1600");
    } else {
      sim.SetBalance("BTC", "0.0144");
      sim.SetBalance("USDT", "0");
    }
    WriteSettings({{"FIRST_STEP", "0.5"}, {"PROFIT", "0.5"}});
  }

  // The market moves through the grid level nearest to it, and no further.
  void MoveThroughNearestLevel() {
    std::vector<Dec> prices;
    for (const Json& item : sim.OpenOrders(Symbol())) {
      const ListedOrder order = ListedOrderOf(item);
      if (order.side == GridSide()) prices.push_back(Dec::FromText(order.price));
    }
    ASSERT_FALSE(prices.empty());
    const Dec cents = Dec::FromText("0.10");
    const Dec bid = IsLong() ? *std::max_element(prices.begin(), prices.end()) - cents
                             : *std::min_element(prices.begin(), prices.end()) + cents;
    MoveMarket(bid.Text(2), (bid + Dec::FromText("0.01")).Text(2));
  }

  // The grid stands and level 1 has filled; passes until its take-profit stands.
  void TakeProfitOverLevelOne() {
    Start();
    Pass();
    ASSERT_NO_FATAL_FAILURE(MoveThroughNearestLevel());
    ASSERT_TRUE(PassUntil([&] { return TakeProfits().size() == 1; }, 3));
  }
};

// Level 1 fills: its take-profit is cut to the step and would bring back a little less than
// level 1 cost, yet with the remainder the cycle profits. It is sent, it fills, the cycle
// is won.
TEST_P(CoarseStep, TheFirstTakeProfitIsSentAndWinsTheCycle) {
  ASSERT_NO_FATAL_FAILURE(TakeProfitOverLevelOne());
  EXPECT_EQ(SentOnTheWire(TakeProfitSide() + " LIMIT"), std::vector<std::string>{GetParam().first_take_profit});
  EXPECT_FALSE(AnyRefusal());
  sim.Fill(OpenOrderIds(TakeProfitSide())[0]);
  Pass();
  EXPECT_TRUE(Printed(VictoryLine()));
}

// The first take-profit fills 90 %, then level 2 fills: the rest gets its take-profit.
TEST_P(CoarseStep, TheRestOfAPartlyFilledTakeProfitIsSentAfterTheNextLevel) {
  ASSERT_NO_FATAL_FAILURE(TakeProfitOverLevelOne());
  sim.Fill(OpenOrderIds(TakeProfitSide())[0], IsLong() ? "0.00079" : "0.00065");
  ASSERT_NO_FATAL_FAILURE(MoveThroughNearestLevel());
  Pass();
  const std::vector<std::string> sent = SentOnTheWire(TakeProfitSide() + " LIMIT");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], GetParam().rest_take_profit);
  EXPECT_EQ(TakeProfits().size(), 1u);
  EXPECT_FALSE(AnyRefusal());
}

// Level 1 fills and the owner moves most of what it brought out of the account: the rest,
// remainder and all, is worth less than the cycle spent. Nothing is sent.
TEST_P(CoarseStep, ATakeProfitThatClosesTheCycleAtALossIsStillRefused) {
  Start();
  Pass();
  ASSERT_NO_FATAL_FAILURE(MoveThroughNearestLevel());
  if (IsLong())
    sim.SetBalance("BTC", "0.0002");
  else
    sim.SetBalance("USDT", "20");
  Pass(2);
  EXPECT_EQ(TakeProfitsSent(), 0);
  EXPECT_TRUE(PrintedIn(kRed, GetParam().refusal_line));
  EXPECT_EQ(OrderLoads(), 3);
}

// Long: the take-profit keeps PROFIT + 0.2 % (Bybit: PROFIT) over level 1's cost of 79.6995
// USDT for 0.00088911 BTC; short: level 1 sold 0.00072 BTC at 90450.01.
const char kCoarseLongRefusal[] =
    " ! Take-profit at 90267.11 not sent: the cycle would get back 18.053422 USDT of the 79.6995 USDT it spent";
const CoarseStepCase kCoarseStepCases[] = {
    {"LongBinance", "L", "BINANCE", "SELL LIMIT 0.00088 @ 90267.11", "SELL LIMIT 0.00118 @ 87778.53",
     kCoarseLongRefusal},
    {"LongCommex", "L", "COMMEX", "SELL LIMIT 0.00088 @ 90267.11", "SELL LIMIT 0.00118 @ 87778.53",
     kCoarseLongRefusal},
    {"LongGate", "L", "GATE", "SELL LIMIT 0.00088 @ 90267.11", "SELL LIMIT 0.00118 @ 87778.53", kCoarseLongRefusal},
    {"LongBybit", "L", "BYBIT", "SELL LIMIT 0.00088 @ 90087.83", "SELL LIMIT 0.00118 @ 87724.00",
     " ! Take-profit at 90087.83 not sent: the cycle would get back 18.017566 USDT of the 79.6995 USDT it spent"},
    {"ShortBinance", "S", "BINANCE", "BUY LIMIT 0.00072 @ 89910.00", "BUY LIMIT 0.00093 @ 92236.75",
     " ! Take-profit at 89910.00 not sent: the cycle would get back 0.000222444666889111 BTC of the 0.00072 BTC "
     "it sold"},
    {"ShortBybit", "S", "BYBIT", "BUY LIMIT 0.00072 @ 90000.00", "BUY LIMIT 0.00093 @ 92329.08",
     " ! Take-profit at 90000.00 not sent: the cycle would get back 0.000222222222222222 BTC of the 0.00072 BTC "
     "it sold"},
};

INSTANTIATE_TEST_SUITE_P(EachSpotEngine, CoarseStep, ::testing::ValuesIn(kCoarseStepCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
