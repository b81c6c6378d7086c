#include "sim/binance_spot_venue.h"

#include <algorithm>

namespace vexlor::sim {
namespace {

constexpr int kDefaultKlines = 500;
constexpr int kMaxKlines = 1000;
constexpr int kDefaultDepth = 100;
constexpr int kMaxDepth = 5000;
constexpr int kDefaultTrades = 500;
constexpr int kMaxTrades = 1000;
constexpr int64_t kDay = 24 * 3600 * 1000;

std::string Text(Dec value) { return value.Text(8); }

// Whole basis points, as "makerCommission" gives the rate (0.001 -> 10).
int64_t BasisPoints(Dec rate) { return rate.units() / 10000; }

int Limit(const Params& params, int fallback, int most) {
  auto limit = params.Integer("limit");
  if (!limit) return fallback;
  if (*limit <= 0) return fallback;
  return static_cast<int>(std::min<int64_t>(*limit, most));
}

const Market& MarketOf(const SpotMarket& market, const Params& params) {
  return market.RequireMarket(params.Required("symbol"));
}

}  // namespace

BinanceStyleSpotVenue::BinanceStyleSpotVenue(VenueOptions options, SpotDialect dialect)
    : Venue(std::move(options)), dialect_(std::move(dialect)), keys_{this->options().api_key, this->options().api_secret} {
  AddMarketDataRoutes();
  AddAccountRoutes();
  AddControls();
}

void BinanceStyleSpotVenue::ResetModel() {
  market_ = SpotMarket();
  book_update_id_ = 1000000;
  cancel_counter_ = 0;
}

template <class Handler>
void BinanceStyleSpotVenue::SignedRoute(const std::string& method, const std::string& path, Handler handler) {
  Route(method, path, [this, handler](const RawRequest& request) {
    return AnswerOrError([&] {
      Params params(request);
      VerifySignedRequest(request, params, keys_);
      return JsonAnswer(handler(params));
    });
  });
}

void BinanceStyleSpotVenue::AddMarketDataRoutes() {
  auto public_route = [this](const std::string& path, auto handler) {
    Route("GET", path, [handler](const RawRequest& request) {
      return AnswerOrError([&] { return JsonAnswer(handler(Params(request))); });
    });
  };
  public_route(dialect_.exchange_info_path, [this](const Params& params) {
    params.AllowOnly({"symbol", "symbols", "permissions", "showPermissionSets", "symbolStatus"});
    return ExchangeInfo(params);
  });
  public_route(dialect_.klines_path, [this](const Params& params) {
    params.AllowOnly({"symbol", "interval", "startTime", "endTime", "timeZone", "limit"});
    return Klines(params);
  });
  for (const auto& path : dialect_.depth_paths) {
    public_route(path, [this](const Params& params) {
      params.AllowOnly({"symbol", "limit"});
      return Depth(params);
    });
  }
  public_route(dialect_.ticker_path, [this](const Params& params) {
    params.AllowOnly({"symbol", "symbols", "type"});
    if (auto symbol = params.Get("symbol")) return Ticker(market_.RequireMarket(*symbol));
    OrderedJson all = OrderedJson::array();
    for (const auto& [name, market] : market_.markets()) all.push_back(Ticker(market));
    return all;
  });
  public_route(dialect_.time_path, [this](const Params&) { return OrderedJson{{"serverTime", NowMs()}}; });
  public_route(dialect_.ping_path, [](const Params&) { return OrderedJson::object(); });
}

void BinanceStyleSpotVenue::AddAccountRoutes() {
  SignedRoute("GET", dialect_.account_path, [this](const Params& params) {
    params.AllowOnly({"omitZeroBalances"});
    return Account();
  });
  SignedRoute("GET", dialect_.open_orders_path, [this](const Params& params) {
    params.AllowOnly({"symbol"});
    auto symbol = params.Get("symbol");
    if (symbol) market_.RequireMarket(*symbol);
    OrderedJson open = OrderedJson::array();
    for (const auto& [id, order] : market_.orders()) {
      if (order.IsOpen() && (!symbol || order.symbol == *symbol)) open.push_back(OrderJson(order));
    }
    return open;
  });
  SignedRoute("GET", dialect_.order_path, [this](const Params& params) {
    params.AllowOnly({"symbol", "orderId", "origClientOrderId"});
    return OrderJson(FindOrder(params, ApiError(400, -2013, "Order does not exist.")));
  });
  SignedRoute("DELETE", dialect_.order_path, [this](const Params& params) {
    params.AllowOnly({"symbol", "orderId", "origClientOrderId", "newClientOrderId", "cancelRestrictions"});
    const Order& order = FindOrder(params, ApiError(400, -2011, "Unknown order sent."));
    return CancelJson(market_.Cancel(order.symbol, order.order_id, NowMs()));
  });
  SignedRoute("POST", dialect_.order_path, [this](const Params& params) {
    params.AllowOnly({"symbol", "side", "type", "timeInForce", "quantity", "quoteOrderQty", "price",
                      "newClientOrderId", "strategyId", "strategyType", "stopPrice", "trailingDelta", "icebergQty",
                      "newOrderRespType", "selfTradePreventionMode"});
    NewOrder request;
    request.symbol = params.Required("symbol");
    market_.RequireMarket(request.symbol);
    request.side = params.Required("side");
    request.type = params.Required("type");
    request.time_in_force = params.Get("timeInForce").value_or("");
    request.client_order_id = params.Get("newClientOrderId").value_or("");
    request.quantity = params.Decimal("quantity");
    request.quote_order_qty = params.Decimal("quoteOrderQty");
    request.price = params.Decimal("price");
    std::string response_type = params.Get("newOrderRespType").value_or("FULL");
    if (response_type != "ACK" && response_type != "RESULT" && response_type != "FULL") {
      throw IllegalChars("newOrderRespType", "ACK, RESULT, FULL");
    }
    size_t first_trade = market_.trades().size();
    return NewOrderJson(market_.Place(request, NowMs()), response_type, first_trade);
  });
  SignedRoute("GET", dialect_.trades_path, [this](const Params& params) {
    params.AllowOnly({"symbol", "orderId", "startTime", "endTime", "fromId", "limit"});
    const Market& market = MarketOf(market_, params);
    auto start = params.Integer("startTime");
    auto end = params.Integer("endTime");
    auto from_id = params.Integer("fromId");
    auto order_id = params.Integer("orderId");
    if (start && end && *end - *start > kDay) throw ApiError(400, -1127, "More than 24 hours between startTime and endTime.");
    // A trade id to read from goes with the symbol (and an order) only, never with times.
    if (from_id && (start || end)) throw ApiError(400, -1128, "Combination of optional parameters invalid.");
    const int limit = Limit(params, kDefaultTrades, kMaxTrades);
    std::vector<const Trade*> chosen;
    for (const auto& trade : market_.trades()) {
      if (trade.symbol != market.rules.symbol) continue;
      if ((start && trade.time < *start) || (end && trade.time > *end) || (from_id && trade.id < *from_id) ||
          (order_id && trade.order_id != *order_id)) {
        continue;
      }
      chosen.push_back(&trade);
    }
    // From a start (time or id) the oldest trades come; otherwise the newest.
    size_t count = std::min(chosen.size(), static_cast<size_t>(limit));
    size_t first = (start || from_id) ? 0 : chosen.size() - count;
    OrderedJson list = OrderedJson::array();
    for (size_t i = first; i < first + count; ++i) list.push_back(TradeJson(*chosen[i]));
    return list;
  });
}

const Order& BinanceStyleSpotVenue::FindOrder(const Params& params, const ApiError& unknown) const {
  const Market& market = MarketOf(market_, params);
  auto order_id = params.Integer("orderId");
  auto client_id = params.Get("origClientOrderId");
  if (!order_id && (!client_id || client_id->empty())) {
    throw ApiError(400, -1102, "Param 'origClientOrderId' or 'orderId' must be sent, but both were empty/null!");
  }
  const Order* order = order_id ? market_.FindOrder(market.rules.symbol, *order_id)
                                : market_.FindOrderByClientId(market.rules.symbol, *client_id);
  if (order == nullptr) throw unknown;
  return *order;
}

OrderedJson BinanceStyleSpotVenue::ExchangeInfo(const Params& params) const {
  OrderedJson symbols = OrderedJson::array();
  auto symbol = params.Get("symbol");
  if (symbol && !dialect_.exchange_info_lists_all) {
    symbols.push_back(SymbolInfo(market_.RequireMarket(*symbol).rules));
  } else {
    for (const auto& [name, market] : market_.markets()) symbols.push_back(SymbolInfo(market.rules));
  }
  OrderedJson info;
  info["timezone"] = "UTC";
  info["serverTime"] = NowMs();
  info["rateLimits"] = OrderedJson::array(
      {OrderedJson{{"rateLimitType", "REQUEST_WEIGHT"}, {"interval", "MINUTE"}, {"intervalNum", 1}, {"limit", 6000}},
       OrderedJson{{"rateLimitType", "ORDERS"}, {"interval", "SECOND"}, {"intervalNum", 10}, {"limit", 100}},
       OrderedJson{{"rateLimitType", "ORDERS"}, {"interval", "DAY"}, {"intervalNum", 1}, {"limit", 200000}},
       OrderedJson{{"rateLimitType", "RAW_REQUESTS"}, {"interval", "MINUTE"}, {"intervalNum", 5}, {"limit", 61000}}});
  info["exchangeFilters"] = OrderedJson::array();
  info["symbols"] = symbols;
  return info;
}

OrderedJson BinanceStyleSpotVenue::SymbolInfo(const SymbolRules& rules) const {
  OrderedJson info;
  info["symbol"] = rules.symbol;
  info["status"] = rules.status;
  info["baseAsset"] = rules.base;
  info["baseAssetPrecision"] = 8;
  info["quoteAsset"] = rules.quote;
  info["quotePrecision"] = 8;
  info["quoteAssetPrecision"] = 8;
  info["baseCommissionPrecision"] = 8;
  info["quoteCommissionPrecision"] = 8;
  // What the venue takes: plain limit and market orders, nothing else.
  info["orderTypes"] = {"LIMIT", "MARKET"};
  info["icebergAllowed"] = false;
  info["ocoAllowed"] = false;
  info["otoAllowed"] = false;
  if (dialect_.current_symbol_flags) info["opoAllowed"] = false;
  info["quoteOrderQtyMarketAllowed"] = true;
  info["allowTrailingStop"] = false;
  info["cancelReplaceAllowed"] = false;
  if (dialect_.current_symbol_flags) {
    info["amendAllowed"] = false;
    info["pegInstructionsAllowed"] = false;
  }
  info["isSpotTradingAllowed"] = true;
  info["isMarginTradingAllowed"] = false;
  OrderedJson filters = OrderedJson::array();
  for (const auto& type : rules.filter_order.empty() ? dialect_.filter_order : rules.filter_order) {
    filters.push_back(Filter(rules, type));
  }
  info["filters"] = filters;
  info["permissions"] = OrderedJson::array();
  info["permissionSets"] = OrderedJson::array({OrderedJson::array({"SPOT"})});
  info["defaultSelfTradePreventionMode"] = "EXPIRE_MAKER";
  info["allowedSelfTradePreventionModes"] = {"EXPIRE_TAKER", "EXPIRE_MAKER", "EXPIRE_BOTH"};
  return info;
}

OrderedJson BinanceStyleSpotVenue::Filter(const SymbolRules& rules, const std::string& type) const {
  OrderedJson filter{{"filterType", type}};
  if (type == "PRICE_FILTER") {
    filter["minPrice"] = Text(rules.min_price);
    filter["maxPrice"] = Text(rules.max_price);
    filter["tickSize"] = Text(rules.tick_size);
  } else if (type == "LOT_SIZE") {
    filter["minQty"] = Text(rules.min_qty);
    filter["maxQty"] = Text(rules.max_qty);
    filter["stepSize"] = Text(rules.step_size);
  } else if (type == "ICEBERG_PARTS") {
    filter["limit"] = dialect_.current_symbol_flags ? 25 : 10;  // Binance raised it to 25 on 2025-12-18
  } else if (type == "MARKET_LOT_SIZE") {
    filter["minQty"] = Text(Dec());
    filter["maxQty"] = Text(rules.market_max_qty);
    filter["stepSize"] = Text(Dec());
  } else if (type == "TRAILING_DELTA") {
    filter["minTrailingAboveDelta"] = 10;
    filter["maxTrailingAboveDelta"] = 2000;
    filter["minTrailingBelowDelta"] = 10;
    filter["maxTrailingBelowDelta"] = 2000;
  } else if (type == "PERCENT_PRICE_BY_SIDE") {
    filter["bidMultiplierUp"] = rules.multiplier_up.Text(1);
    filter["bidMultiplierDown"] = rules.multiplier_down.Text(1);
    filter["askMultiplierUp"] = rules.multiplier_up.Text(1);
    filter["askMultiplierDown"] = rules.multiplier_down.Text(1);
    filter["avgPriceMins"] = rules.avg_price_mins;
  } else if (type == "NOTIONAL") {
    filter["minNotional"] = Text(rules.min_notional);
    filter["applyMinToMarket"] = true;
    filter["maxNotional"] = Text(rules.max_notional);
    filter["applyMaxToMarket"] = false;
    filter["avgPriceMins"] = rules.avg_price_mins;
  } else if (type == "MIN_NOTIONAL") {
    filter["minNotional"] = Text(rules.min_notional);
    filter["applyToMarket"] = true;
    filter["avgPriceMins"] = rules.avg_price_mins;
  } else if (type == "MAX_NUM_ORDERS") {
    filter["maxNumOrders"] = 200;
  } else if (type == "MAX_NUM_ALGO_ORDERS") {
    filter["maxNumAlgoOrders"] = 5;
  }
  return filter;
}

OrderedJson BinanceStyleSpotVenue::Klines(const Params& params) const {
  const Market& market = MarketOf(market_, params);
  std::string interval = params.Required("interval");
  if (!IntervalMs(interval) || (interval == "1s" && !dialect_.one_second_candles)) {
    throw ApiError(400, -1120, "Invalid interval.");
  }
  OrderedJson list = OrderedJson::array();
  for (const auto& candle : market.candles.Read(interval, Limit(params, kDefaultKlines, kMaxKlines), NowMs(),
                                                params.Integer("startTime"), params.Integer("endTime"))) {
    list.push_back(OrderedJson::array({candle.open_time, Text(candle.open), Text(candle.high), Text(candle.low),
                                       Text(candle.close), Text(candle.volume), candle.close_time,
                                       Text(candle.quote_volume), candle.trades, Text(Dec()), Text(Dec()), "0"}));
  }
  return list;
}

OrderedJson BinanceStyleSpotVenue::Depth(const Params& params) const {
  const Market& market = MarketOf(market_, params);
  const int limit = Limit(params, kDefaultDepth, kMaxDepth);
  auto levels = [](const std::vector<SpotMarket::Level>& side) {
    OrderedJson list = OrderedJson::array();
    for (const auto& level : side) list.push_back(OrderedJson::array({Text(level.price), Text(level.qty)}));
    return list;
  };
  OrderedJson depth;
  depth["lastUpdateId"] = book_update_id_ + static_cast<int64_t>(market_.trades().size());
  depth["bids"] = levels(market_.Bids(market.rules.symbol, limit));
  depth["asks"] = levels(market_.Asks(market.rules.symbol, limit));
  return depth;
}

OrderedJson BinanceStyleSpotVenue::Ticker(const Market& market) const {
  const TickerFigures& figures = market.ticker;
  const Book& book = market.book;
  Dec last = figures.last_price.value_or(book.bid.IsPositive() ? book.bid : book.ask);
  Dec open = figures.open_price.value_or(last);
  Dec change_percent = figures.price_change_percent.value_or(
      open.IsPositive() ? Dec::Div(Dec::Mul(last - open, Dec::FromInt(100)), open) : Dec());
  Dec volume = figures.volume.value_or(Dec());
  int64_t now = NowMs();
  OrderedJson ticker;
  ticker["symbol"] = market.rules.symbol;
  ticker["priceChange"] = Text(last - open);
  ticker["priceChangePercent"] = change_percent.Text(3);
  ticker["weightedAvgPrice"] = Text(last);
  ticker["prevClosePrice"] = Text(open);
  ticker["lastPrice"] = Text(last);
  ticker["lastQty"] = Text(Dec::FromUnits(100000));
  ticker["bidPrice"] = Text(book.bid);
  ticker["bidQty"] = Text(book.bid_qty);
  ticker["askPrice"] = Text(book.ask);
  ticker["askQty"] = Text(book.ask_qty);
  ticker["openPrice"] = Text(open);
  ticker["highPrice"] = Text(figures.high_price.value_or(std::max(open, last)));
  ticker["lowPrice"] = Text(figures.low_price.value_or(std::min(open, last)));
  ticker["volume"] = Text(volume);
  ticker["quoteVolume"] = Text(figures.quote_volume.value_or(Dec::Mul(volume, last)));
  ticker["openTime"] = now - kDay;
  ticker["closeTime"] = now;
  ticker["firstId"] = 100000;
  ticker["lastId"] = 100000 + figures.count.value_or(0);
  ticker["count"] = figures.count.value_or(0);
  return ticker;
}

OrderedJson BinanceStyleSpotVenue::Account() const {
  const FeeSchedule& fees = market_.fees();
  OrderedJson account;
  account["makerCommission"] = BasisPoints(fees.maker_rate);
  account["takerCommission"] = BasisPoints(fees.taker_rate);
  account["buyerCommission"] = 0;
  account["sellerCommission"] = 0;
  account["commissionRates"] = OrderedJson{{"maker", Text(fees.maker_rate)},
                                           {"taker", Text(fees.taker_rate)},
                                           {"buyer", Text(Dec())},
                                           {"seller", Text(Dec())}};
  account["canTrade"] = true;
  account["canWithdraw"] = true;
  account["canDeposit"] = true;
  account["brokered"] = false;
  account["requireSelfTradePrevention"] = false;
  account["preventSor"] = false;
  account["updateTime"] = market_.trades().empty() ? 0 : market_.trades().back().time;
  account["accountType"] = "SPOT";
  OrderedJson balances = OrderedJson::array();
  for (const auto& [asset, balance] : market_.balances()) {
    balances.push_back(OrderedJson{{"asset", asset}, {"free", Text(balance.free)}, {"locked", Text(balance.locked)}});
  }
  account["balances"] = balances;
  account["permissions"] = OrderedJson::array({"SPOT"});
  account["uid"] = 354937868;
  return account;
}

OrderedJson BinanceStyleSpotVenue::OrderJson(const Order& order) const {
  OrderedJson json;
  json["symbol"] = order.symbol;
  json["orderId"] = order.order_id;
  json["orderListId"] = -1;
  json["clientOrderId"] = order.client_order_id;
  json["price"] = Text(order.price);
  json["origQty"] = Text(order.orig_qty);
  json["executedQty"] = Text(order.executed_qty);
  json["cummulativeQuoteQty"] = Text(order.cumulative_quote_qty);
  json["status"] = order.status;
  json["timeInForce"] = order.time_in_force;
  json["type"] = order.type;
  json["side"] = order.side;
  json["stopPrice"] = Text(Dec());
  json["icebergQty"] = Text(Dec());
  json["time"] = order.time;
  json["updateTime"] = order.update_time;
  json["isWorking"] = true;
  json["workingTime"] = order.time;
  json["origQuoteOrderQty"] = Text(order.orig_quote_order_qty);
  json["selfTradePreventionMode"] = "EXPIRE_MAKER";
  return json;
}

OrderedJson BinanceStyleSpotVenue::NewOrderJson(const Order& order, const std::string& response_type,
                                                size_t first_trade) const {
  OrderedJson json;
  json["symbol"] = order.symbol;
  json["orderId"] = order.order_id;
  json["orderListId"] = -1;
  json["clientOrderId"] = order.client_order_id;
  json["transactTime"] = order.time;
  if (response_type == "ACK") return json;
  json["price"] = Text(order.price);
  json["origQty"] = Text(order.orig_qty);
  json["executedQty"] = Text(order.executed_qty);
  json["origQuoteOrderQty"] = Text(order.orig_quote_order_qty);
  json["cummulativeQuoteQty"] = Text(order.cumulative_quote_qty);
  json["status"] = order.status;
  json["timeInForce"] = order.time_in_force;
  json["type"] = order.type;
  json["side"] = order.side;
  json["workingTime"] = order.time;
  if (response_type == "FULL") {
    OrderedJson fills = OrderedJson::array();
    const auto& trades = market_.trades();
    for (size_t i = first_trade; i < trades.size(); ++i) {
      if (trades[i].order_id != order.order_id) continue;
      fills.push_back(OrderedJson{{"price", Text(trades[i].price)},
                                  {"qty", Text(trades[i].qty)},
                                  {"commission", Text(trades[i].commission)},
                                  {"commissionAsset", trades[i].commission_asset},
                                  {"tradeId", trades[i].id}});
    }
    json["fills"] = fills;
  }
  json["selfTradePreventionMode"] = "EXPIRE_MAKER";
  return json;
}

OrderedJson BinanceStyleSpotVenue::CancelJson(const Order& order) const {
  OrderedJson json;
  json["symbol"] = order.symbol;
  json["origClientOrderId"] = order.client_order_id;
  json["orderId"] = order.order_id;
  json["orderListId"] = -1;
  json["clientOrderId"] = "cancel" + std::to_string(order.order_id);
  json["transactTime"] = order.update_time;
  json["price"] = Text(order.price);
  json["origQty"] = Text(order.orig_qty);
  json["executedQty"] = Text(order.executed_qty);
  json["origQuoteOrderQty"] = Text(order.orig_quote_order_qty);
  json["cummulativeQuoteQty"] = Text(order.cumulative_quote_qty);
  json["status"] = order.status;
  json["timeInForce"] = order.time_in_force;
  json["type"] = order.type;
  json["side"] = order.side;
  json["selfTradePreventionMode"] = "EXPIRE_MAKER";
  return json;
}

OrderedJson BinanceStyleSpotVenue::TradeJson(const Trade& trade) const {
  OrderedJson json;
  json["symbol"] = trade.symbol;
  json["id"] = trade.id;
  json["orderId"] = trade.order_id;
  if (dialect_.futures_style_trades) json["side"] = trade.is_buyer ? "BUY" : "SELL";
  if (!dialect_.futures_style_trades) json["orderListId"] = -1;
  json["price"] = Text(trade.price);
  json["qty"] = Text(trade.qty);
  json["quoteQty"] = Text(trade.quote_qty);
  json["commission"] = Text(trade.commission);
  json["commissionAsset"] = trade.commission_asset;
  json["time"] = trade.time;
  if (dialect_.futures_style_trades) {
    json["buyer"] = trade.is_buyer;
    json["maker"] = trade.is_maker;
  } else {
    json["isBuyer"] = trade.is_buyer;
    json["isMaker"] = trade.is_maker;
    json["isBestMatch"] = true;
  }
  return json;
}

Json BinanceStyleSpotVenue::BalancesJson() const {
  Json balances = Json::object();
  for (const auto& [asset, balance] : market_.balances()) {
    balances[asset] = {{"free", Text(balance.free)}, {"locked", Text(balance.locked)}};
  }
  return balances;
}

Json BinanceStyleSpotVenue::ModelState() const {
  Json markets = Json::object();
  for (const auto& [name, market] : market_.markets()) {
    const SymbolRules& rules = market.rules;
    markets[name] = {{"base", rules.base}, {"quote", rules.quote}, {"status", rules.status},
                     {"tick_size", Text(rules.tick_size)}, {"step_size", Text(rules.step_size)},
                     {"min_qty", Text(rules.min_qty)}, {"min_notional", Text(rules.min_notional)},
                     {"avg_price_mins", rules.avg_price_mins},
                     {"bid", Text(market.book.bid)}, {"ask", Text(market.book.ask)}};
  }
  Json orders = Json::array();
  for (const auto& [id, order] : market_.orders()) orders.push_back(Json::parse(OrderJson(order).dump()));
  Json trades = Json::array();
  for (const auto& trade : market_.trades()) trades.push_back(Json::parse(TradeJson(trade).dump()));
  const FeeSchedule& fees = market_.fees();
  return Json{{"markets", markets}, {"balances", BalancesJson()}, {"orders", orders}, {"trades", trades},
              {"fees", {{"maker", Text(fees.maker_rate)}, {"taker", Text(fees.taker_rate)},
                        {"asset", fees.asset}, {"asset_price", Text(fees.asset_price)}}}};
}

void BinanceStyleSpotVenue::AddControls() {
  Control("symbol", [this](const Json& args) {
    std::string symbol = ArgText(args, "symbol");
    const Market* existing = market_.FindMarket(symbol);
    SymbolRules rules = existing ? existing->rules : SymbolRules{};
    rules.symbol = symbol;
    ApplyRuleArguments(args, rules);
    if (args.contains("filter_order")) rules.filter_order = args.at("filter_order").get<std::vector<std::string>>();
    market_.SetRules(rules);
    if (ControlGivesBook(args)) {
      const auto [bid, ask] = BookFromControl(args, rules.tick_size);
      market_.SetPrices(symbol, bid, ask, NowMs());
    }
    return Json{{"ok", true}};
  });
  Control("price", [this](const Json& args) {
    std::string symbol = ArgText(args, "symbol");
    const Market& market = market_.MutableMarket(symbol);
    market_.SetBookQuantities(symbol, ArgDec(args, "bid_qty", market.book.bid_qty),
                              ArgDec(args, "ask_qty", market.book.ask_qty));
    const auto [bid, ask] = BookFromControl(args, market.rules.tick_size);
    market_.SetPrices(symbol, bid, ask, NowMs());
    return Json{{"ok", true}};
  });
  Control("candles", [this](const Json& args) {
    SetCandlesFromControl(market_.MutableMarket(ArgText(args, "symbol")), args);
    return Json{{"ok", true}};
  });
  Control("history", [this](const Json& args) {
    AddHistoryFromControl(market_.MutableMarket(ArgText(args, "symbol")), args);
    return Json{{"ok", true}};
  });
  Control("ticker", [this](const Json& args) {
    SetTickerFromControl(market_.MutableMarket(ArgText(args, "symbol")), args);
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
    const Order& order = market_.CloseFromOutside(ArgInt(args, "order_id"), ArgText(args, "status", "CANCELED"), NowMs());
    return Json::parse(OrderJson(order).dump());
  });
  Control("orders", [this](const Json& args) {
    std::string symbol = ArgText(args, "symbol", "");
    bool open_only = ArgText(args, "open", "false") == "true";
    Json orders = Json::array();
    for (const auto& [id, order] : market_.orders()) {
      if ((symbol.empty() || order.symbol == symbol) && (!open_only || order.IsOpen())) {
        orders.push_back(Json::parse(OrderJson(order).dump()));
      }
    }
    return orders;
  });
  Control("trades", [this](const Json& args) {
    std::string symbol = ArgText(args, "symbol", "");
    Json trades = Json::array();
    for (const auto& trade : market_.trades()) {
      if (symbol.empty() || trade.symbol == symbol) trades.push_back(Json::parse(TradeJson(trade).dump()));
    }
    return trades;
  });
  Control("balances", [this](const Json&) { return BalancesJson(); });
}

}  // namespace vexlor::sim
