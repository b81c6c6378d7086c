#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/var_bot.h"

namespace {

class Rsi : public ::testing::Test {
 protected:
  void SetUp() override { ResetVarBot(); }
  void TearDown() override { ResetVarBot(); }
};

// Windows built from an initialiser list have no spare capacity, so a read past the end
// lands in AddressSanitizer's red zone.
TEST_F(Rsi, CalcRsiOfEachWindow) {
  const struct {
    std::vector<double> previous;
    std::vector<double> current;
    int32_t length;
    double previous_rsi;
    double current_rsi;
  } cases[] = {
      {{1, 2, 3, 4}, {4, 3, 2, 1}, 3, 100, 0},               // rising, falling
      {{10, 11, 10}, {10, 11, 10, 11}, 2, 50, 50},           // equal gains and losses
      {{10, 11, 10, 11}, {10, 11, 10}, 3, 66.66, 50},        // 66.666... is cut, not rounded
      {{5, 5, 5}, {5, 6, 6}, 2, 100, 100},                   // a zero change counts in neither sum
      {{1, 2, 1, 2, 1}, {2, 1, 2, 1, 2}, 0, 100, 100},       // no changes at all
      {{1, 2, 1}, {2, 1, 2}, -3, 100, 100},
      {{10, 11, 10}, {10, 9}, 14, 50, 0},                    // shorter than length + 1: the changes it has
      {{7}, {}, 14, 100, 100},
      {{1, 3, 2, 2.5, 100}, {100, 1, 3, 2, 2.5}, 3, 71.42, 1.96},  // only the first length + 1 prices
  };
  for (const auto& c : cases) {
    CalcRsi(c.previous, c.current, c.length);
    EXPECT_DOUBLE_EQ(PREVIOUS_RSI, c.previous_rsi) << "length " << c.length;
    EXPECT_DOUBLE_EQ(CURRENT_RSI, c.current_rsi) << "length " << c.length;
  }
}

// Sixteen candles with RSI length 14: the previous window is candles 1 to 15, the current
// one candles 2 to 16, each giving 14 changes. Only the previous window sees the +10 of
// the first step and only the current one the -6 of the last.
TEST_F(Rsi, FourteenChangesFromSixteenCandles) {
  std::vector<double> candles = {100, 110};
  for (int i = 0; i < 13; ++i) candles.push_back(candles.back() + (i % 2 == 0 ? -1 : 1));
  candles.push_back(candles.back() - 6);
  ASSERT_EQ(candles.size(), 16u);
  const std::vector<double> previous(candles.begin(), candles.end() - 1);
  const std::vector<double> current(candles.begin() + 1, candles.end());

  CalcRsi(previous, current, 14);
  EXPECT_DOUBLE_EQ(PREVIOUS_RSI, 69.56);  // gains 16, losses 7
  EXPECT_DOUBLE_EQ(CURRENT_RSI, 31.57);   // gains 6, losses 13
  EXPECT_EQ(previous, std::vector<double>(candles.begin(), candles.end() - 1));
}

enum class Filter { kHourly, kLong, kShort };

// DIRECTION takes std::string temporaries: g++ 12 at -O3 reports a false -Wrestrict when
// a global string is assigned a literal.

// Gives only `filter` the band; the other two get an empty band so that a test that
// reads the wrong pair finds no signal.
bool CheckWithBand(Filter filter, int32_t open, int32_t close) {
  RSI_OPEN_1H = RSI_CLOSE_1H = RSI_OPEN_LONG = RSI_CLOSE_LONG = RSI_OPEN_SHORT = RSI_CLOSE_SHORT = 40;
  switch (filter) {
    case Filter::kHourly:
      RSI_OPEN_1H = open;
      RSI_CLOSE_1H = close;
      return CheckRsi1h();
    case Filter::kLong:
      DIRECTION = std::string("L");
      RSI_OPEN_LONG = open;
      RSI_CLOSE_LONG = close;
      return CheckRsi();
    case Filter::kShort:
      DIRECTION = std::string("S");
      RSI_OPEN_SHORT = open;
      RSI_CLOSE_SHORT = close;
      return CheckRsi();
  }
  return false;
}

TEST_F(Rsi, BandTestsAtTheirEdges) {
  const struct {
    int32_t open;
    int32_t close;
    double previous;
    double current;
    bool signal;
  } cases[] = {
      // Rising band 30 to 50.
      {30, 50, 28.4, 33.1, true},
      {30, 50, 33.1, 28.4, false},  // falling
      {30, 50, 45, 55, false},      // above the band
      {30, 50, 29, 30, false},      // on the lower edge
      {30, 50, 40, 50, false},      // on the upper edge
      {30, 50, 30, 30.01, true},
      {30, 50, 49.98, 49.99, true},
      {30, 50, 40, 40, false},  // not moving
      {30, 50, 0, 31, false},   // previous must be above 0
      {30, 50, 0.01, 31, true},
      // Falling band 70 to 50.
      {70, 50, 72, 65, true},
      {70, 50, 65, 72, false},  // rising
      {70, 50, 80, 70, false},  // on the upper edge
      {70, 50, 60, 50, false},  // on the lower edge
      {70, 50, 99.99, 69.99, true},
      {70, 50, 50.02, 50.01, true},
      {70, 50, 60, 60, false},   // not moving
      {70, 50, 100, 60, false},  // previous must be below 100
      // Empty band.
      {40, 40, 45, 40, false},
      {40, 40, 35, 40, false},
      {40, 40, 100, 0, false},
      {40, 40, 0, 100, false},
  };
  for (Filter filter : {Filter::kHourly, Filter::kLong, Filter::kShort}) {
    for (const auto& c : cases) {
      PREVIOUS_RSI = c.previous;
      CURRENT_RSI = c.current;
      EXPECT_EQ(CheckWithBand(filter, c.open, c.close), c.signal)
          << "filter " << static_cast<int>(filter) << ", band " << c.open << " to " << c.close << ", "
          << c.previous << " then " << c.current;
    }
  }
}

TEST_F(Rsi, CheckRsiNeedsDirectionLOrS) {
  RSI_OPEN_LONG = RSI_OPEN_SHORT = 30;
  RSI_CLOSE_LONG = RSI_CLOSE_SHORT = 50;
  PREVIOUS_RSI = 28.4;
  CURRENT_RSI = 33.1;
  for (const char* direction : {"X", "", "l", "LS"}) {
    DIRECTION = std::string(direction);
    EXPECT_FALSE(CheckRsi()) << '"' << direction << '"';
  }
  DIRECTION = std::string("L");
  EXPECT_TRUE(CheckRsi());
}

}  // namespace
