// The Bybit spot client against the in-process v5 venue over TLS: the exact requests and
// their signatures, what each operation makes of the exchange's answers (retCode first),
// and the refusals.
#include "exchanges/spot/api_bybit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/hmac_sha2.h"
#include "state/var_bot.h"
#include "clients/create_fault.h"
#include "exchanges/spot_fills.h"
#include "platform/console.h"
#include "platform/number_text.h"
#include "sim/sim_client.h"

namespace {

using vexlor::sim::FaultSpec;
using vexlor::sim::Json;
using vexlor::sim::RawRequest;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

// The one symbol every control call and expected request uses.
constexpr const char* kSymbol = "BTCUSDT";
// The User-Agent that the check and execution-list requests carry. Every other signed request is
// expected with "Vexlor/KAV".
constexpr const char* kLegacyAgent = "Mozilla/4.0 (compatible; Vexlor)";
// One day in milliseconds, 86,400,000, the unit of the seven-day windows of the fill history.
constexpr int64_t kDayMs = 24 * 3600 * 1000;

// Like the futures suite: one venue per suite, reset and reseeded before each test. The helpers
// read the venue's request log with its control requests dropped.
class BybitSpotClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SimOptions options;
    options.venues = {"bybit"};
    sim_ = new SimServer(options);
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }

  // Clock offset 0 keeps the venue's clock on the bot's, and fee 0 keeps fills at their plain
  // amounts unless a test sets a fee. PROFIT 1 makes the take-profit factor 1.01, and DEC_PRICE 2
  // matches the 0.01 tick.
  void SetUp() override {
    sim().Reset();
    sim().SetClockOffset(0);
    sim().AddSymbol(kSymbol, "BTC", "USDT", {{"tick_size", "0.01"}, {"step_size", "0.0001"}, {"min_qty", "0.0001"}});
    // Bid 100 and ask 101. A limit sell at or below 100 fills at once, and a market buy pays 101.
    sim().SetPrice(kSymbol, "100.00", "101.00");
    sim().SetBalance("USDT", "10000");
    sim().SetBalance("BTC", "10");
    sim().SetFee("0");
    ResetVarBot();
    HOST_BYBIT = sim().BaseUrl();
    CA_FILE = sim().CaFile();
    BYBIT_KEY = sim().ApiKey();
    SECRET_BYBIT = sim().ApiSecret();
    HTTP_TIMEOUT = 0;
    BASE_ASSET = "BTC";
    QUOTE_ASSET = "USDT";
    DIRECTION = "L";
    PROFIT = 1;
    DEC_PRICE = 2;
    TIME_FIRST_ORDER = NowUtcMs() - 60000;
  }

  static const SimServer& sim() { return *sim_; }

  // Ids on this venue are 19-character numbers. The size check makes an unexpected "NO" or "FALSE"
  // fail at the call site; the status is returned either way.
  static std::string Place(const std::string& type, const std::string& side, const std::string& qty,
                           const std::string& price, const std::string& link_id = "") {
    std::string status;
    CreateOrderBybit(status, type, side, qty, price, link_id);
    EXPECT_EQ(status.size(), 19u) << status;
    return status;
  }
  // Turns an id into the integer the venue's Fill takes. A non-numeric id fails the test and
  // yields 0.
  static int64_t Number(const std::string& id) {
    int64_t number = 0;
    EXPECT_TRUE(TextToInt64(id, number)) << id;
    return number;
  }
  // The status defaults to 200, Bybit's usual status for a refusal. Tests pass another status to
  // try refusals sent with an HTTP error.
  static void Answer(const std::string& method, const std::string& path, const std::string& body, int status = 200) {
    FaultSpec fault;
    fault.method = method;
    fault.path = path;
    fault.status = status;
    fault.body = body;
    sim().InjectFault(fault);
  }
  // The requests to the exchange's own paths, oldest first.
  static std::vector<RawRequest> Requests() {
    std::vector<RawRequest> requests;
    for (const auto& request : sim().RequestLog())
      if (!request.path.starts_with("/_sim")) requests.push_back(request);
    return requests;
  }
  // Each request as "METHOD target", the target including the query, in the order sent.
  static std::vector<std::string> Targets() {
    std::vector<std::string> targets;
    for (const auto& request : Requests()) targets.push_back(request.method + " " + request.target);
    return targets;
  }

 private:
  ConsoleCapture quiet_;
  static SimServer* sim_;
};

SimServer* BybitSpotClient::sim_ = nullptr;

// Bybit's refusal envelope with an empty result. The message goes in unescaped, and the code goes
// first so its digits start at character 11.
std::string Refusal(int64_t code, const std::string& message) {
  return R"({"retCode":)" + FormatInt(code) + R"(,"retMsg":")" + message +
         R"(","result":{},"retExtInfo":{},"time":1700000000000})";
}

// The text must match a whole console line exactly, not a part of one.
bool Printed(const ConsoleCapture& console, const std::string& text) {
  for (const auto& line : console.Lines())
    if (line.text == text) return true;
  return false;
}

// The two exchange-error lines of a refusal, in the start line's yellow.
void ExpectExchangeError(const ConsoleCapture& console, const std::string& code, const std::string& message) {
  const std::vector<ConsoleLine> expected = {{kYellow, " Error code : " + code}, {kYellow, " Error msg : " + message}};
  const auto& lines = console.Lines();
  EXPECT_NE(std::search(lines.begin(), lines.end(), expected.begin(), expected.end()), lines.end())
      << "no error lines " << code;
}

// The match is case-sensitive on "ERROR" or "Error". That covers both the guard's " ! ERROR >"
// lines and the " Error code :" lines of refusals.
bool HasErrorLine(const ConsoleCapture& console) {
  for (const auto& line : console.Lines())
    if (line.text.find("ERROR") != std::string::npos || line.text.find("Error") != std::string::npos) return true;
  return false;
}

// A signed request: the five X-BAPI lines, the signature recomputed over time stamp + key +
// "5000" + the payload exactly as sent, the time stamp fresh.
void ExpectSigned(const RawRequest& request, const std::string& method, const std::string& path,
                  const std::string& payload, const std::string& user_agent = "Vexlor/KAV") {
  EXPECT_EQ(request.method, method);
  EXPECT_EQ(request.path, path);
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.Header("User-Agent"), user_agent);
  if (method == "GET") {
    EXPECT_EQ(request.target, path + "?" + payload);
    EXPECT_EQ(request.body, "");
  } else {
    EXPECT_EQ(request.target, path);
    EXPECT_EQ(request.body, payload);
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
  }
  const std::string stamp = request.Header("X-BAPI-TIMESTAMP").value_or("");
  int64_t ms = 0;
  ASSERT_TRUE(TextToInt64(stamp, ms)) << stamp;
  // The timestamp is whole seconds written in milliseconds, so it divides by 1000.
  EXPECT_EQ(ms % 1000, 0);
  // The timestamp must lie within 60 seconds of the local clock.
  EXPECT_NEAR(static_cast<double>(ms), static_cast<double>(NowUtcMs()), 60000.0);
  EXPECT_EQ(request.Header("X-BAPI-API-KEY"), BYBIT_KEY);
  EXPECT_EQ(request.Header("X-BAPI-RECV-WINDOW"), "5000");
  EXPECT_EQ(request.Header("X-BAPI-SIGN-TYPE"), "2");
  // The signature is the hex HMAC-SHA256, keyed with the secret, of timestamp + key + "5000" +
  // payload.
  EXPECT_EQ(request.Header("X-BAPI-SIGN"),
            Sha256DigestToHex(HmacSha256(SECRET_BYBIT, stamp + BYBIT_KEY + "5000" + payload)));
}

TEST_F(BybitSpotClient, SignedRequestsCarryTheirPayloadAndAValidSignature) {
  const std::string id = Place("LIMIT", "Buy", "1", "90.00");
  TIME_FIRST_ORDER = 1700000000000;
  std::string status;
  struct Case {
    std::string name;
    std::function<void()> call;
    std::string method, path, payload, user_agent;
  };
  // The check and cancel rows use the id placed above. The create rows show orderLinkId appears
  // only when given, and that a market order has no price or timeInForce.
  const std::vector<Case> cases = {
      {"balance", [] { BalanceBybit(); }, "GET", "/v5/account/wallet-balance", "accountType=UNIFIED&coin=USDT,BTC",
       "Vexlor/KAV"},
      {"search", [&] { SearchOrderBybit(status, "BUY"); }, "GET", "/v5/order/realtime",
       "category=spot&symbol=BTCUSDT&limit=50", "Vexlor/KAV"},
      {"load orders", [] { LoadAllOrdersBybit(); }, "GET", "/v5/order/realtime",
       "category=spot&symbol=BTCUSDT&limit=50", "Vexlor/KAV"},
      {"check", [&] { CheckOrderBybit(status, id); }, "GET", "/v5/order/realtime", "category=spot&orderId=" + id,
       kLegacyAgent},
      {"limit create", [&] { CreateOrderBybit(status, "LIMIT", "Buy", "0.5", "95.50", ""); }, "POST",
       "/v5/order/create",
       R"({"category":"spot","orderType":"Limit","price":"95.50","qty":"0.5","side":"Buy","symbol":"BTCUSDT",)"
       R"("timeInForce":"GTC"})",
       "Vexlor/KAV"},
      {"market create with a client order id",
       [&] { CreateOrderBybit(status, "MARKET", "Sell", "0.25", "", "c1700000000-L1"); }, "POST", "/v5/order/create",
       R"({"category":"spot","orderLinkId":"c1700000000-L1","orderType":"Market","qty":"0.25","side":"Sell",)"
       R"("symbol":"BTCUSDT"})",
       "Vexlor/KAV"},
      {"cancel", [&] { CancelOrderBybit(status, id); }, "POST", "/v5/order/cancel",
       R"({"category":"spot","orderId":")" + id + R"(","symbol":"BTCUSDT"})", "Vexlor/KAV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared per case so that exactly one request, the case's own, is checked.
    sim().ClearRequestLog();
    ConsoleCapture console;
    c.call();
    const std::vector<RawRequest> log = Requests();
    ASSERT_EQ(log.size(), 1u);
    ExpectSigned(log[0], c.method, c.path, c.payload, c.user_agent);
    // The venue checks the signature too: an accepted request prints no error.
    EXPECT_FALSE(HasErrorLine(console));
  }
}

TEST_F(BybitSpotClient, RefusedSignatureTimeAndKeyAreFailuresWithTheExchangeLines) {
  const struct {
    const char* name;
    std::function<void()> spoil;
    int64_t code;
  } cases[] = {
      {"wrong secret", [] { SECRET_BYBIT = "another-secret"; }, 10004},
      {"clock 6 s behind", [] { sim().SetClockOffset(6000); }, 10002},
      // Well past the second the exchange allows ahead, so that a slow handshake cannot
      // bring the request back into the window.
      {"clock 10 s ahead", [] { sim().SetClockOffset(-10000); }, 10002},
      {"unknown key", [] { BYBIT_KEY = "unknownkey"; }, 10003},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp per case undoes the previous case's spoil: the secret, the key or the clock offset.
    SetUp();
    c.spoil();
    // The refused read must leave QUOTE_BALANCE at the 7 set here.
    QUOTE_BALANCE = 7;
    ConsoleCapture console;
    EXPECT_FALSE(BalanceBybit());
    EXPECT_EQ(QUOTE_BALANCE, 7);
    ASSERT_GE(console.Lines().size(), 3u);
    // The refusal's code is the second console line, in yellow.
    EXPECT_EQ(console.Lines()[1], (ConsoleLine{kYellow, " Error code : " + FormatInt(c.code)}));
  }
}

TEST_F(BybitSpotClient, PublicReadsGoToV5MarketData) {
  // Sixteen equal closes on 15m give the RSI read a full window.
  sim().SetCloses(kSymbol, "15m", std::vector<double>(16, 100.0));
  ConsoleCapture console;
  EXPECT_TRUE(GetLimitBybit());
  EXPECT_TRUE(GetRsiBybit("15m", 14));
  EXPECT_TRUE(GetMarketPriceBybit());
  // Interval "15m" is sent as 15, and the book is read with depth 1.
  EXPECT_EQ(Targets(), (std::vector<std::string>{
                           "GET /v5/market/instruments-info?category=spot&symbol=BTCUSDT",
                           "GET /v5/market/kline?category=spot&symbol=BTCUSDT&interval=15&limit=16",
                           "GET /v5/market/orderbook?category=spot&symbol=BTCUSDT&limit=1",
                       }));
  // Header returns an optional, and an empty one shows the public reads carry no signature.
  for (const auto& request : Requests()) EXPECT_FALSE(request.Header("X-BAPI-SIGN")) << request.target;
  EXPECT_EQ(BIDS, 100);
  EXPECT_EQ(ASKS, 101);
}

TEST_F(BybitSpotClient, SymbolRulesFromTheirTexts) {
  // The quantity's decimals are those of basePrecision (minOrderQty is no longer checked
  // for spot and may be written with other decimals).
  Answer("GET", "/v5/market/instruments-info",
         R"({"retCode":0,"retMsg":"OK","result":{"category":"spot","list":[{"symbol":"BTCUSDT","lotSizeFilter":)"
         R"({"basePrecision":"0.00001","quotePrecision":"0.00000001","minOrderQty":"0.000100","maxOrderQty":"71",)"
         R"("minOrderAmt":"5","maxOrderAmt":"2000000"},"priceFilter":{"tickSize":"0.0001"}}],"nextPageCursor":""},)"
         R"("retExtInfo":{},"time":1700000000000})");
  EXPECT_TRUE(GetLimitBybit());
  EXPECT_EQ(DEC_PRICE, 4);
  EXPECT_EQ(DEC_MIN_VAL_1, 8);
  EXPECT_EQ(DEC_MIN_VAL_2, 5);
  EXPECT_EQ(MIN_VAL_1, 5);
  EXPECT_EQ(MIN_VAL_2, 0.0001);

  // From the venue's own texts: a quantity with basePrecision's decimals is taken.
  sim().AddSymbol(kSymbol, "BTC", "USDT",
                  {{"tick_size", "0.5"}, {"step_size", "0.000001"}, {"min_qty", "0.001"}, {"min_notional", "10"}});
  EXPECT_TRUE(GetLimitBybit());
  EXPECT_EQ(DEC_PRICE, 1);
  EXPECT_EQ(DEC_MIN_VAL_2, 6);
  EXPECT_EQ(MIN_VAL_1, 10);
  std::string status;
  // 0.123456 written with 6 decimals is accepted; a 19-character status is an id.
  CreateOrderBybit(status, "LIMIT", "Buy", FormatFixed(0.123456, DEC_MIN_VAL_2), "90.0", "");
  EXPECT_EQ(status.size(), 19u) << status;
}

TEST_F(BybitSpotClient, RulesOfAnUnlistedSymbolOrARefusalAreAFailedRead) {
  DEC_PRICE = 7;
  {
    BASE_ASSET = "ETH";
    ConsoleCapture console;
    EXPECT_FALSE(GetLimitBybit());
    EXPECT_TRUE(Printed(console, " ! ERROR > symbol ETHUSDT is not listed GetLimitBybit"));
    // The error line is printed in its own colour, and the console must be back to white
    // afterwards.
    EXPECT_EQ(ConsoleCurrentColor(), kWhite);
  }
  BASE_ASSET = "BTC";
  // A refusal and an OK answer whose list is an object both fail the read, and DEC_PRICE keeps its
  // 7.
  for (const std::string& body :
       {Refusal(10001, "params error"), std::string(R"({"retCode":0,"result":{"list":{}}})")}) {
    SCOPED_TRACE(body);
    Answer("GET", "/v5/market/instruments-info", body);
    EXPECT_FALSE(GetLimitBybit());
    EXPECT_EQ(DEC_PRICE, 7);
  }
}

TEST_F(BybitSpotClient, CandlesAreReadNewestFirstAndBadIntervalsGiveNoSignal) {
  // Falling then one rise: read the wrong way round the RSI would be another.
  std::vector<double> closes;
  // These are the same closes as in the futures test. Read newest first, the RSI lands between 0
  // and 50, with a previous RSI of 0.
  for (int i = 0; i < 15; ++i) closes.push_back(100 - i);
  closes.push_back(90);
  sim().SetCloses(kSymbol, "1h", closes);
  DATA_FOR_RSI = "CLOSE";
  EXPECT_TRUE(GetRsiBybit("1h", 14));
  EXPECT_EQ(PREVIOUS_RSI, 0);
  EXPECT_GT(CURRENT_RSI, 0);
  EXPECT_LT(CURRENT_RSI, 50);

  // An unmapped interval, one with a query separator inside, and an empty one send no request.
  // Each one sets both RSI values to 100, which gives no signal.
  for (const char* interval : {"7m", "1s", "1h&x=1", ""}) {
    SCOPED_TRACE(interval);
    sim().ClearRequestLog();
    CURRENT_RSI = PREVIOUS_RSI = 40;
    EXPECT_TRUE(GetRsiBybit(interval, 14));
    EXPECT_EQ(CURRENT_RSI, 100);
    EXPECT_EQ(PREVIOUS_RSI, 100);
    EXPECT_TRUE(Requests().empty());
  }
  // Too few candles: no signal either.
  sim().SetCloses(kSymbol, "1h", {100, 101, 102});
  CURRENT_RSI = 40;
  EXPECT_TRUE(GetRsiBybit("1h", 14));
  EXPECT_EQ(CURRENT_RSI, 100);
}

// A candle read Bybit refuses for good gives no signal, with the refusal's lines; the rate
// limit and a server-side failure are read again.
TEST_F(BybitSpotClient, RefusedCandlesGiveNoSignalAndPassingRefusalsARepeat) {
  // A 10001 refusal is final and gives no signal (true, RSI 100). The 10006 and 10016 refusals
  // return false and keep the RSI for a repeat.
  const struct {
    std::string body;
    bool result;
  } cases[] = {{Refusal(10001, "Not supported symbols"), true},
               {Refusal(10006, "Too many visits. Exceeded the API Rate Limit."), false},
               {Refusal(10016, "Server error."), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Answer("GET", "/v5/market/kline", c.body);
    CURRENT_RSI = PREVIOUS_RSI = 40;
    ConsoleCapture console;
    EXPECT_EQ(GetRsiBybit("1h", 14), c.result);
    EXPECT_EQ(CURRENT_RSI, c.result ? 100 : 40);
    // substr(11, 5) takes the five digits after {"retCode": (11 characters). Every code in this
    // table has five digits.
    EXPECT_TRUE(Printed(console, " Error code : " + c.body.substr(11, 5)));
  }
}

// A request that fails in transit says so in the guard's line, as on every exchange.
TEST_F(BybitSpotClient, ARequestThatFailsInTransitIsNeverSilent) {
  // "drop" gives no answer and "truncate" cuts the answer short. In both cases the last console
  // line starts with the guard's text and names BalanceBybit.
  for (const char* kind : {"drop", "truncate"}) {
    SCOPED_TRACE(kind);
    FaultSpec fault;
    fault.path = "/v5/account/wallet-balance";
    fault.kind = kind;
    sim().InjectFault(fault);
    ConsoleCapture console;
    EXPECT_FALSE(BalanceBybit());
    const std::string last = console.Texts().back();
    EXPECT_EQ(last.rfind(" ! ERROR > no answer from the exchange: ", 0), 0u) << last;
    EXPECT_NE(last.find(" BalanceBybit"), std::string::npos) << last;
  }
}

// After Bybit's rate-limit code the next request waits from the bot's pause on.
TEST_F(BybitSpotClient, TheRateLimitWaitStartsAtTheBotsPause) {
  // The pause is 700 ms. After the 10006 refusal the next request may go out no sooner than 700 ms
  // after it.
  HTTP_TIMEOUT = 700;
  Answer("GET", "/v5/market/instruments-info", Refusal(10006, "Too many visits. Exceeded the API Rate Limit."));
  EXPECT_FALSE(GetLimitBybit());  // sends at once, without the pause
  EXPECT_TRUE(GetLimitBybit());
  const std::vector<RawRequest> requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  // time_ms is when the venue logged each request, so the gap between the two requests measures
  // the wait.
  EXPECT_GE(requests[1].time_ms - requests[0].time_ms, 700);
}

TEST_F(BybitSpotClient, MarketPriceRefusalsAndEmptyBooksAreFailedReads) {
  // BIDS starts at 1 so the failed reads below can be seen to leave it alone.
  BIDS = 1;
  {
    Answer("GET", "/v5/market/orderbook", Refusal(10001, "params error: symbol invalid"));
    ConsoleCapture console;
    EXPECT_FALSE(GetMarketPriceBybit());
    ExpectExchangeError(console, "10001", "params error: symbol invalid");
  }
  // A bid of 0 counts as an empty book, and BIDS keeps its 1.
  sim().SetPrice(kSymbol, "0", "101.00");
  EXPECT_FALSE(GetMarketPriceBybit());
  EXPECT_EQ(BIDS, 1);
}

TEST_F(BybitSpotClient, BalancesAreTheFreeAmounts) {
  // 10 at 90 locks 900 USDT, so the free quote is 10000 − 900 = 9100.
  Place("LIMIT", "Buy", "10", "90.00");  // locks 900 USDT
  EXPECT_TRUE(BalanceBybit());
  EXPECT_EQ(QUOTE_BALANCE, 9100);
  EXPECT_EQ(BASE_BALANCE, 10);

  // Unified accounts answer availableToWithdraw "": wallet balance less what is locked
  // and less a bonus, which the wallet balance counts and nothing may spend.
  sim().Call("quirks", {{"available_to_withdraw_empty", true}});
  sim().Call("balance", {{"asset", "USDT"}, {"free", "9100"}, {"locked", "900"}, {"bonus", "50"}});
  QUOTE_BALANCE = BASE_BALANCE = 0;
  EXPECT_TRUE(BalanceBybit());
  EXPECT_EQ(QUOTE_BALANCE, 9100);
  EXPECT_EQ(BASE_BALANCE, 10);

  // A coin the answer leaves out is 0.
  Answer("GET", "/v5/account/wallet-balance",
         R"({"retCode":0,"retMsg":"OK","result":{"list":[{"accountType":"UNIFIED","coin":[{"coin":"USDT",)"
         R"("walletBalance":"5","locked":"0","availableToWithdraw":"5"}]}]},"retExtInfo":{},"time":1})");
  EXPECT_TRUE(BalanceBybit());
  EXPECT_EQ(QUOTE_BALANCE, 5);
  EXPECT_EQ(BASE_BALANCE, 0);

  // A refusal, or a coin list that is no list, writes nothing.
  for (const std::string& body : {Refusal(10006, "Too many visits. Exceeded the API Rate Limit."),
                                  std::string(R"({"retCode":0,"retMsg":"OK","result":{"list":[{"coin":{}}]}})")}) {
    SCOPED_TRACE(body);
    Answer("GET", "/v5/account/wallet-balance", body);
    EXPECT_FALSE(BalanceBybit());
    EXPECT_EQ(QUOTE_BALANCE, 5);
  }
}

TEST_F(BybitSpotClient, CreatesAnswerTheIdOrNoWithTheExchangeLines) {
  // The link id is stored with the order, and the returned status is its orderId.
  const std::string id = Place("LIMIT", "Buy", "0.5", "95.00", "cycle1-L1");
  EXPECT_EQ(sim().OpenOrders(kSymbol)[0]["orderLinkId"], "cycle1-L1");
  EXPECT_EQ(sim().OpenOrders(kSymbol)[0]["orderId"], id);
  // A market buy spends a quote amount.
  Place("MARKET", "Buy", "101", "");
  EXPECT_EQ(sim().Balances()["BTC"]["free"], "11.00000000");

  // 1000 BTC at 95 costs 95000 against 10000 USDT, giving 170131. 0.001 × 95 = 0.095 is below the
  // minimum value, giving 170140. Rows without a code are rejected inside the client and end with
  // a light-red line.
  const struct {
    const char* name;
    const char* type;
    const char* side;
    const char* qty;
    const char* price;
    const char* link_id;
    const char* code;  // nullptr: refused before sending
  } cases[] = {
      {"not enough USDT", "LIMIT", "Buy", "1000", "95.00", "", "170131"},
      {"below the minimum value", "LIMIT", "Buy", "0.001", "95.00", "", "170140"},
      {"Binance's side word", "LIMIT", "BUY", "0.5", "95.00", "", nullptr},
      {"exponent quantity", "LIMIT", "Buy", "1E-5", "95.00", "", nullptr},
      {"limit without a price", "LIMIT", "Buy", "0.5", "", "", nullptr},
      {"market with a price", "MARKET", "Sell", "0.5", "95.00", "", nullptr},
      {"quote in the price", "LIMIT", "Buy", "0.5", "95\",\"x\":\"1", "", nullptr},
      {"client order id with a blank", "LIMIT", "Buy", "0.5", "95.00", "a b", nullptr},
      {"client order id longer than Bybit takes", "LIMIT", "Buy", "0.5", "95.00",
       "c1700000000-L1-0123456789abcdefghijkl", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim().ClearRequestLog();
    ConsoleCapture console;
    // Status starts as "X" so a path that leaves it unwritten fails the "NO" check.
    std::string status = "X";
    CreateOrderBybit(status, c.type, c.side, c.qty, c.price, c.link_id);
    EXPECT_EQ(status, "NO");
    if (c.code == nullptr) {
      EXPECT_TRUE(Requests().empty());
      EXPECT_EQ(console.Lines().back().color, kLightRed);
    } else {
      // The code is the second console line.
      EXPECT_EQ(console.Lines()[1].text, std::string(" Error code : ") + c.code);
    }
  }
}

// A refusal placed nothing ("NO"); a lost answer, a server error (a status, or retCode
// 10000, 10016 or 429, which Bybit answers while the order may still land), the rate limit
// or a refused second copy of an orderLinkId leave the outcome unknown ("FALSE"): the
// engine then looks the order up by its orderLinkId.
TEST_F(BybitSpotClient, CreateTellsARefusalFromAnUnknownOutcome) {
  // Each arrange step spoils only the next create, so the cases do not affect one another.
  const auto fault = [](const std::string& kind, int status, const std::string& body) {
    return create_fault::OnNextCreate(sim(), "/v5/order/create", kind, status, body);
  };
  const auto nothing = create_fault::Nothing;
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* qty;
    const char* link_id;
    const char* status;
    const char* code;  // nullptr: no exchange-error lines
  } cases[] = {
      {"not enough USDT", nothing, "1000", "", "NO", "170131"},
      {"answer lost after the order was placed", fault("drop_after", 0, ""), "0.5", "cycle2-L1", "FALSE", nullptr},
      {"server error", fault("status", 502, "<html>bad gateway</html>"), "0.5", "", "FALSE", nullptr},
      {"rate limit", fault("status", 200, Refusal(10006, "Too many visits. Exceeded the API Rate Limit.")), "0.5", "",
       "FALSE", "10006"},
      {"server timeout", fault("status", 200, Refusal(10000, "Server Timeout")), "0.5", "", "FALSE", "10000"},
      {"service restarting", fault("status", 200, Refusal(10016, "Server error.")), "0.5", "", "FALSE", "10016"},
      {"high server load",
       fault("status", 200, Refusal(429, "The trading service is experiencing a high server load.")), "0.5", "",
       "FALSE", "429"},
      {"same client order id again", [] { Place("LIMIT", "Buy", "0.5", "95.00", "cycle2-L2"); }, "0.5", "cycle2-L2",
       "FALSE", "170141"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    ConsoleCapture console;
    std::string status = "X";
    // Every case buys at 95.00, with the quantity and link id taken from the row.
    CreateOrderBybit(status, "LIMIT", "Buy", c.qty, "95.00", c.link_id);
    EXPECT_EQ(status, c.status);
    if (c.code != nullptr) {
      EXPECT_TRUE(Printed(console, std::string(" Error code : ") + c.code));
    }
  }
  // The order whose answer was lost stands, once.
  std::string found;
  FindOrderBybit(found, "cycle2-L1");
  // The order whose answer was dropped is found by its link id and shows a 19-character id.
  EXPECT_EQ(found.size(), 19u) << found;
}

TEST_F(BybitSpotClient, CancelIsYesWhenCancelledOrAlreadyGone) {
  const std::string open = Place("LIMIT", "Buy", "0.5", "95.00");
  std::string status;
  // Cancelling an open order gives "YES", and the venue then lists none.
  CancelOrderBybit(status, open);
  EXPECT_EQ(status, "YES");
  EXPECT_EQ(sim().OpenOrders(kSymbol).size(), 0u);

  {
    // Cancelled already: the exchange no longer has it open.
    ConsoleCapture console;
    CancelOrderBybit(status, open);
    EXPECT_EQ(status, "YES");
    ExpectExchangeError(console, "170213", "Order does not exist.");
  }
  // A refusal saying the order is filled (170139), or cancelled (170142, even with a null result),
  // counts as "YES". A rate-limit refusal is "NO". An OK answer naming a different orderId is also
  // "NO", since the cancel cannot be tied to this order.
  const struct {
    const char* name;
    std::string body;
    const char* expected;
  } cases[] = {
      {"filled meanwhile", Refusal(170139, "Order has been filled."), "YES"},
      {"cancelled meanwhile, null result",
       R"({"retCode":170142,"retMsg":"Order has been cancelled","result":null,"retExtInfo":{},"time":1})", "YES"},
      {"rate limit", Refusal(10006, "Too many visits. Exceeded the API Rate Limit."), "NO"},
      {"another order's id", R"({"retCode":0,"retMsg":"OK","result":{"orderId":"1","orderLinkId":""}})", "NO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer("POST", "/v5/order/cancel", c.body);
    CancelOrderBybit(status, open);
    EXPECT_EQ(status, c.expected);
  }
}

TEST_F(BybitSpotClient, CheckMapsEveryStateAndGoneOrdersToNo) {
  const std::string open = Place("LIMIT", "Buy", "1", "95.00");
  const std::string partly = Place("LIMIT", "Buy", "1", "94.00");
  // The partly filled order has 0.4 of 1 filled. The partly cancelled one is filled 0.3 and then
  // cancelled.
  sim().Fill(Number(partly), "0.4");
  const std::string filled = Place("LIMIT", "Buy", "1", "93.00");
  sim().Fill(Number(filled));
  const std::string partly_cancelled = Place("LIMIT", "Buy", "1", "92.00");
  sim().Fill(Number(partly_cancelled), "0.3");
  std::string status;
  CancelOrderBybit(status, partly_cancelled);
  const std::string cancelled = Place("LIMIT", "Buy", "1", "91.00");
  CancelOrderBybit(status, cancelled);

  // "YES" means the order is still live, New or PartiallyFilled. Every ended state, and an id the
  // venue never had, is "NO".
  const struct {
    const char* name;
    std::string id;
    const char* expected;
  } cases[] = {
      {"New", open, "YES"},           {"PartiallyFilled", partly, "YES"},
      {"Filled", filled, "NO"},       {"PartiallyFilledCanceled", partly_cancelled, "NO"},
      {"Cancelled", cancelled, "NO"}, {"no longer listed", "1321003749386399999", "NO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckOrderBybit(status, c.id);
    EXPECT_EQ(status, c.expected);
  }
  // Rejected, Deactivated and 170213 count as ended, even when 170213 comes with HTTP 400. An
  // unknown state, a clock refusal, a list that is an object, a body that is not JSON, and a 500
  // all give "FALSE", meaning no answer.
  const struct {
    const char* name;
    std::string body;
    int http;
    const char* expected;
  } answers[] = {
      {"Rejected", R"({"retCode":0,"retMsg":"OK","result":{"list":[{"orderStatus":"Rejected"}]}})", 200, "NO"},
      {"Deactivated", R"({"retCode":0,"retMsg":"OK","result":{"list":[{"orderStatus":"Deactivated"}]}})", 200, "NO"},
      {"a state this client does not know", R"({"retCode":0,"result":{"list":[{"orderStatus":"Odd"}]}})", 200, "FALSE"},
      {"does not exist", Refusal(170213, "Order does not exist."), 200, "NO"},
      {"read at status 400", Refusal(170213, "Order does not exist."), 400, "NO"},
      {"clock refused", Refusal(10002, "invalid request"), 200, "FALSE"},
      {"list is an object", R"({"retCode":0,"retMsg":"OK","result":{"list":{}}})", 200, "FALSE"},
      {"not JSON", "<html>", 200, "FALSE"},
      {"server error", Refusal(10016, "Internal error."), 500, "FALSE"},
  };
  for (const auto& c : answers) {
    SCOPED_TRACE(c.name);
    Answer("GET", "/v5/order/realtime", c.body, c.http);
    CheckOrderBybit(status, open);
    EXPECT_EQ(status, c.expected);
  }
}

TEST_F(BybitSpotClient, SearchFindsTheNewestOrderOfTheSideAndSaysNoOnlyAfterTheWholeList) {
  std::string status;
  // With no open orders the search says "NO".
  SearchOrderBybit(status, "BUY");
  EXPECT_EQ(status, "NO");

  Place("LIMIT", "Buy", "0.5", "95.00");
  const std::string newest = Place("LIMIT", "Buy", "0.5", "94.00");
  Place("LIMIT", "Sell", "0.5", "120.00");
  // Search returns the newest buy created in the cycle, not the older one or the sell.
  SearchOrderBybit(status, "BUY");
  EXPECT_EQ(status, newest);
  {
    ConsoleCapture console;
    // When BUY_ORDERS already holds the newest buy, the search says "NO" and prints " !id=id".
    // When it holds another id, the search returns the newest buy and prints " !42<>id".
    BUY_ORDERS = {newest};
    SearchOrderBybit(status, "BUY");
    EXPECT_EQ(status, "NO");
    EXPECT_TRUE(Printed(console, " !" + newest + "=" + newest));
    BUY_ORDERS = {"42"};
    SearchOrderBybit(status, "BUY");
    EXPECT_EQ(status, newest);
    EXPECT_TRUE(Printed(console, " !42<>" + newest));
  }
  // Orders older than the cycle do not count.
  BUY_ORDERS.clear();
  // With the cycle starting in the future, every order is older than it and none counts.
  TIME_FIRST_ORDER = NowUtcMs() + 60000;
  SearchOrderBybit(status, "BUY");
  EXPECT_EQ(status, "NO");

  // A refusal and a result with no list both give "FALSE".
  for (const std::string& body :
       {Refusal(10016, "Internal error."), std::string(R"({"retCode":0,"retMsg":"OK","result":{}})")}) {
    SCOPED_TRACE(body);
    Answer("GET", "/v5/order/realtime", body);
    SearchOrderBybit(status, "BUY");
    EXPECT_EQ(status, "FALSE");
  }
}

TEST_F(BybitSpotClient, OpenOrdersAreReadPageByPage) {
  std::vector<std::string> buys;
  // 53 buys priced from 90.00 down to 89.48, plus one sell, make 54 orders. With limit 50 that is
  // two pages.
  for (int i = 0; i < 53; ++i) buys.push_back(Place("LIMIT", "Buy", "0.1", FormatFixed(90 - i * 0.01, 2)));
  const std::string sell = Place("LIMIT", "Sell", "0.1", "120.00");
  sim().ClearRequestLog();
  {
    ConsoleCapture console;
    EXPECT_TRUE(LoadAllOrdersBybit());
    // The load's last console line counts the open sells.
    EXPECT_EQ(console.Texts().back(), " Open Sell : 1");
  }
  // buys is in creation order. Comparing it with the sorted loaded list assumes this venue's ids
  // rise with creation.
  std::vector<std::string> loaded = BUY_ORDERS;
  std::sort(loaded.begin(), loaded.end());
  EXPECT_EQ(loaded, buys);
  EXPECT_EQ(SELL_ORDERS, std::vector<std::string>{sell});
  const std::vector<std::string> targets = Targets();
  ASSERT_EQ(targets.size(), 2u);
  // The second page carries the cursor exactly as the first answer gave it.
  EXPECT_EQ(targets[1], "GET /v5/order/realtime?category=spot&symbol=BTCUSDT&limit=50&cursor=p%3A50");

  // The newest open buy is on the first page; "NO" needs the second one too.
  std::string status;
  BUY_ORDERS.clear();
  SearchOrderBybit(status, "BUY");
  EXPECT_EQ(status, buys.back());

  // A first page whose cursor the exchange then refuses: the whole read fails and the
  // lists stay as they were.
  Answer("GET", "/v5/order/realtime",
         R"({"retCode":0,"retMsg":"OK","result":{"category":"spot","list":[],"nextPageCursor":"p%3A999x"}})");
  BUY_ORDERS = {"1"};
  EXPECT_FALSE(LoadAllOrdersBybit());
  EXPECT_EQ(BUY_ORDERS, std::vector<std::string>{"1"});
  // The injected answer serves one request, so it is set again for the search, which fails the
  // same way.
  Answer("GET", "/v5/order/realtime",
         R"({"retCode":0,"retMsg":"OK","result":{"category":"spot","list":[],"nextPageCursor":"p%3A999x"}})");
  SearchOrderBybit(status, "BUY");
  EXPECT_EQ(status, "FALSE");
}

TEST_F(BybitSpotClient, FindOrderByClientOrderIdInAnyStateAndNoOnlyWhenNeitherListKnowsIt) {
  const std::string open = Place("LIMIT", "Buy", "0.5", "95.00", "c1-L1");
  // A sell at 99 is below the bid of 100, so it fills at once and leaves the open list.
  const std::string filled = Place("LIMIT", "Sell", "0.5", "99.00", "c1-TP");
  std::string status;
  FindOrderBybit(status, "c1-L1");
  EXPECT_EQ(status, open);
  FindOrderBybit(status, "c1-TP");
  EXPECT_EQ(status, filled);

  sim().ClearRequestLog();
  FindOrderBybit(status, "c1-L2");
  EXPECT_EQ(status, "NO");
  // A link id neither list knows is asked of the realtime list first and the history second, and
  // only then answered "NO".
  EXPECT_EQ(Targets(), (std::vector<std::string>{
                           "GET /v5/order/realtime?category=spot&symbol=BTCUSDT&orderLinkId=c1-L2",
                           "GET /v5/order/history?category=spot&symbol=BTCUSDT&orderLinkId=c1-L2",
                       }));
  // After a restart of the exchange a closed order is only in the history.
  Answer("GET", "/v5/order/realtime", R"({"retCode":0,"retMsg":"OK","result":{"list":[],"nextPageCursor":""}})");
  FindOrderBybit(status, "c1-TP");
  EXPECT_EQ(status, filled);

  // A refused history read gives "FALSE", not "NO".
  Answer("GET", "/v5/order/history", Refusal(10016, "Internal error."));
  FindOrderBybit(status, "c1-L2");
  EXPECT_EQ(status, "FALSE");
  sim().ClearRequestLog();
  // A link id containing & is rejected before any request and gives "FALSE".
  FindOrderBybit(status, "c1&x=1");
  EXPECT_EQ(status, "FALSE");
  EXPECT_TRUE(Requests().empty());
}

// Fills of a long cycle: two partial fills of one buy with the fee in BTC, a whole buy.
class BybitCycleFills : public BybitSpotClient {
 protected:
  void SetUp() override {
    BybitSpotClient::SetUp();
    // The fee is taken in the coin received: BTC on a buy, USDT on a sell.
    sim().SetFee("0.001");  // in the coin received, as Bybit spot charges it
    // The first buy fills 1 and then 0.5 at 98 (147 USDT) and the second buys 1 at 96 (96 USDT),
    // for 2.5 BTC in total. The fees take 0.0025 BTC, leaving 2.4975.
    const std::string first = Place("LIMIT", "Buy", "2", "98.00");
    sim().Fill(Number(first), "1");
    sim().Fill(Number(first), "0.5");
    const std::string second = Place("LIMIT", "Buy", "1", "96.00");
    sim().Fill(Number(second));
  }
};

TEST_F(BybitCycleFills, TakeProfitPriceCountsPartialFillsAndTheBaseFee) {
  // Bought 2.5 BTC for 243 USDT, 0.0025 BTC of it paid as fee: (243 x 1.01) / 2.4975.
  EXPECT_EQ(GetHistoryBybit(), CutDec(243 * 1.01 / 2.4975, 2));
  // At PROFIT 2, 243 × 1.02 = 247.86, and 247.86 / 2.4975 = 99.243..., which gives 99.24 at two
  // decimals.
  PROFIT = 2;
  EXPECT_EQ(GetHistoryBybit(), CutDec(243 * 1.02 / 2.4975, 2));
  const std::string target = Targets().back();
  // The fill history starts at the cycle's first order and asks for up to 100 fills, sent with the
  // legacy User-Agent.
  EXPECT_EQ(target, "GET /v5/execution/list?category=spot&symbol=BTCUSDT&startTime=" + FormatInt(TIME_FIRST_ORDER) +
                        "&limit=100");
  EXPECT_EQ(Requests().back().Header("User-Agent"), kLegacyAgent);

  // Fills before the cycle do not count; nothing held: -1.
  TIME_FIRST_ORDER = NowUtcMs() + 1000;
  EXPECT_EQ(GetHistoryBybit(), -1);
}

TEST_F(BybitCycleFills, ALongCycleIsReadInSevenDayWindows) {
  // A cycle 15 days long is read in windows starting at T, T + 7 days and T + 14 days: three
  // requests.
  TIME_FIRST_ORDER = NowUtcMs() - 15 * kDayMs;
  sim().ClearRequestLog();
  EXPECT_GT(GetHistoryBybit(), 0);
  std::vector<std::string> starts;
  // Only the part of each query from startTime on is compared.
  for (const auto& request : Requests()) starts.push_back(request.query.substr(request.query.find("startTime=")));
  EXPECT_EQ(starts,
            (std::vector<std::string>{"startTime=" + FormatInt(TIME_FIRST_ORDER) + "&limit=100",
                                      "startTime=" + FormatInt(TIME_FIRST_ORDER + 7 * kDayMs) + "&limit=100",
                                      "startTime=" + FormatInt(TIME_FIRST_ORDER + 14 * kDayMs) + "&limit=100"}));
  // A failed window fails the whole read.
  Answer("GET", "/v5/execution/list", Refusal(10016, "Internal error."));
  // An injected refusal on one window makes the whole read return -1.
  EXPECT_EQ(GetHistoryBybit(), -1);
}

TEST_F(BybitCycleFills, ProfitOfAFinishedCycleAndAnEndToWaitingForFills) {
  // The take-profit sells 2.4975 BTC at 100: 249.75 USDT less 0.24975 fee, less 243 spent.
  Place("LIMIT", "Sell", "2.4975", "100.00");  // the bid is 100: filled at once
  EXPECT_TRUE(LoadProfitBybit());
  EXPECT_EQ(LAST_PROFIT, Round8(249.75 - 0.24975 - 243));
  // The next cycle starts after the newest fill the read saw.
  int64_t newest = 0;
  for (const Json& fill : sim().Trades(kSymbol))
    newest = std::max<int64_t>(newest, std::stoll(fill["execTime"].get<std::string>()));
  EXPECT_NE(newest, 0);
  // NEWEST_TRADE_TIME holds the largest execTime among the venue's trades.
  EXPECT_EQ(NEWEST_TRADE_TIME, newest);

  // No sell in the cycle yet: False four times, then no profit and the Binance line.
  TIME_FIRST_ORDER = NowUtcMs() + 5000;
  ConsoleCapture console;
  // The client keeps count of the empty profit reads between calls, so only the fifth call ends
  // the wait.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(LoadProfitBybit());
  EXPECT_TRUE(LoadProfitBybit());
  EXPECT_EQ(LAST_PROFIT, 0);
  EXPECT_TRUE(Printed(console, " ! No found profit"));
}

TEST_F(BybitSpotClient, ShortCycleTakeProfitAndProfit) {
  DIRECTION = "S";
  sim().SetFee("0.001");
  // A short cycle sells first: 2 BTC at 102 is 204 USDT. The take-profit buy price is 204 / (2 ×
  // 1.01) = 100.990..., giving 100.99 at two decimals.
  const std::string sell = Place("LIMIT", "Sell", "2", "102.00");
  sim().Fill(Number(sell));
  // Sold 2 BTC at 102 (the 0.204 USDT fee counts nowhere): bought back at 204 / (2 x 1.01).
  EXPECT_EQ(GetHistoryBybit(), CutDec(204 / 2.02, 2));
  // A fee charged in the coin sold adds to the coins to buy back.
  sim().SetFee("0.001", "BTC");
  sim().Fill(Number(Place("LIMIT", "Sell", "1", "102.00")));
  EXPECT_EQ(GetHistoryBybit(), CutDec(306 / (3.001 * 1.01), 2));
  const std::string buy = Place("LIMIT", "Buy", "3.04", "100.00");
  sim().Fill(Number(buy));
  // The short's profit is counted in the base coin: 3.04 bought back less 3 sold, 0.04.
  EXPECT_TRUE(LoadProfitBybit());
  EXPECT_EQ(LAST_PROFIT, Round8(3.04 - 3));
}

// A conditional order the user set on the pair (waiting for its trigger, or carrying a
// stopOrderType) is neither a ladder order nor the take-profit.
TEST_F(BybitSpotClient, ConditionalOrdersAreNotTheBots) {
  const std::string created = FormatInt(NowUtcMs());
  const auto order = [&](const std::string& id, const std::string& side, const std::string& status,
                         const std::string& stop) {
    return R"({"orderId":")" + id + R"(","side":")" + side + R"(","orderStatus":")" + status +
           R"(","stopOrderType":")" + stop + R"(","createdTime":")" + created + R"("})";
  };
  // Order 2 is untriggered, with stopOrderType tpslOrder, and order 3 carries OcoOrder. Neither
  // may count as a bot order, so only 1 and 4 are kept.
  const std::string list = R"({"retCode":0,"retMsg":"OK","result":{"category":"spot","nextPageCursor":"","list":[)" +
                           order("1", "Buy", "New", "") + "," + order("2", "Buy", "Untriggered", "tpslOrder") + "," +
                           order("3", "Sell", "New", "OcoOrder") + "," + order("4", "Sell", "New", "") + "]}}";
  Answer("GET", "/v5/order/realtime", list);
  ASSERT_TRUE(LoadAllOrdersBybit());
  EXPECT_EQ(BUY_ORDERS, std::vector<std::string>{"1"});
  EXPECT_EQ(SELL_ORDERS, std::vector<std::string>{"4"});
  // The injected list serves one request, so it is set again for the search. The search likewise
  // skips order 2 and returns order 1.
  Answer("GET", "/v5/order/realtime", list);
  BUY_ORDERS.clear();
  std::string status;
  SearchOrderBybit(status, "BUY");
  EXPECT_EQ(status, "1");
}

}  // namespace
