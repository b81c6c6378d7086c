// Grid orders that vanish without the spot engines: cancelled or expired from outside (the
// exchange's web page, the exchange itself), or filled in part before that. Each engine
// notices within a comparison or two with the exchange's open orders, on every exchange it
// trades on; Bybit runs with its acknowledgements ahead of their effect and its new orders
// listed late, so an order not yet listed is never taken for gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bot/bot_long.h"
#include "bot/bot_short.h"
#include "bot/vanished_orders.h"
#include "engines/scenario_checks.h"
#include "engines/spot_engine_fixture.h"

namespace {

using namespace spot_engine_test;
using scenario_checks::LastLineStartingWith;
using scenario_checks::LinesHolding;
using scenario_checks::TimesPrinted;

constexpr int kEvery = kPassesBetweenOrderChecks;

struct VanishCase {
  const char* name;
  std::string direction;  // "L" or "S"
  std::string exchange;
  bool acknowledged_first;  // the venue's delays on, as Bybit answers
  // The take-profit once 0.01 BTC of level 1 and the whole of level 2 are filled. Long:
  // 0.631 BTC for 0.99 + 59.93892 USDT, raised by PROFIT (Binance, Commex and Gate keep
  // 0.2 % more for the fees): 60.92892 x 1.012 / 0.631 = 97.71, or x 1.01 = 97.52. Short:
  // 1.01 + 62.112 USDT for 0.61 BTC, bought back at 63.122 / (0.61 x 1.01) = 102.45.
  const char* take_profit;
};
void PrintTo(const VanishCase& c, std::ostream* out) { *out << c.name; }

const VanishCase kCases[] = {
    {"LongBinance", "L", "BINANCE", false, "SELL 0.631 @ 97.71"},
    {"LongCommex", "L", "COMMEX", false, "SELL 0.631 @ 97.71"},
    {"LongGate", "L", "GATE", false, "SELL 0.631 @ 97.71"},
    {"LongBybit", "L", "BYBIT", true, "SELL 0.631 @ 97.52"},
    {"ShortBinance", "S", "BINANCE", false, "BUY 0.616 @ 102.45"},
    {"ShortBybit", "S", "BYBIT", true, "BUY 0.616 @ 102.45"},
};

// The grids of the worked example, as the exchange holds them (oldest first), and the
// level planned next after the fourth.
const std::vector<std::string> kLongGrid = {"BUY 0.505 @ 99.00", "BUY 0.621 @ 96.52", "BUY 0.769 @ 93.62",
                                            "BUY 0.956 @ 90.34"};
const char kLongFifthLevel[] = "BUY 1.195 @ 86.72";
const std::vector<std::string> kShortGrid = {"SELL 0.500 @ 101.00", "SELL 0.600 @ 103.52", "SELL 0.720 @ 106.62",
                                             "SELL 0.864 @ 110.35"};
const char kShortFifthLevel[] = "SELL 1.036 @ 114.76";

// Long: 1000 USDT to buy with. Short: 10 BTC to sell, the ask at 100.
class VanishedGridOrders : public SpotEngineTest, public ::testing::WithParamInterface<VanishCase> {
 protected:
  VanishedGridOrders()
      : SpotEngineTest({GetParam().direction, IsLong() ? LongBotStart : ShortBotStart,
                        IsLong() ? LongBotPass : ShortBotPass, GetParam().exchange}) {}
  void SetUp() override {
    SpotEngineTest::SetUp();
    if (IsLong()) {
      sim.SetBalance("USDT", "1000");
    } else {
      MoveMarket("99.99", "100.00");
      sim.SetBalance("BTC", "10");
      sim.SetBalance("USDT", "0");
    }
    // Cancels and fills show 300 ms after their acknowledgement; new orders stay out of the
    // open-order list for the whole test, though asked by their id they are open.
    if (GetParam().acknowledged_first) sim.Call("switches", {{"ack_delay_ms", 300}, {"list_delay_ms", 600000}});
  }

  static bool IsLong() { return GetParam().direction == "L"; }
  static std::string GridSide() { return IsLong() ? "BUY" : "SELL"; }
  static std::string TakeProfitSide() { return IsLong() ? "SELL" : "BUY"; }
  static const std::vector<std::string>& ExampleGrid() { return IsLong() ? kLongGrid : kShortGrid; }
  static std::string FifthLevel() { return IsLong() ? kLongFifthLevel : kShortFifthLevel; }
  static const std::vector<std::string>& GridList() { return IsLong() ? BUY_ORDERS : SELL_ORDERS; }
  static std::string CancelledLine(int64_t id) {
    return " ! Order " + GridSide() + " " + std::to_string(id) + " cancelled outside the bot";
  }
  // The status block's count of the grid's orders.
  static std::string StatusPrefix() { return IsLong() ? " Your open order Buy : " : " Your open order Sell : "; }

  // The venue's clock moved past its acknowledgement delay: what was done shows in its reads.
  void LetAcknowledgementsShow() {
    if (!GetParam().acknowledged_first) return;
    clock_offset_ms_ += 400;
    sim.SetClockOffset(clock_offset_ms_);
  }

  // A grid of four standing, and a comparison with the exchange's open orders that saw it.
  void GridSeenByAComparison() {
    Start();
    Pass();
    ASSERT_EQ(OpenOrders(), ExampleGrid());
    Pass(kEvery);
  }

  int64_t TimesNamedCancelled(int64_t id) { return TimesPrinted(console, kRed, CancelledLine(id)); }
  int64_t CancelledLines() { return LinesHolding(console, "cancelled outside"); }
  std::string LastStatusCount() { return LastLineStartingWith(console, StatusPrefix()); }
  std::string GridCountOnTheExchange() { return StatusPrefix() + std::to_string(OpenOrders(GridSide()).size()); }

  int64_t clock_offset_ms_ = 0;
};

INSTANTIATE_TEST_SUITE_P(, VanishedGridOrders, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(VanishedGridOrders, WholeGridCancelledFromOutsideGivesWayToANewCycle) {
  GridSeenByAComparison();
  // More comparisons while the grid stands (on Bybit, never listed): nothing is judged gone.
  Pass(kEvery);
  EXPECT_EQ(SentOrders().size(), 4u);
  EXPECT_EQ(GridList().size(), 4u);
  EXPECT_EQ(CancelledLines(), 0);

  const std::string first_cycle = Saved("TIME_FIRST_ORDER");
  const std::vector<int64_t> gone = OpenOrderIds(GridSide());
  for (size_t i = 0; i < gone.size(); ++i) sim.CancelOrder(gone[i], i % 2 == 0 ? "CANCELED" : "EXPIRED");
  ASSERT_TRUE(PassUntil([&] { return OpenOrders() == ExampleGrid(); }, kEvery + 2));

  EXPECT_NE(Saved("TIME_FIRST_ORDER"), first_cycle);
  for (const int64_t id : gone) EXPECT_EQ(TimesNamedCancelled(id), 1) << id;
  EXPECT_EQ(GridList().size(), 4u);
  for (const int64_t id : gone)
    EXPECT_EQ(std::count(GridList().begin(), GridList().end(), std::to_string(id)), 0) << id;
  Pass();
  EXPECT_EQ(LastStatusCount(), GridCountOnTheExchange());
  EXPECT_EQ(LastStatusCount(), StatusPrefix() + "4");

  // The new grid, placed since the last comparison, is judged only from the next one on.
  Pass(2 * kEvery);
  EXPECT_EQ(OpenOrders(), ExampleGrid());
  EXPECT_EQ(SentOrders().size(), 8u);
}

// What the watch costs while nothing vanishes: a quiet pass reads the market and the
// balances (two requests); the comparison adds one open-order read every few passes, and on
// Bybit, whose new orders stay unlisted here, a state read of each listed order.
TEST_P(VanishedGridOrders, QuietPassesCostAtMostOneMoreRequestEach) {
  GridSeenByAComparison();
  constexpr int kPasses = 50;
  const size_t before = ExchangeRequests().size();
  Pass(kPasses);
  const double per_pass = static_cast<double>(ExchangeRequests().size() - before) / kPasses;
  std::printf("[ MEASURED ] %s: %.2f requests per quiet pass, %.2f more than the market and balance reads\n",
              GetParam().name, per_pass, per_pass - 2);
  EXPECT_LE(per_pass, 3.0);
  EXPECT_EQ(SentOrders().size(), 4u);
}

TEST_P(VanishedGridOrders, OneLevelCancelledFromOutsideIsNamedOnceAndTheGridCompleted) {
  GridSeenByAComparison();
  const int64_t gone = OpenOrderIds(GridSide())[1];
  sim.CancelOrder(gone, "EXPIRED");
  Pass(2 * kEvery);

  EXPECT_EQ(TimesNamedCancelled(gone), 1);
  EXPECT_EQ(CancelledLines(), 1);
  EXPECT_EQ(std::count(GridList().begin(), GridList().end(), std::to_string(gone)), 0);
  // The next planned level takes its place; the lost one is not placed again.
  std::vector<std::string> completed = ExampleGrid();
  completed.erase(completed.begin() + 1);
  completed.push_back(FifthLevel());
  EXPECT_EQ(OpenOrders(GridSide()), completed);
  EXPECT_EQ(GridList().size(), 4u);
  EXPECT_EQ(LastStatusCount(), GridCountOnTheExchange());
}

// Too little to trade on its own (0.01 BTC, worth less than one minimum order): nothing
// but the comparison notices the level is gone. It is a fill, not a cancel, and its coins
// (long) or proceeds (short) join the take-profit once the next level fills.
TEST_P(VanishedGridOrders, LevelPartlyFilledThenCancelledIsAFill) {
  GridSeenByAComparison();
  const std::vector<int64_t> ids = OpenOrderIds(GridSide());
  sim.Fill(ids[0], "0.01");
  sim.CancelOrder(ids[0], "CANCELED");
  // On Bybit the order still reads open until its fill shows: it stays listed till then.
  Pass(kEvery);
  LetAcknowledgementsShow();
  Pass(kEvery);

  EXPECT_EQ(CancelledLines(), 0);
  EXPECT_EQ(std::count(GridList().begin(), GridList().end(), std::to_string(ids[0])), 0);
  std::vector<std::string> completed(ExampleGrid().begin() + 1, ExampleGrid().end());
  completed.push_back(FifthLevel());
  EXPECT_EQ(OpenOrders(GridSide()), completed);
  EXPECT_EQ(LastStatusCount(), GridCountOnTheExchange());

  // The market reaches level 2.
  if (IsLong())
    MoveMarket("96.40", "96.50");
  else
    MoveMarket("103.60", "103.61");
  LetAcknowledgementsShow();
  Pass(2);
  EXPECT_EQ(OpenOrders(TakeProfitSide()), std::vector<std::string>{GetParam().take_profit});
}

}  // namespace
