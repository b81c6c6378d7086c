// The Gate spot client against the in-process Gate venue over TLS: Gate's signature (its
// published examples and every request recomputed), the exact requests, what each
// operation makes of Gate's answers, and its refusals.
#include "exchanges/spot/api_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "state/var_bot.h"
#include "clients/create_fault.h"
#include "platform/console.h"
#include "platform/number_text.h"
#include "sim/digest.h"
#include "sim/sim_client.h"

namespace {

using vexlor::sim::FaultSpec;
using vexlor::sim::Json;
using vexlor::sim::RawRequest;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

constexpr const char* kPair = "BTC_USDT";
constexpr const char* kEmptyBodyHash =
    "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a"
    "538327af927da3e";

// Lets the clock reach the next whole second, so a new cycle starts after the orders before.
void WaitForNextSecond() {
  const int64_t now = NowUtcMs();
  while (NowUtcMs() == now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

SimOptions GateOnly() {
  SimOptions options;
  options.venues = {"gate"};
  return options;
}

class GateSpotClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new SimServer(GateOnly()); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }

  void SetUp() override {
    sim().Reset();
    sim().AddSymbol(kPair, "BTC", "USDT",
                    {{"tick_size", "0.01"}, {"step_size", "0.001"}, {"min_qty", "0.001"}, {"min_notional", "3"}});
    sim().SetPrice(kPair, "100.00", "101.00");
    sim().SetBalance("USDT", "10000");
    sim().SetBalance("BTC", "10");
    sim().SetFee("0");
    ResetVarBot();
    HOST_GATE = sim().BaseUrl();
    CA_FILE = sim().CaFile();
    GATE_KEY = sim().ApiKey();
    SECRET_GATE = sim().ApiSecret();
    HTTP_TIMEOUT = 0;
    BASE_ASSET = "BTC";
    QUOTE_ASSET = "USDT";
    DIRECTION = "L";
    PROFIT = 1;
    DEC_PRICE = 2;
    TIME_FIRST_ORDER = NowUtcMs() - 60000;
  }

  static const SimServer& sim() { return *sim_; }

  static std::string Create(const std::string& type, const std::string& side, const std::string& qty,
                            const std::string& price, const std::string& client_order_id = "") {
    std::string status;
    CreateOrderGate(status, type, side, qty, price, client_order_id);
    return status;
  }
  // A resting limit order placed through the client itself.
  static std::string PlaceLimit(const std::string& side, const std::string& qty, const std::string& price) {
    const std::string id = Create("limit", side, qty, price);
    int64_t number = 0;
    EXPECT_TRUE(TextToInt64(id, number)) << "not an order id: " << id;
    return id;
  }
  static int64_t Number(const std::string& id) {
    int64_t number = 0;
    TextToInt64(id, number);
    return number;
  }

  static void Answer(const std::string& method, const std::string& path, int status, const std::string& body) {
    FaultSpec fault;
    fault.method = method;
    fault.path = path;
    fault.status = status;
    fault.body = body;
    sim().InjectFault(fault);
  }

  // The exchange-error lines of a refusal.
  static bool PrintedError(const ConsoleCapture& console, const std::string& label) {
    const auto texts = console.Texts();
    return std::find(texts.begin(), texts.end(), " Error code : " + label) != texts.end();
  }
  static bool Printed(const ConsoleCapture& console, const std::string& text) {
    const auto texts = console.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  static bool HasErrorLine(const ConsoleCapture& console) {
    for (const auto& line : console.Lines())
      if (line.text.find("ERROR") != std::string::npos || line.text.find("Error") != std::string::npos) return true;
    return false;
  }

 private:
  ConsoleCapture quiet_;
  static SimServer* sim_;
};

SimServer* GateSpotClient::sim_ = nullptr;

// The guard's line of an operation, in light red, and the console white afterwards.
void ExpectGuardLine(const ConsoleCapture& console, const std::string& label) {
  ASSERT_FALSE(console.Lines().empty());
  const ConsoleLine& last = console.Lines().back();
  EXPECT_EQ(last.color, kLightRed);
  EXPECT_TRUE(last.text.starts_with(" ! ERROR > ")) << last.text;
  EXPECT_TRUE(last.text.ends_with(" " + label)) << last.text;
  EXPECT_EQ(ConsoleCurrentColor(), kWhite);
}

TEST(GateSignature, GatesPublishedExamples) {
  const std::string list =
      GateSignText("GET", "/api/v4/futures/orders", "contract=BTC_USD&status=finished&limit=50", "", "1541993715");
  EXPECT_EQ(list, std::string("GET\n/api/v4/futures/orders\ncontract=BTC_USD&status=finished&limit=50\n") +
                      kEmptyBodyHash + "\n1541993715");
  EXPECT_EQ(GateSignature("secret", list),
            "55f84ea195d6fe57ce62464daaa7c3c02fa9d1dde954e4c898289c9a2407a3d6fb3faf24deff16790d726b66ac9f74526668b13bd"
            "01029199cc4fcc522418b8a");
  const std::string create = GateSignText(
      "POST", "/api/v4/futures/orders", "",
      R"({"contract":"BTC_USD","type":"limit","size":100,"price":6800,"time_in_force":"gtc"})", "1541993715");
  EXPECT_EQ(create,
            "POST\n/api/v4/futures/orders\n\nad3c169203dc3026558f01b4df307641fa1fa361f086b2306658886d5708767b1854797c6"
            "8d9e62fef2f991645aa82673622ebf417e091d0bd22bafe5d956cca\n1541993715");
  EXPECT_EQ(GateSignature("secret", create),
            "eae42da914a590ddf727473aff25fc87d50b64783941061f47a3fdb92742541fc4c2c14017581b4199a1418d54471c269c03a38d7"
            "88d802e2c306c37636389f0");
}

// A query whose "to" (the time of the read, in seconds) reads "NOW".
std::string ToNow(const std::string& query) {
  static const std::regex kTo("&to=[0-9]+");
  return std::regex_replace(query, kTo, "&to=NOW");
}

// A signed request (OpenSSL's digests as the reference): KEY, a time stamp in whole seconds near now, and SIGN
// recomputed over method, path, raw query, the body's hash (the empty text's without a body) and the stamp.
void ExpectSigned(const RawRequest& request, const std::string& method, const std::string& path,
                  const std::string& query, const std::string& body) {
  EXPECT_EQ(request.method, method);
  EXPECT_EQ(request.path, path);
  EXPECT_EQ(ToNow(request.query), query);
  EXPECT_EQ(ToNow(request.target), query.empty() ? path : path + "?" + query);
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.Header("User-Agent"), "Vexlor/KAV");
  EXPECT_EQ(request.Header("KEY"), GATE_KEY);
  const std::string stamp = request.Header("Timestamp").value_or("");
  int64_t seconds = 0;
  ASSERT_TRUE(TextToInt64(stamp, seconds)) << stamp;
  EXPECT_EQ(stamp.size(), 10u);
  EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(NowUtcMs() / 1000), 60.0);
  const std::string body_hash = vexlor::sim::Sha512Hex(body);
  if (body.empty()) {
    EXPECT_EQ(body_hash, kEmptyBodyHash);
  }
  const std::string text = method + "\n" + path + "\n" + request.query + "\n" + body_hash + "\n" + stamp;
  EXPECT_EQ(request.Header("SIGN"), vexlor::sim::HmacSha512Hex(SECRET_GATE, text));
  if (!body.empty()) {
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
  }
}

TEST_F(GateSpotClient, SignedRequestsAreExactAndSignedOverWhatIsSent) {
  const std::string id = PlaceLimit("buy", "1", "90");
  std::string status;
  const std::string orders = "/api/v4/spot/orders";
  const std::string pair = "currency_pair=BTC_USDT";
  const std::string trades = pair + "&from=" + FormatInt(TIME_FIRST_ORDER / 1000) + "&to=NOW&limit=1000";
  const std::string open = pair + "&status=open&limit=100";
  struct Case {
    std::string name;
    std::function<void()> call;
    std::string method, path, query, body;
  };
  const std::vector<Case> cases = {
      {"balance", [] { GetBalanceGate(); }, "GET", "/api/v4/spot/accounts", "", ""},
      {"load orders", [] { LoadAllOrdersGate(); }, "GET", orders, open, ""},
      {"search", [&] { SearchOrderGate(status, "BUY"); }, "GET", orders, open, ""},
      {"check", [&] { CheckOrderGate(status, id); }, "GET", orders + "/" + id, pair, ""},
      {"history", [] { GetHistoryGate(); }, "GET", "/api/v4/spot/my_trades", trades, ""},
      {"profit", [] { LoadProfitGate(); }, "GET", "/api/v4/spot/my_trades", trades, ""},
      {"find open", [&] { FindOrderGate(status, "L-1-2"); }, "GET", orders + "/t-L-1-2", pair, ""},
      {"cancel", [&] { CancelOrderGate(status, id); }, "DELETE", orders + "/" + id, pair, ""},
      {"limit buy", [&] { Create("limit", "buy", "0.505", "99.00", "L-1700000000-1"); }, "POST", orders, "",
       R"({"currency_pair":"BTC_USDT","type":"limit","account":"spot","side":"buy","price":"99.00",)"
       R"("amount":"0.505","time_in_force":"gtc","text":"t-L-1700000000-1"})"},
      {"limit sell", [&] { Create("limit", "sell", "0.5", "120.00"); }, "POST", orders, "",
       R"({"currency_pair":"BTC_USDT","type":"limit","account":"spot","side":"sell","price":"120.00",)"
       R"("amount":"0.5","time_in_force":"gtc"})"},
      {"market sell", [&] { Create("market", "sell", "0.25", "0"); }, "POST", orders, "",
       R"({"currency_pair":"BTC_USDT","type":"market","account":"spot","side":"sell","price":"0",)"
       R"("amount":"0.25","time_in_force":"fok"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim().ClearRequestLog();
    ConsoleCapture console;
    c.call();
    const std::vector<RawRequest> log = sim().RequestLog();
    ASSERT_GE(log.size(), 1u);
    ExpectSigned(log[0], c.method, c.path, c.query, c.body);
    // The venue checks the signature too: an accepted request prints no error.
    EXPECT_FALSE(HasErrorLine(console));
  }
}

TEST_F(GateSpotClient, PublicRequestsCarryNoKeyAndNoPause) {
  sim().SetCloses(kPair, "1h", std::vector<double>(16, 100.0));
  HTTP_TIMEOUT = 60000;  // the three public reads never wait
  struct Case {
    std::string name;
    std::function<void()> call;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"rules", [] { GetLimitGate(); }, "/api/v4/spot/currency_pairs/BTC_USDT"},
      {"book", [] { GetMarketPriceGate(); }, "/api/v4/spot/order_book?limit=1&currency_pair=BTC_USDT"},
      {"candles", [] { GetRsiGate("1h", 14); },
       "/api/v4/spot/candlesticks?currency_pair=BTC_USDT&limit=16&interval=1h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim().ClearRequestLog();
    c.call();
    const auto log = sim().RequestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, c.target);
    EXPECT_FALSE(log[0].Header("KEY").has_value());
    EXPECT_FALSE(log[0].Header("SIGN").has_value());
    EXPECT_FALSE(log[0].Header("Content-Type").has_value());
  }
}

TEST_F(GateSpotClient, PairRules) {
  sim().SetRules(kPair,
                 {{"tick_size", "0.001"}, {"step_size", "0.0001"}, {"min_qty", "0.0001"}, {"min_notional", "1"}});
  EXPECT_TRUE(GetLimitGate());
  EXPECT_EQ(MIN_VAL_1, 1);
  EXPECT_EQ(MIN_VAL_2, 0.0001);
  EXPECT_EQ(DEC_MIN_VAL_2, 4);
  EXPECT_EQ(DEC_MIN_VAL_1, 3);  // the price's decimals, as for the price
  EXPECT_EQ(DEC_PRICE, 3);

  // No minimum amount (absent or null) is a minimum of 0.
  for (const char* form : {"absent", "null"}) {
    SCOPED_TRACE(form);
    MIN_VAL_2 = 7;
    sim().Call("gate", {{"symbol", kPair}, {"min_base_amount", form}});
    EXPECT_TRUE(GetLimitGate());
    EXPECT_EQ(MIN_VAL_2, 0);
  }
}

TEST_F(GateSpotClient, PairWithoutMinimumOrderValueIsNotTraded) {
  sim().Call("gate", {{"symbol", kPair}, {"min_quote_amount", "null"}});
  MIN_VAL_1 = 5;
  ConsoleCapture console;
  EXPECT_FALSE(GetLimitGate());
  EXPECT_EQ(MIN_VAL_1, 5);
  ExpectGuardLine(console, "GetLimitGate");
  EXPECT_NE(console.Lines().back().text.find("has no minimum order value"), std::string::npos);
}

TEST_F(GateSpotClient, UnknownPairIsRefusedWithGatesLabel) {
  BASE_ASSET = "DOGE";
  ConsoleCapture console;
  EXPECT_FALSE(GetLimitGate());
  EXPECT_TRUE(PrintedError(console, "INVALID_CURRENCY_PAIR"));
  EXPECT_FALSE(GetMarketPriceGate());
}

TEST_F(GateSpotClient, BestBidAndAsk) {
  EXPECT_TRUE(GetMarketPriceGate());
  EXPECT_EQ(BIDS, 100);
  EXPECT_EQ(ASKS, 101);
  // A best bid of null keeps the prices.
  Answer("GET", "/api/v4/spot/order_book", 200, R"({"current":1,"update":1,"asks":[["102","1"]],"bids":[[null,"1"]]})");
  EXPECT_TRUE(GetMarketPriceGate());
  EXPECT_EQ(BIDS, 100);
  // An empty side fails the read.
  sim().SetPrice(kPair, "0", "101.00");
  ConsoleCapture console;
  EXPECT_FALSE(GetMarketPriceGate());
  ExpectGuardLine(console, "GetMarketPriceGate");
}

TEST_F(GateSpotClient, RsiFromGatesCandleColumns) {
  // [open, high, low, close]: each column rises differently, so the wrong one shows.
  Json candles = Json::array();
  for (int i = 0; i < 16; ++i) {
    const int close = 100 + (i % 2 == 0 ? i : -i);
    candles.push_back({"100", "200", "50", std::to_string(close)});
  }
  sim().SetCandles(kPair, "15m", candles);
  for (const char* column : {"CLOSE", "OPEN"}) {
    SCOPED_TRACE(column);
    DATA_FOR_RSI = column;
    CURRENT_RSI = PREVIOUS_RSI = -1;
    EXPECT_TRUE(GetRsiGate("15m", 14));
    if (DATA_FOR_RSI == "CLOSE") {
      EXPECT_GT(CURRENT_RSI, 0);
      EXPECT_LT(CURRENT_RSI, 100);
    } else {
      // Flat opens: no losses at all.
      EXPECT_EQ(CURRENT_RSI, 100);
    }
  }
}

TEST_F(GateSpotClient, RsiReadThatCannotBeUsedGivesNoSignal) {
  sim().SetCloses(kPair, "1h", std::vector<double>(5, 100.0));  // too few for a length of 14
  struct Case {
    const char* name;
    std::string interval;
    bool sent;
  };
  for (const Case& c : {Case{"an interval Gate lacks", "2h", false}, Case{"too few candles", "1h", true}}) {
    SCOPED_TRACE(c.name);
    CURRENT_RSI = PREVIOUS_RSI = 40;
    sim().ClearRequestLog();
    ConsoleCapture console;
    EXPECT_TRUE(GetRsiGate(c.interval, 14));
    EXPECT_EQ(CURRENT_RSI, 100);
    EXPECT_EQ(PREVIOUS_RSI, 100);
    EXPECT_EQ(sim().RequestLog().size(), c.sent ? 1u : 0u);
    ExpectGuardLine(console, "GetRsiGate");
  }
  // A refusal is repeated by the engine, with the exchange's lines.
  Answer("GET", "/api/v4/spot/candlesticks", 429,
         R"({"label":"TOO_MANY_REQUESTS","message":"Request Rate limit Exceeded"})");
  ConsoleCapture console;
  EXPECT_FALSE(GetRsiGate("1h", 14));
  EXPECT_TRUE(PrintedError(console, "TOO_MANY_REQUESTS"));
  EXPECT_TRUE(Printed(console, " Error msg : Request Rate limit Exceeded"));
}

TEST_F(GateSpotClient, IntervalsOfGate) {
  for (const char* interval : {"10s", "1m", "5m", "15m", "30m", "1h", "4h", "8h", "1d", "7d", "30d"})
    EXPECT_TRUE(IsGateInterval(interval)) << interval;
  for (const char* interval : {"3m", "2h", "6h", "12h", "3d", "1w", "1M", "", "1h&x=1"})
    EXPECT_FALSE(IsGateInterval(interval)) << interval;
}

TEST_F(GateSpotClient, Balances) {
  EXPECT_TRUE(GetBalanceGate());
  EXPECT_EQ(QUOTE_BALANCE, 10000);
  EXPECT_EQ(BASE_BALANCE, 10);
  // An asset missing from the answer is 0.
  Answer("GET", "/api/v4/spot/accounts", 200, R"([{"currency":"BTC","available":"2.5","locked":"0"}])");
  EXPECT_TRUE(GetBalanceGate());
  EXPECT_EQ(QUOTE_BALANCE, 0);
  EXPECT_EQ(BASE_BALANCE, 2.5);
  // An answer that is not a list, or not a finite number, is a failed read that changes nothing.
  for (const char* body : {"{}", R"([{"currency":"BTC","available":"1e999","locked":"0"}])"}) {
    SCOPED_TRACE(body);
    Answer("GET", "/api/v4/spot/accounts", 200, body);
    ConsoleCapture console;
    EXPECT_FALSE(GetBalanceGate());
    EXPECT_EQ(BASE_BALANCE, 2.5);
    ExpectGuardLine(console, "GetBalanceGate");
  }
}

TEST_F(GateSpotClient, OpenOrdersOfTheCycleOnly) {
  PlaceLimit("buy", "1", "90");  // before the cycle
  WaitForNextSecond();
  TIME_FIRST_ORDER = NowUtcMs();
  const std::string buy = PlaceLimit("buy", "1", "91");
  const std::string sell = PlaceLimit("sell", "1", "110");
  for (const char* form : {"string", "int"}) {
    SCOPED_TRACE(form);
    sim().Call("gate", {{"create_time_ms_as", form}});
    ConsoleCapture console;
    EXPECT_TRUE(LoadAllOrdersGate());
    EXPECT_EQ(BUY_ORDERS, std::vector<std::string>{buy});
    EXPECT_EQ(SELL_ORDERS, std::vector<std::string>{sell});
    EXPECT_EQ(console.Lines()[1], (ConsoleLine{kLightGreen, " >>> Load all orders complete"}));
    EXPECT_TRUE(Printed(console, " Open Buy : 1"));
  }
  // A list that cannot be read leaves the lists as they were.
  Answer("GET", "/api/v4/spot/orders", 200, "{}");
  EXPECT_FALSE(LoadAllOrdersGate());
  EXPECT_EQ(BUY_ORDERS, std::vector<std::string>{buy});
}

TEST_F(GateSpotClient, SearchFindsTheNewestOrderOfTheSide) {
  std::string status;
  const std::string first = PlaceLimit("buy", "1", "90");
  SearchOrderGate(status, "BUY");
  EXPECT_EQ(status, first);  // nothing listed yet
  BUY_ORDERS = {first};
  ConsoleCapture console;
  SearchOrderGate(status, "BUY");
  EXPECT_EQ(status, "NO");
  EXPECT_TRUE(Printed(console, " !" + first + "=" + first));
  const std::string second = PlaceLimit("buy", "1", "91");
  SearchOrderGate(status, "BUY");
  EXPECT_EQ(status, second);
  EXPECT_TRUE(Printed(console, " !" + first + "<>" + second));
  SearchOrderGate(status, "SELL");
  EXPECT_EQ(status, "NO");
  SearchOrderGate(status, "buy");  // only the engines' words
  EXPECT_EQ(status, "NO");
  // An answer that breaks off is "FALSE", never "NO".
  Answer("GET", "/api/v4/spot/orders", 200, R"([{"id":"1","side":"buy"}])");
  SearchOrderGate(status, "BUY");
  EXPECT_EQ(status, "FALSE");
  Answer("GET", "/api/v4/spot/orders", 502, "{}");
  SearchOrderGate(status, "BUY");
  EXPECT_EQ(status, "FALSE");
}

TEST_F(GateSpotClient, CheckMapsEveryEndToNotOpen) {
  std::string status;
  const std::string open = PlaceLimit("buy", "1", "90");
  CheckOrderGate(status, open);
  EXPECT_EQ(status, "YES");
  const std::string filled = PlaceLimit("buy", "1", "90");
  sim().Fill(Number(filled));
  CheckOrderGate(status, filled);
  EXPECT_EQ(status, "NO");
  sim().CancelOrder(Number(open));
  CheckOrderGate(status, open);
  EXPECT_EQ(status, "NO");
  // Gate forgets a cancelled order that filled nothing: gone for good, not a failed read.
  sim().Call("gate", {{"purge_after_ms", -1}});
  ConsoleCapture console;
  CheckOrderGate(status, open);
  EXPECT_EQ(status, "NO");
  EXPECT_TRUE(PrintedError(console, "ORDER_NOT_FOUND"));
  // Any other failure stays "FALSE".
  Answer("GET", "/api/v4/spot/orders/*", 401, R"({"label":"INVALID_KEY","message":"Invalid key provided"})");
  CheckOrderGate(status, filled);
  EXPECT_EQ(status, "FALSE");
  Answer("GET", "/api/v4/spot/orders/*", 500, R"({"label":"SERVER_ERROR","message":"Internal server error"})");
  CheckOrderGate(status, filled);
  EXPECT_EQ(status, "FALSE");
}

TEST_F(GateSpotClient, OrderIdsFromOutsideNeverReachThePath) {
  for (const char* id : {"1/../../accounts", "1?currency_pair=ETH_USDT", "", "1 2"}) {
    SCOPED_TRACE(id);
    sim().ClearRequestLog();
    std::string status;
    CheckOrderGate(status, id);
    EXPECT_EQ(status, "FALSE");
    CancelOrderGate(status, id);
    EXPECT_EQ(status, "NO");
    EXPECT_TRUE(sim().RequestLog().empty());
  }
}

TEST_F(GateSpotClient, Cancel) {
  std::string status;
  const std::string open = PlaceLimit("buy", "1", "90");
  CancelOrderGate(status, open);
  EXPECT_EQ(status, "YES");
  EXPECT_EQ(sim().Balances()["USDT"]["locked"], "0.00000000");
  // A filled order cannot be cancelled: "NO" with Gate's lines.
  const std::string filled = PlaceLimit("buy", "1", "90");
  sim().Fill(Number(filled));
  ConsoleCapture console;
  CancelOrderGate(status, filled);
  EXPECT_EQ(status, "NO");
  EXPECT_TRUE(PrintedError(console, "ORDER_CLOSED"));
}

// Gate answers a create with 201 Created and the order; the engine's id travels as "text".
TEST_F(GateSpotClient, CreateCarriesTheClientOrderIdAsText) {
  const std::string id = Create("limit", "buy", "1", "90.00", "L-17-1");
  const Json order = sim().OpenOrders(kPair)[0];
  EXPECT_EQ(order["id"], id);
  EXPECT_EQ(order["text"], "t-L-17-1");
  EXPECT_EQ(order["amount"], "1");
  EXPECT_EQ(order["time_in_force"], "gtc");
}

// A refusal placed nothing ("NO"); an answer that was lost, a server error, the rate limit
// or Gate's refusal of a second copy leave the outcome unknown ("FALSE"): the engine then
// looks the order up by its text.
TEST_F(GateSpotClient, CreateTellsARefusalFromAnUnknownOutcome) {
  const auto fault = [](const std::string& kind, int status, const std::string& body) {
    return create_fault::OnNextCreate(sim(), "/api/v4/spot/orders", kind, status, body);
  };
  const auto nothing = create_fault::Nothing;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string qty, price, client_id, status, label;
  };
  const std::vector<Case> cases = {
      {"balance", nothing, "1000", "90.00", "", "NO", "BALANCE_NOT_ENOUGH"},
      {"too little", nothing, "0.01", "90.00", "", "NO", "INVALID_PARAM_VALUE"},
      {"price decimals", nothing, "1", "90.001", "", "NO", "INVALID_PRECISION"},
      {"amount decimals", nothing, "1.0001", "90.00", "", "NO", "INVALID_PRECISION"},
      {"answer lost after the order was placed", fault("drop_after", 0, ""), "1", "90.00", "L-5-1", "FALSE", ""},
      {"server error", fault("status", 502, R"({"label":"SERVER_ERROR","message":"x"})"), "1", "90.00", "", "FALSE",
       "SERVER_ERROR"},
      {"a proxy's page", fault("status", 503, "<html>busy</html>"), "1", "90.00", "", "FALSE", ""},
      {"rate limit", fault("status", 429, R"({"label":"TOO_MANY_REQUESTS","message":"Request rate exceeds limits"})"),
       "1", "90.00", "", "FALSE", "TOO_MANY_REQUESTS"},
      {"a 400 without a label", fault("status", 400, "{}"), "1", "90.00", "", "FALSE", ""},
      {"second copy of an open order", [] { Create("limit", "buy", "1", "90.00", "L-5-2"); }, "1", "90.00", "L-5-2",
       "FALSE", "ORDER_EXISTS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    ConsoleCapture console;
    EXPECT_EQ(Create("limit", "buy", c.qty, c.price, c.client_id), c.status);
    if (!c.label.empty()) {
      EXPECT_TRUE(PrintedError(console, c.label));
    }
  }
  // The order whose answer was lost stands, once.
  std::string found;
  FindOrderGate(found, "L-5-1");
  EXPECT_NE(found, "NO");
  EXPECT_NE(found, "FALSE");
}

TEST_F(GateSpotClient, CreateSendsNothingItCannotBuildSafely) {
  struct Case {
    const char* name;
    std::string type, side, qty, price, client_id;
  };
  const std::vector<Case> cases = {
      {"unknown type", "stop", "buy", "1", "90", ""},
      {"capital side", "limit", "BUY", "1", "90", ""},
      {"quote in amount", "limit", "buy", "1\",\"account\":\"margin", "90", ""},
      {"exponent", "limit", "buy", "1E-3", "90", ""},
      {"client id with a blank", "limit", "buy", "1", "90", "a b"},
      {"client id too long", "limit", "buy", "1", "90", std::string(29, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim().ClearRequestLog();
    ConsoleCapture console;
    EXPECT_EQ(Create(c.type, c.side, c.qty, c.price, c.client_id), "NO");
    EXPECT_TRUE(sim().RequestLog().empty());
    ExpectGuardLine(console, "CreateOrderGate");
  }
  BASE_ASSET = "BTC\"";
  sim().ClearRequestLog();
  EXPECT_EQ(Create("limit", "buy", "1", "90"), "NO");
  EXPECT_TRUE(sim().RequestLog().empty());
}

TEST_F(GateSpotClient, MarketSellThatGateKilledIsNotPlaced) {
  // Nobody bids: the FOK market order ends cancelled with nothing filled.
  sim().SetPrice(kPair, "0", "101.00");
  ConsoleCapture console;
  EXPECT_EQ(Create("market", "sell", "1", "0"), "NO");
  EXPECT_EQ(sim().Orders(kPair).back()["finish_as"], "fok");
  EXPECT_EQ(sim().Balances()["BTC"]["free"], "10.00000000");
  // With a bid it fills and is placed.
  sim().SetPrice(kPair, "100.00", "101.00");
  const std::string id = Create("market", "sell", "1", "0");
  EXPECT_EQ(sim().Orders(kPair).back()["id"], id);
  EXPECT_EQ(sim().Orders(kPair).back()["status"], "closed");
}

TEST_F(GateSpotClient, TakeProfitPriceFromTheTradesOfTheCycle) {
  // Fees as Gate takes them: a buy pays in the base asset, a sell in the quote.
  sim().SetFee("0.002");
  sim().Fill(Number(PlaceLimit("buy", "1", "90")));
  sim().Fill(Number(PlaceLimit("buy", "2", "80")));
  // 250 spent for 3 - 0.006 coins, raised by PROFIT + 0.2 %.
  EXPECT_EQ(GetHistoryGate(), CutDec((1.2 * 250 / 100 + 250) / 2.994, 2));
  DIRECTION = "S";
  EXPECT_EQ(GetHistoryGate(), -1);
  DIRECTION = "L";
  // A sell whose fee was taken in the base asset: the fee in quote units at the trade price.
  Answer("GET", "/api/v4/spot/my_trades", 200,
         R"([{"id":"9","create_time_ms":")" + FormatInt(NowUtcMs()) +
             R"(.5","side":"buy","amount":"2","price":"100","fee":"0","fee_currency":"USDT"},)"
             R"({"id":"10","create_time_ms":")" +
             FormatInt(NowUtcMs()) +
             R"(","side":"sell","amount":"1","price":"100","fee":"0.1","fee_currency":"BTC"}])");
  EXPECT_EQ(GetHistoryGate(), CutDec((1.2 * 90 / 100 + 90) / 1, 2));
  // Only a sell: no price.
  Answer("GET", "/api/v4/spot/my_trades", 200,
         R"([{"id":"10","create_time_ms":")" + FormatInt(NowUtcMs()) +
             R"(","side":"sell","amount":"1","price":"100","fee":"0","fee_currency":"USDT"}])");
  EXPECT_EQ(GetHistoryGate(), -1);
}

TEST_F(GateSpotClient, TradesBeforeTheCycleAreLeftOut) {
  sim().Fill(Number(PlaceLimit("buy", "5", "50")));
  WaitForNextSecond();
  TIME_FIRST_ORDER = NowUtcMs();
  sim().Fill(Number(PlaceLimit("buy", "1", "90")));
  EXPECT_EQ(GetHistoryGate(), CutDec(1.012 * 90, 2));
}

TEST_F(GateSpotClient, TradeReadsFollowEveryPage) {
  // A full first page of 1000 trades of 1 at 100, then the rest from the exchange.
  Json page = Json::array();
  for (int i = 0; i < 1000; ++i) {
    page.push_back({{"id", std::to_string(100000 + i)},
                    {"create_time_ms", FormatInt(NowUtcMs())},
                    {"side", "buy"},
                    {"amount", "1"},
                    {"price", "100"},
                    {"fee", "0"},
                    {"fee_currency", "BTC"}});
  }
  sim().Fill(Number(PlaceLimit("buy", "1", "100")));
  Answer("GET", "/api/v4/spot/my_trades", 200, page.dump());
  sim().ClearRequestLog();
  EXPECT_EQ(GetHistoryGate(), CutDec((1.2 * 100100 / 100 + 100100) / 1001, 2));
  const auto log = sim().RequestLog();
  ASSERT_EQ(log.size(), 2u);
  const std::string query = "currency_pair=BTC_USDT&from=" + FormatInt(TIME_FIRST_ORDER / 1000) + "&to=NOW&limit=1000";
  EXPECT_EQ(ToNow(log[0].query), query);
  EXPECT_EQ(ToNow(log[1].query), query + "&page=2");
  // A failed page fails the whole read.
  Answer("GET", "/api/v4/spot/my_trades", 200, page.dump());
  Answer("GET", "/api/v4/spot/my_trades", 500, R"({"label":"SERVER_ERROR","message":"Internal server error"})");
  ConsoleCapture console;
  EXPECT_EQ(GetHistoryGate(), -1);
  EXPECT_TRUE(PrintedError(console, "SERVER_ERROR"));
}

TEST_F(GateSpotClient, CycleOlderThan30DaysIsReadInWindows) {
  const int64_t day = 86400;
  const int64_t start = NowUtcMs() / 1000 - 45 * day;
  TIME_FIRST_ORDER = start * 1000;
  sim().Fill(Number(PlaceLimit("buy", "1", "100")));
  sim().ClearRequestLog();
  EXPECT_EQ(GetHistoryGate(), CutDec(1.012 * 100, 2));
  const auto log = sim().RequestLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].query,
            "currency_pair=BTC_USDT&from=" + FormatInt(start) + "&to=" + FormatInt(start + 30 * day) + "&limit=1000");
  EXPECT_TRUE(log[1].query.starts_with("currency_pair=BTC_USDT&from=" + FormatInt(start + 30 * day) + "&to="))
      << log[1].query;
}

TEST_F(GateSpotClient, ProfitOfTheCycle) {
  sim().SetFee("0.001");
  sim().Fill(Number(PlaceLimit("buy", "1", "90")));
  sim().Fill(Number(PlaceLimit("sell", "0.999", "110")));
  EXPECT_TRUE(LoadProfitGate());
  // 109.89 received less its quote fee, less 90 spent.
  EXPECT_NEAR(LAST_PROFIT, 109.89 - 0.10989 - 90, 1e-9);

  TIME_FIRST_ORDER = NowUtcMs() + 5000;
  ConsoleCapture console;
  EXPECT_TRUE(LoadProfitGate());
  EXPECT_EQ(LAST_PROFIT, 0);
  EXPECT_TRUE(Printed(console, " ! No found profit"));
  // A failed read: no profit and False, so the engine reads again.
  Answer("GET", "/api/v4/spot/my_trades", 500, R"({"label":"SERVER_ERROR","message":"x"})");
  EXPECT_FALSE(LoadProfitGate());
}

// The next cycle starts after the newest trade the profit read saw.
TEST_F(GateSpotClient, ProfitReadKeepsTheTimeOfTheNewestTrade) {
  sim().Fill(Number(PlaceLimit("buy", "1", "90")));
  WaitForNextSecond();
  sim().Fill(Number(PlaceLimit("sell", "1", "110")));
  ASSERT_TRUE(LoadProfitGate());
  int64_t newest = 0;
  for (const Json& trade : sim().Trades(kPair)) {
    const std::string ms = trade["create_time_ms"].get<std::string>();
    newest = std::max<int64_t>(newest, std::stoll(ms.substr(0, ms.find('.'))));
  }
  EXPECT_NE(newest, 0);
  EXPECT_EQ(NEWEST_TRADE_TIME, newest);
}

TEST_F(GateSpotClient, FindOrderByTheClientOrderId) {
  std::string status;
  // Open: Gate finds it by its text.
  const std::string open = Create("limit", "buy", "1", "90.00", "L-1-1");
  FindOrderGate(status, "L-1-1");
  EXPECT_EQ(status, open);
  // Finished: found among the finished orders of the cycle.
  const std::string filled = Create("limit", "buy", "1", "90.00", "L-1-2");
  sim().Fill(Number(filled));
  FindOrderGate(status, "L-1-2");
  EXPECT_EQ(status, filled);
  // Never placed: the exchange definitely knows none.
  FindOrderGate(status, "L-1-3");
  EXPECT_EQ(status, "NO");
  // A failed read is not an answer.
  Answer("GET", "/api/v4/spot/orders", 500, R"({"label":"SERVER_ERROR","message":"x"})");
  FindOrderGate(status, "L-1-3");
  EXPECT_EQ(status, "FALSE");
  Answer("GET", "/api/v4/spot/orders/*", 502, "<html></html>");
  FindOrderGate(status, "L-1-1");
  EXPECT_EQ(status, "FALSE");
}

TEST_F(GateSpotClient, SignatureRefusalsAreShown) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"secret", [] { SECRET_GATE = "another secret"; }, "INVALID_SIGNATURE"},
      {"key", [] { GATE_KEY = "another key"; }, "INVALID_KEY"},
      // Well outside the minute Gate allows either way: the stamp is in whole seconds, and a
      // slow handshake must not bring a request back into the window.
      {"clock ahead", [] { sim().SetClockOffset(61000); }, "REQUEST_EXPIRED"},
      {"clock behind", [] { sim().SetClockOffset(-70000); }, "REQUEST_EXPIRED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GATE_KEY = sim().ApiKey();
    SECRET_GATE = sim().ApiSecret();
    sim().SetClockOffset(0);
    c.spoil();
    ConsoleCapture console;
    EXPECT_FALSE(GetBalanceGate());
    EXPECT_TRUE(PrintedError(console, c.label));
    for (const auto& text : console.Texts()) {
      EXPECT_EQ(text.find(SECRET_GATE), std::string::npos);
      EXPECT_EQ(text.find(sim().ApiSecret()), std::string::npos);
    }
  }
  // Within the window the exchange accepts it.
  GATE_KEY = sim().ApiKey();
  SECRET_GATE = sim().ApiSecret();
  sim().SetClockOffset(50000);
  EXPECT_TRUE(GetBalanceGate());
  sim().SetClockOffset(0);
}

TEST_F(GateSpotClient, NoAnswerIsTheGuardsLine) {
  FaultSpec fault;
  fault.path = "/api/v4/spot/accounts";
  fault.kind = "drop";
  sim().InjectFault(fault);
  ConsoleCapture console;
  EXPECT_FALSE(GetBalanceGate());
  ExpectGuardLine(console, "GetBalanceGate");
}

// Gate answers a trade read that names only "from" with the 7 days after it: a cycle older
// than that is read with both bounds, so every fill of it counts.
TEST_F(GateSpotClient, CycleOlderThanSevenDaysCountsEveryFill) {
  const int64_t day_ms = 86400000;
  TIME_FIRST_ORDER = NowUtcMs() - 12 * day_ms;
  const std::string early = PlaceLimit("buy", "1", "90");
  const std::string late = PlaceLimit("buy", "1", "95");
  sim().SetClockOffset(-11 * day_ms);
  sim().Fill(Number(early));
  sim().SetClockOffset(0);
  sim().Fill(Number(late));
  sim().ClearRequestLog();
  EXPECT_EQ(GetHistoryGate(), CutDec((1.2 * 185 / 100 + 185) / 2, 2));
  const auto log = sim().RequestLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(ToNow(log[0].query), "currency_pair=BTC_USDT&from=" + FormatInt(TIME_FIRST_ORDER / 1000) +
                                     "&to=NOW&limit=1000");
}

// Gate lists at most 100 open orders a page: every page is read.
TEST_F(GateSpotClient, OpenOrdersBeyondOnePage) {
  std::vector<std::string> placed;
  for (int i = 0; i < 101; ++i) placed.push_back(PlaceLimit("buy", "0.05", "90"));
  sim().ClearRequestLog();
  EXPECT_TRUE(LoadAllOrdersGate());
  EXPECT_EQ(BUY_ORDERS, placed);
  const auto log = sim().RequestLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].query, "currency_pair=BTC_USDT&status=open&limit=100");
  EXPECT_EQ(log[1].query, "currency_pair=BTC_USDT&status=open&limit=100&page=2");
  // The search sees the newest order, on the second page.
  std::string status;
  BUY_ORDERS = {placed.front()};
  SearchOrderGate(status, "BUY");
  EXPECT_EQ(status, placed.back());
}

// A stop-loss whose answer was lost and that Gate killed unfilled (FOK, nobody bids) was
// not placed: the lookup says so, and the order goes out again under the same text.
TEST_F(GateSpotClient, KilledMarketOrderWhoseAnswerWasLostIsNotPlaced) {
  sim().SetPrice(kPair, "0", "101.00");
  create_fault::OnNextCreate(sim(), "/api/v4/spot/orders", "drop_after")();
  EXPECT_EQ(Create("market", "sell", "1", "0", "L-9-S1"), "FALSE");
  EXPECT_EQ(sim().Orders(kPair).back()["finish_as"], "fok");
  std::string found;
  FindOrderGate(found, "L-9-S1");
  EXPECT_EQ(found, "NO");
  // Created again under the same text, it fills: that one is found.
  sim().SetPrice(kPair, "100.00", "101.00");
  const std::string sold = Create("market", "sell", "1", "0", "L-9-S1");
  EXPECT_EQ(sim().Orders(kPair).back()["status"], "closed");
  FindOrderGate(found, "L-9-S1");
  EXPECT_EQ(found, sold);
  // A limit order cancelled untouched is not placed either.
  const std::string cancelled = Create("limit", "buy", "1", "90.00", "L-9-G1");
  sim().CancelOrder(Number(cancelled));
  FindOrderGate(found, "L-9-G1");
  EXPECT_EQ(found, "NO");
}

// After Gate's TOO_MANY_REQUESTS the next request waits HTTP_TIMEOUT at least, as on Binance.
TEST_F(GateSpotClient, RateLimitHoldsTheNextRequestBackForTheBotsPause) {
  HTTP_TIMEOUT = 700;
  Answer("GET", "/api/v4/spot/accounts", 429, R"({"label":"TOO_MANY_REQUESTS","message":"Request Rate limit Exceeded"})");
  sim().ClearRequestLog();
  EXPECT_FALSE(GetBalanceGate());
  EXPECT_TRUE(GetMarketPriceGate());  // no pause of its own
  const auto log = sim().RequestLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_GE(log[1].time_ms - log[0].time_ms, 700);
}

}  // namespace
