// The Binance and Commex futures clients against the in-process simulator over TLS, one
// table of cases for the behaviour they share: the exact requests, the answers each
// operation acts on, and its console lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "state/var_bot.h"
#include "exchanges/futures/api_binance_futures.h"
#include "exchanges/futures/api_commex_futures.h"
#include "platform/console.h"
#include "sim/sim_client.h"

namespace {

using vexlor::sim::FaultSpec;
using vexlor::sim::Json;
using vexlor::sim::RawRequest;
using vexlor::sim::SimControl;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

// Time stamps and signatures change with every run; the rest of a request is fixed.
std::string Masked(const std::string& text) {
  static const std::regex kTimestamp("timestamp=[0-9]+");
  static const std::regex kSignature("signature=[0-9a-f]{64}");
  return std::regex_replace(std::regex_replace(text, kTimestamp, "timestamp=T"), kSignature, "signature=S");
}

// One exchange of the Binance-style futures dialect: its simulator venue, settings, wire
// forms and operations.
struct FuturesExchange {
  std::string name;  // as in the operations' names
  std::string venue;
  std::string exchange;
  std::string* host;
  std::string* key;
  std::string* secret;
  std::string version, user_agent;
  bool algo_orders;
  bool (*switch_level)();
  bool (*change_position_mode)();
  bool (*change_margin_type)();
  bool (*market)();
  bool (*balance)();
  bool (*get_limit)();
  bool (*get_rsi)(const std::string&, int32_t);
  bool (*load_all_orders)();
  bool (*get_position)();
  std::string (*create_order)(const std::string&, const std::string&, const std::string&, const std::string&,
                              const std::string&, const std::string&, const std::string&);
  bool (*cancel_order)(const std::string&);
  bool (*check_order)(const std::string&);
  bool (*cancel_all)();
  std::string (*find_order)(const std::string&);
  std::string (*get_position_mode)();
  OrderLookup (*get_order_state)(const std::string&, const std::string&);
};

const FuturesExchange kBinance{"Binance", "binance_futures", "BINANCE_F", &HOST_BINANCE_F, &BINANCE_KEY, &SECRET_BINANCE,
                               "HTTP/1.1", "Vexlor/KAV", true, SwitchLevelBinance, ChangePositionModeBinance,
                               ChangeMarginTypeBinance, MarketBinanceFutures, BalanceBinanceFutures,
                               GetLimitBinanceFutures, GetRsiBinanceFutures, LoadAllOrdersBinanceFutures,
                               GetPositionBinance, CreateOrderBinanceFutures, CancelOrderBinanceFutures,
                               CheckOrderFuturesBinance, CancelAllOpenOrdersFuturesBinance,
                               FindOrderBinanceFutures, GetPositionModeBinance, GetOrderStateBinanceFutures};
const FuturesExchange kCommex{"Commex", "commex_futures", "COMMEX_F", &HOST_COMMEX_F, &COMMEX_KEY, &SECRET_COMMEX,
                              "HTTP/1.0", "Mozilla/4.0 (compatible; Synapse)", false, SwitchLevelCommex,
                              ChangePositionModeCommex, ChangeMarginTypeCommex, MarketCommexFutures,
                              BalanceCommexFutures, GetLimitCommexFutures, GetRsiCommexFutures,
                              LoadAllOrdersCommexFutures, GetPositionCommex, CreateOrderCommexFutures,
                              CancelOrderCommexFutures, CheckOrderFuturesCommex, CancelAllOpenOrdersFuturesCommex,
                              FindOrderCommexFutures, GetPositionModeCommex, GetOrderStateCommexFutures};

void PrintTo(const FuturesExchange& exchange, std::ostream* out) { *out << exchange.name; }

class FuturesClient : public ::testing::TestWithParam<FuturesExchange> {
 protected:
  static void SetUpTestSuite() { server_ = new SimServer(SimOptions{{"binance_futures", "commex_futures"}}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    sim().Reset();
    sim().AddSymbol("BTCUSDT", "BTC", "USDT", {{"price_precision", 2}});
    sim().SetPrice("BTCUSDT", "29999.90", "30000.10");
    sim().SetBalance("USDT", "10000");
    sim().SetFee("0");
    ResetVarBot();
    *ex().host = sim().BaseUrl();
    CA_FILE = server_->CaFile();
    *ex().key = server_->ApiKey();
    *ex().secret = server_->ApiSecret();
    HTTP_TIMEOUT = 0;
    BASE_ASSET = "BTC";
    QUOTE_ASSET = "USDT";
    EXCHANGE = ex().exchange;
    DIRECTION = "L";
    POSITION_MODE = "OneWay";
    CREDIT = 10;
    PROFIT = 1;
    DEC_PRICE = 1;
    sim().ClearRequestLog();
  }

  static const FuturesExchange& ex() { return GetParam(); }
  static const SimControl& sim() { return server_->VenueControl(ex().venue); }
  // The start name or label of an operation: `prefix` + the exchange's name + `suffix`.
  static std::string Op(const std::string& prefix, const std::string& suffix = "") {
    return prefix + ex().name + suffix;
  }
  static RawRequest LastRequest() {
    auto log = sim().RequestLog();
    EXPECT_FALSE(log.empty());
    return log.empty() ? RawRequest{} : log.back();
  }
  static size_t RequestCount() { return sim().RequestLog().size(); }
  static void Answer(const std::string& method, const std::string& path, int status, const Json& body) {
    FaultSpec fault;
    fault.method = method;
    fault.path = path;
    fault.status = status;
    fault.body = body.dump();
    sim().InjectFault(fault);
  }
  static void Drop(const std::string& path) {
    FaultSpec fault;
    fault.path = path;
    fault.kind = "drop";
    sim().InjectFault(fault);
  }
  // Places an order through the client and returns its id.
  static std::string Place(const std::string& position_side, const std::string& side, const std::string& type,
                           const std::string& price, const std::string& quantity) {
    const std::string id = ex().create_order(position_side, side, type, price, quantity, "0", "");
    EXPECT_NE(id, "FALSE");
    return id;
  }

  static SimServer* server_;
};

SimServer* FuturesClient::server_ = nullptr;

std::string ExchangeName(const ::testing::TestParamInfo<FuturesExchange>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(, FuturesClient, ::testing::Values(kBinance, kCommex), ExchangeName);

// What one exchange alone does.
class BinanceFuturesOnly : public FuturesClient {};
INSTANTIATE_TEST_SUITE_P(, BinanceFuturesOnly, ::testing::Values(kBinance), ExchangeName);
class CommexFuturesOnly : public FuturesClient {};
INSTANTIATE_TEST_SUITE_P(, CommexFuturesOnly, ::testing::Values(kCommex), ExchangeName);

TEST_P(FuturesClient, RequestOfEachOperation) {
  TIME_FIRST_ORDER = 1700000000000;
  const struct {
    const char* name;
    std::function<void()> call;
    const char* method;
    const char* target;
    const char* body;
  } cases[] = {
      {"leverage", [] { ex().switch_level(); }, "POST", "/fapi/v1/leverage?signature=S",
       "symbol=BTCUSDT&leverage=10&recvWindow=30000&timestamp=T"},
      {"position mode", [] { ex().change_position_mode(); }, "POST", "/fapi/v1/positionSide/dual?signature=S",
       "dualSidePosition=false&recvWindow=30000&timestamp=T"},
      {"margin type", [] { ex().change_margin_type(); }, "POST", "/fapi/v1/marginType?signature=S",
       "symbol=BTCUSDT&marginType=CROSSED&recvWindow=30000&timestamp=T"},
      {"book", [] { ex().market(); }, "GET", "/fapi/v1/ticker/bookTicker?symbol=BTCUSDT", ""},
      {"balance", [] { ex().balance(); }, "GET", "/fapi/v2/balance?timestamp=T&signature=S", ""},
      {"rules", [] { ex().get_limit(); }, "GET", "/fapi/v1/exchangeInfo", ""},
      {"candles", [] { ex().get_rsi("1h", 14); }, "GET", "/fapi/v1/klines?symbol=BTCUSDT&limit=16&interval=1h",
       ""},
      {"open orders", [] { ex().load_all_orders(); }, "GET",
       "/fapi/v1/openOrders?symbol=BTCUSDT&timestamp=T&signature=S", ""},
      {"position", [] { ex().get_position(); }, "GET", "/fapi/v2/positionRisk?symbol=BTCUSDT&timestamp=T&signature=S",
       ""},
      {"cancel", [] { ex().cancel_order("8389765500000000123"); }, "DELETE", "/fapi/v1/order?signature=S",
       "symbol=BTCUSDT&orderId=8389765500000000123&recvWindow=30000&timestamp=T"},
      {"check", [] { ex().check_order("123"); }, "GET",
       "/fapi/v1/order?symbol=BTCUSDT&orderId=123&timestamp=T&signature=S", ""},
      {"cancel all", [] { ex().cancel_all(); }, "DELETE", "/fapi/v1/allOpenOrders?signature=S",
       "symbol=BTCUSDT&recvWindow=30000&timestamp=T"},
  };
  ConsoleCapture capture;
  for (const auto& c : cases) {
    sim().ClearRequestLog();
    c.call();
    // The first request of each; what may follow (algo orders) has its own test.
    const auto log = sim().RequestLog();
    ASSERT_FALSE(log.empty()) << c.name;
    const RawRequest& request = log.front();
    EXPECT_EQ(request.method, c.method) << c.name;
    EXPECT_EQ(Masked(request.target), c.target) << c.name;
    EXPECT_EQ(Masked(request.body), c.body) << c.name;
    EXPECT_EQ(request.version, ex().version) << c.name;
    EXPECT_EQ(request.Header("User-Agent").value_or(""), ex().user_agent) << c.name;
    const bool is_public = request.target.find("signature=") == std::string::npos;
    EXPECT_EQ(request.Header("X-MBX-APIKEY").value_or(""), is_public ? "" : server_->ApiKey()) << c.name;
  }
}

TEST_P(FuturesClient, SignedTextIsExactlyWhatIsSent) {
  ConsoleCapture capture;
  EXPECT_TRUE(ex().balance());  // the exchange checks the signature over the sent query
  const RawRequest request = LastRequest();
  EXPECT_TRUE(std::regex_match(request.target, std::regex("/fapi/v2/balance\\?timestamp=[0-9]+000&signature=[0-9a-f]{64}")))
      << request.target;
  EXPECT_EQ(request.Header("Content-Type"), std::nullopt);
}

TEST_P(FuturesClient, OrderBodyOfEveryTypeAndSide) {
  const struct {
    const char* mode;
    const char* direction;
    const char* position_side;
    const char* side;
    const char* type;
    const char* body;
  } cases[] = {
      {"OneWay", "L", "BOTH", "BUY", "LIMIT",
       "symbol=BTCUSDT&positionSide=BOTH&side=BUY&type=LIMIT&price=29000.0&quantity=0.010&recvWindow=30000"
       "&timeInForce=GTC&timestamp=T"},
      {"OneWay", "L", "BOTH", "SELL", "LIMIT",
       "symbol=BTCUSDT&positionSide=BOTH&side=SELL&type=LIMIT&price=29000.0&quantity=0.010&reduceOnly=true"
       "&recvWindow=30000&timeInForce=GTC&timestamp=T"},
      {"OneWay", "S", "BOTH", "SELL", "LIMIT",
       "symbol=BTCUSDT&positionSide=BOTH&side=SELL&type=LIMIT&price=29000.0&quantity=0.010&recvWindow=30000"
       "&timeInForce=GTC&timestamp=T"},
      {"OneWay", "S", "BOTH", "BUY", "MARKET",
       "symbol=BTCUSDT&positionSide=BOTH&side=BUY&type=MARKET&quantity=0.010&reduceOnly=true&recvWindow=30000"
       "&timestamp=T"},
      {"Hedge", "L", "LONG", "SELL", "LIMIT",
       "symbol=BTCUSDT&positionSide=LONG&side=SELL&type=LIMIT&price=29000.0&quantity=0.010&recvWindow=30000"
       "&timeInForce=GTC&timestamp=T"},
      {"Hedge", "S", "SHORT", "BUY", "MARKET",
       "symbol=BTCUSDT&positionSide=SHORT&side=BUY&type=MARKET&quantity=0.010&recvWindow=30000&timestamp=T"},
      {"OneWay", "L", "BOTH", "BUY", "MARKET",
       "symbol=BTCUSDT&positionSide=BOTH&side=BUY&type=MARKET&quantity=0.010&recvWindow=30000&timestamp=T"},
      {"OneWay", "L", "BOTH", "SELL", "STOP_MARKET",
       "symbol=BTCUSDT&positionSide=BOTH&side=SELL&type=STOP_MARKET&algoType=CONDITIONAL&closePosition=true"
       "&priceProtect=true&triggerPrice=28000.0&recvWindow=30000&timestamp=T"},
      {"OneWay", "L", "BOTH", "SELL", "STOP",
       "symbol=BTCUSDT&positionSide=BOTH&side=SELL&type=STOP&algoType=CONDITIONAL&price=29000.0"
       "&triggerPrice=28000.0&quantity=0.010&reduceOnly=true&recvWindow=30000&priceProtect=true&timestamp=T"},
      {"Hedge", "L", "LONG", "BUY", "TAKE_PROFIT",
       "symbol=BTCUSDT&positionSide=LONG&side=BUY&type=TAKE_PROFIT&algoType=CONDITIONAL&price=29000.0"
       "&triggerPrice=28000.0&quantity=0.010&recvWindow=30000&timestamp=T"},
      {"OneWay", "L", "BOTH", "SELL", "TAKE_PROFIT_MARKET",
       "symbol=BTCUSDT&positionSide=BOTH&side=SELL&type=TAKE_PROFIT_MARKET&algoType=CONDITIONAL"
       "&closePosition=true&triggerPrice=28000.0&recvWindow=30000&timestamp=T"},
      {"Hedge", "L", "LONG", "SELL", "TRAILING_STOP_MARKET",
       "symbol=BTCUSDT&positionSide=LONG&side=SELL&type=TRAILING_STOP_MARKET&algoType=CONDITIONAL"
       "&price=29000.0&quantity=0.010&callbackRate=1&recvWindow=30000&timestamp=T"},
  };
  ConsoleCapture capture;
  for (const auto& c : cases) {
    POSITION_MODE = c.mode;
    DIRECTION = c.direction;
    sim().ClearRequestLog();
    ex().create_order(c.position_side, c.side, c.type, "29000.0", "0.010", "28000.0", "");
    const RawRequest request = LastRequest();
    // Where there is no Algo Order API, the conditional types go to the order endpoint
    // with "stopPrice".
    const bool to_algo_api = ex().algo_orders && std::string(c.type) != "LIMIT" && std::string(c.type) != "MARKET";
    std::string body = c.body;
    if (!ex().algo_orders) {
      body = std::regex_replace(body, std::regex("&algoType=CONDITIONAL"), "");
      body = std::regex_replace(body, std::regex("triggerPrice="), "stopPrice=");
    }
    EXPECT_EQ(request.method, "POST") << c.type;
    EXPECT_EQ(Masked(request.target), to_algo_api ? "/fapi/v1/algoOrder?signature=S" : "/fapi/v1/order?signature=S")
        << c.type;
    EXPECT_EQ(Masked(request.body), body) << c.mode << " " << c.direction << " " << c.side << " " << c.type;
    EXPECT_EQ(request.Header("Content-Type").value_or(""), "application/x-www-form-urlencoded") << c.type;
  }
}

TEST_P(FuturesClient, OrderAnswers) {
  ConsoleCapture capture;
  const std::string id = ex().create_order("BOTH", "BUY", "LIMIT", "29000.0", "0.010", "0", "");
  ASSERT_EQ(sim().OpenOrders("BTCUSDT").size(), 1u);
  EXPECT_EQ(id, sim().OpenOrders("BTCUSDT")[0]["orderId"].dump());  // all 64 bits of the id
  EXPECT_GT(id.size(), 16u);

  // A refusal prints the exchange's code and message; nothing was placed.
  capture.Clear();
  EXPECT_EQ(ex().create_order("BOTH", "BUY", "LIMIT", "29000.0", "0.001", "0", ""), "NO");
  EXPECT_EQ(capture.Texts(), (std::vector<std::string>{
                                 " >>> " + Op("CreateOrder", "Futures"), " Error code : -4164",
                                 " Error msg : Order's notional must be no smaller than 100 (unless you choose reduce only)."}));

  // An answer without an id leaves the outcome unknown.
  Answer("POST", "/fapi/v1/order", 200, {{"orderId", nullptr}, {"status", "NEW"}});
  EXPECT_EQ(ex().create_order("BOTH", "BUY", "LIMIT", "29000.0", "0.010", "0", ""), "FALSE");
}

// The conditional types go to the Algo Order API; a long's open stops come back with the
// reload under their algo ids, and check and cancel find them there.
TEST_P(BinanceFuturesOnly, ConditionalOrdersLiveOnTheAlgoOrderApi) {
  ConsoleCapture capture;
  TIME_FIRST_ORDER = NowUtcMs() - 1000;
  sim().Call("position", {{"symbol", "BTCUSDT"}, {"amount", "0.010"}, {"entry_price", "30000"}});
  const std::string stop = ex().create_order("BOTH", "SELL", "STOP", "28900.0", "0.010", "29000.0", "");
  const Json algo_orders = sim().State()["model"]["algo_orders"];
  ASSERT_EQ(algo_orders.size(), 1u);
  EXPECT_EQ(stop, algo_orders[0]["algoId"].dump());
  EXPECT_EQ(algo_orders[0]["triggerPrice"], "29000.00");
  EXPECT_TRUE(sim().OpenOrders("BTCUSDT").empty());
  const std::string limit = Place("BOTH", "SELL", "LIMIT", "31000.0", "0.010");

  EXPECT_TRUE(ex().load_all_orders());
  EXPECT_EQ(CLOSE_POSITION_ORDERS, (std::vector<std::string>{limit, stop}));
  EXPECT_TRUE(OPEN_POSITION_ORDERS.empty());

  // Waiting for its trigger it is not finished; once the exchange has moved it on, it is.
  EXPECT_FALSE(ex().check_order(stop));
  sim().Call("algo_status", {{"algo_id", std::stoll(stop)}, {"status", "FINISHED"}});
  EXPECT_TRUE(ex().check_order(stop));
  sim().Call("algo_status", {{"algo_id", std::stoll(stop)}, {"status", "NEW"}});

  // A cancel reaches it on the algo endpoint.
  sim().ClearRequestLog();
  EXPECT_TRUE(ex().cancel_order(stop));
  EXPECT_EQ(sim().State()["model"]["algo_orders"][0]["algoStatus"], "CANCELED");
  const auto log = sim().RequestLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].method + " " + log[1].path, "DELETE /fapi/v1/algoOrder");
  EXPECT_EQ(Masked(log[1].body), "algoId=" + stop + "&recvWindow=30000&timestamp=T");

  // An id neither endpoint knows is gone for both.
  EXPECT_TRUE(ex().cancel_order("77"));
  EXPECT_TRUE(ex().check_order("77"));
  // A failed algo read leaves the order unfinished.
  Answer("GET", "/fapi/v1/algoOrder", 500,
         {{"code", -1001}, {"msg", "Internal error; unable to process your request."}});
  EXPECT_FALSE(ex().check_order("77"));

  // The reload fails as a whole when the algo list cannot be read, and keeps the lists.
  Answer("GET", "/fapi/v1/openAlgoOrders", 400,
         {{"code", -1021}, {"msg", "Timestamp for this request is outside of the recvWindow."}});
  EXPECT_FALSE(ex().load_all_orders());
  EXPECT_EQ(CLOSE_POSITION_ORDERS, (std::vector<std::string>{limit, stop}));

  // A short has no algo order in its lists: the algo list is not read.
  DIRECTION = "S";
  sim().ClearRequestLog();
  EXPECT_TRUE(ex().load_all_orders());
  ASSERT_EQ(sim().RequestLog().size(), 1u);
  EXPECT_EQ(sim().RequestLog()[0].path, "/fapi/v1/openOrders");
}

// Commex takes the conditional types on its order endpoint with "stopPrice"; they are
// listed, checked and cancelled there like any order, and no algo endpoint is asked.
TEST_P(CommexFuturesOnly, ConditionalOrdersStayOnTheOrderEndpoint) {
  ConsoleCapture capture;
  TIME_FIRST_ORDER = NowUtcMs() - 1000;
  sim().Call("position", {{"symbol", "BTCUSDT"}, {"amount", "0.010"}, {"entry_price", "30000"}});
  const std::string stop = ex().create_order("BOTH", "SELL", "STOP", "28900.0", "0.010", "29000.0", "");
  const Json open = sim().OpenOrders("BTCUSDT");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(stop, open[0]["orderId"].dump());
  EXPECT_EQ(open[0]["stopPrice"], "29000.00");
  const std::string limit = Place("BOTH", "SELL", "LIMIT", "31000.0", "0.010");

  sim().ClearRequestLog();
  EXPECT_TRUE(ex().load_all_orders());
  EXPECT_EQ(CLOSE_POSITION_ORDERS, (std::vector<std::string>{stop, limit}));
  EXPECT_FALSE(ex().check_order(stop));
  EXPECT_TRUE(ex().cancel_order(stop));
  EXPECT_TRUE(ex().check_order(stop));
  // An id the exchange does not know is gone.
  EXPECT_TRUE(ex().cancel_order("77"));
  EXPECT_TRUE(ex().check_order("77"));
  for (const RawRequest& request : sim().RequestLog()) {
    EXPECT_TRUE(request.path == "/fapi/v1/openOrders" || request.path == "/fapi/v1/order") << request.path;
  }
}

// Commex serves futures on its spot host: without a COMMEX_F host of its own the client
// goes there.
TEST_P(CommexFuturesOnly, WithoutItsOwnHostTheClientUsesTheSpotHost) {
  HOST_COMMEX_F = "";
  HOST_COMMEX = sim().BaseUrl();
  ConsoleCapture capture;
  EXPECT_TRUE(ex().balance());
  EXPECT_EQ(QUOTE_BALANCE, 10000);
  EXPECT_EQ(LastRequest().path, "/fapi/v2/balance");
}

TEST_P(FuturesClient, ValuesThatFailTheirCheckAreNeverSent) {
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"exponent quantity", [] { ex().create_order("BOTH", "BUY", "LIMIT", "29000.0", "1E-5", "0", ""); }},
      {"negative price", [] { ex().create_order("BOTH", "BUY", "LIMIT", "-1", "0.010", "0", ""); }},
      {"unknown type", [] { ex().create_order("BOTH", "BUY", "LIMIT&x=1", "29000.0", "0.010", "0", ""); }},
      {"unknown side", [] { ex().create_order("BOTH", "HOLD", "LIMIT", "29000.0", "0.010", "0", ""); }},
      {"unknown position side", [] { ex().create_order("BOTH&a=b", "BUY", "LIMIT", "29000.0", "0.010", "0", ""); }},
      {"order id", [] { ex().cancel_order("12&symbol=ETHUSDT"); }},
      {"order id of a check", [] { ex().check_order(""); }},
      {"interval", [] { ex().get_rsi("1h&symbol=ETHUSDT", 14); }},
  };
  for (const auto& c : cases) {
    ConsoleCapture capture;
    c.call();
    EXPECT_EQ(RequestCount(), 0u) << c.name;
    ASSERT_EQ(capture.Lines().size(), 2u) << c.name;
    EXPECT_EQ(capture.Lines()[1].color, kLightRed) << c.name;
    EXPECT_EQ(ConsoleCurrentColor(), kWhite) << c.name;
  }
  BASE_ASSET = "BTC/../";
  ConsoleCapture capture;
  EXPECT_FALSE(ex().market());
  EXPECT_EQ(RequestCount(), 0u);
}

TEST_P(FuturesClient, AccountSetUp) {
  ConsoleCapture capture;
  EXPECT_TRUE(ex().switch_level());
  EXPECT_EQ(sim().State()["model"]["markets"]["BTCUSDT"]["leverage"], 10);

  // The exchange confirming another leverage than asked: False without a line.
  Answer("POST", "/fapi/v1/leverage", 200, {{"leverage", 5}, {"maxNotionalValue", "5000000"}, {"symbol", "BTCUSDT"}});
  capture.Clear();
  EXPECT_FALSE(ex().switch_level());
  EXPECT_EQ(capture.Texts(), std::vector<std::string>{" >>> " + Op("SwitchLevel")});

  POSITION_MODE = "Hedge";
  EXPECT_TRUE(ex().change_position_mode());
  EXPECT_EQ(sim().State()["model"]["dual_side"], true);
  capture.Clear();
  EXPECT_FALSE(ex().change_position_mode());
  EXPECT_EQ(capture.Texts(), (std::vector<std::string>{" >>> " + Op("ChangePositionMode"), " Error code : -4059",
                                                       " Error msg : No need to change position side."}));

  // A mode of neither word sends an empty signed body, which the exchange refuses.
  POSITION_MODE = "oneway";
  capture.Clear();
  EXPECT_FALSE(ex().change_position_mode());
  EXPECT_EQ(LastRequest().body, "");
  EXPECT_EQ(Masked(LastRequest().target), "/fapi/v1/positionSide/dual?signature=S");
  ASSERT_EQ(capture.Texts().size(), 3u);
  EXPECT_EQ(capture.Texts()[1], " Error code : -1102");

  capture.Clear();
  EXPECT_FALSE(ex().change_margin_type());  // already cross margin
  EXPECT_EQ(capture.Texts()[1], " Error code : -4046");
  sim().Call("account", {{"symbol", "BTCUSDT"}, {"margin_type", "ISOLATED"}});
  EXPECT_TRUE(ex().change_margin_type());
  EXPECT_EQ(sim().State()["model"]["markets"]["BTCUSDT"]["margin_type"], "CROSSED");
}

TEST_P(FuturesClient, BookTicker) {
  ConsoleCapture capture;
  EXPECT_TRUE(ex().market());
  EXPECT_DOUBLE_EQ(BIDS, 29999.9);
  EXPECT_DOUBLE_EQ(ASKS, 30000.1);

  // Another 400, a 500 and a dropped connection: False, nothing printed.
  BASE_ASSET = "ETH";
  capture.Clear();
  EXPECT_FALSE(ex().market());
  BASE_ASSET = "BTC";
  Answer("GET", "/fapi/v1/ticker/bookTicker", 500, {{"code", -1001}, {"msg", "Internal error"}});
  EXPECT_FALSE(ex().market());
  Drop("/fapi/v1/ticker/bookTicker");
  EXPECT_FALSE(ex().market());
  EXPECT_EQ(capture.Texts(), (std::vector<std::string>(3, " >>> " + Op("Market", "Futures"))));
  EXPECT_DOUBLE_EQ(BIDS, 29999.9);
}

TEST_P(FuturesClient, DeliveringSymbolEndsTheProgramWithALine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  sim().Call("delivering", {{"symbol", "BTCUSDT"}});
  // The console writes to standard output; the death test reads standard error.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        ex().market();
      },
      ::testing::ExitedWithCode(1), "BTCUSDT : Symbol is on delivering or delivered or settling or closed or pre-trading\\.");
}

TEST_P(FuturesClient, Balance) {
  ConsoleCapture capture;
  EXPECT_TRUE(ex().balance());
  EXPECT_DOUBLE_EQ(QUOTE_BALANCE, 10000);

  QUOTE_ASSET = "USDC";
  EXPECT_TRUE(ex().balance());  // no entry for the asset: the balance stays
  EXPECT_DOUBLE_EQ(QUOTE_BALANCE, 10000);

  // Nothing a balance can be read from: a failed read, never a balance of 0 (which sized a
  // new cycle from nothing) or an infinite one.
  QUOTE_ASSET = "USDT";
  for (const Json& body : {Json::object(), Json::parse(R"([{"asset":"USDT","balance":"1e400"}])")}) {
    Answer("GET", "/fapi/v2/balance", 200, body);
    EXPECT_FALSE(ex().balance()) << body.dump();
    EXPECT_DOUBLE_EQ(QUOTE_BALANCE, 10000);
  }

  Drop("/fapi/v2/balance");
  capture.Clear();
  EXPECT_FALSE(ex().balance());
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_EQ(capture.Lines()[1].color, kLightRed);
  EXPECT_TRUE(capture.Lines()[1].text.ends_with(" " + Op("Balance", "Futures"))) << capture.Lines()[1].text;
  EXPECT_EQ(ConsoleCurrentColor(), kWhite);
}

TEST_P(FuturesClient, SymbolRules) {
  ConsoleCapture capture;
  sim().AddSymbol("BTCUSDT", "BTC", "USDT", {{"tick_size", "0.1"}, {"min_price", "0.1"}, {"step_size", "1"},
                                             {"min_qty", "1"}, {"min_notional", "5"}, {"quantity_precision", 0}});
  EXPECT_TRUE(ex().get_limit());
  EXPECT_EQ(DEC_PRICE, 1);  // tickSize "0.10"
  EXPECT_EQ(DEC_MIN_VAL_2, 0);  // minQty "1"
  EXPECT_EQ(DEC_MIN_VAL_1, 0);
  EXPECT_DOUBLE_EQ(MIN_VAL_1, 5);
  EXPECT_DOUBLE_EQ(MIN_VAL_2, 1);

  // Filters are found by their type, wherever the exchange lists them.
  const Json filters = Json::array({{{"filterType", "MIN_NOTIONAL"}, {"notional", "100"}},
                                    {{"filterType", "LOT_SIZE"}, {"maxQty", "1000"}, {"minQty", "0.001"}, {"stepSize", "0.001"}},
                                    {{"filterType", "PRICE_FILTER"}, {"minPrice", "0.01"}, {"tickSize", "0.01"}}});
  Answer("GET", "/fapi/v1/exchangeInfo", 200,
         {{"symbols", Json::array({{{"symbol", "BTCUSDT"}, {"filters", filters}}})}});
  EXPECT_TRUE(ex().get_limit());
  EXPECT_EQ(DEC_PRICE, 2);
  EXPECT_EQ(DEC_MIN_VAL_2, 3);
  EXPECT_DOUBLE_EQ(MIN_VAL_1, 100);
  EXPECT_DOUBLE_EQ(MIN_VAL_2, 0.001);

  // Without the symbol nothing was read: the rules stay, the read failed, and one line
  // says why.
  BASE_ASSET = "ETH";
  capture.Clear();
  EXPECT_FALSE(ex().get_limit());
  EXPECT_EQ(DEC_PRICE, 2);
  EXPECT_DOUBLE_EQ(MIN_VAL_1, 100);
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_EQ(capture.Lines()[1].color, kLightRed);
  EXPECT_EQ(capture.Lines()[1].text, " ! ERROR > symbol ETHUSDT is not listed " + Op("GetLimit", "Futures"));
  EXPECT_EQ(ConsoleCurrentColor(), kWhite);
}

TEST_P(FuturesClient, CandlesAndRsi) {
  ConsoleCapture capture;
  std::vector<double> closes;
  for (int i = 0; i < 16; ++i) closes.push_back(100 + (i % 3 == 0 ? -i : i));
  sim().SetCloses("BTCUSDT", "1h", closes);
  DATA_FOR_RSI = "CLOSE";
  EXPECT_TRUE(ex().get_rsi("1h", 14));
  const double current = CURRENT_RSI;
  const double previous = PREVIOUS_RSI;
  CalcRsi(std::vector<double>(closes.begin(), closes.end() - 1), std::vector<double>(closes.begin() + 1, closes.end()), 14);
  EXPECT_DOUBLE_EQ(current, CURRENT_RSI);
  EXPECT_DOUBLE_EQ(previous, PREVIOUS_RSI);
  EXPECT_NE(current, 100);

  // An answer that cannot be used gives no signal (100 and 100) and ends the repeat.
  const struct {
    const char* name;
    std::function<void()> prepare;
  } unusable[] = {
      {"too few candles", [] { sim().SetCloses("BTCUSDT", "1h", {1, 2, 3}); }},
      {"short candles", [] { Answer("GET", "/fapi/v1/klines", 200, Json(16, Json::array({1, "2"}))); }},
      {"no answer", [] { Drop("/fapi/v1/klines"); }},
  };
  for (const auto& c : unusable) {
    CURRENT_RSI = 40;
    PREVIOUS_RSI = 30;
    c.prepare();
    capture.Clear();
    EXPECT_TRUE(ex().get_rsi("1h", 14)) << c.name;
    EXPECT_EQ(CURRENT_RSI, 100) << c.name;
    EXPECT_EQ(PREVIOUS_RSI, 100) << c.name;
    ASSERT_EQ(capture.Lines().size(), 2u) << c.name;
    EXPECT_TRUE(capture.Lines()[1].text.ends_with(" " + Op("GetRsi", "Futures"))) << c.name;
  }

  // The exchange refusing the read itself: a repeat cannot succeed, so no signal.
  CURRENT_RSI = 40;
  Answer("GET", "/fapi/v1/klines", 400, {{"code", -1120}, {"msg", "Invalid interval."}});
  capture.Clear();
  EXPECT_TRUE(ex().get_rsi("1h", 14));
  EXPECT_EQ(CURRENT_RSI, 100);
  EXPECT_EQ(capture.Texts(),
            (std::vector<std::string>{" >>> " + Op("GetRsi", "Futures"), " Error code : -1120", " Error msg : Invalid interval.",
                                      " ! ERROR > request refused, HTTP 400 " + Op("GetRsi", "Futures")}));

  // A rate limit or a server fault passes: False, so the engine asks again after its wait.
  for (int status : {429, 418, 500}) {
    CURRENT_RSI = 40;
    Answer("GET", "/fapi/v1/klines", status, {{"code", -1003}, {"msg", "Too many requests."}});
    EXPECT_FALSE(ex().get_rsi("1h", 14)) << status;
    EXPECT_EQ(CURRENT_RSI, 40) << status;
  }
}

TEST_P(FuturesClient, CandleColumnFollowsDataForRsi) {
  ConsoleCapture capture;
  Json candles = Json::array();
  std::vector<std::vector<double>> columns(5);
  for (int i = 0; i < 6; ++i) {
    const std::vector<double> ohlc = {100.0 + i * (i % 2 ? 2 : -1), 110.0 + i * (i % 2 ? -1 : 3), 90.0 + i * (i % 3),
                                      100.0 + i * (i % 2 ? -2 : 1)};
    candles.push_back(ohlc);
    for (int c = 0; c < 4; ++c) columns[c + 1].push_back(ohlc[c]);
  }
  sim().SetCandles("BTCUSDT", "5m", candles);
  const struct {
    const char* data;
    int column;
  } cases[] = {{"OPEN", 1}, {"MAX", 2}, {"MIN", 3}, {"CLOSE", 4}};
  std::set<double> results;
  for (const auto& c : cases) {
    DATA_FOR_RSI = c.data;
    ASSERT_TRUE(ex().get_rsi("5m", 4));
    const double current = CURRENT_RSI;
    results.insert(current);
    const auto& values = columns[c.column];
    CalcRsi(std::vector<double>(values.begin(), values.end() - 1), std::vector<double>(values.begin() + 1, values.end()), 4);
    EXPECT_DOUBLE_EQ(current, CURRENT_RSI) << c.data;
  }
  EXPECT_GT(results.size(), 1u);
}

TEST_P(FuturesClient, OpenOrdersSortedIntoTheTwoLists) {
  TIME_FIRST_ORDER = 1000;
  auto order = [](int64_t id, int64_t time, const char* position_side, const char* side, const char* type) {
    return Json{{"orderId", id}, {"symbol", "BTCUSDT"}, {"status", "NEW"}, {"side", side},
                {"positionSide", position_side}, {"origType", type}, {"type", type}, {"time", time}};
  };
  const Json answer = Json::array({
      order(1, 1001, "BOTH", "BUY", "LIMIT"),
      order(2, 1000, "BOTH", "BUY", "LIMIT"),  // placed in the cycle's first second: counts
      order(12, 999, "BOTH", "BUY", "LIMIT"),  // an earlier cycle's
      order(3, 1002, "BOTH", "SELL", "LIMIT"),
      order(4, 1003, "BOTH", "SELL", "STOP"),
      order(5, 1004, "BOTH", "SELL", "TRAILING_STOP_MARKET"),
      order(6, 1005, "BOTH", "BUY", "STOP"),
      order(7, 1006, "LONG", "BUY", "LIMIT"),
      order(8, 1007, "LONG", "SELL", "LIMIT"),
      order(9, 1008, "SHORT", "SELL", "LIMIT"),
      order(10, 1009, "SHORT", "BUY", "LIMIT"),
      order(11, 1010, "SHORT", "BUY", "TAKE_PROFIT"),
  });
  const struct {
    const char* mode;
    const char* direction;
    std::vector<std::string> open, close;
  } cases[] = {
      {"OneWay", "L", {"1", "2"}, {"3", "4", "5"}},
      {"OneWay", "S", {"3"}, {"1", "2"}},
      {"Hedge", "L", {"7"}, {"8"}},
      {"Hedge", "S", {"9"}, {"10"}},
      {"Both", "L", {}, {}},
  };
  ConsoleCapture capture;
  for (const auto& c : cases) {
    POSITION_MODE = c.mode;
    DIRECTION = c.direction;
    OPEN_POSITION_ORDERS = {"old"};
    CLOSE_POSITION_ORDERS = {"old"};
    Answer("GET", "/fapi/v1/openOrders", 200, answer);
    EXPECT_TRUE(ex().load_all_orders());
    EXPECT_EQ(OPEN_POSITION_ORDERS, c.open) << c.mode << " " << c.direction;
    EXPECT_EQ(CLOSE_POSITION_ORDERS, c.close) << c.mode << " " << c.direction;
  }

  // Empty, or a first order without a position side: both lists empty.
  for (const Json& empty : {Json::array(), Json::array({{{"orderId", 1}, {"positionSide", nullptr}}})}) {
    OPEN_POSITION_ORDERS = {"old"};
    Answer("GET", "/fapi/v1/openOrders", 200, empty);
    EXPECT_TRUE(ex().load_all_orders());
    EXPECT_TRUE(OPEN_POSITION_ORDERS.empty());
  }

  // An object where the list belongs is no empty list: read as one after a fill, it once
  // made the engine place 22 closing orders.
  Answer("GET", "/fapi/v1/openOrders", 200, Json::object());
  EXPECT_FALSE(ex().load_all_orders());

  // A failed read keeps the lists.
  OPEN_POSITION_ORDERS = {"kept"};
  Answer("GET", "/fapi/v1/openOrders", 400, {{"code", -1021}, {"msg", "Timestamp for this request is outside of the recvWindow."}});
  EXPECT_FALSE(ex().load_all_orders());
  EXPECT_EQ(OPEN_POSITION_ORDERS, std::vector<std::string>{"kept"});
}

// A client order id that comes as null is no id, as one the answer lacks: the order is
// listed under none. A null there must not fail the load, which a start repeats until it
// succeeds.
TEST_P(FuturesClient, OpenOrderWithANullClientOrderIdIsListed) {
  ConsoleCapture capture;
  TIME_FIRST_ORDER = 1000;
  Answer("GET", "/fapi/v1/openOrders", 200,
         Json::array({{{"orderId", 1}, {"symbol", "BTCUSDT"}, {"status", "NEW"}, {"clientOrderId", nullptr},
                       {"side", "BUY"}, {"positionSide", "BOTH"}, {"origType", "LIMIT"}, {"type", "LIMIT"},
                       {"time", 1001}}}));
  std::vector<std::string> close, listed{""};
  if (ex().algo_orders) {
    Answer("GET", "/fapi/v1/openAlgoOrders", 200,
           Json::array({{{"algoId", 2}, {"clientAlgoId", nullptr}, {"algoType", "CONDITIONAL"}, {"orderType", "STOP"},
                         {"symbol", "BTCUSDT"}, {"side", "SELL"}, {"positionSide", "BOTH"}, {"algoStatus", "NEW"},
                         {"createTime", 1002}}}));
    close = {"2"};
    listed = {"", ""};
  }
  EXPECT_TRUE(ex().load_all_orders());
  EXPECT_EQ(OPEN_POSITION_ORDERS, std::vector<std::string>{"1"});
  EXPECT_EQ(CLOSE_POSITION_ORDERS, close);
  EXPECT_EQ(LISTED_CLIENT_ORDER_IDS, listed);
}

TEST_P(FuturesClient, OpenOrdersOfTheExchange) {
  ConsoleCapture capture;
  TIME_FIRST_ORDER = NowUtcMs() - 1000;
  const std::string open = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.010");
  Place("BOTH", "BUY", "MARKET", "0", "0.010");
  const std::string close = Place("BOTH", "SELL", "LIMIT", "31000.0", "0.010");
  EXPECT_TRUE(ex().load_all_orders());
  EXPECT_EQ(OPEN_POSITION_ORDERS, std::vector<std::string>{open});
  EXPECT_EQ(CLOSE_POSITION_ORDERS, std::vector<std::string>{close});
}

TEST_P(FuturesClient, Position) {
  ConsoleCapture capture;
  PRICE_POSITION = 7;
  EXPECT_TRUE(ex().get_position());  // flat one-way position
  EXPECT_EQ(POSITION_VOLUME, 0);
  EXPECT_EQ(PRICE_POSITION, 0);

  sim().Call("position", {{"symbol", "BTCUSDT"}, {"amount", "-0.5"}, {"entry_price", "30000"}});
  sim().Call("mark", {{"symbol", "BTCUSDT"}, {"mark", "29000"}});
  DIRECTION = "S";
  EXPECT_TRUE(ex().get_position());
  EXPECT_DOUBLE_EQ(POSITION_VOLUME, 0.5);
  EXPECT_DOUBLE_EQ(POSITION_NATIONAL, -14500);
  EXPECT_DOUBLE_EQ(PNL, 500);
  EXPECT_DOUBLE_EQ(PRICE_POSITION, 30000);

  // Hedge: only the entry of the bot's side.
  sim().Call("position", {{"symbol", "BTCUSDT"}, {"amount", "0"}});
  sim().Call("account", {{"dual_side", true}});
  sim().Call("position", {{"symbol", "BTCUSDT"}, {"position_side", "LONG"}, {"amount", "0.3"}, {"entry_price", "28000"}});
  sim().Call("position", {{"symbol", "BTCUSDT"}, {"position_side", "SHORT"}, {"amount", "-0.2"}, {"entry_price", "31000"}});
  POSITION_MODE = "Hedge";
  EXPECT_TRUE(ex().get_position());
  EXPECT_DOUBLE_EQ(PRICE_POSITION, 31000);
  EXPECT_DOUBLE_EQ(POSITION_VOLUME, 0.2);
  EXPECT_DOUBLE_EQ(PNL, 400);
  DIRECTION = "L";
  EXPECT_TRUE(ex().get_position());
  EXPECT_DOUBLE_EQ(PRICE_POSITION, 28000);
  EXPECT_DOUBLE_EQ(POSITION_VOLUME, 0.3);

  // One-way bot on a hedge account: no entry of its side, and one line that says so.
  POSITION_MODE = "OneWay";
  capture.Clear();
  EXPECT_FALSE(ex().get_position());
  EXPECT_DOUBLE_EQ(PRICE_POSITION, 28000);
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_EQ(capture.Lines()[1].color, kLightRed);
  EXPECT_EQ(capture.Lines()[1].text, " ! ERROR > no position entry for side BOTH " + Op("GetPosition"));
  EXPECT_EQ(ConsoleCurrentColor(), kWhite);
}

TEST_P(FuturesClient, Cancel) {
  ConsoleCapture capture;
  const std::string id = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.010");
  EXPECT_TRUE(ex().cancel_order(id));
  EXPECT_EQ(sim().Orders("BTCUSDT")[0]["status"], "CANCELED");

  // Gone already: -2011 counts as done, and its lines are printed all the same.
  capture.Clear();
  EXPECT_TRUE(ex().cancel_order(id));
  EXPECT_EQ(capture.Texts(), (std::vector<std::string>{" >>> " + Op("CancelOrder", "Futures"), " Error code : -2011",
                                                       " Error msg : Unknown order sent."}));

  const struct {
    const char* status;
    const char* executed;
    bool gone;
  } answers[] = {{"FILLED", "0.010", true}, {"PARTIALLY_FILLED", "0.005", false}, {"NEW", "0.000", false}};
  for (const auto& a : answers) {
    Answer("DELETE", "/fapi/v1/order", 200,
           {{"orderId", 5}, {"status", a.status}, {"origQty", "0.010"}, {"executedQty", a.executed}});
    EXPECT_EQ(ex().cancel_order("5"), a.gone) << a.status;
  }

  // Other refusals and no answer: not cancelled; only a 400 prints its lines.
  Answer("DELETE", "/fapi/v1/order", 400, {{"code", -1021}, {"msg", "Timestamp for this request is outside of the recvWindow."}});
  EXPECT_FALSE(ex().cancel_order("5"));
  Drop("/fapi/v1/order");
  capture.Clear();
  EXPECT_FALSE(ex().cancel_order("5"));
  EXPECT_EQ(capture.Texts(), std::vector<std::string>{" >>> " + Op("CancelOrder", "Futures")});
}

TEST_P(FuturesClient, CheckTellsWhetherTheOrderIsFinished) {
  ConsoleCapture capture;
  const std::string open = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.020");
  EXPECT_FALSE(ex().check_order(open));
  sim().Fill(std::stoll(open), "0.010");
  EXPECT_FALSE(ex().check_order(open));  // PARTIALLY_FILLED
  sim().Fill(std::stoll(open));
  EXPECT_TRUE(ex().check_order(open));  // FILLED

  const std::string cancelled = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.010");
  sim().CancelOrder(std::stoll(cancelled));
  EXPECT_TRUE(ex().check_order(cancelled));
  const std::string expired = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.010");
  sim().CancelOrder(std::stoll(expired), "EXPIRED");
  EXPECT_TRUE(ex().check_order(expired));

  // Final states the exchange may also answer, and an order it no longer knows.
  for (const char* status : {"REJECTED", "EXPIRED_IN_MATCH"}) {
    Answer("GET", "/fapi/v1/order", 200, {{"orderId", 5}, {"status", status}});
    EXPECT_TRUE(ex().check_order("5")) << status;
  }
  Answer("GET", "/fapi/v1/order", 200, {{"orderId", 5}, {"status", nullptr}});
  EXPECT_FALSE(ex().check_order("5"));
  capture.Clear();
  EXPECT_TRUE(ex().check_order("5"));
  EXPECT_EQ(capture.Texts(), (std::vector<std::string>{" >>> " + Op("CheckOrderFutures"), " Error code : -2013",
                                                       " Error msg : Order does not exist."}));

  // Only a failed request stays "not finished".
  Answer("GET", "/fapi/v1/order", 400, {{"code", -1021}, {"msg", "Timestamp for this request is outside of the recvWindow."}});
  EXPECT_FALSE(ex().check_order("5"));
  Drop("/fapi/v1/order");
  EXPECT_FALSE(ex().check_order("5"));
}

TEST_P(BinanceFuturesOnly, TakeProfitPriceFromTheCycleTrades) {
  ConsoleCapture capture;
  sim().AddSymbol("BTCUSDT", "BTC", "USDT", {{"tick_size", "0.01"}, {"min_notional", "5"}});
  sim().SetPrice("BTCUSDT", "49.99", "50.00");
  sim().SetFee("0.0004");
  DEC_PRICE = 2;
  TIME_FIRST_ORDER = NowUtcMs();

  // One buy of 2 for 100 and 0.04 commission: (100.04 x 1.01) / 2 = 50.5202.
  Place("BOTH", "BUY", "MARKET", "0", "2.000");
  EXPECT_DOUBLE_EQ(GetHistoryFuturesBinance(), 50.52);

  // A sell's commission raises what the rest cost: quote 100.04 - 59.99 + 0.023996.
  sim().SetPrice("BTCUSDT", "59.99", "60.00");
  Place("BOTH", "SELL", "MARKET", "0", "1.000");
  EXPECT_DOUBLE_EQ(GetHistoryFuturesBinance(), CutDec((100.04 - 59.99 + 0.023996) * 1.01, 2));

  // A trade before the cycle's start is not counted.
  TIME_FIRST_ORDER = NowUtcMs() + 1000;
  PRICE_POSITION = 30000;
  EXPECT_DOUBLE_EQ(GetHistoryFuturesBinance(), 30300);
}

// A cycle of 20 days is read in three 7-day windows from its start. The first window
// holds more trades than a page: its second page starts at the time of the first page's
// last trade, and what was read already is not counted twice.
TEST_P(BinanceFuturesOnly, CycleTradesAreReadInSevenDayWindowsToTheEnd) {
  ConsoleCapture capture;
  constexpr int64_t kDay = 24 * 3600 * 1000;
  const int64_t start = NowUtcMs() - 20 * kDay;
  TIME_FIRST_ORDER = start;
  const std::string id = Place("BOTH", "BUY", "LIMIT", "29000.0", "1.002");
  auto fill = [&](int trades, const char* price, int64_t time) {
    sim().Call("fill",
               {{"order_id", std::stoll(id)}, {"qty", "0.001"}, {"price", price}, {"trades", trades}, {"time", time}});
  };
  fill(600, "29000", start + kDay);
  fill(400, "29000", start + 2 * kDay);
  fill(1, "28000", start + 10 * kDay);
  fill(1, "27000", start + 19 * kDay);
  ASSERT_EQ(sim().Trades("BTCUSDT").size(), 1002u);

  sim().ClearRequestLog();
  EXPECT_DOUBLE_EQ(GetHistoryFuturesBinance(), CutDec((29000 + 28 + 27) * 1.01 / 1.002, 1));
  auto window = [&](int64_t from, int64_t window_start) {
    return "/fapi/v1/userTrades?symbol=BTCUSDT&startTime=" + std::to_string(from) +
           "&endTime=" + std::to_string(window_start + 7 * kDay - 1) +
           "&limit=1000&recvWindow=30000&timestamp=T&signature=S";
  };
  std::vector<std::string> targets;
  for (const auto& request : sim().RequestLog()) targets.push_back(Masked(request.target));
  EXPECT_EQ(targets, (std::vector<std::string>{window(start, start), window(start + 2 * kDay, start),
                                               window(start + 7 * kDay, start + 7 * kDay),
                                               window(start + 14 * kDay, start + 14 * kDay)}));

  // A failed later page fails the whole read.
  Answer("GET", "/fapi/v1/userTrades", 200, Json::array());
  Answer("GET", "/fapi/v1/userTrades", 500,
         {{"code", -1001}, {"msg", "Internal error; unable to process your request."}});
  EXPECT_EQ(GetHistoryFuturesBinance(), -1);

  // Trades older than the exchange keeps are not asked for: the first window starts at
  // most 180 days back.
  sim().Reset();
  sim().AddSymbol("BTCUSDT", "BTC", "USDT");
  TIME_FIRST_ORDER = 1700000000000;
  GetHistoryFuturesBinance();
  const auto log = sim().RequestLog();
  ASSERT_EQ(log.size(), 26u);
  EXPECT_NEAR(static_cast<double>(std::stoll(log[0].query.substr(log[0].query.find("startTime=") + 10))),
              static_cast<double>(NowUtcMs() - 180 * kDay), 60000.0);
}

TEST_P(BinanceFuturesOnly, TakeProfitPriceOfAShort) {
  ConsoleCapture capture;
  sim().AddSymbol("BTCUSDT", "BTC", "USDT", {{"tick_size", "0.01"}, {"min_notional", "5"}});
  sim().SetPrice("BTCUSDT", "50.00", "50.01");
  sim().SetFee("0.0004");
  DEC_PRICE = 2;
  DIRECTION = "S";
  TIME_FIRST_ORDER = NowUtcMs();
  // A sell of 2 for 100 less 0.04 commission: (99.96 - 0.9996) / 2 = 49.4802.
  Place("BOTH", "SELL", "MARKET", "0", "2.000");
  EXPECT_DOUBLE_EQ(GetHistoryFuturesBinance(), 49.48);
  PRICE_POSITION = 30000;
  TIME_FIRST_ORDER = NowUtcMs() + 1000;
  EXPECT_DOUBLE_EQ(GetHistoryFuturesBinance(), 29700);
}

TEST_P(BinanceFuturesOnly, TakeProfitPriceFromAnswers) {
  ConsoleCapture capture;
  DEC_PRICE = 2;
  TIME_FIRST_ORDER = 5000;
  PRICE_POSITION = 123.456;
  auto trade = [](int64_t time, const char* side, const char* position_side, const char* qty, const char* quote,
                  const char* commission_asset) {
    return Json{{"symbol", "BTCUSDT"},
                {"id", time},
                {"time", time},
                {"side", side},
                {"positionSide", position_side},
                {"qty", qty},
                {"quoteQty", quote},
                {"commission", "0.04"},
                {"commissionAsset", commission_asset}};
  };
  const struct {
    const char* name;
    const char* direction;
    Json trades;
    double price;
  } cases[] = {
      {"hedge long at the cycle's start", "L", Json::array({trade(5000, "BUY", "LONG", "2", "100", "USDT")}), 50.52},
      {"commission in another asset", "L", Json::array({trade(5000, "BUY", "LONG", "2", "100", "BNB")}), 50.5},
      {"other side's trades", "L", Json::array({trade(5000, "BUY", "SHORT", "2", "100", "USDT")}), 124.69},
      {"before the cycle", "L", Json::array({trade(4999, "BUY", "LONG", "2", "100", "USDT")}), 124.69},
      {"no trades", "L", Json::array(), 124.69},
      {"no trades, short", "S", Json::array(), 122.22},
      {"hedge short", "S", Json::array({trade(6000, "SELL", "SHORT", "2", "100", "USDT")}), 49.48},
  };
  for (const auto& c : cases) {
    DIRECTION = c.direction;
    Answer("GET", "/fapi/v1/userTrades", 200, c.trades);
    EXPECT_DOUBLE_EQ(GetHistoryFuturesBinance(), c.price) << c.name;
  }

  // A trade without its side or its commission's asset cannot be counted: the read fails
  // rather than price the take-profit from part of the cycle.
  DIRECTION = "L";
  for (const char* member : {"side", "commissionAsset"}) {
    Json trades = Json::array({trade(5000, "BUY", "LONG", "2", "100", "USDT")});
    trades[0][member] = nullptr;
    Answer("GET", "/fapi/v1/userTrades", 200, trades);
    EXPECT_EQ(GetHistoryFuturesBinance(), -1.0) << member;
  }

  Answer("GET", "/fapi/v1/userTrades", 400, {{"code", -1021}, {"msg", "Timestamp for this request is outside of the recvWindow."}});
  EXPECT_EQ(GetHistoryFuturesBinance(), -1.0);
}

TEST_P(FuturesClient, CancelAll) {
  ConsoleCapture capture;
  Place("BOTH", "BUY", "LIMIT", "29000.0", "0.010");
  EXPECT_TRUE(ex().cancel_all());
  EXPECT_TRUE(sim().OpenOrders("BTCUSDT").empty());
  EXPECT_EQ(capture.Texts().back(), " >>> CancelAllOpenOrdersFutures");

  capture.Clear();
  Answer("DELETE", "/fapi/v1/allOpenOrders", 400, {{"code", -2011}, {"msg", "Unknown order sent."}});
  EXPECT_TRUE(ex().cancel_all());
  EXPECT_EQ(capture.Texts(), (std::vector<std::string>{" >>> CancelAllOpenOrdersFutures", " Error code : -2011",
                                                       " Error msg : Unknown order sent."}));

  Answer("DELETE", "/fapi/v1/allOpenOrders", 200, {{"code", 200}, {"msg", "success"}});
  EXPECT_FALSE(ex().cancel_all());
  Answer("DELETE", "/fapi/v1/allOpenOrders", 400, {{"code", -1021}, {"msg", "Timestamp for this request is outside of the recvWindow."}});
  EXPECT_FALSE(ex().cancel_all());
  Drop("/fapi/v1/allOpenOrders");
  capture.Clear();
  EXPECT_FALSE(ex().cancel_all());
  EXPECT_EQ(capture.Texts(), std::vector<std::string>{" >>> CancelAllOpenOrdersFutures"});
}

TEST_P(FuturesClient, PositionModeIsReadBack) {
  ConsoleCapture capture;
  EXPECT_EQ(ex().get_position_mode(), "OneWay");
  EXPECT_EQ(Masked(LastRequest().target), "/fapi/v1/positionSide/dual?recvWindow=30000&timestamp=T&signature=S");
  POSITION_MODE = "Hedge";
  ASSERT_TRUE(ex().change_position_mode());
  EXPECT_EQ(ex().get_position_mode(), "Hedge");
  // A failed read is no mode.
  Answer("GET", "/fapi/v1/positionSide/dual", 500, Json::object());
  EXPECT_EQ(ex().get_position_mode(), "");
  Answer("GET", "/fapi/v1/positionSide/dual", 200, {{"dualSidePosition", "true"}});
  EXPECT_EQ(ex().get_position_mode(), "");
}

// A client order id goes out in newClientOrderId; a second copy of an open order is
// refused by the exchange and answered "FALSE" (placed already: look it up), any other
// refusal "NO"; the lookup by client order id finds the order in any state.
TEST_P(FuturesClient, ClientOrderIdCreateAndFind) {
  ConsoleCapture capture;
  const std::string id = ex().create_order("BOTH", "BUY", "LIMIT", "29000.00", "0.010", "0", "vxL1-G0");
  ASSERT_NE(id, "FALSE");
  ASSERT_NE(id, "NO");
  EXPECT_NE(LastRequest().body.find("&type=LIMIT&newClientOrderId=vxL1-G0&"), std::string::npos);
  EXPECT_EQ(ex().find_order("vxL1-G0"), id);
  EXPECT_EQ(Masked(LastRequest().target),
            "/fapi/v1/order?symbol=BTCUSDT&origClientOrderId=vxL1-G0&timestamp=T&signature=S");

  capture.Clear();
  EXPECT_EQ(ex().create_order("BOTH", "BUY", "LIMIT", "29000.00", "0.010", "0", "vxL1-G0"), "FALSE");
  EXPECT_EQ(capture.Texts(), (std::vector<std::string>{" >>> " + Op("CreateOrder", "Futures"), " Error code : -4116",
                                                       " Error msg : ClientOrderId is duplicated."}));
  EXPECT_EQ(sim().OpenOrders("BTCUSDT").size(), 1u);

  // Refused for its price: nothing placed.
  EXPECT_EQ(ex().create_order("BOTH", "BUY", "LIMIT", "29000.001", "0.010", "0", "vxL1-G1"), "NO");
  EXPECT_EQ(ex().find_order("vxL1-G1"), "NO");

  // No answer, or a server error: the outcome is unknown.
  FaultSpec lost;
  lost.method = "POST";
  lost.path = "/fapi/v1/order";
  lost.kind = "drop_after";
  sim().InjectFault(lost);
  EXPECT_EQ(ex().create_order("BOTH", "BUY", "LIMIT", "28000.00", "0.010", "0", "vxL1-G2"), "FALSE");
  EXPECT_NE(ex().find_order("vxL1-G2"), "NO");
  Answer("POST", "/fapi/v1/order", 503, {{"code", -1001}, {"msg", "Internal error; unable to process your request."}});
  EXPECT_EQ(ex().create_order("BOTH", "BUY", "LIMIT", "27000.00", "0.010", "0", "vxL1-G3"), "FALSE");
  Answer("GET", "/fapi/v1/order", 500, Json::object());
  EXPECT_EQ(ex().find_order("vxL1-G3"), "FALSE");

  // The id of a filled order may be used again; the lookup then finds the newest.
  sim().Fill(std::stoll(id));
  const std::string second = ex().create_order("BOTH", "BUY", "LIMIT", "29000.00", "0.010", "0", "vxL1-G0");
  EXPECT_NE(second, id);
  EXPECT_EQ(ex().find_order("vxL1-G0"), second);
}

}  // namespace

namespace {

// The state of one order, asked by its exchange id or by its client order id, through its
// life: working (partly filled too), filled, ended with part or none of it filled, unknown;
// a failed read is no answer. An unknown order is an answer, not a refusal: no error lines.
TEST_P(FuturesClient, OrderStateByIdOrClientOrderId) {
  ConsoleCapture capture;
  const std::string id = ex().create_order("BOTH", "BUY", "LIMIT", "29000.0", "0.010", "0", "vxL1700000000-T1");
  sim().ClearRequestLog();
  EXPECT_EQ(ex().get_order_state(id, "").state, OrderState::kOpen);
  EXPECT_EQ(Masked(LastRequest().target),
            "/fapi/v1/order?symbol=BTCUSDT&orderId=" + id + "&timestamp=T&signature=S");
  EXPECT_EQ(ex().get_order_state("", "vxL1700000000-T1").state, OrderState::kOpen);
  EXPECT_EQ(ex().get_order_state("", "vxL1700000000-T1").order_id, id);
  EXPECT_EQ(Masked(LastRequest().target),
            "/fapi/v1/order?symbol=BTCUSDT&origClientOrderId=vxL1700000000-T1&timestamp=T&signature=S");
  sim().Call("fill", {{"order_id", std::stoll(id)}, {"qty", "0.004"}});
  EXPECT_EQ(ex().get_order_state(id, "").state, OrderState::kOpen);
  sim().CancelOrder(std::stoll(id));
  EXPECT_EQ(ex().get_order_state(id, "").state, OrderState::kPartlyFilled);

  const std::string filled = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.010");
  sim().Call("fill", {{"order_id", std::stoll(filled)}});
  EXPECT_EQ(ex().get_order_state(filled, "").state, OrderState::kFilled);
  const std::string cancelled = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.010");
  sim().CancelOrder(std::stoll(cancelled));
  EXPECT_EQ(ex().get_order_state(cancelled, "").state, OrderState::kEndedUnfilled);

  EXPECT_EQ(ex().get_order_state("77", "").state, OrderState::kUnknown);
  EXPECT_EQ(ex().get_order_state("", "vxL1700000000-T9").state, OrderState::kUnknown);
  for (const std::string& text : capture.Texts()) EXPECT_EQ(text.find("Error code"), std::string::npos) << text;

  Answer("GET", "/fapi/v1/order", 500, {{"code", -1001}, {"msg", "Internal error; unable to process your request."}});
  EXPECT_EQ(ex().get_order_state(filled, "").state, OrderState::kReadFailed);
}

// A conditional order lives in the Algo Order API: asked there, by its id or its client
// order id, once the order endpoint does not know it. Unknown there too, it is unknown:
// an answer, so a start that asks for it goes on.
TEST_P(BinanceFuturesOnly, OrderStateOfAConditionalOrderIsReadFromTheAlgoOrderApi) {
  ConsoleCapture capture;
  sim().Call("position", {{"symbol", "BTCUSDT"}, {"amount", "0.010"}, {"entry_price", "30000"}});
  const std::string stop =
      ex().create_order("BOTH", "SELL", "STOP", "28900.0", "0.010", "29000.0", "vxL1700000000-S1");
  EXPECT_EQ(ex().get_order_state(stop, "").state, OrderState::kOpen);
  EXPECT_EQ(Masked(LastRequest().target), "/fapi/v1/algoOrder?algoId=" + stop + "&timestamp=T&signature=S");
  const OrderLookup by_client_id = ex().get_order_state("", "vxL1700000000-S1");
  EXPECT_EQ(by_client_id.state, OrderState::kOpen);
  EXPECT_EQ(by_client_id.order_id, stop);
  EXPECT_EQ(Masked(LastRequest().target), "/fapi/v1/algoOrder?clientAlgoId=vxL1700000000-S1&timestamp=T&signature=S");
  sim().Call("algo_status", {{"algo_id", std::stoll(stop)}, {"status", "CANCELED"}});
  EXPECT_EQ(ex().get_order_state(stop, "").state, OrderState::kEndedUnfilled);

  capture.Clear();
  EXPECT_EQ(ex().get_order_state("", "vxL1700000000-S9").state, OrderState::kUnknown);
  EXPECT_EQ(Masked(LastRequest().target), "/fapi/v1/algoOrder?clientAlgoId=vxL1700000000-S9&timestamp=T&signature=S");
  for (const std::string& text : capture.Texts()) EXPECT_EQ(text.find("Error code"), std::string::npos) << text;
}

}  // namespace
