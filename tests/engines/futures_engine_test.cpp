// The futures engine, pass by pass, against the simulated futures exchanges: the
// market is moved between passes, and the orders and position on the exchange, the saved
// run state and the console are checked.
#include "bot/bot_futures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bot/bot_settings.h"
#include "bot/vanished_orders.h"
#include "engines/scenario_checks.h"
#include "state/var_bot.h"
#include "platform/console.h"
#include "platform/ini_file.h"
#include "platform/number_text.h"
#include "sim/decimal.h"
#include "sim/sim_client.h"
#include "unit/scratch_dir.h"

namespace {

using vexlor::sim::Dec;
using vexlor::sim::FaultSpec;
using vexlor::sim::Json;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;
using scenario_checks::LastLineStartingWith;
using scenario_checks::Levels;
using scenario_checks::LinesHolding;
using scenario_checks::TimesPrinted;

// The exchange a scenario runs on: its simulator venue, identifier, symbol, order path and
// its names in API.ini.
struct FuturesVenue {
  std::string name;
  std::string kind;
  std::string exchange;
  std::string symbol;
  std::string order_path;
  std::string key_name;
  std::string secret_name;
  std::string host_key;
};

const FuturesVenue kBinance{"Binance",        "binance_futures", "BINANCE_F",      "BTCUSDT",
                            "/fapi/v1/order", "BINANCE_KEY",     "SECRET_BINANCE", "BINANCE_F"};
const FuturesVenue kCommex{"Commex",         "commex_futures", "COMMEX_F",      "BTCUSDT",
                           "/fapi/v1/order", "COMMEX_KEY",     "SECRET_COMMEX", "COMMEX_F"};
const FuturesVenue kBingX{"BingX",     "bingx",        "BINGX_F", "BTC-USDT", "/openApi/swap/v2/trade/order",
                          "BINGX_KEY", "SECRET_BINGX", "BINGX"};

// The worked example: balance 100 at leverage 10, half of it for the cycle (500), 10 % of
// that for the first level 1 % beyond the market, each next level 2 % + 0.5 % more further
// away and 20 % larger; take-profit 1 %, stop-loss 5 % of the balance, reload 3 % away.
const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> kSettings = {
    {"SETTINGS",
     {{"OPEN_ORDERS", "4"},
      {"FIRST_STEP", "1"},
      {"ORDERS_STEP", "2"},
      {"PLUS_STEP", "0.5"},
      {"RELOAD_ORDERS", "3"},
      {"DEPOSIT_ORDER", "10"},
      {"MARTINGALE", "20"},
      {"DEPOSIT_LIMIT", "50"},
      {"PROFIT", "1"},
      {"STOPLOSS", "5"},
      {"X2", "0"}}},
    {"INDICATOR", {{"ENABLED_RSI", "0"}}},
    {"RSI",
     {{"LENGTH_RSI", "14"},
      {"LENGTH_RSI_1H", "0"},
      {"DATA_FOR_RSI", "CLOSE"},
      {"CB_TIME_FRAME", "15m"},
      {"RSI_OPEN_LONG", "30"},
      {"RSI_CLOSE_LONG", "50"},
      {"RSI_OPEN_SHORT", "70"},
      {"RSI_CLOSE_SHORT", "50"},
      {"RSI_OPEN_1H", "30"},
      {"RSI_CLOSE_1H", "50"},
      {"NEXT_ORDER_RSI", "0"}}},
    {"MARGIN SETTINGS", {{"CREDIT", "10"}, {"POSITION_MODE", "OneWay"}}},
    {"TIMEOUT SETTINGS", {{"HTTP_TIMEOUT", "0"}}},
    {"BOT", {{"STOP", "0"}, {"FASTSTOP", "0"}}},
};

std::map<std::string, std::string> FormFields(const std::string& body) {
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string field = body.substr(start, end - start);
    const size_t equals = field.find('=');
    if (equals != std::string::npos) fields[field.substr(0, equals)] = field.substr(equals + 1);
    start = end + 1;
  }
  return fields;
}

// The next request of `method` to `path` fails with status 500.
FaultSpec ServerErrorOnce(const std::string& method, const std::string& path) {
  FaultSpec fault;
  fault.method = method;
  fault.path = path;
  return fault;
}

// A Binance answer to the order read that still shows the take-profit open: the check saw
// it before its fill.
FaultSpec TakeProfitStillOpen(int64_t id) {
  FaultSpec fault = ServerErrorOnce("GET", "/fapi/v1/order");
  fault.status = 200;
  fault.body = R"({"orderId":)" + std::to_string(id) +
               R"(,"symbol":"BTCUSDT","status":"NEW","origQty":"0.506","executedQty":"0","side":"SELL"})";
  return fault;
}

// The next `count` position reads still show the first level's long: the fill that closed
// it is not in them yet.
FaultSpec PositionBeforeFill(int count) {
  FaultSpec fault = ServerErrorOnce("GET", "/fapi/v2/positionRisk");
  fault.status = 200;
  fault.count = count;
  fault.body =
      R"([{"symbol":"BTCUSDT","positionAmt":"0.506","entryPrice":"99","unRealizedProfit":"0","notional":"50.094",)"
      R"("positionSide":"BOTH"}])";
  return fault;
}

struct Order {
  int64_t id;
  std::string side;
  double price;
  double qty;
};

class FuturesEngine : public ::testing::Test {
 protected:
  explicit FuturesEngine(const FuturesVenue& on = kBinance) : venue(on) {}

  void SetUp() override {
    ResetVarBot();
    sim.AddSymbol(symbol, "BTC", "USDT",
                  {{"tick_size", "0.01"}, {"step_size", "0.001"}, {"min_qty", "0.001"}, {"min_notional", "5"}});
    sim.SetPrice(symbol, "100.00", "100.01");
    sim.SetBalance("USDT", "100");
    // Without fees the take-profit prices are the fill prices moved by PROFIT alone.
    sim.SetFee("0");
    WriteFileBytes("API.ini", "[API_KEY]\n" + venue.key_name + "=" + sim.ApiKey() + "\n[API_SECRET]\n" +
                                  venue.secret_name + "=" + sim.ApiSecret() + "\n[HOSTS]\n" + venue.host_key + "=" +
                                  sim.BaseUrl() + "\nCA_FILE=" + sim.CaFile() + "\n");
  }
  void TearDown() override {
    // What the bot printed explains a failure best.
    if (HasFailure())
      for (const std::string& text : console.Texts()) std::cerr << text << '\n';
    ResetVarBot();
  }

  std::string SettingsFile() const { return "SETTINGS/USDT_BTC_" + venue.exchange + "_" + direction + ".ini"; }
  void WriteSettings(const std::map<std::string, std::string>& changes = {}) {
    std::string text;
    for (const auto& [section, keys] : kSettings) {
      text += "[" + section + "]\n";
      for (const auto& [key, value] : keys) {
        const auto change = changes.find(key);
        text += key + "=" + (change == changes.end() ? value : change->second) + "\n";
      }
    }
    WriteFileBytes(SettingsFile(), text);
  }
  // An edit of the settings file by hand while the bot runs.
  void Edit(const std::string& section, const std::string& key, const std::string& value) {
    IniFile file = IniFile::Load(SettingsFile());
    file.Write(section, key, value);
    file.Save();
  }
  std::string Saved(const std::string& key) { return IniFile::Load(SettingsFile()).Read("SAVE", key).value_or(""); }

  // What the program does before it hands control to the engine, then the engine's start.
  void Start() {
    QUOTE_ASSET = "USDT";
    BASE_ASSET = "BTC";
    EXCHANGE = venue.exchange;
    DIRECTION = direction;
    TIME_FIRST_ORDER = NowUtcMs();
    ASSERT_TRUE(LoadSettingsAtStart());
    FuturesBotStart();
  }
  // A new process: only the settings file and the exchange survive.
  void Restart() {
    ResetVarBot();
    Start();
  }
  void Pass(int passes = 1) {
    for (int i = 0; i < passes; ++i) ASSERT_TRUE(FuturesBotPass());
  }

  bool IsLong() const { return direction == "L"; }
  std::string OpeningSide() const { return IsLong() ? "BUY" : "SELL"; }
  std::string ClosingSide() const { return IsLong() ? "SELL" : "BUY"; }

  // Open orders of one side, nearest to the market first.
  std::vector<Order> OpenOrders(const std::string& side) {
    std::vector<Order> orders;
    for (const Json& order : sim.OpenOrders(symbol)) {
      if (order["side"] != side) continue;
      orders.push_back({order["orderId"].get<int64_t>(), side,
                        Dec::FromText(order["price"].get<std::string>()).ToDouble(),
                        Dec::FromText(order["origQty"].get<std::string>()).ToDouble()});
    }
    std::sort(orders.begin(), orders.end(),
              [](const Order& a, const Order& b) { return a.side == "BUY" ? a.price > b.price : a.price < b.price; });
    return orders;
  }
  std::vector<Order> Ladder() { return OpenOrders(OpeningSide()); }
  std::vector<Order> TakeProfits() { return OpenOrders(ClosingSide()); }
  std::vector<int64_t> OpenIds() {
    std::vector<int64_t> ids;
    for (const Json& order : sim.OpenOrders(symbol)) ids.push_back(order["orderId"].get<int64_t>());
    return ids;
  }

  // The market moves just far enough that a resting order at `price` on `side` fills.
  void CrossOrderAt(const std::string& side, double price) {
    if (side == "BUY")
      sim.SetPrice(symbol, FormatFixed(price - 0.01, 2), FormatFixed(price, 2));
    else
      sim.SetPrice(symbol, FormatFixed(price, 2), FormatFixed(price + 0.01, 2));
  }
  void Cross(const Order& order) { CrossOrderAt(order.side, order.price); }
  void SetMark(const std::string& mark) { sim.Call("mark", {{"symbol", symbol}, {"mark", mark}}); }

  double PositionAmount() {
    const Json state = sim.State();
    double amount = 0;
    for (const Json& entry : state.at("model").at("markets").at(symbol).at("positions"))
      amount += std::stod(entry["positionAmt"].get<std::string>());
    return amount;
  }

  // Every order the bot sent, as its fields on the wire.
  std::vector<std::map<std::string, std::string>> SentOrders() {
    std::vector<std::map<std::string, std::string>> orders;
    for (const auto& request : sim.RequestLog())
      if (request.method == "POST" && request.path == venue.order_path) orders.push_back(FormFields(request.body));
    return orders;
  }
  std::vector<std::string> Requests() {
    std::vector<std::string> requests;
    for (const auto& request : sim.RequestLog())
      if (request.path.rfind("/_sim", 0) != 0) requests.push_back(request.method + " " + request.path);
    return requests;
  }

  // The take-profit price of a position built from these fills: their cost moved by PROFIT.
  double TakeProfitPrice(const std::vector<Order>& fills, double profit = 1) {
    double quote = 0;
    double qty = 0;
    for (const Order& fill : fills) {
      quote += fill.price * fill.qty;
      qty += fill.qty;
    }
    return IsLong() ? CutDec((quote * profit / 100 + quote) / qty, 2) : CutDec((quote - quote * profit / 100) / qty, 2);
  }

  void WaitForNextSecond() {
    const int64_t now = NowUtcMs();
    while (NowUtcMs() == now) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  bool Printed(const std::string& text) {
    const auto texts = console.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  bool PrintedIn(int color, const std::string& text) {
    const auto& lines = console.Lines();
    return std::find(lines.begin(), lines.end(), ConsoleLine{color, text}) != lines.end();
  }

  // Up to an open take-profit for the first level; the ladder has grown back to four.
  Order OpenPositionWithTakeProfit() {
    Start();
    Pass();
    const Order first = Ladder().at(0);
    Cross(first);
    Pass();
    return first;
  }

  std::string direction = "L";
  const FuturesVenue& venue;
  const std::string symbol = venue.symbol;
  SimServer sim{SimOptions{.venues = {venue.kind}}};
  ScratchDir dir;
  ConsoleCapture console;
};

TEST_F(FuturesEngine, StartSetsTheAccountUpOnceThenReadsOrdersAndRules) {
  WriteSettings({{"POSITION_MODE", "Hedge"}});
  Start();
  EXPECT_EQ(Requests(), (std::vector<std::string>{"POST /fapi/v1/positionSide/dual", "POST /fapi/v1/marginType",
                                                  "POST /fapi/v1/leverage", "GET /fapi/v1/positionSide/dual",
                                                  "GET /fapi/v1/openOrders", "GET /fapi/v1/openAlgoOrders",
                                                  "GET /fapi/v1/exchangeInfo"}));
  const auto log = sim.RequestLog();
  EXPECT_EQ(log[0].body.rfind("dualSidePosition=true&", 0), 0u);
  EXPECT_EQ(FormFields(log[2].body)["leverage"], "10");
  EXPECT_EQ(DEC_PRICE, 2);
  EXPECT_EQ(DEC_MIN_VAL_2, 3);
}

// Anything but the two position modes would send orders without a position side.
TEST_F(FuturesEngine, UnknownPositionModeIsRefusedBeforeAnythingIsSent) {
  WriteSettings({{"POSITION_MODE", "oneway"}});
  EXPECT_THROW(Start(), std::runtime_error);
  EXPECT_EQ(Requests(), std::vector<std::string>{});
}

TEST_F(FuturesEngine, LadderOfTheWorkedExampleGoesOutInFixedForm) {
  WriteSettings();
  Start();
  Pass();
  const auto sent = SentOrders();
  ASSERT_EQ(sent.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> levels = {
      {"99.00", "0.506"}, {"96.52", "0.624"}, {"93.62", "0.773"}, {"90.34", "0.962"}};
  for (size_t i = 0; i < levels.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].at("positionSide"), "BOTH");
    EXPECT_EQ(sent[i].at("side"), "BUY");
    EXPECT_EQ(sent[i].at("type"), "LIMIT");
    EXPECT_EQ(sent[i].at("price"), levels[i].first);
    EXPECT_EQ(sent[i].at("quantity"), levels[i].second);
  }
  EXPECT_EQ(OPEN_POSITION_ORDERS.size(), 4u);
  EXPECT_EQ(Saved("USES_DEPOSIT"), "500");
  EXPECT_EQ(Saved("STOPLOOS_DEPOSIT"), "100");
  EXPECT_EQ(Saved("LAST_POSITION_VOLUME"), "0");
  EXPECT_TRUE(PrintedIn(kYellow, " \"NEW\" WE WORK ON THE CREATION OF ORDERS "));
  EXPECT_TRUE(PrintedIn(kGreen, " + OPEN POSITION ORDER CREATE ID : " + FormatInt(Ladder()[0].id) + " PRICE : 99"));
  // The status block.
  EXPECT_TRUE(PrintedIn(kYellow, " ASKS : 100.01 BIDS : 100"));
  EXPECT_TRUE(PrintedIn(kYellow, " PRICE RELOAD : 103"));
  EXPECT_TRUE(PrintedIn(kYellow, " BALANS USDT : 100"));
  EXPECT_TRUE(PrintedIn(kYellow, " USES_DEPOSIT 500"));
  EXPECT_TRUE(PrintedIn(kCyan, " POSITION VOLUME : 0"));
  EXPECT_TRUE(PrintedIn(kRed, " STOPLOOS PNL : -5"));
  EXPECT_TRUE(PrintedIn(kGreen, " OPEN POSITION ORDER : 4"));
  EXPECT_TRUE(PrintedIn(kRed, " CLOSE POSITION ORDER : 0"));

  // A full ladder waits for a position before it grows.
  Pass();
  EXPECT_EQ(SentOrders().size(), 4u);
}

// A whole cycle in each position mode and direction: the ladder, a fill opens the position,
// one take-profit covers it and is replaced when the position grows, the take-profit fills,
// the rest is cancelled and the next cycle starts with a take-profit of its own trades only.
struct CycleCase {
  std::string position_mode;
  std::string direction;
  std::string position_side;
  const FuturesVenue* venue = &kBinance;
};

void PrintTo(const CycleCase& c, std::ostream* out) {
  *out << c.venue->name << " " << c.position_mode << " " << c.direction;
}

class FuturesCycle : public FuturesEngine, public ::testing::WithParamInterface<CycleCase> {
 protected:
  FuturesCycle() : FuturesEngine(*GetParam().venue) { direction = GetParam().direction; }
  void WriteModeSettings(std::map<std::string, std::string> changes = {}) {
    changes["POSITION_MODE"] = GetParam().position_mode;
    WriteSettings(changes);
  }
};

TEST_P(FuturesCycle, RunsFromLadderToTakeProfitAndStartsAgain) {
  direction = GetParam().direction;
  WriteSettings({{"POSITION_MODE", GetParam().position_mode}});
  Start();
  Pass();
  const std::vector<Order> ladder = Ladder();
  ASSERT_EQ(ladder.size(), 4u);
  for (const auto& sent : SentOrders()) EXPECT_EQ(sent.at("positionSide"), GetParam().position_side);
  const std::string first_cycle = Saved("TIME_FIRST_ORDER");

  Cross(ladder[0]);
  Pass();
  std::vector<Order> take_profit = TakeProfits();
  ASSERT_EQ(take_profit.size(), 1u);
  EXPECT_DOUBLE_EQ(take_profit[0].qty, ladder[0].qty);
  EXPECT_DOUBLE_EQ(take_profit[0].price, TakeProfitPrice({ladder[0]}));
  EXPECT_EQ(SentOrders().back().at("positionSide"), GetParam().position_side);
  EXPECT_EQ(Saved("LAST_POSITION_VOLUME"), FormatGeneral(ladder[0].qty));

  // The position grows: the take-profit is replaced, never doubled.
  Cross(ladder[1]);
  Pass();
  take_profit = TakeProfits();
  ASSERT_EQ(take_profit.size(), 1u);
  EXPECT_DOUBLE_EQ(take_profit[0].qty, ladder[0].qty + ladder[1].qty);
  EXPECT_DOUBLE_EQ(take_profit[0].price, TakeProfitPrice({ladder[0], ladder[1]}));
  EXPECT_EQ(CLOSE_POSITION_ORDERS.size(), 1u);
  // Levels 3 and 4, and the fifth added while the position was open; a sixth would pass
  // USES_DEPOSIT.
  EXPECT_EQ(OPEN_POSITION_ORDERS.size(), 3u);

  // The take-profit fills: the rest is cancelled and a new ladder placed.
  Cross(take_profit[0]);
  Pass();
  EXPECT_TRUE(Printed(" ! ORDER FIILED !"));
  EXPECT_DOUBLE_EQ(PositionAmount(), 0);
  const std::vector<Order> next = Ladder();
  ASSERT_EQ(next.size(), 4u);
  for (const Order& order : next) {
    EXPECT_NE(order.id, ladder[2].id);
    EXPECT_NE(order.id, ladder[3].id);
  }
  EXPECT_TRUE(TakeProfits().empty());
  EXPECT_NE(Saved("TIME_FIRST_ORDER"), first_cycle);
  EXPECT_EQ(Saved("LAST_POSITION_VOLUME"), "0");

  // The new cycle's take-profit counts its own fill only.
  Cross(next[0]);
  Pass();
  take_profit = TakeProfits();
  ASSERT_EQ(take_profit.size(), 1u);
  EXPECT_DOUBLE_EQ(take_profit[0].qty, next[0].qty);
  EXPECT_DOUBLE_EQ(take_profit[0].price, TakeProfitPrice({next[0]}));
}

INSTANTIATE_TEST_SUITE_P(
    ModesAndDirections, FuturesCycle,
    ::testing::Values(CycleCase{"OneWay", "L", "BOTH"}, CycleCase{"OneWay", "S", "BOTH"},
                      CycleCase{"Hedge", "L", "LONG"}, CycleCase{"Hedge", "S", "SHORT"},
                      CycleCase{"OneWay", "L", "BOTH", &kCommex}, CycleCase{"OneWay", "S", "BOTH", &kCommex},
                      CycleCase{"Hedge", "L", "LONG", &kCommex}, CycleCase{"Hedge", "S", "SHORT", &kCommex},
                      CycleCase{"OneWay", "L", "BOTH", &kBingX}, CycleCase{"OneWay", "S", "BOTH", &kBingX},
                      CycleCase{"Hedge", "L", "LONG", &kBingX}, CycleCase{"Hedge", "S", "SHORT", &kBingX}),
    [](const auto& info) { return info.param.venue->name + info.param.position_mode + info.param.direction; });

// With the RSI filter on, a cycle starts only on a signal of the main filter.
struct RsiCase {
  std::vector<double> closes;
  bool signal;
};

void PrintTo(const RsiCase& c, std::ostream* out) { *out << (c.signal ? "signal" : "no signal"); }

class FuturesRsi : public FuturesEngine, public ::testing::WithParamInterface<RsiCase> {};

TEST_P(FuturesRsi, StartsACycleOnlyOnASignal) {
  WriteSettings({{"ENABLED_RSI", "1"}});
  sim.SetCloses(symbol, "15m", GetParam().closes);
  Start();
  Pass();
  EXPECT_EQ(Ladder().size(), GetParam().signal ? 4u : 0u);
  const auto& lines = console.Lines();
  const auto rsi = std::find_if(lines.begin(), lines.end(),
                                [](const ConsoleLine& line) { return line.text.starts_with(" PREVIOUS RSI : "); });
  ASSERT_NE(rsi, lines.end());
  EXPECT_EQ(rsi->color, GetParam().signal ? kGreen : kRed);
  EXPECT_EQ(rsi->text, " PREVIOUS RSI : " + FormatGeneral(PREVIOUS_RSI) + " CURRENT RSI : " + FormatGeneral(CURRENT_RSI));
}

// Closing prices whose RSI (length 14) moves up inside the band 30..50, and steadily rising
// prices (RSI 100, above the band).
INSTANTIATE_TEST_SUITE_P(
    SignalOrNot, FuturesRsi,
    ::testing::Values(RsiCase{{100, 99, 100, 98, 99, 97, 98, 96, 97, 95, 96, 94, 95, 93, 94, 95}, true},
                      RsiCase{{100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115}, false}));

// Trades are asked for from the cycle's start in whole seconds. A take-profit that fills in
// the second in which the next cycle begins must not count towards that cycle's position:
// here it would pull the next take-profit far below the new entry.
TEST_F(FuturesEngine, NextCycleTakeProfitCountsOnlyItsOwnTrades) {
  WriteSettings();
  OpenPositionWithTakeProfit();
  WaitForNextSecond();
  Cross(TakeProfits().at(0));
  Pass();
  const std::vector<Order> next = Ladder();
  ASSERT_EQ(next.size(), 4u);
  Cross(next[0]);
  Pass();
  Cross(next[1]);
  Pass();
  const std::vector<Order> take_profit = TakeProfits();
  ASSERT_EQ(take_profit.size(), 1u);
  EXPECT_DOUBLE_EQ(take_profit[0].qty, next[0].qty + next[1].qty);
  EXPECT_DOUBLE_EQ(take_profit[0].price, TakeProfitPrice({next[0], next[1]}));
}

// Position 0.5 at 100 (first level at the bid); the loss limit is 100 x 5 / 100 = 5.
struct StopLossCase {
  std::string mark;
  bool closes;
  const FuturesVenue* venue = &kBinance;
};

void PrintTo(const StopLossCase& c, std::ostream* out) { *out << c.venue->name << " mark " << c.mark; }

class FuturesStopLoss : public FuturesEngine, public ::testing::WithParamInterface<StopLossCase> {
 protected:
  FuturesStopLoss() : FuturesEngine(*GetParam().venue) {}
};

TEST_P(FuturesStopLoss, ClosesAtMarketWhenTheLossReachesTheLimit) {
  WriteSettings({{"FIRST_STEP", "0"}});
  const Order first = OpenPositionWithTakeProfit();
  ASSERT_EQ(first.qty, 0.5);
  ASSERT_EQ(TakeProfits().size(), 1u);
  const std::vector<int64_t> before = OpenIds();
  const size_t sent_before = SentOrders().size();
  SetMark(GetParam().mark);
  console.Clear();
  Pass();
  const auto sent = SentOrders();
  const bool closed = sent.size() > sent_before && sent[sent_before].at("type") == "MARKET";
  EXPECT_EQ(closed, GetParam().closes);
  EXPECT_EQ(PrintedIn(kRed, " !!! MARKET CLOSE POSITION !!!"), GetParam().closes);
  if (closed) {
    EXPECT_EQ(sent[sent_before].at("side"), "SELL");
    EXPECT_EQ(sent[sent_before].at("quantity"), "0.500");
    EXPECT_DOUBLE_EQ(PositionAmount(), 0);
    // Everything of the cycle is cancelled; a new cycle begins.
    for (int64_t id : OpenIds()) EXPECT_EQ(std::count(before.begin(), before.end(), id), 0);
    EXPECT_EQ(Ladder().size(), 4u);
  } else {
    EXPECT_EQ(OpenIds(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(AtAndOneCentShort, FuturesStopLoss,
                         ::testing::Values(StopLossCase{"90.00", true}, StopLossCase{"90.02", false},
                                           StopLossCase{"90.00", true, &kBingX}, StopLossCase{"90.02", false, &kBingX}),
                         [](const auto& info) {
                           return info.param.venue->name + (info.param.closes ? "AtTheLimit" : "OneCentShort");
                         });

// The untouched ladder is rebuilt once the bid passes PRICE_RELOAD (103) strictly.
struct ReloadCase {
  std::string bid;
  bool reloads;
};

void PrintTo(const ReloadCase& c, std::ostream* out) { *out << "bid " << c.bid; }

class FuturesReload : public FuturesEngine, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(FuturesReload, RebuildsTheLadderFromTheNewPrice) {
  WriteSettings();
  Start();
  Pass();
  const std::vector<int64_t> before = OpenIds();
  ASSERT_EQ(before.size(), 4u);
  sim.SetPrice(symbol, GetParam().bid, FormatFixed(std::stod(GetParam().bid) + 0.01, 2));
  Pass();
  if (!GetParam().reloads) {
    EXPECT_EQ(OpenIds(), before);
    return;
  }
  const std::vector<Order> ladder = Ladder();
  ASSERT_EQ(ladder.size(), 4u);
  for (const Order& order : ladder) EXPECT_EQ(std::count(before.begin(), before.end(), order.id), 0);
  EXPECT_DOUBLE_EQ(ladder[0].price, 101.97);  // 103.01 less 1 %
}

INSTANTIATE_TEST_SUITE_P(AtAndPastTheReloadPrice, FuturesReload,
                         ::testing::Values(ReloadCase{"103.00", false}, ReloadCase{"103.01", true}));

TEST_P(FuturesCycle, StopWithoutPositionCancelsEverythingAndEnds) {
  WriteModeSettings();
  Start();
  Pass();
  Edit("BOT", "STOP", "1");
  EXPECT_FALSE(FuturesBotPass());
  EXPECT_TRUE(OpenIds().empty());
  EXPECT_TRUE(PrintedIn(kRed, " WORK PROCEDURE STOP BOT"));
  EXPECT_TRUE(PrintedIn(kRed, " BOT STOPED, CLOSE PROGRAMM!"));
  EXPECT_EQ(console.Lines().back(), (ConsoleLine{kWhite, ""}));
  EXPECT_EQ(ConsoleCurrentColor(), kYellow);
}

TEST_F(FuturesEngine, StopWithAPositionWaitsForTheTakeProfit) {
  WriteSettings();
  OpenPositionWithTakeProfit();
  Edit("BOT", "STOP", "1");
  Pass();
  EXPECT_EQ(TakeProfits().size(), 1u);
  EXPECT_FALSE(Printed(" WORK PROCEDURE STOP BOT"));
}

TEST_P(FuturesCycle, FastStopClosesThePositionAtMarketFirst) {
  WriteModeSettings();
  const Order first = OpenPositionWithTakeProfit();
  const size_t before = SentOrders().size();
  Edit("BOT", "FASTSTOP", "1");
  EXPECT_FALSE(FuturesBotPass());
  const auto sent = SentOrders();
  ASSERT_EQ(sent.size(), before + 1);
  EXPECT_EQ(sent.back().at("type"), "MARKET");
  EXPECT_EQ(sent.back().at("side"), ClosingSide());
  EXPECT_EQ(sent.back().at("positionSide"), GetParam().position_side);
  EXPECT_EQ(sent.back().at("quantity"), FormatFixed(first.qty, 3));
  EXPECT_DOUBLE_EQ(PositionAmount(), 0);
  EXPECT_TRUE(OpenIds().empty());
  EXPECT_TRUE(PrintedIn(kRed, " BOT STOPED, CLOSE PROGRAMM!"));
}

TEST_F(FuturesEngine, FastStopWithoutPositionSendsNoMarketOrder) {
  WriteSettings();
  Start();
  Pass();
  Edit("BOT", "FASTSTOP", "1");
  EXPECT_FALSE(FuturesBotPass());
  EXPECT_EQ(SentOrders().size(), 4u);
  EXPECT_TRUE(OpenIds().empty());
}

TEST_F(FuturesEngine, EditedProfitReplacesTheTakeProfitOnce) {
  WriteSettings();
  const Order first = OpenPositionWithTakeProfit();
  const int64_t old_take_profit = TakeProfits().at(0).id;
  Edit("SETTINGS", "PROFIT", "2");
  Pass();
  const std::vector<Order> take_profit = TakeProfits();
  ASSERT_EQ(take_profit.size(), 1u);
  EXPECT_NE(take_profit[0].id, old_take_profit);
  EXPECT_DOUBLE_EQ(take_profit[0].price, TakeProfitPrice({first}, 2));
  const size_t sent = SentOrders().size();
  Pass(2);
  EXPECT_EQ(SentOrders().size(), sent);
}

// A restart keeps a take-profit that is right: nothing is cancelled or sent again. Only a
// PROFIT edited while the bot was down replaces it, once.
TEST_P(FuturesCycle, RestartResumesTheCycleAndKeepsARightTakeProfit) {
  WriteModeSettings();
  const Order first = OpenPositionWithTakeProfit();
  const int64_t take_profit_id = TakeProfits().at(0).id;
  const std::string cycle = Saved("TIME_FIRST_ORDER");
  console.Clear();
  Restart();
  EXPECT_EQ(OPEN_POSITION_ORDERS.size(), 4u);
  EXPECT_EQ(CLOSE_POSITION_ORDERS.size(), 1u);
  sim.ClearRequestLog();
  Pass(2);
  EXPECT_FALSE(Printed(" \"NEW\" WE WORK ON THE CREATION OF ORDERS "));
  EXPECT_EQ(Saved("TIME_FIRST_ORDER"), cycle);
  for (const std::string& request : Requests()) EXPECT_NE(request.rfind("DELETE", 0), 0u) << request;
  EXPECT_EQ(SentOrders().size(), 0u);
  ASSERT_EQ(TakeProfits().size(), 1u);
  EXPECT_EQ(TakeProfits()[0].id, take_profit_id);
  EXPECT_EQ(Ladder().size(), 4u);

  Edit("SETTINGS", "PROFIT", "2");
  Restart();
  sim.ClearRequestLog();
  Pass(2);
  EXPECT_EQ(SentOrders().size(), 1u);
  const std::vector<Order> take_profit = TakeProfits();
  ASSERT_EQ(take_profit.size(), 1u);
  EXPECT_DOUBLE_EQ(take_profit[0].price, TakeProfitPrice({first}, 2));
  EXPECT_EQ(Ladder().size(), 4u);
  EXPECT_EQ(Saved("TIME_FIRST_ORDER"), cycle);
}

// A take-profit whose cancel fails stays the only closing order until it is confirmed gone.
TEST_F(FuturesEngine, TakeProfitWhoseCancelFailsIsNotDoubled) {
  WriteSettings();
  const Order first = OpenPositionWithTakeProfit();
  const int64_t old_take_profit = TakeProfits().at(0).id;
  const size_t sent = SentOrders().size();
  Edit("SETTINGS", "PROFIT", "2");
  sim.InjectFault(ServerErrorOnce("DELETE", "/fapi/v1/order"));
  Pass();
  EXPECT_EQ(SentOrders().size(), sent);
  ASSERT_EQ(TakeProfits().size(), 1u);
  EXPECT_EQ(TakeProfits()[0].id, old_take_profit);

  Pass();
  EXPECT_EQ(SentOrders().size(), sent + 1);
  ASSERT_EQ(TakeProfits().size(), 1u);
  EXPECT_DOUBLE_EQ(TakeProfits()[0].price, TakeProfitPrice({first}, 2));
}

// The take-profit filled, but its check failed: the pass sees a flat position with the
// take-profit still listed. No closing order goes out; the cycle is cleared and begins anew.
TEST_F(FuturesEngine, FlatPositionAfterAnUncheckedFillStartsACleanCycle) {
  WriteSettings();
  OpenPositionWithTakeProfit();
  const std::vector<int64_t> before = OpenIds();
  const size_t sent = SentOrders().size();
  Cross(TakeProfits().at(0));
  ASSERT_DOUBLE_EQ(PositionAmount(), 0);
  sim.InjectFault(ServerErrorOnce("GET", "/fapi/v1/order"));
  Pass();
  const auto orders = SentOrders();
  for (size_t i = sent; i < orders.size(); ++i) {
    EXPECT_EQ(orders[i].at("side"), "BUY");
    EXPECT_NE(std::stod(orders[i].at("quantity")), 0);
  }
  EXPECT_TRUE(TakeProfits().empty());
  const std::vector<int64_t> now_open = OpenIds();
  ASSERT_EQ(now_open.size(), 4u);
  for (int64_t id : now_open) EXPECT_EQ(std::count(before.begin(), before.end(), id), 0);
}

// The bot lists exactly the orders open on the exchange, each once.
void ExpectListsMatch(const std::vector<int64_t>& open) {
  std::vector<std::string> listed = OPEN_POSITION_ORDERS;
  listed.insert(listed.end(), CLOSE_POSITION_ORDERS.begin(), CLOSE_POSITION_ORDERS.end());
  std::vector<std::string> exchange;
  for (int64_t id : open) exchange.push_back(std::to_string(id));
  std::sort(listed.begin(), listed.end());
  std::sort(exchange.begin(), exchange.end());
  EXPECT_EQ(listed, exchange);
}

// The scenarios both exchanges of the Binance USD-M protocol run alike.
class BinanceStyleFuturesEngine : public FuturesEngine, public ::testing::WithParamInterface<const FuturesVenue*> {
 protected:
  BinanceStyleFuturesEngine() : FuturesEngine(*GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(, BinanceStyleFuturesEngine, ::testing::Values(&kBinance, &kCommex),
                         [](const auto& info) { return info.param->name; });

// A stretch of creates whose answers are lost (and lookups that fail): each is settled by
// its client order id; the ladder and the take-profit stand once each, all listed.
TEST_P(BinanceStyleFuturesEngine, LostCreateAnswersPlaceEachOrderOnce) {
  WriteSettings();
  Start();
  FaultSpec lost = ServerErrorOnce("POST", "/fapi/v1/order");
  lost.kind = "drop_after";
  lost.count = 6;
  sim.InjectFault(lost);
  FaultSpec failed_lookups = ServerErrorOnce("GET", "/fapi/v1/order");
  failed_lookups.count = 3;
  sim.InjectFault(failed_lookups);
  Pass();
  ASSERT_EQ(Ladder().size(), 4u);
  EXPECT_EQ(SentOrders().size(), 4u);  // each lost answer's order was found, none sent again
  ExpectListsMatch(OpenIds());

  const Order first = Ladder().at(0);
  Cross(first);
  sim.InjectFault(lost);
  Pass();
  Pass();
  ASSERT_EQ(TakeProfits().size(), 1u);
  EXPECT_DOUBLE_EQ(PositionAmount(), first.qty);
  ExpectListsMatch(OpenIds());
}

// A late answer: the order stands, its answer comes after the read timeout.
TEST_F(FuturesEngine, LateCreateAnswerIsAdoptedNotPlacedAgain) {
  WriteSettings({{"OPEN_ORDERS", "1"}});
  Start();
  FaultSpec late = ServerErrorOnce("POST", "/fapi/v1/order");
  late.kind = "late";
  late.delay_ms = 5500;
  sim.InjectFault(late);
  Pass();
  EXPECT_EQ(Ladder().size(), 1u);
  EXPECT_EQ(SentOrders().size(), 1u);
  ExpectListsMatch(OpenIds());
}

// The position mode set up at start stays in force: a typo or another mode written while
// the bot runs prints the error line naming the key, and trading goes on.
TEST_F(FuturesEngine, PositionModeEditedWhileRunningAppliesOnlyAfterARestart) {
  WriteSettings();
  OpenPositionWithTakeProfit();
  for (const char* mode : {"Oneway", "Hedge"}) {
    SCOPED_TRACE(mode);
    Edit("MARGIN SETTINGS", "POSITION_MODE", mode);
    console.Clear();
    Pass();
    EXPECT_TRUE(PrintedIn(kLightRed, std::string(" ! ERROR > POSITION_MODE \"") + mode +
                                         "\" applies after a restart; \"OneWay\" stays in force LoadSettings"));
    EXPECT_EQ(POSITION_MODE, "OneWay");
    EXPECT_EQ(TakeProfits().size(), 1u);
  }
}

// The exchanges that report the position mode: it is read back after the switch.
class ModeReadBack : public FuturesEngine, public ::testing::WithParamInterface<const FuturesVenue*> {
 protected:
  ModeReadBack() : FuturesEngine(*GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(, ModeReadBack, ::testing::Values(&kBinance, &kCommex, &kBingX),
                         [](const auto& info) { return info.param->name; });

// The account stays in hedge mode (a position is open, so the switch is refused): the bot
// refuses to start and says which mode the account is in.
TEST_P(ModeReadBack, AccountInAnotherModeIsRefusedAtStart) {
  sim.Call("account", {{"dual_side", true}});
  sim.Call("position", {{"symbol", symbol}, {"position_side", "LONG"}, {"amount", "0.5"}, {"entry_price", "100"}});
  WriteSettings();
  try {
    Start();
    ADD_FAILURE() << "started in the wrong mode";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("the account is in position mode Hedge, not OneWay"), std::string::npos)
        << error.what();
  }
  EXPECT_TRUE(SentOrders().empty());
}

// Without a CREDIT of 1 or more the ladder would be sized against a leverage never set: a
// value below 1 is refused with the settings, an empty one (the leverage left at 0) by the
// engine's start.
TEST_F(FuturesEngine, CreditMissingOrBelowOneIsRefusedAtStart) {
  for (const char* credit : {"0", "-3"}) {
    SCOPED_TRACE(credit);
    WriteSettings({{"CREDIT", credit}});
    ResetVarBot();
    EXPECT_FALSE(LoadSettingsAtStart());
  }
  WriteSettings({{"CREDIT", ""}});
  ResetVarBot();
  EXPECT_THROW(Start(), std::runtime_error);
  EXPECT_EQ(Requests(), std::vector<std::string>{});
}

// A position with no take-profit listed (the exchange refuses it for a while) is still
// guarded: after three passes one red line says so, and the stop-loss closes it.
TEST_F(FuturesEngine, StopLossClosesAPositionWithoutATakeProfit) {
  WriteSettings();
  Start();
  Pass();
  Cross(Ladder().at(0));
  FaultSpec refused = ServerErrorOnce("POST", "/fapi/v1/order");
  refused.status = 400;
  refused.body = R"({"code":-2019,"msg":"Margin is insufficient."})";
  refused.count = 3;
  sim.InjectFault(refused);
  Pass(3);
  ASSERT_TRUE(CLOSE_POSITION_ORDERS.empty());
  const std::string line = " ! POSITION 0.506 OPEN WITH NO TAKE PROFIT ORDER FOR 3 PASSES";
  EXPECT_TRUE(PrintedIn(kRed, line));
  SetMark("88");
  Pass();
  EXPECT_EQ(PositionAmount(), 0);
  const auto sent = SentOrders();
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const auto& order) { return order.at("type") == "MARKET"; }),
            1);
  const auto texts = console.Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), line), 1);
}

// Twelve seconds in which no create is answered although each is placed, first while the
// ladder goes out, then while the take-profit does: the position is the planned one and
// every open order is listed once.
TEST_F(FuturesEngine, TwelveSecondsOfLostAnswersOnEachCreatePath) {
  const auto lose_answers_for_12_seconds = [this] {
    FaultSpec lost = ServerErrorOnce("POST", "/fapi/v1/order");
    lost.kind = "drop_after";
    lost.count = 1000000;
    sim.InjectFault(lost);
    return std::thread([this] {
      std::this_thread::sleep_for(std::chrono::seconds(12));
      sim.ClearFaults();
    });
  };
  WriteSettings();
  Start();
  std::thread answers_back = lose_answers_for_12_seconds();
  Pass();
  answers_back.join();
  Pass();
  EXPECT_EQ(Ladder().size(), 4u);
  EXPECT_EQ(SentOrders().size(), 4u);
  ExpectListsMatch(OpenIds());
  std::printf("[ MEASURED ] 12 s of lost answers on ladder creates: %zu sent, %zu open\n", SentOrders().size(),
              OpenIds().size());

  const Order first = Ladder().at(0);
  Cross(first);
  answers_back = lose_answers_for_12_seconds();
  Pass();
  answers_back.join();
  Pass();
  EXPECT_EQ(TakeProfits().size(), 1u);
  EXPECT_DOUBLE_EQ(PositionAmount(), first.qty);
  ExpectListsMatch(OpenIds());
  std::printf("[ MEASURED ] 12 s of lost answers on take-profit creates: %zu open closing orders, position %s\n",
              TakeProfits().size(), FormatGeneral(PositionAmount()).c_str());
}

// The take-profit fills between the pass's check (which still saw it open) and its
// replacement for an edited PROFIT: the position is read again, found closed, and no new
// take-profit goes out.
TEST_F(FuturesEngine, TakeProfitFilledWhileReplacedPlacesNoOther) {
  WriteSettings();
  OpenPositionWithTakeProfit();
  const Order take_profit = TakeProfits().at(0);
  const size_t sent_before = SentOrders().size();
  sim.InjectFault(TakeProfitStillOpen(take_profit.id));
  // The pass reads the position before the fill lands...
  sim.InjectFault(PositionBeforeFill(1));
  Edit("SETTINGS", "PROFIT", "2");
  // ...and its check of the take-profit before the fill as well.
  sim.Call("fill", {{"order_id", take_profit.id}});
  Pass();
  EXPECT_EQ(PositionAmount(), 0);
  EXPECT_EQ(TakeProfits().size(), 0u);
  const auto sent = SentOrders();
  for (size_t i = sent_before; i < sent.size(); ++i) EXPECT_EQ(sent[i].at("side"), "BUY");
}

}  // namespace

namespace {

// A take-profit that filled is a win, even while the position read still shows the
// position it closed: the rest of the ladder goes, and no closing order goes out for a
// position that is no longer there.
TEST_F(FuturesEngine, FilledTakeProfitWinsWhileThePositionReadLags) {
  WriteSettings();
  OpenPositionWithTakeProfit();
  const std::vector<int64_t> ladder = OpenIds();
  const size_t sent = SentOrders().size();
  Cross(TakeProfits().at(0));
  ASSERT_DOUBLE_EQ(PositionAmount(), 0);
  sim.InjectFault(PositionBeforeFill(2));
  Pass();
  EXPECT_TRUE(Printed(" ! ORDER FIILED !"));
  for (int64_t id : OpenIds()) EXPECT_EQ(std::count(ladder.begin(), ladder.end(), id), 0) << id;
  const auto orders = SentOrders();
  for (size_t i = sent; i < orders.size(); ++i) EXPECT_EQ(orders[i].at("side"), "BUY");
  Pass();
  EXPECT_EQ(Ladder().size(), 4u);
  EXPECT_TRUE(TakeProfits().empty());
}

// The take-profit fills while it is replaced for an edited PROFIT, and the position read
// after the cancel still shows the position: the take-profit's own state says filled, so
// the cycle is won and no other closing order goes out.
TEST_F(FuturesEngine, TakeProfitFilledDuringItsReplacementWinsWhileThePositionReadLags) {
  WriteSettings();
  OpenPositionWithTakeProfit();
  const Order take_profit = TakeProfits().at(0);
  const std::vector<int64_t> ladder = OpenIds();
  const size_t sent = SentOrders().size();
  sim.Call("fill", {{"order_id", take_profit.id}});
  sim.InjectFault(TakeProfitStillOpen(take_profit.id));
  sim.InjectFault(PositionBeforeFill(3));
  Edit("SETTINGS", "PROFIT", "2");
  Pass();
  EXPECT_TRUE(Printed(" ! ORDER FIILED !"));
  const auto orders = SentOrders();
  for (size_t i = sent; i < orders.size(); ++i) EXPECT_EQ(orders[i].at("side"), "BUY");
  for (int64_t id : OpenIds()) EXPECT_EQ(std::count(ladder.begin(), ladder.end(), id), 0) << id;
}

// The trade history nets in a sale far above the entry (a won part of an earlier cycle, for
// instance): the take-profit it gives lies on the wrong side of the entry and is not sent.
// One red line; the next pass, with a history that is right, places it.
class FuturesTakeProfitAtALoss : public FuturesEngine, public ::testing::WithParamInterface<std::string> {
 protected:
  FuturesTakeProfitAtALoss() { direction = GetParam(); }
};

TEST_P(FuturesTakeProfitAtALoss, IsNotSent) {
  WriteSettings();
  Start();
  Pass();
  const Order first = Ladder().at(0);
  Cross(first);
  const std::string now = std::to_string(NowUtcMs());
  const std::string opening = OpeningSide();
  const std::string closing = ClosingSide();
  const std::string far = IsLong() ? "120" : "80";
  FaultSpec netted = ServerErrorOnce("GET", "/fapi/v1/userTrades");
  netted.status = 200;
  netted.body = R"([{"symbol":"BTCUSDT","id":1,"orderId":1,"side":")" + opening + R"(","price":")" +
                FormatFixed(first.price, 2) + R"(","qty":")" + FormatFixed(first.qty, 3) + R"(","quoteQty":")" +
                FormatFixed(first.price * first.qty, 5) +
                R"(","commission":"0","commissionAsset":"USDT","positionSide":"BOTH","time":)" + now +
                R"(},{"symbol":"BTCUSDT","id":2,"orderId":2,"side":")" + closing + R"(","price":")" + far +
                R"(","qty":"0.3","quoteQty":")" + FormatFixed(std::stod(far) * 0.3, 5) +
                R"(","commission":"0","commissionAsset":"USDT","positionSide":"BOTH","time":)" + now + "}]";
  sim.InjectFault(netted);
  const auto closing_sent = [&] {
    const auto orders = SentOrders();
    return std::count_if(orders.begin(), orders.end(), [&](const auto& order) { return order.at("side") == closing; });
  };
  Pass();
  EXPECT_EQ(closing_sent(), 0);
  EXPECT_TRUE(TakeProfits().empty());
  const auto& lines = console.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const ConsoleLine& line) {
                            return line.color == kRed && line.text.starts_with(" ! TAKE PROFIT PRICE ") &&
                                   line.text.ends_with(" IS NOT BEYOND THE ENTRY PRICE " + FormatGeneral(first.price) +
                                                       ", NOT SENT");
                          }),
            1);
  Pass();
  ASSERT_EQ(TakeProfits().size(), 1u);
  EXPECT_DOUBLE_EQ(TakeProfits()[0].price, TakeProfitPrice({first}));
}

INSTANTIATE_TEST_SUITE_P(LongAndShort, FuturesTakeProfitAtALoss, ::testing::Values("L", "S"));

}  // namespace

namespace {

// The take-profit filled while the bot was down: the start asks for it by its client order
// id before anything else and wins the cycle, as if it had seen the fill.
class FuturesWinWhileDown : public FuturesEngine, public ::testing::WithParamInterface<const FuturesVenue*> {
 protected:
  FuturesWinWhileDown() : FuturesEngine(*GetParam()) {}
};

TEST_P(FuturesWinWhileDown, StartWinsTheCycle) {
  WriteSettings();
  OpenPositionWithTakeProfit();
  const std::vector<int64_t> ladder = OpenIds();
  const std::string cycle = Saved("TIME_FIRST_ORDER");
  Cross(TakeProfits().at(0));
  ASSERT_DOUBLE_EQ(PositionAmount(), 0);
  console.Clear();
  Restart();
  EXPECT_TRUE(Printed(" ! ORDER FIILED !"));
  EXPECT_TRUE(OpenIds().empty());
  EXPECT_TRUE(OPEN_POSITION_ORDERS.empty());
  Pass();
  EXPECT_NE(Saved("TIME_FIRST_ORDER"), cycle);
  ASSERT_EQ(Ladder().size(), 4u);
  for (const Order& order : Ladder()) EXPECT_EQ(std::count(ladder.begin(), ladder.end(), order.id), 0);
  EXPECT_TRUE(TakeProfits().empty());
}

INSTANTIATE_TEST_SUITE_P(, FuturesWinWhileDown, ::testing::Values(&kBinance, &kCommex, &kBingX),
                         [](const auto& info) { return info.param->name; });

// Ladder orders that vanish without the engine: cancelled or expired from outside, or filled
// in part before that. The engine notices within a comparison or two with the exchange's
// open orders, in each direction.
struct VanishCase {
  const FuturesVenue* venue;
  std::string direction;
};

void PrintTo(const VanishCase& c, std::ostream* out) { *out << c.venue->name << " " << c.direction; }

class FuturesVanishedOrders : public FuturesEngine, public ::testing::WithParamInterface<VanishCase> {
 protected:
  FuturesVanishedOrders() : FuturesEngine(*GetParam().venue) { direction = GetParam().direction; }

  static constexpr int kEvery = kPassesBetweenOrderChecks;

  // A ladder of four standing, and a comparison with the exchange's open orders that saw it.
  std::vector<Order> LadderSeenByAComparison() {
    WriteSettings();
    Start();
    Pass();
    const std::vector<Order> ladder = Ladder();
    EXPECT_EQ(ladder.size(), 4u);
    Pass(kEvery);
    return ladder;
  }
  // The level the saved plan places next.
  Order PlannedLevel() {
    return {0, OpeningSide(), std::stod(Saved("PRICE_ORDER")), std::stod(Saved("AMMOUNT_ORDER"))};
  }
  int64_t TimesNamedCancelled(int64_t id) {
    return TimesPrinted(console, kRed, " ! OPEN POSITION ORDER " + std::to_string(id) + " CANCELLED OUTSIDE THE BOT");
  }
  int64_t CancelledLines() { return LinesHolding(console, "CANCELLED OUTSIDE"); }
  std::string LastLadderCount() { return LastLineStartingWith(console, " OPEN POSITION ORDER : "); }
  // Passes until `done` holds, at most `limit`.
  bool PassUntil(const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit && !done(); ++i)
      if (!FuturesBotPass()) break;
    return done();
  }
};

INSTANTIATE_TEST_SUITE_P(, FuturesVanishedOrders,
                         ::testing::Values(VanishCase{&kBinance, "L"}, VanishCase{&kBinance, "S"},
                                           VanishCase{&kCommex, "L"}, VanishCase{&kCommex, "S"},
                                           VanishCase{&kBingX, "L"}, VanishCase{&kBingX, "S"}),
                         [](const auto& info) { return info.param.venue->name + info.param.direction; });

TEST_P(FuturesVanishedOrders, WholeLadderCancelledFromOutsideGivesWayToANewCycle) {
  const std::vector<Order> ladder = LadderSeenByAComparison();
  const std::string first_cycle = Saved("TIME_FIRST_ORDER");
  for (size_t i = 0; i < ladder.size(); ++i) sim.CancelOrder(ladder[i].id, i % 2 == 0 ? "CANCELED" : "EXPIRED");
  ASSERT_TRUE(PassUntil([this] { return Ladder().size() == 4; }, kEvery + 2));

  EXPECT_NE(Saved("TIME_FIRST_ORDER"), first_cycle);
  EXPECT_EQ(Levels(Ladder()), Levels(ladder));
  for (const Order& order : ladder) EXPECT_EQ(TimesNamedCancelled(order.id), 1) << order.id;
  ExpectListsMatch(OpenIds());
  Pass();
  EXPECT_EQ(LastLadderCount(), " OPEN POSITION ORDER : 4");
  EXPECT_EQ(SentOrders().size(), 8u);
}

// What the watch costs while nothing vanishes: a quiet pass reads the position and the
// market (two requests); the comparison adds an open-order read every few passes (Binance
// reads its algo orders beside them).
TEST_P(FuturesVanishedOrders, QuietPassesCostAtMostOneMoreRequestEach) {
  LadderSeenByAComparison();
  constexpr int kPasses = 50;
  const size_t before = Requests().size();
  Pass(kPasses);
  const double per_pass = static_cast<double>(Requests().size() - before) / kPasses;
  std::printf("[ MEASURED ] %s %s: %.2f requests per quiet pass, %.2f more than the position and market reads\n",
              GetParam().venue->name.c_str(), GetParam().direction.c_str(), per_pass, per_pass - 2);
  EXPECT_LE(per_pass, 3.0);
  EXPECT_EQ(SentOrders().size(), 4u);
}

TEST_P(FuturesVanishedOrders, OneLevelCancelledFromOutsideIsNamedOnceAndTheLadderCompleted) {
  std::vector<Order> ladder = LadderSeenByAComparison();
  const Order next = PlannedLevel();
  const Order gone = ladder[1];
  sim.CancelOrder(gone.id, "EXPIRED");
  Pass(2 * kEvery);

  EXPECT_EQ(TimesNamedCancelled(gone.id), 1);
  EXPECT_EQ(CancelledLines(), 1);
  // Flat as it is, the ladder is completed with the level planned next; the lost one is
  // not placed again.
  ladder.erase(ladder.begin() + 1);
  ladder.push_back(next);
  EXPECT_EQ(Levels(Ladder()), Levels(ladder));
  ExpectListsMatch(OpenIds());
  EXPECT_EQ(LastLadderCount(), " OPEN POSITION ORDER : 4");
}

// The first level fills in part and the rest is cancelled: a fill, whose position gets its
// take-profit, never a cancel.
TEST_P(FuturesVanishedOrders, LevelPartlyFilledThenCancelledIsAFill) {
  std::vector<Order> ladder = LadderSeenByAComparison();
  const Order next = PlannedLevel();
  // The market comes near the first level, so the take-profit will rest.
  if (IsLong())
    sim.SetPrice(symbol, "99.50", "99.51");
  else
    sim.SetPrice(symbol, "100.49", "100.50");
  sim.Fill(ladder[0].id, "0.2");
  sim.CancelOrder(ladder[0].id, "CANCELED");
  Pass(2 * kEvery);

  EXPECT_EQ(CancelledLines(), 0);
  EXPECT_DOUBLE_EQ(std::fabs(PositionAmount()), 0.2);
  const std::vector<Order> take_profit = TakeProfits();
  ASSERT_EQ(take_profit.size(), 1u);
  EXPECT_DOUBLE_EQ(take_profit[0].qty, 0.2);
  ladder.erase(ladder.begin());
  ladder.push_back(next);
  EXPECT_EQ(Levels(Ladder()), Levels(ladder));
  ExpectListsMatch(OpenIds());
}

}  // namespace
