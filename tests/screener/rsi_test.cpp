// The screener's own RSI and decimal cut, the colour rule of a pair's line, and the wait
// between repeats of a failed read.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "screener_support.h"

namespace {

using screenertest::ResetScreenerSettings;
using screenertest::StartsWithTimeOfDay;

TEST(ScreenerCutDec, CutsTheFifteenDigitTextAndGivesZeroForTinyValues) {
  struct Case {
    double value;
    int32_t decimals;
    double cut;
  };
  const Case cases[] = {
      {66.66666666666667, 2, 66.66},
      // Rounded to 15 digits first (0.999999999999990), so unlike the bot's cut not 1.
      {0.99999999999999, 2, 0.99},
      {18.349999, 2, 18.34},
      {1234.5678, 0, 1234},
      {50, 2, 50},
      // Written with an exponent in the general form; the cut must still give 0.
      {0.0000012345, 2, 0},
      {1.5e-12, 2, 0},
      {0.0000012345, 6, 0.000001},
      {-12.3456, 2, -12.34},
  };
  TRSI pair("BTCUSDT");
  ConsoleCapture console;
  for (const Case& c : cases) EXPECT_EQ(pair.CutDec(c.value, c.decimals), c.cut) << c.value;
  EXPECT_TRUE(console.Lines().empty());
}

TEST(ScreenerCutDec, ValueWithoutDecimalTextPrintsItsErrorLine) {
  TRSI pair("BTCUSDT");
  ConsoleCapture console;
  EXPECT_TRUE(std::isnan(pair.CutDec(std::numeric_limits<double>::quiet_NaN(), 2)));
  ASSERT_EQ(console.Lines().size(), 1u);
  EXPECT_EQ(console.Lines()[0].color, kLightRed);
  EXPECT_TRUE(StartsWithTimeOfDay(console.Lines()[0].text, " ! ERROR CutDec > \"NAN\" is an invalid float"));
  EXPECT_EQ(ConsoleCurrentColor(), kWhite);
}

TEST(ScreenerCalcRsi, GainsAgainstLossesOverTheFirstNChanges) {
  struct Case {
    std::vector<double> window;
    double rsi;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6}, 100},          // no loss
      {{6, 5, 4, 3, 2, 1}, 0},            // no gain
      {{5, 5, 5, 5, 5, 5}, 100},          // flat
      {{10, 11, 10, 11, 10, 11}, 60},     // 3 up, 2 down
      {{10, 12, 11, 13, 12, 13}, 71.42},  // 5 against 2: 71.428..., cut
      {{10, 12, 11, 12, 11, 12}, 66.66},  // 4 against 2: 66.666..., cut
      {{10, 9, 10, 9, 10, 10}, 50},       // equal gains and losses; a zero change counts in neither
  };
  for (const Case& c : cases) {
    TRSI pair("BTCUSDT");
    pair.CalcRsi({6, 5, 4, 3, 2, 1}, c.window, 5);
    EXPECT_EQ(pair.CurrentRsi, c.rsi) << ::testing::PrintToString(c.window);
    EXPECT_EQ(pair.PreRsi, 0);
  }
}

TEST(ScreenerCalcRsi, ReadsNoMoreThanTheWindowHolds) {
  TRSI pair("BTCUSDT");
  pair.CalcRsi({3, 2}, {1, 2}, 5);
  EXPECT_EQ(pair.PreRsi, 0);
  EXPECT_EQ(pair.CurrentRsi, 100);
}

TEST(ScreenerPairLine, GreenExactlyWhenTheRsiCrossedTheLevelUpward) {
  ResetScreenerSettings();
  rsi_in = 15;
  struct Case {
    double previous;
    double current;
    int color;
  };
  const Case cases[] = {
      {12.5, 18.34, kGreen}, {0, 18.34, kRed},   {15, 18.34, kRed},  {12.5, 15, kRed},
      {100, 100, kRed},      {18.34, 12.5, kRed}, {14.99, 15.01, kGreen},
  };
  for (const Case& c : cases) {
    TRSI pair("BTCUSDT");
    pair.PreRsi = c.previous;
    pair.CurrentRsi = c.current;
    ConsoleCapture console;
    PrintPairLine(pair);
    ASSERT_EQ(console.Lines().size(), 1u);
    EXPECT_EQ(console.Lines()[0].color, c.color) << c.previous << " " << c.current;
    EXPECT_EQ(ConsoleCurrentColor(), kWhite);
  }
  TRSI pair("ETHUSDT");
  pair.PreRsi = 12.5;
  pair.CurrentRsi = 18.34;
  ConsoleCapture console;
  PrintPairLine(pair);
  EXPECT_EQ(console.Texts(), std::vector<std::string>{"ETHUSDT CurrentRSI : 18.34 Pre_RSI : 12.5"});
}

TEST(ScreenerRepeat, EachRepeatOfAFailedReadWaitsLongerThanTheOneBefore) {
  int calls = 0;
  const auto start = std::chrono::steady_clock::now();
  RepeatUntilRead([&calls] { return ++calls == 3; });
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(calls, 3);
  // 100 ms before the first repeat, 200 ms before the second.
  EXPECT_GE(waited, std::chrono::milliseconds(300));

  RepeatBackoff backoff;
  EXPECT_EQ(backoff.NextDelayMs(0), 100);
  EXPECT_EQ(backoff.NextDelayMs(300), 300);
  EXPECT_EQ(backoff.NextDelayMs(45000), 45000);
}

}  // namespace
