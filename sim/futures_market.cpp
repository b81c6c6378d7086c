#include "sim/futures_market.h"

#include <algorithm>

namespace vexlor::sim {
namespace {

ApiError NotRequired(const std::string& name) {
  return ApiError(400, -1106, "Parameter '" + name + "' sent when not required.");
}
ApiError ReduceOnlyRejected() { return ApiError(400, -2022, "ReduceOnly Order is rejected."); }

Dec Abs(Dec value) { return value.IsNegative() ? -value : value; }

// A whole or decimal amount in the short form the exchange uses in its messages ("5", "0.1").
std::string ShortText(Dec value) {
  std::string text = value.Text();
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

bool IsConditional(const std::string& type) {
  return type == "STOP" || type == "STOP_MARKET" || type == "TAKE_PROFIT" || type == "TAKE_PROFIT_MARKET";
}

// Where a conditional order triggers: a stop when the price moves against the order's
// side past the stop price, a take-profit when it moves in its favour.
bool StopReached(const FuturesOrder& order, Dec price) {
  const bool buy = order.side == "BUY";
  const bool stop = order.orig_type == "STOP" || order.orig_type == "STOP_MARKET";
  if (stop) return buy ? price >= order.stop_price : price <= order.stop_price;
  return buy ? price <= order.stop_price : price >= order.stop_price;
}

// The last price of the contract as the simulator knows it: the middle of the book.
std::optional<Dec> ContractPrice(const Book& book) {
  if (book.bid.IsPositive() && book.ask.IsPositive()) return Dec::FromUnits((book.bid.units() + book.ask.units()) / 2);
  if (book.bid.IsPositive()) return book.bid;
  if (book.ask.IsPositive()) return book.ask;
  return std::nullopt;
}

}  // namespace

FuturesMarket::FuturesMarket(int64_t first_order_id, int64_t first_trade_id)
    : next_order_id_(first_order_id), next_trade_id_(first_trade_id) {}

void FuturesMarket::SetRules(const SymbolRules& rules) {
  markets_[rules.symbol].rules = rules;
  settings_.try_emplace(rules.symbol);
  wallet_.try_emplace(rules.quote);
}

const Market* FuturesMarket::FindMarket(const std::string& symbol) const {
  auto found = markets_.find(symbol);
  return found == markets_.end() ? nullptr : &found->second;
}

const Market& FuturesMarket::RequireMarket(const std::string& symbol) const {
  const Market* market = FindMarket(symbol);
  if (market == nullptr) throw InvalidSymbol();
  return *market;
}

const Market& FuturesMarket::RequireTradingMarket(const std::string& symbol) const {
  const Market& market = RequireMarket(symbol);
  auto delivering = delivering_.find(symbol);
  if (delivering != delivering_.end() && delivering->second) {
    throw ApiError(400, -4108, "Symbol is on delivering or delivered or settling or closed or pre-trading.");
  }
  return market;
}

Market& FuturesMarket::MutableMarket(const std::string& symbol) {
  auto found = markets_.find(symbol);
  if (found == markets_.end()) throw ControlError("unknown symbol \"" + symbol + "\"");
  return found->second;
}

FuturesSymbolSettings FuturesMarket::Settings(const std::string& symbol) const {
  auto found = settings_.find(symbol);
  return found == settings_.end() ? FuturesSymbolSettings{} : found->second;
}

void FuturesMarket::SetPrices(const std::string& symbol, Dec bid, Dec ask, int64_t now_ms) {
  Market& market = MutableMarket(symbol);
  market.book.bid = bid;
  market.book.ask = ask;
  if (auto price = ContractPrice(market.book)) market.candles.AddPrice(now_ms, *price);
  MatchResting(symbol, now_ms);
}

void FuturesMarket::SetMarkPrice(const std::string& symbol, std::optional<Dec> mark) {
  MutableMarket(symbol);
  marks_[symbol] = mark;
}

void FuturesMarket::SetDelivering(const std::string& symbol, bool delivering) {
  MutableMarket(symbol);
  delivering_[symbol] = delivering;
}

void FuturesMarket::SetBalance(const std::string& asset, Dec wallet) { wallet_[asset] = wallet; }

void FuturesMarket::SetPosition(const std::string& symbol, const std::string& position_side, Dec amount,
                                Dec entry_price, int64_t now_ms) {
  MutableMarket(symbol);
  if (position_side != "BOTH" && position_side != "LONG" && position_side != "SHORT") {
    throw ControlError("position side is BOTH, LONG or SHORT");
  }
  if ((position_side == "LONG" && amount.IsNegative()) || (position_side == "SHORT" && amount.IsPositive())) {
    throw ControlError("a LONG position is not below zero, a SHORT one not above");
  }
  positions_[{symbol, position_side}] = FuturesPosition{amount, amount.IsZero() ? Dec() : entry_price, now_ms};
}

void FuturesMarket::SetDualSide(bool dual_side) {
  if (dual_side == dual_side_) throw ApiError(400, -4059, "No need to change position side.");
  for (const auto& [key, position] : positions_) {
    if (!position.amount.IsZero()) {
      throw ApiError(400, -4068, "Position side cannot be changed if there exists position.");
    }
  }
  for (const auto& [id, order] : orders_) {
    if (order.IsOpen()) throw ApiError(400, -4067, "Position side cannot be changed if there exists open orders.");
  }
  dual_side_ = dual_side;
}

void FuturesMarket::SetLeverage(const std::string& symbol, int64_t leverage) {
  RequireMarket(symbol);
  if (leverage < 1 || leverage > 125) {
    throw ApiError(400, -4028, "Leverage " + std::to_string(leverage) + " is not valid");
  }
  settings_[symbol].leverage = leverage;
}

void FuturesMarket::SetMarginType(const std::string& symbol, const std::string& margin_type) {
  RequireMarket(symbol);
  if (margin_type != "CROSSED" && margin_type != "ISOLATED") {
    throw ApiError(400, -1130, "Data sent for parameter 'marginType' is not valid.");
  }
  FuturesSymbolSettings& settings = settings_[symbol];
  if (settings.margin_type == margin_type) throw ApiError(400, -4046, "No need to change margin type.");
  for (const auto& [id, order] : orders_) {
    if (order.symbol == symbol && order.IsOpen()) {
      throw ApiError(400, -4047, "Margin type cannot be changed if there exists open orders.");
    }
  }
  for (const auto& [key, position] : positions_) {
    if (key.first == symbol && !position.amount.IsZero()) {
      throw ApiError(400, -4048, "Margin type cannot be changed if there exists position.");
    }
  }
  settings.margin_type = margin_type;
}

Dec FuturesMarket::MarkPrice(const std::string& symbol) const {
  auto mark = marks_.find(symbol);
  if (mark != marks_.end() && mark->second) return *mark->second;
  const Market* market = FindMarket(symbol);
  return market == nullptr ? Dec() : ContractPrice(market->book).value_or(Dec());
}

std::vector<std::pair<std::string, FuturesPosition>> FuturesMarket::PositionEntries(const std::string& symbol) const {
  std::vector<std::pair<std::string, FuturesPosition>> entries;
  for (const char* side : dual_side_ ? std::vector<const char*>{"LONG", "SHORT"} : std::vector<const char*>{"BOTH"}) {
    auto found = positions_.find({symbol, side});
    entries.emplace_back(side, found == positions_.end() ? FuturesPosition{} : found->second);
  }
  return entries;
}

Dec FuturesMarket::UnrealizedProfit(const std::string& symbol, const FuturesPosition& position) const {
  if (position.amount.IsZero()) return Dec();
  return Dec::Mul(MarkPrice(symbol) - position.entry_price, position.amount);
}

Dec FuturesMarket::Notional(const std::string& symbol, const FuturesPosition& position) const {
  return Dec::Mul(position.amount, MarkPrice(symbol));
}

Dec FuturesMarket::UnrealizedProfitOf(const std::string& asset) const {
  Dec total;
  for (const auto& [key, position] : positions_) {
    const Market* market = FindMarket(key.first);
    if (market != nullptr && market->rules.quote == asset) total += UnrealizedProfit(key.first, position);
  }
  return total;
}

Dec FuturesMarket::OrderMargin(const FuturesOrder& order) const {
  if (!order.IsOpen() || IsReducing(order)) return Dec();
  const Dec price = order.price.IsPositive() ? order.price : MarkPrice(order.symbol);
  return Dec::Div(Dec::Mul(price, order.orig_qty - order.executed_qty, Dec::Round::Up),
                  Dec::FromInt(Settings(order.symbol).leverage), Dec::Round::Up);
}

Dec FuturesMarket::AvailableBalance(const std::string& asset) const {
  auto wallet = wallet_.find(asset);
  Dec available = (wallet == wallet_.end() ? Dec() : wallet->second) + UnrealizedProfitOf(asset);
  for (const auto& [key, position] : positions_) {
    const Market* market = FindMarket(key.first);
    if (market == nullptr || market->rules.quote != asset) continue;
    available -= Dec::Div(Abs(Notional(key.first, position)), Dec::FromInt(Settings(key.first).leverage), Dec::Round::Up);
  }
  for (const auto& [id, order] : orders_) {
    if (markets_.at(order.symbol).rules.quote == asset) available -= OrderMargin(order);
  }
  return available;
}

const FuturesOrder* FuturesMarket::FindOrder(const std::string& symbol, int64_t order_id) const {
  auto found = orders_.find(order_id);
  return found == orders_.end() || found->second.symbol != symbol ? nullptr : &found->second;
}

// A client order id is unique only among open orders, so an id may name several orders
// over time; the newest is the one a query by it finds (the open one, if any).
const FuturesOrder* FuturesMarket::FindOrderByClientId(const std::string& symbol,
                                                       const std::string& client_order_id) const {
  const FuturesOrder* newest = nullptr;
  for (const auto& [id, order] : orders_) {
    if (order.symbol == symbol && order.client_order_id == client_order_id) newest = &order;
  }
  return newest;
}

FuturesOrder& FuturesMarket::OpenOrder(int64_t order_id) {
  auto found = orders_.find(order_id);
  if (found == orders_.end()) throw ControlError("unknown order " + std::to_string(order_id));
  if (!found->second.IsOpen()) throw ControlError("order " + std::to_string(order_id) + " is " + found->second.status);
  return found->second;
}

// Client order ids look like the exchange's own (22 letters and digits), here from a
// counter so that runs repeat exactly.
std::string FuturesMarket::NextClientOrderId() {
  static const char* kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  uint64_t state = ++client_id_counter_ * 0xD1B54A32D192ED03ull;
  std::string id;
  for (int i = 0; i < 22; ++i) {
    state ^= state >> 31;
    state *= 0x94D049BB133111EBull;
    id += kAlphabet[state % 62];
  }
  return id;
}

bool FuturesMarket::IsReducing(const FuturesOrder& order) const {
  if (order.reduce_only || order.close_position) return true;
  return (order.position_side == "LONG" && order.side == "SELL") ||
         (order.position_side == "SHORT" && order.side == "BUY");
}

Dec FuturesMarket::ReducibleQty(const FuturesOrder& order) const {
  auto found = positions_.find({order.symbol, order.position_side});
  if (found == positions_.end()) return Dec();
  const Dec amount = found->second.amount;
  // Only a position on the other side of the order can be reduced by it.
  const bool opposite = order.side == "BUY" ? amount.IsNegative() : amount.IsPositive();
  return opposite ? Abs(amount) : Dec();
}

void FuturesMarket::CheckOrder(const Market& market, const NewFuturesOrder& request) const {
  const SymbolRules& rules = market.rules;
  const std::string& type = request.type;
  if (request.reduce_only && (dual_side_ || request.close_position)) throw NotRequired("reduceonly");
  if (type == "LIMIT") {
    if (request.time_in_force.empty()) throw MandatoryParam("timeInForce");
    if (request.time_in_force != "GTC" && request.time_in_force != "IOC" && request.time_in_force != "FOK" &&
        request.time_in_force != "GTX") {
      throw ApiError(400, -1115, "Invalid timeInForce.");
    }
  }
  if (type == "MARKET" && request.price) throw NotRequired("price");
  if ((type == "LIMIT" || type == "STOP" || type == "TAKE_PROFIT") && !request.price) throw MandatoryParam("price");
  if (IsConditional(type) && !request.stop_price) throw MandatoryParam("stopPrice");
  if (type == "TRAILING_STOP_MARKET") {
    if (!request.callback_rate) throw MandatoryParam("callbackRate");
    if (*request.callback_rate < Dec::FromUnits(10000000) || *request.callback_rate > Dec::FromInt(10)) {
      throw ApiError(400, -2007, "Invalid callBackRate.");
    }
  }
  if (request.close_position) {
    if (type != "STOP_MARKET" && type != "TAKE_PROFIT_MARKET") throw NotRequired("closePosition");
    if (request.quantity) throw NotRequired("quantity");
  } else if (!request.quantity) {
    throw MandatoryParam("quantity");
  }
  for (const std::optional<Dec>& price : {request.price, request.stop_price}) {
    if (!price) continue;
    if (*price < rules.min_price) throw ApiError(400, -4013, "Price less than min price.");
    if (*price > rules.max_price) throw ApiError(400, -4016, "Limit price can't be higher than " + ShortText(rules.max_price) + ".");
    if (!price->IsMultipleOf(rules.tick_size)) throw ApiError(400, -4014, "Price not increased by tick size.");
  }
  if (request.quantity) {
    const Dec qty = *request.quantity;
    if (!qty.IsPositive()) throw ApiError(400, -4003, "Quantity less than or equal to zero.");
    if (!qty.IsMultipleOf(rules.step_size)) throw ApiError(400, -1111, "Precision is over the maximum defined for this asset.");
    if (qty < rules.min_qty) throw ApiError(400, -4004, "Quantity less than minimum quantity.");
    const Dec max_qty = type == "LIMIT" ? rules.max_qty : rules.market_max_qty;
    if (qty > max_qty) throw ApiError(400, -4005, "Quantity greater than maximum quantity.");
  }
}

const FuturesOrder& FuturesMarket::Place(const NewFuturesOrder& request, int64_t now_ms) {
  const Market& market = RequireTradingMarket(request.symbol);
  const SymbolRules& rules = market.rules;
  if (request.side != "BUY" && request.side != "SELL") throw ApiError(400, -1117, "Invalid side.");
  static const std::vector<std::string> kTypes = {"LIMIT",       "MARKET",      "STOP", "STOP_MARKET", "TAKE_PROFIT",
                                                  "TAKE_PROFIT_MARKET", "TRAILING_STOP_MARKET"};
  if (std::find(kTypes.begin(), kTypes.end(), request.type) == kTypes.end()) {
    throw ApiError(400, -1116, "Invalid orderType.");
  }
  const std::string position_side = request.position_side.empty() ? "BOTH" : request.position_side;
  const bool side_fits = dual_side_ ? (position_side == "LONG" || position_side == "SHORT") : position_side == "BOTH";
  if (!side_fits) throw ApiError(400, -4061, "Order's position side does not match user's setting.");
  CheckOrder(market, request);
  if (!request.client_order_id.empty()) {
    const FuturesOrder* same_id = FindOrderByClientId(rules.symbol, request.client_order_id);
    if (same_id != nullptr && same_id->IsOpen()) throw ApiError(400, -4116, "ClientOrderId is duplicated.");
  }

  FuturesOrder order;
  order.symbol = rules.symbol;
  order.client_order_id = request.client_order_id.empty() ? NextClientOrderId() : request.client_order_id;
  order.side = request.side;
  order.position_side = position_side;
  order.type = order.orig_type = request.type;
  order.time_in_force = request.type == "LIMIT" ? request.time_in_force : "GTC";
  order.price = request.price.value_or(Dec());
  order.stop_price = request.stop_price.value_or(Dec());
  order.orig_qty = request.quantity.value_or(Dec());
  order.callback_rate = request.callback_rate.value_or(Dec());
  order.activate_price = request.activation_price.value_or(Dec());
  order.reduce_only = request.reduce_only;
  order.close_position = request.close_position;
  order.price_protect = request.price_protect;
  order.status = "NEW";
  order.time = order.update_time = now_ms;

  const bool reducing = IsReducing(order);
  if (reducing && !order.close_position && order.orig_qty > ReducibleQty(order)) {
    // A hedge-mode close or a reduce-only order cannot be larger than the position it closes.
    throw ReduceOnlyRejected();
  }
  const Dec reference = order.price.IsPositive() ? order.price : ContractPrice(market.book).value_or(Dec());
  if (!reducing && reference.IsPositive() && Dec::Mul(reference, order.orig_qty) < rules.min_notional) {
    throw ApiError(400, -4164, "Order's notional must be no smaller than " + ShortText(rules.min_notional) +
                                   " (unless you choose reduce only).");
  }
  if (IsConditional(order.type)) {
    const auto price = ContractPrice(market.book);
    if (price && StopReached(order, *price)) throw ApiError(400, -2021, "Order would immediately trigger.");
  }
  if (!reducing && OrderMargin(order) > AvailableBalance(rules.quote)) {
    throw ApiError(400, -2019, "Margin is insufficient.");
  }

  order.order_id = next_order_id_++;
  FuturesOrder& placed = orders_.emplace(order.order_id, order).first->second;
  if (placed.type == "MARKET") {
    FillAtMarket(placed, now_ms);
  } else if (placed.type == "LIMIT") {
    const Book& book = market.book;
    const bool buy = placed.side == "BUY";
    const bool crosses = buy ? (book.ask.IsPositive() && placed.price >= book.ask)
                             : (book.bid.IsPositive() && placed.price <= book.bid);
    // A post-only (GTX) order that would take is expired instead; IOC and FOK never rest.
    if (crosses && placed.time_in_force != "GTX") Execute(placed, buy ? book.ask : book.bid, placed.orig_qty, false, now_ms);
    const bool expires = placed.time_in_force == "IOC" || placed.time_in_force == "FOK" ||
                         (placed.time_in_force == "GTX" && crosses);
    if (placed.IsOpen() && expires) placed.status = "EXPIRED";
  } else if (placed.type == "TRAILING_STOP_MARKET" && placed.activate_price.IsZero()) {
    placed.trailing_extreme = ContractPrice(market.book).value_or(Dec());
  }
  return placed;
}

void FuturesMarket::FillAtMarket(FuturesOrder& order, int64_t now_ms) {
  const Book& book = markets_.at(order.symbol).book;
  const Dec price = order.side == "BUY" ? book.ask : book.bid;
  const Dec qty = order.close_position ? ReducibleQty(order) : order.orig_qty - order.executed_qty;
  if (!price.IsPositive() || qty.IsZero()) {
    order.status = "EXPIRED";
    order.update_time = now_ms;
    return;
  }
  if (order.close_position) order.orig_qty = order.executed_qty + qty;
  Execute(order, price, qty, false, now_ms);
}

void FuturesMarket::Execute(FuturesOrder& order, Dec price, Dec qty, bool is_maker, int64_t now_ms) {
  const SymbolRules& rules = markets_.at(order.symbol).rules;
  if (IsReducing(order)) qty = std::min(qty, ReducibleQty(order));
  if (qty.IsZero()) {
    // The position a reducing order was for is gone: the exchange expires the order.
    order.status = "EXPIRED";
    order.update_time = now_ms;
    return;
  }
  FuturesPosition& position = positions_[{order.symbol, order.position_side}];
  const Dec change = order.side == "BUY" ? qty : -qty;
  const Dec before = position.amount;
  Dec realized;
  if (before.IsZero() || before.IsNegative() == change.IsNegative()) {
    // Opening or adding: the entry price becomes the average of all entries.
    const Dec after = before + change;
    position.entry_price = Dec::Div(Dec::Mul(Abs(before), position.entry_price) + Dec::Mul(qty, price), Abs(after));
    position.amount = after;
  } else {
    const Dec closed = std::min(Abs(before), qty);
    realized = Dec::Mul(price - position.entry_price, closed);
    if (before.IsNegative()) realized = -realized;
    position.amount = before + change;
    if (position.amount.IsZero()) {
      position.entry_price = Dec();
    } else if (position.amount.IsNegative() != before.IsNegative()) {
      position.entry_price = price;  // went through zero: the rest opened at this price
    }
  }
  position.update_time = now_ms;

  // Commission on the traded value, in the quote asset unless the schedule names another
  // asset that can pay it (at its price in quote units).
  const Dec quote_qty = Dec::Mul(price, qty);
  Dec commission = Dec::Mul(quote_qty, is_maker ? fees_.maker_rate : fees_.taker_rate);
  std::string commission_asset = rules.quote;
  if (!fees_.asset.empty() && fees_.asset != rules.quote && fees_.asset_price.IsPositive()) {
    const Dec other = Dec::Div(commission, fees_.asset_price);
    if (wallet_[fees_.asset] >= other) {
      commission = other;
      commission_asset = fees_.asset;
    }
  }
  wallet_[rules.quote] += realized;
  wallet_[commission_asset] -= commission;

  trades_.push_back(FuturesTrade{order.symbol, next_trade_id_++, order.order_id, order.side, order.position_side, price,
                                 qty, quote_qty, commission, realized, commission_asset, now_ms, order.side == "BUY",
                                 is_maker});
  order.executed_qty += qty;
  order.cum_quote += quote_qty;
  order.update_time = now_ms;
  if (order.executed_qty >= order.orig_qty) {
    order.status = "FILLED";
  } else if (IsReducing(order) && ReducibleQty(order).IsZero()) {
    order.status = "EXPIRED";  // a reduce-only remainder has nothing left to reduce
  } else {
    order.status = "PARTIALLY_FILLED";
  }
}

bool FuturesMarket::TriggerReached(FuturesOrder& order, const Market& market) const {
  const auto price = ContractPrice(market.book);
  if (!price) return false;
  if (order.type == "TRAILING_STOP_MARKET") {
    // Follows the best price from its activation on; triggers once the price turns back by
    // the callback rate.
    const bool sell = order.side == "SELL";
    if (order.trailing_extreme.IsZero() && order.activate_price.IsPositive() &&
        !(sell ? *price >= order.activate_price : *price <= order.activate_price)) {
      return false;
    }
    if (order.trailing_extreme.IsZero() || (sell ? *price > order.trailing_extreme : *price < order.trailing_extreme)) {
      order.trailing_extreme = *price;
    }
    const Dec retrace = Dec::Div(Dec::Mul(order.trailing_extreme, order.callback_rate), Dec::FromInt(100));
    return sell ? *price <= order.trailing_extreme - retrace : *price >= order.trailing_extreme + retrace;
  }
  return IsConditional(order.type) && StopReached(order, *price);
}

void FuturesMarket::MatchResting(const std::string& symbol, int64_t now_ms) {
  const Market& market = markets_.at(symbol);
  const Book& book = market.book;
  for (auto& [id, order] : orders_) {
    if (order.symbol != symbol || !order.IsOpen()) continue;
    if (order.type != "LIMIT" && order.type != "MARKET") {
      if (!TriggerReached(order, market)) continue;
      order.type = (order.type == "STOP" || order.type == "TAKE_PROFIT") ? "LIMIT" : "MARKET";
    }
    if (order.type == "MARKET") {
      FillAtMarket(order, now_ms);
      continue;
    }
    const bool crossed = order.side == "BUY" ? (book.ask.IsPositive() && book.ask <= order.price)
                                             : (book.bid.IsPositive() && book.bid >= order.price);
    if (crossed) Execute(order, order.price, order.orig_qty - order.executed_qty, true, now_ms);
  }
}

const FuturesOrder& FuturesMarket::Cancel(const std::string& symbol, int64_t order_id, int64_t now_ms) {
  auto found = orders_.find(order_id);
  if (found == orders_.end() || found->second.symbol != symbol || !found->second.IsOpen()) {
    throw ApiError(400, -2011, "Unknown order sent.");
  }
  return CloseFromOutside(order_id, "CANCELED", now_ms);
}

void FuturesMarket::CancelAll(const std::string& symbol, int64_t now_ms) {
  RequireMarket(symbol);
  for (auto& [id, order] : orders_) {
    if (order.symbol == symbol && order.IsOpen()) {
      order.status = "CANCELED";
      order.update_time = now_ms;
    }
  }
}

const FuturesOrder& FuturesMarket::CloseFromOutside(int64_t order_id, const std::string& status, int64_t now_ms) {
  if (status != "CANCELED" && status != "EXPIRED") throw ControlError("an order closes as CANCELED or EXPIRED");
  FuturesOrder& order = OpenOrder(order_id);
  order.status = status;
  order.update_time = now_ms;
  return order;
}

const FuturesOrder& FuturesMarket::Fill(int64_t order_id, std::optional<Dec> qty, std::optional<Dec> price,
                                        int64_t now_ms) {
  FuturesOrder& order = OpenOrder(order_id);
  const Dec left = order.orig_qty - order.executed_qty;
  const Dec amount = qty.value_or(left);
  if (!amount.IsPositive() || amount > left) {
    throw ControlError("fill quantity must be above 0 and at most " + left.Text());
  }
  const Dec at = price.value_or(order.price);
  if (!at.IsPositive()) throw ControlError("order " + std::to_string(order_id) + " has no price: give one");
  Execute(order, at, amount, true, now_ms);
  return order;
}

ControlHandlers FuturesMarketControls(FuturesMarket& market, std::function<int64_t()> now) {
  const Json ok = Json{{"ok", true}};
  ControlHandlers controls;
  controls.emplace_back("price", [&market, now, ok](const Json& args) {
    const std::string symbol = ArgText(args, "symbol");
    Market& state = market.MutableMarket(symbol);
    state.book.bid_qty = ArgDec(args, "bid_qty", state.book.bid_qty);
    state.book.ask_qty = ArgDec(args, "ask_qty", state.book.ask_qty);
    const auto [bid, ask] = BookFromControl(args, state.rules.tick_size);
    market.SetPrices(symbol, bid, ask, now());
    return ok;
  });
  controls.emplace_back("mark", [&market, ok](const Json& args) {
    const bool given = args.contains("mark") && !args.at("mark").is_null();
    market.SetMarkPrice(ArgText(args, "symbol"), given ? std::optional<Dec>(ArgDec(args, "mark")) : std::nullopt);
    return ok;
  });
  controls.emplace_back("candles", [&market, ok](const Json& args) {
    SetCandlesFromControl(market.MutableMarket(ArgText(args, "symbol")), args);
    return ok;
  });
  controls.emplace_back("history", [&market, ok](const Json& args) {
    AddHistoryFromControl(market.MutableMarket(ArgText(args, "symbol")), args);
    return ok;
  });
  controls.emplace_back("balance", [&market, ok](const Json& args) {
    market.SetBalance(ArgText(args, "asset"), args.contains("wallet") ? ArgDec(args, "wallet") : ArgDec(args, "free"));
    return ok;
  });
  controls.emplace_back("fee", [&market, ok](const Json& args) {
    FeeSchedule fees = market.fees();
    if (args.contains("rate")) fees.maker_rate = fees.taker_rate = ArgDec(args, "rate");
    fees.maker_rate = ArgDec(args, "maker", fees.maker_rate);
    fees.taker_rate = ArgDec(args, "taker", fees.taker_rate);
    fees.asset = ArgText(args, "asset", fees.asset);
    fees.asset_price = ArgDec(args, "asset_price", fees.asset_price);
    market.SetFees(fees);
    return ok;
  });
  controls.emplace_back("position", [&market, now, ok](const Json& args) {
    market.SetPosition(ArgText(args, "symbol"), ArgText(args, "position_side", "BOTH"), ArgDec(args, "amount"),
                       ArgDec(args, "entry_price", Dec()), now());
    return ok;
  });
  // Account settings as if made on the web: position mode, and a symbol's margin type and leverage.
  controls.emplace_back("account", [&market](const Json& args) {
    if (args.contains("dual_side") && args.at("dual_side").get<bool>() != market.dual_side()) {
      market.SetDualSide(args.at("dual_side").get<bool>());
    }
    if (args.contains("symbol")) {
      const std::string symbol = ArgText(args, "symbol");
      const std::string margin_type = ArgText(args, "margin_type", market.Settings(symbol).margin_type);
      if (margin_type != market.Settings(symbol).margin_type) market.SetMarginType(symbol, margin_type);
      market.SetLeverage(symbol, ArgInt(args, "leverage", market.Settings(symbol).leverage));
    }
    return Json{{"dual_side", market.dual_side()}};
  });
  controls.emplace_back("balances", [&market](const Json&) {
    Json balances = Json::object();
    for (const auto& [asset, wallet] : market.balances()) {
      balances[asset] = {{"wallet", wallet.Text()}, {"available", market.AvailableBalance(asset).Text()}};
    }
    return balances;
  });
  return controls;
}

}  // namespace vexlor::sim
