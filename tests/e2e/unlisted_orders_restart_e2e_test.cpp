// The bot as a process on each exchange against the exchange-sim program, killed (kill -9)
// with its cycle's newest orders acknowledged but not yet in the exchange's open-order list.
// Bybit lists a new order a while after it acknowledged the create (ten minutes here, so the
// restart always comes inside that while); the other exchanges list it at once, and the same
// kills must come out as well there.
// - Killed after three grid (ladder) creates were acknowledged: the restart takes the three
//   in. No level stands twice, the bot lists what the exchange holds, and the take-profit's
//   win once the orders are listed leaves none of them open.
// - Killed right after a spot take-profit's create was acknowledged: the restart takes the
//   take-profit in. None is sent twice, and its fill, while it is still unlisted, wins the
//   cycle.
// - Killed inside the listing delay, a level of the adopted grid (ladder) fills before the
//   exchange lists the grid: the reload after the take-profit keeps the adopted levels, so
//   none is placed again.
// Each kill lands while the simulator holds the create that follows the acknowledged ones.
//
// A second table kills the bot while the simulator holds a create, and lets that create take
// effect after the restart has loaded its orders and asked for it: a new cycle's first level
// after the restart's first status block, and a spot take-profit before the restart's first
// balance read, so its coins are locked when the bot first looks. The restart resumes the saved
// cycle and lists the late order once it stands; nothing stands twice, the take-profit's fill
// wins the cycle, and STOP leaves nothing open.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "output_counts.h"
#include "platform/ini_file.h"
#include "sim/decimal.h"
#include "sim/sim_client.h"
#include "sim_process.h"
#include "unit/scratch_dir.h"

namespace {

using std::chrono::seconds;
using vexlor::sim::Dec;
using vexlor::sim::Json;
using vexlor::sim::SimControl;

// An exchange as the test drives it: its venue, identifier, symbol, names in API.ini and
// create request.
struct Venue {
  std::string name, kind, exchange, symbol, key_name, secret_name, host_key, create_method, create_path;
  std::string balance_path;  // spot: the balance read
  bool futures = false;
  bool linear_category = false;  // Bybit linear: control commands name the category
  bool lists_late = false;       // Bybit: the listing delay is switched on
};

const Venue kBinance{"Binance", "binance", "BINANCE", "BTCUSDT", "BINANCE_KEY", "SECRET_BINANCE", "BINANCE",
                     "POST", "/api/v3/order", "/api/v3/account"};
const Venue kCommex{"Commex", "commex", "COMMEX", "BTCUSDT", "COMMEX_KEY", "SECRET_COMMEX", "COMMEX",
                    "POST", "/api/v1/order", "/api/v1/account"};
const Venue kGate{"Gate", "gate", "GATE", "BTC_USDT", "GATE_KEY", "SECRET_GATE", "GATE",
                  "POST", "/api/v4/spot/orders", "/api/v4/spot/accounts"};
const Venue kBybit{"Bybit", "bybit", "BYBIT", "BTCUSDT", "BYBIT_KEY", "SECRET_BYBIT", "BYBIT",
                   "POST", "/v5/order/create", "/v5/account/wallet-balance", false, false, true};
const Venue kBinanceFutures{"BinanceFutures", "binance_futures", "BINANCE_F", "BTCUSDT", "BINANCE_KEY",
                            "SECRET_BINANCE", "BINANCE_F", "POST", "/fapi/v1/order", "", true};
const Venue kCommexFutures{"CommexFutures", "commex_futures", "COMMEX_F", "BTCUSDT", "COMMEX_KEY",
                           "SECRET_COMMEX", "COMMEX_F", "POST", "/fapi/v1/order", "", true};
const Venue kBybitLinear{"BybitLinear", "bybit", "BYBIT_F", "BTCUSDT", "BYBIT_KEY",
                         "SECRET_BYBIT", "BYBIT", "POST", "/v5/order/create", "", true, true, true};
const Venue kBingXFutures{"BingXFutures", "bingx", "BINGX_F", "BTC-USDT", "BINGX_KEY",
                          "SECRET_BINGX", "BINGX", "POST", "/openApi/swap/v2/trade/order", "", true};

enum class KillPoint {
  kThreeLevelsAcknowledged,
  kTakeProfitAcknowledged,
  kFirstLevelTakesEffectLate,
  kTakeProfitTakesEffectLate,
};

struct Case {
  Venue venue;
  std::string direction;  // "L" or "S"
  KillPoint point;
};

std::string CaseName(const Case& c) {
  static const std::map<KillPoint, std::string> kNames = {{KillPoint::kThreeLevelsAcknowledged, "ThreeLevels"},
                                                          {KillPoint::kTakeProfitAcknowledged, "TakeProfit"},
                                                          {KillPoint::kFirstLevelTakesEffectLate, "FirstLevel"},
                                                          {KillPoint::kTakeProfitTakesEffectLate, "TakeProfit"}};
  return c.venue.name + "_" + c.direction + "_" + kNames.at(c.point);
}

void PrintTo(const Case& c, std::ostream* out) { *out << CaseName(c); }

const char kSpotSettings[] =
    "[SETTINGS]\nOPEN_ORDERS=4\nFIRST_STEP=1\nORDERS_STEP=2\nPLUS_STEP=0.5\nRELOAD_ORDERS=3\nDEPOSIT_ORDER=10\n"
    "MARTINGALE=20\nDEPOSIT_LIMIT=50\nPROFIT=1\nSTOPLOSS=50\nX2=0\n[INDICATOR]\nENABLED_RSI=0\n"
    "[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\nFASTSTOP=0\n";
const char kFuturesSettings[] =
    "[SETTINGS]\nOPEN_ORDERS=4\nFIRST_STEP=1\nORDERS_STEP=2\nPLUS_STEP=0.5\nRELOAD_ORDERS=3\n"
    "DEPOSIT_ORDER=10\nMARTINGALE=20\nDEPOSIT_LIMIT=50\nPROFIT=1\nSTOPLOSS=50\nX2=0\n"
    "[INDICATOR]\nENABLED_RSI=0\n[MARGIN SETTINGS]\nCREDIT=10\nPOSITION_MODE=OneWay\n"
    "[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\nFASTSTOP=0\n";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// One order as the venue lists it; the side in lower case.
struct SimOrder {
  std::string id, side, price;
};

// The exchange's open orders of the cycle: the grid (ladder) and the take-profits.
struct Book {
  std::vector<SimOrder> grid;
  std::vector<SimOrder> take_profits;
};

class UnlistedOrdersRestart : public ::testing::TestWithParam<Case> {
 protected:
  static const Venue& venue() { return GetParam().venue; }
  static bool IsLong() { return GetParam().direction == "L"; }
  static std::string GridSide() { return IsLong() ? "buy" : "sell"; }
  static std::string TakeProfitSide() { return IsLong() ? "sell" : "buy"; }
  // The status lines that count the bot's lists; the second ends each pass's status.
  static std::string GridLine() {
    if (venue().futures) return " OPEN POSITION ORDER : ";
    return IsLong() ? " Your open order Buy : " : " Your open order Sell : ";
  }
  static std::string TakeProfitLine() {
    if (venue().futures) return " CLOSE POSITION ORDER : ";
    return IsLong() ? " Your open order Sell : " : " Your open order Buy : ";
  }
  static std::string PassEndLine() { return venue().futures ? " CLOSE POSITION ORDER : " : " Your open order Sell : "; }

  void SetUp() override {
    std::filesystem::create_directory(dir_.Path() / "SETTINGS");
    ASSERT_NO_FATAL_FAILURE(StartSimProcess(dir_.Path(), venue().kind, "", exchange_));
    sim_ = std::make_unique<SimControl>(exchange_.url, exchange_.ca_file);
    WriteApiIni(dir_.Path(), {venue().key_name, venue().secret_name, venue().host_key}, exchange_);
    Call("symbol", {{"symbol", venue().symbol}, {"base", "BTC"}, {"quote", "USDT"}, {"tick_size", "0.01"},
                    {"step_size", "0.001"}, {"min_qty", "0.001"}, {"min_notional", "5"}});
    SetPrice(Dec::FromText("100.00"));
    if (venue().futures)
      Call("balance", {{"asset", "USDT"}, {"free", "100"}});
    else
      Call("balance", {{"asset", IsLong() ? "USDT" : "BTC"}, {"free", IsLong() ? "1000" : "10"}});
    sim_->Call("fee", {{"rate", "0"}});
    WriteFileBytes(dir_.Path() / SettingsFile(), venue().futures ? kFuturesSettings : kSpotSettings);
    if (venue().lists_late) sim_->Call("switches", {{"list_delay_ms", 600000}});
  }
  void TearDown() override {
    if (HasFailure() && bot_)
      std::cerr << bot_->Output().substr(bot_->Output().size() > 6000 ? bot_->Output().size() - 6000 : 0);
  }

  std::string SettingsFile() const {
    return "SETTINGS/USDT_BTC_" + venue().exchange + "_" + GetParam().direction + ".ini";
  }
  std::string Saved(const std::string& key) {
    return IniFile::Load(dir_.Path() / SettingsFile()).Read("SAVE", key).value_or("");
  }

  Json Call(const std::string& name, Json arguments) {
    if (venue().linear_category) arguments["category"] = "linear";
    return sim_->Call(name, arguments);
  }
  // The bid at `bid`, the ask a cent above.
  void SetPrice(const Dec& bid) {
    Call("price", {{"symbol", venue().symbol}, {"bid", bid.Text(2)}, {"ask", (bid + Dec::FromText("0.01")).Text(2)}});
  }
  // The market moves ten cents through the order's price, so it fills.
  void Cross(const SimOrder& order) {
    const Dec at = Dec::FromText(order.price);
    SetPrice(order.side == "buy" ? at - Dec::FromText("0.10") : at + Dec::FromText("0.09"));
  }

  void StartBot() {
    bot_.reset();
    bot_ = StartBotProcess(dir_.Path(), {"USDT", "BTC", venue().exchange, GetParam().direction}, "1");
    bot_->CloseInput();
  }
  // Kills the bot once the simulator holds the create the test set it to hold.
  void KillWhenHeld() {
    ASSERT_TRUE(WaitUntilHeld(*bot_, *sim_)) << "no request held";
    bot_->Signal(SIGKILL);
    bot_->WaitForExit(seconds(10));
  }

  // Every order of the symbol (open ones only with `open`), as the venue lists it.
  std::vector<SimOrder> Orders(bool open) {
    Json arguments = {{"symbol", venue().symbol}};
    if (open) arguments["open"] = "true";
    std::vector<SimOrder> orders;
    for (const Json& order : Call("orders", arguments)) {
      const Json& id = order.contains("orderId") ? order.at("orderId") : order.at("id");
      const std::string side = Lower(order.at("side").get<std::string>());
      const std::string price = order.at("price").get<std::string>();
      orders.push_back({id.is_string() ? id.get<std::string>() : id.dump(), side, price});
    }
    return orders;
  }
  Book ReadBook() {
    Book book;
    for (const SimOrder& order : Orders(true))
      (order.side == GridSide() ? book.grid : book.take_profits).push_back(order);
    // The grid's nearest level first.
    std::sort(book.grid.begin(), book.grid.end(), [](const SimOrder& a, const SimOrder& b) {
      const Dec first = Dec::FromText(a.price);
      const Dec second = Dec::FromText(b.price);
      return IsLong() ? second < first : first < second;
    });
    return book;
  }
  int TakeProfitsSent() {
    const std::vector<SimOrder> orders = Orders(false);
    return static_cast<int>(
        std::count_if(orders.begin(), orders.end(), [](const SimOrder& o) { return o.side == TakeProfitSide(); }));
  }
  // Grid levels placed twice: grid orders at a price that had one already.
  int LevelsPlacedTwice() {
    std::map<std::string, int> per_price;
    int twice = 0;
    for (const SimOrder& order : Orders(false))
      if (order.side == GridSide() && ++per_price[order.price] == 2) ++twice;
    return twice;
  }

  // Waits until two more passes end with the bot listing as many orders of each kind as the
  // exchange holds open, and `done` holds; false (the book as last seen in `book`) when that
  // never happens.
  bool WaitForSteadyState(const std::function<bool(const Book&)>& done, Book& book) {
    // Gate documents no refusal of a second order under one client order id, so a restart
    // there places nothing in the place of a create that may still take effect until the
    // create's 60 s window has passed.
    const auto deadline = std::chrono::steady_clock::now() + seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      const size_t passes = CountOf(bot_->Output(), PassEndLine());
      if (!WaitForCount(*bot_, PassEndLine(), passes + 2, 0, seconds(10))) break;
      book = ReadBook();
      const std::string& output = bot_->Output();
      if (LastCount(output, GridLine()) == static_cast<int>(book.grid.size()) &&
          LastCount(output, TakeProfitLine()) == static_cast<int>(book.take_profits.size()) && done(book))
        return true;
    }
    return false;
  }
  Book Steady(const std::function<bool(const Book&)>& done, const std::string& what) {
    Book book;
    if (!WaitForSteadyState(done, book))
      ADD_FAILURE() << "never " << what << ": the exchange holds " << book.grid.size() << " grid and "
                    << book.take_profits.size() << " take-profit orders open, the bot lists "
                    << LastCount(bot_->Output(), GridLine()) << " and " << LastCount(bot_->Output(), TakeProfitLine());
    return book;
  }
  void PrintMeasured(const std::string& when, const Book& book) {
    std::cout << "[ MEASURED ] " << CaseName(GetParam()) << " " << when << ": the exchange holds " << book.grid.size()
              << " grid + " << book.take_profits.size() << " take-profit open, the bot lists "
              << LastCount(bot_->Output(), GridLine()) << " + " << LastCount(bot_->Output(), TakeProfitLine())
              << "; " << LevelsPlacedTwice() << " level(s) placed twice, " << TakeProfitsSent()
              << " take-profit(s) sent\n";
  }

  // The requests since the log was cleared that name the cycle's order `role` `number` by its
  // client order id (BingX writes it in lower case, Gate behind "t-").
  size_t RequestsNaming(const std::string& cycle, char role, int number) {
    const std::string start_seconds = cycle.substr(0, cycle.size() - 3);
    const std::string id = Lower("vx" + GetParam().direction + start_seconds + "-" + role + std::to_string(number));
    size_t count = 0;
    for (const auto& request : sim_->RequestLog())
      if (request.method == "GET" && Lower(request.target).find(id) != std::string::npos) ++count;
    return count;
  }
  // A start asks for a saved order only when the exchange does not list it yet, and once.
  void ExpectAskedOnlyWhereUnlisted(const std::string& cycle, char role, int first, int last) {
    for (int number = first; number <= last; ++number)
      EXPECT_EQ(RequestsNaming(cycle, role, number), venue().lists_late ? 1u : 0u) << role << number;
  }

  static bool Holds(const std::vector<SimOrder>& orders, const std::string& id) {
    return std::any_of(orders.begin(), orders.end(), [&](const SimOrder& o) { return o.id == id; });
  }
  // A whole new grid stands, none of whose orders is one of `old`, and nothing else is open.
  static bool NewGridStands(const Book& book, const std::vector<SimOrder>& old) {
    if (book.grid.size() != 4 || !book.take_profits.empty()) return false;
    return std::none_of(old.begin(), old.end(), [&](const SimOrder& o) { return Holds(book.grid, o.id); });
  }

  // When a create held from before a restart takes effect: after the restart's first status
  // block, or between its question about the order and its first balance read (held then).
  enum class Moment { kAfterTheFirstPass, kBeforeTheFirstBalanceRead };

  // The spot take-profit of `book` fills: the cycle is won, and a whole new grid stands with
  // nothing of the old one (`book`'s grid and the level that filled first) open.
  void ExpectTheTakeProfitWins(const Book& book, const SimOrder& first_fill) {
    std::vector<SimOrder> old_grid = book.grid;
    old_grid.push_back(first_fill);
    const size_t from = bot_->Output().size();
    Cross(book.take_profits.at(0));
    const std::string victory = IsLong() ? " $ Victory order sell ! " : " $ Victory order buy ! ";
    const bool won = bot_->WaitForOutput(victory, seconds(30), from);
    std::cout << "[ MEASURED ] " << CaseName(GetParam()) << ": the take-profit's fill "
              << (won ? "won" : "did not win") << " the cycle\n";
    EXPECT_TRUE(won);
    Steady([&](const Book& b) { return NewGridStands(b, old_grid); }, "a new grid after the victory");
  }

  // Restarts the bot killed while the simulator held a create, and lets that create take
  // effect at `moment`, once the restart has asked for it by its client order id.
  void RestartAndLetTheHeldCreateGo(const std::string& cycle, char role, int number, Moment moment) {
    sim_->ClearRequestLog();
    const bool before_balances = moment == Moment::kBeforeTheFirstBalanceRead;
    if (before_balances) sim_->Hold("GET", venue().balance_path);
    StartBot();
    const auto deadline = std::chrono::steady_clock::now() + seconds(20);
    while ((RequestsNaming(cycle, role, number) == 0 || (before_balances && sim_->HeldRequests().size() < 2)) &&
           std::chrono::steady_clock::now() < deadline)
      bot_->WaitForOutput("\x01", std::chrono::milliseconds(20));
    ASSERT_GT(RequestsNaming(cycle, role, number), 0u) << "the restart never asked for " << role << number;
    if (before_balances) {
      ASSERT_EQ(sim_->HeldRequests().size(), 2u) << "the restart's balance read was never held";
    } else {
      ASSERT_TRUE(WaitForCount(*bot_, PassEndLine(), 1, 0, seconds(10))) << "no status block after the restart";
    }
    ASSERT_EQ(sim_->Release(venue().create_method, venue().create_path), 1u);
    if (before_balances) {
      ASSERT_EQ(sim_->Release("GET", venue().balance_path), 1u);
    }
  }
  // STOP ends the bot with nothing of the cycle left open.
  void StopAndExpectNothingOpen() {
    SetStopAsAnEditor(*bot_, dir_.Path() / SettingsFile());
    EXPECT_TRUE(bot_->WaitForExit(seconds(30)).has_value()) << "STOP did not end the bot";
    const std::vector<SimOrder> open = Orders(true);
    EXPECT_TRUE(open.empty()) << open.size() << " order(s) left open after STOP, the first " << open.front().id;
  }

  ScratchDir dir_;
  SimProcess exchange_;
  std::unique_ptr<SimControl> sim_;
  std::unique_ptr<ChildProcess> bot_;
};

TEST_P(UnlistedOrdersRestart, RestartTakesTheAcknowledgedOrdersIn) {
  if (GetParam().point == KillPoint::kThreeLevelsAcknowledged) {
    sim_->Hold(venue().create_method, venue().create_path, 1, 3);
    StartBot();
    ASSERT_NO_FATAL_FAILURE(KillWhenHeld());
    const std::vector<SimOrder> acknowledged = ReadBook().grid;
    ASSERT_EQ(acknowledged.size(), 3u);
    const std::string cycle = Saved("TIME_FIRST_ORDER");

    sim_->ClearRequestLog();
    StartBot();
    Book book = Steady([](const Book& b) { return b.grid.size() == 4; }, "the grid completed");
    PrintMeasured("after the restart", book);
    ExpectAskedOnlyWhereUnlisted(cycle, 'G', 0, 2);
    EXPECT_EQ(LevelsPlacedTwice(), 0);
    EXPECT_EQ(Saved("TIME_FIRST_ORDER"), cycle);
    for (const SimOrder& order : acknowledged) EXPECT_TRUE(Holds(book.grid, order.id)) << order.id;

    // The nearest level fills while the exchange may still not list the grid; the
    // take-profit's reload of the open orders keeps the rest of it.
    const std::vector<SimOrder> before_fill = book.grid;
    Cross(before_fill.at(0));
    book = Steady([](const Book& b) { return b.grid.size() == 4 && b.take_profits.size() == 1; },
                  "the grid topped up behind the fill, with its take-profit");
    PrintMeasured("after a fill inside the listing delay", book);
    EXPECT_EQ(LevelsPlacedTwice(), 0);
    for (size_t level = 1; level < before_fill.size(); ++level)
      EXPECT_TRUE(Holds(book.grid, before_fill[level].id)) << before_fill[level].id;

    if (venue().lists_late) sim_->Call("switches", {{"list_delay_ms", 0}});
    book = Steady([](const Book& b) { return b.grid.size() == 4 && b.take_profits.size() == 1; },
                  "the listed grid and take-profit");
    // The take-profit's win leaves none of the old grid open.
    const std::vector<SimOrder> old_grid = book.grid;
    Cross(book.take_profits.at(0));
    Steady([&](const Book& b) { return NewGridStands(b, old_grid); }, "a new grid after the victory");
    for (const SimOrder& order : old_grid) EXPECT_FALSE(Holds(Orders(true), order.id)) << order.id;
    return;
  }

  StartBot();
  const Book grid = Steady([](const Book& b) { return b.grid.size() == 4; }, "the grid");
  ASSERT_EQ(grid.grid.size(), 4u);
  // The first create after the first level's fill is its take-profit; the next one, the
  // grid's new level, is held.
  sim_->Hold(venue().create_method, venue().create_path, 1, 1);
  Cross(grid.grid.at(0));
  ASSERT_NO_FATAL_FAILURE(KillWhenHeld());
  ASSERT_EQ(TakeProfitsSent(), 1);

  sim_->ClearRequestLog();
  StartBot();
  const Book book =
      Steady([](const Book& b) { return b.grid.size() == 4 && b.take_profits.size() == 1; }, "the take-profit listed");
  PrintMeasured("after the restart", book);
  ExpectAskedOnlyWhereUnlisted(Saved("TIME_FIRST_ORDER"), 'T', 1, 1);
  EXPECT_EQ(TakeProfitsSent(), 1);
  ASSERT_EQ(book.take_profits.size(), 1u);
  // The take-profit fills while the exchange still does not list it.
  ExpectTheTakeProfitWins(book, grid.grid.at(0));
  EXPECT_EQ(TakeProfitsSent(), 1);
}

class LateCreateRestart : public UnlistedOrdersRestart {};

TEST_P(LateCreateRestart, RestartListsTheCreateThatTakesEffectLate) {
  if (GetParam().point == KillPoint::kFirstLevelTakesEffectLate) {
    sim_->Hold(venue().create_method, venue().create_path, 1, 0);
    StartBot();
    ASSERT_NO_FATAL_FAILURE(KillWhenHeld());
    const std::string cycle = Saved("TIME_FIRST_ORDER");
    ASSERT_FALSE(cycle.empty());
    ASSERT_NO_FATAL_FAILURE(RestartAndLetTheHeldCreateGo(cycle, 'G', 0, Moment::kAfterTheFirstPass));
    const Book book = Steady([](const Book& b) { return b.grid.size() == 4; }, "the grid with the late first level");
    PrintMeasured("after the late first level", book);
    EXPECT_EQ(LevelsPlacedTwice(), 0);
    EXPECT_EQ(Saved("TIME_FIRST_ORDER"), cycle);
    StopAndExpectNothingOpen();
    return;
  }

  StartBot();
  const Book grid = Steady([](const Book& b) { return b.grid.size() == 4; }, "the grid");
  ASSERT_EQ(grid.grid.size(), 4u);
  // The first create after the first level's fill is its take-profit.
  sim_->Hold(venue().create_method, venue().create_path, 1, 0);
  Cross(grid.grid.at(0));
  ASSERT_NO_FATAL_FAILURE(KillWhenHeld());
  // The moment a restart that gives up on an unknown take-profit misses: the coins are locked
  // in it before the first balance read.
  ASSERT_NO_FATAL_FAILURE(
      RestartAndLetTheHeldCreateGo(Saved("TIME_FIRST_ORDER"), 'T', 1, Moment::kBeforeTheFirstBalanceRead));
  const Book book =
      Steady([](const Book& b) { return b.grid.size() == 4 && b.take_profits.size() == 1; }, "the take-profit listed");
  PrintMeasured("after the late take-profit", book);
  EXPECT_EQ(TakeProfitsSent(), 1);
  ASSERT_EQ(book.take_profits.size(), 1u);
  ExpectTheTakeProfitWins(book, grid.grid.at(0));
  StopAndExpectNothingOpen();
}

// The grid kill on every engine and exchange, the take-profit kill on the spot ones.
std::vector<Case> Cases(KillPoint grid_point, KillPoint take_profit_point) {
  std::vector<Case> cases;
  for (KillPoint point : {grid_point, take_profit_point}) {
    for (const Venue& venue : {kBinance, kCommex, kGate, kBybit}) cases.push_back({venue, "L", point});
    for (const Venue& venue : {kBinance, kBybit}) cases.push_back({venue, "S", point});
  }
  for (const Venue& venue : {kBinanceFutures, kCommexFutures, kBybitLinear, kBingXFutures})
    for (const char* direction : {"L", "S"}) cases.push_back({venue, direction, grid_point});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EachEngineAndExchange, UnlistedOrdersRestart,
                         ::testing::ValuesIn(Cases(KillPoint::kThreeLevelsAcknowledged,
                                                   KillPoint::kTakeProfitAcknowledged)),
                         [](const auto& info) { return CaseName(info.param); });

INSTANTIATE_TEST_SUITE_P(EachEngineAndExchange, LateCreateRestart,
                         ::testing::ValuesIn(Cases(KillPoint::kFirstLevelTakesEffectLate,
                                                   KillPoint::kTakeProfitTakesEffectLate)),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
