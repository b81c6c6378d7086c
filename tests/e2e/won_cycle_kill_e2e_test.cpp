// A spot take-profit fills and the bot is killed by kill -9 on the won cycle's way: before
// it saw the fill, while a grid cancel is on its way, while the profit read is on its way,
// while every grid cancel fails, or once the victory is declared and the next cycle's first
// level is on its way. Each kill lands while the simulator holds the request named (or after
// the failed cancels it counted), and a held request takes effect before the restart. On
// every spot exchange of each engine the restarted bot takes the win once (victory line, old
// grid gone) and the next cycle's first take-profit lies on the profitable side of its cost.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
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
using vexlor::sim::FaultSpec;
using vexlor::sim::Json;
using vexlor::sim::SimControl;

// A request as the simulator matches it: method and path (a trailing '*' takes any rest).
struct Request {
  std::string method, path;
};

// An exchange as the test reaches it: its simulator venue, identifier, pair name, side
// words, names in API.ini, and its create, cancel, order read and trade read.
struct Exchange {
  std::string kind, exchange, pair, buy, sell, key_name, secret_name;
  Request create, cancel, order_read, trade_read;
};
const Exchange kBinance{"binance",          "BINANCE",          "BTCUSDT",
                        "BUY",              "SELL",             "BINANCE_KEY",
                        "SECRET_BINANCE",   {"POST", "/api/v3/order"}, {"DELETE", "/api/v3/order"},
                        {"GET", "/api/v3/order"}, {"GET", "/api/v3/myTrades"}};
const Exchange kCommex{"commex",          "COMMEX",          "BTCUSDT",
                       "BUY",             "SELL",            "COMMEX_KEY",
                       "SECRET_COMMEX",   {"POST", "/api/v1/order"}, {"DELETE", "/api/v1/order"},
                       {"GET", "/api/v1/order"}, {"GET", "/api/v1/userTrades"}};
const Exchange kBybit{"bybit",          "BYBIT",          "BTCUSDT",
                      "Buy",            "Sell",           "BYBIT_KEY",
                      "SECRET_BYBIT",   {"POST", "/v5/order/create"}, {"POST", "/v5/order/cancel"},
                      {"GET", "/v5/order/realtime"}, {"GET", "/v5/execution/list"}};
const Exchange kGate{"gate",          "GATE",          "BTC_USDT",
                     "buy",           "sell",          "GATE_KEY",
                     "SECRET_GATE",   {"POST", "/api/v4/spot/orders"}, {"DELETE", "/api/v4/spot/orders/*"},
                     {"GET", "/api/v4/spot/orders/*"}, {"GET", "/api/v4/spot/my_trades"}};

// Where on the won cycle's way the bot is killed: while an order read is held, so it never
// saw the fill; while the first grid cancel of the won path is held; while the profit read
// that precedes the victory is held; while every cancel of the grid fails; or once the
// victory is declared, while the next cycle's first create is held.
enum class KillPoint { kFillUnseen, kGridCancelOnItsWay, kProfitReadOnItsWay, kGridCancelPending, kAfterTheVictory };

struct Case {
  Exchange exchange;
  std::string direction;  // "L" or "S"
  KillPoint point;
};

std::string CaseName(const Case& c) {
  const char* point = c.point == KillPoint::kFillUnseen            ? "FillUnseen"
                      : c.point == KillPoint::kGridCancelOnItsWay  ? "GridCancelOnItsWay"
                      : c.point == KillPoint::kProfitReadOnItsWay  ? "ProfitReadOnItsWay"
                      : c.point == KillPoint::kGridCancelPending   ? "GridCancelPending"
                                                                   : "AfterTheVictory";
  return c.exchange.exchange + "_" + c.direction + "_" + point;
}

void PrintTo(const Case& c, std::ostream* out) { *out << CaseName(c); }

// The worked example of the engine tests: two levels fill, the take-profit holds every
// coin (long) or all the proceeds (short) and fills at the next price.
struct Market {
  const char* balance;            // the account's setup command
  const char* through_grid;       // the bid that fills the first two levels
  const char* through_take_profit;
  const char* victory_line;
};
const Market kLong{R"({"command": "balance", "asset": "USDT", "free": "1000"})", "96.40", "99.00",
                   " $ Victory order sell ! "};
const Market kShort{R"({"command": "balance", "asset": "BTC", "free": "10"})", "103.60", "101.00",
                    " $ Victory order buy ! "};

const char kSettings[] =
    "[SETTINGS]\nOPEN_ORDERS=4\nFIRST_STEP=1\nORDERS_STEP=2\nPLUS_STEP=0.5\nRELOAD_ORDERS=3\nDEPOSIT_ORDER=10\n"
    "MARTINGALE=20\nDEPOSIT_LIMIT=50\nPROFIT=1\nSTOPLOSS=5\nX2=0\n[INDICATOR]\nENABLED_RSI=0\n"
    "[RSI]\nLENGTH_RSI=14\nLENGTH_RSI_1H=0\nDATA_FOR_RSI=CLOSE\nCB_TIME_FRAME=15m\nNEXT_ORDER_RSI=0\n"
    "[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\nFASTSTOP=0\n";

// What one run saw, summed by the measuring line.
struct Tally {
  int missed_wins = 0;
  int take_profits_at_a_loss = 0;
  int doubled = 0;
  int untracked = 0;
};

class WonCycleKill : public ::testing::TestWithParam<Case> {
 protected:
  static const Exchange& exchange() { return GetParam().exchange; }
  static bool IsLong() { return GetParam().direction == "L"; }
  static const Market& market() { return IsLong() ? kLong : kShort; }
  static const std::string& GridSide() { return IsLong() ? exchange().buy : exchange().sell; }
  static const std::string& TakeProfitSide() { return IsLong() ? exchange().sell : exchange().buy; }

  void SetUp() override {
    const auto& folder = dir_.Path();
    std::filesystem::create_directory(folder / "SETTINGS");
    const std::string& pair = exchange().pair;
    const std::string setup = R"([{"command": "symbol", "symbol": ")" + pair +
                              R"(", "base": "BTC", "quote": "USDT", "tick_size": "0.01", "step_size": "0.001",
   "min_qty": "0.001", "min_notional": "5", "avg_price_mins": 2},
  {"command": "price", "symbol": ")" +
                              pair + R"(", "bid": "100.00", "ask": "100.01"},
  {"command": "balance", "asset": "BNB", "free": "10"},
  {"command": "fee", "rate": "0.001", "asset": "BNB", "asset_price": "300"}, )" +
                              market().balance + "]";
    ASSERT_NO_FATAL_FAILURE(StartSimProcess(folder, exchange().kind, setup, sim_process_));
    sim_ = std::make_unique<SimControl>(sim_process_.url, sim_process_.ca_file);
    WriteApiIni(folder, {exchange().key_name, exchange().secret_name, exchange().exchange}, sim_process_);
    WriteFileBytes(folder / ("SETTINGS/USDT_BTC_" + exchange().exchange + "_" + GetParam().direction + ".ini"),
                   kSettings);
  }

  std::unique_ptr<ChildProcess> StartBot() {
    auto bot = StartBotProcess(dir_.Path(), {"USDT", "BTC", exchange().exchange, GetParam().direction}, "1");
    bot->CloseInput();
    return bot;
  }

  // Reads the bot's output until `done` holds; false after 30 s or once the bot ended.
  static bool WaitFor(ChildProcess& bot, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline || !bot.Running()) return false;
      bot.WaitForOutput("\x01", milliseconds(5));
    }
    return true;
  }

  void MoveBid(const std::string& bid) {
    sim_->SetPrice(exchange().pair, bid, (Dec::FromText(bid) + Dec::FromText("0.01")).Text(2));
  }

  // An order's exchange id as text, whatever member and type the venue writes it in.
  static std::string IdOf(const Json& order) {
    const Json& id = order.contains("orderId") ? order["orderId"] : order["id"];
    return id.is_string() ? id.get<std::string>() : id.dump();
  }

  std::vector<Json> Open(const std::string& side) {
    std::vector<Json> orders;
    for (const Json& order : sim_->OpenOrders(exchange().pair))
      if (order["side"] == side) orders.push_back(order);
    return orders;
  }

  bool CoinsFree() {
    const Json balance = sim_->Balances().value(IsLong() ? "BTC" : "USDT", Json{{"free", "0"}});
    const Dec free = Dec::FromText(balance["free"].get<std::string>());
    return IsLong() ? !free.IsZero() : Dec::FromText("1") < free;
  }

  size_t CancelRequests() {
    const Request& cancel = exchange().cancel;
    size_t count = 0;
    for (const auto& request : sim_->RequestLog())
      if (request.method == cancel.method &&
          (request.path == cancel.path ||
           (cancel.path.ends_with('*') && request.path.starts_with(cancel.path.substr(0, cancel.path.size() - 1)))))
        ++count;
    return count;
  }

  // Kills the bot once the simulator holds the request the test set it to hold, then lets
  // that request take effect: the exchange handles what it received.
  void KillWhenHeld(ChildProcess& bot) {
    ASSERT_TRUE(WaitUntilHeld(bot, *sim_)) << bot.Output();
    bot.Signal(SIGKILL);
    EXPECT_FALSE(bot.WaitForExit(std::chrono::seconds(10)).has_value());
    EXPECT_EQ(sim_->Release(), 1u);
  }

  // The take-profit fills and the bot is killed at the point of the case.
  void FillTheTakeProfitAndKill(ChildProcess& bot) {
    const KillPoint point = GetParam().point;
    if (point == KillPoint::kGridCancelPending) {
      // Every cancel is refused from here on: the bot sees the fill, takes the win and keeps
      // trying to cancel the rest of the grid.
      FaultSpec refused;
      refused.method = exchange().cancel.method;
      refused.path = exchange().cancel.path;
      refused.count = 1000000;
      refused.kind = "drop";
      sim_->InjectFault(refused);
      const size_t cancels_before = CancelRequests();
      MoveBid(market().through_take_profit);
      ASSERT_TRUE(WaitFor(bot, [&] { return CancelRequests() >= cancels_before + 3; })) << bot.Output();
      bot.Signal(SIGKILL);
      EXPECT_FALSE(bot.WaitForExit(std::chrono::seconds(10)).has_value());
      sim_->ClearFaults();
      return;
    }
    const Request& held = point == KillPoint::kFillUnseen           ? exchange().order_read
                          : point == KillPoint::kGridCancelOnItsWay ? exchange().cancel
                                                                    : exchange().trade_read;
    sim_->Hold(held.method, held.path);
    MoveBid(market().through_take_profit);
    if (point != KillPoint::kAfterTheVictory) return KillWhenHeld(bot);
    // The profit read precedes the victory, and the next create after it is the next
    // cycle's first level.
    ASSERT_TRUE(WaitUntilHeld(bot, *sim_)) << bot.Output();
    sim_->Hold(exchange().create.method, exchange().create.path);
    EXPECT_EQ(sim_->Release(held.method, held.path), 1u);
    KillWhenHeld(bot);
  }

  // Grid levels placed twice: grid orders at a price that already had one.
  int LevelsPlacedTwice() {
    std::map<std::string, int> per_price;
    int twice = 0;
    for (const Json& order : sim_->Orders(exchange().pair))
      if (order["side"] == GridSide() && ++per_price[order["price"].get<std::string>()] == 2) ++twice;
    return twice;
  }

  // The bot's status block lists as many orders of each side as the exchange has open.
  bool ListsMatchTheExchange(ChildProcess& bot) {
    return WaitFor(bot, [&] {
      const std::string& out = bot.Output();
      const size_t buy_line = out.rfind(" Your open order Buy : ");
      const size_t sell_line = out.rfind(" Your open order Sell : ");
      if (buy_line == std::string::npos || sell_line == std::string::npos || sell_line < buy_line) return false;
      const std::string listed = out.substr(buy_line, out.find('\n', sell_line) - buy_line);
      return listed == " Your open order Buy : " + std::to_string(Open(exchange().buy).size()) +
                           "\n Your open order Sell : " + std::to_string(Open(exchange().sell).size());
    });
  }

  ScratchDir dir_;
  SimProcess sim_process_;
  std::unique_ptr<SimControl> sim_;
};

TEST_P(WonCycleKill, RestartTakesTheWinAndTheNextTakeProfitIsAboveCost) {
  Tally tally;
  auto bot = StartBot();
  ASSERT_TRUE(WaitFor(*bot, [&] { return Open(GridSide()).size() == 4; })) << bot->Output();
  std::set<std::string> old_grid;
  for (const Json& order : Open(GridSide())) old_grid.insert(IdOf(order));
  // Two levels fill; the take-profit holds every coin or all the proceeds, and the grid
  // goes on beyond them to four levels again, listed as the exchange holds them.
  MoveBid(market().through_grid);
  ASSERT_TRUE(WaitFor(*bot, [&] {
    return Open(TakeProfitSide()).size() == 1 && !CoinsFree() && Open(GridSide()).size() == 4;
  })) << bot->Output();
  ASSERT_TRUE(ListsMatchTheExchange(*bot)) << bot->Output();
  for (const Json& order : Open(GridSide())) old_grid.insert(IdOf(order));

  ASSERT_NO_FATAL_FAILURE(FillTheTakeProfitAndKill(*bot));
  const bool won_before_the_kill = bot->Output().find(market().victory_line) != std::string::npos;
  EXPECT_EQ(won_before_the_kill, GetParam().point == KillPoint::kAfterTheVictory) << bot->Output();

  bot = StartBot();
  // The restart takes the win the killed bot did not finish: the victory, the old grid
  // cancelled, and a new cycle's grid.
  const bool won = won_before_the_kill || bot->WaitForOutput(market().victory_line, std::chrono::seconds(30));
  if (!won) ++tally.missed_wins;
  EXPECT_TRUE(won) << bot->Output();
  if (won_before_the_kill && bot->Output().find(market().victory_line) != std::string::npos) ++tally.doubled;
  const auto new_grid_stands = [&] {
    const std::vector<Json> grid = Open(GridSide());
    if (grid.size() != 4) return false;
    for (const Json& order : grid)
      if (old_grid.count(IdOf(order)) != 0) return false;
    return true;
  };
  EXPECT_TRUE(WaitFor(*bot, new_grid_stands)) << sim_->OpenOrders(exchange().pair).dump() << bot->Output();
  for (const Json& order : Open(GridSide())) EXPECT_EQ(old_grid.count(IdOf(order)), 0U) << order.dump();

  // The new cycle's first level fills; its take-profit lies beyond that level's price.
  Json first_level;
  for (const Json& order : Open(GridSide())) {
    const Dec price = Dec::FromText(order["price"].get<std::string>());
    if (first_level.is_null() || (IsLong() ? Dec::FromText(first_level["price"].get<std::string>()) < price
                                           : price < Dec::FromText(first_level["price"].get<std::string>())))
      first_level = order;
  }
  ASSERT_FALSE(first_level.is_null());
  const Dec level_price = Dec::FromText(first_level["price"].get<std::string>());
  const Dec cent = Dec::FromText("0.10");
  MoveBid((IsLong() ? level_price - cent : level_price + cent).Text(2));
  ASSERT_TRUE(WaitFor(*bot, [&] { return Open(TakeProfitSide()).size() == 1 && !CoinsFree(); })) << bot->Output();
  const Dec take_profit = Dec::FromText(Open(TakeProfitSide())[0]["price"].get<std::string>());
  const bool at_a_loss = IsLong() ? !(level_price < take_profit) : !(take_profit < level_price);
  if (at_a_loss) ++tally.take_profits_at_a_loss;
  EXPECT_FALSE(at_a_loss) << "level " << level_price.Text(2) << " take-profit " << take_profit.Text(2);

  tally.doubled += LevelsPlacedTwice();
  if (!ListsMatchTheExchange(*bot)) ++tally.untracked;
  EXPECT_EQ(tally.doubled, 0);
  EXPECT_EQ(tally.untracked, 0) << bot->Output();
  EXPECT_EQ(bot->Output().find("ERROR"), std::string::npos) << bot->Output();
  std::printf("won-cycle kill %s: missed wins %d, take-profits at a loss %d, doubled %d, untracked %d\n",
              CaseName(GetParam()).c_str(), tally.missed_wins, tally.take_profits_at_a_loss, tally.doubled,
              tally.untracked);
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (KillPoint point : {KillPoint::kFillUnseen, KillPoint::kGridCancelOnItsWay, KillPoint::kProfitReadOnItsWay,
                          KillPoint::kGridCancelPending, KillPoint::kAfterTheVictory}) {
    for (const Exchange& exchange : {kBinance, kCommex, kBybit, kGate}) cases.push_back({exchange, "L", point});
    for (const Exchange& exchange : {kBinance, kBybit}) cases.push_back({exchange, "S", point});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EverySpotExchange, WonCycleKill, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
