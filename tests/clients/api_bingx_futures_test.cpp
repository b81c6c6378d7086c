// The BingX perpetual swap client against the in-process simulator over TLS: the three
// request layouts byte for byte with signatures recomputed by OpenSSL, the answers each
// operation acts on (refusals come with status 200 and a "code"), and its console lines.
#include "exchanges/futures/api_bingx_futures.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "state/var_bot.h"
#include "clients/create_fault.h"
#include "platform/console.h"
#include "sim/binance_auth.h"
#include "sim/sim_client.h"

namespace {

using vexlor::sim::FaultSpec;
using vexlor::sim::HmacSha256Hex;
using vexlor::sim::Json;
using vexlor::sim::RawRequest;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

const char kSymbol[] = "BTC-USDT";

std::string Masked(const std::string& text) {
  static const std::regex kTimestamp("timestamp=[0-9]+");
  static const std::regex kJsonTimestamp("\"timestamp\":[0-9]+");
  static const std::regex kSignature("signature=[0-9a-f]{64}");
  static const std::regex kJsonSignature("\"signature\":\"[0-9a-f]{64}\"");
  std::string masked = std::regex_replace(text, kTimestamp, "timestamp=T");
  masked = std::regex_replace(masked, kJsonTimestamp, "\"timestamp\":T");
  masked = std::regex_replace(masked, kSignature, "signature=S");
  return std::regex_replace(masked, kJsonSignature, "\"signature\":\"S\"");
}

// The value of `name` in a text of name=value pairs joined by "&".
std::string Field(const std::string& text, const std::string& name) {
  const std::regex pattern("(^|&)" + name + "=([^&]*)");
  std::smatch match;
  return std::regex_search(text, match, pattern) ? match[2].str() : "";
}

class BingXFutures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new SimServer(SimOptions{{"bingx"}}); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }

  void SetUp() override {
    sim_->Reset();
    sim_->AddSymbol(kSymbol, "BTC", "USDT",
                    {{"tick_size", "0.1"}, {"step_size", "0.0001"}, {"min_qty", "0.0001"}, {"min_notional", "2"}});
    sim_->SetPrice(kSymbol, "29999.9", "30000.1");
    sim_->SetBalance("USDT", "10000");
    sim_->SetFee("0");
    ResetVarBot();
    HOST_BINGX = sim_->BaseUrl();
    CA_FILE = sim_->CaFile();
    BINGX_KEY = sim_->ApiKey();
    SECRET_BINGX = sim_->ApiSecret();
    HTTP_TIMEOUT = 0;
    BASE_ASSET = "BTC";
    QUOTE_ASSET = "USDT";
    EXCHANGE = "BINGX_F";
    DIRECTION = "L";
    POSITION_MODE = "OneWay";
    CREDIT = 10;
    sim_->ClearRequestLog();
  }

  static SimServer& sim() { return *sim_; }
  static RawRequest LastRequest() {
    auto log = sim_->RequestLog();
    EXPECT_FALSE(log.empty());
    return log.empty() ? RawRequest{} : log.back();
  }
  static size_t RequestCount() { return sim_->RequestLog().size(); }
  static void Switches(const Json& switches) { sim_->Call("switches", switches); }
  // The next request to `path` is answered with status 200 and `body`.
  static void Answer(const std::string& method, const std::string& path, const Json& body) {
    FaultSpec fault;
    fault.method = method;
    fault.path = path;
    fault.status = 200;
    fault.body = body.dump();
    sim_->InjectFault(fault);
  }
  static void Drop(const std::string& path) {
    FaultSpec fault;
    fault.path = path;
    fault.kind = "drop";
    sim_->InjectFault(fault);
  }
  static std::string Place(const std::string& position_side, const std::string& side, const std::string& type,
                           const std::string& price, const std::string& quantity, const std::string& client_id = "") {
    const std::string id = CreateOrderBingXFutures(position_side, side, type, price, quantity, "0", client_id);
    EXPECT_NE(id, "FALSE");
    return id;
  }
  static Json Order(const std::string& id) {
    for (const Json& order : sim_->Orders(kSymbol))
      if (order["orderId"].dump() == id) return order;
    return Json();
  }

  static SimServer* sim_;
};

SimServer* BingXFutures::sim_ = nullptr;

TEST_F(BingXFutures, RequestOfEachOperation) {
  const struct {
    const char* name;
    std::function<void()> call;
    const char* method;
    const char* target;
    const char* body;
    const char* content_type;
  } cases[] = {
      {"leverage", [] { SwitchLevelBingX(); }, "POST", "/openApi/swap/v2/trade/leverage?signature=S",
       "symbol=BTC-USDT&side=BOTH&leverage=10&recvWindow=30000&timestamp=T", "application/x-www-form-urlencoded"},
      {"position mode", [] { ChangePositionModeBingX(); }, "POST", "/openApi/swap/v1/positionSide/dual?signature=S",
       "dualSidePosition=false&recvWindow=30000&timestamp=T", "application/x-www-form-urlencoded"},
      {"position mode read", [] { GetPositionModeBingX(); }, "GET",
       "/openApi/swap/v1/positionSide/dual?timestamp=T&signature=S", "", ""},
      {"margin type", [] { ChangeMarginTypeBingX(); }, "POST", "/openApi/swap/v2/trade/marginType?signature=S",
       "symbol=BTC-USDT&marginType=CROSSED&recvWindow=30000&timestamp=T", "application/x-www-form-urlencoded"},
      {"ticker", [] { MarketBingXFutures(); }, "GET", "/openApi/swap/v2/quote/ticker?symbol=BTC-USDT&timestamp=T", "",
       ""},
      {"balance", [] { BalanceBingXFutures(); }, "GET", "/openApi/swap/v3/user/balance?timestamp=T&signature=S", "",
       ""},
      {"contracts", [] { GetLimitBingXFutures(); }, "GET", "/openApi/swap/v2/quote/contracts?timestamp=T", "", ""},
      {"candles", [] { GetRsiBingXFutures("1h", 14); }, "GET",
       "/openApi/swap/v3/quote/klines?symbol=BTC-USDT&limit=16&interval=1h&timestamp=T", "", ""},
      {"open orders", [] { LoadAllOrdersBingXFutures(); }, "GET",
       "/openApi/swap/v2/trade/openOrders?symbol=BTC-USDT&timestamp=T&signature=S", "", ""},
      {"position", [] { GetPositionBingX(); }, "GET",
       "/openApi/swap/v2/user/positions?symbol=BTC-USDT&timestamp=T&signature=S", "", ""},
      {"create", [] { CreateOrderBingXFutures("BOTH", "BUY", "LIMIT", "29000.0", "0.0100", "0", ""); }, "POST",
       "/openApi/swap/v2/trade/order?signature=S",
       "symbol=BTC-USDT&positionSide=BOTH&side=BUY&type=LIMIT&price=29000.0&quantity=0.0100&recvWindow=30000"
       "&timeInForce=GTC&timestamp=T",
       "application/x-www-form-urlencoded"},
      {"cancel", [] { CancelOrderBingXFutures("8389765500000000123"); }, "DELETE",
       "/openApi/swap/v2/trade/order?symbol=BTC-USDT&orderId=8389765500000000123&timestamp=T&signature=S", "", ""},
      {"cancel all", [] { CancelAllOpenOrdersFuturesBingX(); }, "DELETE", "/openApi/swap/v2/trade/allOpenOrders",
       "{\"symbol\":\"BTC-USDT\",\"timestamp\":T,\"signature\":\"S\"}", "application/json"},
      {"check", [] { CheckOrderFuturesBingX("123"); }, "GET",
       "/openApi/swap/v2/trade/order?symbol=BTC-USDT&orderId=123&timestamp=T&signature=S", "", ""},
      {"find", [] { FindOrderBingXFutures("Vx-1_ABC"); }, "GET",
       "/openApi/swap/v2/trade/order?symbol=BTC-USDT&clientOrderId=vx-1_abc&timestamp=T&signature=S", "", ""},
  };
  ConsoleCapture capture;
  for (const auto& c : cases) {
    sim().ClearRequestLog();
    c.call();
    const RawRequest request = LastRequest();
    EXPECT_EQ(request.method, c.method) << c.name;
    EXPECT_EQ(Masked(request.target), c.target) << c.name;
    EXPECT_EQ(Masked(request.body), c.body) << c.name;
    EXPECT_EQ(request.Header("Content-Type").value_or(""), c.content_type) << c.name;
    EXPECT_EQ(request.version, "HTTP/1.0") << c.name;
    EXPECT_EQ(request.Header("User-Agent").value_or(""), "Mozilla/4.0 (compatible; Synapse)") << c.name;
    const bool is_public = std::string(c.target).find("signature") == std::string::npos &&
                           std::string(c.body).find("signature") == std::string::npos;
    EXPECT_EQ(request.Header("X-BX-APIKEY").value_or(""), is_public ? "" : sim().ApiKey()) << c.name;
  }
}

// Each layout carries exactly the text it signs, under one time stamp; the signature is
// recomputed here with OpenSSL over the bytes on the wire.
TEST_F(BingXFutures, SignatureOfEachLayoutCoversTheBytesSent) {
  ConsoleCapture capture;
  const std::string secret = sim().ApiSecret();

  EXPECT_TRUE(ChangeMarginTypeBingX());
  RawRequest form = LastRequest();
  EXPECT_EQ(form.target, "/openApi/swap/v2/trade/marginType?signature=" + HmacSha256Hex(secret, form.body));

  ASSERT_TRUE(BalanceBingXFutures());
  RawRequest query = LastRequest();
  const size_t signature_at = query.query.find("&signature=");
  ASSERT_NE(signature_at, std::string::npos);
  const std::string signed_query = query.query.substr(0, signature_at);
  EXPECT_TRUE(std::regex_match(signed_query, std::regex("timestamp=[0-9]+000")));
  EXPECT_EQ(query.query.substr(signature_at + 11), HmacSha256Hex(secret, signed_query));

  ASSERT_TRUE(CancelAllOpenOrdersFuturesBingX());
  RawRequest json = LastRequest();
  const Json body = Json::parse(json.body);
  ASSERT_TRUE(body["timestamp"].is_number_unsigned());
  const std::string timestamp = body["timestamp"].dump();
  EXPECT_EQ(body["signature"], HmacSha256Hex(secret, "symbol=BTC-USDT&timestamp=" + timestamp));
  EXPECT_EQ(json.query, "");
}

// Every refusal is a failure with the exchange's two lines, whether or not the answer
// carries "data":{}; nothing is written.
TEST_F(BingXFutures, RefusalsPrintTheirLinesAndWriteNothing) {
  const struct {
    const char* name;
    std::function<void()> break_it;
    const char* code;
  } refusals[] = {
      {"wrong key", [] { BINGX_KEY = "not-the-key"; }, "100413"},
      {"wrong secret", [] { SECRET_BINGX = "not-the-secret"; }, "100001"},
      {"clock off", [] { sim().SetClockOffset(61000); }, "100421"},
  };
  for (bool error_data : {false, true}) {
    for (const auto& r : refusals) {
      SetUp();
      Switches({{"error_data", error_data}});
      sim().Call("position", {{"symbol", kSymbol}, {"amount", "0.5"}, {"entry_price", "30000"}});
      POSITION_VOLUME = 0.5;
      PRICE_POSITION = 30000;
      QUOTE_BALANCE = 77;
      OPEN_POSITION_ORDERS = {"kept"};
      r.break_it();
      ConsoleCapture capture;
      EXPECT_FALSE(GetPositionBingX()) << r.name;
      EXPECT_FALSE(BalanceBingXFutures()) << r.name;
      EXPECT_FALSE(LoadAllOrdersBingXFutures()) << r.name;
      EXPECT_FALSE(CheckOrderFuturesBingX("5")) << r.name;
      EXPECT_FALSE(CancelOrderBingXFutures("5")) << r.name;
      EXPECT_EQ(CreateOrderBingXFutures("BOTH", "BUY", "LIMIT", "29000.0", "0.0100", "0", ""), "NO") << r.name;
      EXPECT_EQ(FindOrderBingXFutures("a1"), "FALSE") << r.name;
      EXPECT_FALSE(SwitchLevelBingX()) << r.name;
      EXPECT_DOUBLE_EQ(POSITION_VOLUME, 0.5) << r.name;
      EXPECT_DOUBLE_EQ(PRICE_POSITION, 30000) << r.name;
      EXPECT_DOUBLE_EQ(QUOTE_BALANCE, 77) << r.name;
      EXPECT_EQ(OPEN_POSITION_ORDERS, std::vector<std::string>{"kept"}) << r.name;
      const auto texts = capture.Texts();
      ASSERT_EQ(texts.size(), 8u * 3) << r.name;
      EXPECT_EQ(texts[0], " >>> GetPositionBingX");
      EXPECT_EQ(texts[1], std::string(" Error code : ") + r.code) << r.name;
      EXPECT_TRUE(texts[2].starts_with(" Error msg : ")) << texts[2];
      EXPECT_EQ(capture.Lines()[1].color, kYellow);
    }
  }
}

// The business refusals the bot meets, answered by the exchange itself.
TEST_F(BingXFutures, BusinessRefusals) {
  ConsoleCapture capture;
  const struct {
    const char* name;
    std::function<std::string()> call;
    const char* code;
  } cases[] = {
      {"margin", [] { return CreateOrderBingXFutures("BOTH", "BUY", "LIMIT", "29000.0", "100.0000", "0", ""); },
       "101204"},
      {"order size", [] { return CreateOrderBingXFutures("BOTH", "BUY", "LIMIT", "10000.0", "0.0001", "0", ""); },
       "101400"},
      {"position side", [] { return CreateOrderBingXFutures("LONG", "BUY", "LIMIT", "29000.0", "0.0100", "0", ""); },
       "109400"},
      {"unknown order", [] { return CheckOrderFuturesBingX("5") ? std::string("done") : std::string("open"); },
       "109421"},
  };
  for (const auto& c : cases) {
    capture.Clear();
    const std::string result = c.call();
    EXPECT_TRUE(result == "NO" || result == "done") << c.name;
    ASSERT_GE(capture.Texts().size(), 2u) << c.name;
    EXPECT_EQ(capture.Texts()[1], std::string(" Error code : ") + c.code) << c.name;
  }
}

// A refusal placed nothing ("NO"); a lost answer, a server error, the rate limit or a
// refused second copy of a clientOrderId leave the outcome unknown ("FALSE"): the engine
// then looks the order up by its clientOrderId.
TEST_F(BingXFutures, CreateTellsARefusalFromAnUnknownOutcome) {
  const auto fault = [](const std::string& kind, int status, const std::string& body) {
    return create_fault::OnNextCreate(sim(), "/openApi/swap/v2/trade/order", kind, status, body);
  };
  const auto nothing = create_fault::Nothing;
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* quantity;
    const char* client_id;
    const char* result;
    const char* code;  // nullptr: no exchange-error lines
  } cases[] = {
      {"margin", nothing, "100.0000", "", "NO", "101204"},
      {"answer lost after the order was placed", fault("drop_after", 0, ""), "0.0100", "vx3-g0", "FALSE", nullptr},
      {"server error", fault("status", 502, "<html>bad gateway</html>"), "0.0100", "", "FALSE", nullptr},
      {"too many requests", fault("status", 429, ""), "0.0100", "", "FALSE", nullptr},
      {"rate limit code", fault("status", 200, R"({"code":100410,"msg":"rate limitation"})"), "0.0100", "", "FALSE",
       "100410"},
      {"same client order id again", [] { Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0100", "vx3-g1"); }, "0.0100",
       "vx3-g1", "FALSE", "109201"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    ConsoleCapture capture;
    EXPECT_EQ(CreateOrderBingXFutures("BOTH", "BUY", "LIMIT", "29000.0", c.quantity, "0", c.client_id), c.result);
    if (c.code != nullptr) {
      EXPECT_EQ(capture.Texts()[1], std::string(" Error code : ") + c.code);
    }
  }
  // The order whose answer was lost stands, once.
  const std::string found = FindOrderBingXFutures("vx3-g0");
  EXPECT_NE(found, "NO");
  EXPECT_NE(found, "FALSE");
}

TEST_F(BingXFutures, ValuesThatFailTheirCheckAreNeverSent) {
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"exponent quantity", [] { CreateOrderBingXFutures("BOTH", "BUY", "LIMIT", "29000.0", "1E-5", "0", ""); }},
      {"unknown type", [] { CreateOrderBingXFutures("BOTH", "BUY", "LIMITED", "29000.0", "0.0100", "0", ""); }},
      {"unknown side", [] { CreateOrderBingXFutures("BOTH", "HOLD", "LIMIT", "29000.0", "0.0100", "0", ""); }},
      {"unknown position side", [] { CreateOrderBingXFutures("BOTH&a=b", "BUY", "LIMIT", "1", "1", "0", ""); }},
      {"client id", [] { CreateOrderBingXFutures("BOTH", "BUY", "LIMIT", "29000.0", "0.0100", "0", "a&b=c"); }},
      {"client id on a stop", [] { CreateOrderBingXFutures("BOTH", "SELL", "STOP_MARKET", "0", "0", "1", "a1"); }},
      {"client id of a lookup", [] { FindOrderBingXFutures(std::string(41, 'a')); }},
      {"order id", [] { CancelOrderBingXFutures("12&symbol=ETH-USDT"); }},
      {"order id of a check", [] { CheckOrderFuturesBingX(""); }},
      {"interval", [] { GetRsiBingXFutures("1s", 14); }},
      {"direction",
       [] {
         DIRECTION = "X";
         POSITION_MODE = "Hedge";
         SwitchLevelBingX();
       }},
      {"position mode",
       [] {
         POSITION_MODE = "oneway";
         ChangePositionModeBingX();
       }},
  };
  for (const auto& c : cases) {
    ConsoleCapture capture;
    c.call();
    EXPECT_EQ(RequestCount(), 0u) << c.name;
    ASSERT_EQ(capture.Lines().size(), 2u) << c.name;
    EXPECT_EQ(capture.Lines()[1].color, kLightRed) << c.name;
    EXPECT_EQ(ConsoleCurrentColor(), kWhite) << c.name;
  }
}

TEST_F(BingXFutures, LeverageGoesUnderTheSideOfThePositionMode) {
  ConsoleCapture capture;
  EXPECT_TRUE(SwitchLevelBingX());  // one-way: "BOTH"
  EXPECT_EQ(sim().State()["model"]["markets"][kSymbol]["leverage"], 10);

  POSITION_MODE = "Hedge";
  EXPECT_TRUE(ChangePositionModeBingX());
  EXPECT_EQ(sim().State()["model"]["dual_side"], true);
  for (const char* direction : {"L", "S"}) {
    DIRECTION = direction;
    CREDIT = direction[0] == 'L' ? 7 : 8;
    EXPECT_TRUE(SwitchLevelBingX()) << direction;
    EXPECT_EQ(Field(LastRequest().body, "side"), direction[0] == 'L' ? "LONG" : "SHORT");
    EXPECT_EQ(sim().State()["model"]["markets"][kSymbol]["leverage"], CREDIT);
  }
  // The exchange confirming another leverage than asked.
  Answer("POST", "/openApi/swap/v2/trade/leverage", {{"code", 0}, {"msg", ""}, {"data", {{"leverage", 5}}}});
  EXPECT_FALSE(SwitchLevelBingX());

  EXPECT_TRUE(ChangeMarginTypeBingX());
  Answer("POST", "/openApi/swap/v2/trade/marginType", {{"code", 101212}, {"msg", "Failed."}});
  EXPECT_FALSE(ChangeMarginTypeBingX());
}

TEST_F(BingXFutures, Ticker) {
  ConsoleCapture capture;
  EXPECT_TRUE(MarketBingXFutures());
  EXPECT_DOUBLE_EQ(BIDS, 29999.9);
  EXPECT_DOUBLE_EQ(ASKS, 30000.1);

  // A missing ask, an unknown symbol and no answer: False, nothing written.
  Answer("GET", "/openApi/swap/v2/quote/ticker", {{"code", 0}, {"msg", ""}, {"data", {{"bidPrice", "1.0"}}}});
  EXPECT_FALSE(MarketBingXFutures());
  BASE_ASSET = "ETH";
  EXPECT_FALSE(MarketBingXFutures());
  BASE_ASSET = "BTC";
  Drop("/openApi/swap/v2/quote/ticker");
  EXPECT_FALSE(MarketBingXFutures());
  EXPECT_DOUBLE_EQ(BIDS, 29999.9);
  EXPECT_DOUBLE_EQ(ASKS, 30000.1);
}

TEST_F(BingXFutures, Balance) {
  ConsoleCapture capture;
  EXPECT_TRUE(BalanceBingXFutures());
  EXPECT_DOUBLE_EQ(QUOTE_BALANCE, 10000);
  sim().SetBalance("USDC", "250.5");
  QUOTE_ASSET = "USDC";
  EXPECT_TRUE(BalanceBingXFutures());
  EXPECT_DOUBLE_EQ(QUOTE_BALANCE, 250.5);
  QUOTE_ASSET = "FDUSD";
  EXPECT_TRUE(BalanceBingXFutures());  // no entry of the asset: the balance stays
  EXPECT_DOUBLE_EQ(QUOTE_BALANCE, 250.5);

  // The older answer of one object is no list: a failed read.
  Answer("GET", "/openApi/swap/v3/user/balance",
         {{"code", 0}, {"msg", ""}, {"data", {{"balance", {{"asset", "FDUSD"}, {"balance", "1"}}}}}});
  EXPECT_FALSE(BalanceBingXFutures());
  EXPECT_DOUBLE_EQ(QUOTE_BALANCE, 250.5);
}

TEST_F(BingXFutures, ContractRules) {
  ConsoleCapture capture;
  sim().AddSymbol("AAA-USDT", "AAA", "USDT", {{"tick_size", "0.001"}, {"step_size", "1"}, {"min_qty", "1"}});
  EXPECT_TRUE(GetLimitBingXFutures());
  EXPECT_EQ(DEC_PRICE, 1);
  EXPECT_EQ(DEC_MIN_VAL_2, 4);
  EXPECT_EQ(DEC_MIN_VAL_1, 2);
  EXPECT_DOUBLE_EQ(MIN_VAL_1, 2);       // tradeMinUSDT, not today's "tradeMinLimit" 0
  EXPECT_DOUBLE_EQ(MIN_VAL_2, 0.0001);  // tradeMinQuantity, not today's "size" "0"

  // Where today's members are absent, the older ones hold the minimums.
  Switches({{"legacy_minimums", true}});
  MIN_VAL_1 = MIN_VAL_2 = 0;
  EXPECT_TRUE(GetLimitBingXFutures());
  EXPECT_DOUBLE_EQ(MIN_VAL_1, 2);
  EXPECT_DOUBLE_EQ(MIN_VAL_2, 0.0001);

  // Not listed: False with a line; an error answer with "data":{}: False, nothing read.
  BASE_ASSET = "ETH";
  capture.Clear();
  EXPECT_FALSE(GetLimitBingXFutures());
  EXPECT_EQ(capture.Texts().back(), " ! ERROR > symbol ETH-USDT is not listed GetLimitBingXFutures");
  BASE_ASSET = "BTC";
  DEC_PRICE = 7;
  Answer("GET", "/openApi/swap/v2/quote/contracts",
         {{"code", 100410}, {"msg", "rate limited"}, {"data", Json::object()}});
  EXPECT_FALSE(GetLimitBingXFutures());
  Answer("GET", "/openApi/swap/v2/quote/contracts", {{"code", 0}, {"msg", ""}, {"data", Json::object()}});
  EXPECT_FALSE(GetLimitBingXFutures());
  EXPECT_EQ(DEC_PRICE, 7);
}

TEST_F(BingXFutures, CandlesInEitherOrderGiveTheSameRsi) {
  ConsoleCapture capture;
  std::vector<double> closes;
  for (int i = 0; i < 16; ++i) closes.push_back(100 + (i % 3 == 0 ? -i : i));
  sim().SetCloses(kSymbol, "1h", closes);
  DATA_FOR_RSI = "CLOSE";
  CalcRsi(std::vector<double>(closes.begin(), closes.end() - 1), std::vector<double>(closes.begin() + 1, closes.end()),
          14);
  const double expected_current = CURRENT_RSI;
  const double expected_previous = PREVIOUS_RSI;
  for (bool oldest_first : {false, true}) {
    Switches({{"candles_oldest_first", oldest_first}});
    CURRENT_RSI = PREVIOUS_RSI = 0;
    EXPECT_TRUE(GetRsiBingXFutures("1h", 14));
    EXPECT_DOUBLE_EQ(CURRENT_RSI, expected_current) << oldest_first;
    EXPECT_DOUBLE_EQ(PREVIOUS_RSI, expected_previous) << oldest_first;
  }
  EXPECT_NE(expected_current, 100);

  // Too few candles, or a candle that cannot be read: no signal, and the repeat ends.
  for (const Json& data : {Json::array({{{"open", "1"}, {"close", "2"}, {"high", "2"}, {"low", "1"}, {"time", 1}}}),
                           Json(16, {{"open", "1"}, {"close", "x"}, {"high", "2"}, {"low", "1"}, {"time", 1}})}) {
    Answer("GET", "/openApi/swap/v3/quote/klines", {{"code", 0}, {"msg", ""}, {"data", data}});
    CURRENT_RSI = 40;
    EXPECT_TRUE(GetRsiBingXFutures("1h", 14));
    EXPECT_EQ(CURRENT_RSI, 100);
    EXPECT_EQ(PREVIOUS_RSI, 100);
  }
  // A refusal or no answer: False, so the engine asks again.
  Answer("GET", "/openApi/swap/v3/quote/klines", {{"code", 109400}, {"msg", "interval is invalid"}});
  EXPECT_FALSE(GetRsiBingXFutures("1h", 14));
  Drop("/openApi/swap/v3/quote/klines");
  EXPECT_FALSE(GetRsiBingXFutures("1h", 14));
}

TEST_F(BingXFutures, OpenOrdersSortedIntoTheTwoLists) {
  TIME_FIRST_ORDER = 1000;
  auto order = [](const char* id, int64_t time, const char* position_side, const char* side, const char* type) {
    return Json{{"orderId", Json::parse(id)},    {"symbol", kSymbol}, {"status", "NEW"}, {"side", side},
                {"positionSide", position_side}, {"type", type},      {"time", time}};
  };
  const Json orders = Json::array({
      order("9007199254740993", 1001, "BOTH", "BUY", "LIMIT"),
      order("2", 999, "BOTH", "BUY", "LIMIT"),  // before TIME_FIRST_ORDER: an earlier cycle's
      order("3", 1002, "BOTH", "SELL", "LIMIT"),
      order("4", 1003, "BOTH", "SELL", "TAKE_PROFIT"),
      order("7", 1006, "LONG", "BUY", "LIMIT"),
      order("8", 1007, "LONG", "SELL", "LIMIT"),
      order("9", 1008, "SHORT", "SELL", "LIMIT"),
      order("10", 1009, "SHORT", "BUY", "LIMIT"),
  });
  const struct {
    const char* mode;
    const char* direction;
    std::vector<std::string> open, close;
  } cases[] = {
      // One-way orders are "BOTH"; entries listed by direction count too.
      {"OneWay", "L", {"9007199254740993", "7"}, {"3", "8"}},
      {"OneWay", "S", {"3", "9"}, {"9007199254740993", "10"}},
      {"Hedge", "L", {"7"}, {"8"}},
      {"Hedge", "S", {"9"}, {"10"}},
  };
  ConsoleCapture capture;
  for (const auto& c : cases) {
    POSITION_MODE = c.mode;
    DIRECTION = c.direction;
    Answer("GET", "/openApi/swap/v2/trade/openOrders", {{"code", 0}, {"msg", ""}, {"data", {{"orders", orders}}}});
    EXPECT_TRUE(LoadAllOrdersBingXFutures());
    EXPECT_EQ(OPEN_POSITION_ORDERS, c.open) << c.mode << " " << c.direction;
    EXPECT_EQ(CLOSE_POSITION_ORDERS, c.close) << c.mode << " " << c.direction;
  }

  // A list that is not a list, an id through a double, a read that fails half-way: False,
  // the lists as they were.
  const Json broken[] = {
      {{"code", 0}, {"msg", ""}, {"data", {{"orders", Json::object()}}}},
      {{"code", 0}, {"msg", ""}, {"data", {{"orders", Json::array({order("1.5e18", 1001, "LONG", "BUY", "LIMIT")})}}}},
      {{"code", 0}, {"msg", ""}, {"data", {{"orders", Json::array({order("7", 1001, "LONG", "BUY", "LIMIT"), 5})}}}},
  };
  POSITION_MODE = "Hedge";
  DIRECTION = "L";
  for (const Json& answer : broken) {
    OPEN_POSITION_ORDERS = {"kept"};
    Answer("GET", "/openApi/swap/v2/trade/openOrders", answer);
    EXPECT_FALSE(LoadAllOrdersBingXFutures()) << answer.dump();
    EXPECT_EQ(OPEN_POSITION_ORDERS, std::vector<std::string>{"kept"});
  }
}

TEST_F(BingXFutures, PositionOfEitherAnswerForm) {
  ConsoleCapture capture;
  PRICE_POSITION = 7;
  EXPECT_TRUE(GetPositionBingX());  // no entry: flat
  EXPECT_EQ(POSITION_VOLUME, 0);
  EXPECT_EQ(PRICE_POSITION, 0);

  sim().Call("position", {{"symbol", kSymbol}, {"amount", "-0.5"}, {"entry_price", "30000"}});
  sim().Call("mark", {{"symbol", kSymbol}, {"mark", "29000"}});
  DIRECTION = "S";
  for (bool listed_as_both : {false, true}) {
    Switches({{"positions_both", listed_as_both}});
    POSITION_VOLUME = PRICE_POSITION = PNL = POSITION_NATIONAL = 0;
    EXPECT_TRUE(GetPositionBingX());
    EXPECT_DOUBLE_EQ(POSITION_VOLUME, 0.5) << listed_as_both;
    EXPECT_DOUBLE_EQ(PRICE_POSITION, 30000) << listed_as_both;
    EXPECT_DOUBLE_EQ(PNL, 500) << listed_as_both;
    EXPECT_DOUBLE_EQ(POSITION_NATIONAL, 725) << listed_as_both;  // initial margin at leverage 20
  }

  // Hedge: only the entry of the bot's side; the other side alone reads as flat.
  sim().Call("position", {{"symbol", kSymbol}, {"amount", "0"}});
  sim().Call("account", {{"dual_side", true}});
  sim().Call("position", {{"symbol", kSymbol}, {"position_side", "LONG"}, {"amount", "0.3"}, {"entry_price", "28000"}});
  POSITION_MODE = "Hedge";
  EXPECT_TRUE(GetPositionBingX());
  EXPECT_EQ(POSITION_VOLUME, 0);
  DIRECTION = "L";
  EXPECT_TRUE(GetPositionBingX());
  EXPECT_DOUBLE_EQ(POSITION_VOLUME, 0.3);
  EXPECT_DOUBLE_EQ(PRICE_POSITION, 28000);

  // A list that is not a list is no "flat": False, nothing written.
  for (const Json& data : {Json::object(), Json()}) {
    Answer("GET", "/openApi/swap/v2/user/positions", {{"code", 0}, {"msg", ""}, {"data", data}});
    EXPECT_FALSE(GetPositionBingX());
    EXPECT_DOUBLE_EQ(POSITION_VOLUME, 0.3);
  }
}

TEST_F(BingXFutures, CreateAndItsWords) {
  const struct {
    const char* mode;
    const char* direction;
    const char* position_side;
    const char* side;
    const char* type;
    const char* tail;
  } cases[] = {
      {"OneWay", "L", "BOTH", "BUY", "LIMIT",
       "&price=29000.0&quantity=0.0100&recvWindow=30000&timeInForce=GTC&timestamp=T"},
      // One-way closing orders only ever reduce the position.
      {"OneWay", "L", "BOTH", "SELL", "LIMIT",
       "&price=29000.0&quantity=0.0100&reduceOnly=true&recvWindow=30000&timeInForce=GTC&timestamp=T"},
      {"OneWay", "S", "BOTH", "BUY", "MARKET", "&quantity=0.0100&reduceOnly=true&recvWindow=30000&timestamp=T"},
      {"Hedge", "L", "LONG", "SELL", "MARKET", "&quantity=0.0100&recvWindow=30000&timestamp=T"},
      {"OneWay", "L", "BOTH", "SELL", "STOP_MARKET",
       "&closePosition=true&priceProtect=true&stopPrice=28000.0&recvWindow=30000&timestamp=T"},
      {"OneWay", "L", "BOTH", "SELL", "STOP",
       "&price=29000.0&stopPrice=28000.0&quantity=0.0100&reduceOnly=true&recvWindow=30000&priceProtect=true"
       "&timestamp=T"},
      {"Hedge", "S", "SHORT", "SELL", "TAKE_PROFIT",
       "&price=29000.0&stopPrice=28000.0&quantity=0.0100&recvWindow=30000&timestamp=T"},
      {"OneWay", "L", "BOTH", "SELL", "TAKE_PROFIT_MARKET",
       "&closePosition=true&stopPrice=28000.0&recvWindow=30000&timestamp=T"},
      {"Hedge", "L", "LONG", "SELL", "TRAILING_STOP_MARKET",
       "&price=29000.0&quantity=0.0100&callbackRate=1&recvWindow=30000&timestamp=T"},
  };
  ConsoleCapture capture;
  for (const auto& c : cases) {
    POSITION_MODE = c.mode;
    DIRECTION = c.direction;
    sim().ClearRequestLog();
    CreateOrderBingXFutures(c.position_side, c.side, c.type, "29000.0", "0.0100", "28000.0", "");
    EXPECT_EQ(Masked(LastRequest().body), "symbol=BTC-USDT&positionSide=" + std::string(c.position_side) +
                                              "&side=" + c.side + "&type=" + c.type + c.tail)
        << c.mode << " " << c.direction << " " << c.type;
  }

  // The engine's client order id travels in the form BingX keeps it (lower case).
  POSITION_MODE = "OneWay";
  DIRECTION = "L";
  const std::string id = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0100", "Vx1-L2_AB");
  EXPECT_EQ(Field(LastRequest().body, "clientOrderId"), "vx1-l2_ab");
  EXPECT_EQ(Order(id)["clientOrderId"], "vx1-l2_ab");
  EXPECT_EQ(FindOrderBingXFutures("Vx1-L2_AB"), id);
  EXPECT_EQ(FindOrderBingXFutures("vx1-l2-other"), "NO");
  // The same id again is refused by the exchange: never a second copy.
  EXPECT_EQ(CreateOrderBingXFutures("BOTH", "BUY", "LIMIT", "29000.0", "0.0100", "0", "vx1-l2_ab"), "FALSE");
  Drop("/openApi/swap/v2/trade/order");
  EXPECT_EQ(FindOrderBingXFutures("Vx1-L2_AB"), "FALSE");

  // Code 0 with an empty "data" or an id through a double: no id to take, the outcome unknown.
  Answer("POST", "/openApi/swap/v2/trade/order", {{"code", 0}, {"msg", ""}, {"data", Json::object()}});
  EXPECT_EQ(CreateOrderBingXFutures("BOTH", "BUY", "LIMIT", "29000.0", "0.0100", "0", ""), "FALSE");
  Answer("POST", "/openApi/swap/v2/trade/order",
         {{"code", 0}, {"msg", ""}, {"data", {{"order", {{"orderId", 1.7360124494981235e18}}}}}});
  EXPECT_EQ(CreateOrderBingXFutures("BOTH", "BUY", "LIMIT", "29000.0", "0.0100", "0", ""), "FALSE");
  Answer("POST", "/openApi/swap/v2/trade/order",
         {{"code", 0}, {"msg", ""}, {"data", {{"order", {{"orderId", "1736012449498123457"}}}}}});
  EXPECT_EQ(CreateOrderBingXFutures("BOTH", "BUY", "LIMIT", "29000.0", "0.0100", "0", ""), "1736012449498123457");
}

// Ids above 2^53 (odd, so a double cannot hold them) come back digit for digit through
// create, the open-order lists, the check and the cancel.
TEST_F(BingXFutures, LargeIdsRoundTrip) {
  ConsoleCapture capture;
  TIME_FIRST_ORDER = NowUtcMs() - 1000;
  // A position to close, so the one-way take-profit (reduce only) is accepted.
  sim().Call("position", {{"symbol", kSymbol}, {"amount", "0.0100"}, {"entry_price", "30000"}});
  const std::string open = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0100");
  const std::string close = Place("BOTH", "SELL", "LIMIT", "31000.0", "0.0100");
  const int64_t two_to_53 = int64_t{1} << 53;
  EXPECT_GT(std::stoll(open), two_to_53);
  EXPECT_EQ(std::stoll(open) % 2, 1);
  EXPECT_EQ(open, Order(open)["orderId"].dump());
  EXPECT_TRUE(LoadAllOrdersBingXFutures());
  EXPECT_EQ(OPEN_POSITION_ORDERS, std::vector<std::string>{open});
  EXPECT_EQ(CLOSE_POSITION_ORDERS, std::vector<std::string>{close});
  EXPECT_FALSE(CheckOrderFuturesBingX(open));
  EXPECT_TRUE(CancelOrderBingXFutures(open));
  EXPECT_EQ(Order(open)["status"], "CANCELED");
  EXPECT_TRUE(CheckOrderFuturesBingX(open));
}

TEST_F(BingXFutures, CheckKnowsEveryFinishedState) {
  ConsoleCapture capture;
  const std::string open = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0200");
  EXPECT_FALSE(CheckOrderFuturesBingX(open));
  Switches({{"pending_status", true}});
  EXPECT_FALSE(CheckOrderFuturesBingX(open));  // PENDING is open
  sim().Fill(std::stoll(open), "0.0100");
  EXPECT_FALSE(CheckOrderFuturesBingX(open));  // PARTIALLY_FILLED
  sim().Fill(std::stoll(open));
  EXPECT_TRUE(CheckOrderFuturesBingX(open));  // FILLED

  for (bool cancelled_spelling : {false, true}) {
    Switches({{"query_cancelled", cancelled_spelling}});
    const std::string id = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0100");
    sim().CancelOrder(std::stoll(id));
    EXPECT_TRUE(CheckOrderFuturesBingX(id)) << cancelled_spelling;
  }
  for (const char* status : {"EXPIRED", "FAILED"}) {
    const std::string id = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0100");
    sim().CancelOrder(std::stoll(id), status);
    EXPECT_EQ(Order(id)["status"], status);
    EXPECT_TRUE(CheckOrderFuturesBingX(id)) << status;
  }
  // An order the exchange does not know is finished; only a failed request is not.
  EXPECT_TRUE(CheckOrderFuturesBingX("8389765500000099999"));
  Drop("/openApi/swap/v2/trade/order");
  EXPECT_FALSE(CheckOrderFuturesBingX("8389765500000099999"));
}

TEST_F(BingXFutures, CancelIsDoneWhenTheOrderIsGone) {
  ConsoleCapture capture;
  // The echo may still show the state before the cancel: the same id with code 0 is done.
  for (const char* echo : {"CANCELLED", "CANCELED", "PENDING"}) {
    Switches({{"cancel_status", echo}});
    const std::string id = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0100");
    EXPECT_TRUE(CancelOrderBingXFutures(id)) << echo;
    EXPECT_EQ(Order(id)["status"], "CANCELED");
  }
  // Filled before the cancel: "already finished" is done, with its lines.
  const std::string filled = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0100");
  sim().Fill(std::stoll(filled));
  capture.Clear();
  EXPECT_TRUE(CancelOrderBingXFutures(filled));
  EXPECT_EQ(capture.Texts(), (std::vector<std::string>{" >>> CancelOrderBingXFutures", " Error code : 109422",
                                                       " Error msg : order is already filled"}));
  // Gone for another reason: not cancelled here; the engine's check decides.
  EXPECT_FALSE(CancelOrderBingXFutures(filled.substr(0, filled.size() - 1) + "0"));
  // The older answer: another id echoed, decided by status and quantities.
  Answer("DELETE", "/openApi/swap/v2/trade/order",
         {{"code", 0},
          {"msg", ""},
          {"data", {{"order", {{"orderId", 1}, {"status", "NEW"}, {"origQty", "1"}, {"executedQty", "1"}}}}}});
  EXPECT_TRUE(CancelOrderBingXFutures("5"));
  Answer("DELETE", "/openApi/swap/v2/trade/order",
         {{"code", 0},
          {"msg", ""},
          {"data", {{"order", {{"orderId", 1}, {"status", "NEW"}, {"origQty", "1"}, {"executedQty", "0"}}}}}});
  EXPECT_FALSE(CancelOrderBingXFutures("5"));
}

TEST_F(BingXFutures, CancelAll) {
  ConsoleCapture capture;
  Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0100");
  EXPECT_TRUE(CancelAllOpenOrdersFuturesBingX());
  EXPECT_TRUE(sim().OpenOrders(kSymbol).empty());
  EXPECT_EQ(capture.Texts().back(), " >>> CancelAllOpenOrdersFutures");

  // Nothing open, answered with an error code: none left is done.
  Switches({{"cancel_all_nothing_code", 80017}});
  capture.Clear();
  EXPECT_TRUE(CancelAllOpenOrdersFuturesBingX());
  EXPECT_EQ(capture.Texts()[1], " Error code : 80017");
  // A refusal while orders are open is not done.
  Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0100");
  Answer("DELETE", "/openApi/swap/v2/trade/allOpenOrders", {{"code", 100410}, {"msg", "rate limited"}});
  EXPECT_FALSE(CancelAllOpenOrdersFuturesBingX());
  Drop("/openApi/swap/v2/trade/allOpenOrders");
  EXPECT_FALSE(CancelAllOpenOrdersFuturesBingX());
  EXPECT_EQ(sim().OpenOrders(kSymbol).size(), 1u);
}

// BingX renamed its codes on 2025-10-16: the exchange answers today's, and an answer in the
// older form still decides the same way.
TEST_F(BingXFutures, RenamedCodesCountInBothForms) {
  for (bool old_codes : {false, true}) {
    SCOPED_TRACE(old_codes ? "old codes" : "today's codes");
    Switches({{"old_codes", old_codes}});
    ConsoleCapture capture;
    // A lookup of an order the exchange does not know: definitely none, without lines.
    EXPECT_EQ(FindOrderBingXFutures("vx-none"), "NO");
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{" >>> FindOrderBingXFutures"});
    // A check of it: finished.
    capture.Clear();
    EXPECT_TRUE(CheckOrderFuturesBingX("8389765500000099999"));
    ASSERT_GE(capture.Texts().size(), 2u);
    EXPECT_EQ(capture.Texts()[1], old_codes ? " Error code : 80016" : " Error code : 109421");
    // A cancel of an order filled meanwhile: gone from the book.
    const std::string filled = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0100");
    sim().Fill(std::stoll(filled));
    capture.Clear();
    EXPECT_TRUE(CancelOrderBingXFutures(filled));
    ASSERT_GE(capture.Texts().size(), 2u);
    EXPECT_EQ(capture.Texts()[1], old_codes ? " Error code : 80018" : " Error code : 109422");
  }
  // Every code of each meaning, today's and the older ones.
  ConsoleCapture capture;
  const auto answer_with = [](const std::string& method, int code) {
    Answer(method, "/openApi/swap/v2/trade/order", {{"code", code}, {"msg", "refused"}});
  };
  for (int code : {109422, 80018, 80017}) {
    answer_with("DELETE", code);
    EXPECT_TRUE(CancelOrderBingXFutures("5")) << code;
    answer_with("GET", code);
    EXPECT_TRUE(CheckOrderFuturesBingX("5")) << code;
  }
  for (int code : {109421, 80016}) {
    answer_with("GET", code);
    EXPECT_EQ(FindOrderBingXFutures("vx-1"), "NO") << code;
  }
  // The rate limit leaves a create's outcome unknown.
  for (int code : {109429, 100410, 100409}) {
    answer_with("POST", code);
    EXPECT_EQ(CreateOrderBingXFutures("BOTH", "BUY", "LIMIT", "29000.0", "0.0100", "0", "vx-rl"), "FALSE") << code;
  }
}

TEST_F(BingXFutures, PositionModeReadBack) {
  ConsoleCapture capture;
  EXPECT_EQ(GetPositionModeBingX(), "OneWay");
  sim().Call("account", {{"dual_side", true}});
  EXPECT_EQ(GetPositionModeBingX(), "Hedge");
  // Another word, a refusal or no answer: no mode.
  Answer("GET", "/openApi/swap/v1/positionSide/dual",
         {{"code", 0}, {"msg", ""}, {"data", {{"dualSidePosition", "both"}}}});
  EXPECT_EQ(GetPositionModeBingX(), "");
  Answer("GET", "/openApi/swap/v1/positionSide/dual", {{"code", 100001}, {"msg", "Signature verification failed"}});
  EXPECT_EQ(GetPositionModeBingX(), "");
  Drop("/openApi/swap/v1/positionSide/dual");
  EXPECT_EQ(GetPositionModeBingX(), "");
}

// A cancel-all that names orders it could not cancel is not done while one of the bot's
// stands; the engine asks again.
TEST_F(BingXFutures, CancelAllWithFailedOrdersIsDoneOnlyWhenNothingOfTheBotsIsLeft) {
  ConsoleCapture capture;
  Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0100");
  Place("BOTH", "BUY", "LIMIT", "28000.0", "0.0100");
  Switches({{"cancel_all_fails", 1}});
  capture.Clear();
  EXPECT_FALSE(CancelAllOpenOrdersFuturesBingX());
  EXPECT_EQ(sim().OpenOrders(kSymbol).size(), 1u);
  ASSERT_GE(capture.Texts().size(), 3u);
  EXPECT_EQ(capture.Texts()[1], " Error code : 80019");
  EXPECT_EQ(capture.Texts()[2], " Error msg : The order is being processed, please try again later");
  Switches({{"cancel_all_fails", 0}});
  EXPECT_TRUE(CancelAllOpenOrdersFuturesBingX());
  EXPECT_TRUE(sim().OpenOrders(kSymbol).empty());

  // Hedge: an order of the other direction that stands is not the bot's.
  sim().Call("account", {{"dual_side", true}});
  POSITION_MODE = "Hedge";
  Place("SHORT", "SELL", "LIMIT", "31000.0", "0.0100");
  Place("LONG", "BUY", "LIMIT", "29000.0", "0.0100");
  Switches({{"cancel_all_fails", 1}});
  EXPECT_TRUE(CancelAllOpenOrdersFuturesBingX());
  ASSERT_EQ(sim().OpenOrders(kSymbol).size(), 1u);
  EXPECT_EQ(sim().OpenOrders(kSymbol)[0]["positionSide"], "SHORT");
  // A read that fails after the failed cancel is not done either.
  Place("LONG", "BUY", "LIMIT", "29000.0", "0.0100");
  Switches({{"cancel_all_fails", 2}});
  Drop("/openApi/swap/v2/trade/openOrders");
  EXPECT_FALSE(CancelAllOpenOrdersFuturesBingX());
}

// As on Binance: a request that got no answer prints the guard's line.
TEST_F(BingXFutures, NoAnswerPrintsTheGuardsLine) {
  ConsoleCapture capture;
  Drop("/openApi/swap/v2/quote/ticker");
  EXPECT_FALSE(MarketBingXFutures());
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_EQ(capture.Lines()[1].color, kLightRed);
  EXPECT_TRUE(capture.Texts()[1].starts_with(" ! ERROR > no answer from the exchange: ")) << capture.Texts()[1];
  EXPECT_TRUE(capture.Texts()[1].ends_with(" MarketBingXFutures")) << capture.Texts()[1];
  EXPECT_EQ(ConsoleCurrentColor(), kWhite);

  // An unknown symbol is refused with BingX's code for it.
  BASE_ASSET = "ETH";
  capture.Clear();
  EXPECT_FALSE(MarketBingXFutures());
  ASSERT_GE(capture.Texts().size(), 2u);
  EXPECT_EQ(capture.Texts()[1], " Error code : 109425");
}

// As on Binance: after the exchange's rate limit the next request waits HTTP_TIMEOUT at least.
TEST_F(BingXFutures, RateLimitHoldsTheNextRequestBackForTheBotsPause) {
  ConsoleCapture capture;
  HTTP_TIMEOUT = 700;
  // A signed request without a pause of its own, so only the backoff keeps them apart.
  for (int code : {109429, 100410}) {
    SCOPED_TRACE(code);
    Answer("POST", "/openApi/swap/v2/trade/marginType", {{"code", code}, {"msg", "rate limitation"}});
    sim().ClearRequestLog();
    EXPECT_FALSE(ChangeMarginTypeBingX());
    EXPECT_TRUE(ChangeMarginTypeBingX());
    const auto log = sim().RequestLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_GE(log[1].time_ms - log[0].time_ms, 700);
  }
}

}  // namespace

namespace {

// The state of one order by its id or its client order id (in the form BingX keeps it).
// "Order not exist" answers the read under its code since 2025-10-16 (109421) and under
// the old one (80016), without error lines; any other refusal is no answer.
TEST_F(BingXFutures, OrderStateByIdOrClientOrderId) {
  ConsoleCapture capture;
  const std::string id = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0100", "Vx1-T1");
  EXPECT_EQ(GetOrderStateBingXFutures(id, "").state, OrderState::kOpen);
  EXPECT_EQ(Masked(LastRequest().target),
            "/openApi/swap/v2/trade/order?symbol=BTC-USDT&orderId=" + id + "&timestamp=T&signature=S");
  EXPECT_EQ(GetOrderStateBingXFutures("", "Vx1-T1").state, OrderState::kOpen);
  EXPECT_EQ(GetOrderStateBingXFutures("", "Vx1-T1").order_id, id);
  EXPECT_EQ(Masked(LastRequest().target),
            "/openApi/swap/v2/trade/order?symbol=BTC-USDT&clientOrderId=vx1-t1&timestamp=T&signature=S");
  sim().Call("fill", {{"order_id", std::stoll(id)}, {"qty", "0.004"}});
  EXPECT_EQ(GetOrderStateBingXFutures(id, "").state, OrderState::kOpen);
  sim().CancelOrder(std::stoll(id));
  EXPECT_EQ(GetOrderStateBingXFutures(id, "").state, OrderState::kPartlyFilled);
  const std::string filled = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0100");
  sim().Call("fill", {{"order_id", std::stoll(filled)}});
  EXPECT_EQ(GetOrderStateBingXFutures(filled, "").state, OrderState::kFilled);
  const std::string cancelled = Place("BOTH", "BUY", "LIMIT", "29000.0", "0.0100");
  sim().CancelOrder(std::stoll(cancelled));
  EXPECT_EQ(GetOrderStateBingXFutures(cancelled, "").state, OrderState::kEndedUnfilled);

  for (int code : {109421, 80016}) {
    Answer("GET", "/openApi/swap/v2/trade/order",
           {{"code", code}, {"msg", "order not exist"}, {"data", Json::object()}});
    EXPECT_EQ(GetOrderStateBingXFutures("", "vx1-t9").state, OrderState::kUnknown) << code;
  }
  for (const std::string& text : capture.Texts()) EXPECT_EQ(text.find("Error code"), std::string::npos) << text;
  Answer("GET", "/openApi/swap/v2/trade/order", {{"code", 100001}, {"msg", "Signature verification failed"}});
  EXPECT_EQ(GetOrderStateBingXFutures(filled, "").state, OrderState::kReadFailed);
  Drop("/openApi/swap/v2/trade/order");
  EXPECT_EQ(GetOrderStateBingXFutures(filled, "").state, OrderState::kReadFailed);
}

}  // namespace
