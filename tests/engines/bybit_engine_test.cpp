// The spot long and short engines on Bybit, pass by pass, against the simulated v5 venue:
// Bybit's order words ("Buy", "Sell", a market buy that spends a quote amount), a
// take-profit from the cycle's fills at PROFIT percent, partial fills, stop-loss, STOP and
// resume.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bot/bot_long.h"
#include "bot/bot_short.h"
#include "engines/spot_engine_fixture.h"

namespace {

using namespace spot_engine_test;

const std::vector<std::string> kLongGrid = {"BUY 0.505 @ 99.00", "BUY 0.621 @ 96.52", "BUY 0.769 @ 93.62",
                                            "BUY 0.956 @ 90.34"};
const std::vector<std::string> kShortGrid = {"SELL 0.500 @ 101.00", "SELL 0.600 @ 103.52", "SELL 0.720 @ 106.62",
                                             "SELL 0.864 @ 110.35"};

// 1000 USDT to buy with.
class BybitLong : public SpotEngineTest {
 protected:
  BybitLong() : SpotEngineTest({"L", LongBotStart, LongBotPass, "BYBIT"}) {}
  static constexpr const char* kTakeProfitSide = "SELL";
  void SetUp() override {
    SpotEngineTest::SetUp();
    sim.SetBalance("USDT", "1000");
  }
};

// 10 BTC to sell, the ask at 100.
class BybitShort : public SpotEngineTest {
 protected:
  BybitShort() : SpotEngineTest({"S", ShortBotStart, ShortBotPass, "BYBIT"}) {}
  static constexpr const char* kTakeProfitSide = "BUY";
  void SetUp() override {
    SpotEngineTest::SetUp();
    MoveMarket("99.99", "100.00");
    sim.SetBalance("BTC", "10");
    sim.SetBalance("USDT", "0");
  }
};

// How soon the venue's cancels and fills show: at once, or a while after their
// acknowledgement, as Bybit's do.
struct Acknowledgements {
  const char* name;
  int delay_ms;
};
const Acknowledgements kAcknowledgements[] = {{"Immediate", 0}, {"Delayed", 300}};
void PrintTo(const Acknowledgements& acknowledgements, std::ostream* out) { *out << acknowledgements.name; }
std::string AcknowledgementsName(const ::testing::TestParamInfo<Acknowledgements>& info) { return info.param.name; }

// The engine with the venue's acknowledgements as the parameter says.
template <class Engine>
class Acknowledged : public Engine, public ::testing::WithParamInterface<Acknowledgements> {
 protected:
  void SetUp() override {
    Engine::SetUp();
    this->sim.Call("switches", {{"ack_delay_ms", GetParam().delay_ms}});
  }
  // The pass after the market moved; with delayed acknowledgements it meets fills and
  // cancels that do not show yet, and one more pass follows once they do. After each pass
  // at most one take-profit stands: a new one never goes out beside one whose cancel is
  // still on its way.
  void PassAfterMove() {
    this->Pass();
    EXPECT_LE(this->OpenOrders(Engine::kTakeProfitSide).size(), 1u);
    if (GetParam().delay_ms == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().delay_ms + 50));
    this->Pass();
    EXPECT_LE(this->OpenOrders(Engine::kTakeProfitSide).size(), 1u);
  }
  // Which of the two passes met the fills depends on how long the first one took (it may
  // already see them and the second complete the grid), so the order is looked for, not
  // taken as the last one sent.
  void ExpectSentOnce(const std::string& order) {
    EXPECT_EQ(std::ranges::count(this->SentOrders(), order), 1) << order;
  }
};
using BybitLongAcknowledged = Acknowledged<BybitLong>;
using BybitShortAcknowledged = Acknowledged<BybitShort>;

TEST_P(BybitLongAcknowledged, WholeCycle) {
  Start();
  Pass();
  ASSERT_EQ(OpenOrders(), kLongGrid);
  EXPECT_EQ(SentOrders().front(), "BUY LIMIT 0.505 @ 99.00");
  const std::string first_cycle = Saved("TIME_FIRST_ORDER");

  // Levels 1 and 2 fill (109.93392 USDT for 1.126 BTC): the take-profit is the average
  // price raised by PROFIT: 109.93392 x 1.01 / 1.126 = 98.60.
  MoveMarket("96.40", "96.50");
  PassAfterMove();
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 1.126 @ 98.60"});
  ExpectSentOnce("SELL LIMIT 1.126 @ 98.60");
  Pass();
  EXPECT_EQ(OpenOrders("BUY").size(), 4u);

  // Level 3 fills: 181.9277 USDT for 1.895 BTC, the take-profit at 96.96.
  MoveMarket("93.50", "93.60");
  PassAfterMove();
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 1.895 @ 96.96"});

  // The take-profit fills: 183.7392 USDT back, profit 1.8115; the grid is cancelled and a
  // new cycle begins.
  WaitForNextSecond();
  MoveMarket("98.00", "98.01");
  PassAfterMove();
  EXPECT_TRUE(PrintedIn(kLightMagenta, " $ Victory order sell ! "));
  EXPECT_TRUE(Printed(" $ Last profit : 1.8115"));
  EXPECT_EQ(Balance("BTC"), "0.00000000");
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{});
  EXPECT_EQ(OpenOrders("BUY").front(), "BUY 0.516 @ 97.02");
  EXPECT_NE(Saved("TIME_FIRST_ORDER"), first_cycle);
}

INSTANTIATE_TEST_SUITE_P(Acknowledgements, BybitLongAcknowledged, ::testing::ValuesIn(kAcknowledgements),
                         AcknowledgementsName);

TEST_F(BybitLong, PartialFillGetsATakeProfitForWhatWasBought) {
  Start();
  Pass();
  MoveMarket("99.50", "99.60");
  sim.Fill(OpenOrderIds("BUY")[0], "0.2");
  Pass();
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 0.200 @ 99.99"});
  // The rest of the level fills: the take-profit is replaced for the whole level.
  sim.Fill(OpenOrderIds("BUY")[0]);
  Pass();
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 0.505 @ 99.99"});
}

TEST_P(BybitLongAcknowledged, StopCancelsTheGridAndEnds) {
  Start();
  Pass();
  Edit("BOT", "STOP", "1");
  EXPECT_FALSE(LongBotPass());
  EXPECT_TRUE(PrintedIn(kRed, " Bot stoped!"));
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
}

TEST_F(BybitLong, RestartResumesTheCycleWithoutPlacingAnythingTwice) {
  Start();
  Pass();
  MoveMarket("98.90", "98.95");
  Pass(2);
  const std::vector<std::string> grid = OpenOrders("BUY");
  ASSERT_EQ(grid.size(), 4u);
  ASSERT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 0.505 @ 99.99"});
  const std::string cycle = Saved("TIME_FIRST_ORDER");

  Restart();
  EXPECT_EQ(BUY_ORDERS.size(), 4u);
  EXPECT_EQ(SELL_ORDERS.size(), 1u);
  Pass(2);
  // The grid is adopted as it stands; one take-profit, never a second.
  EXPECT_EQ(OpenOrders("BUY"), grid);
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 0.505 @ 99.99"});
  EXPECT_EQ(Saved("TIME_FIRST_ORDER"), cycle);
}

// Bybit lists none of the cycle's orders yet (it lists a new order a while after accepting
// it), and one level was cancelled from outside: the restart asks for each saved order by its
// client order id and takes it in by its state. The take-profit and the open levels are
// listed, the filled level is a fill, the cancelled one stays out, and nothing is sent again.
TEST_F(BybitLong, RestartTakesInTheOrdersTheExchangeDoesNotListYet) {
  sim.Call("switches", {{"list_delay_ms", 600000}});
  Start();
  Pass();
  MoveMarket("98.90", "98.95");
  Pass(2);
  ASSERT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 0.505 @ 99.99"});
  const std::vector<int64_t> grid = OpenOrderIds("BUY");
  ASSERT_EQ(grid.size(), 4u);
  sim.CancelOrder(grid[1]);
  const size_t sent = SentOrders().size();

  Restart();
  EXPECT_EQ(SELL_ORDERS.size(), 1u);
  EXPECT_EQ(BUY_ORDERS.size(), 3u);
  Pass(2);
  EXPECT_EQ(SentOrders().size(), sent);
  EXPECT_EQ(BUY_ORDERS.size(), 3u);
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 0.505 @ 99.99"});
}

// Every level filled at a bid of 80, the take-profit far away (PROFIT 30): the grid is used
// up; below the stop-loss everything is sold at market.
TEST_F(BybitLong, StopLossSellsEverythingAtMarket) {
  WriteSettings({{"PROFIT", "30"}});
  Start();
  Pass();
  MoveMarket("80.00", "80.01");
  Pass(3);
  ASSERT_TRUE(BUY_ORDERS.empty());
  ASSERT_EQ(SELL_ORDERS.size(), 1u);
  MoveMarket("74.72", "74.73");
  Pass();
  EXPECT_EQ(SentOrders().back().rfind("SELL MARKET ", 0), 0u) << SentOrders().back();
  EXPECT_EQ(Balance("BTC"), "0.00000000");
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
}

// An RSI interval Bybit cannot read would give no signal for ever: with the filters on it
// refuses the start, naming the key, before anything is sent.
TEST_F(BybitLong, UnreadableRsiIntervalRefusesTheStart) {
  WriteSettings({{"ENABLED_RSI", "1"}, {"CB_TIME_FRAME", "7m"}});
  try {
    Start();
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "settings file \"SETTINGS/USDT_BTC_BYBIT_L.ini\", section [RSI], key CB_TIME_FRAME: \"7m\" is not a "
              "candle interval BYBIT reads");
  }
  EXPECT_EQ(ExchangeRequests(), std::vector<std::string>{});
  // With the filters off the interval plays no part.
  WriteSettings({{"ENABLED_RSI", "0"}, {"CB_TIME_FRAME", "7m"}});
  Restart();
  EXPECT_EQ(BUY_ORDERS.size(), 0u);
}

TEST_P(BybitShortAcknowledged, WholeCycle) {
  Start();
  Pass();
  ASSERT_EQ(OpenOrders(), kShortGrid);
  EXPECT_EQ(SentOrders().front(), "SELL LIMIT 0.500 @ 101.00");

  // Levels 1 and 2 sell (112.612 USDT for 1.1 BTC): 112.612 / 1.111 = 101.36.
  MoveMarket("103.60", "103.61");
  PassAfterMove();
  EXPECT_EQ(OpenOrders("BUY"), std::vector<std::string>{"BUY 1.111 @ 101.36"});
  ExpectSentOnce("BUY LIMIT 1.111 @ 101.36");

  // The take-profit fills: the profit in coins, and a new cycle.
  WaitForNextSecond();
  MoveMarket("101.00", "101.01");
  PassAfterMove();
  EXPECT_TRUE(PrintedIn(kLightMagenta, " $ Victory order buy ! "));
  EXPECT_TRUE(Printed(" $ Last profit : 0.011"));
  EXPECT_EQ(OpenOrders("BUY"), std::vector<std::string>{});
  EXPECT_EQ(OpenOrders("SELL").front().rfind("SELL ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Acknowledgements, BybitShortAcknowledged, ::testing::ValuesIn(kAcknowledgements),
                         AcknowledgementsName);

TEST_F(BybitShort, PartialFillGetsATakeProfitForTheProceeds) {
  Start();
  Pass();
  MoveMarket("100.50", "100.60");
  sim.Fill(OpenOrderIds("SELL")[0], "0.3");
  Pass();
  // 30.3 USDT from 0.3 BTC at 101: bought back at 101 / 1.01 = 100.
  EXPECT_EQ(OpenOrders("BUY"), std::vector<std::string>{"BUY 0.303 @ 100.00"});
}

// Every level sold at a bid of 140, the take-profit far below (PROFIT 30): above the
// stop-loss everything is bought back at market, with the quote amount Bybit's market buy
// takes.
TEST_F(BybitShort, StopLossBuysBackWithAQuoteAmount) {
  WriteSettings({{"PROFIT", "30"}});
  Start();
  Pass();
  MoveMarket("140.00", "140.01");
  ASSERT_TRUE(PassUntil([] { return SELL_ORDERS.empty() && LAST_MIN < 99999999999; }));
  MoveMarket("150.00", "150.01");
  Pass();
  EXPECT_EQ(SentOrders().back().rfind("BUY MARKET quote ", 0), 0u) << SentOrders().back();
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  EXPECT_TRUE(BUY_ORDERS.empty());
}

TEST_P(BybitShortAcknowledged, StopCancelsTheGridAndEnds) {
  Start();
  Pass();
  Edit("BOT", "STOP", "1");
  EXPECT_FALSE(ShortBotPass());
  EXPECT_TRUE(PrintedIn(kRed, " Bot stoped!"));
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
}

}  // namespace
