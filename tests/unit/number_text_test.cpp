#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "state/var_bot.h"

TEST(NumberText, GeneralForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {100, "100"},
      {1234.5, "1234.5"},
      {0.00001, "0.00001"},
      {0.1 + 0.2, "0.3"},
      {999999999999999, "999999999999999"},
      {0.000001, "1E-6"},
      {0.0000015, "1.5E-6"},
      {1e15, "1E15"},
      {-2.5e-7, "-2.5E-7"},
      {250.5, "250.5"},
      {-1.25, "-1.25"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatGeneral(c.value), c.text) << c.text;
}

TEST(NumberText, FixedForm) {
  EXPECT_EQ(FormatFixed(12.3, 2), "12.30");
  EXPECT_EQ(FormatFixed(12.3, 0), "12");
  EXPECT_EQ(FormatFixed(0.00012, 6), "0.000120");
  EXPECT_EQ(FormatFixed(1.5e-7, 8), "0.00000015");
  EXPECT_EQ(FormatFixed(-0.0, 2), "0.00");
  EXPECT_EQ(FormatFixed(-0.001, 2), "0.00");
  EXPECT_EQ(FormatFixed(-3.25, 1).substr(0, 3), "-3.");
  EXPECT_EQ(FormatFixed(1e15, 2), "1000000000000000.00");
  EXPECT_EQ(FormatFixed(1.5, 0).find('.'), std::string::npos);
}

TEST(NumberText, IntegerForm) {
  EXPECT_EQ(FormatInt(0), "0");
  EXPECT_EQ(FormatInt(-42), "-42");
  EXPECT_EQ(FormatInt(1700000000000), "1700000000000");
}

TEST(NumberText, TextToFloat) {
  EXPECT_DOUBLE_EQ(TextToFloat("0.5"), 0.5);
  EXPECT_DOUBLE_EQ(TextToFloat(" -12.25 "), -12.25);
  EXPECT_DOUBLE_EQ(TextToFloat("1E-6"), 1e-6);
  EXPECT_DOUBLE_EQ(TextToFloat("+3"), 3);
  EXPECT_DOUBLE_EQ(TextToFloat("1.5e+3"), 1500);
  for (const char* bad : {"", "0,5", "abc", "1.2.3", "nan", "inf", "1e", "-", ".", "1 2"}) {
    try {
      TextToFloat(bad);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "\"" + std::string(bad) + "\" is an invalid float");
    }
  }
}

TEST(NumberText, GeneralFormRoundTripsAt15Digits) {
  for (double v : {1.0 / 3, 123456.789012345678, 2.675, 1e-9 / 7, 98765432109876.5}) {
    const double back = TextToFloat(FormatGeneral(v));
    EXPECT_EQ(FormatGeneral(back), FormatGeneral(v));
    EXPECT_NEAR(back, v, std::abs(v) * 1e-14);
  }
}

TEST(CutDec, Cases) {
  const struct {
    double value;
    int decimals;
    double expected;
  } cases[] = {
      {2.675, 2, 2.67},       {0.29, 2, 0.29},         {12.9, 0, 12},           {0.00012345, 6, 0.000123},
      {5, 3, 5},              {30000.1, 1, 30000.1},   {4503.03, 2, 4503.03},   {1234567.89, 2, 1234567.89},
      {-1.2399, 2, -1.23},    {0.99999999999999, 2, 1}, {99.999, 2, 99.99},     {0, 4, 0},
      {1234.56789, 20, 1234.56789}, {96.5244, 2, 96.52}, {1e-20, 8, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CutDec(c.value, c.decimals), c.expected) << FormatGeneral(c.value) << " @" << c.decimals;
}

TEST(NowUtcMs, WholeSeconds) {
  const int64_t a = NowUtcMs();
  EXPECT_EQ(a % 1000, 0);
  EXPECT_GT(a, 1700000000000);
}
