// `vexlor USDT BTC BYBIT_F L|S` as a process against the exchange-sim program's v5 venue, in
// both position modes: the ladder, a fill, the take-profit, its fill and the next cycle,
// then STOP with nothing left open and no position.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/number_text.h"
#include "sim/decimal.h"
#include "sim/sim_client.h"
#include "unit/scratch_dir.h"

namespace {

using std::chrono::milliseconds;
using vexlor::sim::Dec;
using vexlor::sim::Json;
using vexlor::sim::SimControl;

const char kSymbol[] = "BTCUSDT";

struct Run {
  const char* mode;       // POSITION_MODE
  const char* direction;  // "L" or "S"
};

class BybitFuturesProcess : public ::testing::TestWithParam<Run> {
 protected:
  void SetUp() override {
    const auto& folder = dir_.Path();
    std::filesystem::create_directory(folder / "run");
    std::filesystem::create_directory(folder / "SETTINGS");
    WriteFileBytes(folder / "setup.json", R"([
  {"command": "symbol", "category": "linear", "symbol": "BTCUSDT", "base": "BTC", "quote": "USDT",
   "tick_size": "0.01", "step_size": "0.001", "min_qty": "0.001", "min_notional": "5"},
  {"command": "price", "category": "linear", "symbol": "BTCUSDT", "bid": "100.00", "ask": "100.01"},
  {"command": "balance", "category": "linear", "asset": "USDT", "free": "100"},
  {"command": "fee", "rate": "0"}
])");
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
    WriteFileBytes(folder / SettingsPath(),
                   std::string("[SETTINGS]\nOPEN_ORDERS=4\nFIRST_STEP=1\nORDERS_STEP=2\nPLUS_STEP=0.5\n"
                               "RELOAD_ORDERS=3\nDEPOSIT_ORDER=10\nMARTINGALE=20\nDEPOSIT_LIMIT=50\nPROFIT=1\n"
                               "STOPLOSS=50\nX2=0\n[INDICATOR]\nENABLED_RSI=0\n[MARGIN SETTINGS]\nCREDIT=10\n"
                               "POSITION_MODE=") +
                       GetParam().mode + "\n[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\nFASTSTOP=0\n");
  }

  std::string SettingsPath() const { return std::string("SETTINGS/USDT_BTC_BYBIT_F_") + GetParam().direction + ".ini"; }
  bool IsLong() const { return std::string(GetParam().direction) == "L"; }

  std::unique_ptr<ChildProcess> StartBot() {
    ChildOptions options;
    options.working_directory = dir_.Path().string();
    options.environment = {{"XDG_RUNTIME_DIR", (dir_.Path() / "run").string()}, {"NO_COLOR", "1"}};
    auto bot = std::make_unique<ChildProcess>(
        VEXLOR_BIN, std::vector<std::string>{"USDT", "BTC", "BYBIT_F", GetParam().direction}, options);
    bot->CloseInput();
    return bot;
  }

  Json OpenOrders() { return sim_->Call("orders", {{"category", "linear"}, {"symbol", kSymbol}, {"open", "true"}}); }

  // The market moves just through `price` on the side of an order there.
  void CrossAt(const std::string& side, const std::string& price) {
    const Dec at = Dec::FromText(price);
    const Dec cent = Dec::FromText("0.01");
    const bool buy = side == "Buy";
    sim_->Call("price", {{"category", "linear"},
                         {"symbol", kSymbol},
                         {"bid", (buy ? at - cent : at).Text(2)},
                         {"ask", (buy ? at : at + cent).Text(2)}});
  }

  // Through the nearest ladder level once four stand, then through the take-profit once it
  // stands. True once the take-profit was crossed.
  bool DriveCycle() {
    const std::string opening = IsLong() ? "Buy" : "Sell";
    std::vector<Json> ladder, take_profit;
    for (const Json& order : OpenOrders()) (order["side"] == opening ? ladder : take_profit).push_back(order);
    if (phase_ == 0 && ladder.size() >= 4) {
      // The ladder's nearest level: the highest buy, or the lowest sell.
      Json nearest = ladder[0];
      for (const Json& order : ladder) {
        const Dec price = Dec::FromText(order["price"].get<std::string>());
        const Dec best = Dec::FromText(nearest["price"].get<std::string>());
        if (IsLong() ? price > best : price < best) nearest = order;
      }
      CrossAt(opening, nearest["price"].get<std::string>());
      phase_ = 1;
    } else if (phase_ == 1 && !take_profit.empty()) {
      CrossAt(take_profit[0]["side"].get<std::string>(), take_profit[0]["price"].get<std::string>());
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
  }

  ScratchDir dir_;
  std::unique_ptr<ChildProcess> sim_process_;
  std::unique_ptr<SimControl> sim_;
  int phase_ = 0;
};

TEST_P(BybitFuturesProcess, TradesAWholeCycle) {
  auto bot = StartBot();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!DriveCycle() && std::chrono::steady_clock::now() < deadline) Watch(*bot, milliseconds(5));
  ASSERT_TRUE(bot->WaitForOutput(" ! ORDER FIILED !", std::chrono::seconds(30))) << bot->Output();
  // The next cycle's ladder.
  ASSERT_TRUE(bot->WaitForOutput(" OPEN POSITION ORDER : 4", std::chrono::seconds(30))) << bot->Output();
  StopBot(*bot);
  EXPECT_EQ(bot->Output().find("ERROR"), std::string::npos) << bot->Output();
  EXPECT_TRUE(OpenOrders().empty()) << OpenOrders().dump();
}

INSTANTIATE_TEST_SUITE_P(ModesAndDirections, BybitFuturesProcess,
                         ::testing::Values(Run{"OneWay", "L"}, Run{"Hedge", "S"}),
                         [](const auto& info) { return std::string(info.param.mode) + info.param.direction; });

}  // namespace
