// The Bybit futures client (v5, category linear) against the in-process venue over TLS:
// the exact bodies, the set-up's "not modified" codes, positions by mode and direction, and
// the refusals that come with status 200 and a retCode.
#include "exchanges/futures/api_bybit_futures.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "state/var_bot.h"
#include "clients/create_fault.h"
#include "platform/console.h"
#include "platform/number_text.h"
#include "sim/sim_client.h"

namespace {

using vexlor::sim::FaultSpec;
using vexlor::sim::Json;
using vexlor::sim::RawRequest;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

// The one symbol every control call and expected body uses. The expected JSON bodies spell
// "BTCUSDT" out literally, so changing this constant means changing them too.
constexpr const char* kSymbol = "BTCUSDT";

// One simulated Bybit venue serves the whole suite and is reset before each test. Each test then
// sets the client's globals from var_bot, calls a client function and checks what the venue logged
// or what the globals hold afterwards.
class BybitFuturesClient : public ::testing::Test {
 protected:
  // The TLS server and its CA file are built once for the suite and outlive every test. SetUp's
  // Reset gives each test a fresh venue without restarting the server.
  static void SetUpTestSuite() {
    SimOptions options;
    options.venues = {"bybit"};
    sim_ = new SimServer(options);
  }
  // The pointer is nulled after the delete, so no later sim() call can reach a freed server
  // through it.
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }

  // The order of steps matters. The venue is reset and seeded first, then ResetVarBot clears the
  // client globals, and only after that are the host, CA file, key and secret copied in. Swapping
  // the last two steps would wipe the connection settings. Tests that call SetUp() again in the
  // middle rely on this to start over from a clean venue.
  void SetUp() override {
    sim().Reset();
    // A tick of 0.10 gives one price decimal and a step of 0.001 gives three quantity decimals.
    // MarketDataAndBalance reads them back as DEC_PRICE 1 and DEC_MIN_VAL_2 3.
    Linear("symbol", {{"symbol", kSymbol},
                      {"base", "BTC"},
                      {"quote", "USDT"},
                      {"tick_size", "0.10"},
                      {"step_size", "0.001"},
                      {"min_qty", "0.001"},
                      {"min_notional", "5"}});
    // The mid of this book, (30000.00 + 30000.10) / 2 = 30000.05, is the mark the position test's
    // PNL is computed at.
    Linear("price", {{"symbol", kSymbol}, {"bid", "30000.00"}, {"ask", "30000.10"}});
    Linear("balance", {{"asset", "USDT"}, {"free", "10000"}});
    ResetVarBot();
    HOST_BYBIT = sim().BaseUrl();
    CA_FILE = sim().CaFile();
    BYBIT_KEY = sim().ApiKey();
    SECRET_BYBIT = sim().ApiSecret();
    // HTTP_TIMEOUT is the bot's pause between requests. The spot rate-limit test shows a request
    // after a rate-limit refusal waits at least this long, so zero keeps these tests from waiting.
    HTTP_TIMEOUT = 0;
    BASE_ASSET = "BTC";
    QUOTE_ASSET = "USDT";
    // With a long direction in one-way mode, the expected order bodies carry positionIdx 0.
    DIRECTION = "L";
    POSITION_MODE = "OneWay";
    // CREDIT is sent as the leverage: 20 here becomes "buyLeverage":"20" and "sellLeverage":"20"
    // in the set-leverage body.
    CREDIT = 20;
    // The cycle starts a minute in the past, so orders the test creates fall inside it.
    TIME_FIRST_ORDER = NowUtcMs() - 60000;
  }

  static const SimServer& sim() { return *sim_; }
  // The arguments are taken by value so the linear category can be added to every control call
  // without the caller repeating it.
  static Json Linear(const std::string& control, Json arguments) {
    arguments["category"] = "linear";
    return sim().Call(control, arguments);
  }
  // Reads the symbol's open orders straight from the venue's control path, not through the client
  // under test. This lets a test compare the client's answer with the venue's own state.
  static Json OpenOrders() { return Linear("orders", {{"symbol", kSymbol}, {"open", "true"}}); }
  // Makes the venue answer the matching method and path with status 200 and this body. Bybit
  // refuses with HTTP 200 and a non-zero retCode, so this is how refusals are injected. A later
  // call on the same path gets the normal answer again, which the cancel-all check relies on.
  static void Answer(const std::string& method, const std::string& path, const std::string& body) {
    FaultSpec fault;
    fault.method = method;
    fault.path = path;
    fault.status = 200;
    fault.body = body;
    sim().InjectFault(fault);
  }
  // Control requests under /_sim, from Reset, Linear and OpenOrders, are dropped. Counts and
  // bodies then describe only the client's own traffic.
  static std::vector<RawRequest> Requests() {
    std::vector<RawRequest> requests;
    for (const auto& request : sim().RequestLog())
      if (!request.path.starts_with("/_sim")) requests.push_back(request);
    return requests;
  }
  // Calling back() on an empty vector is undefined, so this may be used only after the client has
  // sent at least one request.
  static std::string LastBody() { return Requests().back().body; }

 private:
  // Captures console output for the whole test so the client's printing stays off the test log.
  // The captures that tests open in inner scopes are the ones they read.
  ConsoleCapture quiet_;
  static SimServer* sim_;
};

SimServer* BybitFuturesClient::sim_ = nullptr;

// Builds Bybit's refusal envelope with an empty result; Refusal(10006, "x") gives
// {"retCode":10006,"retMsg":"x",...}. The message is pasted in without escaping, so it must not
// contain a double quote.
std::string Refusal(int64_t code, const std::string& message) {
  return R"({"retCode":)" + FormatInt(code) + R"(,"retMsg":")" + message +
         R"(","result":{},"retExtInfo":{},"time":1700000000000})";
}

// A set-up call counts as done both when it changes the setting and when the venue answers that
// the setting is not modified. Time-window refusals return false, and other refusals throw.
TEST_F(BybitFuturesClient, SetUpBodiesAndWhatCountsAsDone) {
  {
    ConsoleCapture console;
    // After Reset the venue is already in one-way mode, so mode 0 is answered "not modified" and
    // the call still returns true.
    EXPECT_TRUE(PositionModeSwitchBybit());
    EXPECT_EQ(LastBody(), R"({"category":"linear","symbol":"BTCUSDT","mode":0})");
    EXPECT_EQ(console.Texts().back(), " MSG : Position mode is not modified");
  }
  EXPECT_TRUE(SwitchLevelBybit());
  // Both leverage sides go out as strings, and the body's keys are in alphabetical order.
  EXPECT_EQ(LastBody(), R"({"buyLeverage":"20","category":"linear","sellLeverage":"20","symbol":"BTCUSDT"})");
  // Leverage 20 is set now: the same again is "not modified", and done.
  EXPECT_TRUE(SwitchLevelBybit());
  // A unified account in cross margin: the margin mode is read, nothing is changed.
  sim().ClearRequestLog();
  // On a unified account in cross margin only account/info is read; no switch-isolated call
  // follows it.
  EXPECT_TRUE(SetLeverageBybit());
  ASSERT_EQ(Requests().size(), 1u);
  // The target ends in a bare "?" because the account read is sent with an empty query.
  EXPECT_EQ(Requests()[0].method + " " + Requests()[0].target, "GET /v5/account/info?");
  // A classic account keeps the call that sets the symbol's margin mode: cross (here
  // already set, "not modified").
  sim().Call("account", {{"unified_margin_status", 1}});
  {
    ConsoleCapture console;
    // After unified_margin_status 1 the account is classic. The margin call is then sent with
    // tradeMode 0 and the leverage, and its "not modified" answer still counts as done.
    EXPECT_TRUE(SetLeverageBybit());
    EXPECT_EQ(console.Texts().back(), " MSG : Cross/isolated margin mode is not modified");
  }
  EXPECT_EQ(LastBody(),
            R"({"buyLeverage":"20","category":"linear","sellLeverage":"20","symbol":"BTCUSDT","tradeMode":0})");
  POSITION_MODE = "Hedge";
  // Hedge mode is written as mode 3 in the switch body, against 0 for one-way.
  EXPECT_TRUE(PositionModeSwitchBybit());
  EXPECT_EQ(LastBody(), R"({"category":"linear","symbol":"BTCUSDT","mode":3})");

  // The time window, the rate limit and a server-side failure are asked again; any other
  // refusal ends the start with its two lines.
  const struct {
    const char* name;
    bool (*call)();
    const char* method;
    const char* path;
  } calls[] = {{"mode", PositionModeSwitchBybit, "POST", "/v5/position/switch-mode"},
               {"leverage", SwitchLevelBybit, "POST", "/v5/position/set-leverage"},
               {"margin", SetLeverageBybit, "POST", "/v5/position/switch-isolated"},
               {"account", SetLeverageBybit, "GET", "/v5/account/info"}};
  // For each call, retCode 10002 (time window) returns false so the caller can try again. Retcode
  // 10005 (permission) prints the exchange's message and then throws runtime_error, which ends the
  // start.
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    // Each injected answer is taken by the single call right after it, so the 10005 answer further
    // down reaches a fresh request.
    Answer(c.method, c.path, Refusal(10002, "invalid request, please check your server timestamp"));
    {
      ConsoleCapture console;
      EXPECT_FALSE(c.call());
      EXPECT_EQ(console.Texts().back(), " Error msg : invalid request, please check your server timestamp");
    }
    Answer(c.method, c.path, Refusal(10005, "Permission denied, please check your API key permissions."));
    ConsoleCapture console;
    EXPECT_THROW(c.call(), std::runtime_error);
    EXPECT_EQ(console.Texts().back(), " Error msg : Permission denied, please check your API key permissions.");
  }
  // A position mode or leverage the bot cannot send is never sent.
  for (auto spoil : {+[] { POSITION_MODE = "hedge"; }, +[] { CREDIT = 0; }}) {
    spoil();
    sim().ClearRequestLog();
    // The && chain short-circuits. With "hedge" it stops at the mode switch; with CREDIT 0 the
    // mode switch passes and the chain stops at the leverage call. The separate SetLeverageBybit
    // check covers the margin call on its own.
    EXPECT_FALSE(PositionModeSwitchBybit() && SwitchLevelBybit() && SetLeverageBybit());
    EXPECT_FALSE(SetLeverageBybit());
    // Both globals are restored after each spoil so the next one spoils only its own.
    POSITION_MODE = "OneWay";
    CREDIT = 20;
  }
}

// A unified account's margin mode is the account's, for every position on it: the bot
// refuses to start in isolated margin rather than change it.
TEST_F(BybitFuturesClient, AnIsolatedUnifiedAccountRefusesTheStart) {
  // A mode name the client does not recognise is refused just like isolated margin, and the
  // exception text must contain that name.
  for (const char* mode : {"ISOLATED_MARGIN", "SOME_NEW_MODE"}) {
    SCOPED_TRACE(mode);
    sim().Call("account", {{"margin_mode", mode}});
    sim().ClearRequestLog();
    try {
      SetLeverageBybit();
      ADD_FAILURE() << "the set-up went on";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(mode), std::string::npos) << error.what();
    }
    // Only the account read reached the venue; the refusal comes before any switch is sent.
    EXPECT_EQ(Requests().size(), 1u);
  }
  // Portfolio margin is accepted like cross margin, so the set-up goes on.
  sim().Call("account", {{"margin_mode", "PORTFOLIO_MARGIN"}});
  EXPECT_TRUE(SetLeverageBybit());
}

TEST_F(BybitFuturesClient, MarketDataAndBalance) {
  // BIDS and ASKS come from the ticker's best bid and best ask.
  EXPECT_TRUE(MarketBybitFutures());
  EXPECT_EQ(BIDS, 30000);
  EXPECT_EQ(ASKS, 30000.1);
  EXPECT_TRUE(GetLimitBybitFutures());
  // Decimal counts follow the seeded texts: tick 0.10 gives 1, and step 0.001 gives 3 with a
  // minimum quantity of 0.001.
  EXPECT_EQ(DEC_PRICE, 1);
  EXPECT_EQ(DEC_MIN_VAL_2, 3);
  EXPECT_EQ(MIN_VAL_2, 0.001);
  EXPECT_TRUE(BalanceBybitFutures());
  EXPECT_EQ(QUOTE_BALANCE, 10000);
  std::vector<std::string> targets;
  for (const auto& request : Requests()) targets.push_back(request.method + " " + request.target);
  // The balance read asks for the unified account type and the quote coin only.
  EXPECT_EQ(targets, (std::vector<std::string>{"GET /v5/market/tickers?category=linear&symbol=BTCUSDT",
                                               "GET /v5/market/instruments-info?category=linear&symbol=BTCUSDT",
                                               "GET /v5/account/wallet-balance?accountType=UNIFIED&coin=USDT"}));

  // ETHUSDT is not listed on the venue, so the rules read fails and DEC_PRICE keeps the 7 set just
  // before.
  BASE_ASSET = "ETH";
  DEC_PRICE = 7;
  EXPECT_FALSE(GetLimitBybitFutures());
  EXPECT_EQ(DEC_PRICE, 7);
  BASE_ASSET = "BTC";
  // A rate-limit refusal on the ticker returns false and leaves BIDS at 1.
  Answer("GET", "/v5/market/tickers", Refusal(10006, "Too many visits. Exceeded the API Rate Limit."));
  BIDS = 1;
  EXPECT_FALSE(MarketBybitFutures());
  EXPECT_EQ(BIDS, 1);
}

TEST_F(BybitFuturesClient, OrderBodiesByModeDirectionAndSide) {
  // Opening orders for each mode and direction. positionIdx is 0 in one-way mode, and in hedge
  // mode it is 1 for the long side and 2 for the short side. The opening flag keeps closeOnTrigger
  // and reduceOnly false.
  const struct {
    const char* mode;
    const char* direction;
    const char* first;
    const char* side;
    const char* type;
    const char* price;
    const char* body;
  } cases[] = {
      {"OneWay", "L", "false", "Buy", "Limit", "29000.0",
       R"({"category":"linear","closeOnTrigger":false,"orderType":"Limit","positionIdx":0,"price":"29000.0",)"
       R"("qty":"0.010","reduceOnly":false,"side":"Buy","symbol":"BTCUSDT","timeInForce":"GTC"})"},
      {"OneWay", "S", "false", "Sell", "Limit", "31000.0",
       R"({"category":"linear","closeOnTrigger":false,"orderType":"Limit","positionIdx":0,"price":"31000.0",)"
       R"("qty":"0.010","reduceOnly":false,"side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC"})"},
      {"Hedge", "L", "false", "Buy", "Limit", "29000.0",
       R"({"category":"linear","closeOnTrigger":false,"orderType":"Limit","positionIdx":1,"price":"29000.0",)"
       R"("qty":"0.010","reduceOnly":false,"side":"Buy","symbol":"BTCUSDT","timeInForce":"GTC"})"},
      {"Hedge", "S", "false", "Sell", "Limit", "31000.0",
       R"({"category":"linear","closeOnTrigger":false,"orderType":"Limit","positionIdx":2,"price":"31000.0",)"
       R"("qty":"0.010","reduceOnly":false,"side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.direction);
    // SetUp runs for each case so that the created order is the only one on a fresh venue. That is
    // what makes OpenOrders()[0] that order.
    SetUp();
    POSITION_MODE = c.mode;
    DIRECTION = c.direction;
    // The venue's mode is switched to the case's mode before the order is placed.
    ASSERT_TRUE(PositionModeSwitchBybit());
    // "false" is the closing flag; the closing test passes "true". The empty orderLinkId is left
    // out of the body entirely.
    const std::string id = CreateOrderBybitFutures(c.first, c.side, c.type, c.price, "0.010", "0", "");
    EXPECT_EQ(LastBody(), c.body);
    // The client returns the venue's orderId, the same one the venue lists as open.
    EXPECT_EQ(OpenOrders()[0]["orderId"], id);
  }
}

TEST_F(BybitFuturesClient, ClosingOrdersOnlyReduceThePosition) {
  // One-way long of 0.5: the take-profit and the market close carry closeOnTrigger and
  // reduceOnly "true".
  Linear("position", {{"symbol", kSymbol}, {"position_idx", 0}, {"size", "0.5"}, {"avg_price", "29000"}});
  const std::string take_profit = CreateOrderBybitFutures("true", "Sell", "Limit", "30300.0", "0.500", "0", "c1-TP");
  EXPECT_EQ(LastBody(), R"({"category":"linear","closeOnTrigger":true,"orderLinkId":"c1-TP","orderType":"Limit",)"
                        R"("positionIdx":0,"price":"30300.0","qty":"0.500","reduceOnly":true,"side":"Sell",)"
                        R"("symbol":"BTCUSDT","timeInForce":"GTC"})");
  // Looking up an orderLinkId returns the venue's orderId. A link id the venue never saw returns
  // "NO".
  EXPECT_EQ(FindOrderBybitFutures("c1-TP"), take_profit);
  EXPECT_EQ(FindOrderBybitFutures("c1-L9"), "NO");
  EXPECT_TRUE(CancelOrderBybitFutures(take_profit));
  // A market close is sent with price "0". Any answer other than "FALSE" means the outcome is
  // known, and this one empties the position.
  EXPECT_NE(CreateOrderBybitFutures("true", "Sell", "Market", "0", "0.500", "0", ""), "FALSE");
  EXPECT_TRUE(GetPositionBybit());
  EXPECT_EQ(POSITION_VOLUME, 0);

  // Hedge short closing: index 2, no reduceOnly member.
  SetUp();
  POSITION_MODE = "Hedge";
  DIRECTION = "S";
  ASSERT_TRUE(PositionModeSwitchBybit());
  // A short on index 2 is seeded as a negative size.
  Linear("position", {{"symbol", kSymbol}, {"position_idx", 2}, {"size", "-0.5"}, {"avg_price", "31000"}});
  // A hedge close carries closeOnTrigger true, but as the body below shows, no reduceOnly member.
  EXPECT_NE(CreateOrderBybitFutures("true", "Buy", "Limit", "30700.0", "0.500", "0", ""), "FALSE");
  EXPECT_EQ(LastBody(),
            R"({"category":"linear","closeOnTrigger":true,"orderType":"Limit","positionIdx":2,"price":"30700.0",)"
            R"("qty":"0.500","side":"Buy","symbol":"BTCUSDT","timeInForce":"GTC"})");
}

// A refusal placed nothing ("NO"); a lost answer, a server error (a status, or retCode
// 10000, 10016 or 429, which Bybit answers while the order may still land), the rate limit
// or a refused second copy of an orderLinkId leave the outcome unknown ("FALSE"): the
// engine then looks the order up by its orderLinkId.
TEST_F(BybitFuturesClient, CreateTellsARefusalFromAnUnknownOutcome) {
  // Returns an arrange step that spoils only the next create on /v5/order/create, in the given
  // way: a dropped answer or a given status and body.
  const auto fault = [](const std::string& kind, int status, const std::string& body) {
    return create_fault::OnNextCreate(sim(), "/v5/order/create", kind, status, body);
  };
  const auto nothing = create_fault::Nothing;
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* qty;
    const char* link_id;
    const char* result;
    const char* code;  // nullptr: no exchange-error lines
  } cases[] = {
      {"margin", nothing, "1000", "", "NO", "110007"},
      {"answer lost after the order was placed", fault("drop_after", 0, ""), "0.010", "c2-G0", "FALSE", nullptr},
      {"server error", fault("status", 503, "<html>unavailable</html>"), "0.010", "", "FALSE", nullptr},
      {"rate limit", fault("status", 200, Refusal(10006, "Too many visits. Exceeded the API Rate Limit.")), "0.010", "",
       "FALSE", "10006"},
      {"server timeout", fault("status", 200, Refusal(10000, "Server Timeout")), "0.010", "", "FALSE", "10000"},
      {"service restarting", fault("status", 200, Refusal(10016, "Server error.")), "0.010", "", "FALSE", "10016"},
      {"high server load",
       fault("status", 200, Refusal(429, "The trading service is experiencing a high server load.")), "0.010", "",
       "FALSE", "429"},
      {"same client order id again",
       [] { CreateOrderBybitFutures("false", "Buy", "Limit", "29000.0", "0.010", "0", "c2-G1"); }, "0.010", "c2-G1",
       "FALSE", "110072"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    ConsoleCapture console;
    // The second console line of a refusal carries its code.
    EXPECT_EQ(CreateOrderBybitFutures("false", "Buy", "Limit", "29000.0", c.qty, "0", c.link_id), c.result);
    if (c.code != nullptr) {
      EXPECT_EQ(console.Texts()[1], std::string(" Error code : ") + c.code);
    }
  }
  // The order whose answer was lost stands, once.
  const std::string found = FindOrderBybitFutures("c2-G0");
  EXPECT_NE(found, "NO");
  EXPECT_NE(found, "FALSE");
}

// An order the client cannot write safely is never sent, so none is placed.
TEST_F(BybitFuturesClient, UnsendableCreatesAreNo) {
  // Each row breaks one rule the client checks before sending: a closing flag other than "true" or
  // "false", an upper-case side or type, or a price or quantity in exponent notation.
  const struct {
    const char* first;
    const char* side;
    const char* type;
    const char* price;
    const char* qty;
  } unsendable[] = {
      {"yes", "Buy", "Limit", "29000.0", "0.010"},   {"false", "BUY", "Limit", "29000.0", "0.010"},
      {"false", "Buy", "LIMIT", "29000.0", "0.010"}, {"false", "Buy", "Limit", "2E4", "0.010"},
      {"false", "Buy", "Limit", "29000.0", "1E-3"},
  };
  for (const auto& c : unsendable) {
    sim().ClearRequestLog();
    EXPECT_EQ(CreateOrderBybitFutures(c.first, c.side, c.type, c.price, c.qty, "0", ""), "NO");
    // The empty request log shows the rejection happened inside the client.
    EXPECT_TRUE(Requests().empty());
  }
}

TEST_F(BybitFuturesClient, PositionByModeAndDirectionAndNeverFlatOnARefusal) {
  Linear("position", {{"symbol", kSymbol}, {"position_idx", 0}, {"size", "0.5"}, {"avg_price", "29000"}});
  EXPECT_TRUE(GetPositionBybit());
  // POSITION_NATIONAL holds the size 0.5, POSITION_VOLUME the entry value 0.5 × 29000 = 14500, and
  // PRICE_POSITION the average price.
  EXPECT_EQ(POSITION_NATIONAL, 0.5);
  EXPECT_EQ(POSITION_VOLUME, 14500);
  EXPECT_EQ(PRICE_POSITION, 29000);
  // PNL = 0.5 × (30000.05 − 29000) = 0.5 × 1000.05 = 500.025.
  EXPECT_EQ(PNL, 500.025);  // marked at the middle of the book, 30000.05

  const std::string refusal = Refusal(10016, "Internal error.");
  // Both a 10016 refusal and an OK answer with no list are failed reads. Either way the previous
  // position values stay, so a bad read never shows the bot as flat.
  for (const std::string& body : {refusal, std::string(R"({"retCode":0,"retMsg":"OK","result":{}})")}) {
    SCOPED_TRACE(body);
    Answer("GET", "/v5/position/list", body);
    EXPECT_FALSE(GetPositionBybit());
    EXPECT_EQ(POSITION_VOLUME, 14500);
  }

  // Hedge: the direction's side only.
  SetUp();
  POSITION_MODE = "Hedge";
  ASSERT_TRUE(PositionModeSwitchBybit());
  Linear("position", {{"symbol", kSymbol}, {"position_idx", 2}, {"size", "-0.3"}, {"avg_price", "31000"}});
  EXPECT_TRUE(GetPositionBybit());
  EXPECT_EQ(POSITION_VOLUME, 0);
  DIRECTION = "S";
  EXPECT_TRUE(GetPositionBybit());
  EXPECT_EQ(POSITION_NATIONAL, 0.3);
  // Once the direction is "S", index 2 is read: the size is 0.3 and the volume is 0.3 × 31000 =
  // 9300.
  EXPECT_EQ(POSITION_VOLUME, 9300);
}

TEST_F(BybitFuturesClient, OrdersLoadCheckAndCancel) {
  const std::string buy = CreateOrderBybitFutures("false", "Buy", "Limit", "29000.0", "0.010", "0", "");
  const std::string filled = CreateOrderBybitFutures("false", "Buy", "Limit", "29500.0", "0.010", "0", "");
  // The fill control fills the second order completely, so it drops out of the open list.
  Linear("fill", {{"order_id", filled}});
  const std::string sell = CreateOrderBybitFutures("true", "Sell", "Limit", "31000.0", "0.010", "0", "");
  // The loaded lists hold only open orders. With direction "L", opening orders are the buys and
  // the "true"-flagged sell is a closing order; the filled order is in neither list.
  ASSERT_TRUE(LoadAllOrdersBybitFutures());
  EXPECT_EQ(OPEN_POSITION_ORDERS, std::vector<std::string>{buy});
  EXPECT_EQ(CLOSE_POSITION_ORDERS, std::vector<std::string>{sell});
  DIRECTION = "S";
  ASSERT_TRUE(LoadAllOrdersBybitFutures());
  // With direction "S" the same sell counts as an opening order.
  EXPECT_EQ(OPEN_POSITION_ORDERS, std::vector<std::string>{sell});
  DIRECTION = "L";

  // The check returns true once an order is finished (filled, cancelled or gone) and false while
  // it is still open.
  EXPECT_FALSE(CheckOrderFuturesBybit(buy));
  EXPECT_TRUE(CheckOrderFuturesBybit(filled));
  EXPECT_TRUE(CancelOrderBybitFutures(buy));
  EXPECT_TRUE(CheckOrderFuturesBybit(buy));
  // Already gone: cancelled, decided by its code.
  {
    ConsoleCapture console;
    // A second cancel is refused with 110001, "does not exist", and still counts as cancelled.
    EXPECT_TRUE(CancelOrderBybitFutures(buy));
    EXPECT_EQ(console.Texts()[1], " Error code : 110001");
  }
  // Finished states the check accepts: Rejected, PartiallyFilledCanceled, an empty list, and a
  // 110001 refusal. A 10016 refusal is no answer, so the check reports the order as not finished.
  const struct {
    const char* name;
    std::string body;
    bool finished;
  } checks[] = {
      {"Rejected", R"({"retCode":0,"retMsg":"OK","result":{"list":[{"orderStatus":"Rejected"}]}})", true},
      {"PartiallyFilledCanceled",
       R"({"retCode":0,"retMsg":"OK","result":{"list":[{"orderStatus":"PartiallyFilledCanceled"}]}})", true},
      {"no longer listed", R"({"retCode":0,"retMsg":"OK","result":{"list":[]}})", true},
      {"does not exist", Refusal(110001, "Order does not exist"), true},
      {"refused", Refusal(10016, "Internal error."), false},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.name);
    Answer("GET", "/v5/order/realtime", c.body);
    EXPECT_EQ(CheckOrderFuturesBybit(sell), c.finished);
  }
  // A rate-limited cancel returns false so it can be sent again.
  Answer("POST", "/v5/order/cancel", Refusal(10006, "Too many visits."));
  EXPECT_FALSE(CancelOrderBybitFutures(sell));

  // Cancel-all: true only when the exchange said so.
  Answer("POST", "/v5/order/cancel-all", Refusal(10016, "Internal error."));
  EXPECT_FALSE(CancelAllOpenOrdersFuturesBybit());
  EXPECT_TRUE(CancelAllOpenOrdersFuturesBybit());
  EXPECT_EQ(Requests()[Requests().size() - 2].body, R"({"category":"linear","symbol":"BTCUSDT"})");
  EXPECT_TRUE(OpenOrders().empty());
}

TEST_F(BybitFuturesClient, CandlesOnV5NewestFirst) {
  std::vector<double> closes;
  // The closes fall from 100 to 86 and then rise to 90: 16 values, enough for period 14. The
  // previous RSI sees only losses, so it is 0. Over the last 14 steps the one gain of 4 against
  // losses of 13 lifts the current RSI above 0.
  for (int i = 0; i < 15; ++i) closes.push_back(100 - i);
  closes.push_back(90);
  Linear("candles", {{"symbol", kSymbol}, {"interval", "1h"}, {"closes", closes}});
  DATA_FOR_RSI = "CLOSE";
  EXPECT_TRUE(GetRsiBybitFutures("1h", 14));
  // "1h" is sent as interval 60, with limit 16 = period 14 + 2.
  EXPECT_EQ(Requests().back().target, "/v5/market/kline?category=linear&symbol=BTCUSDT&interval=60&limit=16");
  EXPECT_EQ(PREVIOUS_RSI, 0);
  EXPECT_GT(CURRENT_RSI, 0);
  sim().ClearRequestLog();
  // An interval the client does not map, such as "7m", sends nothing and sets RSI 100, which gives
  // no signal.
  EXPECT_TRUE(GetRsiBybitFutures("7m", 14));
  EXPECT_EQ(CURRENT_RSI, 100);
  EXPECT_TRUE(Requests().empty());
  // Refused for good: no signal; the rate limit: read again.
  CURRENT_RSI = 40;
  // A rate-limit refusal returns false and keeps CURRENT_RSI so the read is tried again. A 10001
  // refusal is final: it returns true with RSI 100.
  Answer("GET", "/v5/market/kline", Refusal(10006, "Too many visits. Exceeded the API Rate Limit."));
  EXPECT_FALSE(GetRsiBybitFutures("1h", 14));
  EXPECT_EQ(CURRENT_RSI, 40);
  Answer("GET", "/v5/market/kline", Refusal(10001, "Not supported symbols"));
  EXPECT_TRUE(GetRsiBybitFutures("1h", 14));
  EXPECT_EQ(CURRENT_RSI, 100);
}

// Bybit acknowledges a cancel-all it could not carry out with retCode 0 and success "0":
// done only once the open orders hold none of the bot's.
TEST_F(BybitFuturesClient, CancelAllIsDoneOnlyWhenNoOrderOfTheBotIsLeftOpen) {
  CreateOrderBybitFutures("false", "Buy", "Limit", "29000.0", "0.010", "0", "");
  CreateOrderBybitFutures("false", "Buy", "Limit", "28000.0", "0.010", "0", "");
  // The venue switch makes cancel-all answer retCode 0 with success "0" and leave the orders open.
  sim().Call("switches", {{"cancel_all_success_zero", 1}});
  sim().ClearRequestLog();
  // The client reads the open orders back after the cancel-all, and since both are still there it
  // reports the cancel as not done.
  EXPECT_FALSE(CancelAllOpenOrdersFuturesBybit());
  EXPECT_EQ(OpenOrders().size(), 2u);
  EXPECT_EQ(Requests().back().path, "/v5/order/realtime");
  // A second cancel-all empties the book, and the read-back confirms it.
  EXPECT_TRUE(CancelAllOpenOrdersFuturesBybit());
  EXPECT_TRUE(OpenOrders().empty());
  // A failed read of what is left is not done either.
  Answer("GET", "/v5/order/realtime", Refusal(10016, "Server error."));
  EXPECT_FALSE(CancelAllOpenOrdersFuturesBybit());
}

// Conditional orders the user set on the symbol (waiting for their trigger, or carrying a
// stopOrderType) are neither the ladder nor the take-profit.
TEST_F(BybitFuturesClient, ConditionalOrdersAreNotTheBots) {
  // The orders are stamped with the current time so they fall inside the cycle that started a
  // minute ago.
  const std::string created = FormatInt(NowUtcMs());
  const auto order = [&](const std::string& id, const std::string& side, const std::string& status,
                         const std::string& stop) {
    return R"({"orderId":")" + id + R"(","side":")" + side + R"(","orderStatus":")" + status +
           R"(","stopOrderType":")" + stop + R"(","createdTime":")" + created + R"("})";
  };
  // Only orders 1 and 4 may count as the bot's. Order 3's non-empty stopOrderType excludes it, and
  // order 5's "Untriggered" status excludes it even with an empty stopOrderType.
  Answer("GET", "/v5/order/realtime",
         R"({"retCode":0,"retMsg":"OK","result":{"category":"linear","nextPageCursor":"","list":[)" +
             order("1", "Buy", "New", "") + "," + order("2", "Buy", "Untriggered", "Stop") + "," +
             order("3", "Sell", "New", "StopLoss") + "," + order("4", "Sell", "New", "") + "," +
             order("5", "Sell", "Untriggered", "") + "]}}");
  ASSERT_TRUE(LoadAllOrdersBybitFutures());
  EXPECT_EQ(OPEN_POSITION_ORDERS, std::vector<std::string>{"1"});
  EXPECT_EQ(CLOSE_POSITION_ORDERS, std::vector<std::string>{"4"});
}

// Bybit keeps the mode while a position or orders exist and says so (110024, 110028) before
// it says "not modified": the mode is read back from the position list's positionIdx.
TEST_F(BybitFuturesClient, PositionModeIsReadBackFromThePositionList) {
  // The mode is read from the position list: positionIdx 0 means one-way.
  EXPECT_EQ(GetPositionModeBybit(), "OneWay");
  EXPECT_EQ(Requests().back().target, "/v5/position/list?category=linear&symbol=BTCUSDT");
  POSITION_MODE = "Hedge";
  ASSERT_TRUE(PositionModeSwitchBybit());
  EXPECT_EQ(GetPositionModeBybit(), "Hedge");
  // A position on index 1 blocks any mode switch. Both requests are answered with the
  // existing-position message and still return true, and the read-back shows the mode that really
  // holds.
  Linear("position", {{"symbol", kSymbol}, {"position_idx", 1}, {"size", "0.5"}, {"avg_price", "29000"}});
  for (const char* mode : {"OneWay", "Hedge"}) {
    SCOPED_TRACE(mode);
    POSITION_MODE = mode;
    ConsoleCapture console;
    EXPECT_TRUE(PositionModeSwitchBybit());
    EXPECT_EQ(console.Texts().back(), " MSG : You have an existing position, so position mode cannot be switched");
    EXPECT_EQ(GetPositionModeBybit(), "Hedge");
  }
  // A refusal, an empty list and a positionIdx outside 0 to 2 all give an empty mode.
  const struct {
    const char* name;
    std::string body;
  } unreadable[] = {
      {"refused", Refusal(10016, "Server error.")},
      {"empty list", R"({"retCode":0,"retMsg":"OK","result":{"category":"linear","list":[]}})"},
      {"unknown index", R"({"retCode":0,"retMsg":"OK","result":{"category":"linear","list":[{"positionIdx":3}]}})"},
  };
  for (const auto& c : unreadable) {
    SCOPED_TRACE(c.name);
    Answer("GET", "/v5/position/list", c.body);
    EXPECT_EQ(GetPositionModeBybit(), "");
  }
}

}  // namespace

namespace {

// The state of one order by its id or its orderLinkId: open and recently closed orders
// from the realtime list, older closed ones from the history; an order neither lists, or
// one the exchange says does not exist, is unknown; a refusal is no answer.
TEST_F(BybitFuturesClient, OrderStateByIdOrLinkId) {
  // The order is placed with link id vxL1-T1 so it can be looked up both by its orderId and by
  // that link id.
  const std::string id = CreateOrderBybitFutures("false", "Buy", "Limit", "29000.0", "0.010", "0", "vxL1-T1");
  EXPECT_EQ(GetOrderStateBybitFutures(id, "").state, OrderState::kOpen);
  // The target is split at '?' so the path and the query can be checked separately.
  EXPECT_EQ(Requests().back().target.substr(0, Requests().back().target.find('?')), "/v5/order/realtime");
  EXPECT_EQ(Requests().back().target.substr(Requests().back().target.find('?') + 1),
            "category=linear&symbol=BTCUSDT&orderId=" + id);
  // A lookup by orderLinkId also returns the orderId the venue gave the order.
  EXPECT_EQ(GetOrderStateBybitFutures("", "vxL1-T1").state, OrderState::kOpen);
  EXPECT_EQ(GetOrderStateBybitFutures("", "vxL1-T1").order_id, id);
  EXPECT_EQ(Requests().back().target.substr(Requests().back().target.find('?') + 1),
            "category=linear&symbol=BTCUSDT&orderLinkId=vxL1-T1");
  // A partial fill of 0.004 of 0.010 leaves the order open.
  Linear("fill", {{"order_id", id}, {"qty", "0.004"}});
  EXPECT_EQ(GetOrderStateBybitFutures(id, "").state, OrderState::kOpen);
  Linear("cancel", {{"order_id", id}});
  // Cancelling after a partial fill gives kPartlyFilled. A full fill gives kFilled, and a cancel
  // with nothing filled gives kEndedUnfilled.
  EXPECT_EQ(GetOrderStateBybitFutures(id, "").state, OrderState::kPartlyFilled);
  const std::string filled = CreateOrderBybitFutures("false", "Buy", "Limit", "29000.0", "0.010", "0", "");
  Linear("fill", {{"order_id", filled}});
  EXPECT_EQ(GetOrderStateBybitFutures(filled, "").state, OrderState::kFilled);
  const std::string cancelled = CreateOrderBybitFutures("false", "Buy", "Limit", "29000.0", "0.010", "0", "");
  Linear("cancel", {{"order_id", cancelled}});
  EXPECT_EQ(GetOrderStateBybitFutures(cancelled, "").state, OrderState::kEndedUnfilled);

  // No longer in the realtime list: the history has it.
  Answer("GET", "/v5/order/realtime", R"({"retCode":0,"retMsg":"OK","result":{"list":[]}})");
  EXPECT_EQ(GetOrderStateBybitFutures(filled, "").state, OrderState::kFilled);
  EXPECT_EQ(Requests().back().target.substr(0, Requests().back().target.find('?')), "/v5/order/history");

  // An id neither list holds is kUnknown. A 110001 refusal is kUnknown too, while a 10016 refusal
  // is kReadFailed.
  EXPECT_EQ(GetOrderStateBybitFutures("3f1b2c4d-0000-4000-8000-000000000077", "").state, OrderState::kUnknown);
  EXPECT_EQ(GetOrderStateBybitFutures("", "vxL1-T9").state, OrderState::kUnknown);
  Answer("GET", "/v5/order/realtime", Refusal(110001, "Order does not exist"));
  EXPECT_EQ(GetOrderStateBybitFutures("3f1b2c4d-0000-4000-8000-000000000077", "").state, OrderState::kUnknown);
  Answer("GET", "/v5/order/realtime", Refusal(10016, "Internal error."));
  EXPECT_EQ(GetOrderStateBybitFutures(filled, "").state, OrderState::kReadFailed);
}

}  // namespace
