// The Binance and Commex spot clients against the in-process exchange simulator over TLS,
// one table of cases for the behaviour they share: the exact requests, what each operation
// makes of the exchange's answers, and its failure paths.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/hmac_sha2.h"
#include "state/var_bot.h"
#include "exchanges/spot/api_binance.h"
#include "exchanges/spot/api_commex.h"
#include "platform/console.h"
#include "platform/number_text.h"
#include "sim/sim_client.h"

namespace {

using vexlor::sim::FaultSpec;
using vexlor::sim::Json;
using vexlor::sim::RawRequest;
using vexlor::sim::SimControl;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

// The one pair every test trades, listed in SetUp with base BTC and quote USDT; the expected query
// strings spell it out as symbol=BTCUSDT.
constexpr const char* kSymbol = "BTCUSDT";

// One exchange of the Binance-style spot dialect: its simulator venue, settings, wire
// forms and operations.
struct SpotExchange {
  std::string name;  // as in the operations' names
  std::string venue;
  // Pointers to the client's own host, key and secret settings, so SetUp and BalanceFailures can
  // write whichever exchange is under test.
  std::string* host;
  std::string* key;
  std::string* secret;
  // The HTTP version and User-Agent that every request of this exchange must carry; both
  // ExpectSigned and the public request test compare them.
  std::string version, user_agent;
  std::string prefix;  // of every path
  // A full path, not one relative to prefix; the history and profit reads both go there.
  std::string trades_path;
  // The JSON key of the buyer flag in a trade row; TradesAnswer writes its rows under this key.
  std::string buyer_member;
  bool (*get_limit)();
  bool (*get_rsi)(const std::string&, int32_t);
  bool (*get_market_price)();
  bool (*get_balance)();
  // Writes the reply into the string: an order id, "NO" or "FALSE", as the SpotSearch tests
  // expect.
  void (*search_order)(std::string&, const std::string&);
  void (*cancel_order)(std::string&, const std::string&);
  // Answers the take-profit price, or -1 when none can be worked out.
  double (*get_history)();
  void (*check_order)(std::string&, const std::string&);
  // Arguments after the status: order type, side, quantity, price and client order id, where the
  // empty string stands for none.
  void (*create_order)(std::string&, const std::string&, const std::string&, const std::string&, const std::string&,
                       const std::string&);
  bool (*load_all_orders)();
  bool (*load_profit)();
  void (*find_order)(std::string&, const std::string&);
};

// The braces fill the fields by position, so their order must follow SpotExchange field by field;
// a value in the wrong slot would still compile whenever the two types agree.
const SpotExchange kBinance{"Binance",         "binance",           &HOST_BINANCE,        &BINANCE_KEY,
                            &SECRET_BINANCE,   "HTTP/1.1",          "Vexlor/KAV",         "/api/v3",
                            "/api/v3/myTrades", "isBuyer",          GetLimitBinance,      GetRsiBinance,
                            GetMarketPriceBinance, GetBalanceBinance, SearchOrderBinance, CancelOrderBinance,
                            GetHistoryBinance, CheckOrderBinance,   CreateOrderBinance,   LoadAllOrdersBinance,
                            LoadProfitBinance, FindOrderBinance};
const SpotExchange kCommex{"Commex",          "commex",           &HOST_COMMEX,         &COMMEX_KEY,
                           &SECRET_COMMEX,    "HTTP/1.0",         "Mozilla/4.0 (compatible; Synapse)", "/api/v1",
                           "/api/v1/userTrades", "buyer",         GetLimitCommex,       GetRsiCommex,
                           GetMarketPriceCommex, GetBalanceCommex, SearchOrderCommex,   CancelOrderCommex,
                           GetHistoryCommex,  CheckOrderCommex,   CreateOrderCommex,    LoadAllOrdersCommex,
                           LoadProfitCommex, FindOrderCommex};

// Besides converting, this asserts that a reply is a numeric order id: text such as "NO" records a
// non-fatal failure and gives 0.
int64_t IdNumber(const std::string& id) {
  int64_t number = 0;
  EXPECT_TRUE(TextToInt64(id, number)) << "not an order id: " << id;
  return number;
}

// Fixture parameterised by exchange; derived fixtures below reuse its set-up with other venue
// mixes or extra orders.
class SpotClient : public ::testing::TestWithParam<SpotExchange> {
 protected:
  // One simulator serving both venues per test suite; SetUp resets only the venue under test.
  static void SetUpTestSuite() {
    SimOptions options;
    options.venues = {"binance", "commex"};
    server_ = new SimServer(options);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Every test starts from the same venue: one pair priced 100.00 bid and 101.00 ask, 10000 USDT
  // and 10 BTC, no fee, and a clock with no offset.
  void SetUp() override {
    sim().Reset();
    sim().SetClockOffset(0);
    sim().AddSymbol(kSymbol, "BTC", "USDT");
    sim().SetPrice(kSymbol, "100.00", "101.00");
    sim().SetBalance("USDT", "10000");
    sim().SetBalance("BTC", "10");
    sim().SetFee("0");
    // Bot globals are reset before the client settings below are written, so those settings
    // survive for the test.
    ResetVarBot();
    *ex().host = sim().BaseUrl();
    CA_FILE = server_->CaFile();
    *ex().key = server_->ApiKey();
    *ex().secret = server_->ApiSecret();
    HTTP_TIMEOUT = 0;
    BASE_ASSET = "BTC";
    QUOTE_ASSET = "USDT";
    DIRECTION = "L";
  }

  // GetParam is static, which lets the static helpers and the lambdas in case tables reach the
  // current exchange.
  static const SpotExchange& ex() { return GetParam(); }
  static const SimControl& sim() { return server_->VenueControl(ex().venue); }
  static std::string Path(const std::string& name) { return ex().prefix + "/" + name; }
  static std::string OrderPath() { return Path("order"); }
  // The start name or label of an operation: `verb` + the exchange's name.
  static std::string Op(const std::string& verb) { return verb + ex().name; }

  // Places a resting limit order through the client itself and gives back its id.
  static std::string PlaceLimit(const std::string& side, const std::string& qty, const std::string& price) {
    std::string status;
    ex().create_order(status, "LIMIT", side, qty, price, "");
    // Fails the calling test if the client answered anything but an order id.
    IdNumber(status);
    return status;
  }

  // Looks through every order of the pair in any state and answers its time stamp in milliseconds;
  // an unknown id adds a failure and answers 0.
  static int64_t OrderTime(const std::string& id) {
    for (const auto& order : sim().Orders(kSymbol)) {
      if (order["orderId"].get<int64_t>() == IdNumber(id)) return order["time"].get<int64_t>();
    }
    ADD_FAILURE() << "no order " << id;
    return 0;
  }

  // The next request to `path` is answered with this status and body instead.
  static void Answer(const std::string& method, const std::string& path, int status, const std::string& body) {
    FaultSpec fault;
    fault.method = method;
    fault.path = path;
    fault.status = status;
    fault.body = body;
    sim().InjectFault(fault);
  }

  // Unlike Answer, no reply is made up: kind names a transport failure, such as "drop" or
  // "drop_after", that the tests expect the client to see.
  static void Fault(const std::string& method, const std::string& path, const std::string& kind) {
    FaultSpec fault;
    fault.method = method;
    fault.path = path;
    fault.kind = kind;
    sim().InjectFault(fault);
  }

  // Counts requests since the last ClearRequestLog or Reset; tests use 0 to prove a guard stopped
  // a call before anything went out.
  static size_t RequestCount() { return sim().RequestLog().size(); }

 protected:
  static SimServer* server_;

 private:
  // Keeps the lines of set-up steps out of the test log; each test captures its own.
  ConsoleCapture quiet_;
};

// Created by SetUpTestSuite and deleted by TearDownTestSuite; it is null outside a running suite.
SimServer* SpotClient::server_ = nullptr;

// Lets gtest print the parameter by its name instead of its raw bytes.
void PrintTo(const SpotExchange& exchange, std::ostream* out) { *out << exchange.name; }

// Gives the instantiated tests their suffix, such as SpotClient.Test/Binance.
std::string ExchangeName(const ::testing::TestParamInfo<SpotExchange>& info) { return info.param.name; }

// The empty first argument leaves the instantiated names without a prefix.
INSTANTIATE_TEST_SUITE_P(, SpotClient, ::testing::Values(kBinance, kCommex), ExchangeName);

// What one exchange alone does.
class BinanceSpotOnly : public SpotClient {};
INSTANTIATE_TEST_SUITE_P(, BinanceSpotOnly, ::testing::Values(kBinance), ExchangeName);
class CommexSpotOnly : public SpotClient {};
INSTANTIATE_TEST_SUITE_P(, CommexSpotOnly, ::testing::Values(kCommex), ExchangeName);

// Builds the expected console for the common case in which every line is printed in yellow.
std::vector<ConsoleLine> Yellow(std::initializer_list<std::string> texts) {
  std::vector<ConsoleLine> lines;
  for (const auto& text : texts) lines.push_back({kYellow, text});
  return lines;
}

// The guard's line of an operation, in light red, and the console white afterwards.
void ExpectGuardLine(const ConsoleCapture& console, const std::string& label) {
  // ASSERT leaves this helper early, so an empty console never reaches back().
  ASSERT_FALSE(console.Lines().empty());
  const ConsoleLine& last = console.Lines().back();
  EXPECT_EQ(last.color, kLightRed);
  EXPECT_TRUE(last.text.starts_with(" ! ERROR > ")) << last.text;
  // The label is matched as a suffix after a space, so "GetLimitCommex" can match while a longer
  // name ending in the same letters cannot.
  EXPECT_TRUE(last.text.ends_with(" " + label)) << last.text;
  EXPECT_EQ(ConsoleCurrentColor(), kWhite);
}

// Matches either case because the guard prints "ERROR" and the exchange error lines print "Error
// code" and "Error msg".
bool HasErrorLine(const ConsoleCapture& console) {
  for (const auto& line : console.Lines()) {
    if (line.text.find("ERROR") != std::string::npos || line.text.find("Error") != std::string::npos) return true;
  }
  return false;
}

// A signed request: the parameters in order, the common tail with a fresh time stamp, the
// signature over exactly the bytes sent, and the key header.
void ExpectSigned(const SpotExchange& ex, const RawRequest& request, const std::string& method,
                  const std::string& path, const std::string& params) {
  EXPECT_EQ(request.method, method);
  EXPECT_EQ(request.version, ex.version);
  EXPECT_EQ(request.Header("X-MBX-APIKEY"), *ex.key);
  EXPECT_EQ(request.Header("User-Agent"), ex.user_agent);
  // Requests other than GET, here POST and DELETE, carry their signed parameters in the body; GET
  // carries them in the query before the signature.
  const bool in_body = method != "GET";
  // Without "&signature=" rfind gives npos and the whole query counts as signed, which then fails
  // the target check below.
  const std::string signed_text = in_body ? request.body : request.query.substr(0, request.query.rfind("&signature="));
  const std::string head = params.empty() ? "recvWindow=30000&timestamp=" : params + "&recvWindow=30000&timestamp=";
  ASSERT_TRUE(signed_text.starts_with(head)) << signed_text;
  int64_t stamp = 0;
  // Whatever follows "timestamp=" in the signed text must parse as one integer, so no parameter
  // may follow the time stamp.
  ASSERT_TRUE(TextToInt64(signed_text.substr(head.size()), stamp)) << signed_text;
  // Any stamp within a minute of the host clock passes, which allows for a slow run.
  EXPECT_NEAR(static_cast<double>(stamp), static_cast<double>(NowUtcMs()), 60000.0);
  // Recomputes the HMAC-SHA256 over exactly the bytes that were signed; any change to parameter
  // order or encoding gives a different hex.
  const std::string signature = Sha256DigestToHex(HmacSha256(*ex.secret, signed_text));
  if (in_body) {
    // A body request keeps only the signature in its query, behind a leading "&", for example
    // "/api/v3/order?&signature=<hex>".
    EXPECT_EQ(request.target, path + "?&signature=" + signature);
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
  } else {
    EXPECT_EQ(request.target, path + "?" + signed_text + "&signature=" + signature);
    EXPECT_EQ(request.body, "");
  }
}

TEST_P(SpotClient, SignedRequestsCarryTheirParametersInOrderAndAValidSignature) {
  // A real resting order, so that check and cancel send an id the simulator knows.
  const std::string id = PlaceLimit("BUY", "1", "90");
  // Fixed so that the history and profit queries carry a known startTime.
  TIME_FIRST_ORDER = 1700000000000;
  std::string status;
  struct Case {
    std::string name;
    std::function<void()> call;
    std::string method, path, params;
  };
  // The cancel comes after the check, so the check still finds the order open; a market buy sends
  // its amount as quoteOrderQty, while every other order sends quantity.
  const std::vector<Case> cases = {
      {"balance", [] { ex().get_balance(); }, "GET", Path("account"), ""},
      {"search", [&] { ex().search_order(status, "BUY"); }, "GET", Path("openOrders"), "symbol=BTCUSDT"},
      {"load orders", [] { ex().load_all_orders(); }, "GET", Path("openOrders"), "symbol=BTCUSDT"},
      {"check", [&] { ex().check_order(status, id); }, "GET", OrderPath(), "symbol=BTCUSDT&orderId=" + id},
      {"history", [] { ex().get_history(); }, "GET", ex().trades_path,
       "symbol=BTCUSDT&startTime=1700000000000&limit=1000"},
      {"profit", [] { ex().load_profit(); }, "GET", ex().trades_path,
       "symbol=BTCUSDT&startTime=1700000000000&limit=1000"},
      {"cancel", [&] { ex().cancel_order(status, id); }, "DELETE", OrderPath(), "symbol=BTCUSDT&orderId=" + id},
      {"limit buy", [&] { ex().create_order(status, "LIMIT", "BUY", "0.5", "95.50", ""); }, "POST", OrderPath(),
       "symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.5&price=95.50&timeInForce=GTC"},
      {"limit sell", [&] { ex().create_order(status, "LIMIT", "SELL", "0.5", "120.00", ""); }, "POST", OrderPath(),
       "symbol=BTCUSDT&side=SELL&type=LIMIT&quantity=0.5&price=120.00&timeInForce=GTC"},
      {"market sell", [&] { ex().create_order(status, "MARKET", "SELL", "0.25", "", ""); }, "POST", OrderPath(),
       "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.25"},
      {"market buy", [&] { ex().create_order(status, "MARKET", "BUY", "12.5", "", ""); }, "POST", OrderPath(),
       "symbol=BTCUSDT&side=BUY&type=MARKET&quoteOrderQty=12.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must send exactly one request, so the log is cleared before every call.
    sim().ClearRequestLog();
    ConsoleCapture console;
    c.call();
    const std::vector<RawRequest> log = sim().RequestLog();
    ASSERT_EQ(log.size(), 1u);
    ExpectSigned(ex(), log[0], c.method, c.path, c.params);
    // The simulator checks the signature too: an accepted request prints no error.
    EXPECT_FALSE(HasErrorLine(console));
  }
}

TEST_P(SpotClient, PublicRequestsCarryNoKeyAndNoSignature) {
  // Sixteen closes for a length of 14: the client asks for length + 2 candles, as the klines
  // target shows.
  sim().SetCloses(kSymbol, "1h", std::vector<double>(16, 100.0));
  struct Case {
    std::string name;
    std::function<void()> call;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"rules", [] { ex().get_limit(); }, Path("exchangeInfo?symbol=BTCUSDT")},
      {"candles", [] { ex().get_rsi("1h", 14); }, Path("klines?symbol=BTCUSDT&limit=16&interval=1h")},
      {"book", [] { ex().get_market_price(); }, Path("depth?limit=5&symbol=BTCUSDT")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim().ClearRequestLog();
    ConsoleCapture console;
    c.call();
    const std::vector<RawRequest> log = sim().RequestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, c.target);
    EXPECT_EQ(log[0].body, "");
    // A public read sends no key header at all, though it keeps the exchange's HTTP version and
    // User-Agent.
    EXPECT_EQ(log[0].Header("X-MBX-APIKEY"), std::nullopt);
    EXPECT_EQ(log[0].version, ex().version);
    EXPECT_EQ(log[0].Header("User-Agent"), ex().user_agent);
    EXPECT_FALSE(HasErrorLine(console));
  }
}

TEST_P(SpotClient, SymbolRulesComeFromTheFiltersByTheirType) {
  struct Case {
    std::string name;
    Json rules;
    double min_val_1, min_val_2;
    int32_t dec_min_val_1, dec_price, dec_min_val_2;
  };
  // In each row MIN_VAL_1 is the notional minimum and MIN_VAL_2 the minimum quantity; DEC_PRICE
  // counts the decimals of the tick size, 0.01 giving 2, and DEC_MIN_VAL_2 those of the step size,
  // 0.00001 giving 5; DEC_MIN_VAL_1 equals avg_price_mins in every row.
  const std::vector<Case> cases = {
      {"exchange's order",
       {{"tick_size", "0.01"}, {"min_qty", "0.001"}, {"step_size", "0.001"}, {"min_notional", "5"}, {"avg_price_mins", 5}},
       5, 0.001, 5, 2, 3},
      {"whole coins",
       {{"tick_size", "0.0001"}, {"min_qty", "1"}, {"step_size", "1"}, {"min_notional", "10"}, {"avg_price_mins", 1}},
       10, 1, 1, 4, 0},
      {"another order, older notional filter",
       {{"tick_size", "0.1"},
        {"min_qty", "0.00001"},
        {"step_size", "0.00001"},
        {"min_notional", "7.5"},
        {"avg_price_mins", 3},
        {"filter_order", {"MIN_NOTIONAL", "MAX_NUM_ORDERS", "LOT_SIZE", "ICEBERG_PARTS", "PRICE_FILTER"}}},
       7.5, 0.00001, 3, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim().SetRules(kSymbol, c.rules);
    ConsoleCapture console;
    EXPECT_TRUE(ex().get_limit());
    EXPECT_EQ(MIN_VAL_1, c.min_val_1);
    EXPECT_EQ(MIN_VAL_2, c.min_val_2);
    EXPECT_EQ(DEC_MIN_VAL_1, c.dec_min_val_1);
    EXPECT_EQ(DEC_PRICE, c.dec_price);
    EXPECT_EQ(DEC_MIN_VAL_2, c.dec_min_val_2);
    // A successful read prints only its start line.
    EXPECT_EQ(console.Lines(), Yellow({" >>> " + Op("GetLimit")}));
  }
}

TEST_P(SpotClient, SymbolRulesFailures) {
  {
    SCOPED_TRACE("a missing filter: the values read before it stay written");
    // Only two filters are listed, so the lot filter is missing.
    sim().SetRules(kSymbol, {{"min_notional", "6"}, {"filter_order", {"PRICE_FILTER", "NOTIONAL"}}});
    // A sentinel: the failed read must not overwrite the price decimals.
    DEC_PRICE = 7;
    ConsoleCapture console;
    EXPECT_FALSE(ex().get_limit());
    EXPECT_EQ(MIN_VAL_1, 6);
    EXPECT_EQ(DEC_PRICE, 7);
    ExpectGuardLine(console, Op("GetLimit"));
  }
  {
    SCOPED_TRACE("an asset that could change the URL is never sent");
    // The "&" would add a second symbol parameter, so the guard must stop the call before anything
    // is sent; SetUp restores BASE_ASSET for the next test.
    BASE_ASSET = "BTC&symbol=ETH";
    sim().ClearRequestLog();
    ConsoleCapture console;
    EXPECT_FALSE(ex().get_limit());
    EXPECT_EQ(RequestCount(), 0u);
    ExpectGuardLine(console, Op("GetLimit"));
  }
}

TEST_P(BinanceSpotOnly, SymbolRulesOfASymbolTheExchangeDoesNotKnow) {
  BASE_ASSET = "ETH";
  ConsoleCapture console;
  EXPECT_FALSE(ex().get_limit());
  // An unknown pair fails with the exchange's own code and message and no guard line, since the
  // console holds exactly these three yellow lines.
  EXPECT_EQ(console.Lines(), Yellow({" >>> GetLimitBinance", " Error code : -1121", " Error msg : Invalid symbol."}));
}

// Commex lists every symbol whatever the query names: the pair's own entry holds its rules.
TEST_P(CommexSpotOnly, SymbolRulesComeFromThePairsEntryInTheList) {
  // Neighbours with other tick and quantity rules, so reading the wrong entry of the list would
  // show in the decimals.
  sim().AddSymbol("AAAUSDT", "AAA", "USDT", {{"tick_size", "0.1"}, {"min_qty", "1"}, {"min_notional", "1"}});
  sim().AddSymbol("ZZZUSDT", "ZZZ", "USDT", {{"tick_size", "0.1"}, {"min_qty", "1"}, {"min_notional", "1"}});
  sim().SetRules(kSymbol, {{"tick_size", "0.001"}, {"min_qty", "0.0001"}, {"min_notional", "5"}, {"avg_price_mins", 3}});
  ConsoleCapture console;
  EXPECT_TRUE(ex().get_limit());
  EXPECT_EQ(MIN_VAL_1, 5);
  EXPECT_EQ(MIN_VAL_2, 0.0001);
  EXPECT_EQ(DEC_MIN_VAL_1, 3);
  EXPECT_EQ(DEC_PRICE, 3);
  EXPECT_EQ(DEC_MIN_VAL_2, 4);
  EXPECT_EQ(console.Lines(), Yellow({" >>> GetLimitCommex"}));
  const auto log = sim().RequestLog();
  ASSERT_EQ(log.size(), 1u);
  // The query still names the pair, even though this venue answers with the whole list.
  EXPECT_EQ(log.back().target, "/api/v1/exchangeInfo?symbol=BTCUSDT");
}

// A list without the pair once answered "read" with every rule at zero: the bot never
// traded and cut every amount to whole units.
TEST_P(CommexSpotOnly, SymbolRulesOfAPairTheListLacksFailTheRead) {
  sim().AddSymbol("ETHUSDT", "ETH", "USDT");
  BASE_ASSET = "XRP";
  ConsoleCapture console;
  EXPECT_FALSE(ex().get_limit());
  // All three stay at the values SetUp left, so no rule is written from a list that lacks the
  // pair.
  EXPECT_EQ(MIN_VAL_1, 0);
  EXPECT_EQ(MIN_VAL_2, 0);
  EXPECT_EQ(DEC_PRICE, 0);
  ExpectGuardLine(console, "GetLimitCommex");
  // The guard line names the pair that was missing.
  EXPECT_NE(console.Lines().back().text.find("XRPUSDT"), std::string::npos) << console.Lines().back().text;
}

TEST_P(CommexSpotOnly, OneSecondCandlesAreNeverAsked) {
  // Sentinels that show both values were overwritten.
  CURRENT_RSI = 40;
  PREVIOUS_RSI = 45;
  ConsoleCapture console;
  EXPECT_TRUE(ex().get_rsi("1s", 14));
  // Both values are set to 100 and the call still answers true, while the guard line reports the
  // refusal; no request is sent.
  EXPECT_EQ(CURRENT_RSI, 100);
  EXPECT_EQ(PREVIOUS_RSI, 100);
  EXPECT_EQ(RequestCount(), 0u);
  ExpectGuardLine(console, "GetRsiCommex");
}

// Sixteen candles whose column `column` (1 open .. 4 close) falls from 200 to 101 and
// then rises by 1 a candle; every other column is flat. The older window (candles 0..14)
// gives 13 gains of 1 against one loss of 99: 11.60; the newer one (1..15) only gains: 100.
Json CandlesWithPatternIn(int column) {
  Json candles = Json::array();
  for (int i = 0; i < 16; ++i) {
    Json candle = {150, 150, 150, 150};
    // Candle 0 holds 200 and candle i holds 100 + i, so the step from candle 0 to candle 1 is the
    // single loss of 99.
    candle[column - 1] = i == 0 ? 200 : 100 + i;
    candles.push_back(candle);
  }
  return candles;
}

TEST_P(SpotClient, RsiTakesTheColumnThatDataForRsiNamesFromTwoOverlappingWindows) {
  struct Case {
    std::string data_for_rsi;
    int column;
  };
  // Lower-case "close" is read like "CLOSE".
  const std::vector<Case> cases = {{"OPEN", 1}, {"MAX", 2}, {"MIN", 3}, {"CLOSE", 4}, {"close", 4}};
  // Every pattern column is tried with every setting, so a setting that read the wrong column
  // would show 100 where 11.6 is expected.
  for (int column = 1; column <= 4; ++column) {
    sim().SetCandles(kSymbol, "1h", CandlesWithPatternIn(column));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.data_for_rsi + " against a pattern in column " + FormatInt(column));
      DATA_FOR_RSI = c.data_for_rsi;
      ConsoleCapture console;
      EXPECT_TRUE(ex().get_rsi("1h", 14));
      EXPECT_EQ(console.Lines(), Yellow({" >>> " + Op("GetRsi")}));
      // A flat column has neither gains nor losses and gives 100, the same as the rising newer
      // window.
      EXPECT_EQ(PREVIOUS_RSI, column == c.column ? 11.6 : 100);
      EXPECT_EQ(CURRENT_RSI, 100);
    }
  }
}

TEST_P(SpotClient, RsiOfAnUnusableAnswerGivesNoSignal) {
  DATA_FOR_RSI = "CLOSE";
  struct Case {
    std::string name;
    std::string interval;
    std::function<void()> prepare;
    bool sent;
  };
  // sent tells whether the client should reach the simulator: the two bad intervals are refused
  // before any request, while the other cases send one.
  const std::vector<Case> cases = {
      {"fewer candles than length + 2", "1h", [] { sim().SetCloses(kSymbol, "1h", std::vector<double>(15, 100.0)); },
       true},
      {"an interval neither exchange knows", "2m", [] {}, false},
      {"an interval with a parameter appended", "1h&limit=1000", [] {}, false},
      {"an answer that is not JSON", "1h", [] { Answer("GET", Path("klines"), 200, "<html>busy</html>"); }, true},
      {"a read the exchange refuses for good",
       "1h",
       [] { Answer("GET", Path("klines"), 400, R"({"code":-1121,"msg":"Invalid symbol."})"); }, true},
      {"candles without the close",
       "1h",
       [] { Answer("GET", Path("klines"), 200, Json(std::vector<Json>(16, Json::array({1, "2"}))).dump()); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears any answer a previous case left unused, so it cannot meet this case's request.
    sim().ClearFaults();
    sim().ClearRequestLog();
    c.prepare();
    CURRENT_RSI = 40;
    PREVIOUS_RSI = 45;
    ConsoleCapture console;
    // An unusable answer still answers true, with both values set to 100 and a guard line; only
    // the exchange's error answer in the next test answers false.
    EXPECT_TRUE(ex().get_rsi(c.interval, 14));
    EXPECT_EQ(CURRENT_RSI, 100);
    EXPECT_EQ(PREVIOUS_RSI, 100);
    EXPECT_EQ(RequestCount(), c.sent ? 1u : 0u);
    ExpectGuardLine(console, Op("GetRsi"));
  }
}

TEST_P(SpotClient, RsiErrorAnswerFailsAndKeepsTheValues) {
  Answer("GET", Path("klines"), 429, R"({"code":-1003,"msg":"Too many requests."})");
  CURRENT_RSI = 40;
  PREVIOUS_RSI = 45;
  ConsoleCapture console;
  // An error answer, unlike an unusable one, answers false and leaves both values as they were.
  EXPECT_FALSE(ex().get_rsi("1h", 14));
  EXPECT_EQ(CURRENT_RSI, 40);
  EXPECT_EQ(PREVIOUS_RSI, 45);
  EXPECT_EQ(console.Lines(), Yellow({" >>> " + Op("GetRsi"), " Error code : -1003", " Error msg : Too many requests."}));
}

TEST_P(SpotClient, MarketPriceReadsTheBestBidAndAsk) {
  {
    SCOPED_TRACE("a book");
    EXPECT_TRUE(ex().get_market_price());
    EXPECT_EQ(BIDS, 100);
    EXPECT_EQ(ASKS, 101);
  }
  // Sentinels for the cases below, which must leave both values alone.
  BIDS = 1;
  ASKS = 2;
  {
    SCOPED_TRACE("a null best bid writes neither");
    Answer("GET", Path("depth"), 200, R"({"lastUpdateId":1,"bids":[[null,"1"]],"asks":[["101.00","1"]]})");
    // A null best bid makes the call answer true without writing either price, the ask included.
    EXPECT_TRUE(ex().get_market_price());
    EXPECT_EQ(BIDS, 1);
    EXPECT_EQ(ASKS, 2);
  }
  {
    SCOPED_TRACE("an empty book fails");
    Answer("GET", Path("depth"), 200, R"({"lastUpdateId":1,"bids":[],"asks":[]})");
    ConsoleCapture console;
    EXPECT_FALSE(ex().get_market_price());
    EXPECT_EQ(BIDS, 1);
    EXPECT_EQ(ASKS, 2);
    ExpectGuardLine(console, Op("GetMarketPrice"));
    // The guard line names the element that could not be read.
    EXPECT_NE(console.Lines().back().text.find("bids[0][0]"), std::string::npos);
  }
}

TEST_P(SpotClient, BalanceReadsBothAssetsAndKeepsOneThatIsMissing) {
  sim().SetBalance("USDT", "1234.5");
  sim().SetBalance("BTC", "0.75");
  EXPECT_TRUE(ex().get_balance());
  EXPECT_EQ(QUOTE_BALANCE, 1234.5);
  EXPECT_EQ(BASE_BALANCE, 0.75);

  BASE_ASSET = "ETH";
  // With no ETH entry in the balances, the earlier base balance is kept and the read still answers
  // true.
  BASE_BALANCE = 7;
  EXPECT_TRUE(ex().get_balance());
  EXPECT_EQ(BASE_BALANCE, 7);
}

TEST_P(SpotClient, BalanceFailures) {
  {
    SCOPED_TRACE("a wrong secret: the exchange's refusal, and no secret on the console");
    *ex().secret = "not-the-secret";
    ConsoleCapture console;
    EXPECT_FALSE(ex().get_balance());
    ASSERT_EQ(console.Lines().size(), 3u);
    EXPECT_EQ(console.Lines()[1], (ConsoleLine{kYellow, " Error code : -1022"}));
    for (const auto& line : console.Lines()) {
      // Neither the wrong secret nor the key may appear in any console line.
      EXPECT_EQ(line.text.find(*ex().secret), std::string::npos);
      EXPECT_EQ(line.text.find(*ex().key), std::string::npos);
    }
  }
  *ex().secret = server_->ApiSecret();
  // Shapes and numbers no balance can be read from: a failed read, never a zero or an
  // infinite balance (which made the grid sizing spin for ever).
  for (const char* body : {R"({"balances":{}})", R"({})",
                           R"({"balances":[{"asset":"USDT","free":"1e400","locked":"0"}]})"}) {
    // An object instead of a list, no balances at all, and a free amount beyond the range of a
    // double.
    SCOPED_TRACE(body);
    Answer("GET", Path("account"), 200, body);
    // A sentinel: a failed read must leave the quote balance as it was.
    QUOTE_BALANCE = 7;
    ConsoleCapture console;
    EXPECT_FALSE(ex().get_balance());
    EXPECT_EQ(QUOTE_BALANCE, 7);
    ExpectGuardLine(console, Op("GetBalance"));
  }
  {
    SCOPED_TRACE("an error message with terminal escapes reaches the console without them");
    Answer("GET", Path("account"), 401, R"({"code":-2015,"msg":"Invalid API-key.\u001b[2J\u001b]0;x\u0007"})");
    ConsoleCapture console;
    EXPECT_FALSE(ex().get_balance());
    // ESC and BEL each reach the console as "?", while the printable text between them is kept.
    EXPECT_EQ(console.Lines(),
              Yellow({" >>> " + Op("GetBalance"), " Error code : -2015", " Error msg : Invalid API-key.?[2J?]0;x?"}));
  }
  {
    SCOPED_TRACE("a dropped connection");
    Fault("GET", Path("account"), "drop");
    ConsoleCapture console;
    EXPECT_FALSE(ex().get_balance());
    // A dropped connection prints only the start line and the guard line, with no exchange code.
    EXPECT_EQ(console.Lines().size(), 2u);
    ExpectGuardLine(console, Op("GetBalance"));
  }
}

class SpotSearch : public SpotClient {
 protected:
  // Two buys five seconds apart on the simulator clock, and a cycle start at the older one, so
  // both count unless a case moves the start.
  void SetUp() override {
    SpotClient::SetUp();
    older_ = PlaceLimit("BUY", "1", "90");
    sim().SetClockOffset(5000);
    newer_ = PlaceLimit("BUY", "1", "91");
    TIME_FIRST_ORDER = OrderTime(older_);
  }
  std::string older_, newer_;
};
INSTANTIATE_TEST_SUITE_P(, SpotSearch, ::testing::Values(kBinance, kCommex), ExchangeName);

TEST_P(SpotSearch, TheNewestOrderOfTheSideDecidesAgainstTheLastIdOfTheList) {
  struct Case {
    std::string name;
    std::vector<std::string> buy_orders;
    std::string reply;
    std::vector<ConsoleLine> lines;
  };
  // The client compares the last id of BUY_ORDERS with the newest open buy: when they differ it
  // answers the newest id and prints "<>", when they match it answers "NO" and prints "="; an
  // empty list answers the newest id without a comparison line.
  const std::vector<Case> cases = {
      {"list ends with the older", {older_}, newer_, Yellow({" >>> " + Op("SearchOrder"), " !" + older_ + "<>" + newer_})},
      {"list ends with the newer", {older_, newer_}, "NO", Yellow({" >>> " + Op("SearchOrder"), " !" + newer_ + "=" + newer_})},
      {"empty list", {}, newer_, Yellow({" >>> " + Op("SearchOrder")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BUY_ORDERS = c.buy_orders;
    // Preset, so that a reply the call never wrote would show.
    std::string status = "stale";
    ConsoleCapture console;
    ex().search_order(status, "BUY");
    EXPECT_EQ(status, c.reply);
    EXPECT_EQ(console.Lines(), c.lines);
  }
}

TEST_P(SpotSearch, OnlyOrdersOfTheSideSinceTheCycleStartCount) {
  struct Case {
    std::string name;
    int64_t time_first_order;
    std::string side;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"placed exactly at the cycle start", OrderTime(newer_), "BUY", newer_},
      {"placed one second before the cycle start", OrderTime(newer_) + 1000, "BUY", "NO"},
      {"no order of the side", OrderTime(older_), "SELL", "NO"},
      {"a side that is neither", OrderTime(older_), "buy", "NO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIME_FIRST_ORDER = c.time_first_order;
    std::string status;
    ex().search_order(status, c.side);
    EXPECT_EQ(status, c.reply);
  }
}

TEST_P(SpotSearch, AFailureAnswersFalse) {
  {
    SCOPED_TRACE("an order that cannot be read on the way down the list");
    // The first order lacks its time, so reading it fails the whole search with "FALSE" and a
    // guard line, even though the second order is complete.
    Answer("GET", Path("openOrders"), 200,
           R"([{"orderId":5,"side":"BUY"},{"orderId":6,"side":"SELL","time":)" + FormatInt(TIME_FIRST_ORDER) + "}]");
    std::string status;
    ConsoleCapture console;
    ex().search_order(status, "BUY");
    EXPECT_EQ(status, "FALSE");
    ExpectGuardLine(console, Op("SearchOrder"));
  }
  {
    SCOPED_TRACE("an object where the list belongs: no answer, not \"no order\"");
    Answer("GET", Path("openOrders"), 200, "{}");
    std::string status;
    ConsoleCapture console;
    ex().search_order(status, "BUY");
    EXPECT_EQ(status, "FALSE");
    ExpectGuardLine(console, Op("SearchOrder"));
  }
  {
    SCOPED_TRACE("an error answer");
    Answer("GET", Path("openOrders"), 500, R"({"code":-1001,"msg":"Internal error."})");
    std::string status;
    ConsoleCapture console;
    ex().search_order(status, "BUY");
    EXPECT_EQ(status, "FALSE");
    // An exchange error answers "FALSE" as well, but prints the exchange's code and message
    // instead of a guard line.
    EXPECT_EQ(console.Lines(), Yellow({" >>> " + Op("SearchOrder"), " Error code : -1001", " Error msg : Internal error."}));
  }
}

TEST_P(SpotClient, CancelAnswersYesOnlyWhenNothingIsLeftOpen) {
  const std::string resting = PlaceLimit("BUY", "1", "90");
  const std::string filled = PlaceLimit("BUY", "1", "91");
  // Filling this order takes it off the book, so its cancel meets the exchange's -2011.
  sim().Fill(IdNumber(filled));
  const std::string unknown_lines[] = {" Error code : -2011", " Error msg : Unknown order sent."};
  struct Case {
    std::string name;
    std::string order_id;
    std::function<void()> prepare;
    std::string reply;
    std::vector<std::string> lines_after_start;
  };
  const std::vector<Case> cases = {
      {"an open order", resting, [] {}, "YES", {}},
      {"not cancelled but fully executed",
       "7",
       [] {
         // The book still shows the order as NEW, but its executed quantity equals the original
         // quantity, 1.00 against 1.0, so nothing is left open and the reply is YES.
         Answer("DELETE", OrderPath(), 200, R"({"orderId":7,"status":"NEW","executedQty":"1.00","origQty":"1.0"})");
       },
       "YES",
       {}},
      {"not cancelled, partly executed",
       "7",
       [] {
         // Half the quantity executed means part of it was left open, so the reply is NO.
         Answer("DELETE", OrderPath(), 200, R"({"orderId":7,"status":"NEW","executedQty":"0.5","origQty":"1.0"})");
       },
       "NO",
       {}},
      {"already filled", filled, [] {}, "NO", {unknown_lines[0], unknown_lines[1]}},
      {"unknown", "123", [] {}, "NO", {unknown_lines[0], unknown_lines[1]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    std::string status;
    ConsoleCapture console;
    ex().cancel_order(status, c.order_id);
    EXPECT_EQ(status, c.reply);
    std::vector<std::string> expected = {" >>> " + Op("CancelOrder")};
    expected.insert(expected.end(), c.lines_after_start.begin(), c.lines_after_start.end());
    // Only the texts are compared, so colours do not matter here.
    EXPECT_EQ(console.Texts(), expected);
  }
  // The resting order is cancelled, and the injected answers never touched the simulator's book.
  EXPECT_EQ(sim().OpenOrders(kSymbol).size(), 0u);
}

TEST_P(SpotClient, CancelNeverSendsAnOrderIdThatCouldChangeTheBody) {
  std::string status;
  ConsoleCapture console;
  // The "&" would smuggle a symbol into the request, so the guard refuses the id and sends
  // nothing.
  ex().cancel_order(status, "1&symbol=ETHUSDT");
  EXPECT_EQ(status, "NO");
  EXPECT_EQ(RequestCount(), 0u);
  // The guard's label here is "OrderCancel", not the "CancelOrder" of the start line.
  ExpectGuardLine(console, Op("OrderCancel"));
}

TEST_P(SpotClient, CheckMapsEveryFinalStateToNo) {
  const std::string open = PlaceLimit("BUY", "1", "90");
  const std::string partly = PlaceLimit("BUY", "1", "90");
  // Only 0.4 of 1 filled, so the order stays open.
  sim().Fill(IdNumber(partly), "0.4");
  const std::string filled = PlaceLimit("BUY", "1", "90");
  sim().Fill(IdNumber(filled));
  const std::string cancelled = PlaceLimit("BUY", "1", "90");
  sim().CancelOrder(IdNumber(cancelled));
  const std::string expired = PlaceLimit("BUY", "1", "90");
  sim().CancelOrder(IdNumber(expired), "EXPIRED");
  // Builds a prepare step that injects an order in the given state, for states the simulator
  // itself does not produce; state is captured by value because the step runs after this lambda
  // returns.
  auto answer_state = [](const std::string& state) {
    return [state] {
      Answer("GET", OrderPath(), 200,
             R"({"orderId":7,"status":")" + state + R"(","executedQty":"0.00000000","origQty":"1.00000000"})");
    };
  };
  struct Case {
    std::string name;
    std::string order_id;
    std::function<void()> prepare;
    std::string reply;
    std::vector<std::string> lines_after_start;
  };
  // Open states answer YES and final states NO; an unknown state, an error other than -2013, a
  // server error or a dropped connection answer FALSE, and only the exchange error lines reach the
  // console.
  const std::vector<Case> cases = {
      {"NEW", open, [] {}, "YES", {}},
      {"PARTIALLY_FILLED", partly, [] {}, "YES", {}},
      {"FILLED", filled, [] {}, "NO", {}},
      {"CANCELED", cancelled, [] {}, "NO", {}},
      {"EXPIRED", expired, [] {}, "NO", {}},
      {"REJECTED", "7", answer_state("REJECTED"), "NO", {}},
      {"EXPIRED_IN_MATCH", "7", answer_state("EXPIRED_IN_MATCH"), "NO", {}},
      {"a state the bot does not know", "7", answer_state("PENDING_NEW"), "FALSE", {}},
      {"order does not exist", "123", [] {}, "NO", {" Error code : -2013", " Error msg : Order does not exist."}},
      {"another error answer",
       "7",
       [] { Answer("GET", OrderPath(), 400, R"({"code":-1100,"msg":"Illegal characters."})"); },
       "FALSE",
       {" Error code : -1100", " Error msg : Illegal characters."}},
      {"HTTP 500", "7", [] { Answer("GET", OrderPath(), 500, R"({"code":-1001,"msg":"Internal error."})"); }, "FALSE",
       {}},
      {"a dropped connection", "7", [] { Fault("GET", OrderPath(), "drop"); }, "FALSE", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    std::string status;
    ConsoleCapture console;
    ex().check_order(status, c.order_id);
    EXPECT_EQ(status, c.reply);
    std::vector<std::string> expected = {" >>> " + Op("CheckOrder")};
    expected.insert(expected.end(), c.lines_after_start.begin(), c.lines_after_start.end());
    EXPECT_EQ(console.Texts(), expected);
  }
}

TEST_P(SpotClient, CheckNeverSendsAnOrderIdThatCouldChangeTheQuery) {
  std::string status;
  ConsoleCapture console;
  // An empty id is refused before sending, with FALSE and a guard line.
  ex().check_order(status, "");
  EXPECT_EQ(status, "FALSE");
  EXPECT_EQ(RequestCount(), 0u);
  ExpectGuardLine(console, Op("CheckOrder"));
}

TEST_P(SpotClient, CreateAnswersTheExchangesOrderId) {
  std::string status;
  ex().create_order(status, "LIMIT", "BUY", "0.5", "95.50", "");
  const auto open = sim().OpenOrders(kSymbol);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(status, FormatInt(open[0]["orderId"].get<int64_t>()));
  // The simulator keeps price and quantity with eight decimals, so the text compared is not the
  // text sent.
  EXPECT_EQ(open[0]["price"], "95.50000000");
  EXPECT_EQ(open[0]["origQty"], "0.50000000");

  // A market buy's quantity is an amount of the quote asset: 50 USDT, filled at once.
  ex().create_order(status, "MARKET", "BUY", "50", "", "");
  EXPECT_EQ(status, FormatInt(sim().Orders(kSymbol).back()["orderId"].get<int64_t>()));
  EXPECT_EQ(sim().Orders(kSymbol).back()["status"], "FILLED");
  EXPECT_EQ(sim().Orders(kSymbol).back()["origQuoteOrderQty"], "50.00000000");
}

// A refusal placed nothing ("NO"); without an answer, or with a server error, the order
// may stand ("FALSE": the engine looks it up by its client order id).
TEST_P(SpotClient, CreateFailuresAnswerNoOrFalse) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string order_type, side, quantity, price;
    std::string status;
    std::vector<std::string> lines_after_start;
  };
  const std::vector<Case> cases = {
      {"refused with 400",
       [] {},
       "LIMIT",
       "BUY",
       "1000",
       "90",
       "NO",
       {" Error code : -2010", " Error msg : Account has insufficient balance for requested action."}},
      {"HTTP 500", [] { Answer("POST", OrderPath(), 500, R"({"code":-1001,"msg":"Internal error."})"); }, "LIMIT",
       "BUY", "1", "90", "FALSE", {}},
      {"a dropped connection", [] { Fault("POST", OrderPath(), "drop"); }, "LIMIT", "BUY", "1", "90", "FALSE", {}},
      {"an answer lost after the order was placed", [] { Fault("POST", OrderPath(), "drop_after"); }, "LIMIT", "BUY",
       "1", "90", "FALSE", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Preset, so that a reply the call never wrote would show.
    std::string status = "stale";
    ConsoleCapture console;
    ex().create_order(status, c.order_type, c.side, c.quantity, c.price, "");
    EXPECT_EQ(status, c.status);
    std::vector<std::string> expected = {" >>> " + Op("CreateOrder")};
    expected.insert(expected.end(), c.lines_after_start.begin(), c.lines_after_start.end());
    EXPECT_EQ(console.Texts(), expected);
  }
}

// The client order id goes out in newClientOrderId; a second copy of an open order is
// refused by the exchange and answered "FALSE" (it stands: look it up); the lookup by
// client order id finds the order in any state, the newest when the id was used again.
TEST_P(SpotClient, ClientOrderIdCreateAndFind) {
  // Each step below checks the request that was sent last.
  const auto last_request = [] { return sim().RequestLog().back(); };
  std::string id;
  ex().create_order(id, "LIMIT", "BUY", "1", "90", "vxL1-G0");
  IdNumber(id);
  // The client order id follows timeInForce, and the time stamp comes after it.
  EXPECT_NE(last_request().body.find("&timeInForce=GTC&newClientOrderId=vxL1-G0&"), std::string::npos);
  std::string found;
  ex().find_order(found, "vxL1-G0");
  EXPECT_EQ(found, id);
  // rfind with a start position of 0 is a starts-with check on the lookup's target.
  EXPECT_EQ(last_request().target.rfind(OrderPath() + "?symbol=BTCUSDT&origClientOrderId=vxL1-G0&recvWindow=", 0), 0u);

  ConsoleCapture console;
  std::string second;
  ex().create_order(second, "LIMIT", "BUY", "1", "90", "vxL1-G0");
  EXPECT_EQ(second, "FALSE");
  EXPECT_EQ(console.Texts(), (std::vector<std::string>{" >>> " + Op("CreateOrder"), " Error code : -2010",
                                                       " Error msg : Duplicate order sent."}));
  // The refused duplicate left exactly one open order.
  EXPECT_EQ(sim().OpenOrders("BTCUSDT").size(), 1u);

  // A client order id the exchange never saw answers NO.
  ex().find_order(found, "vxL1-G9");
  EXPECT_EQ(found, "NO");
  // A server error with an empty body makes the lookup answer FALSE rather than NO.
  Answer("GET", OrderPath(), 500, "");
  ex().find_order(found, "vxL1-G0");
  EXPECT_EQ(found, "FALSE");

  // Once the first order is filled, its client order id is free to be placed again, and the lookup
  // must then give the newer order.
  sim().Fill(IdNumber(id));
  ex().create_order(second, "LIMIT", "BUY", "1", "90", "vxL1-G0");
  IdNumber(second);
  EXPECT_NE(second, id);
  ex().find_order(found, "vxL1-G0");
  EXPECT_EQ(found, second);
}

TEST_P(SpotClient, CreateSendsNothingItHasNoFormFor) {
  struct Case {
    std::string order_type, side, quantity, price;
  };
  // Each row breaks one rule: an unknown type, an unknown side, "&" in the side, exponent notation
  // in the quantity or price, an empty or negative quantity, or a limit order without a price.
  const std::vector<Case> cases = {
      {"STOP_LOSS", "SELL", "1", "90"},  {"MARKET", "HOLD", "1", ""},     {"LIMIT", "BUY&test=1", "1", "90"},
      {"LIMIT", "BUY", "1E-5", "90"},    {"LIMIT", "SELL", "1", "9.5e1"}, {"MARKET", "SELL", "", ""},
      {"MARKET", "BUY", "-10", ""},      {"LIMIT", "BUY", "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order_type + " " + c.side + " " + c.quantity + " " + c.price);
    std::string status;
    ConsoleCapture console;
    ex().create_order(status, c.order_type, c.side, c.quantity, c.price, "");
    EXPECT_EQ(status, "NO");
    // The guard's label is "OrderCreate", not the start line's "CreateOrder".
    ExpectGuardLine(console, Op("OrderCreate"));
  }
  // Checked once after all cases: not one of them sent a request.
  EXPECT_EQ(RequestCount(), 0u);
}

struct TradeRow {
  bool is_buyer;
  std::string qty, quote_qty, price, commission, commission_asset;
  // TradesAnswer adds this offset to kCycleStart, so the tests set TIME_FIRST_ORDER to kCycleStart
  // for the two to match.
  int64_t time_offset_ms = 0;  // against TIME_FIRST_ORDER
};

// The cycle start in milliseconds that the trade tests use.
constexpr int64_t kCycleStart = 1700000000000;

// Builds a trades answer in the exchange's own form; ids count from 1 and order ids from 101, so
// every trade is distinct.
std::string TradesAnswer(const SpotExchange& ex, const std::vector<TradeRow>& rows) {
  Json trades = Json::array();
  int64_t id = 1;
  for (const TradeRow& row : rows) {
    trades.push_back({{"symbol", kSymbol},
                      {"id", id},
                      {"orderId", id + 100},
                      {"orderListId", -1},
                      {"price", row.price},
                      {"qty", row.qty},
                      {"quoteQty", row.quote_qty},
                      {"commission", row.commission},
                      {"commissionAsset", row.commission_asset},
                      {"time", kCycleStart + row.time_offset_ms},
                      {ex.buyer_member, row.is_buyer},
                      {"isMaker", true},
                      {"isBestMatch", true}});
    ++id;
  }
  return trades.dump();
}

TEST_P(SpotClient, TakeProfitPriceFromTheCyclesTrades) {
  struct Case {
    std::string name;
    std::string direction;
    std::vector<TradeRow> trades;
    double price;
  };
  // The price is cut down to DEC_PRICE decimals rather than rounded; with a base fee, for example,
  // (100 + 100 * 1.2 / 100) / 0.999 = 101.301 gives 101.30.
  const std::vector<Case> cases = {
      {"long, two buys", "L",
       {{true, "1", "100", "100", "0.1", "USDT"}, {true, "1", "90", "90", "0.09", "USDT"}}, 96.14},
      {"long, fee in the base asset leaves fewer coins", "L", {{true, "1", "100", "100", "0.001", "BTC"}}, 101.30},
      {"long, fee in a third asset", "L", {{true, "1", "100", "100", "0.0002", "BNB"}}, 101.20},
      {"long, a sell whose base fee is worth its price", "L",
       {{true, "2", "200", "100", "0", "USDT"}, {false, "1", "110", "110", "0.001", "BTC"}}, 90.96},
      {"long, a trade before the cycle is left out", "L",
       {{true, "1", "50", "50", "0", "USDT", -1000}, {true, "1", "100", "100", "0", "USDT"}}, 101.20},
      {"long, only sells", "L", {{false, "1", "100", "100", "0", "USDT"}}, -1},
      {"short, one sell", "S", {{false, "2", "200", "100", "0", "BNB"}}, 99.00},
      {"short, fee in the quote asset", "S", {{false, "2", "200", "100", "0.2", "USDT"}}, 98.91},
      {"short, fee in the base asset at the trade's price", "S", {{false, "2", "200", "100", "0.002", "BTC"}}, 98.91},
      {"short, a buy back whose base fee leaves fewer coins", "S",
       {{false, "2", "200", "100", "0", "USDT"}, {true, "1", "95", "95", "0.001", "BTC"}}, 103.85},
      {"no trades", "L", {}, -1},
  };
  // Shared by every case: the cycle start matches TradesAnswer, PROFIT is 1 and prices carry two
  // decimals.
  TIME_FIRST_ORDER = kCycleStart;
  PROFIT = 1;
  DEC_PRICE = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DIRECTION = c.direction;
    // The made-up answer is used by the one history read below.
    Answer("GET", ex().trades_path, 200, TradesAnswer(ex(), c.trades));
    ConsoleCapture console;
    EXPECT_EQ(ex().get_history(), c.price);
    EXPECT_EQ(console.Lines(), Yellow({" >>> " + Op("GetHistory")}));
  }
}

TEST_P(SpotClient, TakeProfitPriceFromRealFills) {
  // The fee is one thousandth, so each buy of 1 coin brings in 0.999.
  sim().SetFee("0.001");  // taken from the coins a buy brings in
  PlaceLimit("BUY", "1", "100");
  PlaceLimit("BUY", "1", "90");
  // With the ask moved to 89.50, under both limit prices, the assertion that follows checks that
  // both orders filled.
  sim().SetPrice(kSymbol, "89.00", "89.50");
  ASSERT_EQ(sim().Trades(kSymbol).size(), 2u);
  PROFIT = 1;
  DEC_PRICE = 2;
  // 190 spent for 1.998 coins: (190 + 190 * 1.2 / 100) / 1.998 = 96.2362...
  EXPECT_EQ(ex().get_history(), 96.23);
}

TEST_P(SpotClient, TakeProfitPriceErrorAnswer) {
  Answer("GET", ex().trades_path, 400, R"({"code":-1127,"msg":"More than 24 hours between startTime and endTime."})");
  ConsoleCapture console;
  // An error answer gives -1 and prints the exchange's code and message.
  EXPECT_EQ(ex().get_history(), -1);
  EXPECT_EQ(console.Texts(), (std::vector<std::string>{" >>> " + Op("GetHistory"), " Error code : -1127",
                                                       " Error msg : More than 24 hours between startTime and endTime."}));
}

// A long cycle: 1000 buys of 1 coin at 90 fill a whole page, then one sell of 1 coin at
// 200 stands on the second. Summing only the first page gives 91.08 and no profit at all.
TEST_P(SpotClient, CycleTradesAreReadPageByPageToTheEnd) {
  // A start one minute back takes in the orders placed below.
  TIME_FIRST_ORDER = NowUtcMs() - 60000;
  PROFIT = 1;
  DEC_PRICE = 2;
  sim().SetBalance("USDT", "100000");
  const std::string buy = PlaceLimit("BUY", "1000", "90");
  // Splits the fill of 1000 coins into 1000 trades of 1 coin each, exactly one full page.
  sim().Call("fill", {{"order_id", IdNumber(buy)}, {"qty", "1"}, {"trades", 1000}});
  const std::string sell = PlaceLimit("SELL", "1", "200");
  sim().Fill(IdNumber(sell));
  const Json trades = sim().Trades(kSymbol);
  ASSERT_EQ(trades.size(), 1001u);
  // The second page starts after the last trade of the first, by fromId and without startTime.
  const std::string second_page = "symbol=BTCUSDT&fromId=" + FormatInt(trades[999]["id"].get<int64_t>() + 1) +
                                  "&limit=1000&recvWindow=30000&timestamp=";
  const std::string first_page =
      "symbol=BTCUSDT&startTime=" + FormatInt(TIME_FIRST_ORDER) + "&limit=1000&recvWindow=30000&timestamp=";

  sim().ClearRequestLog();
  // 89800 spent net for 999 coins: (89800 + 89800 * 1.2 / 100) / 999 = 90.968...
  EXPECT_EQ(ex().get_history(), 90.96);
  // The profit read walks the same two pages: a long cycle gives sells minus buys, 200 - 90000 =
  // -89800.
  EXPECT_TRUE(ex().load_profit());
  EXPECT_DOUBLE_EQ(LAST_PROFIT, -89800);
  const auto log = sim().RequestLog();
  // Four requests, two pages for each read; the even entries are first pages.
  ASSERT_EQ(log.size(), 4u);
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].path, ex().trades_path);
    EXPECT_TRUE(log[i].query.starts_with(i % 2 == 0 ? first_page : second_page)) << log[i].query;
  }

  // A failed page fails the whole read: no price from the first page alone.
  Answer("GET", ex().trades_path, 200, Json(trades.begin(), trades.begin() + 1000).dump());
  // Answers are used in order, so the first page comes back whole and the second page fails.
  Answer("GET", ex().trades_path, 500, R"({"code":-1001,"msg":"Internal error; unable to process your request."})");
  ConsoleCapture console;
  EXPECT_EQ(ex().get_history(), -1);
  EXPECT_EQ(console.Texts(),
            (std::vector<std::string>{" >>> " + Op("GetHistory"), " Error code : -1001",
                                      " Error msg : Internal error; unable to process your request."}));
}

TEST_P(SpotClient, ProfitOfTheFinishedCycle) {
  struct Case {
    std::string name;
    std::string direction;
    std::vector<TradeRow> trades;
    double profit;
  };
  // A quote fee on a sell is subtracted, 101 - 0.1 - 100 = 0.9, while a fee in a third asset is
  // left out; a short cycle counts coins, 1.52 bought back against 1.5 sold gives 0.02.
  const std::vector<Case> cases = {
      {"long, sells net of their quote fee", "L",
       {{true, "1", "100", "100", "0.001", "BTC"}, {false, "1", "101", "101", "0.1", "USDT"}}, 0.9},
      {"long, a sell fee in another asset is not in the sum", "L",
       {{true, "1", "100", "100", "0", "USDT"}, {false, "1", "101", "101", "0.0001", "BNB"}}, 1},
      {"short, coins bought back against coins sold", "S",
       {{false, "1.5", "150", "100", "0.15", "USDT"}, {true, "1.52", "150", "98.68", "0", "BTC"}}, 0.02},
      {"a trade before the cycle is left out", "L",
       {{true, "1", "50", "50", "0", "USDT", -1000}, {true, "1", "100", "100", "0", "USDT"},
        {false, "1", "102", "102", "0", "USDT"}}, 2},
  };
  TIME_FIRST_ORDER = kCycleStart;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DIRECTION = c.direction;
    Answer("GET", ex().trades_path, 200, TradesAnswer(ex(), c.trades));
    ConsoleCapture console;
    EXPECT_TRUE(ex().load_profit());
    EXPECT_NEAR(LAST_PROFIT, c.profit, 1e-12);
    EXPECT_EQ(console.Lines(), Yellow({" >>> " + Op("LoadProfit")}));
  }
}

TEST_P(SpotClient, NoProfitFoundWritesOneLine) {
  TIME_FIRST_ORDER = kCycleStart;
  const std::vector<std::vector<TradeRow>> answers = {
      {{true, "1", "100", "100", "0", "USDT"}},
      {},
  };
  // A buy without a sell, or no trades at all, counts as a read with no profit: the call answers
  // true, writes 0 and prints one line.
  for (const auto& trades : answers) {
    Answer("GET", ex().trades_path, 200, TradesAnswer(ex(), trades));
    LAST_PROFIT = 5;
    ConsoleCapture console;
    EXPECT_TRUE(ex().load_profit());
    EXPECT_EQ(LAST_PROFIT, 0);
    EXPECT_EQ(console.Lines(), Yellow({" >>> " + Op("LoadProfit"), " ! No found profit"}));
  }

  Answer("GET", ex().trades_path, 500, R"({"code":-1001,"msg":"Internal error."})");
  LAST_PROFIT = 5;
  EXPECT_FALSE(ex().load_profit());
  // On an error the profit is still set to 0, not kept at its earlier value.
  EXPECT_EQ(LAST_PROFIT, 0);
}

class SpotLoadOrders : public SpotClient {
 protected:
  // The newer buy and the sell are placed five seconds after the older buy on the simulator clock.
  void SetUp() override {
    SpotClient::SetUp();
    older_buy_ = PlaceLimit("BUY", "1", "90");
    sim().SetClockOffset(5000);
    newer_buy_ = PlaceLimit("BUY", "1", "91");
    sell_ = PlaceLimit("SELL", "1", "120");
  }
  std::string older_buy_, newer_buy_, sell_;
};
INSTANTIATE_TEST_SUITE_P(, SpotLoadOrders, ::testing::Values(kBinance, kCommex), ExchangeName);

TEST_P(SpotLoadOrders, ListsAreRebuiltFromTheOrdersSinceTheCycleStart) {
  struct Case {
    std::string name;
    int64_t time_first_order;
    std::vector<std::string> buy_orders, sell_orders;
  };
  // The cycle start is inclusive, and one second past the newest order excludes every order.
  const std::vector<Case> cases = {
      {"all", OrderTime(older_buy_), {older_buy_, newer_buy_}, {sell_}},
      {"exactly at the cycle start", OrderTime(newer_buy_), {newer_buy_}, {sell_}},
      {"one second before the cycle start", OrderTime(sell_) + 1000, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIME_FIRST_ORDER = c.time_first_order;
    // Stale entries that a complete rebuild must replace.
    BUY_ORDERS = {"stale"};
    SELL_ORDERS = {"stale", "stale"};
    ConsoleCapture console;
    EXPECT_TRUE(ex().load_all_orders());
    EXPECT_EQ(BUY_ORDERS, c.buy_orders);
    EXPECT_EQ(SELL_ORDERS, c.sell_orders);
    // On success the summary prints in light green, ends with an empty line and leaves the console
    // light green, not white.
    const std::vector<ConsoleLine> lines = {
        {kYellow, " >>> " + Op("LoadAllOrders")},
        {kLightGreen, " >>> Load all orders complete"},
        {kLightGreen, " Open Buy : " + FormatInt(static_cast<int64_t>(c.buy_orders.size()))},
        {kLightGreen, " Open Sell : " + FormatInt(static_cast<int64_t>(c.sell_orders.size()))},
        {kLightGreen, ""},
    };
    EXPECT_EQ(console.Lines(), lines);
    EXPECT_EQ(ConsoleCurrentColor(), kLightGreen);
  }
}

TEST_P(SpotLoadOrders, AFailureKeepsTheLists) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
  };
  const std::vector<Case> cases = {
      {"an error answer",
       [] { Answer("GET", Path("openOrders"), 500, R"({"code":-1001,"msg":"Internal error."})"); }},
      {"an order that cannot be read",
       [] { Answer("GET", Path("openOrders"), 200, R"([{"orderId":5,"side":"BUY","time":1},{"orderId":6}])"); }},
      {"a dropped connection", [] { Fault("GET", Path("openOrders"), "drop"); }},
      // Read as an empty list, it once made a restarted bot place a second grid.
      {"an object where the list belongs", [] { Answer("GET", Path("openOrders"), 200, "{}"); }},
  };
  // A start of 0 keeps every order, so only the failure decides each case.
  TIME_FIRST_ORDER = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Set before each call, so each case must leave these exact lists untouched.
    BUY_ORDERS = {"1", "2"};
    SELL_ORDERS = {"3"};
    EXPECT_FALSE(ex().load_all_orders());
    EXPECT_EQ(BUY_ORDERS, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(SELL_ORDERS, (std::vector<std::string>{"3"}));
  }
}

}  // namespace
