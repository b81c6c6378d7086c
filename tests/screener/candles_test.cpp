// TRSI's candle reads against the simulator: the exact request and its client profile,
// the two windows from the newest length + 2 candles, and each read's error line.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/number_text.h"
#include "screener_support.h"

namespace {

using screenertest::Json;
using screenertest::ScreenerSimTest;
using screenertest::StartsWithTimeOfDay;
using vexlor::sim::FaultSpec;

// With length 5 the previous window (the first six) has one gain of 1 against losses of
// 7: RSI 12.5; the current window (the last six) gains 2 against 6: RSI 25.
const std::vector<double> kCloses = {100, 99, 100, 98, 96, 94, 95};

class ScreenerCandles : public ScreenerSimTest {
 protected:
  void AddBinanceCandles(const std::string& venue, const std::vector<double>& closes) {
    Venue(venue).AddSymbol("BTCUSDT", "BTC", "USDT");
    Venue(venue).SetCloses("BTCUSDT", "1h", closes);
  }
  void AddBybitCandles(const std::string& category, const std::string& interval, const std::vector<double>& closes) {
    Venue("bybit").Call("candles",
                        {{"category", category}, {"symbol", "BTCUSDT"}, {"interval", interval}, {"closes", closes}});
  }
  void InjectAnswer(const std::string& venue, const std::string& path, int status, const std::string& body) {
    FaultSpec fault;
    fault.path = path;
    fault.status = status;
    fault.body = body;
    Venue(venue).InjectFault(fault);
  }
  ConsoleCapture console_;
};

TEST_F(ScreenerCandles, BinanceReadsAskForLengthPlusTwoCandlesAndBuildBothWindows) {
  struct Market {
    const char* venue;
    CandleRead read;
    const char* target;
  };
  const Market markets[] = {
      {"binance_futures", &TRSI::GetRsiBinanceFutures, "/fapi/v1/klines?symbol=BTCUSDT&limit=7&interval=1h"},
      {"binance", &TRSI::GetRSIBinanceSpot, "/api/v3/klines?symbol=BTCUSDT&limit=7&interval=1h"},
  };
  for (const Market& market : markets) {
    SCOPED_TRACE(market.venue);
    AddBinanceCandles(market.venue, kCloses);
    TRSI pair("BTCUSDT");
    ASSERT_TRUE((pair.*market.read)("BTCUSDT"));
    EXPECT_EQ(pair.PreRsi, 12.5);
    EXPECT_EQ(pair.CurrentRsi, 25);
    const auto log = Venue(market.venue).RequestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method + " " + log[0].target, std::string("GET ") + market.target);
    EXPECT_EQ(log[0].version, "HTTP/1.0");
    EXPECT_EQ(log[0].Header("User-Agent"), "Mozilla/4.0 (compatible; Synapse)");
    EXPECT_EQ(log[0].Header("Keep-Alive"), "300");
  }
  EXPECT_TRUE(console_.Lines().empty());
}

// Both Bybit reads ask v5 for length + 2 candles in v5's interval names and turn its
// newest-first list around: older candles that the list holds too must not count.
TEST_F(ScreenerCandles, BybitReadsAskV5ForLengthPlusTwoCandlesNewestFirst) {
  struct Case {
    const char* category;
    CandleRead read;
    const char* period;
    const char* interval;
    const char* sim_interval;
  };
  const Case cases[] = {
      {"spot", &TRSI::GetRSIBybitSpot, "1h", "60", "1h"},
      {"linear", &TRSI::GetRSIBybitFutures, "15m", "15", "15m"},
      {"linear", &TRSI::GetRSIBybitFutures, "240", "240", "4h"},
      {"spot", &TRSI::GetRSIBybitSpot, "1d", "D", "1d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.category) + " " + c.period);
    Venue("bybit").Reset();
    period = c.period;
    std::vector<double> closes(23, 50.0);
    for (size_t i = 0; i < closes.size(); i += 2) closes[i] = 500;
    closes.insert(closes.end(), kCloses.begin(), kCloses.end());
    AddBybitCandles(c.category, c.sim_interval, closes);
    TRSI pair("BTCUSDT");
    ASSERT_TRUE((pair.*c.read)("BTCUSDT"));
    EXPECT_EQ(pair.PreRsi, 12.5);
    EXPECT_EQ(pair.CurrentRsi, 25);
    EXPECT_EQ(Targets("bybit"), std::vector<std::string>{std::string("GET /v5/market/kline?category=") + c.category +
                                                         "&symbol=BTCUSDT&interval=" + c.interval + "&limit=7"});
  }
  EXPECT_TRUE(console_.Lines().empty());
}

TEST_F(ScreenerCandles, FewerCandlesThanTheWindowsNeedIsAnErrorOfTheRead) {
  AddBinanceCandles("binance", {100, 99, 100, 98});
  TRSI pair("BTCUSDT");
  EXPECT_TRUE(pair.GetRSIBinanceSpot("BTCUSDT"));
  EXPECT_EQ(pair.PreRsi, 100);
  EXPECT_EQ(pair.CurrentRsi, 100);
  EXPECT_EQ(console_.Lines(),
            (std::vector<ConsoleLine>{{kLightRed, " ! ERROR GetRSIBinanceSpot > 7 candles needed, 4 received"}}));
  EXPECT_EQ(ConsoleCurrentColor(), kWhite);
}

TEST_F(ScreenerCandles, MoreCandlesThanAskedForUseTheNewest) {
  Json candles = Json::array();
  for (double close : {300.0, 1.0, 100.0, 99.0, 100.0, 98.0, 96.0, 94.0, 95.0})
    candles.push_back({0, "1", "1", "1", FormatGeneral(close), "1", 0, "1", 1, "1", "1", "0"});
  InjectAnswer("binance_futures", "/fapi/v1/klines", 200, candles.dump());
  TRSI pair("BTCUSDT");
  ASSERT_TRUE(pair.GetRsiBinanceFutures("BTCUSDT"));
  EXPECT_EQ(pair.PreRsi, 12.5);
  EXPECT_EQ(pair.CurrentRsi, 25);
}

TEST_F(ScreenerCandles, FailedRequestIsSilentAndAsksForARepeat) {
  InjectAnswer("binance", "/api/v3/klines", 418, R"({"code":-1003,"msg":"Way too many requests."})");
  TRSI pair("BTCUSDT");
  EXPECT_FALSE(pair.GetRSIBinanceSpot("BTCUSDT"));
  EXPECT_EQ(pair.CurrentRsi, 100);
  EXPECT_TRUE(console_.Lines().empty());
}

// The three forms of the candle reads' error lines; the read counts as done (true) and
// leaves 100 and 100.
TEST_F(ScreenerCandles, EachReadPrintsItsOwnErrorLine) {
  ConsoleSetColor(kWhite);
  InjectAnswer("binance_futures", "/fapi/v1/klines", 200, R"({"code":0})");
  InjectAnswer("binance", "/api/v3/klines", 200, "[[1,2]]");
  InjectAnswer("bybit", "/v5/market/kline", 200,
               R"({"retCode":10006,"retMsg":"Too many visits. Exceeded the API Rate Limit.","result":{}})");
  TRSI pair("BTCUSDT");
  EXPECT_TRUE(pair.GetRsiBinanceFutures("BTCUSDT"));
  EXPECT_TRUE(pair.GetRSIBinanceSpot("BTCUSDT"));
  EXPECT_TRUE(pair.GetRSIBybitSpot("BTCUSDT"));
  period = "7m";  // no interval Bybit knows: nothing is sent
  EXPECT_TRUE(pair.GetRSIBybitFutures("BTCUSDT"));
  EXPECT_EQ(pair.PreRsi, 100);
  EXPECT_EQ(pair.CurrentRsi, 100);

  const auto& lines = console_.Lines();
  ASSERT_EQ(lines.size(), 4u);
  // Time of day, no colour of its own, the symbol right after the message.
  EXPECT_EQ(lines[0].color, kWhite);
  EXPECT_TRUE(StartsWithTimeOfDay(lines[0].text, " ! ERROR GetRsiBinanceFutures> the answer holds no candle listBTCUSDT"))
      << lines[0].text;
  EXPECT_EQ(lines[1].color, kLightRed);
  EXPECT_EQ(lines[1].text, " ! ERROR GetRSIBinanceSpot > 7 candles needed, 1 received");
  EXPECT_EQ(lines[2].color, kLightRed);
  EXPECT_EQ(lines[2].text,
            " ! ERROR > refused with retCode 10006: Too many visits. Exceeded the API Rate Limit. GetRSIBybitSpot");
  EXPECT_EQ(lines[3],
            (ConsoleLine{kLightRed, " ! ERROR > Period \"7m\" is not a Bybit candle interval GetRSIBybitFutures"}));
  EXPECT_EQ(ConsoleCurrentColor(), kWhite);
  EXPECT_EQ(Targets("bybit").size(), 1u);
}

// A symbol from an answer or a period from the settings that could change the request
// never reaches a URL.
TEST_F(ScreenerCandles, TextsThatCouldChangeTheUrlAreNotSent) {
  TRSI pair("BTCUSDT");
  EXPECT_TRUE(pair.GetRSIBinanceSpot("BTCUSDT&limit=1000"));
  period = "1h&limit=1000";
  EXPECT_TRUE(pair.GetRSIBinanceSpot("BTCUSDT"));
  period = "1h";
  EXPECT_TRUE(pair.GetRSIBinanceSpot("../api/v3/account"));
  EXPECT_TRUE(Venue("binance").RequestLog().empty());
  EXPECT_EQ(console_.Texts(), (std::vector<std::string>{
                                  " ! ERROR GetRSIBinanceSpot > Symbol \"BTCUSDT&limit=1000\" is not valid",
                                  " ! ERROR GetRSIBinanceSpot > Period \"1h&limit=1000\" is not valid",
                                  " ! ERROR GetRSIBinanceSpot > Symbol \"../api/v3/account\" is not valid"}));
}

}  // namespace
