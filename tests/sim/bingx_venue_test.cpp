// The BingX venue judges signed requests as BingX does: every refusal with status 200 and
// its own "code", a JSON body signed over its members in name order.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim_http.h"

namespace {

using vexlor::sim::HmacSha256Hex;
using vexlor::sim::Json;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

class BingXVenue : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.AddSymbol("BTC-USDT", "BTC", "USDT");
    sim.SetPrice("BTC-USDT", "30000.0", "30000.1");
    sim.SetBalance("USDT", "1000");
  }

  simtest::Reply Request(const std::string& method, const std::string& target, const std::string& body = "",
                         const std::string& content_type = "", const std::string& key = "default") {
    httplib::Client client(sim.BaseUrl());
    client.set_ca_cert_path(sim.CaFile().c_str());
    client.enable_server_certificate_verification(true);
    httplib::Headers headers;
    if (!key.empty()) headers.emplace("X-BX-APIKEY", key == "default" ? sim.ApiKey() : key);
    httplib::Result result = method == "GET" ? client.Get(target.c_str(), headers)
                                             : client.Delete(target.c_str(), headers, body, content_type.c_str());
    return result ? simtest::Reply{result->status, result->body} : simtest::Reply{};
  }
  std::string Stamp() const { return std::to_string(simtest::NowMs()); }
  std::string Signed(const std::string& query) const {
    return query + "&signature=" + HmacSha256Hex(sim.ApiSecret(), query);
  }

  SimServer sim{SimOptions{.venues = {"bingx"}}};
};

TEST_F(BingXVenue, RefusesWithStatus200AndItsCode) {
  const std::string path = "/openApi/swap/v2/user/positions?";
  // Stamped as each request leaves, so that only the case meant to be late is late.
  const auto query = [this] { return "symbol=BTC-USDT&timestamp=" + Stamp(); };
  const struct {
    const char* name;
    std::function<std::string()> target;
    std::string key;
    int code;
  } cases[] = {
      {"no key", [&] { return path + Signed(query()); }, "", 100413},
      {"other key", [&] { return path + Signed(query()); }, "other", 100413},
      {"no signature", [&] { return path + query(); }, "default", 100412},
      {"no time stamp", [&] { return path + Signed("symbol=BTC-USDT"); }, "default", 100421},
      {"time stamp too old",
       [&] { return path + Signed("symbol=BTC-USDT&timestamp=" + std::to_string(simtest::NowMs() - 8000)); },
       "default", 100421},
      {"signature of another text",
       [&] { return path + query() + "&signature=" + HmacSha256Hex(sim.ApiSecret(), "x"); }, "default", 100001},
  };
  for (bool error_data : {false, true}) {
    sim.Call("switches", {{"error_data", error_data}});
    for (const auto& c : cases) {
      const simtest::Reply reply = Request("GET", c.target(), "", "", c.key);
      ASSERT_EQ(reply.status, 200) << c.name;
      const Json answer = reply.json();
      EXPECT_EQ(answer["code"], c.code) << c.name;
      EXPECT_TRUE(answer["msg"].is_string()) << c.name;
      EXPECT_TRUE(answer["timestamp"].is_number_integer()) << c.name;
      EXPECT_EQ(answer.value("data", Json()), error_data ? Json::object() : Json()) << c.name;
    }
  }
  const Json accepted = Request("GET", path + Signed(query())).json();
  EXPECT_EQ(accepted["code"], 0);
  EXPECT_TRUE(accepted["data"].is_array());
}

// The members of a JSON body are signed in name order, whatever order they are sent in;
// the time stamp is a number.
TEST_F(BingXVenue, JsonBodySignedOverItsMembersInNameOrder) {
  const std::string stamp = Stamp();
  const std::string signature = HmacSha256Hex(sim.ApiSecret(), "symbol=BTC-USDT&timestamp=" + stamp);
  const std::string body = "{\"timestamp\":" + stamp + ",\"signature\":\"" + signature + "\",\"symbol\":\"BTC-USDT\"}";
  EXPECT_EQ(Request("DELETE", "/openApi/swap/v2/trade/allOpenOrders", body, "application/json").json()["code"], 0);
  const std::string unsorted = HmacSha256Hex(sim.ApiSecret(), "timestamp=" + stamp + "&symbol=BTC-USDT");
  const std::string wrong = "{\"symbol\":\"BTC-USDT\",\"timestamp\":" + stamp + ",\"signature\":\"" + unsorted + "\"}";
  EXPECT_EQ(Request("DELETE", "/openApi/swap/v2/trade/allOpenOrders", wrong, "application/json").json()["code"],
            100001);
}

// Public reads need no key; the ticker and the candles need the time stamp, as BingX marks it.
TEST_F(BingXVenue, PublicReadsNeedNoKeyButTheirTimeStamp) {
  const auto stamp = [this] { return "&timestamp=" + Stamp(); };
  const Json ticker = Request("GET", "/openApi/swap/v2/quote/ticker?symbol=BTC-USDT" + stamp(), "", "", "").json();
  EXPECT_EQ(ticker["code"], 0);
  EXPECT_DOUBLE_EQ(ticker["data"]["bidPrice"].get<double>(), 30000.0);
  const Json unknown = Request("GET", "/openApi/swap/v2/quote/ticker?symbol=ETH-USDT" + stamp(), "", "", "").json();
  EXPECT_EQ(unknown["code"], 109425);
  for (const char* target : {"/openApi/swap/v2/quote/ticker?symbol=BTC-USDT",
                             "/openApi/swap/v3/quote/klines?symbol=BTC-USDT&interval=1h&limit=5"}) {
    EXPECT_EQ(Request("GET", target, "", "", "").json()["code"], 100421) << target;
    EXPECT_EQ(Request("GET", std::string(target) + stamp(), "", "", "").json()["code"], 0) << target;
  }
  const Json contracts = Request("GET", "/openApi/swap/v2/quote/contracts", "", "", "").json();
  ASSERT_EQ(contracts["data"].size(), 1u);
  EXPECT_EQ(contracts["data"][0]["size"], "0");
  EXPECT_EQ(contracts["data"][0]["tradeMinLimit"], 0);
  EXPECT_TRUE(contracts["data"][0]["tradeMinUSDT"].is_number());
}

}  // namespace
