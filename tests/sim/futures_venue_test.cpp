// Positions, orders and refusals of the Binance USD-M futures venue add up as on the exchange.
#include <gtest/gtest.h>

#include "sim_http.h"

namespace {

using simtest::SendSigned;
using vexlor::sim::Json;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

constexpr const char* kVenue = "binance_futures";

class FuturesVenue : public ::testing::Test {
 protected:
  explicit FuturesVenue(const char* venue = kVenue) : venue_(venue), sim{SimOptions{{venue}}} {}
  void SetUp() override {
    sim.AddSymbol("BTCUSDT", "BTC", "USDT", {{"price_precision", 2}});
    sim.SetPrice("BTCUSDT", "29999.90", "30000.10");
    sim.SetBalance("USDT", "10000");
    sim.SetFee("0");
  }
  simtest::Reply Signed(const std::string& method, const std::string& path, const std::string& params) {
    return SendSigned(sim, method, path, params, venue_);
  }
  Json Order(const std::string& params) {
    auto reply = Signed("POST", "/fapi/v1/order", "symbol=BTCUSDT&" + params);
    EXPECT_EQ(reply.status, 200) << params << " -> " << reply.body;
    return reply.json();
  }
  // The position entry of that side, as positionRisk lists it.
  Json Position(const std::string& side) {
    auto reply = Signed("GET", "/fapi/v2/positionRisk", "symbol=BTCUSDT");
    EXPECT_EQ(reply.status, 200) << reply.body;
    for (const auto& entry : reply.json()) {
      if (entry["positionSide"] == side) return entry;
    }
    ADD_FAILURE() << "no " << side << " entry in " << reply.body;
    return Json();
  }
  std::vector<std::string> Sides() {
    std::vector<std::string> sides;
    for (const auto& entry : Signed("GET", "/fapi/v2/positionRisk", "symbol=BTCUSDT").json()) {
      sides.push_back(entry["positionSide"]);
    }
    return sides;
  }
  std::string Wallet() {
    for (const auto& entry : Signed("GET", "/fapi/v2/balance", "").json()) {
      if (entry["asset"] == "USDT") return entry["balance"];
    }
    return "";
  }
  std::string venue_;
  SimServer sim;
};

// Commex still takes the conditional types on its order endpoint, where they trigger.
class CommexFuturesVenue : public FuturesVenue {
 protected:
  CommexFuturesVenue() : FuturesVenue("commex_futures") {}
};

TEST_F(FuturesVenue, OneWayOpenAddAndClose) {
  EXPECT_EQ(Sides(), std::vector<std::string>{"BOTH"});
  Json flat = Position("BOTH");
  EXPECT_EQ(flat["positionAmt"], "0.000");
  EXPECT_EQ(flat["entryPrice"], "0.0");
  EXPECT_EQ(flat["unRealizedProfit"], "0.00000000");

  Order("side=BUY&type=MARKET&quantity=0.010");  // at the ask, 30000.10
  sim.SetPrice("BTCUSDT", "30999.90", "31000.10");
  Order("side=BUY&type=LIMIT&timeInForce=GTC&quantity=0.010&price=31000.10");  // crosses: at the ask
  Json added = Position("BOTH");
  EXPECT_EQ(added["positionAmt"], "0.020");
  EXPECT_EQ(added["entryPrice"], "30500.1");
  EXPECT_EQ(added["markPrice"], "31000.00000000");
  EXPECT_EQ(added["unRealizedProfit"], "9.99800000");  // (31000 - 30500.1) x 0.02
  EXPECT_EQ(added["notional"], "620.0");

  // Part of it closed: the entry stays, the profit of the closed part is realised.
  Order("side=SELL&type=MARKET&quantity=0.005&reduceOnly=true");  // at the bid, 30999.90
  EXPECT_EQ(Position("BOTH")["positionAmt"], "0.015");
  EXPECT_EQ(Position("BOTH")["entryPrice"], "30500.1");
  EXPECT_EQ(Wallet(), "10002.49900000");  // + (30999.9 - 30500.1) x 0.005

  Order("side=SELL&type=MARKET&quantity=0.015&reduceOnly=true");
  Json closed = Position("BOTH");
  EXPECT_EQ(closed["positionAmt"], "0.000");
  EXPECT_EQ(closed["entryPrice"], "0.0");
  EXPECT_EQ(closed["unRealizedProfit"], "0.00000000");
  EXPECT_EQ(Wallet(), "10009.99600000");

  // A reduce-only order with nothing left to reduce is refused.
  auto refused = Signed("POST", "/fapi/v1/order", "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.010&reduceOnly=true");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, R"({"code":-2022,"msg":"ReduceOnly Order is rejected."})");
}

TEST_F(FuturesVenue, OneWaySellBeyondTheLongOpensAShortAtTheFillPrice) {
  Order("side=BUY&type=MARKET&quantity=0.010");
  Order("side=SELL&type=MARKET&quantity=0.030");  // at the bid, 29999.90
  Json position = Position("BOTH");
  EXPECT_EQ(position["positionAmt"], "-0.020");
  EXPECT_EQ(position["entryPrice"], "29999.9");
  sim.Call("mark", {{"symbol", "BTCUSDT"}, {"mark", "29000"}});
  EXPECT_EQ(Position("BOTH")["unRealizedProfit"], "19.99800000");  // (29000 - 29999.9) x -0.02
  EXPECT_EQ(Position("BOTH")["notional"], "-580.0");
}

TEST_F(FuturesVenue, HedgeShortOpenAddAndClose) {
  auto dual = Signed("POST", "/fapi/v1/positionSide/dual", "dualSidePosition=true");
  ASSERT_EQ(dual.status, 200);
  EXPECT_EQ(dual.body, R"({"code":200,"msg":"success"})");
  EXPECT_EQ(Sides(), (std::vector<std::string>{"LONG", "SHORT"}));

  Order("side=SELL&positionSide=SHORT&type=MARKET&quantity=0.010");  // at the bid, 29999.90
  Json resting = Order("side=SELL&positionSide=SHORT&type=LIMIT&timeInForce=GTC&quantity=0.010&price=30100.00");
  EXPECT_EQ(resting["status"], "NEW");
  sim.SetPrice("BTCUSDT", "30099.90", "30100.10");
  EXPECT_EQ(Position("SHORT")["positionAmt"], "-0.010");  // not crossed yet
  sim.SetPrice("BTCUSDT", "30100.00", "30100.20");
  sim.Call("mark", {{"symbol", "BTCUSDT"}, {"mark", "30000"}});
  Json added = Position("SHORT");
  EXPECT_EQ(added["positionAmt"], "-0.020");
  EXPECT_EQ(added["entryPrice"], "30049.95");
  EXPECT_EQ(added["unRealizedProfit"], "0.99900000");  // (30000 - 30049.95) x -0.02
  EXPECT_EQ(added["notional"], "-600.0");
  EXPECT_EQ(Position("LONG")["positionAmt"], "0.000");

  // A close larger than the position is refused; reduceOnly is not a hedge-mode parameter.
  auto too_large = Signed("POST", "/fapi/v1/order", "symbol=BTCUSDT&side=BUY&positionSide=SHORT&type=MARKET&quantity=0.030");
  EXPECT_EQ(too_large.body, R"({"code":-2022,"msg":"ReduceOnly Order is rejected."})");
  auto reduce_only = Signed("POST", "/fapi/v1/order",
                            "symbol=BTCUSDT&side=BUY&positionSide=SHORT&type=MARKET&quantity=0.010&reduceOnly=true");
  EXPECT_EQ(reduce_only.body, R"({"code":-1106,"msg":"Parameter 'reduceonly' sent when not required."})");

  Order("side=BUY&positionSide=SHORT&type=MARKET&quantity=0.010");  // at the ask, 30100.20
  EXPECT_EQ(Position("SHORT")["positionAmt"], "-0.010");
  EXPECT_EQ(Position("SHORT")["entryPrice"], "30049.95");
  Order("side=BUY&positionSide=SHORT&type=MARKET&quantity=0.010");
  EXPECT_EQ(Position("SHORT")["positionAmt"], "0.000");
  EXPECT_EQ(Position("SHORT")["entryPrice"], "0.0");
  EXPECT_EQ(Wallet(), "9998.99500000");  // two closes at 30100.20 against 30049.95: -0.5025 each
  auto trades = Signed("GET", "/fapi/v1/userTrades", "symbol=BTCUSDT").json();
  ASSERT_EQ(trades.size(), 4u);
  EXPECT_EQ(trades[3]["positionSide"], "SHORT");
  EXPECT_EQ(trades[3]["side"], "BUY");
  EXPECT_EQ(trades[3]["realizedPnl"], "-0.50250000");
}

TEST_F(FuturesVenue, TradesCarryTheCommissionInTheQuoteAsset) {
  sim.SetFee("0.0004");
  Order("side=BUY&type=MARKET&quantity=0.010");
  auto trades = Signed("GET", "/fapi/v1/userTrades", "symbol=BTCUSDT").json();
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_EQ(trades[0]["qty"], "0.010");
  EXPECT_EQ(trades[0]["quoteQty"], "300.00100");
  EXPECT_EQ(trades[0]["commission"], "0.12000040");
  EXPECT_EQ(trades[0]["commissionAsset"], "USDT");
  EXPECT_EQ(trades[0]["positionSide"], "BOTH");
  EXPECT_EQ(Wallet(), "9999.87999960");
}

TEST_F(FuturesVenue, RefusalsAsTheExchangeWordsThem) {
  const struct {
    const char* method;
    const char* path;
    const char* params;
    const char* answer;
  } cases[] = {
      {"POST", "/fapi/v1/positionSide/dual", "dualSidePosition=false", R"({"code":-4059,"msg":"No need to change position side."})"},
      {"POST", "/fapi/v1/marginType", "symbol=BTCUSDT&marginType=CROSSED", R"({"code":-4046,"msg":"No need to change margin type."})"},
      {"POST", "/fapi/v1/leverage", "symbol=BTCUSDT&leverage=200", R"({"code":-4028,"msg":"Leverage 200 is not valid"})"},
      {"POST", "/fapi/v1/order", "symbol=BTCUSDT&side=BUY&positionSide=LONG&type=MARKET&quantity=0.010",
       R"({"code":-4061,"msg":"Order's position side does not match user's setting."})"},
      {"POST", "/fapi/v1/order", "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&quantity=0.001&price=29000.00",
       R"({"code":-4164,"msg":"Order's notional must be no smaller than 100 (unless you choose reduce only)."})"},
      {"POST", "/fapi/v1/order", "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&quantity=0.010&price=29000.05",
       R"({"code":-4014,"msg":"Price not increased by tick size."})"},
      {"POST", "/fapi/v1/order", "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=10.000",
       R"({"code":-2019,"msg":"Margin is insufficient."})"},
      {"GET", "/fapi/v1/order", "symbol=BTCUSDT&orderId=1", R"({"code":-2013,"msg":"Order does not exist."})"},
      {"DELETE", "/fapi/v1/order", "symbol=BTCUSDT&orderId=1", R"({"code":-2011,"msg":"Unknown order sent."})"},
  };
  for (const auto& c : cases) {
    auto reply = Signed(c.method, c.path, c.params);
    EXPECT_EQ(reply.status, 400) << c.path << " " << c.params;
    EXPECT_EQ(reply.body, c.answer) << c.path << " " << c.params;
  }

  Order("side=BUY&type=MARKET&quantity=0.010");
  auto with_position = Signed("POST", "/fapi/v1/positionSide/dual", "dualSidePosition=true");
  EXPECT_EQ(with_position.body, R"({"code":-4068,"msg":"Position side cannot be changed if there exists position."})");
}

TEST_F(FuturesVenue, SettingsAnswers) {
  auto leverage = Signed("POST", "/fapi/v1/leverage", "symbol=BTCUSDT&leverage=7");
  EXPECT_EQ(leverage.body, R"({"leverage":7,"maxNotionalValue":"5000000","symbol":"BTCUSDT"})");
  EXPECT_EQ(Position("BOTH")["leverage"], "7");
  auto margin = Signed("POST", "/fapi/v1/marginType", "symbol=BTCUSDT&marginType=ISOLATED");
  EXPECT_EQ(margin.body, R"({"code":200,"msg":"success"})");
  EXPECT_EQ(Position("BOTH")["marginType"], "isolated");
}

TEST_F(FuturesVenue, MarketDataAndTheDeliveringAnswer) {
  auto book = simtest::Send(sim, "GET", "/fapi/v1/ticker/bookTicker?symbol=BTCUSDT", "", "", kVenue);
  ASSERT_EQ(book.status, 200);
  EXPECT_EQ(book.json()["bidPrice"], "29999.90");
  EXPECT_EQ(book.json()["askPrice"], "30000.10");

  auto info = simtest::Send(sim, "GET", "/fapi/v1/exchangeInfo", "", "", kVenue).json();
  const Json& filters = info["symbols"][0]["filters"];
  EXPECT_EQ(filters[0]["tickSize"], "0.10");
  EXPECT_EQ(filters[1]["minQty"], "0.001");
  EXPECT_EQ(filters[5]["filterType"], "MIN_NOTIONAL");
  EXPECT_EQ(filters[5]["notional"], "100");

  sim.SetCloses("BTCUSDT", "1h", {1, 2, 3});
  auto klines = simtest::Send(sim, "GET", "/fapi/v1/klines?symbol=BTCUSDT&limit=2&interval=1h", "", "", kVenue).json();
  ASSERT_EQ(klines.size(), 2u);
  EXPECT_EQ(klines[1][4], "3.00");

  sim.SetTicker("BTCUSDT", {{"volume", "1234.5"}, {"price_change_percent", "2.5"}});
  auto ticker = simtest::Send(sim, "GET", "/fapi/v1/ticker/24hr", "", "", kVenue).json();
  ASSERT_EQ(ticker.size(), 1u);
  EXPECT_EQ(ticker[0]["volume"], "1234.500");
  EXPECT_EQ(ticker[0]["priceChangePercent"], "2.500");

  sim.Call("delivering", {{"symbol", "BTCUSDT"}});
  auto delivering = simtest::Send(sim, "GET", "/fapi/v1/ticker/bookTicker?symbol=BTCUSDT", "", "", kVenue);
  EXPECT_EQ(delivering.status, 400);
  EXPECT_EQ(delivering.body,
            R"({"code":-4108,"msg":"Symbol is on delivering or delivered or settling or closed or pre-trading."})");
}

TEST_F(CommexFuturesVenue, ConditionalOrdersWorkOnceThePriceReachesThem) {
  Order("side=BUY&type=MARKET&quantity=0.020");
  auto immediate = Signed("POST", "/fapi/v1/order",
                          "symbol=BTCUSDT&side=SELL&type=STOP_MARKET&closePosition=true&stopPrice=30100.00");
  EXPECT_EQ(immediate.body, R"({"code":-2021,"msg":"Order would immediately trigger."})");

  // A take-profit becomes a limit order at its trigger and fills when the market crosses it.
  Json take_profit = Order("side=SELL&type=TAKE_PROFIT&quantity=0.010&price=31000.00&stopPrice=30900.00&reduceOnly=true");
  Order("side=SELL&type=STOP_MARKET&closePosition=true&stopPrice=29000.00");
  sim.SetPrice("BTCUSDT", "30899.90", "30900.10");
  auto open = Signed("GET", "/fapi/v1/openOrders", "symbol=BTCUSDT").json();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0]["type"], "LIMIT");
  EXPECT_EQ(open[0]["origType"], "TAKE_PROFIT");
  sim.SetPrice("BTCUSDT", "31000.00", "31000.20");
  EXPECT_EQ(Position("BOTH")["positionAmt"], "0.010");

  // The stop closes what is left at the market, whatever its size.
  sim.SetPrice("BTCUSDT", "28999.90", "29000.10");
  EXPECT_EQ(Position("BOTH")["positionAmt"], "0.000");
  EXPECT_TRUE(Signed("GET", "/fapi/v1/openOrders", "symbol=BTCUSDT").json().empty());
  auto trades = Signed("GET", "/fapi/v1/userTrades", "symbol=BTCUSDT").json();
  ASSERT_EQ(trades.size(), 3u);
  EXPECT_EQ(trades[1]["orderId"], take_profit["orderId"]);
  EXPECT_EQ(trades[1]["price"], "31000.00");
  EXPECT_EQ(trades[2]["price"], "28999.90");
  EXPECT_EQ(trades[2]["qty"], "0.010");

  // A trailing stop follows the top and sells once the price turns back by its rate.
  Order("side=BUY&type=MARKET&quantity=0.010");
  Order("side=SELL&type=TRAILING_STOP_MARKET&quantity=0.010&callbackRate=1&reduceOnly=true");
  sim.SetPrice("BTCUSDT", "30999.90", "31000.10");
  sim.SetPrice("BTCUSDT", "30700.00", "30700.20");  // 0.97 % below the top
  EXPECT_EQ(Position("BOTH")["positionAmt"], "0.010");
  sim.SetPrice("BTCUSDT", "30689.90", "30690.10");  // 1 % below 31000
  EXPECT_EQ(Position("BOTH")["positionAmt"], "0.000");
}

// Binance takes the conditional types only on its Algo Order API (since 2025-12-09).
TEST_F(FuturesVenue, ConditionalTypesLiveOnTheAlgoOrderApi) {
  for (const char* type : {"STOP", "STOP_MARKET", "TAKE_PROFIT", "TAKE_PROFIT_MARKET", "TRAILING_STOP_MARKET"}) {
    auto refused = Signed("POST", "/fapi/v1/order",
                          std::string("symbol=BTCUSDT&side=SELL&type=") + type + "&quantity=0.010&stopPrice=29000.00");
    EXPECT_EQ(refused.status, 400) << type;
    EXPECT_EQ(
        refused.body,
        R"({"code":-4120,"msg":"Order type not supported for this endpoint. Please use the Algo Order API endpoints instead."})")
        << type;
  }

  auto placed = Signed("POST", "/fapi/v1/algoOrder",
                       "algoType=CONDITIONAL&symbol=BTCUSDT&side=SELL&positionSide=BOTH&type=STOP&quantity=0.010"
                       "&price=28900.00&triggerPrice=29000.00");
  ASSERT_EQ(placed.status, 200) << placed.body;
  const Json order = placed.json();
  EXPECT_TRUE(order["algoId"].is_number_integer());
  EXPECT_EQ(order["algoType"], "CONDITIONAL");
  EXPECT_EQ(order["orderType"], "STOP");
  EXPECT_EQ(order["algoStatus"], "NEW");
  EXPECT_EQ(order["triggerPrice"], "29000.00");
  EXPECT_EQ(order["quantity"], "0.010");
  EXPECT_TRUE(order["createTime"].is_number_integer());
  // Not an order of the order endpoint: it rests apart, in its own list.
  EXPECT_TRUE(Signed("GET", "/fapi/v1/openOrders", "symbol=BTCUSDT").json().empty());
  auto open = Signed("GET", "/fapi/v1/openAlgoOrders", "symbol=BTCUSDT").json();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]["algoId"], order["algoId"]);

  const std::string algo_id = "algoId=" + order["algoId"].dump();
  EXPECT_EQ(Signed("GET", "/fapi/v1/algoOrder", algo_id).json()["algoStatus"], "NEW");
  auto cancelled = Signed("DELETE", "/fapi/v1/algoOrder", algo_id).json();
  EXPECT_EQ(cancelled["code"], "200");
  EXPECT_EQ(cancelled["msg"], "success");
  EXPECT_EQ(Signed("GET", "/fapi/v1/algoOrder", algo_id).json()["algoStatus"], "CANCELED");
  EXPECT_TRUE(Signed("GET", "/fapi/v1/openAlgoOrders", "symbol=BTCUSDT").json().empty());
  EXPECT_EQ(Signed("DELETE", "/fapi/v1/algoOrder", algo_id).body, R"({"code":-2011,"msg":"Unknown order sent."})");
  EXPECT_EQ(Signed("GET", "/fapi/v1/algoOrder", "algoId=5").body, R"({"code":-2013,"msg":"Order does not exist."})");

  // What each type needs.
  for (const char* params : {"type=STOP_MARKET&closePosition=true",                    // no trigger price
                             "type=TAKE_PROFIT&quantity=0.010&triggerPrice=31000.00",  // no price
                             "type=TRAILING_STOP_MARKET&quantity=0.010",               // no callback rate
                             "type=TAKE_PROFIT_MARKET&closePosition=true&quantity=0.010&triggerPrice=31000.00",
                             "type=LIMIT&quantity=0.010&price=29000.00&triggerPrice=29000.00"}) {
    EXPECT_EQ(
        Signed("POST", "/fapi/v1/algoOrder", std::string("algoType=CONDITIONAL&symbol=BTCUSDT&side=SELL&") + params)
            .status,
        400)
        << params;
  }
}

TEST_F(FuturesVenue, CancelAllAndOpenOrders) {
  Order("side=BUY&type=LIMIT&timeInForce=GTC&quantity=0.010&price=29000.00");
  Order("side=BUY&type=LIMIT&timeInForce=GTC&quantity=0.010&price=28000.00");
  auto open = Signed("GET", "/fapi/v1/openOrders", "symbol=BTCUSDT").json();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0]["positionSide"], "BOTH");
  EXPECT_EQ(open[0]["origType"], "LIMIT");
  EXPECT_TRUE(open[0]["orderId"].is_number_integer());
  EXPECT_TRUE(open[0]["time"].is_number_integer());
  auto cancel_all = Signed("DELETE", "/fapi/v1/allOpenOrders", "symbol=BTCUSDT");
  EXPECT_EQ(cancel_all.body, R"({"code":200,"msg":"The operation of cancel all open order is done."})");
  EXPECT_TRUE(Signed("GET", "/fapi/v1/openOrders", "symbol=BTCUSDT").json().empty());
  // Nothing left to cancel is still done.
  EXPECT_EQ(Signed("DELETE", "/fapi/v1/allOpenOrders", "symbol=BTCUSDT").status, 200);
}

}  // namespace
