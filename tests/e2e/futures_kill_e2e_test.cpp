// The bot as a process on each futures exchange against the exchange-sim program, killed
// (kill -9) at the points of a cycle where a restart must see what the exchange did
// meanwhile: while a ladder create is on its way, with a take-profit that is right, while
// the filled take-profit's state is asked, and while the won cycle's cancel-all is on its
// way. Each kill lands while the simulator holds the request named, and the held request
// takes effect before the restart reads the exchange or after the restart has stood its
// orders, each on purpose. After each restart the exchange and the bot must agree, nothing
// may be placed twice, a won cycle must be won (its ladder gone, a new one standing) and the
// next take-profit must lie beyond its entry.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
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

using std::chrono::milliseconds;
using std::chrono::seconds;
using vexlor::sim::Dec;
using vexlor::sim::Json;
using vexlor::sim::SimControl;

const char kNewCycle[] = " \"NEW\" WE WORK ON THE CREATION OF ORDERS ";
const char kLadderLine[] = " OPEN POSITION ORDER : ";
const char kClosingLine[] = " CLOSE POSITION ORDER : ";
const char kLevelCreated[] = " + OPEN POSITION ORDER CREATE ID : ";

// An exchange as the test drives it: its venue, identifier, symbol, names in API.ini, the
// methods and paths of its create, cancel, cancel-all and order read, and the words of its
// order lists.
struct Venue {
  std::string name, kind, exchange, symbol, key_name, secret_name, host_key;
  std::string create_method, create_path, cancel_method, cancel_path, cancel_all_method, cancel_all_path;
  std::string read_path;  // GET: an order's state
  bool linear_category = false;  // Bybit: control commands name the category, sides are "Buy"/"Sell"
};

const Venue kVenues[] = {
    {"Binance", "binance_futures", "BINANCE_F", "BTCUSDT", "BINANCE_KEY", "SECRET_BINANCE", "BINANCE_F", "POST",
     "/fapi/v1/order", "DELETE", "/fapi/v1/order", "DELETE", "/fapi/v1/allOpenOrders", "/fapi/v1/order"},
    {"Commex", "commex_futures", "COMMEX_F", "BTCUSDT", "COMMEX_KEY", "SECRET_COMMEX", "COMMEX_F", "POST",
     "/fapi/v1/order", "DELETE", "/fapi/v1/order", "DELETE", "/fapi/v1/allOpenOrders", "/fapi/v1/order"},
    {"Bybit", "bybit", "BYBIT_F", "BTCUSDT", "BYBIT_KEY", "SECRET_BYBIT", "BYBIT", "POST", "/v5/order/create", "POST",
     "/v5/order/cancel", "POST", "/v5/order/cancel-all", "/v5/order/realtime", true},
    {"BingX", "bingx", "BINGX_F", "BTC-USDT", "BINGX_KEY", "SECRET_BINGX", "BINGX", "POST",
     "/openApi/swap/v2/trade/order", "DELETE", "/openApi/swap/v2/trade/order", "DELETE",
     "/openApi/swap/v2/trade/allOpenOrders", "/openApi/swap/v2/trade/order"},
};

void PrintTo(const Venue& venue, std::ostream* out) { *out << venue.name; }

double Number(const Json& order, const char* member) {
  return Dec::FromText(order.at(member).get<std::string>()).ToDouble();
}

// One order as every venue lists it.
struct SimOrder {
  std::string id;
  bool opening = false;
  double price = 0;
  double qty = 0;
  double executed = 0;
};

// The exchange's open orders of the bot's long: the ladder (nearest first) and the closing
// orders, and the position its fills built.
struct Book {
  std::vector<SimOrder> ladder;
  std::vector<SimOrder> take_profit;
  double position = 0;
};

// What a kill and its restart ended in, printed as the measuring line.
struct Tally {
  int missed_wins = 0;
  int take_profits_at_a_loss = 0;
  int untracked = 0;
};

class FuturesKillE2e : public ::testing::TestWithParam<Venue> {
 protected:
  static const Venue& venue() { return GetParam(); }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartSimProcess(dir_.Path(), venue().kind, "", exchange_));
    sim_ = std::make_unique<SimControl>(exchange_.url, exchange_.ca_file);
    WriteApiIni(dir_.Path(), {venue().key_name, venue().secret_name, venue().host_key}, exchange_);
    const Json rules = {{"tick_size", "0.01"}, {"step_size", "0.001"}, {"min_qty", "0.001"}, {"min_notional", "5"}};
    if (venue().linear_category) {
      Json symbol = rules;
      symbol.update(Json{{"category", "linear"}, {"symbol", Symbol()}, {"base", "BTC"}, {"quote", "USDT"}});
      sim_->Call("symbol", symbol);
      sim_->Call("balance", {{"category", "linear"}, {"asset", "USDT"}, {"free", "100"}});
      sim_->Call("fee", {{"rate", "0"}});
    } else {
      sim_->AddSymbol(Symbol(), "BTC", "USDT", rules);
      sim_->SetBalance("USDT", "100");
      sim_->SetFee("0");
    }
    SetPrice("100.00", "100.01");
    // Balance 100 at leverage 10, 500 for the cycle: levels 0.506 @ 99, 0.624 @ 96.52, ...
    WriteFileBytes(SettingsFile(),
                   "[SETTINGS]\nOPEN_ORDERS=4\nFIRST_STEP=1\nORDERS_STEP=2\nPLUS_STEP=0.5\nRELOAD_ORDERS=3\n"
                   "DEPOSIT_ORDER=10\nMARTINGALE=20\nDEPOSIT_LIMIT=50\nPROFIT=1\nSTOPLOSS=50\nX2=0\n"
                   "[INDICATOR]\nENABLED_RSI=0\n[MARGIN SETTINGS]\nCREDIT=10\nPOSITION_MODE=OneWay\n"
                   "[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\nFASTSTOP=0\n");
  }
  void TearDown() override {
    if (HasFailure() && bot_)
      std::cerr << bot_->Output().substr(bot_->Output().size() > 6000 ? bot_->Output().size() - 6000 : 0);
  }

  const std::string& Symbol() const { return venue().symbol; }
  std::string SettingsFile() const { return "SETTINGS/USDT_BTC_" + venue().exchange + "_L.ini"; }
  std::string Saved(const std::string& key) { return IniFile::Load(SettingsFile()).Read("SAVE", key).value_or(""); }

  void SetPrice(const std::string& bid, const std::string& ask) {
    Json arguments = {{"symbol", Symbol()}, {"bid", bid}, {"ask", ask}};
    if (venue().linear_category) arguments["category"] = "linear";
    sim_->Call("price", arguments);
  }

  void StartBot() {
    bot_.reset();
    bot_ = StartBotProcess(dir_.Path(), {"USDT", "BTC", venue().exchange, "L"}, "1");
  }
  void KillBot() {
    bot_->Signal(SIGKILL);
    bot_->WaitForExit(seconds(10));
  }

  bool WaitForCount(const std::string& part, size_t count, size_t from = 0, milliseconds limit = seconds(20)) {
    return ::WaitForCount(*bot_, part, count, from, limit);
  }

  // Every order of the symbol (open ones only with `open`), as the venue lists it.
  std::vector<SimOrder> Orders(bool open) {
    Json arguments = {{"symbol", Symbol()}, {"open", open ? "true" : "false"}};
    if (venue().linear_category) arguments["category"] = "linear";
    std::vector<SimOrder> orders;
    for (const Json& order : sim_->Call("orders", arguments)) {
      SimOrder one;
      one.id = order.at("orderId").is_string() ? order.at("orderId").get<std::string>() : order.at("orderId").dump();
      const std::string side = order.at("side").get<std::string>();
      one.opening = side == "BUY" || side == "Buy";
      one.price = Number(order, "price");
      one.qty = Number(order, venue().linear_category ? "qty" : "origQty");
      one.executed = Number(order, venue().linear_category ? "cumExecQty" : "executedQty");
      orders.push_back(one);
    }
    return orders;
  }

  Book ReadBook() {
    Book book;
    for (const SimOrder& order : Orders(false)) book.position += order.opening ? order.executed : -order.executed;
    for (const SimOrder& order : Orders(true)) (order.opening ? book.ladder : book.take_profit).push_back(order);
    std::sort(book.ladder.begin(), book.ladder.end(),
              [](const SimOrder& a, const SimOrder& b) { return a.price > b.price; });
    return book;
  }

  // The market moves just far enough that the order fills.
  void Cross(const SimOrder& order) {
    const Dec at = Dec::FromText(FormatPrice(order.price));
    const Dec cent = Dec::FromText("0.01");
    if (order.opening)
      SetPrice((at - cent).Text(2), at.Text(2));
    else
      SetPrice(at.Text(2), (at + cent).Text(2));
  }
  static std::string FormatPrice(double price) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(2);
    text << price;
    return text.str();
  }

  // Waits until two more passes end with the order counts the exchange shows, a
  // take-profit covering the whole position and no other closing order, and `done` holds.
  // False (the book as last seen in `book`) when that never happens.
  bool WaitForSteadyState(const std::function<bool(const Book&)>& done, Book& book) {
    const auto deadline = std::chrono::steady_clock::now() + seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const size_t passes = CountOf(bot_->Output(), kClosingLine);
      if (!WaitForCount(kClosingLine, passes + 2, 0, seconds(10))) break;
      book = ReadBook();
      const std::string& output = bot_->Output();
      const bool counts_agree = LastCount(output, kLadderLine) == static_cast<int>(book.ladder.size()) &&
                                LastCount(output, kClosingLine) == static_cast<int>(book.take_profit.size());
      const bool covered = book.position < 1e-9 ? book.take_profit.empty()
                                                : book.take_profit.size() == 1 &&
                                                      std::abs(book.take_profit[0].qty - book.position) < 1e-9;
      if (counts_agree && covered && done(book)) return true;
    }
    return false;
  }
  Book Steady(const std::function<bool(const Book&)>& done) {
    Book book;
    if (!WaitForSteadyState(done, book))
      ADD_FAILURE() << "no steady state: " << book.ladder.size() << " ladder orders, " << book.take_profit.size()
                    << " closing orders, position " << book.position << "; the bot lists "
                    << LastCount(bot_->Output(), kLadderLine) << " and " << LastCount(bot_->Output(), kClosingLine);
    return book;
  }

  // Ladder levels placed twice: opening orders of one price and quantity in the history,
  // but for those of `replaced`, a ladder cancelled outside the bot and placed again.
  int DoubledLevels(const std::vector<SimOrder>& replaced = {}) {
    const auto was_replaced = [&](const SimOrder& order) {
      return std::any_of(replaced.begin(), replaced.end(), [&](const SimOrder& r) { return r.id == order.id; });
    };
    std::map<std::pair<double, double>, int> placed;
    for (const SimOrder& order : Orders(false))
      if (order.opening && !was_replaced(order)) ++placed[{order.price, order.qty}];
    return static_cast<int>(std::count_if(placed.begin(), placed.end(), [](const auto& p) { return p.second > 1; }));
  }

  // The ladder stands and its first level has filled; the take-profit covers the position.
  Book OpenPositionWithTakeProfit() {
    StartBot();
    const Book book = Steady([](const Book& b) { return b.ladder.size() == 4; });
    if (book.ladder.empty()) return book;
    Cross(book.ladder.at(0));
    return Steady([](const Book& b) { return b.position > 0 && b.take_profit.size() == 1; });
  }

  // Kills the bot once the simulator holds the request the test set it to hold: the kill
  // lands while that request is on its way and nothing after it has been sent.
  void KillWhenHeld() {
    ASSERT_TRUE(WaitUntilHeld(*bot_, *sim_)) << "no request held";
    KillBot();
  }

  // A flat position and a whole ladder of which no order belongs to `old`.
  static bool NewLadderStands(const Book& book, const Book& old) {
    for (const SimOrder& gone : old.ladder)
      for (const SimOrder& open : book.ladder)
        if (open.id == gone.id) return false;
    return book.position < 1e-9 && book.ladder.size() == 4;
  }
  bool WaitForNewLadder(const Book& old, Book& book) {
    return WaitForSteadyState([&](const Book& b) { return NewLadderStands(b, old); }, book);
  }

  // The first level of the ladder in `book` fills: its take-profit lies above the fill.
  void ExpectFirstTakeProfitAboveCost(const Book& ladder, Tally& tally) {
    const SimOrder first = ladder.ladder.at(0);
    Cross(first);
    Book book;
    if (!WaitForSteadyState([](const Book& b) { return b.position > 0 && b.take_profit.size() == 1; }, book)) {
      ++tally.untracked;
      ADD_FAILURE() << "no take-profit for the new cycle's first fill";
      return;
    }
    if (!(book.take_profit[0].price > first.price)) {
      ++tally.take_profits_at_a_loss;
      ADD_FAILURE() << "take-profit " << book.take_profit[0].price << " for a fill at " << first.price;
    }
    EXPECT_DOUBLE_EQ(book.take_profit[0].price, Dec::Mul(Dec::FromText(FormatPrice(first.price)), Dec::FromText("1.01"))
                                                    .FloorTo(Dec::FromText("0.01"))
                                                    .ToDouble());
  }

  void PrintMeasured(const Tally& tally, const std::vector<SimOrder>& replaced) {
    const int doubled = DoubledLevels(replaced);
    std::cout << "[ MEASURED ] " << ::testing::UnitTest::GetInstance()->current_test_info()->name() << ": "
              << tally.missed_wins << " missed win(s), " << tally.take_profits_at_a_loss
              << " take-profit(s) at a loss, " << doubled << " doubled level(s), " << tally.untracked
              << " untracked\n";
    EXPECT_EQ(doubled, 0);
  }

  // A new ladder stands in place of the one in `old`, and its first level's take-profit lies
  // above that level's fill. When no new ladder stands, `failure` says what went wrong and
  // the tally counts it in `missing`. `replaced`: a ladder cancelled outside the bot, whose
  // levels the new ladder places again.
  void ExpectNewLadderAndTakeProfitAboveCost(const Book& old, const std::string& failure, int Tally::*missing,
                                             const std::vector<SimOrder>& replaced = {}) {
    Tally tally;
    Book book;
    if (WaitForNewLadder(old, book)) {
      ExpectFirstTakeProfitAboveCost(book, tally);
    } else {
      ++(tally.*missing);
      ADD_FAILURE() << failure << ": the exchange holds " << book.ladder.size() << " ladder orders and position "
                    << book.position << ", the bot lists " << LastCount(bot_->Output(), kLadderLine);
    }
    PrintMeasured(tally, replaced);
  }

  // The take-profit of `before` filled and the bot was killed. After the restart the cycle
  // is won: its ladder gone, a new ladder standing.
  void ExpectWonAfterTheRestart(const Book& before) {
    ExpectNewLadderAndTakeProfitAboveCost(before, "the won cycle was not ended", &Tally::missed_wins);
  }

  // A position with its take-profit (`before`); the take-profit fills, and the bot is
  // killed while the simulator holds its next request of `method` to `path`.
  void KillAfterTheFillWhileHeld(const std::string& method, const std::string& path, Book& before) {
    before = OpenPositionWithTakeProfit();
    ASSERT_EQ(before.take_profit.size(), 1u);
    sim_->Hold(method, path);
    Cross(before.take_profit.at(0));
    KillWhenHeld();
  }

  // Killed while the third ladder create is held, with the ladder's cycle saved.
  void KillWhileTheThirdLevelIsOnItsWay() {
    sim_->Hold(venue().create_method, venue().create_path, 1, 2);
    StartBot();
    ASSERT_NO_FATAL_FAILURE(KillWhenHeld());
    ASSERT_EQ(ReadBook().ladder.size(), 2u);
  }

  // Killed while the create of the take-profit for the ladder's first fill is held.
  void KillWhileTheTakeProfitIsOnItsWay() {
    StartBot();
    const Book book = Steady([](const Book& b) { return b.ladder.size() == 4; });
    ASSERT_EQ(book.ladder.size(), 4u);
    sim_->Hold(venue().create_method, venue().create_path);
    Cross(book.ladder.at(0));
    ASSERT_NO_FATAL_FAILURE(KillWhenHeld());
  }

  // One take-profit covers the position, and the bot lists what the exchange holds.
  void ExpectOneTakeProfit() { Steady([](const Book& b) { return b.position > 0 && b.take_profit.size() == 1; }); }

  // The restart completes the ladder of the same cycle, each level once.
  void ExpectTheSameLadderCompleted(const std::string& cycle) {
    Steady([](const Book& b) { return b.ladder.size() == 4; });
    EXPECT_EQ(Saved("TIME_FIRST_ORDER"), cycle);
    EXPECT_EQ(bot_->Output().find(kNewCycle), std::string::npos);
    EXPECT_EQ(DoubledLevels(), 0);
  }

  ScratchDir dir_;
  SimProcess exchange_;
  std::unique_ptr<SimControl> sim_;
  std::unique_ptr<ChildProcess> bot_;
};

// The third level's create lands before the restart: the restart adopts it.
TEST_P(FuturesKillE2e, LadderCreateOnItsWayLandsBeforeTheRestart) {
  ASSERT_NO_FATAL_FAILURE(KillWhileTheThirdLevelIsOnItsWay());
  EXPECT_EQ(sim_->Release(), 1u);
  ASSERT_EQ(ReadBook().ladder.size(), 3u);
  const std::string cycle = Saved("TIME_FIRST_ORDER");
  StartBot();
  ExpectTheSameLadderCompleted(cycle);
}

// The third level's create lands once the restart has placed that level itself: the
// exchange refuses the copy by its client order id.
TEST_P(FuturesKillE2e, LadderCreateOnItsWayLandsAfterTheRestartPlacedTheLevel) {
  ASSERT_NO_FATAL_FAILURE(KillWhileTheThirdLevelIsOnItsWay());
  const std::string cycle = Saved("TIME_FIRST_ORDER");
  StartBot();
  ExpectTheSameLadderCompleted(cycle);
  EXPECT_EQ(sim_->Release(), 1u);
  ExpectTheSameLadderCompleted(cycle);
}

// The take-profit's create lands before the restart: the restart adopts it.
TEST_P(FuturesKillE2e, TakeProfitCreateOnItsWayLandsBeforeTheRestart) {
  ASSERT_NO_FATAL_FAILURE(KillWhileTheTakeProfitIsOnItsWay());
  EXPECT_EQ(sim_->Release(), 1u);
  StartBot();
  ExpectOneTakeProfit();
}

// The take-profit's create lands once the restart has placed a take-profit itself: the
// restart sent it under the same client order id, so the exchange refuses the late copy.
TEST_P(FuturesKillE2e, TakeProfitCreateOnItsWayLandsAfterTheRestartPlacedItsOwn) {
  ASSERT_NO_FATAL_FAILURE(KillWhileTheTakeProfitIsOnItsWay());
  StartBot();
  ExpectOneTakeProfit();
  EXPECT_EQ(sim_->Release(), 1u);
  ExpectOneTakeProfit();
}

// The take-profit's create is acknowledged and the bot killed right after, while the
// create that follows it (the ladder's next level) is held; the restart comes before the
// exchange lists the take-profit (Bybit lists an order a while after its acknowledgement,
// ten minutes here, so the restart is always inside it; the others list it at once). The
// restart finds the take-profit by its client order id and adopts it: one closing order
// stands, sent once.
TEST_P(FuturesKillE2e, RestartBeforeTheTakeProfitIsListedAdoptsIt) {
  StartBot();
  const Book ladder = Steady([](const Book& b) { return b.ladder.size() == 4; });
  ASSERT_EQ(ladder.ladder.size(), 4u);
  if (venue().linear_category) sim_->Call("switches", {{"list_delay_ms", 600000}});
  sim_->Hold(venue().create_method, venue().create_path, 1, 1);
  Cross(ladder.ladder.at(0));
  ASSERT_NO_FATAL_FAILURE(KillWhenHeld());
  ASSERT_EQ(CountOf(bot_->Output(), " + CLOSE POSITION ORDER CREATE ID : "), 1u);
  StartBot();
  const Book book = Steady([](const Book& b) { return b.position > 0 && b.take_profit.size() == 1; });
  int closing_orders = 0;
  for (const SimOrder& order : Orders(false)) closing_orders += order.opening ? 0 : 1;
  std::cout << "[ MEASURED ] " << venue().name << ": " << closing_orders << " closing order(s) sent, "
            << book.take_profit.size() << " open\n";
  EXPECT_EQ(closing_orders, 1);
  ASSERT_EQ(book.take_profit.size(), 1u);
  if (venue().linear_category) sim_->Call("switches", {{"list_delay_ms", 0}});
  ExpectOneTakeProfit();
  EXPECT_EQ(ReadBook().take_profit.at(0).id, book.take_profit.at(0).id);
}

// A restart with a take-profit that is right sends nothing.
TEST_P(FuturesKillE2e, RestartKeepsATakeProfitThatIsRight) {
  Book book = OpenPositionWithTakeProfit();
  ASSERT_EQ(book.take_profit.size(), 1u);
  const std::string take_profit = book.take_profit.at(0).id;
  KillBot();
  sim_->ClearRequestLog();
  StartBot();
  book = Steady([](const Book& b) { return b.position > 0; });
  for (const auto& request : sim_->RequestLog()) {
    EXPECT_FALSE(request.method == venue().create_method && request.path == venue().create_path) << request.path;
    EXPECT_FALSE(request.method == venue().cancel_method && request.path == venue().cancel_path) << request.path;
  }
  ASSERT_EQ(book.take_profit.size(), 1u);
  EXPECT_EQ(book.take_profit[0].id, take_profit);
}

// The take-profit filled and the bot is killed while it asks the exchange about an order:
// it never saw the fill, and its ladder still stands.
TEST_P(FuturesKillE2e, KilledBeforeItSawTheTakeProfitFill) {
  Book before;
  ASSERT_NO_FATAL_FAILURE(KillAfterTheFillWhileHeld("GET", venue().read_path, before));
  EXPECT_EQ(sim_->Release(), 1u);  // a read: it changes nothing
  ASSERT_EQ(ReadBook().ladder.size(), before.ladder.size());
  StartBot();
  ExpectWonAfterTheRestart(before);
}

// The bot saw the win and is killed while its cancel-all is on its way; the cancel-all
// takes effect before the restart reads the exchange.
TEST_P(FuturesKillE2e, CancelAllOnItsWayLandsBeforeTheRestart) {
  Book before;
  ASSERT_NO_FATAL_FAILURE(KillAfterTheFillWhileHeld(venue().cancel_all_method, venue().cancel_all_path, before));
  EXPECT_EQ(sim_->Release(), 1u);
  ASSERT_TRUE(ReadBook().ladder.empty());
  StartBot();
  ExpectWonAfterTheRestart(before);
}

// The same cancel-all lands once the restarted bot has won the cycle and stood the next
// ladder: it cancels that ladder, and the bot notices and stands a new one.
TEST_P(FuturesKillE2e, CancelAllOnItsWayLandsOnTheNextLadder) {
  Book before;
  ASSERT_NO_FATAL_FAILURE(KillAfterTheFillWhileHeld(venue().cancel_all_method, venue().cancel_all_path, before));
  StartBot();
  Book next;
  ASSERT_TRUE(WaitForNewLadder(before, next)) << "the won cycle was not ended";
  EXPECT_EQ(sim_->Release(), 1u);
  ASSERT_TRUE(ReadBook().ladder.empty());
  ExpectNewLadderAndTakeProfitAboveCost(next, "the ladder that the late cancel-all cancelled was not replaced",
                                        &Tally::untracked, next.ladder);
}

INSTANTIATE_TEST_SUITE_P(EachFuturesExchange, FuturesKillE2e, ::testing::ValuesIn(kVenues),
                         [](const auto& info) { return info.param.name; });

}  // namespace
