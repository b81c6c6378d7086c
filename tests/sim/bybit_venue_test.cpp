// The Bybit venue as v5 answers today: the pre-v5 paths are offline, signed requests are
// judged by key, signature and time window with Bybit's own refusals (status 200 and a
// retCode), and lists come newest first in pages.
#include <gtest/gtest.h>
#include <httplib.h>

#include <set>
#include <string>
#include <utility>

#include "sim/binance_auth.h"
#include "sim/sim_client.h"
#include "sim_http.h"

namespace {

using simtest::Reply;
using vexlor::sim::Json;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

class BybitVenue : public ::testing::Test {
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
  void SetUp() override {
    sim().Reset();
    MoveVenueClock(0);
    sim().AddSymbol("BTCUSDT", "BTC", "USDT");
    sim().SetPrice("BTCUSDT", "100.00", "100.01");
    sim().SetBalance("USDT", "1000");
  }
  static const SimServer& sim() { return *sim_; }

  // The venue's clock runs `offset_ms` ahead of ours. Signed() stamps its requests by the
  // venue's clock, as a client that keeps to the exchange's time does, so that moving the
  // clock far on (past an acknowledgement delay) leaves them inside the receive window.
  static void MoveVenueClock(int64_t offset_ms) {
    venue_clock_offset_ms_ = offset_ms;
    sim().SetClockOffset(offset_ms);
  }
  static inline int64_t venue_clock_offset_ms_ = 0;

  // A v5 signed GET with the given time stamp and signature (computed when empty).
  static Reply SignedGet(const std::string& query, int64_t timestamp, std::string signature = "",
                         const std::string& key = "") {
    const std::string api_key = key.empty() ? sim().ApiKey() : key;
    const std::string stamp = std::to_string(timestamp);
    if (signature.empty()) signature = vexlor::sim::HmacSha256Hex(sim().ApiSecret(), stamp + api_key + "5000" + query);
    httplib::Client client(sim().BaseUrl());
    client.set_ca_cert_path(sim().CaFile().c_str());
    client.enable_server_certificate_verification(true);
    const httplib::Headers headers = {{"X-BAPI-API-KEY", api_key},
                                      {"X-BAPI-SIGN", signature},
                                      {"X-BAPI-TIMESTAMP", stamp},
                                      {"X-BAPI-RECV-WINDOW", "5000"},
                                      {"X-BAPI-SIGN-TYPE", "2"}};
    auto result = client.Get(("/v5/account/wallet-balance?" + query).c_str(), headers);
    if (!result) return Reply{};
    return Reply{result->status, result->body};
  }

  // A v5 signed request as the bot sends it: GET with `payload` as the query, POST with it
  // as the JSON body.
  static Json Signed(const std::string& method, const std::string& path, const std::string& payload) {
    const std::string stamp = std::to_string(simtest::NowMs() + venue_clock_offset_ms_);
    const std::string signature =
        vexlor::sim::HmacSha256Hex(sim().ApiSecret(), stamp + sim().ApiKey() + "5000" + payload);
    httplib::Client client(sim().BaseUrl());
    client.set_ca_cert_path(sim().CaFile().c_str());
    client.enable_server_certificate_verification(true);
    const httplib::Headers headers = {{"X-BAPI-API-KEY", sim().ApiKey()},
                                      {"X-BAPI-SIGN", signature},
                                      {"X-BAPI-TIMESTAMP", stamp},
                                      {"X-BAPI-RECV-WINDOW", "5000"},
                                      {"X-BAPI-SIGN-TYPE", "2"}};
    auto result = method == "GET" ? client.Get((path + "?" + payload).c_str(), headers)
                                  : client.Post(path.c_str(), headers, payload, "application/json");
    EXPECT_TRUE(result) << path;
    if (!result) return Json();
    EXPECT_EQ(result->status, 200) << result->body;
    return Json::parse(result->body);
  }
  static Json Linear(const std::string& control, Json arguments) {
    arguments["category"] = "linear";
    return sim().Call(control, arguments);
  }
  static void AddPerpetual() {
    Linear("symbol", {{"symbol", "BTCUSDT"},
                      {"base", "BTC"},
                      {"quote", "USDT"},
                      {"tick_size", "0.10"},
                      {"step_size", "0.001"},
                      {"min_qty", "0.001"},
                      {"min_notional", "5"}});
    Linear("price", {{"symbol", "BTCUSDT"}, {"bid", "30000.00"}, {"ask", "30000.10"}});
    Linear("balance", {{"asset", "USDT"}, {"free", "10000"}});
  }

 private:
  static SimServer* sim_;
};

SimServer* BybitVenue::sim_ = nullptr;

TEST_F(BybitVenue, PreV5PathsAreOffline) {
  for (const char* target :
       {"/spot/quote/v1/kline?symbol=BTCUSDT&interval=1h&limit=7", "/spot/quote/v1/depth?symbol=BTCUSDT&limit=5",
        "/spot/quote/v1/ticker/24hr", "/v2/public/tickers", "/public/linear/kline?symbol=BTCUSDT&interval=60&from=1"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(simtest::Send(sim(), "GET", target, "", "", "bybit").status, 404);
  }
  EXPECT_EQ(simtest::Send(sim(), "GET", "/v5/market/orderbook?category=spot&symbol=BTCUSDT", "", "", "bybit").status,
            200);
}

TEST_F(BybitVenue, SignedRequestsAreJudgedByKeySignatureAndWindow) {
  const std::string query = "accountType=UNIFIED&coin=USDT";
  // Each stamp is taken as its request leaves, well off the window's edges, so that a slow
  // handshake cannot move a request across one.
  const struct {
    const char* name;
    int64_t stamp_ahead_ms;
    std::string signature;
    std::string key;
    int64_t code;
  } cases[] = {
      {"fresh", 0, "", "", 0},
      {"3 s old, inside the window", -3000, "", "", 0},
      {"8 s old", -8000, "", "", 10002},
      {"5 s ahead", 5000, "", "", 10002},
      {"wrong signature", 0, std::string(64, 'a'), "", 10004},
      {"unknown key", 0, "", "otherkey", 10003},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = SignedGet(query, simtest::NowMs() + c.stamp_ahead_ms, c.signature, c.key);
    EXPECT_EQ(reply.status, 200);
    const Json body = reply.json();
    EXPECT_EQ(body["retCode"], c.code) << reply.body;
    if (c.code != 0) {
      EXPECT_EQ(body["result"], Json::object());
    }
  }
  // Without the key headers at all: 401.
  EXPECT_EQ(simtest::Send(sim(), "GET", "/v5/account/wallet-balance?" + query, "", "", "bybit").status, 401);
}

TEST_F(BybitVenue, NumbersAreStringsAndIdsNineteenDigits) {
  const Reply reply = SignedGet("accountType=UNIFIED&coin=USDT", simtest::NowMs());
  const Json coin = reply.json()["result"]["list"][0]["coin"][0];
  EXPECT_EQ(coin["walletBalance"], "1000");
  EXPECT_EQ(coin["availableToWithdraw"], "1000");
  EXPECT_EQ(coin["marginCollateral"], true);
  const Json book =
      simtest::Send(sim(), "GET", "/v5/market/orderbook?category=spot&symbol=BTCUSDT&limit=1", "", "", "bybit").json();
  EXPECT_EQ(book["result"]["b"], Json::parse(R"([["100","1"]])"));
  EXPECT_EQ(book["result"]["a"], Json::parse(R"([["100.01","1"]])"));
}

// The docs type positionIdx, mode and tradeMode as integers and reduceOnly and
// closeOnTrigger as booleans: the same value as a string is Bybit's parameter error.
TEST_F(BybitVenue, MembersOfADocumentedTypeAreRefusedInAnother) {
  AddPerpetual();
  const std::string order = R"("category":"linear","orderType":"Limit","price":"29000","qty":"0.010",)"
                            R"("side":"Buy","symbol":"BTCUSDT","timeInForce":"GTC")";
  const struct {
    const char* name;
    const char* path;
    std::string body;
    int64_t code;
  } cases[] = {
      {"mode as text", "/v5/position/switch-mode", R"({"category":"linear","symbol":"BTCUSDT","mode":"3"})", 10001},
      {"mode as integer (not modified)", "/v5/position/switch-mode",
       R"({"category":"linear","symbol":"BTCUSDT","mode":0})", 110025},
      {"typed order", "/v5/order/create",
       "{" + order + R"(,"positionIdx":0,"reduceOnly":false,"closeOnTrigger":false})", 0},
      {"positionIdx as text", "/v5/order/create", "{" + order + R"(,"positionIdx":"0"})", 10001},
      {"reduceOnly as text", "/v5/order/create", "{" + order + R"(,"reduceOnly":"false"})", 10001},
      {"closeOnTrigger as text", "/v5/order/create", "{" + order + R"(,"closeOnTrigger":"false"})", 10001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json answer = Signed("POST", c.path, c.body);
    EXPECT_EQ(answer["retCode"], c.code) << answer.dump();
  }
}

// Bybit acknowledges a cancel before it takes effect and shows a fill in its order reads
// after the balances: with ack_delay_ms the venue does the same, on the venue's clock.
TEST_F(BybitVenue, AcknowledgementsComeAheadOfTheirEffect) {
  sim().SetBalance("BTC", "1");
  sim().Call("switches", {{"ack_delay_ms", 30000}});
  const auto create = [](const std::string& side, const std::string& price) {
    const Json answer = Signed("POST", "/v5/order/create",
                               R"({"category":"spot","orderType":"Limit","price":")" + price +
                                   R"(","qty":"0.5","side":")" + side + R"(","symbol":"BTCUSDT"})");
    return answer["result"]["orderId"].get<std::string>();
  };
  const auto status = [](const std::string& id) {
    const Json list = Signed("GET", "/v5/order/realtime", "category=spot&orderId=" + id)["result"]["list"];
    return list.empty() ? std::string("unlisted") : list[0]["orderStatus"].get<std::string>();
  };
  const std::string buy = create("Buy", "90.00");
  const Json cancelled =
      Signed("POST", "/v5/order/cancel", R"({"category":"spot","orderId":")" + buy + R"(","symbol":"BTCUSDT"})");
  EXPECT_EQ(cancelled["retCode"], 0);
  EXPECT_EQ(status(buy), "New");
  EXPECT_EQ(sim().Balances()["USDT"]["locked"], "45.00000000");
  MoveVenueClock(35000);
  EXPECT_EQ(status(buy), "Cancelled");
  EXPECT_EQ(sim().Balances()["USDT"]["locked"], "0.00000000");

  // The sale fills at once in the balances; the order and execution reads show it later.
  const std::string sell = create("Sell", "101.00");
  sim().SetPrice("BTCUSDT", "101.00", "101.01");
  EXPECT_EQ(sim().Balances()["BTC"]["free"], "0.50000000");
  EXPECT_EQ(status(sell), "New");
  EXPECT_TRUE(Signed("GET", "/v5/execution/list", "category=spot&symbol=BTCUSDT")["result"]["list"].empty());
  MoveVenueClock(70000);
  EXPECT_EQ(status(sell), "Filled");
  EXPECT_EQ(Signed("GET", "/v5/execution/list", "category=spot&symbol=BTCUSDT")["result"]["list"].size(), 1u);
  MoveVenueClock(0);
}

// Bybit acknowledges a create before the order shows in its open-order list: with
// list_delay_ms an order asked for by its id is open at once, and the list shows it only
// once the delay has passed, spot and linear alike.
TEST_F(BybitVenue, NewOrdersAreListedAWhileAfterTheirAcknowledgement) {
  AddPerpetual();
  sim().Call("switches", {{"list_delay_ms", 30000}});
  struct Category {
    const char* name;
    const char* create;
  };
  const Category categories[] = {
      {"spot", R"({"category":"spot","orderType":"Limit","price":"90.00","qty":"0.5","side":"Buy",)"
               R"("symbol":"BTCUSDT"})"},
      {"linear", R"({"category":"linear","orderType":"Limit","positionIdx":0,"price":"29000","qty":"0.010",)"
                 R"("side":"Buy","symbol":"BTCUSDT"})"},
  };
  for (const Category& category : categories) {
    SCOPED_TRACE(category.name);
    const std::string id = Signed("POST", "/v5/order/create", category.create)["result"]["orderId"].get<std::string>();
    const std::string query = std::string("category=") + category.name + "&symbol=BTCUSDT";
    EXPECT_TRUE(Signed("GET", "/v5/order/realtime", query)["result"]["list"].empty());
    const Json by_id = Signed("GET", "/v5/order/realtime", query + "&orderId=" + id)["result"]["list"];
    ASSERT_EQ(by_id.size(), 1u);
    EXPECT_EQ(by_id[0]["orderStatus"], "New");
    MoveVenueClock(35000);
    const Json listed = Signed("GET", "/v5/order/realtime", query)["result"]["list"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["orderId"], id);
    MoveVenueClock(0);
  }
}

// The delay belongs to the create: orders listed before it was switched on stay listed,
// and switching it off lists the orders still waiting at once.
TEST_F(BybitVenue, TheListingDelayIsTheOneInForceAtTheCreate) {
  AddPerpetual();
  const std::string before =
      Signed("POST", "/v5/order/create",
             R"({"category":"linear","orderType":"Limit","positionIdx":0,"price":"29000","qty":"0.010",)"
             R"("side":"Buy","symbol":"BTCUSDT"})")["result"]["orderId"]
          .get<std::string>();
  sim().Call("switches", {{"list_delay_ms", 30000}});
  Signed("POST", "/v5/order/create",
         R"({"category":"linear","orderType":"Limit","positionIdx":0,"price":"28000","qty":"0.010",)"
         R"("side":"Buy","symbol":"BTCUSDT"})");
  const auto listed = [] {
    return Signed("GET", "/v5/order/realtime", "category=linear&symbol=BTCUSDT")["result"]["list"];
  };
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_EQ(listed()[0]["orderId"], before);
  sim().Call("switches", {{"list_delay_ms", 0}});
  EXPECT_EQ(listed().size(), 2u);
}

TEST_F(BybitVenue, ALinearCancelAllTakesEffectAfterItsAcknowledgement) {
  AddPerpetual();
  sim().Call("switches", {{"ack_delay_ms", 30000}});
  const Json created =
      Signed("POST", "/v5/order/create",
             R"({"category":"linear","orderType":"Limit","positionIdx":0,"price":"29000","qty":"0.010",)"
             R"("side":"Buy","symbol":"BTCUSDT"})");
  ASSERT_EQ(created["retCode"], 0) << created.dump();
  const auto open_orders = [] {
    return Signed("GET", "/v5/order/realtime", "category=linear&symbol=BTCUSDT")["result"]["list"].size();
  };
  const Json cancelled = Signed("POST", "/v5/order/cancel-all", R"({"category":"linear","symbol":"BTCUSDT"})");
  EXPECT_EQ(cancelled["result"]["success"], "1");
  EXPECT_EQ(cancelled["result"]["list"].size(), 1u);
  EXPECT_EQ(open_orders(), 1u);
  MoveVenueClock(35000);
  EXPECT_EQ(open_orders(), 0u);
  MoveVenueClock(0);
}

// success "0": Bybit took the request and cancelled nothing.
TEST_F(BybitVenue, ACancelAllMayCancelNothing) {
  AddPerpetual();
  Signed("POST", "/v5/order/create",
         R"({"category":"linear","orderType":"Limit","positionIdx":0,"price":"29000","qty":"0.010",)"
         R"("side":"Buy","symbol":"BTCUSDT"})");
  sim().Call("switches", {{"cancel_all_success_zero", 1}});
  const Json first = Signed("POST", "/v5/order/cancel-all", R"({"category":"linear","symbol":"BTCUSDT"})");
  EXPECT_EQ(first["retCode"], 0);
  EXPECT_EQ(first["result"]["success"], "0");
  EXPECT_EQ(Linear("orders", {{"open", "true"}}).size(), 1u);
  EXPECT_EQ(Signed("POST", "/v5/order/cancel-all", R"({"category":"linear","symbol":"BTCUSDT"})")["result"]["success"],
            "1");
  EXPECT_TRUE(Linear("orders", {{"open", "true"}}).empty());
  EXPECT_THROW(sim().Call("switches", {{"no_such_switch", 1}}), std::exception);
}

// Linear order ids are UUIDs; an id Bybit never gave out is an order it does not know
// (retCode 0, an empty list); the linear tickers list every instrument.
TEST_F(BybitVenue, LinearIdsUnknownIdsAndTheTickerList) {
  AddPerpetual();
  Linear("ticker", {{"symbol", "ETHUSDT"}, {"last_price", "2000"}, {"volume", "10"}});
  const Json created = Signed("POST", "/v5/order/create",
                              R"({"category":"linear","orderType":"Limit","positionIdx":0,"price":"29000",)"
                              R"("qty":"0.010","side":"Buy","symbol":"BTCUSDT"})");
  const std::string id = created["result"]["orderId"].get<std::string>();
  ASSERT_EQ(id.size(), 36u) << id;
  for (size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[dash], '-') << id;
  const auto listed = [](const std::string& query) {
    const Json answer = Signed("GET", "/v5/order/realtime", query);
    EXPECT_EQ(answer["retCode"], 0) << answer.dump();
    return answer["result"]["list"].size();
  };
  EXPECT_EQ(listed("category=linear&orderId=" + id + "&symbol=BTCUSDT"), 1u);
  EXPECT_EQ(listed("category=linear&orderId=00000000-0000-4000-8000-000000000000&symbol=BTCUSDT"), 0u);
  EXPECT_EQ(listed("category=spot&orderId=1"), 0u);
  EXPECT_EQ(listed("category=spot&orderId=not-an-id"), 0u);
  const Json tickers =
      simtest::Send(sim(), "GET", "/v5/market/tickers?category=linear", "", "", "bybit").json()["result"]["list"];
  std::vector<std::string> symbols;
  for (const Json& ticker : tickers) symbols.push_back(ticker["symbol"]);
  EXPECT_EQ(symbols, (std::vector<std::string>{"BTCUSDT", "ETHUSDT"}));
}

// The traded perpetual's ticker takes its day from its book and its one-hour candles, as
// Bybit's from its trades: the price a day and an hour ago, the range and the volumes. A
// client that reads only the members finds the change they imply, and every member is a
// string, as the docs give them.
TEST_F(BybitVenue, TradedPerpetualTickerHasTheDayOfItsBookAndCandles) {
  AddPerpetual();
  // The oldest candle opened 24 hours before the current one: not part of the day.
  Json candles = Json::array({Json::array({"10000", "90000", "5000", "20000", "1000"}),
                              Json::array({"29000", "29100", "28500", "29050", "2"})});
  for (int hour = 0; hour < 22; ++hour) candles.push_back(Json::array({"29500", "29500", "29500", "29500", "1"}));
  candles.push_back(Json::array({"29800", "30500", "29700", "30000", "3"}));
  Linear("candles", {{"symbol", "BTCUSDT"}, {"interval", "1h"}, {"candles", candles}});
  const std::pair<const char*, const char*> expected[] = {
      {"lastPrice", "30000"},     {"markPrice", "30000.05"},        {"indexPrice", "30000.05"},
      {"prevPrice24h", "29000"},  {"price24hPcnt", "0.034482"},     {"highPrice24h", "30500"},
      {"lowPrice24h", "28500"},   {"prevPrice1h", "29800"},         {"volume24h", "27"},
      {"turnover24h", "797100"},  {"openInterestValue", "30000050"}, {"bid1Price", "30000"},
      {"ask1Price", "30000.1"},
  };
  const std::set<std::string> documented = {
      "symbol",       "lastPrice",    "indexPrice",        "markPrice",
      "prevPrice24h", "price24hPcnt", "highPrice24h",      "lowPrice24h",
      "prevPrice1h",  "openInterest", "openInterestValue", "turnover24h",
      "volume24h",    "fundingRate",  "nextFundingTime",   "predictedDeliveryPrice",
      "basisRate",    "basis",        "deliveryFeeRate",   "deliveryTime",
      "ask1Size",     "bid1Price",    "ask1Price",         "bid1Size",
      "preOpenPrice", "preQty",       "curPreListingPhase",
  };
  for (const char* query : {"category=linear&symbol=BTCUSDT", "category=linear"}) {
    SCOPED_TRACE(query);
    const Json list = simtest::Send(sim(), "GET", std::string("/v5/market/tickers?") + query, "", "", "bybit")
                          .json()["result"]["list"];
    ASSERT_EQ(list.size(), 1u);
    const Json& ticker = list[0];
    for (const auto& [member, value] : expected) EXPECT_EQ(ticker.value(member, ""), value) << member;
    std::set<std::string> members;
    for (const auto& [member, value] : ticker.items()) {
      members.insert(member);
      EXPECT_TRUE(value.is_string()) << member;
    }
    EXPECT_EQ(members, documented);
    const double last = std::stod(ticker["lastPrice"].get<std::string>());
    const double previous = std::stod(ticker["prevPrice24h"].get<std::string>());
    EXPECT_NEAR((last - previous) / previous, std::stod(ticker["price24hPcnt"].get<std::string>()), 1e-6);
  }
}

// Figures set by the ticker control stand on a traded perpetual as on any other.
TEST_F(BybitVenue, TickerControlSetsTheTradedPerpetualsFigures) {
  AddPerpetual();
  Linear("ticker", {{"symbol", "BTCUSDT"}, {"volume", "1500000"}, {"price_change_percent", "2.5"}});
  const Json ticker = simtest::Send(sim(), "GET", "/v5/market/tickers?category=linear&symbol=BTCUSDT", "", "", "bybit")
                          .json()["result"]["list"][0];
  EXPECT_EQ(ticker["volume24h"], "1500000");
  EXPECT_EQ(ticker["turnover24h"], "45000000000");
  EXPECT_EQ(ticker["price24hPcnt"], "0.025");
  EXPECT_EQ(ticker["bid1Price"], "30000");
}

}  // namespace
