// Binance USD-M futures (/fapi) on a venue: public market data (exchange information,
// book ticker, candles, 24-hour tickers) and the SIGNED account set-up, balance, position
// and order endpoints over a FuturesMarket, with the futures controls under /_sim/.
// Commex futures answers the same protocol on the same paths; it is the same venue under
// its own kind.
#include <algorithm>

#include "sim/binance_auth.h"
#include "sim/futures_market.h"
#include "sim/venue.h"

namespace vexlor::sim {
namespace {

constexpr int kDefaultKlines = 500;
constexpr int kMaxKlines = 1500;
constexpr int kDefaultTrades = 500;
constexpr int kMaxTrades = 1000;
constexpr int64_t kDay = 24 * 3600 * 1000;
constexpr int64_t kWeek = 7 * kDay;

// Decimals of a step ("0.010" -> 2), the precision the exchange states for a symbol.
int DecimalsOf(Dec step) {
  int decimals = Dec::kDecimals;
  int64_t units = step.units();
  while (decimals > 0 && units % 10 == 0 && units != 0) {
    units /= 10;
    --decimals;
  }
  return units == 0 ? 0 : decimals;
}

// An amount as the futures API writes it: whole amounts without decimals ("1000"),
// others with the symbol's precision ("0.10", "556.80").
std::string Fixed(Dec value, int decimals) {
  return value.IsMultipleOf(Dec::FromInt(1)) ? value.Text(0) : value.Text(decimals);
}

// Trailing zeros removed, at least one decimal ("0.0", "25000.5"), as entry prices read.
std::string Plain(Dec value) {
  std::string text = value.Text();
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text += '0';
  return text;
}

int Limit(const Params& params, int fallback, int most) {
  auto limit = params.Integer("limit");
  if (!limit || *limit <= 0) return fallback;
  return static_cast<int>(std::min<int64_t>(*limit, most));
}

bool BoolParam(const Params& params, const std::string& name) {
  auto value = params.Get(name);
  if (!value) return false;
  if (*value == "true" || *value == "TRUE") return true;
  if (*value == "false" || *value == "FALSE") return false;
  throw ApiError(400, -1130, "Data sent for parameter '" + name + "' is not valid.");
}

struct Precision {
  int price = 2;
  int quantity = 3;
};

// The conditional types, which the exchange takes only on its Algo Order API.
bool IsConditionalType(const std::string& type) {
  return type == "STOP" || type == "STOP_MARKET" || type == "TAKE_PROFIT" || type == "TAKE_PROFIT_MARKET" ||
         type == "TRAILING_STOP_MARKET";
}

// A conditional order waiting for its trigger. The simulator does not trigger it: it
// rests as "NEW" until it is cancelled or a test sets another state.
struct AlgoOrder {
  int64_t algo_id = 0;
  std::string client_algo_id, symbol, side, position_side, order_type, time_in_force, working_type;
  std::string status = "NEW";
  Dec quantity, price, trigger_price;
  bool close_position = false, price_protect = false, reduce_only = false;
  int64_t create_time = 0, update_time = 0;
};

constexpr int64_t kFirstAlgoId = 3000000000000001;

class BinanceStyleFuturesVenue : public Venue {
 public:
  // `algo_orders`: the conditional types are taken only by the Algo Order API (Binance
  // since 2025-12-09); Commex still takes them on the order endpoint.
  BinanceStyleFuturesVenue(VenueOptions options, bool algo_orders)
      : Venue(std::move(options)),
        keys_{this->options().api_key, this->options().api_secret},
        algo_orders_api_(algo_orders) {
    AddMarketDataRoutes();
    AddAccountRoutes();
    AddOrderRoutes();
    if (algo_orders_api_) AddAlgoOrderRoutes();
    AddControls();
  }
  // The handlers use this class's members: stop serving before they go.
  ~BinanceStyleFuturesVenue() override { Stop(); }

 protected:
  void ResetModel() override {
    market_ = FuturesMarket();
    precision_.clear();
    algo_orders_.clear();
    next_algo_id_ = kFirstAlgoId;
  }
  Json ModelState() const override;

 private:
  template <class Handler>
  void SignedRoute(const std::string& method, const std::string& path, Handler handler) {
    Route(method, path, [this, handler](const RawRequest& request) {
      return AnswerOrError([&] {
        Params params(request);
        VerifySignedRequest(request, params, keys_);
        return JsonAnswer(handler(params));
      });
    });
  }
  template <class Handler>
  void PublicRoute(const std::string& path, Handler handler) {
    Route("GET", path, [handler](const RawRequest& request) {
      return AnswerOrError([&] { return JsonAnswer(handler(Params(request))); });
    });
  }

  void AddMarketDataRoutes();
  void AddAccountRoutes();
  void AddOrderRoutes();
  void AddAlgoOrderRoutes();
  void AddControls();

  Precision PrecisionOf(const std::string& symbol) const {
    auto found = precision_.find(symbol);
    return found == precision_.end() ? Precision{} : found->second;
  }
  OrderedJson ExchangeInfo() const;
  OrderedJson SymbolInfo(const SymbolRules& rules) const;
  OrderedJson BookTicker(const Market& market) const;
  OrderedJson Ticker(const Market& market) const;
  OrderedJson Klines(const Params& params) const;
  OrderedJson BalanceEntry(const std::string& asset, Dec wallet) const;
  OrderedJson PositionEntry(const std::string& symbol, const std::string& side, const FuturesPosition& position) const;
  // The order as the query and open-order lists show it; `answer` gives the shape of the
  // new-order and cancel answers ("cumQty", no "time").
  OrderedJson OrderJson(const FuturesOrder& order, bool answer = false) const;
  OrderedJson TradeJson(const FuturesTrade& trade) const;
  const FuturesOrder& FindOrder(const Params& params, const ApiError& unknown) const;
  NewFuturesOrder NewOrderOf(const Params& params) const;
  AlgoOrder AlgoOrderOf(const Params& params) const;
  OrderedJson AlgoOrderJson(const AlgoOrder& order) const;
  AlgoOrder& FindAlgoOrder(const Params& params, const ApiError& unknown);

  BinanceKeys keys_;
  FuturesMarket market_;
  std::map<std::string, Precision> precision_;
  const bool algo_orders_api_;
  std::map<int64_t, AlgoOrder> algo_orders_;
  int64_t next_algo_id_ = kFirstAlgoId;
};

void BinanceStyleFuturesVenue::AddMarketDataRoutes() {
  PublicRoute("/fapi/v1/exchangeInfo", [this](const Params&) { return ExchangeInfo(); });
  PublicRoute("/fapi/v1/ticker/bookTicker", [this](const Params& params) {
    if (auto symbol = params.Get("symbol")) return BookTicker(market_.RequireTradingMarket(*symbol));
    OrderedJson all = OrderedJson::array();
    for (const auto& [name, market] : market_.markets()) all.push_back(BookTicker(market));
    return all;
  });
  PublicRoute("/fapi/v1/ticker/24hr", [this](const Params& params) {
    if (auto symbol = params.Get("symbol")) return Ticker(market_.RequireMarket(*symbol));
    OrderedJson all = OrderedJson::array();
    for (const auto& [name, market] : market_.markets()) all.push_back(Ticker(market));
    return all;
  });
  PublicRoute("/fapi/v1/klines", [this](const Params& params) { return Klines(params); });
  PublicRoute("/fapi/v1/time", [this](const Params&) { return OrderedJson{{"serverTime", NowMs()}}; });
  PublicRoute("/fapi/v1/ping", [](const Params&) { return OrderedJson::object(); });
}

void BinanceStyleFuturesVenue::AddAccountRoutes() {
  SignedRoute("POST", "/fapi/v1/leverage", [this](const Params& params) {
    const std::string symbol = params.Required("symbol");
    auto leverage = params.Integer("leverage");
    if (!leverage) throw MandatoryParam("leverage");
    market_.SetLeverage(symbol, *leverage);
    // The largest position the leverage allows, from the exchange's first brackets.
    const int64_t max_notional = *leverage > 50 ? 50000 : *leverage > 20 ? 250000 : *leverage > 10 ? 1000000 : 5000000;
    return OrderedJson{{"leverage", *leverage}, {"maxNotionalValue", std::to_string(max_notional)}, {"symbol", symbol}};
  });
  SignedRoute("POST", "/fapi/v1/marginType", [this](const Params& params) {
    market_.SetMarginType(params.Required("symbol"), params.Required("marginType"));
    return OrderedJson{{"code", 200}, {"msg", "success"}};
  });
  SignedRoute("POST", "/fapi/v1/positionSide/dual", [this](const Params& params) {
    params.Required("dualSidePosition");
    market_.SetDualSide(BoolParam(params, "dualSidePosition"));
    return OrderedJson{{"code", 200}, {"msg", "success"}};
  });
  SignedRoute("GET", "/fapi/v1/positionSide/dual",
              [this](const Params&) { return OrderedJson{{"dualSidePosition", market_.dual_side()}}; });
  SignedRoute("GET", "/fapi/v2/balance", [this](const Params&) {
    OrderedJson list = OrderedJson::array();
    for (const auto& [asset, wallet] : market_.balances()) list.push_back(BalanceEntry(asset, wallet));
    return list;
  });
  SignedRoute("GET", "/fapi/v2/positionRisk", [this](const Params& params) {
    auto symbol = params.Get("symbol");
    if (symbol) market_.RequireMarket(*symbol);
    OrderedJson list = OrderedJson::array();
    for (const auto& [name, market] : market_.markets()) {
      if (symbol && name != *symbol) continue;
      for (const auto& [side, position] : market_.PositionEntries(name)) list.push_back(PositionEntry(name, side, position));
    }
    return list;
  });
  SignedRoute("GET", "/fapi/v1/userTrades", [this](const Params& params) {
    const Market& market = market_.RequireMarket(params.Required("symbol"));
    auto start = params.Integer("startTime");
    auto end = params.Integer("endTime");
    auto from_id = params.Integer("fromId");
    if (start && end && *end - *start > kWeek) {
      throw ApiError(400, -1127, "More than 7 days between startTime and endTime.");
    }
    if (from_id && (start || end)) throw ApiError(400, -1128, "Combination of optional parameters invalid.");
    // Without both ends the exchange answers one week: from the start, or up to the end (now).
    if (start && !end) end = *start + kWeek;
    if (!start && !from_id) start = end.value_or(NowMs()) - kWeek;
    const int limit = Limit(params, kDefaultTrades, kMaxTrades);
    std::vector<const FuturesTrade*> chosen;
    for (const auto& trade : market_.trades()) {
      if (trade.symbol != market.rules.symbol) continue;
      if ((start && trade.time < *start) || (end && trade.time > *end) || (from_id && trade.id < *from_id)) continue;
      chosen.push_back(&trade);
    }
    const size_t count = std::min(chosen.size(), static_cast<size_t>(limit));
    const size_t first = params.Integer("startTime") || from_id ? 0 : chosen.size() - count;
    OrderedJson list = OrderedJson::array();
    for (size_t i = first; i < first + count; ++i) list.push_back(TradeJson(*chosen[i]));
    return list;
  });
}

void BinanceStyleFuturesVenue::AddOrderRoutes() {
  SignedRoute("POST", "/fapi/v1/order", [this](const Params& params) {
    const NewFuturesOrder request = NewOrderOf(params);
    const std::string response_type = params.Get("newOrderRespType").value_or("ACK");
    if (response_type != "ACK" && response_type != "RESULT") throw IllegalChars("newOrderRespType", "ACK, RESULT");
    const FuturesOrder& placed = market_.Place(request, NowMs());
    if (response_type == "RESULT") return OrderJson(placed, true);
    // The acknowledgement shows the order as it was accepted, before any matching.
    FuturesOrder accepted = placed;
    accepted.status = "NEW";
    accepted.type = accepted.orig_type;
    accepted.executed_qty = accepted.cum_quote = Dec();
    return OrderJson(accepted, true);
  });
  SignedRoute("GET", "/fapi/v1/order", [this](const Params& params) {
    return OrderJson(FindOrder(params, ApiError(400, -2013, "Order does not exist.")));
  });
  SignedRoute("DELETE", "/fapi/v1/order", [this](const Params& params) {
    const FuturesOrder& order = FindOrder(params, ApiError(400, -2011, "Unknown order sent."));
    return OrderJson(market_.Cancel(order.symbol, order.order_id, NowMs()), true);
  });
  SignedRoute("DELETE", "/fapi/v1/allOpenOrders", [this](const Params& params) {
    market_.CancelAll(params.Required("symbol"), NowMs());
    return OrderedJson{{"code", 200}, {"msg", "The operation of cancel all open order is done."}};
  });
  SignedRoute("GET", "/fapi/v1/openOrders", [this](const Params& params) {
    auto symbol = params.Get("symbol");
    if (symbol) market_.RequireMarket(*symbol);
    OrderedJson open = OrderedJson::array();
    for (const auto& [id, order] : market_.orders()) {
      if (order.IsOpen() && (!symbol || order.symbol == *symbol)) open.push_back(OrderJson(order));
    }
    return open;
  });
}

NewFuturesOrder BinanceStyleFuturesVenue::NewOrderOf(const Params& params) const {
  NewFuturesOrder request;
  request.symbol = params.Required("symbol");
  market_.RequireMarket(request.symbol);
  request.side = params.Required("side");
  request.type = params.Required("type");
  if (algo_orders_api_ && IsConditionalType(request.type)) {
    throw ApiError(400, -4120,
                   "Order type not supported for this endpoint. Please use the Algo Order API endpoints instead.");
  }
  request.position_side = params.Get("positionSide").value_or("");
  request.time_in_force = params.Get("timeInForce").value_or("");
  request.client_order_id = params.Get("newClientOrderId").value_or("");
  request.quantity = params.Decimal("quantity");
  request.price = params.Decimal("price");
  request.stop_price = params.Decimal("stopPrice");
  request.callback_rate = params.Decimal("callbackRate");
  request.activation_price = params.Decimal("activationPrice");
  request.reduce_only = BoolParam(params, "reduceOnly");
  request.close_position = BoolParam(params, "closePosition");
  request.price_protect = BoolParam(params, "priceProtect");
  // A trailing stop follows the market and has no limit price of its own.
  if (request.type == "TRAILING_STOP_MARKET") request.price.reset();
  return request;
}

void BinanceStyleFuturesVenue::AddAlgoOrderRoutes() {
  SignedRoute("POST", "/fapi/v1/algoOrder", [this](const Params& params) {
    AlgoOrder order = AlgoOrderOf(params);
    order.algo_id = next_algo_id_++;
    order.create_time = order.update_time = NowMs();
    if (order.client_algo_id.empty()) order.client_algo_id = "sim" + std::to_string(order.algo_id);
    return AlgoOrderJson(algo_orders_[order.algo_id] = order);
  });
  SignedRoute("GET", "/fapi/v1/openAlgoOrders", [this](const Params& params) {
    auto symbol = params.Get("symbol");
    if (symbol) market_.RequireMarket(*symbol);
    auto algo_id = params.Integer("algoId");
    OrderedJson open = OrderedJson::array();
    for (const auto& [id, order] : algo_orders_) {
      if (order.status != "NEW" || (symbol && order.symbol != *symbol) || (algo_id && id != *algo_id)) continue;
      open.push_back(AlgoOrderJson(order));
    }
    return open;
  });
  SignedRoute("GET", "/fapi/v1/algoOrder", [this](const Params& params) {
    return AlgoOrderJson(FindAlgoOrder(params, ApiError(400, -2013, "Order does not exist.")));
  });
  SignedRoute("DELETE", "/fapi/v1/algoOrder", [this](const Params& params) {
    const ApiError unknown(400, -2011, "Unknown order sent.");
    AlgoOrder& order = FindAlgoOrder(params, unknown);
    if (order.status != "NEW") throw unknown;
    order.status = "CANCELED";
    order.update_time = NowMs();
    return OrderedJson{
        {"algoId", order.algo_id}, {"clientAlgoId", order.client_algo_id}, {"code", "200"}, {"msg", "success"}};
  });
}

AlgoOrder BinanceStyleFuturesVenue::AlgoOrderOf(const Params& params) const {
  if (params.Required("algoType") != "CONDITIONAL") throw ApiError(400, -1116, "Invalid orderType.");
  AlgoOrder order;
  order.symbol = params.Required("symbol");
  market_.RequireMarket(order.symbol);
  order.side = params.Required("side");
  if (order.side != "BUY" && order.side != "SELL") throw ApiError(400, -1117, "Invalid side.");
  order.order_type = params.Required("type");
  if (!IsConditionalType(order.order_type)) throw ApiError(400, -1116, "Invalid orderType.");
  order.position_side = params.Get("positionSide").value_or("BOTH");
  const bool hedge = market_.dual_side();
  if ((hedge && order.position_side == "BOTH") || (!hedge && order.position_side != "BOTH")) {
    throw ApiError(400, -4061, "Order's position side does not match user's setting.");
  }
  order.time_in_force = params.Get("timeInForce").value_or("GTC");
  order.working_type = params.Get("workingType").value_or("CONTRACT_PRICE");
  order.client_algo_id = params.Get("clientAlgoId").value_or("");
  order.close_position = BoolParam(params, "closePosition");
  order.price_protect = BoolParam(params, "priceProtect");
  order.reduce_only = BoolParam(params, "reduceOnly");
  const bool trailing = order.order_type == "TRAILING_STOP_MARKET";
  const bool with_price = order.order_type == "STOP" || order.order_type == "TAKE_PROFIT";
  if (trailing && !params.Decimal("callbackRate")) throw MandatoryParam("callbackRate");
  if (!trailing) {
    auto trigger = params.Decimal("triggerPrice");
    if (!trigger) throw MandatoryParam("triggerPrice");
    order.trigger_price = *trigger;
  }
  if (with_price) {
    auto price = params.Decimal("price");
    if (!price) throw MandatoryParam("price");
    order.price = *price;
  }
  auto quantity = params.Decimal("quantity");
  if (order.close_position && quantity) {
    throw ApiError(400, -1106, "Parameter 'quantity' sent when not required.");
  }
  if (!order.close_position && !quantity) throw MandatoryParam("quantity");
  order.quantity = quantity.value_or(Dec());
  return order;
}

AlgoOrder& BinanceStyleFuturesVenue::FindAlgoOrder(const Params& params, const ApiError& unknown) {
  // The cancel endpoint's documentation spells the names in lower case.
  auto algo_id = params.Integer("algoId");
  if (!algo_id) algo_id = params.Integer("algoid");
  auto client_id = params.Get("clientAlgoId");
  if (!client_id) client_id = params.Get("clientalgoid");
  if (!algo_id && (!client_id || client_id->empty())) {
    throw ApiError(400, -1102, "Param 'clientAlgoId' or 'algoId' must be sent, but both were empty/null!");
  }
  for (auto& [id, order] : algo_orders_) {
    if (algo_id ? id == *algo_id : order.client_algo_id == *client_id) return order;
  }
  throw unknown;
}

OrderedJson BinanceStyleFuturesVenue::AlgoOrderJson(const AlgoOrder& order) const {
  const Precision precision = PrecisionOf(order.symbol);
  OrderedJson json;
  json["algoId"] = order.algo_id;
  json["clientAlgoId"] = order.client_algo_id;
  json["algoType"] = "CONDITIONAL";
  json["orderType"] = order.order_type;
  json["symbol"] = order.symbol;
  json["side"] = order.side;
  json["positionSide"] = order.position_side;
  json["timeInForce"] = order.time_in_force;
  json["quantity"] = order.quantity.Text(precision.quantity);
  json["algoStatus"] = order.status;
  json["actualOrderId"] = "";
  json["actualPrice"] = Dec().Text(5);
  json["triggerPrice"] = order.trigger_price.Text(precision.price);
  json["price"] = order.price.Text(precision.price);
  json["icebergQuantity"] = nullptr;
  json["tpTriggerPrice"] = Dec().Text(precision.price);
  json["tpPrice"] = Dec().Text(precision.price);
  json["slTriggerPrice"] = Dec().Text(precision.price);
  json["slPrice"] = Dec().Text(precision.price);
  json["tpOrderType"] = "";
  json["selfTradePreventionMode"] = "EXPIRE_MAKER";
  json["workingType"] = order.working_type;
  json["priceMatch"] = "NONE";
  json["closePosition"] = order.close_position;
  json["priceProtect"] = order.price_protect;
  json["reduceOnly"] = order.reduce_only;
  json["createTime"] = order.create_time;
  json["updateTime"] = order.update_time;
  json["triggerTime"] = 0;
  json["goodTillDate"] = 0;
  return json;
}

const FuturesOrder& BinanceStyleFuturesVenue::FindOrder(const Params& params, const ApiError& unknown) const {
  const Market& market = market_.RequireMarket(params.Required("symbol"));
  auto order_id = params.Integer("orderId");
  auto client_id = params.Get("origClientOrderId");
  if (!order_id && (!client_id || client_id->empty())) {
    throw ApiError(400, -1102, "Param 'origClientOrderId' or 'orderId' must be sent, but both were empty/null!");
  }
  if (order_id) {
    if (const FuturesOrder* order = market_.FindOrder(market.rules.symbol, *order_id)) return *order;
    throw unknown;
  }
  if (const FuturesOrder* order = market_.FindOrderByClientId(market.rules.symbol, *client_id)) return *order;
  throw unknown;
}

OrderedJson BinanceStyleFuturesVenue::ExchangeInfo() const {
  OrderedJson info;
  info["timezone"] = "UTC";
  info["serverTime"] = NowMs();
  info["futuresType"] = "U_MARGINED";
  info["rateLimits"] = OrderedJson::array(
      {OrderedJson{{"rateLimitType", "REQUEST_WEIGHT"}, {"interval", "MINUTE"}, {"intervalNum", 1}, {"limit", 2400}},
       OrderedJson{{"rateLimitType", "ORDERS"}, {"interval", "MINUTE"}, {"intervalNum", 1}, {"limit", 1200}},
       OrderedJson{{"rateLimitType", "ORDERS"}, {"interval", "SECOND"}, {"intervalNum", 10}, {"limit", 300}}});
  info["exchangeFilters"] = OrderedJson::array();
  OrderedJson assets = OrderedJson::array();
  for (const auto& [asset, wallet] : market_.balances()) {
    assets.push_back(OrderedJson{{"asset", asset}, {"marginAvailable", true}, {"autoAssetExchange", "-10000"}});
  }
  info["assets"] = assets;
  OrderedJson symbols = OrderedJson::array();
  for (const auto& [name, market] : market_.markets()) symbols.push_back(SymbolInfo(market.rules));
  info["symbols"] = symbols;
  return info;
}

OrderedJson BinanceStyleFuturesVenue::SymbolInfo(const SymbolRules& rules) const {
  const Precision precision = PrecisionOf(rules.symbol);
  const int price_decimals = std::max(precision.price, DecimalsOf(rules.tick_size));
  const int qty_decimals = std::max(precision.quantity, DecimalsOf(rules.step_size));
  OrderedJson info;
  info["symbol"] = rules.symbol;
  info["pair"] = rules.symbol;
  info["contractType"] = "PERPETUAL";
  info["deliveryDate"] = int64_t{4133404800000};
  info["onboardDate"] = int64_t{1569398400000};
  info["status"] = rules.status;
  info["maintMarginPercent"] = "2.5000";
  info["requiredMarginPercent"] = "5.0000";
  info["baseAsset"] = rules.base;
  info["quoteAsset"] = rules.quote;
  info["marginAsset"] = rules.quote;
  info["pricePrecision"] = precision.price;
  info["quantityPrecision"] = precision.quantity;
  info["baseAssetPrecision"] = 8;
  info["quotePrecision"] = 8;
  info["underlyingType"] = "COIN";
  info["underlyingSubType"] = OrderedJson::array();
  info["settlePlan"] = 0;
  info["triggerProtect"] = "0.0500";
  info["liquidationFee"] = "0.012500";
  info["marketTakeBound"] = "0.05";
  info["maxMoveOrderLimit"] = 10000;
  // The filters in the order the exchange lists them.
  OrderedJson filters = OrderedJson::array();
  filters.push_back(OrderedJson{{"filterType", "PRICE_FILTER"},
                                {"maxPrice", Fixed(rules.max_price, price_decimals)},
                                {"minPrice", Fixed(rules.min_price, price_decimals)},
                                {"tickSize", Fixed(rules.tick_size, price_decimals)}});
  filters.push_back(OrderedJson{{"filterType", "LOT_SIZE"},
                                {"maxQty", Fixed(rules.max_qty, qty_decimals)},
                                {"minQty", Fixed(rules.min_qty, qty_decimals)},
                                {"stepSize", Fixed(rules.step_size, qty_decimals)}});
  filters.push_back(OrderedJson{{"filterType", "MARKET_LOT_SIZE"},
                                {"maxQty", Fixed(rules.market_max_qty, qty_decimals)},
                                {"minQty", Fixed(rules.min_qty, qty_decimals)},
                                {"stepSize", Fixed(rules.step_size, qty_decimals)}});
  filters.push_back(OrderedJson{{"filterType", "MAX_NUM_ORDERS"}, {"limit", 200}});
  filters.push_back(OrderedJson{{"filterType", "MAX_NUM_ALGO_ORDERS"}, {"limit", 10}});
  filters.push_back(OrderedJson{{"filterType", "MIN_NOTIONAL"}, {"notional", Fixed(rules.min_notional, 2)}});
  filters.push_back(OrderedJson{{"filterType", "PERCENT_PRICE"},
                                {"multiplierUp", "1.0500"},
                                {"multiplierDown", "0.9500"},
                                {"multiplierDecimal", "4"}});
  info["filters"] = filters;
  info["orderTypes"] = {"LIMIT", "MARKET", "STOP", "STOP_MARKET", "TAKE_PROFIT", "TAKE_PROFIT_MARKET",
                        "TRAILING_STOP_MARKET"};
  info["timeInForce"] = {"GTC", "IOC", "FOK", "GTX", "GTD"};
  return info;
}

OrderedJson BinanceStyleFuturesVenue::BookTicker(const Market& market) const {
  const Precision precision = PrecisionOf(market.rules.symbol);
  return OrderedJson{{"symbol", market.rules.symbol},
                     {"bidPrice", market.book.bid.Text(precision.price)},
                     {"bidQty", market.book.bid_qty.Text(precision.quantity)},
                     {"askPrice", market.book.ask.Text(precision.price)},
                     {"askQty", market.book.ask_qty.Text(precision.quantity)},
                     {"time", NowMs()}};
}

OrderedJson BinanceStyleFuturesVenue::Ticker(const Market& market) const {
  const Precision precision = PrecisionOf(market.rules.symbol);
  const TickerFigures& figures = market.ticker;
  const Book& book = market.book;
  const Dec last = figures.last_price.value_or(book.bid.IsPositive() ? book.bid : book.ask);
  const Dec open = figures.open_price.value_or(last);
  const Dec change_percent = figures.price_change_percent.value_or(
      open.IsPositive() ? Dec::Div(Dec::Mul(last - open, Dec::FromInt(100)), open) : Dec());
  const Dec volume = figures.volume.value_or(Dec());
  const int64_t now = NowMs();
  OrderedJson ticker;
  ticker["symbol"] = market.rules.symbol;
  ticker["priceChange"] = (last - open).Text(precision.price);
  ticker["priceChangePercent"] = change_percent.Text(3);
  ticker["weightedAvgPrice"] = last.Text(precision.price);
  ticker["lastPrice"] = last.Text(precision.price);
  ticker["lastQty"] = Dec::FromUnits(100000).Text(precision.quantity);
  ticker["openPrice"] = open.Text(precision.price);
  ticker["highPrice"] = figures.high_price.value_or(std::max(open, last)).Text(precision.price);
  ticker["lowPrice"] = figures.low_price.value_or(std::min(open, last)).Text(precision.price);
  ticker["volume"] = volume.Text(precision.quantity);
  ticker["quoteVolume"] = figures.quote_volume.value_or(Dec::Mul(volume, last)).Text(2);
  ticker["openTime"] = now - kDay;
  ticker["closeTime"] = now;
  ticker["firstId"] = 100000;
  ticker["lastId"] = 100000 + figures.count.value_or(0);
  ticker["count"] = figures.count.value_or(0);
  return ticker;
}

OrderedJson BinanceStyleFuturesVenue::Klines(const Params& params) const {
  const Market& market = market_.RequireMarket(params.Required("symbol"));
  const std::string interval = params.Required("interval");
  if (!IntervalMs(interval) || interval == "1s") throw ApiError(400, -1120, "Invalid interval.");
  const Precision precision = PrecisionOf(market.rules.symbol);
  OrderedJson list = OrderedJson::array();
  for (const auto& candle : market.candles.Read(interval, Limit(params, kDefaultKlines, kMaxKlines), NowMs(),
                                                params.Integer("startTime"), params.Integer("endTime"))) {
    list.push_back(OrderedJson::array(
        {candle.open_time, candle.open.Text(precision.price), candle.high.Text(precision.price),
         candle.low.Text(precision.price), candle.close.Text(precision.price), candle.volume.Text(precision.quantity),
         candle.close_time, candle.quote_volume.Text(5), candle.trades, Dec().Text(precision.quantity),
         Dec().Text(5), "0"}));
  }
  return list;
}

OrderedJson BinanceStyleFuturesVenue::BalanceEntry(const std::string& asset, Dec wallet) const {
  const Dec unrealized = market_.UnrealizedProfitOf(asset);
  const Dec available = market_.AvailableBalance(asset);
  const Dec withdrawable = std::max(Dec(), std::min(available, wallet));
  return OrderedJson{{"accountAlias", "SgsRmYFzAuXqFzTi"},
                     {"asset", asset},
                     {"balance", wallet.Text(8)},
                     {"crossWalletBalance", wallet.Text(8)},
                     {"crossUnPnl", unrealized.Text(8)},
                     {"availableBalance", available.Text(8)},
                     {"maxWithdrawAmount", withdrawable.Text(8)},
                     {"marginAvailable", true},
                     {"updateTime", market_.trades().empty() ? int64_t{0} : market_.trades().back().time}};
}

OrderedJson BinanceStyleFuturesVenue::PositionEntry(const std::string& symbol, const std::string& side,
                                                    const FuturesPosition& position) const {
  const Precision precision = PrecisionOf(symbol);
  const FuturesSymbolSettings settings = market_.Settings(symbol);
  const bool isolated = settings.margin_type == "ISOLATED";
  return OrderedJson{{"symbol", symbol},
                     {"positionAmt", position.amount.Text(precision.quantity)},
                     {"entryPrice", Plain(position.entry_price)},
                     {"breakEvenPrice", Plain(position.entry_price)},
                     {"markPrice", market_.MarkPrice(symbol).Text(8)},
                     {"unRealizedProfit", market_.UnrealizedProfit(symbol, position).Text(8)},
                     {"liquidationPrice", "0"},
                     {"leverage", std::to_string(settings.leverage)},
                     {"maxNotionalValue", "250000"},
                     {"marginType", isolated ? "isolated" : "cross"},
                     {"isolatedMargin", Dec().Text(8)},
                     {"isAutoAddMargin", "false"},
                     {"positionSide", side},
                     {"notional", Plain(market_.Notional(symbol, position))},
                     {"isolatedWallet", "0"},
                     {"updateTime", position.update_time}};
}

OrderedJson BinanceStyleFuturesVenue::OrderJson(const FuturesOrder& order, bool answer) const {
  const Precision precision = PrecisionOf(order.symbol);
  OrderedJson json;
  json["orderId"] = order.order_id;
  json["symbol"] = order.symbol;
  json["status"] = order.status;
  json["clientOrderId"] = order.client_order_id;
  json["price"] = order.price.Text(precision.price);
  json["avgPrice"] = order.AvgPrice().Text(precision.price);
  json["origQty"] = order.orig_qty.Text(precision.quantity);
  json["executedQty"] = order.executed_qty.Text(precision.quantity);
  if (answer) json["cumQty"] = order.executed_qty.Text(precision.quantity);
  json["cumQuote"] = order.cum_quote.Text(precision.price + precision.quantity);
  json["timeInForce"] = order.time_in_force;
  json["type"] = order.type;
  json["reduceOnly"] = order.reduce_only;
  json["closePosition"] = order.close_position;
  json["side"] = order.side;
  json["positionSide"] = order.position_side;
  json["stopPrice"] = order.stop_price.Text(precision.price);
  json["workingType"] = "CONTRACT_PRICE";
  json["priceProtect"] = order.price_protect;
  json["origType"] = order.orig_type;
  if (order.orig_type == "TRAILING_STOP_MARKET") {
    json["activatePrice"] = order.activate_price.Text(precision.price);
    json["priceRate"] = order.callback_rate.Text(1);
  }
  json["priceMatch"] = "NONE";
  json["selfTradePreventionMode"] = "EXPIRE_MAKER";
  json["goodTillDate"] = 0;
  if (!answer) json["time"] = order.time;
  json["updateTime"] = order.update_time;
  return json;
}

OrderedJson BinanceStyleFuturesVenue::TradeJson(const FuturesTrade& trade) const {
  const Precision precision = PrecisionOf(trade.symbol);
  return OrderedJson{{"buyer", trade.buyer},
                     {"commission", trade.commission.Text(8)},
                     {"commissionAsset", trade.commission_asset},
                     {"id", trade.id},
                     {"maker", trade.maker},
                     {"orderId", trade.order_id},
                     {"price", trade.price.Text(precision.price)},
                     {"qty", trade.qty.Text(precision.quantity)},
                     {"quoteQty", trade.quote_qty.Text(precision.price + precision.quantity)},
                     {"realizedPnl", trade.realized_pnl.Text(8)},
                     {"side", trade.side},
                     {"positionSide", trade.position_side},
                     {"symbol", trade.symbol},
                     {"time", trade.time}};
}

Json BinanceStyleFuturesVenue::ModelState() const {
  auto plain = [](const OrderedJson& json) { return Json::parse(json.dump()); };
  Json markets = Json::object();
  for (const auto& [name, market] : market_.markets()) {
    const FuturesSymbolSettings settings = market_.Settings(name);
    Json positions = Json::array();
    for (const auto& [side, position] : market_.PositionEntries(name)) {
      positions.push_back(plain(PositionEntry(name, side, position)));
    }
    markets[name] = {{"base", market.rules.base},        {"quote", market.rules.quote},
                     {"bid", market.book.bid.Text()},    {"ask", market.book.ask.Text()},
                     {"mark", market_.MarkPrice(name).Text()}, {"leverage", settings.leverage},
                     {"margin_type", settings.margin_type},    {"positions", positions}};
  }
  Json balances = Json::array();
  for (const auto& [asset, wallet] : market_.balances()) balances.push_back(plain(BalanceEntry(asset, wallet)));
  Json orders = Json::array();
  for (const auto& [id, order] : market_.orders()) orders.push_back(plain(OrderJson(order)));
  Json trades = Json::array();
  for (const auto& trade : market_.trades()) trades.push_back(plain(TradeJson(trade)));
  Json algo_orders = Json::array();
  for (const auto& [id, order] : algo_orders_) algo_orders.push_back(plain(AlgoOrderJson(order)));
  return Json{{"dual_side", market_.dual_side()},
              {"markets", markets},
              {"balances", balances},
              {"orders", orders},
              {"trades", trades},
              {"algo_orders", algo_orders}};
}

void BinanceStyleFuturesVenue::AddControls() {
  auto ok = Json{{"ok", true}};
  Control("symbol", [this, ok](const Json& args) {
    const std::string symbol = ArgText(args, "symbol");
    const Market* existing = market_.FindMarket(symbol);
    // A perpetual's usual rules: tick 0.10, step 0.001, notional at least 100.
    SymbolRules rules = existing ? existing->rules : SymbolRules{};
    if (!existing) {
      rules.tick_size = Dec::FromUnits(10000000);
      rules.min_price = Dec::FromUnits(10000000);
      rules.max_price = Dec::FromInt(4529764);
      rules.step_size = rules.min_qty = Dec::FromUnits(100000);
      rules.max_qty = Dec::FromInt(1000);
      rules.market_max_qty = Dec::FromInt(120);
      rules.min_notional = Dec::FromInt(100);
    }
    rules.symbol = symbol;
    ApplyRuleArguments(args, rules);
    market_.SetRules(rules);
    Precision& precision = precision_[symbol];
    precision.price = static_cast<int>(ArgInt(args, "price_precision", std::max(precision.price, DecimalsOf(rules.tick_size))));
    precision.quantity =
        static_cast<int>(ArgInt(args, "quantity_precision", std::max(precision.quantity, DecimalsOf(rules.step_size))));
    if (ControlGivesBook(args)) {
      const auto [bid, ask] = BookFromControl(args, rules.tick_size);
      market_.SetPrices(symbol, bid, ask, NowMs());
    }
    return ok;
  });
  Control("delivering", [this, ok](const Json& args) {
    market_.SetDelivering(ArgText(args, "symbol"), !args.contains("on") || args.at("on").get<bool>());
    return ok;
  });
  Control("ticker", [this, ok](const Json& args) {
    SetTickerFromControl(market_.MutableMarket(ArgText(args, "symbol")), args);
    return ok;
  });
  Control("fill", [this](const Json& args) {
    std::optional<Dec> qty, price;
    if (args.contains("qty")) qty = ArgDec(args, "qty");
    if (args.contains("price")) price = ArgDec(args, "price");
    // A busy market fills an order in many trades ("trades" fills of "qty" each), and a
    // long cycle has trades days apart ("time" stamps them).
    const int64_t pieces = ArgInt(args, "trades", 1);
    if (pieces < 1 || (pieces > 1 && !qty)) throw ControlError("\"trades\" takes a count of at least 1 and a \"qty\"");
    const int64_t time = ArgInt(args, "time", NowMs());
    const int64_t order_id = ArgInt(args, "order_id");
    for (int64_t i = 1; i < pieces; ++i) market_.Fill(order_id, qty, price, time);
    return Json::parse(OrderJson(market_.Fill(order_id, qty, price, time)).dump());
  });
  Control("cancel", [this](const Json& args) {
    const FuturesOrder& order =
        market_.CloseFromOutside(ArgInt(args, "order_id"), ArgText(args, "status", "CANCELED"), NowMs());
    return Json::parse(OrderJson(order).dump());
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
  // An algo order's state as the exchange moves it ("TRIGGERED", "FINISHED", "EXPIRED", ...).
  Control("algo_status", [this](const Json& args) {
    auto found = algo_orders_.find(ArgInt(args, "algo_id"));
    if (found == algo_orders_.end()) throw ControlError("unknown algo order");
    found->second.status = ArgText(args, "status");
    found->second.update_time = NowMs();
    return Json::parse(AlgoOrderJson(found->second).dump());
  });
  for (auto& [name, handler] : FuturesMarketControls(market_, [this] { return NowMs(); })) Control(name, handler);
}

const bool kRegisteredBinance =
    RegisterVenueKind({"binance_futures", "Binance USD-M futures (/fapi)", [](VenueOptions options) {
                         return std::make_unique<BinanceStyleFuturesVenue>(std::move(options), true);
                       }});
const bool kRegisteredCommex = RegisterVenueKind(
    {"commex_futures", "Commex futures (the Binance USD-M protocol, /fapi)",
     [](VenueOptions options) { return std::make_unique<BinanceStyleFuturesVenue>(std::move(options), false); }});

}  // namespace
}  // namespace vexlor::sim
