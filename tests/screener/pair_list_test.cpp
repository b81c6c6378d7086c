// The four pair-list reads against the simulator: which tickers pass, the request and
// its client profile, the count line, and the failures.
#include <gtest/gtest.h>

#include "screener_support.h"

namespace {

using screenertest::Json;
using screenertest::ScreenerSimTest;
using screenertest::StartsWithTimeOfDay;
using vexlor::sim::FaultSpec;

using Pairs = std::vector<std::string>;

class ScreenerPairList : public ScreenerSimTest {
 protected:
  // The ticker table of the Binance venues: the thresholds are volume 1000000 and change 1
  // percent, both strict; only symbols holding "USDT" (case-sensitive) count.
  static void AddBinanceTable(const std::string& venue) {
    struct Row {
      const char *symbol, *base, *quote, *volume, *change;
    };
    const Row rows[] = {
        {"BTCUSDT", "BTC", "USDT", "1000000", "5"},  // volume exactly at the limit
        {"ETHUSDT", "ETH", "USDT", "2000000", "1"},  // change exactly at the limit
        {"USDTTRY", "USDT", "TRY", "2000000", "5"},  // USDT at the start passes
        {"BTCUSDC", "BTC", "USDC", "2000000", "5"},  // no USDT
        {"btcusdt", "btc", "usdt", "2000000", "5"},  // other case
        {"XRPUSDT", "XRP", "USDT", "1000000.01", "1.001"},
    };
    for (const Row& row : rows) {
      Venue(venue).AddSymbol(row.symbol, row.base, row.quote);
      Venue(venue).SetTicker(row.symbol, {{"volume", row.volume}, {"price_change_percent", row.change}});
    }
  }
  static void AddBybitTicker(const std::string& category, const std::string& symbol, Json figures) {
    figures["category"] = category;
    figures["symbol"] = symbol;
    Venue("bybit").Call("ticker", figures);
  }
  void ExpectCountLine(size_t count) {
    EXPECT_EQ(console_.Lines(), (std::vector<ConsoleLine>{
                                    {kRed, ""}, {kRed, "Load count pair : " + std::to_string(count)}}));
    EXPECT_EQ(ConsoleCurrentColor(), kWhite);
  }
  ConsoleCapture console_;
};

TEST_F(ScreenerPairList, BinanceFuturesAndSpotKeepUsdtPairsStrictlyAboveBothThresholds) {
  struct Market {
    const char* venue;
    bool (*read)();
    const char* path;
  };
  for (const Market& market : {Market{"binance_futures", LoadPairBinanceFutures, "/fapi/v1/ticker/24hr"},
                               Market{"binance", LoadPairBinanceSpot, "/api/v3/ticker/24hr"}}) {
    SCOPED_TRACE(market.venue);
    AddBinanceTable(market.venue);
    console_.Clear();
    ASSERT_TRUE(market.read());
    // In the order of the answer, which lists the symbols by name.
    EXPECT_EQ(PairList, (Pairs{"USDTTRY", "XRPUSDT"}));
    ExpectCountLine(2);
    const auto log = Venue(market.venue).RequestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method + " " + log[0].target, std::string("GET ") + market.path);
    EXPECT_EQ(log[0].version, "HTTP/1.1");
    EXPECT_EQ(log[0].Header("User-Agent"), "Mozilla/4.0 (compatible; PHP Binance API)");
    EXPECT_EQ(log[0].Header("Connection"), "keep-alive");
  }
}

// The change is v5's "price24hPcnt": from the price 24 hours ago to the last price.
TEST_F(ScreenerPairList, BybitSpotChangeRunsFromThePriceADayAgoToTheLastPrice) {
  AddBybitTicker("spot", "BTCUSDT", {{"volume", "2000000"}, {"open_price", "100"}, {"last_price", "101"}});
  AddBybitTicker("spot", "ETHUSDT", {{"volume", "2000000"}, {"open_price", "100"}, {"last_price", "102"}});
  // Without a price a day ago the exchange gives no change: skipped.
  AddBybitTicker("spot", "NEWUSDT", {{"volume", "2000000"}, {"open_price", "0"}, {"last_price", "5"}});
  AddBybitTicker("spot", "SOLUSDT", {{"volume", "2000000"}, {"open_price", "100"}, {"last_price", "90"}});
  AddBybitTicker("spot", "DOGEUSDT", {{"volume", "1000000"}, {"open_price", "1"}, {"last_price", "2"}});
  ASSERT_TRUE(LoadPairBybitSpot());
  EXPECT_EQ(PairList, (Pairs{"ETHUSDT"}));
  ExpectCountLine(1);
  EXPECT_EQ(Targets("bybit"), (Pairs{"GET /v5/market/tickers?category=spot"}));
}

TEST_F(ScreenerPairList, BybitFuturesChangeIsTheTickersFractionInPercent) {
  percent = 7;
  // "0.070000" is 7 percent exactly (not 7.000000000000001): left out.
  AddBybitTicker("linear", "BTCUSDT", {{"volume", "2000000"}, {"price_change_percent", "7"}});
  AddBybitTicker("linear", "ETHUSDT", {{"volume", "2000000"}, {"price_change_percent", "7.0001"}});
  AddBybitTicker("linear", "XRPUSDT", {{"volume", "1000000"}, {"price_change_percent", "20"}});
  AddBybitTicker("linear", "BTCPERP", {{"volume", "2000000"}, {"price_change_percent", "20"}});
  ASSERT_TRUE(LoadPairBybitFutures());
  EXPECT_EQ(PairList, (Pairs{"ETHUSDT"}));
  ExpectCountLine(1);
  EXPECT_EQ(Targets("bybit"), (Pairs{"GET /v5/market/tickers?category=linear"}));
}

// The perpetual the bot trades is listed like any other, by the day of its book and
// candles: the change runs from the price a day ago to its bid.
TEST_F(ScreenerPairList, BybitFuturesListsATradedPerpetualByItsBookAndCandles) {
  const struct {
    const char *symbol, *base, *day_ago, *bid;
  } perpetuals[] = {
      {"BTCUSDT", "BTC", "29000", "30000"},  // 3.4 percent up
      {"ETHUSDT", "ETH", "2000", "2010"},    // 0.5 percent up: left out
  };
  for (const auto& perpetual : perpetuals) {
    Venue("bybit").Call("symbol", {{"category", "linear"},
                                   {"symbol", perpetual.symbol},
                                   {"base", perpetual.base},
                                   {"quote", "USDT"},
                                   {"bid", perpetual.bid},
                                   {"ask", perpetual.bid}});
    const Json candle =
        Json::array({perpetual.day_ago, perpetual.day_ago, perpetual.day_ago, perpetual.day_ago, 600000});
    Venue("bybit").Call("candles", {{"category", "linear"},
                                    {"symbol", perpetual.symbol},
                                    {"interval", "1h"},
                                    {"candles", Json::array({candle, candle})}});
  }
  ASSERT_TRUE(LoadPairBybitFutures());
  EXPECT_EQ(PairList, (Pairs{"BTCUSDT"}));
}

// Every successful read replaces the list, also when the answer holds a single ticker.
TEST_F(ScreenerPairList, EachSuccessfulReadReplacesTheList) {
  AddBybitTicker("linear", "BTCUSDT", {{"volume", "2000000"}, {"price_change_percent", "5"}});
  AddBybitTicker("linear", "ETHUSDT", {{"volume", "2000000"}, {"price_change_percent", "5"}});
  ASSERT_TRUE(LoadPairBybitFutures());
  ASSERT_TRUE(LoadPairBybitFutures());
  EXPECT_EQ(PairList, (Pairs{"BTCUSDT", "ETHUSDT"}));
  Venue("bybit").Reset();
  AddBybitTicker("linear", "ETHUSDT", {{"volume", "2000000"}, {"price_change_percent", "5"}});
  ASSERT_TRUE(LoadPairBybitFutures());
  EXPECT_EQ(PairList, (Pairs{"ETHUSDT"}));
  Venue("bybit").Reset();
  AddBybitTicker("linear", "ETHUSDT", {{"volume", "2000000"}, {"price_change_percent", "0.5"}});
  ASSERT_TRUE(LoadPairBybitFutures());
  EXPECT_TRUE(PairList.empty());
}

TEST_F(ScreenerPairList, FailedRequestIsSilentAndKeepsTheList) {
  PairList = {"BTCUSDT"};
  FaultSpec fault;
  fault.path = "/api/v3/ticker/24hr";
  fault.status = 429;
  fault.body = R"({"code":-1003,"msg":"Too many requests."})";
  Venue("binance").InjectFault(fault);
  EXPECT_FALSE(LoadPairBinanceSpot());
  fault.kind = "drop";
  Venue("binance").InjectFault(fault);
  EXPECT_FALSE(LoadPairBinanceSpot());
  EXPECT_TRUE(console_.Lines().empty());
  EXPECT_EQ(PairList, (Pairs{"BTCUSDT"}));
}

TEST_F(ScreenerPairList, AnswerWithoutATickerListIsAnErrorOfTheRead) {
  struct Case {
    const char* venue;
    const char* path;
    bool (*read)();
    const char* body;
    const char* line;
  };
  const Case cases[] = {
      {"bybit", "/v5/market/tickers", LoadPairBybitFutures,
       R"({"retCode":10006,"retMsg":"Too many visits. Exceeded the API Rate Limit.","result":{},"time":1})",
       " ! ERROR LoadPairBybitFutures > refused with retCode 10006: Too many visits. Exceeded the API Rate Limit."},
      {"bybit", "/v5/market/tickers", LoadPairBybitSpot,
       R"({"retCode":0,"retMsg":"OK","result":{"category":"spot","list":{}},"time":1})",
       " ! ERROR LoadPairBybitSpot > the answer holds no ticker list"},
      {"binance_futures", "/fapi/v1/ticker/24hr", LoadPairBinanceFutures, R"([{"symbol":"BTCUSDT"}])",
       nullptr},
      {"binance", "/api/v3/ticker/24hr", LoadPairBinanceSpot, "<html>busy</html>", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PairList = {"BTCUSDT"};
    FaultSpec fault;
    fault.path = c.path;
    fault.status = 200;
    fault.body = c.body;
    Venue(c.venue).InjectFault(fault);
    console_.Clear();
    EXPECT_FALSE(c.read());
    ASSERT_EQ(console_.Lines().size(), 1u);
    EXPECT_EQ(console_.Lines()[0].color, kLightRed);
    const std::string& text = console_.Lines()[0].text;
    if (c.line != nullptr) {
      EXPECT_TRUE(StartsWithTimeOfDay(text, c.line)) << text;
    } else {
      EXPECT_NE(text.find(" ! ERROR LoadPair"), std::string::npos) << text;
    }
    EXPECT_EQ(ConsoleCurrentColor(), kWhite);
    EXPECT_EQ(PairList, (Pairs{"BTCUSDT"}));
  }
}

}  // namespace
