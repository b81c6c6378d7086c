// What the spot engine scenarios share: the simulated spot exchange (Binance unless the
// engine names another) with the pair BTCUSDT, a scratch working folder with API.ini and
// the pair's settings file, the console captured, and the engine started and stepped pass
// by pass as the program would run it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bot/bot_settings.h"
#include "state/var_bot.h"
#include "platform/console.h"
#include "platform/ini_file.h"
#include "sim/decimal.h"
#include "sim/sim_client.h"
#include "unit/scratch_dir.h"

namespace spot_engine_test {

using vexlor::sim::Dec;
using vexlor::sim::FaultSpec;
using vexlor::sim::Json;
using vexlor::sim::SimServer;

inline const char kSymbol[] = "BTCUSDT";

using SettingsTable = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// The worked example of the grid: half of the balance for the cycle, 10 % of that for the
// first level 1 % from the market, each next level 2 % + 0.5 % more further away and 20 %
// larger; take-profit 1 %; reload 3 % away; stop-loss 5 %.
inline const SettingsTable kSettings = {
    {"SETTINGS",
     {{"OPEN_ORDERS", "4"},
      {"FIRST_STEP", "1"},
      {"ORDERS_STEP", "2"},
      {"PLUS_STEP", "0.5"},
      {"RELOAD_ORDERS", "3"},
      {"DEPOSIT_ORDER", "10"},
      {"MARTINGALE", "20"},
      {"DEPOSIT_LIMIT", "50"},
      {"PROFIT", "1"},
      {"STOPLOSS", "5"},
      {"X2", "0"}}},
    {"INDICATOR", {{"ENABLED_RSI", "0"}}},
    {"RSI",
     {{"LENGTH_RSI", "14"},
      {"LENGTH_RSI_1H", "0"},
      {"DATA_FOR_RSI", "CLOSE"},
      {"CB_TIME_FRAME", "15m"},
      {"RSI_OPEN_LONG", "30"},
      {"RSI_CLOSE_LONG", "50"},
      {"RSI_OPEN_SHORT", "70"},
      {"RSI_CLOSE_SHORT", "50"},
      {"RSI_OPEN_1H", "30"},
      {"RSI_CLOSE_1H", "50"},
      {"NEXT_ORDER_RSI", "0"}}},
    {"TIMEOUT SETTINGS", {{"HTTP_TIMEOUT", "0"}}},
    {"BOT", {{"STOP", "0"}, {"FASTSTOP", "0"}}},
};

// The fields of a form body ("a=1&b=2").
inline std::map<std::string, std::string> FormFields(const std::string& body) {
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string field = body.substr(start, end - start);
    const size_t equals = field.find('=');
    if (equals != std::string::npos) fields[field.substr(0, equals)] = field.substr(equals + 1);
    start = end + 1;
  }
  return fields;
}

// The next request of `method` to `path` fails with status 500.
inline FaultSpec Failing(const std::string& method, const std::string& path) {
  FaultSpec fault;
  fault.method = method;
  fault.path = path;
  fault.status = 500;
  return fault;
}

// The next request of `method` to `path` is refused as the exchange refuses an order it
// does not place (400 with its code), so nothing stands after it.
inline FaultSpec Refusing(const std::string& method, const std::string& path) {
  FaultSpec fault = Failing(method, path);
  fault.status = 400;
  fault.body = R"({"code":-2010,"msg":"Account has insufficient balance for requested action."})";
  return fault;
}

struct SpotEngine {
  std::string direction;  // "L" or "S"
  void (*start)();
  bool (*pass)();
  std::string exchange = "BINANCE";  // "BINANCE", "BYBIT", "COMMEX" or "GATE"
};

// The exchange's venue of the simulator, its name of the pair and its API.ini keys.
struct SpotVenue {
  std::string kind, symbol, key_name, secret_name;
};
inline SpotVenue VenueOf(const std::string& exchange) {
  if (exchange == "GATE") return {"gate", "BTC_USDT", "GATE_KEY", "SECRET_GATE"};
  if (exchange == "BYBIT") return {"bybit", kSymbol, "BYBIT_KEY", "SECRET_BYBIT"};
  if (exchange == "COMMEX") return {"commex", kSymbol, "COMMEX_KEY", "SECRET_COMMEX"};
  return {"binance", kSymbol, "BINANCE_KEY", "SECRET_BINANCE"};
}
inline vexlor::sim::SimOptions SimOptionsOf(const std::string& exchange) {
  vexlor::sim::SimOptions options;
  options.venues = {VenueOf(exchange).kind};
  return options;
}

// An order of the simulator's order list in the Binance words: side and type in capitals,
// the quantity (Bybit's "qty", Gate's "amount"), the price and the id (a number, or the
// digit string of Bybit and Gate).
struct ListedOrder {
  std::string side, type, quantity, price;
  int64_t id;
};
inline std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
inline ListedOrder ListedOrderOf(const Json& order) {
  if (order.contains("orderId")) {
    const Json& id = order["orderId"];
    const bool bybit = order.contains("orderType");
    return {Upper(order["side"].get<std::string>()), Upper(order[bybit ? "orderType" : "type"].get<std::string>()),
            order[bybit ? "qty" : "origQty"].get<std::string>(), order["price"].get<std::string>(),
            id.is_string() ? std::stoll(id.get<std::string>()) : id.get<int64_t>()};
  }
  return {Upper(order["side"].get<std::string>()), Upper(order["type"].get<std::string>()),
          order["amount"].get<std::string>(), order["price"].get<std::string>(),
          std::stoll(order["id"].get<std::string>())};
}

class SpotEngineTest : public ::testing::Test {
 protected:
  explicit SpotEngineTest(SpotEngine engine)
      : sim(SimOptionsOf(engine.exchange)), venue_(VenueOf(engine.exchange)), engine_(std::move(engine)) {}

  // The symbol's rules, a market at 100, fees in a third asset (so coins and quote amounts
  // of the trades stay round), API.ini pointing at the simulator and the settings file.
  // The balances are the engine's own: each test suite sets them.
  void SetUp() override {
    ResetVarBot();
    sim.AddSymbol(venue_.symbol, "BTC", "USDT",
                  {{"tick_size", "0.01"},
                   {"step_size", "0.001"},
                   {"min_qty", "0.001"},
                   {"min_notional", "5"},
                   {"avg_price_mins", 2}});
    MoveMarket("100.00", "100.01");
    sim.SetBalance("BNB", "10");
    sim.SetFee("0.001", "BNB", "300");
    WriteFileBytes("API.ini", "[API_KEY]\n" + venue_.key_name + "=" + sim.ApiKey() + "\n[API_SECRET]\n" +
                                  venue_.secret_name + "=" + sim.ApiSecret() + "\n[HOSTS]\n" + engine_.exchange + "=" +
                                  sim.BaseUrl() + "\nCA_FILE=" + sim.CaFile() + "\n");
    WriteSettings();
  }
  void TearDown() override {
    // What the bot printed explains a failure best.
    if (HasFailure())
      for (const std::string& text : console.Texts()) std::cerr << text << '\n';
    ResetVarBot();
  }

  std::string SettingsFile() const {
    return "SETTINGS/USDT_BTC_" + engine_.exchange + "_" + engine_.direction + ".ini";
  }
  void WriteSettings(const std::map<std::string, std::string>& changes = {}) {
    std::string text;
    for (const auto& [section, keys] : kSettings) {
      text += "[" + section + "]\n";
      for (const auto& [key, value] : keys) {
        const auto change = changes.find(key);
        text += key + "=" + (change == changes.end() ? value : change->second) + "\n";
      }
    }
    WriteFileBytes(SettingsFile(), text);
  }
  // An edit of the settings file by hand while the bot runs.
  void Edit(const std::string& section, const std::string& key, const std::string& value) {
    IniFile file = IniFile::Load(SettingsFile());
    file.Write(section, key, value);
    file.Save();
  }
  std::string Saved(const std::string& key) { return IniFile::Load(SettingsFile()).Read("SAVE", key).value_or(""); }

  // What the program does before it hands control to the engine, then the engine's start.
  void Start() {
    QUOTE_ASSET = "USDT";
    BASE_ASSET = "BTC";
    EXCHANGE = engine_.exchange;
    DIRECTION = engine_.direction;
    TIME_FIRST_ORDER = NowUtcMs();
    ASSERT_TRUE(LoadSettingsAtStart());
    engine_.start();
  }
  // A new process: nothing of the old one's memory survives, only the file and the exchange.
  void Restart() {
    ResetVarBot();
    Start();
  }
  void Pass(int passes = 1) {
    for (int i = 0; i < passes; ++i) ASSERT_TRUE(engine_.pass());
  }
  // One pass; false when the engine ended in it.
  bool PassMayEnd() { return engine_.pass(); }
  // Passes until `done` holds, at most `limit`; false when it never did.
  bool PassUntil(const std::function<bool()>& done, int limit = 10) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      if (!engine_.pass()) return done();
    }
    return done();
  }
  void MoveMarket(const std::string& bid, const std::string& ask) { sim.SetPrice(venue_.symbol, bid, ask); }
  const std::string& Symbol() const { return venue_.symbol; }

  // Open orders on the exchange as "SIDE quantity @ price", with the symbol's decimals,
  // oldest first.
  std::vector<std::string> OpenOrders(const std::string& side = "") {
    std::vector<std::string> orders;
    for (const Json& item : sim.OpenOrders(venue_.symbol)) {
      const ListedOrder order = ListedOrderOf(item);
      if (!side.empty() && order.side != side) continue;
      orders.push_back(order.side + " " + Dec::FromText(order.quantity).Text(3) + " @ " +
                       Dec::FromText(order.price).Text(2));
    }
    return orders;
  }
  std::vector<int64_t> OpenOrderIds(const std::string& side) {
    std::vector<int64_t> ids;
    for (const Json& item : sim.OpenOrders(venue_.symbol))
      if (ListedOrderOf(item).side == side) ids.push_back(ListedOrderOf(item).id);
    return ids;
  }
  // Every order the bot sent, as its fields read on the wire: "SIDE TYPE quantity @ price",
  // a market BUY that spends a quote amount as "BUY MARKET quote <amount>".
  std::vector<std::string> SentOrders() {
    std::vector<std::string> orders;
    for (const auto& request : sim.RequestLog()) {
      if (request.method == "POST" && request.path == "/api/v4/spot/orders") {
        orders.push_back(GateSentOrder(Json::parse(request.body)));
        continue;
      }
      if (request.method == "POST" && request.path == "/v5/order/create") {
        orders.push_back(BybitSentOrder(Json::parse(request.body)));
        continue;
      }
      const bool binance_style = request.path == "/api/v3/order" || request.path == "/api/v1/order";
      if (request.method != "POST" || !binance_style) continue;
      auto fields = FormFields(request.body);
      std::string text = fields["side"] + " " + fields["type"] + " ";
      text += fields.count("quoteOrderQty") ? "quote " + fields["quoteOrderQty"] : fields["quantity"];
      if (fields.count("price")) text += " @ " + fields["price"];
      orders.push_back(text);
    }
    return orders;
  }
  // A Bybit create in the same words: a market Buy's qty is the quote amount it spends.
  static std::string BybitSentOrder(const Json& body) {
    const std::string side = Upper(body["side"].get<std::string>());
    const std::string type = Upper(body["orderType"].get<std::string>());
    std::string text = side + " " + type + " ";
    text +=
        type == "MARKET" && side == "BUY" ? "quote " + body["qty"].get<std::string>() : body["qty"].get<std::string>();
    if (body.contains("price")) text += " @ " + body["price"].get<std::string>();
    return text;
  }
  // Every request to the exchange's own paths (not the simulator's controls), as
  // "METHOD path".
  std::vector<std::string> ExchangeRequests() {
    std::vector<std::string> requests;
    for (const auto& request : sim.RequestLog())
      if (request.path.rfind("/_sim", 0) != 0) requests.push_back(request.method + " " + request.path);
    return requests;
  }
  // A Gate order body in the same words; a market order's price "0" is left out.
  static std::string GateSentOrder(const Json& body) {
    std::string text = Upper(body["side"].get<std::string>()) + " " + Upper(body["type"].get<std::string>()) + " " +
                       body["amount"].get<std::string>();
    if (body["type"] == "limit") text += " @ " + body["price"].get<std::string>();
    return text;
  }
  std::string Balance(const std::string& asset) { return sim.Balances()[asset]["free"].get<std::string>(); }

  bool Printed(const std::string& text) {
    const auto texts = console.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  bool PrintedIn(int color, const std::string& text) {
    const auto& lines = console.Lines();
    return std::find(lines.begin(), lines.end(), ConsoleLine{color, text}) != lines.end();
  }
  // Lets the clock reach the next whole second, so a new cycle gets a new start time.
  void WaitForNextSecond() {
    const int64_t now = NowUtcMs();
    while (NowUtcMs() == now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  SimServer sim;
  ScratchDir dir;
  ConsoleCapture console;

 private:
  SpotVenue venue_;
  SpotEngine engine_;
};

}  // namespace spot_engine_test
