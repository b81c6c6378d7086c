// Orders, balances, trades and fees of the spot venues add up as on the exchange.
#include <gtest/gtest.h>

#include <thread>

#include "sim_http.h"

namespace {

using simtest::SendSigned;
using vexlor::sim::Json;
using vexlor::sim::SimServer;

class SpotMatching : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.AddSymbol("BTCUSDT", "BTC", "USDT");
    sim.SetPrice("BTCUSDT", "30000.00", "30000.10");
    sim.SetBalance("USDT", "1000");
    sim.SetFee("0.001");
  }
  Json Place(const std::string& params) {
    auto reply = SendSigned(sim, "POST", "/api/v3/order", params);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json();
  }
  Json Balance(const std::string& asset) { return sim.Balances()[asset]; }
  SimServer sim;
};

TEST_F(SpotMatching, RestingBuyFillsWhenTheAskFallsToItAndNotBefore) {
  Json order = Place("symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.01000&price=29000.00&timeInForce=GTC");
  const int64_t id = order["orderId"].get<int64_t>();
  EXPECT_EQ(order["status"], "NEW");
  EXPECT_EQ(Balance("USDT")["free"], "710.00000000");
  EXPECT_EQ(Balance("USDT")["locked"], "290.00000000");

  sim.SetPrice("BTCUSDT", "28999.00", "29000.01");
  EXPECT_EQ(sim.OpenOrders("BTCUSDT").size(), 1u);

  sim.SetPrice("BTCUSDT", "28998.00", "28999.00");
  auto query = SendSigned(sim, "GET", "/api/v3/order", "symbol=BTCUSDT&orderId=" + std::to_string(id));
  ASSERT_EQ(query.status, 200);
  EXPECT_EQ(query.json()["status"], "FILLED");
  EXPECT_EQ(query.json()["executedQty"], "0.01000000");
  EXPECT_EQ(query.json()["cummulativeQuoteQty"], "290.00000000");

  // Filled at its own price as maker; the fee is taken from the coins bought.
  EXPECT_EQ(Balance("USDT")["free"], "710.00000000");
  EXPECT_EQ(Balance("USDT")["locked"], "0.00000000");
  EXPECT_EQ(Balance("BTC")["free"], "0.00999000");
  auto trades = SendSigned(sim, "GET", "/api/v3/myTrades", "symbol=BTCUSDT&startTime=0").json();
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_EQ(trades[0]["price"], "29000.00000000");
  EXPECT_EQ(trades[0]["qty"], "0.01000000");
  EXPECT_EQ(trades[0]["quoteQty"], "290.00000000");
  EXPECT_EQ(trades[0]["commission"], "0.00001000");
  EXPECT_EQ(trades[0]["commissionAsset"], "BTC");
  EXPECT_EQ(trades[0]["isBuyer"], true);
  EXPECT_EQ(trades[0]["isMaker"], true);
}

TEST_F(SpotMatching, CancelOfAFilledOrderIsUnknown) {
  Json order = Place("symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.01000&price=29000.00&timeInForce=GTC");
  std::string id = std::to_string(order["orderId"].get<int64_t>());
  sim.Fill(order["orderId"].get<int64_t>());
  auto cancel = SendSigned(sim, "DELETE", "/api/v3/order", "symbol=BTCUSDT&orderId=" + id);
  EXPECT_EQ(cancel.status, 400);
  EXPECT_EQ(cancel.body, R"({"code":-2011,"msg":"Unknown order sent."})");
}

TEST_F(SpotMatching, PartialFillShowsPartiallyFilledAndCancelReleasesTheRest) {
  Json order = Place("symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.03000&price=29000.00&timeInForce=GTC");
  const int64_t id = order["orderId"].get<int64_t>();
  sim.Fill(id, "0.01000");
  auto query = SendSigned(sim, "GET", "/api/v3/order", "symbol=BTCUSDT&orderId=" + std::to_string(id)).json();
  EXPECT_EQ(query["status"], "PARTIALLY_FILLED");
  EXPECT_EQ(query["executedQty"], "0.01000000");
  EXPECT_EQ(query["origQty"], "0.03000000");
  EXPECT_EQ(Balance("USDT")["locked"], "580.00000000");
  EXPECT_EQ(sim.OpenOrders("BTCUSDT").size(), 1u);

  auto cancel = SendSigned(sim, "DELETE", "/api/v3/order", "symbol=BTCUSDT&orderId=" + std::to_string(id));
  ASSERT_EQ(cancel.status, 200) << cancel.body;
  EXPECT_EQ(cancel.json()["status"], "CANCELED");
  EXPECT_EQ(cancel.json()["executedQty"], "0.01000000");
  EXPECT_EQ(Balance("USDT")["free"], "710.00000000");
  EXPECT_EQ(Balance("USDT")["locked"], "0.00000000");
  EXPECT_EQ(Balance("BTC")["free"], "0.00999000");
}

TEST_F(SpotMatching, MarketOrdersFillAtOnceAtTheBookAsTaker) {
  // A buy for a quote amount gets whole steps at the ask.
  Json buy = Place("symbol=BTCUSDT&side=BUY&type=MARKET&quoteOrderQty=100");
  EXPECT_EQ(buy["status"], "FILLED");
  EXPECT_EQ(buy["executedQty"], "0.00333000");                // 100 / 30000.10, cut to the step 0.00001
  EXPECT_EQ(buy["cummulativeQuoteQty"], "99.90033300");
  EXPECT_EQ(buy["origQuoteOrderQty"], "100.00000000");
  ASSERT_EQ(buy["fills"].size(), 1u);
  EXPECT_EQ(buy["fills"][0]["price"], "30000.10000000");
  EXPECT_EQ(buy["fills"][0]["commission"], "0.00000333");
  EXPECT_EQ(Balance("USDT")["free"], "900.09966700");
  EXPECT_EQ(Balance("BTC")["free"], "0.00332667");

  Json sell = Place("symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.00300");
  EXPECT_EQ(sell["status"], "FILLED");
  EXPECT_EQ(sell["fills"][0]["price"], "30000.00000000");
  EXPECT_EQ(sell["fills"][0]["commissionAsset"], "USDT");
  EXPECT_EQ(sell["fills"][0]["commission"], "0.09000000");
  EXPECT_EQ(Balance("USDT")["free"], "990.00966700");        // + 90 - 0.09
  EXPECT_EQ(Balance("BTC")["free"], "0.00032667");
  auto trades = SendSigned(sim, "GET", "/api/v3/myTrades", "symbol=BTCUSDT&startTime=0").json();
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(trades[0]["isMaker"], false);
  EXPECT_EQ(trades[1]["isBuyer"], false);
}

TEST_F(SpotMatching, LimitThatCrossesOnPlacementTakesTheBetterBookPrice) {
  Json order = Place("symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.01000&price=31000.00&timeInForce=GTC");
  EXPECT_EQ(order["status"], "FILLED");
  EXPECT_EQ(order["fills"][0]["price"], "30000.10000000");
  EXPECT_EQ(Balance("USDT")["free"], "699.99900000");
  EXPECT_EQ(Balance("USDT")["locked"], "0.00000000");
}

TEST_F(SpotMatching, FeesInTheQuoteOrAThirdAsset) {
  sim.SetBalance("BNB", "1");
  sim.SetFee("0.001", "BNB", "300");
  Place("symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.01000");
  auto trade = sim.Trades("BTCUSDT")[0];
  EXPECT_EQ(trade["commissionAsset"], "BNB");
  EXPECT_EQ(trade["commission"], "0.00100000");  // 300.001 USDT x 0.001 / 300
  EXPECT_EQ(Balance("BNB")["free"], "0.99900000");
  EXPECT_EQ(Balance("BTC")["free"], "0.01000000");

  // Without enough of the third asset the fee comes from what the trade brings in.
  sim.SetBalance("BNB", "0");
  Place("symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.01000");
  EXPECT_EQ(sim.Trades("BTCUSDT")[1]["commissionAsset"], "USDT");

  sim.SetFee("0.002", "USDT");
  Place("symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.01000");
  trade = sim.Trades("BTCUSDT")[2];
  EXPECT_EQ(trade["commissionAsset"], "USDT");
  EXPECT_EQ(trade["commission"], "0.60000200");
}

TEST_F(SpotMatching, RefusalsOfTheExchange) {
  struct Case {
    const char* params;
    const char* expected;
  };
  const Case cases[] = {
      {"symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.01000&price=29000.005&timeInForce=GTC",
       R"({"code":-1013,"msg":"Filter failure: PRICE_FILTER"})"},
      {"symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.000015&price=29000.00&timeInForce=GTC",
       R"({"code":-1013,"msg":"Filter failure: LOT_SIZE"})"},
      {"symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.00010&price=29000.00&timeInForce=GTC",
       R"({"code":-1013,"msg":"Filter failure: NOTIONAL"})"},
      {"symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.01000&price=1000.00&timeInForce=GTC",
       R"({"code":-1013,"msg":"Filter failure: PERCENT_PRICE_BY_SIDE"})"},
      {"symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=1.00000&price=29000.00&timeInForce=GTC",
       R"({"code":-2010,"msg":"Account has insufficient balance for requested action."})"},
      {"symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.01000",
       R"({"code":-2010,"msg":"Account has insufficient balance for requested action."})"},
      {"symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.01000&price=29000.00",
       R"({"code":-1102,"msg":"Mandatory parameter 'timeInForce' was not sent, was empty/null, or malformed."})"},
      {"symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=abc&price=29000.00&timeInForce=GTC",
       R"({"code":-1100,"msg":"Illegal characters found in parameter 'quantity'; legal range is '^([0-9]{1,20})(\\.[0-9]{1,20})?$'."})"},
      {"symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.010000001&price=29000.00&timeInForce=GTC",
       R"({"code":-1111,"msg":"Parameter 'quantity' has too much precision."})"},
      {"symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=1E-2&price=29000.00&timeInForce=GTC",
       R"({"code":-1100,"msg":"Illegal characters found in parameter 'quantity'; legal range is '^([0-9]{1,20})(\\.[0-9]{1,20})?$'."})"},
      {"symbol=BTCUSDT&side=BUY&type=LIMIT&quantiy=0.01000&price=29000.00&timeInForce=GTC",
       R"({"code":-1104,"msg":"Not all sent parameters were read; read '8' parameter(s) but was sent '9'."})"},
      {"symbol=ETHUSDT&side=BUY&type=MARKET&quoteOrderQty=10", R"({"code":-1121,"msg":"Invalid symbol."})"},
      {"", R"({"code":-1102,"msg":"Mandatory parameter 'symbol' was not sent, was empty/null, or malformed."})"},
  };
  for (const auto& c : cases) {
    auto reply = SendSigned(sim, "POST", "/api/v3/order", c.params);
    EXPECT_EQ(reply.status, 400) << c.params;
    EXPECT_EQ(reply.body, c.expected) << c.params;
  }
  EXPECT_TRUE(sim.Orders().empty());
  EXPECT_EQ(Balance("USDT")["free"], "1000.00000000");

  auto query = SendSigned(sim, "GET", "/api/v3/order", "symbol=BTCUSDT&orderId=123");
  EXPECT_EQ(query.status, 400);
  EXPECT_EQ(query.body, R"({"code":-2013,"msg":"Order does not exist."})");
  auto cancel = SendSigned(sim, "DELETE", "/api/v3/order", "symbol=BTCUSDT&orderId=123");
  EXPECT_EQ(cancel.body, R"({"code":-2011,"msg":"Unknown order sent."})");
}

TEST_F(SpotMatching, OrdersClosedFromOutside) {
  Json first = Place("symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.01000&price=29000.00&timeInForce=GTC");
  Json second = Place("symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.01000&price=28000.00&timeInForce=GTC");
  sim.CancelOrder(first["orderId"].get<int64_t>());
  sim.CancelOrder(second["orderId"].get<int64_t>(), "EXPIRED");
  auto orders = sim.Orders("BTCUSDT");
  EXPECT_EQ(orders[0]["status"], "CANCELED");
  EXPECT_EQ(orders[1]["status"], "EXPIRED");
  EXPECT_EQ(Balance("USDT")["free"], "1000.00000000");
  EXPECT_THROW(sim.Fill(first["orderId"].get<int64_t>()), std::runtime_error);
}

TEST_F(SpotMatching, OpenOrdersAndTradesListTheExchangesMembers) {
  Place("symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.01000&price=29000.00&timeInForce=GTC");
  Place("symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.01000&price=28000.00&timeInForce=GTC");
  auto open = SendSigned(sim, "GET", "/api/v3/openOrders", "symbol=BTCUSDT").json();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_LT(open[0]["orderId"].get<int64_t>(), open[1]["orderId"].get<int64_t>());  // oldest first
  // Order ids exceed 32 bits as the exchange's do.
  EXPECT_GT(open[0]["orderId"].get<int64_t>(), int64_t{1} << 32);
  for (const char* member : {"symbol", "orderId", "orderListId", "clientOrderId", "price", "origQty", "executedQty",
                             "cummulativeQuoteQty", "status", "timeInForce", "type", "side", "stopPrice", "icebergQty",
                             "time", "updateTime", "isWorking", "workingTime", "origQuoteOrderQty",
                             "selfTradePreventionMode"}) {
    EXPECT_TRUE(open[0].contains(member)) << member;
  }
  EXPECT_TRUE(open[0]["price"].is_string());
  EXPECT_TRUE(open[0]["time"].is_number_integer());

  // Trades from a start time: only those at or after it.
  sim.Fill(open[0]["orderId"].get<int64_t>());
  int64_t after_first = simtest::NowMs() + 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  sim.Fill(open[1]["orderId"].get<int64_t>());
  auto trades = SendSigned(sim, "GET", "/api/v3/myTrades", "symbol=BTCUSDT&startTime=" + std::to_string(after_first)).json();
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_EQ(trades[0]["orderId"], open[1]["orderId"]);
}

TEST(SpotMarketData, ExchangeInfoBookCandlesAndTickers) {
  SimServer sim;
  sim.AddSymbol("BTCUSDT", "BTC", "USDT", {{"tick_size", "0.01"}, {"min_qty", "0.001"}, {"step_size", "0.001"},
                                           {"min_notional", "10"}, {"avg_price_mins", 5}});
  sim.AddSymbol("ETHUSDT", "ETH", "USDT");
  sim.SetPrice("BTCUSDT", "30000.00", "30000.10");

  auto info = simtest::Send(sim, "GET", "/api/v3/exchangeInfo?symbol=BTCUSDT").json();
  ASSERT_EQ(info["symbols"].size(), 1u);
  auto filters = info["symbols"][0]["filters"];
  std::vector<std::string> types;
  for (const auto& filter : filters) types.push_back(filter["filterType"]);
  EXPECT_EQ(types, (std::vector<std::string>{"PRICE_FILTER", "LOT_SIZE", "ICEBERG_PARTS", "MARKET_LOT_SIZE",
                                             "TRAILING_DELTA", "PERCENT_PRICE_BY_SIDE", "NOTIONAL", "MAX_NUM_ORDERS",
                                             "MAX_NUM_ALGO_ORDERS"}));
  EXPECT_EQ(filters[0]["tickSize"], "0.01000000");
  EXPECT_EQ(filters[1]["minQty"], "0.00100000");
  EXPECT_EQ(filters[6]["minNotional"], "10.00000000");
  EXPECT_EQ(filters[6]["avgPriceMins"], 5);
  // The order types and features the venue takes, under the names the exchange uses today.
  const auto& symbol = info["symbols"][0];
  EXPECT_EQ(symbol["orderTypes"], Json::array({"LIMIT", "MARKET"}));
  for (const char* flag : {"icebergAllowed", "ocoAllowed", "otoAllowed", "opoAllowed", "allowTrailingStop",
                           "cancelReplaceAllowed", "amendAllowed", "pegInstructionsAllowed"}) {
    EXPECT_EQ(symbol[flag], false) << flag;
  }
  EXPECT_EQ(symbol["quoteOrderQtyMarketAllowed"], true);
  EXPECT_EQ(simtest::Send(sim, "GET", "/api/v3/exchangeInfo?symbol=XRPUSDT").body, R"({"code":-1121,"msg":"Invalid symbol."})");

  // The filter order can be changed per symbol to test clients that select by type.
  sim.SetRules("BTCUSDT", {{"filter_order", {"NOTIONAL", "LOT_SIZE", "PRICE_FILTER"}}});
  info = simtest::Send(sim, "GET", "/api/v3/exchangeInfo?symbol=BTCUSDT").json();
  EXPECT_EQ(info["symbols"][0]["filters"][0]["filterType"], "NOTIONAL");

  auto depth = simtest::Send(sim, "GET", "/api/v3/depth?limit=5&symbol=BTCUSDT").json();
  EXPECT_EQ(depth["bids"].size(), 5u);
  EXPECT_EQ(depth["bids"][0][0], "30000.00000000");
  EXPECT_EQ(depth["asks"][0][0], "30000.10000000");
  EXPECT_EQ(depth["bids"][1][0], "29999.99000000");
  // An empty side of the book is an empty list.
  auto empty = simtest::Send(sim, "GET", "/api/v3/depth?limit=5&symbol=ETHUSDT").json();
  EXPECT_TRUE(empty["bids"].empty());
  // The retired v1 order book is gone, as on the exchange.
  EXPECT_EQ(simtest::Send(sim, "GET", "/api/v1/depth?limit=5&symbol=BTCUSDT").status, 404);

  sim.SetCandles("BTCUSDT", "1h", {{"1", "3", "0.5", "2", "10"}, {"2", "4", "1", "3", "11"}, {"3", "5", "2", "4", "12"}});
  auto candles = simtest::Send(sim, "GET", "/api/v3/klines?symbol=BTCUSDT&limit=2&interval=1h").json();
  ASSERT_EQ(candles.size(), 2u);
  EXPECT_EQ(candles[0][4], "3.00000000");
  EXPECT_EQ(candles[1][4], "4.00000000");
  EXPECT_EQ(candles[1][0].get<int64_t>() - candles[0][0].get<int64_t>(), 3600000);
  EXPECT_EQ(candles[1][6].get<int64_t>(), candles[1][0].get<int64_t>() + 3599999);
  // A window of open times: from startTime the oldest first, up to endTime the newest.
  const int64_t first_open = candles[0][0].get<int64_t>() - 3600000;
  auto closes = [&](const std::string& window) {
    std::vector<std::string> out;
    for (const auto& candle : simtest::Send(sim, "GET", "/api/v3/klines?symbol=BTCUSDT&interval=1h" + window).json())
      out.push_back(candle[4]);
    return out;
  };
  const std::string start = std::to_string(first_open), end = std::to_string(first_open + 3600000);
  EXPECT_EQ(closes("&limit=2&startTime=" + start), (std::vector<std::string>{"2.00000000", "3.00000000"}));
  EXPECT_EQ(closes("&limit=1&startTime=" + std::to_string(first_open + 1)), std::vector<std::string>{"3.00000000"});
  EXPECT_EQ(closes("&limit=5&endTime=" + end), (std::vector<std::string>{"2.00000000", "3.00000000"}));
  EXPECT_EQ(closes("&limit=1&endTime=" + end), std::vector<std::string>{"3.00000000"});
  EXPECT_EQ(closes("&startTime=" + end + "&endTime=" + end), std::vector<std::string>{"3.00000000"});
  EXPECT_EQ(simtest::Send(sim, "GET", "/api/v3/klines?symbol=BTCUSDT&limit=2&interval=7m").body,
            R"({"code":-1120,"msg":"Invalid interval."})");

  sim.SetTicker("BTCUSDT", {{"volume", "1234.5"}, {"price_change_percent", "3.25"}});
  auto tickers = simtest::Send(sim, "GET", "/api/v3/ticker/24hr").json();
  ASSERT_EQ(tickers.size(), 2u);
  EXPECT_EQ(tickers[0]["symbol"], "BTCUSDT");
  EXPECT_EQ(tickers[0]["volume"], "1234.50000000");
  EXPECT_EQ(tickers[0]["priceChangePercent"], "3.250");
}

TEST(SpotMarketData, CandlesFollowThePricePath) {
  SimServer sim;
  sim.AddSymbol("BTCUSDT", "BTC", "USDT");
  for (const char* bid : {"100.00", "103.00", "99.00", "101.00"}) sim.SetPrice("BTCUSDT", bid, "200.00");
  auto candles = simtest::Send(sim, "GET", "/api/v3/klines?symbol=BTCUSDT&limit=3&interval=1d").json();
  ASSERT_EQ(candles.size(), 1u);
  EXPECT_EQ(candles[0][1], "100.00000000");
  EXPECT_EQ(candles[0][2], "103.00000000");
  EXPECT_EQ(candles[0][3], "99.00000000");
  EXPECT_EQ(candles[0][4], "101.00000000");
}

}  // namespace
