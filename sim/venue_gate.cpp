// Gate spot (API v4) over a SpotMarket: public market data (currency pair, order book,
// candles) and the signed account, order and trade endpoints, with Gate's member types
// (numbers as texts), its error answer {"label", "message"} and statuses (201 on a create,
// 401 for the signature checks, 400 for parameters, 404 for an unknown order).
//
// Gate differs from the Binance-style market underneath in its words (lower case sides and
// types, order states open/closed/cancelled with "finish_as"), market buys for a quote
// amount, market orders only "ioc" or "fok", the client's own id in "text" ("t-...", a text
// an open order carries refused as ORDER_EXISTS), and in forgetting a cancelled order that
// filled nothing after a minute.
//
// Controls as the other spot venues (symbol, price, candles, history, balance, fee, fill,
// cancel, orders, trades, balances), plus the knobs of the "gate" control:
//   {"create_time_ms_as": "int"|"string", "purge_after_ms": 60000,
//    "min_base_amount": "absent"|"null"|"value" and "min_quote_amount": "null"|"value"
//    per "symbol"}.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "sim/binance_auth.h"
#include "sim/digest.h"
#include "sim/spot_market.h"
#include "sim/venue.h"

namespace vexlor::sim {
namespace {

constexpr int64_t kSignatureWindowMs = 60000;
constexpr int64_t kDefaultPurgeAfterMs = 60000;
constexpr int64_t kDayMs = 86400000;
constexpr size_t kMaxTextLength = 28;  // after the "t-" prefix

// An error answer of Gate: HTTP status, "label" and "message".
struct GateError : std::runtime_error {
  GateError(int http_status, std::string error_label, const std::string& message)
      : std::runtime_error(message), status(http_status), label(std::move(error_label)) {}
  int status;
  std::string label;
};

GateError InvalidParam(const std::string& message) { return GateError(400, "INVALID_PARAM_VALUE", message); }
GateError OrderNotFound(const std::string& id) {
  return GateError(404, "ORDER_NOT_FOUND", "Order with ID " + id + " not found");
}

// Gate's intervals in the simulator's names: its 7d and 30d candles are the week and the
// 30-day month of the candle series. Gate's 10s candles are not simulated.
std::optional<std::string> SeriesInterval(const std::string& interval) {
  static const std::map<std::string, std::string> kIntervals = {
      {"1m", "1m"}, {"5m", "5m"}, {"15m", "15m"}, {"30m", "30m"}, {"1h", "1h"},
      {"4h", "4h"}, {"8h", "8h"}, {"1d", "1d"},   {"7d", "1w"},   {"30d", "1M"}};
  auto found = kIntervals.find(interval);
  if (found == kIntervals.end()) return std::nullopt;
  return found->second;
}

// Numbers as Gate writes them: plain decimals without trailing zeros ("0.001", "100").
std::string Plain(Dec value) {
  std::string text = value.Text(8);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

int Decimals(Dec step) {
  const std::string text = Plain(step);
  const size_t point = text.find('.');
  return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::optional<int64_t> WholeNumber(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 18) return std::nullopt;
  if (!std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::stoll(*text);
}

// How the currency pair lists its minimums: a value, JSON null ("no limit") or no member.
struct MinimumForms {
  std::string base = "value";
  std::string quote = "value";
};

class GateVenue : public Venue {
 public:
  explicit GateVenue(VenueOptions options) : Venue(std::move(options)) {
    keys_ = {this->options().api_key, this->options().api_secret};
    RoutePrefix("GET", "/api/v4/spot/currency_pairs/",
                [this](const RawRequest& r) { return Handle(r, false, [&] { return CurrencyPair(r); }); });
    Route("GET", "/api/v4/spot/order_book",
          [this](const RawRequest& r) { return Handle(r, false, [&] { return OrderBook(Params(r)); }); });
    Route("GET", "/api/v4/spot/candlesticks",
          [this](const RawRequest& r) { return Handle(r, false, [&] { return Candlesticks(Params(r)); }); });
    Route("GET", "/api/v4/spot/accounts",
          [this](const RawRequest& r) { return Handle(r, true, [&] { return Accounts(); }); });
    Route("GET", "/api/v4/spot/orders",
          [this](const RawRequest& r) { return Handle(r, true, [&] { return ListOrders(Params(r)); }); });
    Route("POST", "/api/v4/spot/orders", [this](const RawRequest& r) {
      return Handle(
          r, true, [&] { return Create(r); }, 201);
    });
    RoutePrefix("GET", "/api/v4/spot/orders/",
                [this](const RawRequest& r) { return Handle(r, true, [&] { return GetOrder(r); }); });
    RoutePrefix("DELETE", "/api/v4/spot/orders/",
                [this](const RawRequest& r) { return Handle(r, true, [&] { return CancelOrder(r); }); });
    Route("GET", "/api/v4/spot/my_trades",
          [this](const RawRequest& r) { return Handle(r, true, [&] { return MyTrades(Params(r)); }); });
    AddControls();
  }
  ~GateVenue() override { Stop(); }

 protected:
  void ResetModel() override {
    market_ = SpotMarket(61000000001, 5100000001);
    texts_.clear();
    time_in_force_.clear();
    minimums_.clear();
    create_time_ms_as_string_ = true;
    purge_after_ms_ = kDefaultPurgeAfterMs;
  }

  Json ModelState() const override {
    Json orders = Json::array();
    for (const auto& [id, order] : market_.orders()) orders.push_back(Json::parse(OrderJson(order).dump()));
    return Json{{"balances", BalancesJson()}, {"orders", orders}};
  }

 private:
  template <class Body>
  Answer Handle(const RawRequest& request, bool signed_request, Body body, int status = 200) {
    try {
      if (signed_request) VerifySignature(request);
      return JsonAnswer(body(), status);
    } catch (const GateError& error) {
      return ErrorAnswer(error);
    } catch (const ApiError& error) {
      return ErrorAnswer(FromMarketError(error));
    }
  }

  static Answer ErrorAnswer(const GateError& error) {
    OrderedJson body;
    body["label"] = error.label;
    body["message"] = error.what();
    return JsonAnswer(body, error.status);
  }

  // The market's Binance-style refusals in Gate's labels.
  static GateError FromMarketError(const ApiError& error) {
    if (error.code == -2010) return GateError(400, "BALANCE_NOT_ENOUGH", "Not enough balance");
    if (error.code == -1121) return GateError(400, "INVALID_CURRENCY_PAIR", "Invalid currency pair");
    if (error.code == -1013 && error.msg.find("LOT_SIZE") != std::string::npos) {
      return GateError(400, "INVALID_PRECISION", "Invalid amount");
    }
    // Gate answers an order below its minimum as an invalid parameter.
    return InvalidParam(error.msg);
  }

  // KEY, Timestamp and SIGN: present, the account's key, within 60 s of the exchange's
  // clock, and SIGN the HMAC-SHA512 of method, path, raw query, body hash and time stamp.
  void VerifySignature(const RawRequest& request) const {
    for (const char* name : {"KEY", "Timestamp", "SIGN"}) {
      auto value = request.Header(name);
      if (!value || value->empty()) {
        throw GateError(401, "MISSING_REQUIRED_HEADER", std::string("Missing required header: ") + name);
      }
    }
    if (*request.Header("KEY") != keys_.api_key) throw GateError(401, "INVALID_KEY", "Invalid key provided");
    const std::string stamp = *request.Header("Timestamp");
    const std::optional<Dec> seconds = Dec::Parse(stamp);
    if (!seconds || seconds->IsNegative() ||
        std::llabs(seconds->units() / (Dec::kScale / 1000) - request.time_ms) > kSignatureWindowMs) {
      throw GateError(401, "REQUEST_EXPIRED", "Request timestamp far from server time");
    }
    const std::string text =
        request.method + "\n" + request.path + "\n" + request.query + "\n" + Sha512Hex(request.body) + "\n" + stamp;
    if (!EqualsNoCase(*request.Header("SIGN"), HmacSha512Hex(keys_.secret, text))) {
      throw GateError(401, "INVALID_SIGNATURE", "Signature mismatch");
    }
  }

  const Market& RequirePair(const std::optional<std::string>& pair) const {
    if (!pair || pair->empty())
      throw GateError(400, "MISSING_REQUIRED_PARAM", "Missing required parameter: currency_pair");
    const Market* market = market_.FindMarket(*pair);
    if (market == nullptr) throw GateError(400, "INVALID_CURRENCY_PAIR", "Invalid currency pair " + *pair);
    return *market;
  }

  OrderedJson CurrencyPair(const RawRequest& request) const {
    const std::string pair = request.path.substr(std::string("/api/v4/spot/currency_pairs/").size());
    const SymbolRules& rules = RequirePair(pair).rules;
    const auto found = minimums_.find(pair);
    const MinimumForms forms = found == minimums_.end() ? MinimumForms() : found->second;
    OrderedJson json;
    json["id"] = rules.symbol;
    json["base"] = rules.base;
    json["base_name"] = rules.base;
    json["quote"] = rules.quote;
    json["quote_name"] = rules.quote;
    json["fee"] = "0.2";
    if (forms.base != "absent")
      json["min_base_amount"] = forms.base == "null" ? OrderedJson() : OrderedJson(Plain(rules.min_qty));
    json["min_quote_amount"] = forms.quote == "null" ? OrderedJson() : OrderedJson(Plain(rules.min_notional));
    json["max_base_amount"] = Plain(rules.max_qty);
    json["max_quote_amount"] = Plain(rules.max_notional);
    json["amount_precision"] = Decimals(rules.step_size);
    json["precision"] = Decimals(rules.tick_size);
    json["trade_status"] = rules.status == "TRADING" ? "tradable" : "untradable";
    json["sell_start"] = 0;
    json["buy_start"] = 0;
    json["type"] = "normal";
    return json;
  }

  OrderedJson OrderBook(const Params& params) const {
    const Market& market = RequirePair(params.Get("currency_pair"));
    const int64_t limit = WholeNumber(params.Get("limit")).value_or(10);
    if (limit < 1 || limit > 100) throw InvalidParam("limit must be within 1 and 100");
    auto levels = [&](const std::vector<SpotMarket::Level>& side) {
      OrderedJson list = OrderedJson::array();
      for (const auto& level : side) list.push_back(OrderedJson::array({Plain(level.price), Plain(level.qty)}));
      return list;
    };
    const int64_t now = NowMs();
    OrderedJson json;
    json["current"] = now;
    json["update"] = now;
    json["asks"] = levels(market_.Asks(market.rules.symbol, static_cast<int>(limit)));
    json["bids"] = levels(market_.Bids(market.rules.symbol, static_cast<int>(limit)));
    return json;
  }

  // Oldest first: [time (s), quote volume, close, high, low, open, base volume, window closed].
  OrderedJson Candlesticks(const Params& params) const {
    const Market& market = RequirePair(params.Get("currency_pair"));
    const std::optional<std::string> interval = SeriesInterval(params.Get("interval").value_or("30m"));
    if (!interval) throw InvalidParam("Invalid interval");
    const int64_t limit = WholeNumber(params.Get("limit")).value_or(100);
    if (limit < 1 || limit > 1000) throw InvalidParam("limit must be within 1 and 1000");
    OrderedJson list = OrderedJson::array();
    const auto candles = market.candles.Read(*interval, static_cast<int>(limit), NowMs());
    for (size_t i = 0; i < candles.size(); ++i) {
      const Candle& candle = candles[i];
      list.push_back(OrderedJson::array({std::to_string(candle.open_time / 1000), Plain(candle.quote_volume),
                                         Plain(candle.close), Plain(candle.high), Plain(candle.low), Plain(candle.open),
                                         Plain(candle.volume), i + 1 < candles.size() ? "true" : "false"}));
    }
    return list;
  }

  OrderedJson Accounts() const {
    OrderedJson list = OrderedJson::array();
    for (const auto& [asset, balance] : market_.balances()) {
      OrderedJson json;
      json["currency"] = asset;
      json["available"] = Plain(balance.free);
      json["locked"] = Plain(balance.locked);
      json["update_id"] = 1;
      list.push_back(json);
    }
    return list;
  }

  // A cancelled or killed order that filled nothing is forgotten after a while.
  bool Forgotten(const Order& order) const {
    const bool zero_fill_end = (order.status == "CANCELED" || order.status == "EXPIRED") && order.executed_qty.IsZero();
    return zero_fill_end && NowMs() - order.update_time > purge_after_ms_;
  }

  // status=open: the open orders of the pair, at most 100 a page; status=finished: closed and
  // cancelled ones, newest first, filtered by from/to (seconds), at most 1000 a page.
  OrderedJson ListOrders(const Params& params) const {
    const Market& market = RequirePair(params.Get("currency_pair"));
    const std::string status = params.Get("status").value_or("");
    if (status != "open" && status != "finished") throw InvalidParam("status must be open or finished");
    const bool open = status == "open";
    const int64_t limit = WholeNumber(params.Get("limit")).value_or(100);
    const int64_t page = WholeNumber(params.Get("page")).value_or(1);
    if (limit < 1 || limit > (open ? 100 : 1000) || page < 1) throw InvalidParam("invalid limit or page");
    const int64_t from_ms = WholeNumber(params.Get("from")).value_or(0) * 1000;
    const int64_t to_ms = params.Get("to") ? *WholeNumber(params.Get("to")) * 1000 + 999 : NowMs();
    std::vector<const Order*> chosen;
    for (const auto& [id, order] : market_.orders()) {
      if (order.symbol != market.rules.symbol || order.IsOpen() != open || Forgotten(order)) continue;
      if (!open && (order.time < from_ms || order.time > to_ms)) continue;
      chosen.push_back(&order);
    }
    if (!open) std::reverse(chosen.begin(), chosen.end());
    OrderedJson list = OrderedJson::array();
    for (size_t i = static_cast<size_t>((page - 1) * limit);
         i < chosen.size() && list.size() < static_cast<size_t>(limit); ++i) {
      list.push_back(OrderJson(*chosen[i]));
    }
    return list;
  }

  OrderedJson Create(const RawRequest& request) {
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object()) throw GateError(400, "INVALID_PARAM_VALUE", "Invalid request body");
    auto text_member = [&](const char* name, const std::string& fallback) {
      if (!body.contains(name)) return fallback;
      if (!body.at(name).is_string()) throw InvalidParam(std::string(name) + " must be a string");
      return body.at(name).get<std::string>();
    };
    const Market& market = RequirePair(text_member("currency_pair", ""));
    const SymbolRules& rules = market.rules;
    const std::string side = text_member("side", "");
    const std::string type = text_member("type", "limit");
    const std::string account = text_member("account", "spot");
    const std::string tif = text_member("time_in_force", "gtc");
    const std::string text = text_member("text", "");
    if (side != "buy" && side != "sell") throw InvalidParam("Invalid side " + side);
    if (type != "limit" && type != "market") throw InvalidParam("Invalid type " + type);
    if (account != "spot") throw InvalidParam("Invalid account " + account);
    if (tif != "gtc" && tif != "ioc" && tif != "poc" && tif != "fok") throw InvalidParam("Invalid time_in_force");
    if (type == "market" && tif != "ioc" && tif != "fok") throw InvalidParam("Market order only supports ioc and fok");
    if (!text.empty() && (text.rfind("t-", 0) != 0 || text.size() - 2 > kMaxTextLength || text.size() == 2 ||
                          !std::all_of(text.begin() + 2, text.end(), [](unsigned char c) {
                            return std::isalnum(c) || c == '_' || c == '-' || c == '.';
                          }))) {
      throw InvalidParam("Invalid text " + text);
    }
    if (!text.empty()) {
      const Order* standing = market_.FindOrderByClientId(market.rules.symbol, text);
      if (standing != nullptr && standing->IsOpen())
        throw GateError(400, "ORDER_EXISTS", "Order already exists, do not resubmit");
    }
    const std::optional<Dec> amount =
        Dec::IsPlainNumberText(text_member("amount", "")) ? Dec::Parse(text_member("amount", "")) : std::nullopt;
    if (!amount || !amount->IsPositive()) throw InvalidParam("Invalid amount");
    std::optional<Dec> price;
    if (type == "limit") {
      price = Dec::IsPlainNumberText(text_member("price", "")) ? Dec::Parse(text_member("price", "")) : std::nullopt;
      if (!price || !price->IsPositive()) throw InvalidParam("Invalid price");
      if (Decimals(*price) > Decimals(rules.tick_size))
        throw GateError(400, "INVALID_PRECISION", "Invalid price precision");
    }
    const bool quote_amount = type == "market" && side == "buy";
    if (!quote_amount && Decimals(*amount) > Decimals(rules.step_size)) {
      throw GateError(400, "INVALID_PRECISION", "Invalid amount precision");
    }
    CheckMinimums(rules, *amount, price, quote_amount);

    NewOrder order;
    order.symbol = rules.symbol;
    order.side = side == "buy" ? "BUY" : "SELL";
    order.type = type == "limit" ? "LIMIT" : "MARKET";
    if (type == "limit")
      order.time_in_force = tif == "poc" ? "GTC" : tif == "gtc" ? "GTC" : tif == "ioc" ? "IOC" : "FOK";
    order.client_order_id = text;
    if (quote_amount) {
      order.quote_order_qty = amount;
    } else {
      order.quantity = amount;
    }
    order.price = price;
    const Order& placed = market_.Place(order, NowMs());
    texts_[placed.order_id] = text.empty() ? "apiv4" : text;
    time_in_force_[placed.order_id] = tif;
    return OrderJson(placed);
  }

  void CheckMinimums(const SymbolRules& rules, Dec amount, std::optional<Dec> price, bool quote_amount) const {
    const auto found = minimums_.find(rules.symbol);
    const MinimumForms forms = found == minimums_.end() ? MinimumForms() : found->second;
    if (!quote_amount && forms.base == "value" && amount < rules.min_qty) {
      throw GateError(400, "INVALID_PARAM_VALUE",
                      "Your order size " + Plain(amount) + " is too small. The minimum is " + Plain(rules.min_qty) +
                          " " + rules.base);
    }
    const Dec value = quote_amount ? amount : price ? Dec::Mul(*price, amount) : Dec();
    if (forms.quote == "value" && (quote_amount || price) && value < rules.min_notional) {
      throw GateError(400, "INVALID_PARAM_VALUE",
                      "Your order size " + Plain(value) + " is too small. The minimum is " + Plain(rules.min_notional) +
                          " " + rules.quote);
    }
  }

  // The order of the path's id: Gate's order id, or the client's "t-..." text while the
  // order is open.
  const Order& PathOrder(const RawRequest& request, const Params& params) const {
    const std::string id = request.path.substr(std::string("/api/v4/spot/orders/").size());
    const Market& market = RequirePair(params.Get("currency_pair"));
    if (id.rfind("t-", 0) == 0) {
      const Order* order = market_.FindOrderByClientId(market.rules.symbol, id);
      if (order == nullptr || !order->IsOpen()) throw OrderNotFound(id);
      return *order;
    }
    const std::optional<int64_t> number = WholeNumber(id);
    const Order* order = number ? market_.FindOrder(market.rules.symbol, *number) : nullptr;
    if (order == nullptr || Forgotten(*order)) throw OrderNotFound(id);
    return *order;
  }

  OrderedJson GetOrder(const RawRequest& request) const { return OrderJson(PathOrder(request, Params(request))); }

  OrderedJson CancelOrder(const RawRequest& request) {
    const Order& order = PathOrder(request, Params(request));
    if (!order.IsOpen())
      throw GateError(400, "ORDER_CLOSED",
                      "Order with ID " + std::to_string(order.order_id) + " has been filled or cancelled");
    return OrderJson(market_.Cancel(order.symbol, order.order_id, NowMs()));
  }

  // Newest first. Without from/to only the last 7 days; with only one of them the 7 days
  // from (or up to) it; a span over 30 days is refused.
  OrderedJson MyTrades(const Params& params) const {
    const Market& market = RequirePair(params.Get("currency_pair"));
    const int64_t limit = WholeNumber(params.Get("limit")).value_or(100);
    const int64_t page = WholeNumber(params.Get("page")).value_or(1);
    if (limit < 1 || limit > 1000 || page < 1) throw InvalidParam("invalid limit or page");
    const int64_t now = NowMs();
    const bool has_from = params.Get("from").has_value();
    const bool has_to = params.Get("to").has_value();
    const int64_t from_bound = has_from ? *WholeNumber(params.Get("from")) * 1000 : 0;
    const int64_t to_ms =
        has_to ? *WholeNumber(params.Get("to")) * 1000 + 999 : (has_from ? from_bound + 7 * kDayMs - 1 : now);
    const int64_t from_ms = has_from ? from_bound : to_ms - 7 * kDayMs;
    if (to_ms - from_ms > 30 * kDayMs + 999) throw InvalidParam("Time range cannot exceed 30 days");
    std::vector<const Trade*> chosen;
    for (const auto& trade : market_.trades()) {
      if (trade.symbol == market.rules.symbol && trade.time >= from_ms && trade.time <= to_ms) chosen.push_back(&trade);
    }
    std::reverse(chosen.begin(), chosen.end());
    OrderedJson list = OrderedJson::array();
    for (size_t i = static_cast<size_t>((page - 1) * limit);
         i < chosen.size() && list.size() < static_cast<size_t>(limit); ++i) {
      list.push_back(TradeJson(*chosen[i]));
    }
    return list;
  }

  OrderedJson TimeMs(int64_t ms) const {
    return create_time_ms_as_string_ ? OrderedJson(std::to_string(ms)) : OrderedJson(ms);
  }

  static std::string Status(const Order& order) {
    if (order.IsOpen()) return "open";
    return order.status == "FILLED" ? "closed" : "cancelled";
  }

  std::string FinishAs(const Order& order) const {
    if (order.IsOpen()) return "open";
    if (order.status == "FILLED") return "filled";
    if (order.status == "EXPIRED") {
      auto tif = time_in_force_.find(order.order_id);
      return tif != time_in_force_.end() && tif->second == "fok" ? "fok" : "ioc";
    }
    return "cancelled";
  }

  OrderedJson OrderJson(const Order& order) const {
    const SymbolRules& rules = market_.markets().at(order.symbol).rules;
    const bool market_buy = order.type == "MARKET" && order.side == "BUY";
    const Dec amount = market_buy ? order.orig_quote_order_qty : order.orig_qty;
    const Dec filled = market_buy ? order.cumulative_quote_qty : order.executed_qty;
    Dec fee;
    std::string fee_currency = order.side == "BUY" ? rules.base : rules.quote;
    for (const auto& trade : market_.trades()) {
      if (trade.order_id != order.order_id) continue;
      fee += trade.commission;
      fee_currency = trade.commission_asset;
    }
    auto text = texts_.find(order.order_id);
    auto tif = time_in_force_.find(order.order_id);
    OrderedJson json;
    json["id"] = std::to_string(order.order_id);
    json["text"] = text == texts_.end() ? "apiv4" : text->second;
    json["amend_text"] = "-";
    json["create_time"] = std::to_string(order.time / 1000);
    json["update_time"] = std::to_string(order.update_time / 1000);
    json["create_time_ms"] = TimeMs(order.time);
    json["update_time_ms"] = TimeMs(order.update_time);
    json["status"] = Status(order);
    json["currency_pair"] = order.symbol;
    json["type"] = Lower(order.type);
    json["account"] = "spot";
    json["side"] = Lower(order.side);
    json["amount"] = Plain(amount);
    json["price"] = Plain(order.price);
    json["time_in_force"] = tif == time_in_force_.end() ? "gtc" : tif->second;
    json["iceberg"] = "0";
    json["left"] = Plain(order.IsOpen() || order.status == "FILLED" ? amount - filled : Dec());
    json["filled_amount"] = Plain(order.executed_qty);
    json["fill_price"] = Plain(order.cumulative_quote_qty);
    json["filled_total"] = Plain(order.cumulative_quote_qty);
    json["avg_deal_price"] =
        order.executed_qty.IsPositive() ? Plain(Dec::Div(order.cumulative_quote_qty, order.executed_qty)) : "0";
    json["fee"] = Plain(fee);
    json["fee_currency"] = fee_currency;
    json["point_fee"] = "0";
    json["gt_fee"] = "0";
    json["gt_maker_fee"] = "0";
    json["gt_taker_fee"] = "0";
    json["gt_discount"] = false;
    json["rebated_fee"] = "0";
    json["rebated_fee_currency"] = rules.quote;
    json["finish_as"] = FinishAs(order);
    return json;
  }

  OrderedJson TradeJson(const Trade& trade) const {
    auto text = texts_.find(trade.order_id);
    OrderedJson json;
    json["id"] = std::to_string(trade.id);
    json["create_time"] = std::to_string(trade.time / 1000);
    // Milliseconds with a fraction, as Gate writes them.
    json["create_time_ms"] = std::to_string(trade.time) + ".000";
    json["currency_pair"] = trade.symbol;
    json["side"] = trade.is_buyer ? "buy" : "sell";
    json["role"] = trade.is_maker ? "maker" : "taker";
    json["amount"] = Plain(trade.qty);
    json["price"] = Plain(trade.price);
    json["order_id"] = std::to_string(trade.order_id);
    json["fee"] = Plain(trade.commission);
    json["fee_currency"] = trade.commission_asset;
    json["point_fee"] = "0";
    json["gt_fee"] = "0";
    json["amend_text"] = "-";
    json["sequence_id"] = std::to_string(trade.id);
    json["text"] = text == texts_.end() ? "apiv4" : text->second;
    return json;
  }

  Json BalancesJson() const {
    Json balances = Json::object();
    for (const auto& [asset, balance] : market_.balances()) {
      balances[asset] = {{"free", balance.free.Text(8)}, {"locked", balance.locked.Text(8)}};
    }
    return balances;
  }

  void AddControls() {
    Control("symbol", [this](const Json& args) {
      const std::string symbol = ArgText(args, "symbol");
      const Market* existing = market_.FindMarket(symbol);
      SymbolRules rules = existing ? existing->rules : SymbolRules{};
      rules.symbol = symbol;
      ApplyRuleArguments(args, rules);
      market_.SetRules(rules);
      if (ControlGivesBook(args)) {
        const auto [bid, ask] = BookFromControl(args, rules.tick_size);
        market_.SetPrices(symbol, bid, ask, NowMs());
      }
      return Json{{"ok", true}};
    });
    Control("gate", [this](const Json& args) {
      if (args.contains("create_time_ms_as"))
        create_time_ms_as_string_ = ArgText(args, "create_time_ms_as") == "string";
      purge_after_ms_ = ArgInt(args, "purge_after_ms", purge_after_ms_);
      if (args.contains("symbol")) {
        MinimumForms& forms = minimums_[ArgText(args, "symbol")];
        forms.base = ArgText(args, "min_base_amount", forms.base);
        forms.quote = ArgText(args, "min_quote_amount", forms.quote);
      }
      return Json{{"ok", true}};
    });
    Control("price", [this](const Json& args) {
      const std::string symbol = ArgText(args, "symbol");
      const Market& market = market_.MutableMarket(symbol);
      market_.SetBookQuantities(symbol, ArgDec(args, "bid_qty", market.book.bid_qty),
                                ArgDec(args, "ask_qty", market.book.ask_qty));
      const auto [bid, ask] = BookFromControl(args, market.rules.tick_size);
      market_.SetPrices(symbol, bid, ask, NowMs());
      return Json{{"ok", true}};
    });
    Control("candles", [this](const Json& args) {
      Json arguments = args;
      if (auto interval = SeriesInterval(ArgText(args, "interval"))) arguments["interval"] = *interval;
      SetCandlesFromControl(market_.MutableMarket(ArgText(args, "symbol")), arguments);
      return Json{{"ok", true}};
    });
    Control("history", [this](const Json& args) {
      AddHistoryFromControl(market_.MutableMarket(ArgText(args, "symbol")), args);
      return Json{{"ok", true}};
    });
    Control("balance", [this](const Json& args) {
      market_.SetBalance(ArgText(args, "asset"), ArgDec(args, "free"), ArgDec(args, "locked", Dec()));
      return Json{{"ok", true}};
    });
    Control("fee", [this](const Json& args) {
      FeeSchedule fees = market_.fees();
      if (args.contains("rate")) fees.maker_rate = fees.taker_rate = ArgDec(args, "rate");
      fees.maker_rate = ArgDec(args, "maker", fees.maker_rate);
      fees.taker_rate = ArgDec(args, "taker", fees.taker_rate);
      fees.asset = ArgText(args, "asset", fees.asset);
      fees.asset_price = ArgDec(args, "asset_price", fees.asset_price);
      market_.SetFees(fees);
      return Json{{"ok", true}};
    });
    Control("fill", [this](const Json& args) {
      std::optional<Dec> qty, price;
      if (args.contains("qty")) qty = ArgDec(args, "qty");
      if (args.contains("price")) price = ArgDec(args, "price");
      return Json::parse(OrderJson(market_.Fill(ArgInt(args, "order_id"), qty, price, NowMs())).dump());
    });
    Control("cancel", [this](const Json& args) {
      const std::string status = ArgText(args, "status", "CANCELED");
      return Json::parse(OrderJson(market_.CloseFromOutside(ArgInt(args, "order_id"), status, NowMs())).dump());
    });
    Control("orders", [this](const Json& args) {
      const std::string symbol = ArgText(args, "symbol", "");
      const bool open_only = ArgText(args, "open", "false") == "true";
      Json orders = Json::array();
      for (const auto& [id, order] : market_.orders()) {
        if ((symbol.empty() || order.symbol == symbol) && (!open_only || order.IsOpen())) {
          orders.push_back(Json::parse(OrderJson(order).dump()));
        }
      }
      return orders;
    });
    Control("trades", [this](const Json& args) {
      const std::string symbol = ArgText(args, "symbol", "");
      Json trades = Json::array();
      for (const auto& trade : market_.trades()) {
        if (symbol.empty() || trade.symbol == symbol) trades.push_back(Json::parse(TradeJson(trade).dump()));
      }
      return trades;
    });
    Control("balances", [this](const Json&) { return BalancesJson(); });
  }

  BinanceKeys keys_;
  SpotMarket market_;
  std::map<int64_t, std::string> texts_;          // the order's "text"
  std::map<int64_t, std::string> time_in_force_;  // Gate's word, also for market orders
  std::map<std::string, MinimumForms> minimums_;
  bool create_time_ms_as_string_ = true;
  int64_t purge_after_ms_ = kDefaultPurgeAfterMs;
};

const bool kRegistered = RegisterVenueKind({"gate", "Gate spot (API v4, /api/v4/spot)", [](VenueOptions options) {
                                              return std::make_unique<GateVenue>(std::move(options));
                                            }});

}  // namespace
}  // namespace vexlor::sim
