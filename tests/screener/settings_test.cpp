// Section SCREENER of API.ini: defaults, the reader's tolerance, the stop at a value that
// does not convert, and the settings the program refuses to start with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "screener_support.h"

namespace {

using screenertest::ResetScreenerSettings;
using screenertest::StartsWithTimeOfDay;

class ScreenerSettings : public ::testing::Test {
 protected:
  void SetUp() override { ResetScreenerSettings(); }
  ScratchDir scratch_;
  ConsoleCapture console_;
};

TEST_F(ScreenerSettings, MissingFileScreensBybitFuturesWithTheDefaults) {
  LoadScreenerSettings();
  EXPECT_EQ(length, 5);
  EXPECT_EQ(period, "1h");
  EXPECT_EQ(rsi_in, 15);
  EXPECT_EQ(volume, 1000000);
  EXPECT_EQ(percent, 1);
  EXPECT_EQ(direct, "FUTURES");
  EXPECT_EQ(exchange, "BYBIT");
  EXPECT_EQ(BybitHost, "https://api.bybit.com");
  EXPECT_TRUE(console_.Lines().empty());
  EXPECT_TRUE(ScreenerSettingsUsable());
}

// The repository's example API.ini is read without a word, names a market the program
// screens, and writes out the hosts the program takes when none is set.
TEST_F(ScreenerSettings, TheExampleApiIniIsReadAsItIs) {
  const std::vector<std::string> hosts_at_start = {BinanceSpotHost, BinanceFuturesHost, BybitHost};
  WriteFileBytes("API.ini",
                 ReadFileBytes(std::filesystem::path(TEST_SOURCE_DIR).parent_path() / "examples" / "API.ini"));
  LoadScreenerSettings();
  EXPECT_TRUE(console_.Lines().empty());
  EXPECT_TRUE(ScreenerSettingsUsable());
  EXPECT_EQ(exchange, "BYBIT");
  EXPECT_EQ(direct, "FUTURES");
  EXPECT_EQ(volume, 1000000);
  EXPECT_EQ(percent, 1);
  EXPECT_EQ(length, 14);
  EXPECT_EQ(period, "1h");
  EXPECT_EQ(rsi_in, 30);
  EXPECT_EQ((std::vector<std::string>{BinanceSpotHost, BinanceFuturesHost, BybitHost}), hosts_at_start);
}

TEST_F(ScreenerSettings, NamesInAnyCaseAndCrlfLineEndsAreRead) {
  WriteFileBytes("API.ini",
                 "[screener]\r\nLENGTH = 14\r\nPeriod=15m\r\nRSI_IN=30.5\r\nVolume=5000\r\npercent=2.5\r\n"
                 "Direct=SPOT\r\nEXCHANGE=BINANCE\r\n");
  LoadScreenerSettings();
  EXPECT_EQ(length, 14);
  EXPECT_EQ(period, "15m");
  EXPECT_EQ(rsi_in, 30.5);
  EXPECT_EQ(volume, 5000);
  EXPECT_EQ(percent, 2.5);
  EXPECT_EQ(direct, "SPOT");
  EXPECT_EQ(exchange, "BINANCE");
  EXPECT_TRUE(console_.Lines().empty());
}

TEST_F(ScreenerSettings, LengthThatIsNoIntegerGivesFive) {
  WriteFileBytes("API.ini", "[SCREENER]\nlength=14.5\n");
  LoadScreenerSettings();
  EXPECT_EQ(length, 5);
  EXPECT_TRUE(console_.Lines().empty());
}

// A comma as decimal separator ends the read: the error line, then the keys after it keep
// their values at program start (percent 0, not 1; direct and exchange whatever the file says).
TEST_F(ScreenerSettings, ValueThatDoesNotConvertEndsTheRead) {
  WriteFileBytes("API.ini",
                 "[SCREENER]\nlength=7\nperiod=5m\nrsi_in=0,5\nvolume=5\npercent=3\ndirect=SPOT\nexchange=BINANCE\n");
  LoadScreenerSettings();
  EXPECT_EQ(length, 7);
  EXPECT_EQ(period, "5m");
  EXPECT_EQ(rsi_in, 0);
  EXPECT_EQ(volume, 1000000);
  EXPECT_EQ(percent, 0);
  EXPECT_EQ(direct, "FUTURES");
  EXPECT_EQ(exchange, "BYBIT");
  ASSERT_EQ(console_.Lines().size(), 1u);
  EXPECT_EQ(console_.Lines()[0].color, kLightRed);
  EXPECT_TRUE(StartsWithTimeOfDay(console_.Lines()[0].text, " ! ERROR LoadSettings > \"0,5\" is an invalid float"))
      << console_.Lines()[0].text;
  EXPECT_EQ(ConsoleCurrentColor(), kWhite);
}

TEST_F(ScreenerSettings, HostsAndTheirDefaultsComeFromSectionHosts) {
  WriteFileBytes("API.ini", "[HOSTS]\nBINANCE_F=https://localhost:9443\nBYBIT=\n");
  LoadScreenerSettings();
  EXPECT_EQ(BinanceFuturesHost, "https://localhost:9443");
  EXPECT_EQ(BinanceSpotHost, "https://api.binance.com");
  EXPECT_EQ(BybitHost, "https://api.bybit.com");
}

// A threshold beyond the float range would let no pair through (or every one).
TEST_F(ScreenerSettings, ThresholdBeyondTheFloatRangeEndsTheRead) {
  WriteFileBytes("API.ini", "[SCREENER]\nrsi_in=20\nvolume=1e400\npercent=3\n");
  LoadScreenerSettings();
  EXPECT_EQ(rsi_in, 20);
  EXPECT_EQ(volume, 1000000);
  ASSERT_EQ(console_.Lines().size(), 1u);
  EXPECT_TRUE(StartsWithTimeOfDay(console_.Lines()[0].text, " ! ERROR LoadSettings > \"1e400\" is an invalid float"))
      << console_.Lines()[0].text;
}

// The same rule as the bot's: the host the URL parser finds, no user part, query or fragment.
TEST_F(ScreenerSettings, HostsMustBeHttpsExceptOnLoopback) {
  const std::string not_https = "\" is not an https URL (plain http only on a loopback address)";
  for (const auto& [url, refusal] : std::vector<std::pair<std::string, std::string>>{
           {"https://api.bybit.com", ""},
           {"http://127.0.0.1:8080", ""},
           {"http://api.bybit.com", "\"http://api.bybit.com" + not_https},
           {"http://localhost:x@api.bybit.com:8080",
            "the URL has a user name or password (a base URL is scheme, host and optional port)"},
           {"http://[::1]@api.bybit.com",
            "the URL has a user name or password (a base URL is scheme, host and optional port)"},
           {"https://api.bybit.com#x",
            "\"https://api.bybit.com#x\" has a query or fragment (a base URL is scheme, host and optional port)"}}) {
    BybitHost = url;
    console_.Clear();
    EXPECT_EQ(ScreenerSettingsUsable(), refusal.empty()) << url;
    if (refusal.empty()) continue;
    ASSERT_EQ(console_.Lines().size(), 1u);
    EXPECT_TRUE(StartsWithTimeOfDay(console_.Lines()[0].text, " ! ERROR ScreenerMain > HOSTS BYBIT: " + refusal))
        << console_.Lines()[0].text;
  }
}

TEST_F(ScreenerSettings, SettingsThatNameNoMarketOrTooLongAWindowAreRefused) {
  struct Case {
    const char* exchange;
    const char* direct;
    int32_t length;
    bool usable;
  };
  const Case cases[] = {
      {"BINANCE", "FUTURES", 5, true},   {"BINANCE", "SPOT", 998, true},  {"BYBIT", "SPOT", 998, true},
      {"BYBIT", "FUTURES", 998, true},   {"BYBIT", "FUTURES", 999, false}, {"BINANCE", "SPOT", 999, false},
      {"BINANCE", "FUTURES", 0, false},  {"BINANCE", "FUTURES", -3, false}, {"Binance", "FUTURES", 5, false},
      {"BYBIT", "futures", 5, false},    {"GATE", "SPOT", 5, false},
  };
  for (const Case& c : cases) {
    exchange = c.exchange;
    direct = c.direct;
    length = c.length;
    console_.Clear();
    EXPECT_EQ(ScreenerSettingsUsable(), c.usable) << c.exchange << " " << c.direct << " " << c.length;
    if (c.usable) {
      EXPECT_TRUE(console_.Lines().empty());
    } else {
      ASSERT_FALSE(console_.Lines().empty());
      EXPECT_EQ(console_.Lines()[0].color, kLightRed);
      EXPECT_NE(console_.Lines()[0].text.find(" ! ERROR ScreenerMain > "), std::string::npos);
    }
  }
  exchange = "Binance";
  direct = "FUTURES";
  length = 5;
  console_.Clear();
  ScreenerSettingsUsable();
  ASSERT_EQ(console_.Lines().size(), 1u);
  EXPECT_TRUE(StartsWithTimeOfDay(console_.Lines()[0].text,
                                  " ! ERROR ScreenerMain > exchange \"Binance\" and direct \"FUTURES\" name no "
                                  "market: exchange BINANCE or BYBIT, direct FUTURES or SPOT"))
      << console_.Lines()[0].text;
}

}  // namespace
