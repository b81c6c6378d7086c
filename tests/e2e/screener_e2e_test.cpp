// The screener program against the exchange-sim program: the first full pass on each
// exchange and market, the settings it refuses to start with, and a lasting failure
// with no one at the console.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "output_counts.h"
#include "sim/sim_client.h"
#include "unit/scratch_dir.h"

namespace {

using vexlor::sim::FaultSpec;
using vexlor::sim::Json;
using vexlor::sim::SimControl;

// BTCUSDT crosses 15 upward (12.5 to 25): green. ETHUSDT stays at 60: red. XRPUSDT has too
// little volume to be listed.
const std::vector<double> kCrossingCloses = {100, 99, 100, 98, 96, 94, 95};
const std::vector<double> kFlatRsiCloses = {10, 11, 10, 11, 10, 11, 12};
const char* const kGreenLine = "\x1b[32mBTCUSDT CurrentRSI : 25 Pre_RSI : 12.5\x1b[0m\r\n";
const char* const kRedLine = "\x1b[31mETHUSDT CurrentRSI : 60 Pre_RSI : 60\x1b[0m\r\n";

class ScreenerEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexlor-screener-ca-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    ca_dir_ = new std::filesystem::path(pattern);
    sim_ = new ChildProcess(EXCHANGE_SIM_BIN,
                            {"--venue", "binance", "--venue", "binance_futures", "--venue", "bybit", "--ca-out",
                             ca_dir_->string()},
                            {});
    ASSERT_TRUE(sim_->WaitForOutput("ready\n")) << sim_->Output();
    std::istringstream lines(sim_->Output());
    hosts_ = new std::map<std::string, std::string>;
    for (std::string venue, url; lines >> venue && venue != "ready" && lines >> url;) (*hosts_)[venue] = url;
  }
  static void TearDownTestSuite() {
    delete sim_;
    std::filesystem::remove_all(*ca_dir_);
    delete ca_dir_;
    delete hosts_;
  }

  void SetUp() override {
    for (const char* venue : {"binance", "binance_futures", "bybit"}) Venue(venue).Reset();
  }

  static SimControl Venue(const std::string& kind) { return SimControl(hosts_->at(kind), CaFile()); }
  static std::string CaFile() { return (*ca_dir_ / "ca.pem").string(); }

  static void AddMarket(const std::string& symbol, const std::string& base, const char* volume,
                        const std::vector<double>& closes) {
    for (const char* venue : {"binance", "binance_futures"}) {
      Venue(venue).AddSymbol(symbol, base, "USDT");
      Venue(venue).SetTicker(symbol, {{"volume", volume}, {"price_change_percent", "5"}});
      Venue(venue).SetCloses(symbol, "1h", closes);
    }
    Venue("bybit").Call("ticker", {{"category", "spot"},
                                   {"symbol", symbol},
                                   {"volume", volume},
                                   {"open_price", "100"},
                                   {"last_price", "105"}});
    Venue("bybit").Call("ticker", {{"category", "linear"},
                                   {"symbol", symbol},
                                   {"volume", volume},
                                   {"price_change_percent", "5"}});
    for (const char* category : {"spot", "linear"})
      Venue("bybit").Call("candles",
                          {{"category", category}, {"symbol", symbol}, {"interval", "1h"}, {"closes", closes}});
  }

  void WriteSettings(const std::string& screener_section) {
    WriteFileBytes("API.ini", "[HOSTS]\nBINANCE=" + hosts_->at("binance") + "\nBINANCE_F=" +
                                  hosts_->at("binance_futures") + "\nBYBIT=" + hosts_->at("bybit") +
                                  "\nCA_FILE=" + CaFile() + "\n[SCREENER]\n" + screener_section);
  }

  ChildProcess StartScreener(bool terminal) {
    ChildOptions options;
    options.working_directory = scratch_.Path().string();
    options.environment = {{"NO_COLOR", ""}};
    options.terminal = terminal;
    return ChildProcess(SCREENER_BIN, {}, options);
  }

  ScratchDir scratch_;

 private:
  static inline ChildProcess* sim_ = nullptr;
  static inline std::filesystem::path* ca_dir_ = nullptr;
  static inline std::map<std::string, std::string>* hosts_ = nullptr;
};

TEST_F(ScreenerEndToEnd, FirstPassListsThePairsWithTheirColoursOnEachMarket) {
  AddMarket("BTCUSDT", "BTC", "2000000", kCrossingCloses);
  AddMarket("ETHUSDT", "ETH", "3000000", kFlatRsiCloses);
  AddMarket("XRPUSDT", "XRP", "1000", kCrossingCloses);
  for (const char* exchange : {"BINANCE", "BYBIT"}) {
    for (const char* direct : {"FUTURES", "SPOT"}) {
      SCOPED_TRACE(std::string(exchange) + " " + direct);
      WriteSettings(std::string("exchange=") + exchange + "\ndirect=" + direct + "\n");
      ChildProcess screener = StartScreener(true);
      ASSERT_TRUE(screener.WaitForOutput(kRedLine)) << screener.Output();
      screener.Signal(SIGTERM);
      screener.WaitForExit();
      const std::string& output = screener.Output();
      for (const char* line : {" Length : 5", " Period : 1h", " RSI IN : 15", " Min volome pair : 1000000",
                               " Percent : 1"})
        EXPECT_NE(output.find(line), std::string::npos) << line;
      const std::string pass = std::string("\x1b[31m\x1b[0m\r\n\x1b[31mLoad count pair : 2\x1b[0m\r\n") +
                               kGreenLine + kRedLine;
      EXPECT_NE(output.find(pass), std::string::npos) << output;
      EXPECT_EQ(output.find("XRPUSDT"), std::string::npos);
      EXPECT_EQ(output.find("ERROR"), std::string::npos);
    }
  }
}

// The next pass starts 10 s after the first one started, not at once: the ticker list is
// read once in the seconds after the first pass.
TEST_F(ScreenerEndToEnd, NextPassWaitsForTheIntervalAfterThePreviousStart) {
  AddMarket("BTCUSDT", "BTC", "2000000", kCrossingCloses);
  AddMarket("ETHUSDT", "ETH", "3000000", kFlatRsiCloses);
  WriteSettings("exchange=BINANCE\ndirect=SPOT\n");
  ChildProcess screener = StartScreener(true);
  ASSERT_TRUE(screener.WaitForOutput(kRedLine)) << screener.Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(screener.Running());
  size_t ticker_reads = 0;
  for (const auto& request : Venue("binance").RequestLog()) ticker_reads += request.path == "/api/v3/ticker/24hr";
  EXPECT_EQ(ticker_reads, 1u);
  screener.Signal(SIGTERM);
  screener.WaitForExit();
}

TEST_F(ScreenerEndToEnd, SettingsThatNameNoMarketEndTheProgramWithAnError) {
  WriteSettings("exchange=Binance\ndirect=SPOT\n");
  ChildProcess screener = StartScreener(false);
  EXPECT_EQ(screener.WaitForExit(), 1);
  EXPECT_NE(screener.Output().find(" ! ERROR ScreenerMain > exchange \"Binance\" and direct \"SPOT\" name no market"),
            std::string::npos)
      << screener.Output();
  EXPECT_TRUE(Venue("binance").RequestLog().empty());
}

// Every failed read waits for Enter; with the input closed that wait returns at once, and
// the growing wait between repeats keeps the requests few.
TEST_F(ScreenerEndToEnd, LastingFailureWithTheInputClosedNeverFloodsTheExchange) {
  FaultSpec fault;
  fault.path = "/v5/market/tickers";
  fault.count = 100000;
  fault.status = 200;
  fault.body = R"({"retCode":10006,"retMsg":"Too many visits!","result":{},"retExtInfo":{},"time":1})";
  Venue("bybit").InjectFault(fault);
  WriteSettings("exchange=BYBIT\ndirect=FUTURES\n");
  ChildProcess screener = StartScreener(false);
  screener.CloseInput();
  const std::string refused = "! ERROR LoadPairBybitFutures > refused with retCode 10006: Too many visits!";
  ASSERT_TRUE(screener.WaitForOutput(refused)) << screener.Output();
  const auto first_refusal = std::chrono::steady_clock::now();
  // The read is repeated and refused again.
  ASSERT_TRUE(WaitForCount(screener, refused, 2)) << screener.Output();
  std::this_thread::sleep_until(first_refusal + std::chrono::milliseconds(1500));
  EXPECT_TRUE(screener.Running());
  // 100, 200, 400 and 800 ms between the requests: about five in 1.5 s, not thousands.
  EXPECT_LE(Venue("bybit").RequestLog().size(), 8u);
}

}  // namespace
