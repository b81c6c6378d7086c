// What a won spot cycle leaves to the next one, and its profit without it: worked examples
// of the arithmetic every spot client shares.
#include "exchanges/spot_fills.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "state/var_bot.h"

namespace {

// A fill at `time` of `qty` coins at `price`, fee-free unless a fee is given.
SpotFill Buy(int64_t time, double qty, double price, double base_fee = 0) {
  return {true, qty, qty * price, price, base_fee, base_fee > 0 ? "BTC" : "BNB", time};
}
SpotFill Sale(int64_t time, double qty, double price) { return {false, qty, qty * price, price, 0, "BNB", time}; }

struct LeftoverCase {
  const char* name;
  const char* direction;
  std::vector<SpotFill> fills;  // as an exchange lists them: newest first
  double carried_base, carried_quote;
  double free_balance;  // of the base (long) or the quote (short)
  double leftover_base, leftover_quote, profit;
};

void PrintTo(const LeftoverCase& leftover_case, std::ostream* out) { *out << leftover_case.name; }

class WonCycleLeftoverTest : public ::testing::TestWithParam<LeftoverCase> {
 protected:
  // A minimum order of 5 USDT and 0.001 BTC, the bid at 100.
  void SetUp() override {
    ResetVarBot();
    const LeftoverCase& c = GetParam();
    DIRECTION = c.direction;
    BASE_ASSET = "BTC";
    QUOTE_ASSET = "USDT";
    MIN_VAL_1 = 5;
    MIN_VAL_2 = 0.001;
    DEC_MIN_VAL_2 = 3;
    BIDS = 100;
    (DIRECTION == "L" ? BASE_BALANCE : QUOTE_BALANCE) = c.free_balance;
    CARRIED_BASE = c.carried_base;
    CARRIED_QUOTE = c.carried_quote;
  }
  void TearDown() override { ResetVarBot(); }
};

TEST_P(WonCycleLeftoverTest, IsTakenFromTheNewestEntriesAndLeftOutOfTheProfit) {
  const LeftoverCase& c = GetParam();
  double profit = 0;
  ASSERT_TRUE(CycleProfit(c.fills, 8, profit));
  EXPECT_DOUBLE_EQ(LEFTOVER_BASE, c.leftover_base);
  EXPECT_DOUBLE_EQ(LEFTOVER_QUOTE, c.leftover_quote);
  EXPECT_DOUBLE_EQ(profit, c.profit);
}

const LeftoverCase kLeftoverCases[] = {
    // 1 BTC at 100, then 1 at 90; 1.5 sold at 110: the half coin held is the newer buy's.
    {"LongFromTheNewestBuy", "L", {Sale(3, 1.5, 110), Buy(2, 1, 90), Buy(1, 1, 100)}, 0, 0, 0.5, 0.5, 45, 20},
    // Half a coin sold: the 1.5 held are the newer buy's coin and half the older one's.
    {"LongReachingIntoAnOlderBuy", "L", {Sale(3, 0.5, 110), Buy(2, 1, 90), Buy(1, 1, 100)}, 0, 0, 1.5, 1.5, 140, 5},
    // The account holds less than the fills say (coins moved out): only what it holds.
    {"LongAtMostTheFreeBase", "L", {Sale(3, 0.5, 110), Buy(2, 1, 90), Buy(1, 1, 100)}, 0, 0, 0.4, 0.4, 36, -99},
    // A base fee leaves fewer coins; those held cost their share of what the buy spent.
    {"LongAfterABaseFee", "L", {Sale(2, 0.5, 110), Buy(1, 1, 100, 0.2)}, 0, 0, 0.3, 0.3, 37.5, -7.5},
    // Worth less than a minimum order: nothing is carried and the profit counts every buy.
    {"LongBelowAMinimumOrder", "L", {Sale(2, 0.97, 110), Buy(1, 1, 100)}, 0, 0, 0.03, 0, 0, 6.7},
    // The cycle began with carried coins (1 BTC for 95), older than any of its fills.
    {"LongAfterACarriedFill", "L", {Sale(3, 1.5, 110), Buy(2, 1, 90)}, 1, 95, 0.5, 0.5, 45, 25},
    // 1 BTC sold at 100, then 1 at 110; 1.5 bought back for 140: the 70 USDT left are the
    // newer sale's, for 70/110 of its coin.
    {"ShortFromTheNewestSale", "S", {{true, 1.5, 140, 140 / 1.5, 0, "BNB", 3}, Sale(2, 1, 110), Sale(1, 1, 100)},
     0, 0, 70, 70.0 / 110, 70, Round8(1.5 - (2 - Round8(70.0 / 110)))},
};

INSTANTIATE_TEST_SUITE_P(, WonCycleLeftoverTest, ::testing::ValuesIn(kLeftoverCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
