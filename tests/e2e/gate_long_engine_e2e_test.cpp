// `vexlor USDT BTC GATE L` and `vexlor USDT BTC COMMEX L` as processes against the
// exchange-sim program's Gate and Commex venues: a whole cycle of the worked example, then
// STOP.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "sim/decimal.h"
#include "sim/sim_client.h"
#include "sim_process.h"
#include "unit/scratch_dir.h"

namespace {

using std::chrono::milliseconds;
using vexlor::sim::Dec;
using vexlor::sim::Json;
using vexlor::sim::SimControl;

// An exchange: its simulator venue, identifier, name of the pair, words of the sides and
// names in API.ini.
struct Venue {
  std::string kind, exchange, pair, buy, sell, key_name, secret_name;
};
const Venue kGate{"gate", "GATE", "BTC_USDT", "buy", "sell", "GATE_KEY", "SECRET_GATE"};
const Venue kCommex{"commex", "COMMEX", "BTCUSDT", "BUY", "SELL", "COMMEX_KEY", "SECRET_COMMEX"};

void PrintTo(const Venue& venue, std::ostream* out) { *out << venue.exchange; }

// The market and account of the engine tests' worked example.
std::string SimSetup(const std::string& pair) {
  return R"([
  {"command": "symbol", "symbol": ")" + pair + R"(", "base": "BTC", "quote": "USDT", "tick_size": "0.01",
   "step_size": "0.001", "min_qty": "0.001", "min_notional": "5", "avg_price_mins": 2},
  {"command": "price", "symbol": ")" + pair + R"(", "bid": "100.00", "ask": "100.01"},
  {"command": "balance", "asset": "USDT", "free": "1000"},
  {"command": "balance", "asset": "BNB", "free": "10"},
  {"command": "fee", "rate": "0.001", "asset": "BNB", "asset_price": "300"}
])";
}

const char kSettings[] =
    "[SETTINGS]\nOPEN_ORDERS=4\nFIRST_STEP=1\nORDERS_STEP=2\nPLUS_STEP=0.5\nRELOAD_ORDERS=3\nDEPOSIT_ORDER=10\n"
    "MARTINGALE=20\nDEPOSIT_LIMIT=50\nPROFIT=1\nSTOPLOSS=5\nX2=0\n[INDICATOR]\nENABLED_RSI=0\n"
    "[RSI]\nLENGTH_RSI=14\nLENGTH_RSI_1H=0\nDATA_FOR_RSI=CLOSE\nCB_TIME_FRAME=15m\nNEXT_ORDER_RSI=0\n"
    "[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\nFASTSTOP=0\n";

class LongEngineProcessOn : public ::testing::TestWithParam<Venue> {
 protected:
  void SetUp() override {
    const auto& folder = dir_.Path();
    ASSERT_NO_FATAL_FAILURE(StartSimProcess(folder, venue().kind, SimSetup(venue().pair), sim_process_));
    sim_ = std::make_unique<SimControl>(sim_process_.url, sim_process_.ca_file);
    WriteApiIni(folder, {venue().key_name, venue().secret_name, venue().exchange}, sim_process_);
    WriteFileBytes(folder / SettingsPath(), kSettings);
  }

  static const Venue& venue() { return GetParam(); }
  static std::string SettingsPath() { return "SETTINGS/USDT_BTC_" + venue().exchange + "_L.ini"; }

  std::unique_ptr<ChildProcess> StartBot() {
    auto bot = StartBotProcess(dir_.Path(), {"USDT", "BTC", venue().exchange, "L"}, "1");
    bot->CloseInput();
    return bot;
  }

  static void Watch(ChildProcess& bot, milliseconds time = milliseconds(20)) { bot.WaitForOutput("\x01", time); }

  Dec Free(const std::string& asset) {
    const Json balance = sim_->Balances().value(asset, Json{{"free", "0"}, {"locked", "0"}});
    return Dec::FromText(balance["free"].get<std::string>());
  }
  size_t OpenOrders(const std::string& side) {
    size_t count = 0;
    for (const Json& order : sim_->OpenOrders(venue().pair)) count += order["side"] == side ? 1 : 0;
    return count;
  }
  void MoveBid(const std::string& bid, const std::string& ask) { sim_->SetPrice(venue().pair, bid, ask); }

  // Waits (reading the bot's output) until `done` holds; false after the deadline.
  bool WaitFor(ChildProcess& bot, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline || !bot.Running()) return false;
      Watch(bot, milliseconds(5));
    }
    return true;
  }

  // STOP=1 written over the settings file as an editor does, until the bot has seen it.
  void StopBot(ChildProcess& bot) {
    SetStopAsAnEditor(bot, dir_.Path() / SettingsPath());
    EXPECT_EQ(bot.WaitForExit(std::chrono::seconds(5)), 0) << bot.Output();
    EXPECT_NE(bot.Output().find(" Bot stoped!"), std::string::npos);
  }

  ScratchDir dir_;
  SimProcess sim_process_;
  std::unique_ptr<SimControl> sim_;
};

TEST_P(LongEngineProcessOn, RunsAWholeCycle) {
  auto bot = StartBot();
  ASSERT_TRUE(WaitFor(*bot, [&] { return OpenOrders(venue().buy) == 4; })) << bot->Output();
  // Two levels fill; the take-profit holds every coin.
  MoveBid("96.40", "96.41");
  ASSERT_TRUE(WaitFor(*bot, [&] { return OpenOrders(venue().sell) == 1 && Free("BTC").IsZero(); }))
      << bot->Output();
  // The take-profit fills: the victory, and the next cycle's grid from the new price.
  MoveBid("99.00", "99.01");
  ASSERT_TRUE(bot->WaitForOutput(" $ Victory order sell ! ", std::chrono::seconds(30))) << bot->Output();
  ASSERT_TRUE(bot->WaitForOutput(" price : 98.01", std::chrono::seconds(30))) << bot->Output();
  EXPECT_NE(bot->Output().find(" $ Last profit : 1.31488"), std::string::npos) << bot->Output();
  EXPECT_EQ(bot->Output().find("ERROR"), std::string::npos) << bot->Output();
  StopBot(*bot);
  EXPECT_TRUE(sim_->OpenOrders(venue().pair).empty()) << sim_->OpenOrders(venue().pair).dump();
  EXPECT_TRUE(Free("BTC").IsZero());
  EXPECT_EQ(sim_->Balances()["USDT"]["free"], "1001.31488000");
  // Every order went out in the exchange's form: Gate's JSON body, Commex's form body.
  for (const auto& request : sim_->RequestLog()) {
    if (request.method != "POST") continue;
    if (venue().exchange == "GATE") {
      const Json body = Json::parse(request.body);
      EXPECT_EQ(body["currency_pair"], venue().pair);
      EXPECT_EQ(body["account"], "spot");
    } else {
      EXPECT_EQ(request.path, "/api/v1/order");
      EXPECT_TRUE(request.body.starts_with("symbol=BTCUSDT&")) << request.body;
      EXPECT_EQ(request.version, "HTTP/1.0");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, LongEngineProcessOn, ::testing::Values(kGate, kCommex),
                         [](const auto& info) { return info.param.exchange; });

}  // namespace
