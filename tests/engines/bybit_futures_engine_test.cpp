// The futures engine on Bybit (BYBIT_F), pass by pass, against the v5 venue's perpetuals:
// the set-up repeated until each call succeeds, Bybit's order words, whole cycles in both
// position modes and directions, the market close, STOP and resume.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bot/bot_futures.h"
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
using scenario_checks::Levels;
using scenario_checks::LinesHolding;

const char kSymbol[] = "BTCUSDT";

struct Order {
  std::string id;
  std::string side;
  double price;
  double qty;
};

class BybitFuturesEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetVarBot();
    Linear("symbol", {{"symbol", kSymbol},
                      {"base", "BTC"},
                      {"quote", "USDT"},
                      {"tick_size", "0.01"},
                      {"step_size", "0.001"},
                      {"min_qty", "0.001"},
                      {"min_notional", "5"}});
    Linear("price", {{"symbol", kSymbol}, {"bid", "100.00"}, {"ask", "100.01"}});
    Linear("balance", {{"asset", "USDT"}, {"free", "100"}});
    sim.SetFee("0");
    WriteFileBytes("API.ini", "[API_KEY]\nBYBIT_KEY=" + sim.ApiKey() +
                                  "\n[API_SECRET]\nSECRET_BYBIT=" + sim.ApiSecret() +
                                  "\n[HOSTS]\nBYBIT=" + sim.BaseUrl() + "\nCA_FILE=" + sim.CaFile() + "\n");
  }
  void TearDown() override {
    if (HasFailure())
      for (const std::string& text : console.Texts()) std::cerr << text << '\n';
    ResetVarBot();
  }

  Json Linear(const std::string& control, Json arguments) {
    arguments["category"] = "linear";
    return sim.Call(control, arguments);
  }
  std::string SettingsFile() const { return "SETTINGS/USDT_BTC_BYBIT_F_" + direction + ".ini"; }
  void WriteSettings(const std::string& position_mode) {
    WriteFileBytes(SettingsFile(),
                   "[SETTINGS]\nOPEN_ORDERS=4\nFIRST_STEP=1\nORDERS_STEP=2\nPLUS_STEP=0.5\nRELOAD_ORDERS=3\n"
                   "DEPOSIT_ORDER=10\nMARTINGALE=20\nDEPOSIT_LIMIT=50\nPROFIT=1\nSTOPLOSS=5\nX2=0\n"
                   "[INDICATOR]\nENABLED_RSI=0\n[RSI]\nLENGTH_RSI=14\nLENGTH_RSI_1H=0\nDATA_FOR_RSI=CLOSE\n"
                   "CB_TIME_FRAME=15m\nNEXT_ORDER_RSI=0\n[MARGIN SETTINGS]\nCREDIT=10\nPOSITION_MODE=" +
                       position_mode + "\n[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\nFASTSTOP=0\n");
  }
  void Edit(const std::string& section, const std::string& key, const std::string& value) {
    IniFile file = IniFile::Load(SettingsFile());
    file.Write(section, key, value);
    file.Save();
  }
  std::string Saved(const std::string& key) { return IniFile::Load(SettingsFile()).Read("SAVE", key).value_or(""); }

  void Start() {
    QUOTE_ASSET = "USDT";
    BASE_ASSET = "BTC";
    EXCHANGE = "BYBIT_F";
    DIRECTION = direction;
    TIME_FIRST_ORDER = NowUtcMs();
    ASSERT_TRUE(LoadSettingsAtStart());
    FuturesBotStart();
  }
  void Restart() {
    ResetVarBot();
    Start();
  }
  void Pass(int passes = 1) {
    for (int i = 0; i < passes; ++i) ASSERT_TRUE(FuturesBotPass());
  }

  bool IsLong() const { return direction == "L"; }
  std::vector<Order> OpenOrders(const std::string& side) {
    std::vector<Order> orders;
    for (const Json& order : Linear("orders", {{"symbol", kSymbol}, {"open", "true"}})) {
      if (order["side"] != side) continue;
      orders.push_back({order["orderId"].get<std::string>(), side,
                        Dec::FromText(order["price"].get<std::string>()).ToDouble(),
                        Dec::FromText(order["qty"].get<std::string>()).ToDouble()});
    }
    std::sort(orders.begin(), orders.end(),
              [](const Order& a, const Order& b) { return a.side == "Buy" ? a.price > b.price : a.price < b.price; });
    return orders;
  }
  std::vector<Order> Ladder() { return OpenOrders(IsLong() ? "Buy" : "Sell"); }
  std::vector<Order> TakeProfits() { return OpenOrders(IsLong() ? "Sell" : "Buy"); }
  void Cross(const Order& order) {
    if (order.side == "Buy")
      Linear("price",
             {{"symbol", kSymbol}, {"bid", FormatFixed(order.price - 0.01, 2)}, {"ask", FormatFixed(order.price, 2)}});
    else
      Linear("price",
             {{"symbol", kSymbol}, {"bid", FormatFixed(order.price, 2)}, {"ask", FormatFixed(order.price + 0.01, 2)}});
  }
  // The order bodies the bot sent.
  std::vector<Json> SentOrders() {
    std::vector<Json> orders;
    for (const auto& request : sim.RequestLog())
      if (request.method == "POST" && request.path == "/v5/order/create") orders.push_back(Json::parse(request.body));
    return orders;
  }
  std::vector<std::string> Requests() {
    std::vector<std::string> requests;
    for (const auto& request : sim.RequestLog())
      if (request.path.rfind("/_sim", 0) != 0) requests.push_back(request.method + " " + request.path);
    return requests;
  }
  double TakeProfitPrice(const std::vector<Order>& fills) {
    double quote = 0, qty = 0;
    for (const Order& fill : fills) {
      quote += fill.price * fill.qty;
      qty += fill.qty;
    }
    return IsLong() ? CutDec((quote / 100 + quote) / qty, 2) : CutDec((quote - quote / 100) / qty, 2);
  }
  bool Printed(const std::string& text) {
    const auto texts = console.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  std::string direction = "L";
  SimServer sim{SimOptions{.venues = {"bybit"}}};
  ScratchDir dir;
  ConsoleCapture console;
};

TEST_F(BybitFuturesEngine, SetUpIsRepeatedUntilEachCallSucceeds) {
  WriteSettings("OneWay");
  FaultSpec refusal;
  refusal.method = "POST";
  refusal.path = "/v5/position/switch-mode";
  refusal.status = 200;
  refusal.body = R"({"retCode":10016,"retMsg":"Internal error.","result":{},"retExtInfo":{},"time":1})";
  sim.InjectFault(refusal);
  Start();
  const std::vector<std::string> requests = Requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 5),
            (std::vector<std::string>{"POST /v5/position/switch-mode", "POST /v5/position/switch-mode",
                                      "POST /v5/position/set-leverage", "GET /v5/account/info",
                                      "GET /v5/position/list"}));
  EXPECT_TRUE(Printed(" MSG : Internal error."));
}

// A unified account's margin mode is the account's: in isolated margin the bot refuses to
// start, saying so, and changes nothing; an answer it cannot act on ends the start instead
// of being asked for ever.
TEST_F(BybitFuturesEngine, AccountSetUpsThatCannotSucceedEndTheStart) {
  WriteSettings("OneWay");
  sim.Call("account", {{"margin_mode", "ISOLATED_MARGIN"}});
  EXPECT_THROW(Start(), std::runtime_error);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"POST /v5/position/switch-mode", "POST /v5/position/set-leverage",
                                                  "GET /v5/account/info"}));
  sim.Call("account", {{"margin_mode", "REGULAR_MARGIN"}});
  FaultSpec refusal;
  refusal.method = "POST";
  refusal.path = "/v5/position/set-leverage";
  refusal.status = 200;
  refusal.body = R"({"retCode":10005,"retMsg":"Permission denied.","result":{},"retExtInfo":{},"time":1})";
  sim.InjectFault(refusal);
  console.Clear();
  EXPECT_THROW(Restart(), std::runtime_error);
  EXPECT_TRUE(Printed(" Error code : 10005"));
  EXPECT_TRUE(Printed(" Error msg : Permission denied."));
}

struct CycleCase {
  std::string position_mode;
  std::string direction;
  int position_idx;
};

void PrintTo(const CycleCase& c, std::ostream* out) { *out << c.position_mode << " " << c.direction; }

// How soon the venue's cancels and fills show: at once, or a while after their
// acknowledgement, as Bybit's do.
struct Acknowledgements {
  const char* name;
  int delay_ms;
};
void PrintTo(const Acknowledgements& acknowledgements, std::ostream* out) { *out << acknowledgements.name; }

class BybitFuturesCycle : public BybitFuturesEngine,
                          public ::testing::WithParamInterface<std::tuple<CycleCase, Acknowledgements>> {
 protected:
  void SetUp() override {
    BybitFuturesEngine::SetUp();
    sim.Call("switches", {{"ack_delay_ms", DelayMs()}});
  }
  const CycleCase& Case() const { return std::get<0>(GetParam()); }
  int64_t ClosingOrdersSent() {
    const std::vector<Json> sent = SentOrders();
    return std::count_if(sent.begin(), sent.end(), [](const Json& order) { return order["closeOnTrigger"] == true; });
  }
  int DelayMs() const { return std::get<1>(GetParam()).delay_ms; }
  // The pass after the market moved; with delayed acknowledgements it meets fills and
  // cancels that do not show yet, and one more pass follows once they do. After each pass
  // at most one take-profit stands: a new one never goes out beside one whose cancel is
  // still on its way.
  void PassAfterMove() {
    Pass();
    EXPECT_LE(TakeProfits().size(), 1u);
    if (DelayMs() == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs() + 50));
    Pass();
    EXPECT_LE(TakeProfits().size(), 1u);
  }
};

TEST_P(BybitFuturesCycle, RunsFromLadderToTakeProfitAndStartsAgain) {
  direction = Case().direction;
  WriteSettings(Case().position_mode);
  Start();
  Pass();
  const std::vector<Order> ladder = Ladder();
  ASSERT_EQ(ladder.size(), 4u);
  for (const Json& sent : SentOrders()) {
    EXPECT_EQ(sent["closeOnTrigger"], false);
    EXPECT_EQ(sent["orderType"], "Limit");
    EXPECT_EQ(sent["positionIdx"], Case().position_idx);
  }
  const std::string first_cycle = Saved("TIME_FIRST_ORDER");

  Cross(ladder[0]);
  PassAfterMove();
  std::vector<Order> take_profit = TakeProfits();
  ASSERT_EQ(take_profit.size(), 1u);
  EXPECT_DOUBLE_EQ(take_profit[0].qty, ladder[0].qty);
  EXPECT_DOUBLE_EQ(take_profit[0].price, TakeProfitPrice({ladder[0]}));
  // The take-profit is the one closing order sent.
  EXPECT_EQ(ClosingOrdersSent(), 1);

  // Its replacement goes out only once its cancel is confirmed, never beside it.
  Cross(ladder[1]);
  PassAfterMove();
  take_profit = TakeProfits();
  ASSERT_EQ(take_profit.size(), 1u);
  EXPECT_DOUBLE_EQ(take_profit[0].qty, ladder[0].qty + ladder[1].qty);
  EXPECT_EQ(ClosingOrdersSent(), 2);

  // The line also follows a replaced take-profit's confirmed cancel: only what comes after
  // the crossing counts.
  console.Clear();
  Cross(take_profit[0]);
  PassAfterMove();
  EXPECT_TRUE(Printed(" ! ORDER FIILED !"));
  EXPECT_TRUE(TakeProfits().empty());
  EXPECT_EQ(Ladder().size(), 4u);
  EXPECT_NE(Saved("TIME_FIRST_ORDER"), first_cycle);
}

INSTANTIATE_TEST_SUITE_P(ModesAndDirections, BybitFuturesCycle,
                         ::testing::Combine(::testing::Values(CycleCase{"OneWay", "L", 0}, CycleCase{"OneWay", "S", 0},
                                                              CycleCase{"Hedge", "L", 1}, CycleCase{"Hedge", "S", 2}),
                                            ::testing::Values(Acknowledgements{"Immediate", 0},
                                                              Acknowledgements{"Delayed", 300})),
                         [](const auto& info) {
                           const CycleCase& c = std::get<0>(info.param);
                           return c.position_mode + c.direction + std::get<1>(info.param).name;
                         });

// The answer of the first ladder create is lost although Bybit placed the order: the
// engine finds it by its orderLinkId, and every level stands once, each listed.
TEST_F(BybitFuturesEngine, ALostCreateAnswerIsFoundByItsLinkIdAndNotPlacedTwice) {
  WriteSettings("OneWay");
  Start();
  FaultSpec lost;
  lost.method = "POST";
  lost.path = "/v5/order/create";
  lost.kind = "drop_after";
  sim.InjectFault(lost);
  Pass();
  const std::vector<Order> ladder = Ladder();
  ASSERT_EQ(ladder.size(), 4u);
  std::vector<std::string> open;
  for (const Order& order : ladder) open.push_back(order.id);
  std::vector<std::string> listed = OPEN_POSITION_ORDERS;
  std::sort(open.begin(), open.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, open);
}

// Bybit lists a new order a while after it acknowledged the create: the open-order read
// right after the take-profit's create does not show it yet. The take-profit stays listed
// and no second one goes out beside it.
TEST_F(BybitFuturesEngine, ATakeProfitListedLateIsNotPlacedTwice) {
  sim.Call("switches", {{"list_delay_ms", 3000}});
  WriteSettings("OneWay");
  Start();
  Pass();
  const std::vector<Order> ladder = Ladder();
  ASSERT_EQ(ladder.size(), 4u);
  // The venue's clock moves on so far that the ladder is listed, while an order created
  // from now on stays out of the list for the next 3 s (within the 5 s receive window).
  sim.SetClockOffset(3100);
  Cross(ladder[0]);
  Pass(3);
  const std::vector<Json> sent = SentOrders();
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Json& order) { return order["closeOnTrigger"] == true; }),
            1);
  EXPECT_EQ(TakeProfits().size(), 1u);
  EXPECT_EQ(CLOSE_POSITION_ORDERS.size(), 1u);
}

// Bybit answers the first create "Server error." (10016): the outcome is unknown, the engine
// asks for the orderLinkId and, finding none, places the level once, in the same pass.
TEST_F(BybitFuturesEngine, AServerErrorOnACreateIsSettledByItsLinkId) {
  WriteSettings("OneWay");
  Start();
  FaultSpec server_error;
  server_error.method = "POST";
  server_error.path = "/v5/order/create";
  server_error.status = 200;
  server_error.body = R"({"retCode":10016,"retMsg":"Server error.","result":{},"retExtInfo":{},"time":1})";
  sim.InjectFault(server_error);
  Pass();
  EXPECT_EQ(Ladder().size(), 4u);
  EXPECT_EQ(OPEN_POSITION_ORDERS.size(), 4u);
  const std::vector<Json> sent = SentOrders();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0]["orderLinkId"], sent[1]["orderLinkId"]);
}

TEST_F(BybitFuturesEngine, FastStopClosesThePositionAtMarket) {
  WriteSettings("OneWay");
  Start();
  Pass();
  const Order first = Ladder().at(0);
  Cross(first);
  Pass();
  Edit("BOT", "FASTSTOP", "1");
  EXPECT_FALSE(FuturesBotPass());
  const Json close = SentOrders().back();
  EXPECT_EQ(close["orderType"], "Market");
  EXPECT_EQ(close["closeOnTrigger"], true);
  EXPECT_EQ(close["reduceOnly"], true);
  EXPECT_EQ(close["qty"], FormatFixed(first.qty, 3));
  EXPECT_TRUE(OpenOrders("Buy").empty());
  EXPECT_TRUE(OpenOrders("Sell").empty());
}

// Position 0.5 at 100 (first level at the bid); the loss limit is 100 x 5 / 100 = 5 of the
// unrealised profit Bybit reports at the mark price.
TEST_F(BybitFuturesEngine, StopLossClosesAtMarketWhenTheLossReachesTheLimit) {
  for (const auto& [mark, closes] : {std::pair<const char*, bool>{"90.02", false}, {"90.00", true}}) {
    SCOPED_TRACE(mark);
    sim.Reset();
    SetUp();
    WriteSettings("OneWay");
    Edit("SETTINGS", "FIRST_STEP", "0");
    Start();
    Pass();
    Cross(Ladder().at(0));
    Pass();
    ASSERT_EQ(TakeProfits().size(), 1u);
    const size_t sent = SentOrders().size();
    Linear("mark", {{"symbol", kSymbol}, {"mark", mark}});
    Pass();
    const std::vector<Json> orders = SentOrders();
    const bool closed = orders.size() > sent && orders[sent]["orderType"] == "Market";
    EXPECT_EQ(closed, closes);
    if (closed) {
      EXPECT_EQ(orders[sent]["qty"], "0.500");
      EXPECT_EQ(orders[sent]["side"], "Sell");
    }
  }
}

TEST_F(BybitFuturesEngine, UnreadableRsiIntervalRefusesTheStart) {
  WriteSettings("OneWay");
  Edit("INDICATOR", "ENABLED_RSI", "1");
  Edit("RSI", "CB_TIME_FRAME", "7m");
  EXPECT_THROW(Start(), std::runtime_error);
  EXPECT_EQ(Requests(), std::vector<std::string>{});
}

TEST_F(BybitFuturesEngine, RestartResumesTheCycle) {
  WriteSettings("OneWay");
  Start();
  Pass();
  Cross(Ladder().at(0));
  Pass();
  const std::string cycle = Saved("TIME_FIRST_ORDER");
  Restart();
  EXPECT_EQ(OPEN_POSITION_ORDERS.size(), 4u);
  EXPECT_EQ(CLOSE_POSITION_ORDERS.size(), 1u);
  Pass();
  EXPECT_EQ(Saved("TIME_FIRST_ORDER"), cycle);
  EXPECT_EQ(TakeProfits().size(), 1u);
  EXPECT_EQ(Ladder().size(), 4u);
}

// A restart with another POSITION_MODE while a hedge long is open: Bybit keeps the mode
// (110024), and the bot refuses to start in a mode it would read the position wrongly in.
TEST_F(BybitFuturesEngine, RestartInAnotherModeWithAPositionOpenRefusesTheStart) {
  WriteSettings("Hedge");
  Start();
  Pass();
  Cross(Ladder().at(0));
  Pass();
  Edit("MARGIN SETTINGS", "POSITION_MODE", "OneWay");
  try {
    Restart();
    ADD_FAILURE() << "the start went on";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("the account is in position mode Hedge"), std::string::npos)
        << error.what();
  }
  EXPECT_TRUE(Printed(" MSG : You have an existing position, so position mode cannot be switched"));
  EXPECT_EQ(TakeProfits().size(), 1u);
}

TEST_F(BybitFuturesEngine, StopWithoutPositionCancelsEverythingAndEnds) {
  WriteSettings("Hedge");
  Start();
  Pass();
  Edit("BOT", "STOP", "1");
  EXPECT_FALSE(FuturesBotPass());
  EXPECT_TRUE(Ladder().empty());
}

// Bybit acknowledges the first cancel-all with success "0" and cancels nothing: the bot
// ends only once its orders are gone.
TEST_F(BybitFuturesEngine, StopRepeatsACancelAllThatCancelledNothing) {
  WriteSettings("OneWay");
  Start();
  Pass();
  sim.Call("switches", {{"cancel_all_success_zero", 1}});
  Edit("BOT", "STOP", "1");
  EXPECT_FALSE(FuturesBotPass());
  EXPECT_TRUE(Ladder().empty());
  const std::vector<std::string> requests = Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "POST /v5/order/cancel-all"), 2);
}

// Ladder orders that vanish without the engine, on Bybit with its acknowledgements ahead of
// their effect: cancelled from outside, or filled in part first, the fill showing in the
// order reads 300 ms after the position.
class BybitFuturesVanishedOrders : public BybitFuturesEngine, public ::testing::WithParamInterface<std::string> {
 protected:
  static constexpr int kEvery = kPassesBetweenOrderChecks;

  void SetUp() override {
    BybitFuturesEngine::SetUp();
    direction = GetParam();
    sim.Call("switches", {{"ack_delay_ms", 300}});
  }
  // A ladder of four standing, and a comparison with the exchange's open orders that saw it.
  std::vector<Order> LadderSeenByAComparison() {
    WriteSettings("OneWay");
    Start();
    Pass();
    const std::vector<Order> ladder = Ladder();
    EXPECT_EQ(ladder.size(), 4u);
    Pass(kEvery);
    return ladder;
  }
  // The level the saved plan places next.
  Order PlannedLevel() {
    return {"", IsLong() ? "Buy" : "Sell", std::stod(Saved("PRICE_ORDER")), std::stod(Saved("AMMOUNT_ORDER"))};
  }
  int64_t CancelledLines(const std::string& id = "") {
    return LinesHolding(console, id + " CANCELLED OUTSIDE THE BOT");
  }
  // The venue's clock moved past its acknowledgement delay: what was done shows in its reads.
  void LetAcknowledgementsShow() { sim.SetClockOffset(400); }
};

INSTANTIATE_TEST_SUITE_P(, BybitFuturesVanishedOrders, ::testing::Values("L", "S"),
                         [](const auto& info) { return info.param == "L" ? "Long" : "Short"; });

// New orders stay out of the open-order list for the whole test, though asked by their id
// they are open: the new ladder is never taken for gone.
TEST_P(BybitFuturesVanishedOrders, WholeLadderCancelledFromOutsideGivesWayToANewCycle) {
  sim.Call("switches", {{"list_delay_ms", 600000}});
  const std::vector<Order> ladder = LadderSeenByAComparison();
  const std::string first_cycle = Saved("TIME_FIRST_ORDER");
  for (const Order& order : ladder) Linear("cancel", {{"order_id", order.id}});
  for (int i = 0; i < kEvery + 2 && Ladder().size() != 4; ++i) Pass();

  ASSERT_EQ(Ladder().size(), 4u);
  EXPECT_NE(Saved("TIME_FIRST_ORDER"), first_cycle);
  EXPECT_EQ(Levels(Ladder()), Levels(ladder));
  for (const Order& order : ladder) EXPECT_EQ(CancelledLines(order.id), 1) << order.id;
  Pass(2 * kEvery);
  EXPECT_EQ(SentOrders().size(), 8u);
  EXPECT_EQ(OPEN_POSITION_ORDERS.size(), 4u);
  EXPECT_EQ(CancelledLines(), 4);
  EXPECT_TRUE(Printed(" OPEN POSITION ORDER : 4"));
}

TEST_P(BybitFuturesVanishedOrders, OneLevelCancelledFromOutsideIsNamedOnceAndTheLadderCompleted) {
  std::vector<Order> ladder = LadderSeenByAComparison();
  const Order next = PlannedLevel();
  const Order gone = ladder[1];
  Linear("cancel", {{"order_id", gone.id}});
  Pass(2 * kEvery);

  EXPECT_EQ(CancelledLines(gone.id), 1);
  EXPECT_EQ(CancelledLines(), 1);
  ladder.erase(ladder.begin() + 1);
  ladder.push_back(next);
  EXPECT_EQ(Levels(Ladder()), Levels(ladder));
  EXPECT_EQ(OPEN_POSITION_ORDERS.size(), 4u);
  EXPECT_EQ(std::count(OPEN_POSITION_ORDERS.begin(), OPEN_POSITION_ORDERS.end(), gone.id), 0);
}

// The take-profit's reload of the open orders still lists the level (its fill does not
// show yet, so it reads as open); the comparison after the fill shows takes it off.
TEST_P(BybitFuturesVanishedOrders, LevelPartlyFilledThenCancelledIsAFill) {
  std::vector<Order> ladder = LadderSeenByAComparison();
  const Order next = PlannedLevel();
  // The market comes near the first level, so the take-profit will rest.
  if (IsLong())
    Linear("price", {{"symbol", kSymbol}, {"bid", "99.50"}, {"ask", "99.51"}});
  else
    Linear("price", {{"symbol", kSymbol}, {"bid", "100.49"}, {"ask", "100.50"}});
  const std::string filled = ladder[0].id;
  Linear("fill", {{"order_id", filled}, {"qty", "0.2"}});
  Linear("cancel", {{"order_id", filled}});
  Pass(kEvery);
  LetAcknowledgementsShow();
  Pass(kEvery);

  EXPECT_EQ(CancelledLines(), 0);
  const std::vector<Order> take_profit = TakeProfits();
  ASSERT_EQ(take_profit.size(), 1u);
  EXPECT_DOUBLE_EQ(take_profit[0].qty, 0.2);
  ladder.erase(ladder.begin());
  ladder.push_back(next);
  EXPECT_EQ(Levels(Ladder()), Levels(ladder));
  EXPECT_EQ(OPEN_POSITION_ORDERS.size(), 4u);
  EXPECT_EQ(std::count(OPEN_POSITION_ORDERS.begin(), OPEN_POSITION_ORDERS.end(), filled), 0);
}

}  // namespace
