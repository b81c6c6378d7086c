// The bot as a process trading spot long against the exchange-sim program: a whole cycle,
// and the same cycle cut by a stop signal or kill -9 at many points, then restarted.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "platform/ini_file.h"
#include "platform/number_text.h"
#include "sim/decimal.h"
#include "sim/sim_client.h"
#include "sim_process.h"
#include "unit/scratch_dir.h"

namespace {

using std::chrono::milliseconds;
using vexlor::sim::Dec;
using vexlor::sim::Json;
using vexlor::sim::SimControl;

const char kSymbol[] = "BTCUSDT";
const char kSettingsPath[] = "SETTINGS/USDT_BTC_BINANCE_L.ini";

// The market and account of the engine tests' worked example.
const char kSimSetup[] = R"([
  {"command": "symbol", "symbol": "BTCUSDT", "base": "BTC", "quote": "USDT", "tick_size": "0.01",
   "step_size": "0.001", "min_qty": "0.001", "min_notional": "5", "avg_price_mins": 2},
  {"command": "price", "symbol": "BTCUSDT", "bid": "100.00", "ask": "100.01"},
  {"command": "balance", "asset": "USDT", "free": "1000"},
  {"command": "balance", "asset": "BNB", "free": "10"},
  {"command": "fee", "rate": "0.001", "asset": "BNB", "asset_price": "300"}
])";

const char kSettings[] =
    "[SETTINGS]\nOPEN_ORDERS=4\nFIRST_STEP=1\nORDERS_STEP=2\nPLUS_STEP=0.5\nRELOAD_ORDERS=3\nDEPOSIT_ORDER=10\n"
    "MARTINGALE=20\nDEPOSIT_LIMIT=50\nPROFIT=1\nSTOPLOSS=5\nX2=0\n[INDICATOR]\nENABLED_RSI=0\n"
    "[RSI]\nLENGTH_RSI=14\nLENGTH_RSI_1H=0\nDATA_FOR_RSI=CLOSE\nCB_TIME_FRAME=15m\nNEXT_ORDER_RSI=0\n"
    "[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\nFASTSTOP=0\n";

const char* const kSaveKeys[] = {
    "TIME_FIRST_ORDER",   "USES_DEPOSIT",    "PRICE_ORDER",     "PRICE_RELOAD", "AMMOUNT_ORDER", "AMMOUNT_PROFIT_ORDER",
    "TEMP_DEPOSIT_ORDER", "TOTAL_AMMOUNT",   "TEMP_STEP",       "LAST_HIGH",    "LAST_MIN",      "LAST_POSITION_VOLUME",
    "PRICE_POSITION",     "POSITION_VOLUME", "STOPLOOS_DEPOSIT", "GRID_LEVELS",   "CLOSE_ORDER_COUNT",
    "CARRIED_BASE",       "CARRIED_QUOTE"};

// Two levels fill (1.126 BTC for 109.93392 USDT) and the take-profit sells them at 98.80.
const char kQuoteAfterTheCycle[] = "1001.31488000";

// An uninterrupted cycle takes the bot some 40 to 80 requests up to the fill of the
// take-profit and a dozen more for the victory and the next grid; the points at which a
// run is cut lie spread over 140 requests.
std::vector<size_t> SpreadPoints(size_t count) {
  std::vector<size_t> points;
  for (size_t i = 0; i < count; ++i) points.push_back(2 + i * 140 / count);
  return points;
}

class LongEngineProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& folder = dir_.Path();
    ASSERT_NO_FATAL_FAILURE(StartSimProcess(folder, "binance", kSimSetup, sim_process_));
    sim_ = std::make_unique<SimControl>(sim_process_.url, sim_process_.ca_file);
    WriteApiIni(folder, {"BINANCE_KEY", "SECRET_BINANCE", "BINANCE"}, sim_process_);
    WriteFileBytes(folder / kSettingsPath, kSettings);
  }

  std::unique_ptr<ChildProcess> StartBot() {
    auto bot = StartBotProcess(dir_.Path(), {"USDT", "BTC", "BINANCE", "L"}, "1");
    bot->CloseInput();  // the wait for Enter at the end returns at once
    return bot;
  }

  // Reads the bot's output for a while (a bot whose output is not read would block).
  static void Watch(ChildProcess& bot, milliseconds time = milliseconds(20)) { bot.WaitForOutput("\x01", time); }

  size_t BotRequests() const { return sim_->RequestLog().size(); }

  // Moves the market through one cycle as the bot's orders appear: down through the first
  // two levels once the grid stands, then up through the take-profit once it holds every
  // coin (to 99, or to the take-profit's price when a level placed twice raised it).
  // True once the take-profit has filled and no coin is left.
  bool DriveCycle() {
    int buys = 0;
    std::vector<Dec> sells;
    for (const Json& order : sim_->OpenOrders(kSymbol)) {
      if (order["side"] == "BUY") ++buys;
      if (order["side"] == "SELL") sells.push_back(Dec::FromText(order["price"].get<std::string>()));
    }
    const Json btc = sim_->Balances().value("BTC", Json{{"free", "0"}, {"locked", "0"}});
    const bool coins_free = !Dec::FromText(btc["free"].get<std::string>()).IsZero();
    const bool coins_locked = !Dec::FromText(btc["locked"].get<std::string>()).IsZero();
    if (phase_ == 0 && buys >= 4) {
      MoveBid(Dec::FromText("96.40"));
      phase_ = 1;
    } else if (phase_ >= 1 && !sells.empty() && !coins_free) {
      MoveBid(std::max(bid_, std::max(Dec::FromText("99.00"), *std::max_element(sells.begin(), sells.end()))));
      phase_ = 2;
    }
    return phase_ == 2 && sells.empty() && !coins_free && !coins_locked;
  }
  void MoveBid(Dec bid) {
    bid_ = bid;
    sim_->SetPrice(kSymbol, bid.Text(2), (bid + Dec::FromText("0.01")).Text(2));
  }

  // Sets STOP=1 as a user does and waits for the bot to cancel what is open and end.
  void StopBot(ChildProcess& bot) {
    SetStopAsAnEditor(bot, dir_.Path() / kSettingsPath);
    EXPECT_EQ(bot.WaitForExit(std::chrono::seconds(5)), 0) << bot.Output();
    EXPECT_NE(bot.Output().find(" Bot stoped!"), std::string::npos);
  }

  // The settings file as the bot left it: every setting, and either no run state yet or
  // all of it, each a finite number.
  void ExpectSettingsWhole() {
    const IniFile settings = IniFile::Load((dir_.Path() / kSettingsPath).string());
    EXPECT_EQ(settings.Read("SETTINGS", "OPEN_ORDERS"), "4");
    EXPECT_EQ(settings.Read("BOT", "FASTSTOP"), "0");
    if (!settings.HasSection("SAVE")) return;
    for (const char* key : kSaveKeys) {
      const std::optional<std::string> value = settings.Read("SAVE", key);
      ASSERT_TRUE(value.has_value()) << key;
      EXPECT_TRUE(std::isfinite(TextToFloat(*value))) << key << "=" << *value;
    }
  }

  // Grid levels placed more than once: BUY orders at a price that already had one.
  int LevelsPlacedTwice() {
    std::map<std::string, int> per_price;
    int twice = 0;
    for (const Json& order : sim_->Orders(kSymbol))
      if (order["side"] == "BUY" && ++per_price[order["price"].get<std::string>()] == 2) ++twice;
    return twice;
  }

  // After the end: nothing open on the exchange, every coin bought was sold again.
  void ExpectNothingLeftOpen() {
    EXPECT_TRUE(sim_->OpenOrders(kSymbol).empty()) << sim_->OpenOrders(kSymbol).dump();
    EXPECT_TRUE(Dec::FromText(sim_->Balances()["BTC"]["free"].get<std::string>()).IsZero());
  }

  // The restarted bot's lists agree with the exchange: once its status block shows the
  // same numbers of open BUY and SELL orders as the exchange has (the market held still
  // meanwhile, so the bot settles), nothing is untracked. Fails when they never agree.
  void ExpectListsMatchTheExchange(ChildProcess& bot) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string listed, open;
    while (std::chrono::steady_clock::now() < deadline) {
      Watch(bot, milliseconds(50));
      const std::string& out = bot.Output();
      const size_t sell_line = out.rfind(" Your open order Sell : ");
      const size_t buy_line = out.rfind(" Your open order Buy : ");
      if (sell_line == std::string::npos || buy_line == std::string::npos || sell_line < buy_line) continue;
      listed = out.substr(buy_line, out.find('\n', sell_line) - buy_line);
      int buys = 0, sells = 0;
      for (const Json& order : sim_->OpenOrders(kSymbol)) (order["side"] == "BUY" ? buys : sells) += 1;
      open = " Your open order Buy : " + std::to_string(buys) + "\n Your open order Sell : " + std::to_string(sells);
      if (listed == open) return;
    }
    ADD_FAILURE() << "the bot lists\n" << listed << "\nthe exchange has open\n" << open;
  }

  std::string QuoteBalance() { return sim_->Balances()["USDT"]["free"].get<std::string>(); }

  // Runs one cycle, cut once by `signal_number` while the simulator holds the bot's
  // `point`-th request (handled once the signal is sent) and restarted; a point after the
  // fill of the take-profit cuts the victory, the next grid or the passes after it. Returns
  // the number of grid levels placed twice.
  int CycleCutAt(int signal_number, size_t point) {
    sim_->Hold("", "", 1, static_cast<int>(point) - 1);
    auto bot = StartBot();
    bool cut = false, cycle_done = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!cut || !cycle_done) {
      if (!cycle_done) cycle_done = DriveCycle();
      if (!cut && !sim_->HeldRequests().empty()) {
        bot->Signal(signal_number);
        EXPECT_EQ(sim_->Release(), 1u);
        const std::optional<int> exit_code = bot->WaitForExit(std::chrono::seconds(30));
        if (signal_number == SIGKILL) {
          EXPECT_FALSE(exit_code.has_value());
        } else {
          EXPECT_EQ(exit_code, 0) << bot->Output();
        }
        EXPECT_EQ(bot->Output().find("ERROR"), std::string::npos) << bot->Output();
        ExpectSettingsWhole();
        bot = StartBot();
        ExpectListsMatchTheExchange(*bot);
        cut = true;
      }
      Watch(*bot, milliseconds(5));
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the cycle did not complete\n" << bot->Output();
        return -1;
      }
    }
    StopBot(*bot);
    ExpectSettingsWhole();
    ExpectNothingLeftOpen();
    const int twice = LevelsPlacedTwice();
    // The take-profit sold at its price, or better when the market had passed it already.
    if (twice == 0) {
      EXPECT_GE(Dec::FromText(QuoteBalance()), Dec::FromText(kQuoteAfterTheCycle));
    }
    return twice;
  }

  ScratchDir dir_;
  SimProcess sim_process_;
  std::unique_ptr<SimControl> sim_;
  int phase_ = 0;
  Dec bid_;
};

TEST_F(LongEngineProcess, RunsAWholeCycle) {
  auto bot = StartBot();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!DriveCycle() && std::chrono::steady_clock::now() < deadline) Watch(*bot, milliseconds(5));
  std::printf("requests of the bot up to the fill of the take-profit: %zu\n", BotRequests());
  // The victory, and the next cycle's grid from the new price.
  ASSERT_TRUE(bot->WaitForOutput(" $ Victory order sell ! ", std::chrono::seconds(30))) << bot->Output();
  ASSERT_TRUE(bot->WaitForOutput(" price : 98.01", std::chrono::seconds(30))) << bot->Output();
  EXPECT_NE(bot->Output().find(" $ Last profit : 1.31488"), std::string::npos) << bot->Output();
  StopBot(*bot);
  ExpectSettingsWhole();
  ExpectNothingLeftOpen();
  EXPECT_EQ(LevelsPlacedTwice(), 0);
  EXPECT_EQ(QuoteBalance(), kQuoteAfterTheCycle);
}

// Ctrl-C and a service manager's SIGTERM end the bot only at a safe point: after a restart
// nothing is lost or placed twice and the cycle completes.
class StopSignalDuringACycle : public LongEngineProcess,
                               public ::testing::WithParamInterface<std::tuple<int, size_t>> {};

TEST_P(StopSignalDuringACycle, RestartCompletesTheCycle) {
  const auto [signal_number, point] = GetParam();
  EXPECT_EQ(CycleCutAt(signal_number, point), 0);
}

INSTANTIATE_TEST_SUITE_P(AtManyPoints, StopSignalDuringACycle,
                         ::testing::Combine(::testing::Values(SIGINT, SIGTERM), ::testing::ValuesIn(SpreadPoints(8))),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == SIGINT ? "SIGINT" : "SIGTERM") +
                                  "_after_request_" + std::to_string(std::get<1>(info.param));
                         });

// kill -9 cannot be caught: an order the exchange accepted in the instant before its Save
// is found after the restart under its client order id and adopted, never placed again.
class KillDuringACycle : public LongEngineProcess, public ::testing::WithParamInterface<size_t> {};

TEST_P(KillDuringACycle, RestartCompletesTheCycle) {
  const int twice = CycleCutAt(SIGKILL, GetParam());
  std::printf("kill -9 after request %zu: grid levels placed twice: %d\n", GetParam(), twice);
  EXPECT_EQ(twice, 0);
}

INSTANTIATE_TEST_SUITE_P(AtTwentyPoints, KillDuringACycle, ::testing::ValuesIn(SpreadPoints(20)),
                         [](const auto& info) { return "after_request_" + std::to_string(info.param); });

// ---------------------------------------------------------------------------------------
// Fault campaign: a whole cycle while one endpoint answers badly for 12 s, for every
// endpoint, every kind of bad answer and three moments of the cycle (from the start, once
// levels have filled, once the market turns to the take-profit). It runs for many minutes,
// so it is opt-in and never part of ctest:
//   VEXLOR_FAULT_CAMPAIGN=1 build/release/tests/e2e_tests --gtest_filter='Campaign/*'
// (scripts/fault-campaign runs it in parallel shards and sums the results). Each run prints
// one line: the bot's requests while the fault was held (all, to the failing endpoint, POST
// and DELETE), grid levels placed twice, orders left open after STOP (untracked), and
// whether it crashed.

struct CampaignCase {
  std::string method;
  std::string path;
  std::string fault;
  std::string moment;
};

void PrintTo(const CampaignCase& c, std::ostream* out) {
  *out << c.method << " " << c.path << " " << c.fault << " " << c.moment;
}

const char* const kCampaignFaults[] = {"500", "429", "418", "dropped", "truncated", "late", "non-JSON", "{}"};
const char* const kCampaignMoments[] = {"start", "filled", "take-profit"};
const std::pair<const char*, const char*> kCampaignEndpoints[] = {
    {"GET", "/api/v3/exchangeInfo"}, {"GET", "/api/v1/depth"},      {"GET", "/api/v3/depth"},
    {"GET", "/api/v3/account"},      {"GET", "/api/v3/openOrders"}, {"GET", "/api/v3/order"},
    {"POST", "/api/v3/order"},       {"DELETE", "/api/v3/order"},   {"GET", "/api/v3/myTrades"},
};

std::vector<CampaignCase> CampaignCases() {
  std::vector<CampaignCase> cases;
  if (std::getenv("VEXLOR_FAULT_CAMPAIGN") == nullptr) return cases;
  for (const auto& [method, path] : kCampaignEndpoints)
    for (const char* fault : kCampaignFaults)
      for (const char* moment : kCampaignMoments) cases.push_back({method, path, fault, moment});
  return cases;
}

// The fault as the simulator injects it, held for as many requests as arrive.
vexlor::sim::FaultSpec CampaignFault(const CampaignCase& c) {
  vexlor::sim::FaultSpec fault;
  fault.method = c.method;
  fault.path = c.path;
  fault.count = 1000000;
  const std::map<std::string, std::pair<int, std::string>> statuses = {
      {"500", {500, R"({"code":-1001,"msg":"Internal error; unable to process your request. Please try again."})"}},
      {"429", {429, R"({"code":-1003,"msg":"Too many requests; current limit of IP is 6000 requests per minute."})"}},
      {"418", {418, R"({"code":-1003,"msg":"Way too many requests; IP banned until 1700000000000."})"}},
      {"non-JSON", {200, "<html><body>502 Bad Gateway</body></html>"}},
      {"{}", {200, "{}"}},
  };
  if (const auto status = statuses.find(c.fault); status != statuses.end()) {
    fault.kind = "status";
    fault.status = status->second.first;
    fault.body = status->second.second;
  } else if (c.fault == "dropped") {
    fault.kind = "drop";
  } else if (c.fault == "truncated") {
    fault.kind = "truncate";
  } else {
    // Handled after the client's 5 s read timeout: an order is placed all the same.
    fault.kind = "delay";
    fault.delay_ms = 6000;
  }
  return fault;
}

class Campaign : public LongEngineProcess, public ::testing::WithParamInterface<CampaignCase> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Campaign);

TEST_P(Campaign, CycleWithOneEndpointFailingFor12s) {
  const CampaignCase c = GetParam();
  const auto held = std::chrono::seconds(12);
  std::optional<std::chrono::steady_clock::time_point> since;
  bool cleared = false;
  size_t requests = 0, to_endpoint = 0, writes = 0;
  const auto hold = [&] {
    sim_->ClearRequestLog();
    sim_->InjectFault(CampaignFault(c));
    since = std::chrono::steady_clock::now();
  };
  const auto release = [&] {
    sim_->ClearFaults();
    for (const auto& request : sim_->RequestLog()) {
      ++requests;
      if (request.method == c.method && request.path == c.path) ++to_endpoint;
      if (request.method != "GET") ++writes;
    }
    cleared = true;
  };
  if (c.moment == "start") hold();
  auto bot = StartBot();
  bool cycle_done = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  while ((!cycle_done || !cleared) && bot->Running() && std::chrono::steady_clock::now() < deadline) {
    if (!cycle_done) cycle_done = DriveCycle();
    if (!since && ((c.moment == "filled" && phase_ >= 1) || (c.moment == "take-profit" && phase_ == 2))) hold();
    if (since && !cleared && std::chrono::steady_clock::now() - *since >= held) release();
    Watch(*bot, milliseconds(5));
  }
  const bool crashed = !bot->Running();
  const int twice = LevelsPlacedTwice();
  EXPECT_FALSE(crashed) << bot->Output();
  EXPECT_TRUE(cycle_done) << "the cycle did not complete\n" << bot->Output();
  size_t left_open = 0;
  if (!crashed) {
    StopBot(*bot);
    left_open = sim_->OpenOrders(kSymbol).size();
    ExpectNothingLeftOpen();
  }
  EXPECT_EQ(twice, 0);
  std::printf(
      "campaign %s %s %s %s: while held %zu requests, %zu to the endpoint, %zu POST or DELETE; placed twice %d, left "
      "open %zu, %s\n",
      c.method.c_str(), c.path.c_str(), c.fault.c_str(), c.moment.c_str(), requests, to_endpoint, writes, twice,
      left_open, crashed ? "CRASHED" : "no crash");
}

INSTANTIATE_TEST_SUITE_P(Campaign, Campaign, ::testing::ValuesIn(CampaignCases()), [](const auto& info) {
  std::string name = info.param.method + info.param.path + "_" + info.param.fault + "_" + info.param.moment;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name + "_" + std::to_string(info.index);
});

}  // namespace
