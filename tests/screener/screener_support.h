// What the screener's tests share: the settings back at their values at program start, a
// scratch working directory, and the simulator's venues named in API.ini.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/console.h"
#include "screener/screener_class.h"
#include "sim/sim_client.h"
#include "unit/scratch_dir.h"

namespace screenertest {

using vexlor::sim::Json;
using vexlor::sim::SimServer;

// The settings and hosts as the program starts, before API.ini is read.
inline void ResetScreenerSettings() {
  length = 5;
  period = "1h";
  rsi_in = 0;
  volume = 1000000;
  percent = 0;
  direct = "FUTURES";
  exchange = "BYBIT";
  BinanceSpotHost = "https://api.binance.com";
  BinanceFuturesHost = "https://fapi.binance.com";
  BybitHost = "https://api.bybit.com";
  PairList.clear();
}

// "12:34:56" + rest, as the error lines of the settings and pair-list reads start.
inline bool StartsWithTimeOfDay(const std::string& line, const std::string& rest) {
  static const std::regex time_of_day("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
  return std::regex_search(line, time_of_day) && line.substr(8) == rest;
}

// Each test runs in its own working directory against one simulator with the venues the
// screener reads (started once for the whole program, reset before every test), with
// API.ini pointing the hosts at them.
class ScreenerSimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vexlor::sim::SimOptions options;
    options.venues = {"binance", "binance_futures", "bybit"};
    sim_ = new SimServer(options);
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }

  void SetUp() override {
    for (const char* venue : {"binance", "binance_futures", "bybit"}) Venue(venue).Reset();
    ResetScreenerSettings();
    WriteFileBytes("API.ini", "[HOSTS]\nBINANCE=" + sim_->BaseUrl("binance") +
                                  "\nBINANCE_F=" + sim_->BaseUrl("binance_futures") +
                                  "\nBYBIT=" + sim_->BaseUrl("bybit") + "\nCA_FILE=" + sim_->CaFile() +
                                  "\n[SCREENER]\n");
    LoadScreenerSettings();
    // The thresholds the pair-list tests screen against.
    volume = 1000000;
    percent = 1;
    rsi_in = 15;
  }

  static const vexlor::sim::SimControl& Venue(const std::string& kind) { return sim_->VenueControl(kind); }
  static std::vector<std::string> Targets(const std::string& kind) {
    std::vector<std::string> targets;
    for (const auto& request : Venue(kind).RequestLog()) targets.push_back(request.method + " " + request.target);
    return targets;
  }

  ScratchDir scratch_;

 private:
  static inline SimServer* sim_ = nullptr;
};

}  // namespace screenertest
