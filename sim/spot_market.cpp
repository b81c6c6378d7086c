#include "sim/spot_market.h"

#include <algorithm>

namespace vexlor::sim {
namespace {

ApiError FilterFailure(const std::string& filter) { return ApiError(400, -1013, "Filter failure: " + filter); }
ApiError InsufficientBalance() { return ApiError(400, -2010, "Account has insufficient balance for requested action."); }
ApiError NotRequired(const std::string& name) {
  return ApiError(400, -1106, "Parameter '" + name + "' sent when not required.");
}

// The exchange's fair price between the sides of the book (either side when one is empty).
std::optional<Dec> ReferencePrice(const Book& book) {
  if (book.bid.IsPositive() && book.ask.IsPositive()) return Dec::FromUnits((book.bid.units() + book.ask.units()) / 2);
  if (book.bid.IsPositive()) return book.bid;
  if (book.ask.IsPositive()) return book.ask;
  return std::nullopt;
}

void RequireLotSize(const SymbolRules& rules, Dec qty, Dec max_qty, const char* filter) {
  if (qty < rules.min_qty || qty > max_qty || !(qty - rules.min_qty).IsMultipleOf(rules.step_size)) {
    throw FilterFailure(filter);
  }
}


}  // namespace

Candle CandleFromJson(const Json& item) {
  // [open, high, low, close] or [open, high, low, close, volume]; numbers or texts.
  if (!item.is_array() || item.size() < 4) throw ControlError("a candle is [open, high, low, close, volume?]");
  Json named = {{"o", item[0]}, {"h", item[1]}, {"l", item[2]}, {"c", item[3]}, {"v", item.size() > 4 ? item[4] : Json("0")}};
  Candle candle;
  candle.open = ArgDec(named, "o");
  candle.high = ArgDec(named, "h");
  candle.low = ArgDec(named, "l");
  candle.close = ArgDec(named, "c");
  candle.volume = ArgDec(named, "v");
  candle.quote_volume = Dec::Mul(candle.volume, candle.close);
  return candle;
}

void ApplyRuleArguments(const Json& args, SymbolRules& rules) {
  rules.base = ArgText(args, "base", rules.base);
  rules.quote = ArgText(args, "quote", rules.quote);
  if (rules.base.empty() || rules.quote.empty()) throw ControlError("a new symbol needs \"base\" and \"quote\"");
  rules.status = ArgText(args, "status", rules.status);
  rules.tick_size = ArgDec(args, "tick_size", rules.tick_size);
  rules.min_price = ArgDec(args, "min_price", rules.min_price);
  rules.max_price = ArgDec(args, "max_price", rules.max_price);
  rules.step_size = ArgDec(args, "step_size", rules.step_size);
  rules.min_qty = ArgDec(args, "min_qty", rules.min_qty);
  rules.max_qty = ArgDec(args, "max_qty", rules.max_qty);
  rules.market_max_qty = ArgDec(args, "market_max_qty", rules.market_max_qty);
  rules.min_notional = ArgDec(args, "min_notional", rules.min_notional);
  rules.max_notional = ArgDec(args, "max_notional", rules.max_notional);
  rules.avg_price_mins = ArgInt(args, "avg_price_mins", rules.avg_price_mins);
}

void SetCandlesFromControl(Market& market, const Json& arguments) {
  const std::string interval = ArgText(arguments, "interval");
  if (!IntervalMs(interval)) throw ControlError("unknown interval \"" + interval + "\"");
  std::vector<Candle> candles;
  if (arguments.contains("closes")) {
    for (const auto& close : arguments.at("closes")) {
      candles.push_back(CandleFromJson(Json::array({close, close, close, close})));
    }
  } else {
    for (const auto& item : arguments.at("candles")) candles.push_back(CandleFromJson(item));
  }
  market.candles.SetCandles(interval, std::move(candles));
}

void SetTickerFromControl(Market& market, const Json& arguments) {
  TickerFigures& figures = market.ticker;
  auto optional_dec = [&](const char* name, std::optional<Dec>& target) {
    if (arguments.contains(name)) target = ArgDec(arguments, name);
  };
  optional_dec("volume", figures.volume);
  optional_dec("quote_volume", figures.quote_volume);
  optional_dec("price_change_percent", figures.price_change_percent);
  optional_dec("open_price", figures.open_price);
  optional_dec("last_price", figures.last_price);
  optional_dec("high_price", figures.high_price);
  optional_dec("low_price", figures.low_price);
  if (arguments.contains("count")) figures.count = ArgInt(arguments, "count");
}

void AddHistoryFromControl(Market& market, const Json& arguments) {
  int64_t time = ArgInt(arguments, "start_time");
  const int64_t step = ArgInt(arguments, "step_ms");
  // Trades happen on the symbol's tick, and candles are made of trades.
  const Dec tick = market.rules.tick_size;
  for (const auto& price : arguments.at("prices")) {
    const Dec value = ArgDec(Json{{"price", price}}, "price");
    market.candles.AddPrice(time, tick.IsPositive() ? value.FloorTo(tick) : value);
    time += step;
  }
}

std::pair<Dec, Dec> BookFromControl(const Json& arguments, Dec tick_size) {
  if (!arguments.contains("mid")) return {ArgDec(arguments, "bid"), ArgDec(arguments, "ask")};
  const Dec bid = ArgDec(arguments, "mid").FloorTo(tick_size);
  return {bid, bid + tick_size};
}

bool ControlGivesBook(const Json& arguments) {
  return arguments.contains("bid") || arguments.contains("ask") || arguments.contains("mid");
}

SpotMarket::SpotMarket(int64_t first_order_id, int64_t first_trade_id)
    : next_order_id_(first_order_id), next_trade_id_(first_trade_id) {}

void SpotMarket::SetRules(const SymbolRules& rules) {
  markets_[rules.symbol].rules = rules;
  balances_.try_emplace(rules.base);
  balances_.try_emplace(rules.quote);
}

const Market* SpotMarket::FindMarket(const std::string& symbol) const {
  auto found = markets_.find(symbol);
  return found == markets_.end() ? nullptr : &found->second;
}

const Market& SpotMarket::RequireMarket(const std::string& symbol) const {
  const Market* market = FindMarket(symbol);
  if (market == nullptr) throw InvalidSymbol();
  return *market;
}

Market& SpotMarket::MutableMarket(const std::string& symbol) {
  auto found = markets_.find(symbol);
  if (found == markets_.end()) throw ControlError("unknown symbol \"" + symbol + "\"");
  return found->second;
}

void SpotMarket::SetPrices(const std::string& symbol, Dec bid, Dec ask, int64_t now_ms) {
  Market& market = MutableMarket(symbol);
  market.book.bid = bid;
  market.book.ask = ask;
  // Candles follow the prices trades happen at: the bid, or the ask when no one bids.
  if (bid.IsPositive() || ask.IsPositive()) market.candles.AddPrice(now_ms, bid.IsPositive() ? bid : ask);
  MatchResting(symbol, now_ms);
}

void SpotMarket::SetBookQuantities(const std::string& symbol, Dec bid_qty, Dec ask_qty) {
  Market& market = MutableMarket(symbol);
  market.book.bid_qty = bid_qty;
  market.book.ask_qty = ask_qty;
}

void SpotMarket::SetBalance(const std::string& asset, Dec free, Dec locked) { balances_[asset] = Balance{free, locked}; }

const Order* SpotMarket::FindOrder(const std::string& symbol, int64_t order_id) const {
  auto found = orders_.find(order_id);
  return found == orders_.end() || found->second.symbol != symbol ? nullptr : &found->second;
}

// A client order id is unique only among open orders, so an id may name several orders
// over time; the newest is the one a query by it finds (the open one, if any).
const Order* SpotMarket::FindOrderByClientId(const std::string& symbol, const std::string& client_order_id) const {
  const Order* newest = nullptr;
  for (const auto& [id, order] : orders_) {
    if (order.symbol == symbol && order.client_order_id == client_order_id) newest = &order;
  }
  return newest;
}

Order& SpotMarket::OpenOrder(int64_t order_id) {
  auto found = orders_.find(order_id);
  if (found == orders_.end()) throw ControlError("unknown order " + std::to_string(order_id));
  if (!found->second.IsOpen()) throw ControlError("order " + std::to_string(order_id) + " is " + found->second.status);
  return found->second;
}

// Client order ids look like the exchange's own: 22 letters and digits, here from a
// counter so that runs repeat exactly.
std::string SpotMarket::NextClientOrderId() {
  static const char* kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  uint64_t state = ++client_id_counter_ * 0x9E3779B97F4A7C15ull;
  std::string id;
  for (int i = 0; i < 22; ++i) {
    state ^= state >> 29;
    state *= 0xBF58476D1CE4E5B9ull;
    id += kAlphabet[state % 62];
  }
  return id;
}

void SpotMarket::CheckRules(const Market& market, const NewOrder& request, Dec reference_price) const {
  const SymbolRules& rules = market.rules;
  if (request.type == "LIMIT") {
    Dec price = *request.price;
    if ((rules.min_price.IsPositive() && price < rules.min_price) ||
        (rules.max_price.IsPositive() && price > rules.max_price) || !price.IsMultipleOf(rules.tick_size)) {
      throw FilterFailure("PRICE_FILTER");
    }
    if (reference_price.IsPositive() &&
        (price > Dec::Mul(reference_price, rules.multiplier_up) || price < Dec::Mul(reference_price, rules.multiplier_down))) {
      throw FilterFailure("PERCENT_PRICE_BY_SIDE");
    }
    RequireLotSize(rules, *request.quantity, rules.max_qty, "LOT_SIZE");
    Dec notional = Dec::Mul(price, *request.quantity);
    if (notional < rules.min_notional || notional > rules.max_notional) throw FilterFailure("NOTIONAL");
    return;
  }
  if (request.quantity) {
    RequireLotSize(rules, *request.quantity, rules.max_qty, "LOT_SIZE");
    if (*request.quantity > rules.market_max_qty) throw FilterFailure("MARKET_LOT_SIZE");
    if (reference_price.IsPositive() && Dec::Mul(reference_price, *request.quantity) < rules.min_notional) {
      throw FilterFailure("NOTIONAL");
    }
  } else if (*request.quote_order_qty < rules.min_notional) {
    throw FilterFailure("NOTIONAL");
  }
}

const Order& SpotMarket::Place(const NewOrder& request, int64_t now_ms) {
  Market& market = markets_.at(RequireMarket(request.symbol).rules.symbol);
  const SymbolRules& rules = market.rules;
  if (request.side != "BUY" && request.side != "SELL") throw ApiError(400, -1117, "Invalid side.");
  if (request.type != "LIMIT" && request.type != "MARKET") throw ApiError(400, -1116, "Invalid orderType.");
  if (rules.status != "TRADING") throw ApiError(400, -1013, "Market is closed.");
  const bool buy = request.side == "BUY";
  const Book& book = market.book;
  if (request.type == "LIMIT") {
    if (request.time_in_force.empty()) throw MandatoryParam("timeInForce");
    if (request.time_in_force != "GTC" && request.time_in_force != "IOC" && request.time_in_force != "FOK") {
      throw ApiError(400, -1115, "Invalid timeInForce.");
    }
    if (request.quote_order_qty) throw NotRequired("quoteOrderQty");
    if (!request.quantity) throw MandatoryParam("quantity");
    if (!request.price) throw MandatoryParam("price");
  } else {
    if (request.price) throw NotRequired("price");
    if (!request.time_in_force.empty()) throw NotRequired("timeInForce");
    if (!request.quantity && !request.quote_order_qty) {
      throw ApiError(400, -1102, "Param 'quantity' or 'quoteOrderQty' must be sent, but both were empty/null!");
    }
    if (request.quantity && request.quote_order_qty) throw NotRequired("quoteOrderQty");
  }
  CheckRules(market, request, ReferencePrice(book).value_or(Dec()));
  if (!request.client_order_id.empty()) {
    const Order* same_id = FindOrderByClientId(rules.symbol, request.client_order_id);
    if (same_id != nullptr && same_id->IsOpen()) throw ApiError(400, -2010, "Duplicate order sent.");
  }

  // What the order spends, and whether the free balance covers it.
  Balance& quote = BalanceOf(rules.quote);
  Balance& base = BalanceOf(rules.base);
  Dec spend;
  if (request.type == "LIMIT") {
    spend = buy ? Dec::Mul(*request.price, *request.quantity, Dec::Round::Up) : *request.quantity;
  } else if (buy) {
    spend = request.quote_order_qty ? *request.quote_order_qty : Dec::Mul(book.ask, *request.quantity, Dec::Round::Up);
  } else {
    spend = *request.quantity;
  }
  if ((buy ? quote.free : base.free) < spend) throw InsufficientBalance();
  // A market buy for a quote amount gets the whole steps that amount pays for at the ask.
  Dec market_qty;
  if (request.quote_order_qty && book.ask.IsPositive()) {
    market_qty = Dec::Div(*request.quote_order_qty, book.ask).FloorTo(rules.step_size);
    if (market_qty < rules.min_qty || market_qty.IsZero()) throw FilterFailure("LOT_SIZE");
  }

  Order order;
  order.symbol = rules.symbol;
  order.order_id = next_order_id_++;
  order.client_order_id = request.client_order_id.empty() ? NextClientOrderId() : request.client_order_id;
  order.side = request.side;
  order.type = request.type;
  order.time_in_force = request.type == "LIMIT" ? request.time_in_force : "GTC";
  order.price = request.price.value_or(Dec());
  order.orig_qty = request.quantity.value_or(Dec());
  order.orig_quote_order_qty = request.quote_order_qty.value_or(Dec());
  order.status = "NEW";
  order.time = order.update_time = now_ms;
  Order& placed = orders_.emplace(order.order_id, order).first->second;

  if (request.type == "LIMIT") {
    // The order holds what it may spend until it fills or ends.
    Balance& held = buy ? quote : base;
    held.free -= spend;
    held.locked += spend;
    placed.locked = spend;
    bool crosses = buy ? (book.ask.IsPositive() && placed.price >= book.ask)
                       : (book.bid.IsPositive() && placed.price <= book.bid);
    if (crosses) {
      Execute(placed, buy ? book.ask : book.bid, placed.orig_qty, false, now_ms);
    } else if (request.time_in_force != "GTC") {
      placed.status = "EXPIRED";
      held.locked -= placed.locked;
      held.free += placed.locked;
      placed.locked = Dec();
    }
    return placed;
  }
  Dec market_price = buy ? book.ask : book.bid;
  if (!market_price.IsPositive()) {
    placed.status = "EXPIRED";
    return placed;
  }
  if (request.quote_order_qty) placed.orig_qty = market_qty;
  Execute(placed, market_price, placed.orig_qty, false, now_ms);
  return placed;
}

void SpotMarket::Execute(Order& order, Dec price, Dec qty, bool is_maker, int64_t now_ms) {
  const SymbolRules& rules = markets_.at(order.symbol).rules;
  const bool buy = order.side == "BUY";
  const Dec quote_amount = Dec::Mul(price, qty);
  Balance& quote = BalanceOf(rules.quote);
  Balance& base = BalanceOf(rules.base);

  // Pay: from the order's lock when it holds one, from the free balance otherwise.
  Balance& paying = buy ? quote : base;
  Dec paid = buy ? quote_amount : qty;
  if (order.locked.IsPositive()) {
    Dec from_lock = std::min(paid, order.locked);
    order.locked -= from_lock;
    paying.locked -= from_lock;
    paying.free -= paid - from_lock;
  } else {
    paying.free -= paid;
  }

  // The fee, in the asset the schedule names when that asset can pay it.
  const Dec rate = is_maker ? fees_.maker_rate : fees_.taker_rate;
  const std::string& received_asset = buy ? rules.base : rules.quote;
  Dec received = buy ? qty : quote_amount;
  std::string fee_asset = received_asset;
  Dec fee = Dec::Mul(received, rate);
  if (!fees_.asset.empty() && fees_.asset != received_asset) {
    Dec other_fee;
    if (fees_.asset == rules.base) {
      other_fee = Dec::Mul(qty, rate);
    } else if (fees_.asset == rules.quote) {
      other_fee = Dec::Mul(quote_amount, rate);
    } else if (fees_.asset_price.IsPositive()) {
      other_fee = Dec::Div(Dec::Mul(quote_amount, rate), fees_.asset_price);
    }
    Balance& payer = BalanceOf(fees_.asset);
    if ((fees_.asset == rules.base || fees_.asset == rules.quote || fees_.asset_price.IsPositive()) &&
        payer.free >= other_fee) {
      payer.free -= other_fee;
      fee_asset = fees_.asset;
      fee = other_fee;
    }
  }
  Balance& receiving = BalanceOf(received_asset);
  receiving.free += fee_asset == received_asset ? received - fee : received;

  trades_.push_back(Trade{order.symbol, next_trade_id_++, order.order_id, price, qty, quote_amount, fee, fee_asset,
                          now_ms, buy, is_maker});
  order.executed_qty += qty;
  order.cumulative_quote_qty += quote_amount;
  order.update_time = now_ms;
  order.status = order.executed_qty >= order.orig_qty ? "FILLED" : "PARTIALLY_FILLED";
  if (order.status == "FILLED" && order.locked.IsPositive()) {
    // A buy filled below its limit leaves part of its lock unused.
    paying.locked -= order.locked;
    paying.free += order.locked;
    order.locked = Dec();
  }
}

void SpotMarket::MatchResting(const std::string& symbol, int64_t now_ms) {
  const Book& book = markets_.at(symbol).book;
  for (auto& [id, order] : orders_) {
    if (order.symbol != symbol || !order.IsOpen() || order.type != "LIMIT") continue;
    bool crossed = order.side == "BUY" ? (book.ask.IsPositive() && book.ask <= order.price)
                                       : (book.bid.IsPositive() && book.bid >= order.price);
    if (crossed) Execute(order, order.price, order.orig_qty - order.executed_qty, true, now_ms);
  }
}

const Order& SpotMarket::Cancel(const std::string& symbol, int64_t order_id, int64_t now_ms) {
  auto found = orders_.find(order_id);
  if (found == orders_.end() || found->second.symbol != symbol || !found->second.IsOpen()) {
    throw ApiError(400, -2011, "Unknown order sent.");
  }
  return CloseFromOutside(order_id, "CANCELED", now_ms);
}

const Order& SpotMarket::CloseFromOutside(int64_t order_id, const std::string& status, int64_t now_ms) {
  if (status != "CANCELED" && status != "EXPIRED") throw ControlError("an order closes as CANCELED or EXPIRED");
  Order& order = OpenOrder(order_id);
  const SymbolRules& rules = markets_.at(order.symbol).rules;
  Balance& held = BalanceOf(order.side == "BUY" ? rules.quote : rules.base);
  held.locked -= order.locked;
  held.free += order.locked;
  order.locked = Dec();
  order.status = status;
  order.update_time = now_ms;
  return order;
}

const Order& SpotMarket::Fill(int64_t order_id, std::optional<Dec> qty, std::optional<Dec> price, int64_t now_ms) {
  Order& order = OpenOrder(order_id);
  Dec left = order.orig_qty - order.executed_qty;
  Dec amount = qty.value_or(left);
  if (!amount.IsPositive() || amount > left) throw ControlError("fill quantity must be above 0 and at most " + left.Text());
  Execute(order, price.value_or(order.price), amount, true, now_ms);
  return order;
}

std::vector<SpotMarket::Level> SpotMarket::Bids(const std::string& symbol, int limit) const {
  const Market& market = RequireMarket(symbol);
  std::map<Dec, Dec, std::greater<>> levels;
  if (market.book.bid.IsPositive()) {
    for (int i = 0; i < limit; ++i) {
      Dec price = market.book.bid - Dec::FromUnits(market.rules.tick_size.units() * i);
      if (!price.IsPositive()) break;
      levels[price] += market.book.bid_qty;
    }
  }
  for (const auto& [id, order] : orders_) {
    if (order.symbol == symbol && order.IsOpen() && order.side == "BUY") levels[order.price] += order.orig_qty - order.executed_qty;
  }
  std::vector<Level> out;
  for (const auto& [price, qty] : levels) {
    if (static_cast<int>(out.size()) == limit) break;
    out.push_back({price, qty});
  }
  return out;
}

std::vector<SpotMarket::Level> SpotMarket::Asks(const std::string& symbol, int limit) const {
  const Market& market = RequireMarket(symbol);
  std::map<Dec, Dec> levels;
  if (market.book.ask.IsPositive()) {
    for (int i = 0; i < limit; ++i) levels[market.book.ask + Dec::FromUnits(market.rules.tick_size.units() * i)] += market.book.ask_qty;
  }
  for (const auto& [id, order] : orders_) {
    if (order.symbol == symbol && order.IsOpen() && order.side == "SELL") levels[order.price] += order.orig_qty - order.executed_qty;
  }
  std::vector<Level> out;
  for (const auto& [price, qty] : levels) {
    if (static_cast<int>(out.size()) == limit) break;
    out.push_back({price, qty});
  }
  return out;
}

}  // namespace vexlor::sim
