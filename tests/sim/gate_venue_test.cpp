// The Gate venue as Gate answers: its refusals of the signature headers, the order routes
// with the id in the path, market orders, and the limits of its lists.
#include <gtest/gtest.h>

#include <string>

#include "sim/digest.h"
#include "sim_http.h"

namespace {

using vexlor::sim::Json;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

SimOptions GateOnly() {
  SimOptions options;
  options.venues = {"gate"};
  return options;
}

class GateVenue : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.AddSymbol("BTC_USDT", "BTC", "USDT",
                  {{"tick_size", "0.01"}, {"step_size", "0.001"}, {"min_qty", "0.001"}, {"min_notional", "3"}});
    sim.SetPrice("BTC_USDT", "100.00", "101.00");
    sim.SetBalance("USDT", "1000");
    sim.SetBalance("BTC", "1");
    sim.SetFee("0");
  }

  // A request signed as Gate documents it; `headers` false sends none of KEY, Timestamp, SIGN.
  simtest::Reply Send(const std::string& method, const std::string& path, const std::string& query = "",
                      const std::string& body = "", bool headers = true) {
    httplib::Client client(sim.BaseUrl("gate"));
    client.set_ca_cert_path(sim.CaFile().c_str());
    client.enable_server_certificate_verification(true);
    httplib::Headers lines;
    if (headers) {
      const std::string stamp = std::to_string(simtest::NowMs() / 1000);
      const std::string text = method + "\n" + path + "\n" + query + "\n" + vexlor::sim::Sha512Hex(body) + "\n" + stamp;
      lines = {
          {"KEY", sim.ApiKey()}, {"Timestamp", stamp}, {"SIGN", vexlor::sim::HmacSha512Hex(sim.ApiSecret(), text)}};
    }
    const std::string target = query.empty() ? path : path + "?" + query;
    httplib::Result result = method == "GET"    ? client.Get(target.c_str(), lines)
                             : method == "POST" ? client.Post(target.c_str(), lines, body, "application/json")
                                                : client.Delete(target.c_str(), lines);
    if (!result) return {};
    return {result->status, result->body};
  }
  Json Order(const std::string& body) { return Send("POST", "/api/v4/spot/orders", "", body).json(); }

  SimServer sim{GateOnly()};
};

TEST_F(GateVenue, SignedRoutesNeedGatesThreeHeaders) {
  const simtest::Reply reply = Send("GET", "/api/v4/spot/accounts", "", "", false);
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(reply.json()["label"], "MISSING_REQUIRED_HEADER");
  EXPECT_EQ(Send("GET", "/api/v4/spot/accounts").status, 200);
  // Public routes need none.
  EXPECT_EQ(Send("GET", "/api/v4/spot/currency_pairs/BTC_USDT", "", "", false).status, 200);
}

TEST_F(GateVenue, PairRulesInGatesTypes) {
  const Json pair = Send("GET", "/api/v4/spot/currency_pairs/BTC_USDT").json();
  EXPECT_EQ(pair["min_quote_amount"], "3");
  EXPECT_EQ(pair["min_base_amount"], "0.001");
  EXPECT_EQ(pair["precision"], 2);
  EXPECT_EQ(pair["amount_precision"], 3);
  const simtest::Reply unknown = Send("GET", "/api/v4/spot/currency_pairs/ETH_USDT");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.json()["label"], "INVALID_CURRENCY_PAIR");
}

TEST_F(GateVenue, OrdersByIdInThePath) {
  const simtest::Reply created =
      Send("POST", "/api/v4/spot/orders", "",
           R"({"currency_pair":"BTC_USDT","side":"buy","amount":"1","price":"90","text":"t-a1"})");
  EXPECT_EQ(created.status, 201);
  const std::string id = created.json()["id"];
  EXPECT_EQ(created.json()["status"], "open");
  EXPECT_EQ(Send("GET", "/api/v4/spot/orders/" + id, "currency_pair=BTC_USDT").json()["id"], id);
  EXPECT_EQ(Send("GET", "/api/v4/spot/orders/t-a1", "currency_pair=BTC_USDT").json()["id"], id);
  const Json cancelled = Send("DELETE", "/api/v4/spot/orders/" + id, "currency_pair=BTC_USDT").json();
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["finish_as"], "cancelled");
  // By its text only while open.
  EXPECT_EQ(Send("GET", "/api/v4/spot/orders/t-a1", "currency_pair=BTC_USDT").status, 404);
  EXPECT_EQ(Send("GET", "/api/v4/spot/orders/999", "currency_pair=BTC_USDT").json()["label"], "ORDER_NOT_FOUND");
}

TEST_F(GateVenue, MarketOrders) {
  // Only ioc or fok.
  EXPECT_EQ(Order(R"({"currency_pair":"BTC_USDT","type":"market","side":"sell","amount":"0.5"})")["label"],
            "INVALID_PARAM_VALUE");
  // A market buy spends a quote amount.
  const Json buy =
      Order(R"({"currency_pair":"BTC_USDT","type":"market","side":"buy","amount":"50.5","time_in_force":"ioc"})");
  EXPECT_EQ(buy["status"], "closed");
  EXPECT_EQ(buy["amount"], "50.5");
  EXPECT_EQ(buy["filled_amount"], "0.5");
  const Json sell = Order(
      R"({"currency_pair":"BTC_USDT","type":"market","side":"sell","amount":"0.5","price":"0","time_in_force":"fok"})");
  EXPECT_EQ(sell["status"], "closed");
  EXPECT_EQ(sell["finish_as"], "filled");
}

TEST_F(GateVenue, TradesNewestFirstWithinThirtyDays) {
  Order(R"({"currency_pair":"BTC_USDT","type":"market","side":"buy","amount":"10.1","time_in_force":"ioc"})");
  Order(R"({"currency_pair":"BTC_USDT","type":"market","side":"buy","amount":"20.2","time_in_force":"ioc"})");
  const Json trades = Send("GET", "/api/v4/spot/my_trades", "currency_pair=BTC_USDT").json();
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(trades[0]["amount"], "0.2");
  EXPECT_EQ(trades[0]["fee_currency"], "BTC");  // a buy pays its fee in the base asset
  const std::string now = std::to_string(simtest::NowMs() / 1000);
  const std::string long_ago = std::to_string(simtest::NowMs() / 1000 - 31 * 86400);
  EXPECT_EQ(Send("GET", "/api/v4/spot/my_trades", "currency_pair=BTC_USDT&from=" + long_ago + "&to=" + now).status,
            400);
  EXPECT_EQ(Send("GET", "/api/v4/spot/my_trades", "currency_pair=BTC_USDT&limit=1001").status, 400);
}

TEST_F(GateVenue, FaultsMatchAPathPrefix) {
  vexlor::sim::FaultSpec fault;
  fault.path = "/api/v4/spot/orders/*";
  fault.status = 503;
  sim.InjectFault(fault);
  EXPECT_EQ(Send("GET", "/api/v4/spot/orders/1", "currency_pair=BTC_USDT").status, 503);
  EXPECT_EQ(Send("GET", "/api/v4/spot/orders/1", "currency_pair=BTC_USDT").status, 404);
}

// Gate refuses an order below the pair's minimum as an invalid parameter, naming both.
TEST_F(GateVenue, OrderBelowTheMinimum) {
  const Json refusal = Order(
      R"({"currency_pair":"BTC_USDT","type":"limit","side":"buy","amount":"0.02","price":"100","time_in_force":"gtc"})");
  EXPECT_EQ(refusal["label"], "INVALID_PARAM_VALUE");
  EXPECT_EQ(refusal["message"], "Your order size 2 is too small. The minimum is 3 USDT");
}

// With only one bound a trade read answers the 7 days after "from" (or before "to").
TEST_F(GateVenue, TradesOfSevenDaysWhenOneBoundIsMissing) {
  const int64_t day_ms = 86400000;
  const std::string limit_buy =
      R"({"currency_pair":"BTC_USDT","type":"limit","side":"buy","amount":"0.1","price":"90","time_in_force":"gtc"})";
  const int64_t first = std::stoll(Order(limit_buy)["id"].get<std::string>());
  const int64_t second = std::stoll(Order(limit_buy)["id"].get<std::string>());
  // Filled 20 and 10 days ago.
  sim.SetClockOffset(-20 * day_ms);
  sim.Fill(first);
  sim.SetClockOffset(-10 * day_ms);
  sim.Fill(second);
  sim.SetClockOffset(0);
  const int64_t now = simtest::NowMs() / 1000;
  const std::string from = std::to_string(now - 21 * 86400);
  const std::string pair = "currency_pair=BTC_USDT";
  EXPECT_EQ(Send("GET", "/api/v4/spot/my_trades", pair + "&from=" + from).json().size(), 1u);
  EXPECT_EQ(Send("GET", "/api/v4/spot/my_trades", pair + "&from=" + from + "&to=" + std::to_string(now)).json().size(),
            2u);
  EXPECT_EQ(Send("GET", "/api/v4/spot/my_trades", pair + "&to=" + std::to_string(now - 9 * 86400)).json().size(), 1u);
}

}  // namespace
