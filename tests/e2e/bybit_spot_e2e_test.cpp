// `vexlor USDT BTC BYBIT L` and `... S` as processes against the exchange-sim program's v5
// venue: each trades a whole cycle, reports its profit, and stops with nothing left open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "sim/decimal.h"
#include "sim/sim_client.h"
#include "unit/scratch_dir.h"

namespace {

using std::chrono::milliseconds;
using vexlor::sim::Dec;
using vexlor::sim::Json;
using vexlor::sim::SimControl;

const char kSymbol[] = "BTCUSDT";

const char kSettings[] =
    "[SETTINGS]\nOPEN_ORDERS=4\nFIRST_STEP=1\nORDERS_STEP=2\nPLUS_STEP=0.5\nRELOAD_ORDERS=3\nDEPOSIT_ORDER=10\n"
    "MARTINGALE=20\nDEPOSIT_LIMIT=50\nPROFIT=1\nSTOPLOSS=5\nX2=0\n[INDICATOR]\nENABLED_RSI=0\n"
    "[RSI]\nLENGTH_RSI=14\nLENGTH_RSI_1H=0\nDATA_FOR_RSI=CLOSE\nCB_TIME_FRAME=15m\nNEXT_ORDER_RSI=0\n"
    "[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\nFASTSTOP=0\n";

struct Direction {
  const char* name;          // "L" or "S"
  const char* balances;      // setup commands of the account
  const char* grid_side;     // "Buy" or "Sell"
  const char* through_grid;  // the bid that fills the first two levels
  const char* through_take_profit;
  const char* profit_line;
  const char* victory_line;
};

// Long: levels 1 and 2 fill (1.126 BTC for 109.93392 USDT), the take-profit sells them at
// 98.60. Short: levels 1 and 2 sell (1.1 BTC for 112.612 USDT), the take-profit buys 1.111
// back at 101.36.
const Direction kDirections[] = {
    {"L", R"({"command": "balance", "asset": "USDT", "free": "1000"})", "Buy", "96.40", "99.00",
     " $ Last profit : 1.08968", " $ Victory order sell ! "},
    {"S", R"({"command": "balance", "asset": "BTC", "free": "10"})", "Sell", "103.60", "101.00",
     " $ Last profit : 0.011", " $ Victory order buy ! "},
};

class BybitSpotProcess : public ::testing::TestWithParam<Direction> {
 protected:
  void SetUp() override {
    const auto& folder = dir_.Path();
    std::filesystem::create_directory(folder / "run");
    std::filesystem::create_directory(folder / "SETTINGS");
    // Fees in a third asset, so that the coins and quote amounts stay round.
    WriteFileBytes(folder / "setup.json", std::string(R"([
  {"command": "symbol", "symbol": "BTCUSDT", "base": "BTC", "quote": "USDT", "tick_size": "0.01",
   "step_size": "0.001", "min_qty": "0.001", "min_notional": "5"},
  {"command": "price", "symbol": "BTCUSDT", "bid": "100.00", "ask": "100.01"},
  {"command": "balance", "asset": "BNB", "free": "10"},
  {"command": "fee", "rate": "0.001", "asset": "BNB", "asset_price": "300"},
  )") + GetParam().balances + "]");
    sim_process_ = std::make_unique<ChildProcess>(
        EXCHANGE_SIM_BIN,
        std::vector<std::string>{"--venue", "bybit", "--ca-out", (folder / "ca").string(), "--setup",
                                 (folder / "setup.json").string()},
        ChildOptions{});
    ASSERT_TRUE(sim_process_->WaitForOutput("ready\n")) << sim_process_->Output();
    const std::string& out = sim_process_->Output();
    const size_t start = out.find("bybit ") + 6;
    const std::string url = out.substr(start, out.find('\n', start) - start);
    const std::string ca_file = (folder / "ca" / "ca.pem").string();
    sim_ = std::make_unique<SimControl>(url, ca_file);
    WriteFileBytes(folder / "API.ini", "[API_KEY]\nBYBIT_KEY=" + std::string(vexlor::sim::kDocApiKey) +
                                           "\n[API_SECRET]\nSECRET_BYBIT=" + vexlor::sim::kDocApiSecret +
                                           "\n[HOSTS]\nBYBIT=" + url + "\nCA_FILE=" + ca_file + "\n");
    WriteFileBytes(folder / SettingsPath(), kSettings);
  }

  std::string SettingsPath() const { return std::string("SETTINGS/USDT_BTC_BYBIT_") + GetParam().name + ".ini"; }

  std::unique_ptr<ChildProcess> StartBot() {
    ChildOptions options;
    options.working_directory = dir_.Path().string();
    options.environment = {{"XDG_RUNTIME_DIR", (dir_.Path() / "run").string()}, {"NO_COLOR", "1"}};
    auto bot = std::make_unique<ChildProcess>(
        VEXLOR_BIN, std::vector<std::string>{"USDT", "BTC", "BYBIT", GetParam().name}, options);
    bot->CloseInput();
    return bot;
  }

  void MoveBid(const std::string& bid) {
    sim_->SetPrice(kSymbol, bid, (Dec::FromText(bid) + Dec::FromText("0.01")).Text(2));
  }

  // Through the first two levels once the grid stands, then through the take-profit once
  // it stands. True once the take-profit has been placed and the market moved through it.
  bool DriveCycle() {
    int grid = 0, take_profits = 0;
    for (const Json& order : sim_->OpenOrders(kSymbol))
      (order["side"] == GetParam().grid_side ? grid : take_profits) += 1;
    if (phase_ == 0 && grid >= 4) {
      MoveBid(GetParam().through_grid);
      phase_ = 1;
    } else if (phase_ == 1 && take_profits > 0 && grid >= 4) {
      MoveBid(GetParam().through_take_profit);
      phase_ = 2;
    }
    return phase_ == 2;
  }

  static void Watch(ChildProcess& bot, milliseconds time = milliseconds(20)) { bot.WaitForOutput("\x01", time); }

  void StopBot(ChildProcess& bot) {
    const std::filesystem::path path = dir_.Path() / SettingsPath();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (bot.Running() && std::chrono::steady_clock::now() < deadline) {
      std::string text = ReadFileBytes(path);
      if (const size_t at = text.find("\nSTOP=0\n"); at != std::string::npos) {
        text.replace(at, 8, "\nSTOP=1\n");
        WriteFileBytes(path.string() + ".editor", text);
        std::filesystem::rename(path.string() + ".editor", path);
      }
      Watch(bot, milliseconds(200));
    }
    EXPECT_EQ(bot.WaitForExit(std::chrono::seconds(5)), 0) << bot.Output();
    EXPECT_NE(bot.Output().find(" Bot stoped!"), std::string::npos);
  }

  ScratchDir dir_;
  std::unique_ptr<ChildProcess> sim_process_;
  std::unique_ptr<SimControl> sim_;
  int phase_ = 0;
};

TEST_P(BybitSpotProcess, TradesAWholeCycle) {
  auto bot = StartBot();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!DriveCycle() && std::chrono::steady_clock::now() < deadline) Watch(*bot, milliseconds(5));
  ASSERT_TRUE(bot->WaitForOutput(GetParam().victory_line, std::chrono::seconds(30))) << bot->Output();
  ASSERT_TRUE(bot->WaitForOutput(GetParam().profit_line, std::chrono::seconds(30))) << bot->Output();
  StopBot(*bot);
  EXPECT_EQ(bot->Output().find("ERROR"), std::string::npos) << bot->Output();
  EXPECT_TRUE(sim_->OpenOrders(kSymbol).empty()) << sim_->OpenOrders(kSymbol).dump();
  // Every order went out once: no level at a price that already had one.
  std::vector<std::string> prices;
  for (const Json& order : sim_->Orders(kSymbol)) {
    if (order["side"] != GetParam().grid_side) continue;
    const std::string price = order["price"].get<std::string>();
    EXPECT_EQ(std::count(prices.begin(), prices.end(), price), 0) << price;
    prices.push_back(price);
  }
}

INSTANTIATE_TEST_SUITE_P(LongAndShort, BybitSpotProcess, ::testing::ValuesIn(kDirections),
                         [](const auto& info) { return std::string(info.param.name) == "L" ? "Long" : "Short"; });

}  // namespace
