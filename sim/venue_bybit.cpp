// Bybit's v5 interface as one venue serves it (like api.bybit.com, every category on one
// host): the public market data of spot and of the USDT perpetuals (instruments, order
// book, tickers, candles) and the signed spot account and order endpoints over a
// SpotMarket: wallet balance of the unified account, order create, cancel, realtime and
// history, and the execution list. Answers have v5's envelope {"retCode", "retMsg",
// "result", "retExtInfo", "time"}; refusals come with status 200 and a non-zero retCode,
// decimals are strings, spot order ids 19-digit strings, lists newest first and paged by
// cursor. The pre-v5 paths (/spot/quote/v1/..., /v2/public/tickers, /public/linear/kline)
// are offline, as at the exchange: they answer 404.
//
// Controls (besides the core's):
//   symbol  {symbol, base, quote, tick_size, step_size (basePrecision), min_qty, min_notional
//            (minOrderAmt), quote_precision, bid? and ask? or mid?}   a spot symbol
//   price   {symbol, bid and ask, or mid}   candles {category?, symbol, interval, closes|candles}
//   history {symbol, start_time, step_ms, prices}             ticker {category, symbol, ...}
//   balance {asset, free, locked?, bonus?}      fee {rate|maker|taker, asset?, asset_price?}
//   fill {order_id, qty?, price?}       cancel {order_id}     orders {symbol?, open?}
//   trades {symbol?}                    balances {}
//   quirks {available_to_withdraw_empty: bool}   "" as unified accounts answer since 2025-01-09
//   account {margin_mode?, unified_margin_status?}   /v5/account/info: "REGULAR_MARGIN",
//            "ISOLATED_MARGIN" or "PORTFOLIO_MARGIN"; 5 (unified, the default) or 1 (classic)
//   switches {name: count, ...}   how Bybit answers, each a whole number (0 turns it off):
//     cancel_all_success_zero   the next N linear cancel-alls answer retCode 0 with
//                               success "0" and cancel nothing
//     ack_delay_ms              acknowledgements ahead of their effect, as Bybit's are: a
//                               cancel or cancel-all takes effect N ms after its answer (the
//                               order open and its funds held until then), and a fill shows in
//                               the order and execution reads N ms after balances and positions
//     list_delay_ms             creates acknowledged ahead of their listing, as Bybit's are: an
//                               order created while it is on shows in the open-order list
//                               (realtime without an id) N ms after its create was answered;
//                               asked by its id it shows at once; 0 lists every order at once
// With "category": "linear" the controls symbol, price, balance, fill, cancel and orders
// act on the perpetuals (a FuturesMarket), candles and ticker on a traded perpetual or else
// on one the screener lists by its figures and candles alone; position {symbol,
// position_idx, size, avg_price} puts a position in place, mark {symbol, mark?} sets the
// mark price. Linear order ids are UUIDs, as the exchange's; a control takes either the
// UUID or the model's number. The account's set-up: switch-mode (110024/110028 before
// 110025), set-leverage, account info and switch-isolated (classic accounts only).
// Tickers take a day's figures from the book and the newest 24 one-hour candles, except
// those the ticker control sets.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <set>
#include <stdexcept>

#include "sim/binance_auth.h"
#include "sim/candles.h"
#include "sim/futures_market.h"
#include "sim/spot_market.h"
#include "sim/venue.h"

namespace vexlor::sim {
namespace {

constexpr int kDefaultKlines = 200;
constexpr int kMaxKlines = 1000;
constexpr int64_t kDefaultRecvWindow = 5000;
constexpr int64_t kWeekMs = 7LL * 24 * 3600 * 1000;
// Spot order ids have 19 digits.
constexpr int64_t kFirstSpotOrderId = 1321003749386327552;
constexpr int64_t kFirstExecId = 2100000000000000001;

// A refusal in v5's envelope: retCode and retMsg, status 200 unless said otherwise.
struct BybitError : std::runtime_error {
  BybitError(int64_t error_code, const std::string& message, int http_status = 200)
      : std::runtime_error(message), code(error_code), status(http_status) {}
  int64_t code;
  int status;
};

BybitError ParamsError(const std::string& detail) { return BybitError(10001, "params error: " + detail); }

OrderedJson Envelope(int64_t code, const std::string& message, OrderedJson result, int64_t now_ms) {
  OrderedJson body;
  body["retCode"] = code;
  body["retMsg"] = message;
  body["result"] = std::move(result);
  body["retExtInfo"] = OrderedJson::object();
  body["time"] = now_ms;
  return body;
}

// Decimal text as Bybit writes it: no trailing zeros ("0.01", "5", "0.000048").
std::string Plain(Dec value) {
  std::string text = value.Text();
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string Digits(int64_t value) { return std::to_string(value); }

// v5 candle intervals in the simulator's names.
std::optional<std::string> KlineInterval(const std::string& interval) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"1", "1m"},   {"3", "3m"},   {"5", "5m"},    {"15", "15m"}, {"30", "30m"}, {"60", "1h"}, {"120", "2h"},
      {"240", "4h"}, {"360", "6h"}, {"720", "12h"}, {"D", "1d"},   {"W", "1w"},   {"M", "1M"},
  };
  for (const auto& [name, ours] : kNames)
    if (interval == name) return std::string(ours);
  return std::nullopt;
}

// Quote coins a symbol named only by a ticker control may end with.
std::pair<std::string, std::string> SplitSymbol(const std::string& symbol) {
  for (const char* quote : {"USDT", "USDC", "BTC", "ETH"}) {
    const std::string q = quote;
    if (symbol.size() > q.size() && symbol.compare(symbol.size() - q.size(), q.size(), q) == 0)
      return {symbol.substr(0, symbol.size() - q.size()), q};
  }
  return {symbol, "USDT"};
}

// The day a ticker covers: the newest one-hour candles, the one open now included.
constexpr int kDayCandles = 24;
// Perpetuals settle their funding every 8 hours, from 00:00 UTC.
constexpr int64_t kFundingIntervalMs = 8LL * 3600 * 1000;

// The 24-hour figures of a ticker.
struct TickerValues {
  Dec last, open, hour_ago, change_percent, high, low, volume, quote_volume;
};

// A market's day as Bybit's tickers give it: a figure the ticker control set stands; the
// others follow from the book (the last price is the bid, else the ask) and from the day's
// candles (the prices a day and an hour ago, the range, the volumes), as the exchange
// derives them from its trades. Without a book the newest close is the last price.
TickerValues DayValues(const Market& market, int64_t now_ms) {
  const TickerFigures& figures = market.ticker;
  const std::vector<Candle> day = market.candles.Read("1h", kDayCandles, now_ms);
  const Dec book_price = market.book.bid.IsPositive() ? market.book.bid : market.book.ask;
  TickerValues values;
  values.last = figures.last_price.value_or(book_price.IsPositive() || day.empty() ? book_price : day.back().close);
  values.open = figures.open_price.value_or(day.empty() ? values.last : day.front().open);
  values.hour_ago = day.empty() ? values.last : day.back().open;
  values.change_percent = figures.price_change_percent.value_or(
      values.open.IsPositive() ? Dec::Div(Dec::Mul(values.last - values.open, Dec::FromInt(100)), values.open) : Dec());
  Dec high = std::max(values.open, values.last);
  Dec low = std::min(values.open, values.last);
  Dec volume;
  Dec quote_volume;
  for (const Candle& candle : day) {
    high = std::max(high, candle.high);
    low = std::min(low, candle.low);
    volume += candle.volume;
    quote_volume += candle.quote_volume;
  }
  values.high = figures.high_price.value_or(high);
  values.low = figures.low_price.value_or(low);
  values.volume = figures.volume.value_or(volume);
  // A volume set alone is turned over at the last price.
  values.quote_volume =
      figures.quote_volume.value_or(figures.volume ? Dec::Mul(values.volume, values.last) : quote_volume);
  return values;
}

// The change as a fraction ("0.012345" is 1.2345 %).
std::string ChangeFraction(const TickerValues& values) {
  return Plain(Dec::FromText(Dec::Div(values.change_percent, Dec::FromInt(100)).Text(6)));
}

// The request's parameters: a GET's query (decoded), a POST's JSON members as text.
class V5Params {
 public:
  explicit V5Params(const RawRequest& request) {
    if (request.method == "GET") {
      Params query(request);
      for (const char* name : {"category", "symbol", "orderId", "orderLinkId", "limit", "cursor", "interval", "start",
                               "end", "startTime", "endTime", "accountType", "coin", "openOnly"}) {
        try {
          if (auto value = query.Get(name)) values_[name] = *value;
        } catch (const ApiError&) {
          throw ParamsError(std::string(name) + " is sent twice");
        }
      }
      return;
    }
    Json body;
    try {
      body = Json::parse(request.body);
    } catch (const Json::exception&) {
      throw BybitError(10001, "params error: request body is not JSON");
    }
    if (!body.is_object()) throw BybitError(10001, "params error: request body is not a JSON object");
    RequireDocumentedTypes(body);
    // Members Bybit does not know ("type") are ignored, as the exchange ignores them.
    for (const auto& [name, value] : body.items()) {
      if (value.is_string())
        values_[name] = value.get<std::string>();
      else if (value.is_boolean())
        values_[name] = value.get<bool>() ? "true" : "false";
      else if (value.is_number())
        values_[name] = value.dump();
    }
  }
  std::optional<std::string> Get(const std::string& name) const {
    auto found = values_.find(name);
    if (found == values_.end() || found->second.empty()) return std::nullopt;
    return found->second;
  }
  std::string Required(const std::string& name) const {
    auto value = Get(name);
    if (!value) throw ParamsError(name + " is required");
    return *value;
  }
  std::optional<int64_t> Integer(const std::string& name) const {
    auto value = Get(name);
    if (!value) return std::nullopt;
    int64_t number = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
    if (error != std::errc() || end != value->data() + value->size() || number < 0)
      throw ParamsError(name + " invalid");
    return number;
  }
  Dec Decimal(const std::string& name) const {
    const std::string text = Required(name);
    if (!Dec::IsPlainNumberText(text)) throw ParamsError(name + " invalid");
    auto value = Dec::Parse(text);
    if (!value) throw BybitError(170137, "Order volume decimal too long.");
    return *value;
  }

 private:
  // The members the docs type as integer or boolean: a string there (or any other type) is
  // Bybit's parameter error, never read as the number or flag it spells.
  static void RequireDocumentedTypes(const Json& body) {
    for (const char* name : {"positionIdx", "mode", "tradeMode", "isLeverage", "triggerDirection"})
      if (body.contains(name) && !body.at(name).is_number_integer())
        throw ParamsError(std::string(name) + " must be an integer");
    for (const char* name : {"reduceOnly", "closeOnTrigger"})
      if (body.contains(name) && !body.at(name).is_boolean())
        throw ParamsError(std::string(name) + " must be a boolean");
  }

  std::map<std::string, std::string> values_;
};

// Limit in [1, most], the default when absent.
int PageLimit(const V5Params& params, int fallback, int most) {
  auto limit = params.Integer("limit");
  if (!limit) return fallback;
  if (*limit < 1 || *limit > most) throw ParamsError("limit invalid");
  return static_cast<int>(*limit);
}

// One page of a list, newest first, and the cursor of the next ("" at the end). The
// cursor is an encoded token, as the exchange's are.
template <class Item>
std::pair<std::vector<Item>, std::string> Page(const std::vector<Item>& all, const V5Params& params, int limit) {
  size_t offset = 0;
  if (auto cursor = params.Get("cursor")) {
    const char* digits = cursor->data() + 2;
    const char* end = cursor->data() + cursor->size();
    if (cursor->rfind("p:", 0) != 0 || std::from_chars(digits, end, offset).ptr != end || offset > all.size())
      throw ParamsError("cursor invalid");
  }
  std::vector<Item> page;
  for (size_t i = offset; i < all.size() && page.size() < static_cast<size_t>(limit); ++i) page.push_back(all[i]);
  const size_t next = offset + page.size();
  return {page, next < all.size() ? "p%3A" + std::to_string(next) : ""};
}

// The time span of a history read: none given, the last 7 days; one given, 7 days from or
// to it; both, at most 7 days apart.
std::pair<int64_t, int64_t> TimeSpan(const V5Params& params, const char* start_name, const char* end_name,
                                     int64_t now) {
  auto start = params.Integer(start_name);
  auto end = params.Integer(end_name);
  if (start && end) {
    if (*end < *start || *end - *start > kWeekMs) throw ParamsError("The time range should not exceed 7 days");
    return {*start, *end};
  }
  if (start) return {*start, *start + kWeekMs};
  if (end) return {*end - kWeekMs, *end};
  return {now - kWeekMs, now};
}

// The fixed part of the UUIDs this venue gives linear orders.
constexpr const char* kLinearIdPrefix = "f5a2c3d4-6b7e-4f80-";

// unifiedMarginStatus of a classic account and of a unified trading account 2.0.
constexpr int64_t kClassicAccount = 1;
constexpr int64_t kUnifiedAccount = 5;

// The switches POST /_sim/switches sets (see the head of this file).
constexpr const char* kSwitchNames[] = {"cancel_all_success_zero", "ack_delay_ms", "list_delay_ms"};

class BybitVenue : public Venue {
 public:
  explicit BybitVenue(VenueOptions options) : Venue(std::move(options)) {
    PublicRoute("/v5/market/instruments-info", [this](const V5Params& p) { return Instruments(p); });
    PublicRoute("/v5/market/orderbook", [this](const V5Params& p) { return Orderbook(p); });
    PublicRoute("/v5/market/tickers", [this](const V5Params& p) { return Tickers(p); });
    PublicRoute("/v5/market/kline", [this](const V5Params& p) { return Klines(p); });
    SignedRoute("GET", "/v5/account/wallet-balance", [this](const V5Params& p) { return WalletBalance(p); });
    SignedRoute("POST", "/v5/order/create", [this](const V5Params& p) { return CreateOrder(p); });
    SignedRoute("POST", "/v5/order/cancel", [this](const V5Params& p) { return CancelOrder(p); });
    SignedRoute("GET", "/v5/order/realtime", [this](const V5Params& p) { return OrderList(p, true); });
    SignedRoute("GET", "/v5/order/history", [this](const V5Params& p) { return OrderList(p, false); });
    SignedRoute("GET", "/v5/execution/list", [this](const V5Params& p) { return Executions(p); });
    SignedRoute("POST", "/v5/order/cancel-all", [this](const V5Params& p) { return LinearCancelAll(p); });
    SignedRoute("GET", "/v5/position/list", [this](const V5Params& p) { return Positions(p); });
    SignedRoute("POST", "/v5/position/switch-mode", [this](const V5Params& p) { return SwitchMode(p); });
    SignedRoute("POST", "/v5/position/set-leverage", [this](const V5Params& p) { return SetLeverage(p); });
    SignedRoute("POST", "/v5/position/switch-isolated", [this](const V5Params& p) { return SwitchIsolated(p); });
    SignedRoute("GET", "/v5/account/info", [this](const V5Params&) { return AccountInfo(); });
    AddControls();
  }
  // The handlers use this class's members: stop serving before they go.
  ~BybitVenue() override { Stop(); }

 protected:
  void ResetModel() override {
    spot_ = SpotMarket(kFirstSpotOrderId, kFirstExecId);
    futures_ = FuturesMarket();
    linear_.clear();
    link_ids_.clear();
    linear_link_ids_.clear();
    bonus_.clear();
    available_empty_ = false;
    switches_.clear();
    pending_cancels_.clear();
    spot_listed_at_.clear();
    linear_listed_at_.clear();
    unified_margin_status_ = kUnifiedAccount;
    margin_mode_ = "REGULAR_MARGIN";
  }

  // A counting switch: true (and one fewer left) while it has answers left to change.
  bool TakeCount(const std::string& name) {
    auto found = switches_.find(name);
    if (found == switches_.end() || found->second <= 0) return false;
    --found->second;
    return true;
  }

  int64_t AckDelay() const {
    auto found = switches_.find("ack_delay_ms");
    return found == switches_.end() ? 0 : found->second;
  }

  // A new order's listing time under the switch list_delay_ms in force at its create.
  void NoteListingTime(std::map<int64_t, int64_t>& listed_at, int64_t order_id, int64_t created_ms) {
    auto found = switches_.find("list_delay_ms");
    if (found != switches_.end() && found->second > 0) listed_at[order_id] = created_ms + found->second;
  }
  // Whether the open-order list shows the order yet.
  bool ListedYet(const std::map<int64_t, int64_t>& listed_at, int64_t order_id) const {
    auto found = listed_at.find(order_id);
    return found == listed_at.end() || found->second <= NowMs();
  }

  // The cancels whose time has come take effect; an order that filled or went meanwhile
  // stays as it is.
  void ApplyDueCancels() {
    const int64_t now = NowMs();
    std::vector<PendingCancel> waiting;
    for (const PendingCancel& pending : pending_cancels_) {
      if (pending.due_ms > now) {
        waiting.push_back(pending);
      } else if (pending.linear) {
        auto found = futures_.orders().find(pending.order_id);
        if (found != futures_.orders().end() && found->second.IsOpen())
          futures_.Cancel(found->second.symbol, pending.order_id, now);
      } else {
        auto found = spot_.orders().find(pending.order_id);
        if (found != spot_.orders().end() && found->second.IsOpen())
          spot_.Cancel(found->second.symbol, pending.order_id, now);
      }
    }
    pending_cancels_ = std::move(waiting);
  }

  // The last moment whose fills the order and execution reads show.
  int64_t FillsShownUntil() const { return NowMs() - AckDelay(); }

  // An order as the order reads show it: without the fills they do not show yet.
  template <class AnyOrder, class Trades>
  static AnyOrder AsShown(const AnyOrder& order, const Trades& trades, int64_t shown_until, Dec AnyOrder::*quote) {
    if (order.executed_qty.IsZero()) return order;
    Dec qty, value;
    int64_t last = order.time;
    for (const auto& trade : trades) {
      if (trade.order_id != order.order_id || trade.time > shown_until) continue;
      qty += trade.qty;
      value += trade.quote_qty;
      last = std::max(last, trade.time);
    }
    if (qty == order.executed_qty) return order;
    AnyOrder shown = order;
    shown.executed_qty = qty;
    shown.*quote = value;
    shown.status = qty.IsZero() ? "NEW" : "PARTIALLY_FILLED";
    shown.update_time = last;
    return shown;
  }
  Order Shown(const Order& order) const {
    return AsShown(order, spot_.trades(), FillsShownUntil(), &Order::cumulative_quote_qty);
  }
  FuturesOrder Shown(const FuturesOrder& order) const {
    return AsShown(order, futures_.trades(), FillsShownUntil(), &FuturesOrder::cum_quote);
  }

  Json ModelState() const override {
    Json spot = Json::array();
    for (const auto& [name, market] : spot_.markets()) spot.push_back(name);
    Json linear = Json::array();
    for (const auto& perpetual : linear_) linear.push_back(perpetual.rules.symbol);
    Json orders = Json::array();
    for (const auto& [id, order] : spot_.orders()) orders.push_back(Json::parse(OrderJson(order).dump()));
    return Json{{"spot", spot},
                {"linear", linear},
                {"balances", BalancesJson()},
                {"orders", orders},
                {"switches", Json(switches_)}};
  }

 private:
  template <class Handler>
  void PublicRoute(const std::string& path, Handler handler) {
    Route("GET", path,
          [this, handler](const RawRequest& request) { return Answered([&] { return handler(V5Params(request)); }); });
  }

  template <class Handler>
  void SignedRoute(const std::string& method, const std::string& path, Handler handler) {
    Route(method, path, [this, handler](const RawRequest& request) {
      return Answered([&] {
        Verify(request);
        return handler(V5Params(request));
      });
    });
  }

  template <class Body>
  Answer Answered(Body&& body) {
    ApplyDueCancels();
    try {
      return JsonAnswer(Envelope(0, "OK", body(), NowMs()));
    } catch (const BybitError& error) {
      return JsonAnswer(Envelope(error.code, error.what(), OrderedJson::object(), NowMs()), error.status);
    } catch (const LinearError& error) {
      return JsonAnswer(Envelope(LinearCode(error.error), LinearMessage(error.error), OrderedJson::object(), NowMs()));
    } catch (const ApiError& error) {
      return JsonAnswer(Envelope(SpotCode(error), SpotMessage(error), OrderedJson::object(), NowMs()));
    }
  }

  // A refusal of the perpetuals' model, in its Binance-style codes.
  struct LinearError {
    ApiError error;
  };
  template <class Body>
  static auto Linear(Body&& body) {
    try {
      return body();
    } catch (const ApiError& error) {
      throw LinearError{error};
    }
  }
  // Bybit's linear codes in place of the model's.
  static int64_t LinearCode(const ApiError& error) {
    switch (error.code) {
      case -2019:
        return 110007;
      case -2022:
        return 110017;
      case -4164:
        return 110094;
      case -2011:
        return 110001;
      case -4059:
        return 110025;
      case -4068:
        return 110024;
      case -4067:
        return 110028;
      case -4046:
        return 110026;
      case -1121:
        return 10001;
      default:
        return 10001;
    }
  }
  static std::string LinearMessage(const ApiError& error) {
    switch (LinearCode(error)) {
      case 110007:
        return "Available balance is insufficient";
      case 110017:
        return "Reduce-only rule not satisfied";
      case 110094:
        return "Order notional value below the lower limit";
      case 110001:
        return "Order does not exist";
      case 110025:
        return "Position mode is not modified";
      case 110024:
        return "You have an existing position, so position mode cannot be switched";
      case 110028:
        return "You have existing open orders, so position mode cannot be switched";
      case 110026:
        return "Cross/isolated margin mode is not modified";
      default:
        return "params error: " + error.msg;
    }
  }

  // The market model speaks Binance's codes; Bybit's spot codes in their place.
  static int64_t SpotCode(const ApiError& error) {
    if (error.code == -2010) return 170131;
    if (error.code == -1121) return 170121;
    if (error.msg.find("PRICE_FILTER") != std::string::npos) return 170134;
    if (error.msg.find("LOT_SIZE") != std::string::npos) return 170137;
    if (error.msg.find("NOTIONAL") != std::string::npos) return 170140;
    return 10001;
  }
  static std::string SpotMessage(const ApiError& error) {
    switch (SpotCode(error)) {
      case 170131:
        return "Insufficient balance.";
      case 170121:
        return "Invalid symbol.";
      case 170134:
        return "Order price decimal too long.";
      case 170137:
        return "Order volume decimal too long.";
      case 170140:
        return "Order value exceeded lower limit.";
      default:
        return "params error: " + error.msg;
    }
  }

  // Key, signature over time stamp + key + receive window + payload, then the time stamp
  // against the window: [server time - window, server time + 1000).
  void Verify(const RawRequest& request) const {
    const auto key = request.Header("X-BAPI-API-KEY");
    const auto signature = request.Header("X-BAPI-SIGN");
    const auto timestamp = request.Header("X-BAPI-TIMESTAMP");
    if (!key || !signature || !timestamp) throw BybitError(10003, "API key is invalid.", 401);
    if (*key != options().api_key) throw BybitError(10003, "API key is invalid.");
    const std::string recv_text = request.Header("X-BAPI-RECV-WINDOW").value_or(std::to_string(kDefaultRecvWindow));
    const std::string payload = request.method == "GET" ? request.query : request.body;
    const std::string origin = *timestamp + *key + recv_text + payload;
    const auto sign_type = request.Header("X-BAPI-SIGN-TYPE");
    if ((sign_type && *sign_type != "2") || *signature != HmacSha256Hex(options().api_secret, origin))
      throw BybitError(10004, "error sign! origin_string[" + origin + "]");
    const int64_t now = request.time_ms;
    int64_t ts = 0;
    int64_t recv = 0;
    try {
      ts = std::stoll(*timestamp);
      recv = std::stoll(recv_text);
    } catch (const std::exception&) {
      throw BybitError(10001, "params error: timestamp or recv_window invalid");
    }
    if (ts < now - recv || ts >= now + 1000) {
      throw BybitError(
          10002, "invalid request, please check your server timestamp or recv_window param. req_timestamp[" +
                     *timestamp + "],server_timestamp[" + std::to_string(now) + "],recv_window[" + recv_text + "]");
    }
  }

  static std::string Category(const V5Params& params) {
    const std::string category = params.Get("category").value_or("");
    if (category != "spot" && category != "linear") throw ParamsError("category invalid");
    return category;
  }
  static void RequireSpot(const V5Params& params) {
    if (Category(params) != "spot") throw ParamsError("category only support spot");
  }
  const Market& SpotSymbol(const V5Params& params) const {
    auto symbol = params.Get("symbol");
    if (!symbol) throw ParamsError("symbol invalid");
    const Market* market = spot_.FindMarket(*symbol);
    if (market == nullptr) throw BybitError(10001, "Not supported symbols");
    return *market;
  }
  Market* FindPerpetual(const std::string& symbol) {
    for (auto& perpetual : linear_)
      if (perpetual.rules.symbol == symbol) return &perpetual;
    return nullptr;
  }

  // --- Market data -----------------------------------------------------------------------

  OrderedJson LinearInstrument(const SymbolRules& rules) const {
    OrderedJson item;
    item["symbol"] = rules.symbol;
    item["contractType"] = "LinearPerpetual";
    item["status"] = rules.status == "TRADING" ? "Trading" : "Closed";
    item["baseCoin"] = rules.base;
    item["quoteCoin"] = rules.quote;
    item["launchTime"] = "1585526400000";
    item["deliveryTime"] = "0";
    item["deliveryFeeRate"] = "";
    item["priceScale"] = "2";
    item["leverageFilter"] = OrderedJson{{"minLeverage", "1"}, {"maxLeverage", "100.00"}, {"leverageStep", "0.01"}};
    item["priceFilter"] = OrderedJson{{"minPrice", Plain(rules.min_price)},
                                      {"maxPrice", Plain(rules.max_price)},
                                      {"tickSize", Plain(rules.tick_size)}};
    item["lotSizeFilter"] = OrderedJson{{"maxOrderQty", Plain(rules.max_qty)},
                                        {"minOrderQty", Plain(rules.min_qty)},
                                        {"qtyStep", Plain(rules.step_size)},
                                        {"postOnlyMaxOrderQty", Plain(rules.max_qty)},
                                        {"maxMktOrderQty", Plain(rules.market_max_qty)},
                                        {"minNotionalValue", Plain(rules.min_notional)}};
    item["unifiedMarginTrade"] = true;
    item["fundingInterval"] = kFundingIntervalMs / 60000;  // minutes
    item["settleCoin"] = rules.quote;
    return item;
  }

  OrderedJson Instruments(const V5Params& params) {
    if (Category(params) == "linear") {
      OrderedJson list = OrderedJson::array();
      for (const auto& [name, market] : futures_.markets())
        if (!params.Get("symbol") || *params.Get("symbol") == name) list.push_back(LinearInstrument(market.rules));
      return OrderedJson{{"category", "linear"}, {"list", list}, {"nextPageCursor", ""}};
    }
    OrderedJson list = OrderedJson::array();
    for (const auto& [name, market] : spot_.markets()) {
      if (params.Get("symbol") && *params.Get("symbol") != name) continue;
      const SymbolRules& rules = market.rules;
      OrderedJson item;
      item["symbol"] = name;
      item["baseCoin"] = rules.base;
      item["quoteCoin"] = rules.quote;
      item["innovation"] = "0";
      item["status"] = rules.status == "TRADING" ? "Trading" : "Closed";
      item["marginTrading"] = "utaOnly";
      item["stTag"] = "0";
      item["lotSizeFilter"] = OrderedJson{
          {"basePrecision", Plain(rules.step_size)},
          {"quotePrecision", Plain(quote_precision_.count(name) ? quote_precision_.at(name) : Dec::FromUnits(1))},
          {"minOrderQty", Plain(rules.min_qty)},
          {"maxOrderQty", Plain(rules.max_qty)},
          {"minOrderAmt", Plain(rules.min_notional)},
          {"maxOrderAmt", Plain(rules.max_notional)},
          {"maxLimitOrderQty", Plain(rules.max_qty)},
          {"maxMarketOrderQty", Plain(rules.market_max_qty)}};
      item["priceFilter"] = OrderedJson{{"tickSize", Plain(rules.tick_size)}};
      item["riskParameters"] = OrderedJson{{"priceLimitRatioX", "0.01"}, {"priceLimitRatioY", "0.02"}};
      list.push_back(item);
    }
    return OrderedJson{{"category", "spot"}, {"list", list}, {"nextPageCursor", ""}};
  }

  OrderedJson Orderbook(const V5Params& params) {
    RequireSpot(params);
    const Market& market = SpotSymbol(params);
    const int limit = PageLimit(params, 1, 200);
    auto levels = [](const std::vector<SpotMarket::Level>& side) {
      OrderedJson list = OrderedJson::array();
      for (const auto& level : side) list.push_back(OrderedJson::array({Plain(level.price), Plain(level.qty)}));
      return list;
    };
    OrderedJson book;
    book["s"] = market.rules.symbol;
    book["b"] = levels(spot_.Bids(market.rules.symbol, limit));
    book["a"] = levels(spot_.Asks(market.rules.symbol, limit));
    book["ts"] = NowMs();
    book["u"] = static_cast<int64_t>(spot_.trades().size()) + 1000;
    book["seq"] = static_cast<int64_t>(spot_.trades().size()) + 5000;
    book["cts"] = NowMs();
    return book;
  }

  OrderedJson SpotTicker(const Market& market) const {
    const Book& book = market.book;
    const TickerValues values = DayValues(market, NowMs());
    OrderedJson ticker;
    ticker["symbol"] = market.rules.symbol;
    ticker["bid1Price"] = Plain(book.bid);
    ticker["bid1Size"] = Plain(book.bid_qty);
    ticker["ask1Price"] = Plain(book.ask);
    ticker["ask1Size"] = Plain(book.ask_qty);
    ticker["lastPrice"] = Plain(values.last);
    ticker["prevPrice24h"] = Plain(values.open);
    ticker["price24hPcnt"] = ChangeFraction(values);
    ticker["highPrice24h"] = Plain(values.high);
    ticker["lowPrice24h"] = Plain(values.low);
    ticker["turnover24h"] = Plain(values.quote_volume);
    ticker["volume24h"] = Plain(values.volume);
    ticker["usdIndexPrice"] = Plain(values.last);
    return ticker;
  }

  // A perpetual the bot trades has a book and a mark price; one of the screener's lists
  // has figures and candles only, and its last price stands for both.
  OrderedJson LinearTicker(const Market& market) const {
    const int64_t now = NowMs();
    const TickerValues values = DayValues(market, now);
    const std::string& symbol = market.rules.symbol;
    const Dec mark = futures_.FindMarket(symbol) != nullptr ? futures_.MarkPrice(symbol) : values.last;
    const Book& book = market.book;
    const bool has_book = book.bid.IsPositive() || book.ask.IsPositive();
    OrderedJson ticker;
    ticker["symbol"] = symbol;
    ticker["lastPrice"] = Plain(values.last);
    ticker["indexPrice"] = Plain(mark);
    ticker["markPrice"] = Plain(mark);
    ticker["prevPrice24h"] = Plain(values.open);
    ticker["price24hPcnt"] = ChangeFraction(values);
    ticker["highPrice24h"] = Plain(values.high);
    ticker["lowPrice24h"] = Plain(values.low);
    ticker["prevPrice1h"] = Plain(values.hour_ago);
    ticker["openInterest"] = "1000";
    ticker["openInterestValue"] = Plain(Dec::Mul(mark, Dec::FromInt(1000)));
    ticker["turnover24h"] = Plain(values.quote_volume);
    ticker["volume24h"] = Plain(values.volume);
    ticker["fundingRate"] = "0.0001";
    ticker["nextFundingTime"] = Digits(now - now % kFundingIntervalMs + kFundingIntervalMs);
    ticker["predictedDeliveryPrice"] = "";
    ticker["basisRate"] = "";
    ticker["deliveryFeeRate"] = "";
    ticker["deliveryTime"] = "0";
    ticker["ask1Size"] = Plain(book.ask_qty);
    ticker["bid1Price"] = Plain(has_book ? book.bid : values.last);
    ticker["ask1Price"] = Plain(has_book ? book.ask : values.last);
    ticker["bid1Size"] = Plain(book.bid_qty);
    ticker["basis"] = "";
    // Pre-market contracts only; a listed perpetual answers them empty.
    ticker["preOpenPrice"] = "";
    ticker["preQty"] = "";
    ticker["curPreListingPhase"] = "";
    return ticker;
  }

  OrderedJson Tickers(const V5Params& params) {
    const std::string category = Category(params);
    const auto symbol = params.Get("symbol");
    OrderedJson list = OrderedJson::array();
    if (category == "spot") {
      if (symbol) {
        list.push_back(SpotTicker(SpotSymbol(params)));
      } else {
        for (const auto& [name, market] : spot_.markets()) list.push_back(SpotTicker(market));
      }
    } else if (symbol && futures_.FindMarket(*symbol) != nullptr) {
      list.push_back(LinearTicker(*futures_.FindMarket(*symbol)));
    } else if (symbol) {
      const Market* perpetual = FindPerpetual(*symbol);
      if (perpetual == nullptr) throw BybitError(10001, "Not supported symbols");
      list.push_back(LinearTicker(*perpetual));
    } else {
      // Every linear instrument: those with a book and those with figures only.
      for (const auto& [name, market] : futures_.markets()) list.push_back(LinearTicker(market));
      for (const auto& perpetual : linear_)
        if (futures_.FindMarket(perpetual.rules.symbol) == nullptr) list.push_back(LinearTicker(perpetual));
    }
    return OrderedJson{{"category", category}, {"list", list}};
  }

  // Candles newest first, each [start, open, high, low, close, volume, turnover] as texts.
  OrderedJson Klines(const V5Params& params) {
    // The category is linear when none is given.
    const std::string category = params.Get("category") ? Category(params) : "linear";
    const std::string symbol = params.Required("symbol");
    const std::optional<std::string> interval = KlineInterval(params.Get("interval").value_or(""));
    if (!interval) throw ParamsError("interval invalid");
    const int limit = PageLimit(params, kDefaultKlines, kMaxKlines);
    const CandleSeries* series = nullptr;
    if (category == "spot") {
      series = &SpotSymbol(params).candles;
    } else if (const Market* market = futures_.FindMarket(symbol)) {
      series = &market->candles;
    } else if (const Market* perpetual = FindPerpetual(symbol)) {
      series = &perpetual->candles;
    } else {
      throw BybitError(10001, "Not supported symbols");
    }
    std::vector<Candle> candles = series->Read(*interval, limit, NowMs());
    std::reverse(candles.begin(), candles.end());
    OrderedJson list = OrderedJson::array();
    for (const auto& candle : candles) {
      list.push_back(
          OrderedJson::array({Digits(candle.open_time), Plain(candle.open), Plain(candle.high), Plain(candle.low),
                              Plain(candle.close), Plain(candle.volume), Plain(candle.quote_volume)}));
    }
    return OrderedJson{{"category", category}, {"symbol", symbol}, {"list", list}};
  }

  // --- Account ---------------------------------------------------------------------------

  Dec BonusOf(const std::string& coin) const {
    auto found = bonus_.find(coin);
    return found == bonus_.end() ? Dec() : found->second;
  }

  // A coin of the unified wallet: a bonus counts in the wallet balance, never as free.
  OrderedJson CoinJson(const std::string& coin, const Balance& balance) const {
    const std::string wallet = Plain(balance.free + balance.locked + BonusOf(coin));
    OrderedJson entry;
    entry["coin"] = coin;
    entry["equity"] = wallet;
    entry["usdValue"] = wallet;
    entry["walletBalance"] = wallet;
    entry["locked"] = Plain(balance.locked);
    entry["borrowAmount"] = "0";
    entry["accruedInterest"] = "0";
    entry["totalOrderIM"] = "0";
    entry["totalPositionIM"] = "0";
    entry["totalPositionMM"] = "0";
    entry["unrealisedPnl"] = "0";
    entry["cumRealisedPnl"] = "0";
    entry["bonus"] = Plain(BonusOf(coin));
    entry["marginCollateral"] = true;
    entry["collateralSwitch"] = true;
    entry["spotBorrow"] = "0";
    entry["availableToWithdraw"] = available_empty_ ? "" : Plain(balance.free);
    entry["availableToBorrow"] = "";
    return entry;
  }

  // A coin of the perpetuals' wallet: what positions and orders hold is margin, the rest
  // free. (One unified wallet; the tests use one market at a time.)
  OrderedJson MarginCoinJson(const std::string& coin, Dec wallet) const {
    const Dec available = futures_.AvailableBalance(coin);
    const Dec upl = futures_.UnrealizedProfitOf(coin);
    const Dec held = wallet + upl - available;
    OrderedJson entry = CoinJson(coin, Balance{wallet, Dec()});
    entry["equity"] = Plain(wallet + upl);
    entry["unrealisedPnl"] = Plain(upl);
    entry["totalPositionIM"] = Plain(held.IsNegative() ? Dec() : held);
    entry["availableToWithdraw"] = available_empty_ ? "" : Plain(available);
    return entry;
  }

  OrderedJson WalletBalance(const V5Params& params) {
    if (params.Get("accountType").value_or("") != "UNIFIED") throw ParamsError("accountType only support UNIFIED");
    // The coins in the order the query names them; a coin the account never held is left out.
    OrderedJson coins = OrderedJson::array();
    std::string names = params.Get("coin").value_or("");
    size_t start = 0;
    while (start <= names.size() && !names.empty()) {
      const size_t comma = std::min(names.find(',', start), names.size());
      const std::string coin = names.substr(start, comma - start);
      auto balance = spot_.balances().find(coin);
      auto margin = futures_.balances().find(coin);
      if (margin != futures_.balances().end()) {
        coins.push_back(MarginCoinJson(coin, margin->second));
      } else if (balance != spot_.balances().end()) {
        coins.push_back(CoinJson(coin, balance->second));
      }
      start = comma + 1;
    }
    OrderedJson account;
    account["accountType"] = "UNIFIED";
    for (const char* total : {"totalEquity", "totalWalletBalance", "totalMarginBalance", "totalAvailableBalance",
                              "totalPerpUPL", "totalInitialMargin", "totalMaintenanceMargin"})
      account[total] = "0";
    account["accountIMRate"] = "0";
    account["accountMMRate"] = "0";
    account["accountLTV"] = "0";
    account["coin"] = coins;
    return OrderedJson{{"list", OrderedJson::array({account})}};
  }

  // --- Orders ----------------------------------------------------------------------------

  static std::string BybitSide(const std::string& side) { return side == "BUY" ? "Buy" : "Sell"; }

  static std::string BybitStatus(const Order& order) {
    if (order.status == "NEW") return "New";
    if (order.status == "PARTIALLY_FILLED") return "PartiallyFilled";
    if (order.status == "FILLED") return "Filled";
    return order.executed_qty.IsPositive() ? "PartiallyFilledCanceled" : "Cancelled";
  }

  std::string LinkId(const Order& order) const {
    auto found = link_ids_.find(order.order_id);
    return found == link_ids_.end() ? "" : found->second;
  }

  // The order's fees by coin, from its fills.
  std::map<std::string, Dec> Fees(const Order& order) const {
    std::map<std::string, Dec> fees;
    for (const auto& trade : spot_.trades())
      if (trade.order_id == order.order_id && trade.time <= FillsShownUntil())
        fees[trade.commission_asset] += trade.commission;
    return fees;
  }

  OrderedJson OrderJson(const Order& order) const {
    const bool market_buy = order.orig_quote_order_qty.IsPositive();
    const std::map<std::string, Dec> fees = Fees(order);
    Dec fee_total;
    OrderedJson fee_detail = OrderedJson::object();
    for (const auto& [coin, fee] : fees) {
      fee_detail[coin] = Plain(fee);
      fee_total += fee;
    }
    const Dec left = order.IsOpen() ? order.orig_qty - order.executed_qty : Dec();
    OrderedJson json;
    json["orderId"] = Digits(order.order_id);
    json["orderLinkId"] = LinkId(order);
    json["blockTradeId"] = "";
    json["symbol"] = order.symbol;
    json["price"] = order.type == "LIMIT" ? Plain(order.price) : "0";
    json["qty"] = Plain(market_buy ? order.orig_quote_order_qty : order.orig_qty);
    json["side"] = BybitSide(order.side);
    json["isLeverage"] = "0";
    json["positionIdx"] = 0;
    json["orderStatus"] = BybitStatus(order);
    json["createType"] = "CreateByUser";
    json["cancelType"] = order.IsOpen() || order.status == "FILLED" ? "UNKNOWN" : "CancelByUser";
    json["rejectReason"] = "EC_NoError";
    json["avgPrice"] =
        order.executed_qty.IsPositive() ? Plain(Dec::Div(order.cumulative_quote_qty, order.executed_qty)) : "0";
    json["leavesQty"] = Plain(left);
    json["leavesValue"] = Plain(Dec::Mul(left, order.price));
    json["cumExecQty"] = Plain(order.executed_qty);
    json["cumExecValue"] = Plain(order.cumulative_quote_qty);
    json["cumExecFee"] = Plain(fee_total);
    json["cumFeeDetail"] = fee_detail;
    json["timeInForce"] = order.type == "LIMIT" ? "GTC" : "IOC";
    json["orderType"] = order.type == "LIMIT" ? "Limit" : "Market";
    json["stopOrderType"] = "";
    json["orderIv"] = "";
    json["marketUnit"] = order.type == "LIMIT" ? "" : market_buy ? "quoteCoin" : "baseCoin";
    json["triggerPrice"] = "0";
    json["takeProfit"] = "0";
    json["stopLoss"] = "0";
    json["tpslMode"] = "";
    json["tpLimitPrice"] = "0";
    json["slLimitPrice"] = "0";
    json["tpTriggerBy"] = "";
    json["slTriggerBy"] = "";
    json["triggerDirection"] = 0;
    json["triggerBy"] = "";
    json["lastPriceOnCreated"] = "";
    json["reduceOnly"] = false;
    json["closeOnTrigger"] = false;
    json["placeType"] = "";
    json["smpType"] = "None";
    json["smpGroup"] = 0;
    json["smpOrderId"] = "";
    json["createdTime"] = Digits(order.time);
    json["updatedTime"] = Digits(order.update_time);
    return json;
  }

  OrderedJson CreateOrder(const V5Params& params) {
    if (Category(params) == "linear") return Linear([&] { return LinearCreate(params); });
    const Market& market = SpotSymbol(params);
    const std::string side = params.Required("side");
    if (side != "Buy" && side != "Sell") throw ParamsError("side invalid");
    const std::string type = params.Required("orderType");
    if (type != "Limit" && type != "Market") throw ParamsError("orderType invalid");
    const std::string link_id = params.Get("orderLinkId").value_or("");
    for (const auto& [id, known] : link_ids_)
      if (!link_id.empty() && known == link_id) throw BybitError(170141, "Duplicate clientOrderId.");
    NewOrder request;
    request.symbol = market.rules.symbol;
    request.side = side == "Buy" ? "BUY" : "SELL";
    request.type = type == "Limit" ? "LIMIT" : "MARKET";
    const Dec qty = params.Decimal("qty");
    if (type == "Limit") {
      request.time_in_force = params.Get("timeInForce").value_or("GTC");
      request.price = params.Decimal("price");
      request.quantity = qty;
    } else if (side == "Buy") {
      // A market buy's qty is the quote amount to spend.
      request.quote_order_qty = qty;
    } else {
      request.quantity = qty;
    }
    const Order& order = spot_.Place(request, NowMs());
    if (!link_id.empty()) link_ids_[order.order_id] = link_id;
    NoteListingTime(spot_listed_at_, order.order_id, order.time);
    return OrderedJson{{"orderId", Digits(order.order_id)}, {"orderLinkId", link_id}};
  }

  const Order* FindByIds(const V5Params& params, const std::string& symbol) const {
    if (auto id = params.Get("orderId")) {
      // An id Bybit never gave out is an order it does not know.
      int64_t number = 0;
      const auto [end, error] = std::from_chars(id->data(), id->data() + id->size(), number);
      if (error != std::errc() || end != id->data() + id->size()) return nullptr;
      return spot_.FindOrder(symbol, number);
    }
    const std::string link_id = params.Required("orderLinkId");
    for (const auto& [id, known] : link_ids_)
      if (known == link_id) return spot_.FindOrder(symbol, id);
    return nullptr;
  }

  OrderedJson CancelOrder(const V5Params& params) {
    if (Category(params) == "linear") return Linear([&] { return LinearCancel(params); });
    if (!params.Get("symbol")) throw ParamsError("symbol invalid");
    const Market& market = SpotSymbol(params);
    if (!params.Get("orderId") && !params.Get("orderLinkId")) throw ParamsError("OrderId or orderLinkId is required");
    const Order* order = FindByIds(params, market.rules.symbol);
    if (order == nullptr || !order->IsOpen()) throw BybitError(170213, "Order does not exist.");
    if (AckDelay() > 0) {
      pending_cancels_.push_back({false, order->order_id, NowMs() + AckDelay()});
      return OrderedJson{{"orderId", Digits(order->order_id)}, {"orderLinkId", LinkId(*order)}};
    }
    const Order& cancelled = spot_.Cancel(order->symbol, order->order_id, NowMs());
    return OrderedJson{{"orderId", Digits(cancelled.order_id)}, {"orderLinkId", LinkId(cancelled)}};
  }

  // realtime (open orders, or one order by id in any state) and history (closed orders).
  OrderedJson OrderList(const V5Params& params, bool realtime) {
    if (Category(params) == "linear") return LinearOrderList(params, realtime);
    std::vector<const Order*> chosen;
    const bool by_id = params.Get("orderId") || params.Get("orderLinkId");
    if (by_id) {
      const std::string symbol = params.Get("symbol") ? SpotSymbol(params).rules.symbol : "";
      for (const auto& [id, order] : spot_.orders()) {
        const Order* found = FindByIds(params, order.symbol);
        if (found == &order && (symbol.empty() || order.symbol == symbol) && (realtime || !Shown(order).IsOpen()))
          chosen.push_back(&order);
      }
    } else {
      const std::string symbol = params.Get("symbol") ? SpotSymbol(params).rules.symbol : "";
      const auto [from, to] = TimeSpan(params, "startTime", "endTime", NowMs());
      for (const auto& [id, order] : spot_.orders()) {
        if (!symbol.empty() && order.symbol != symbol) continue;
        const bool open = Shown(order).IsOpen();
        if (realtime ? !open || !ListedYet(spot_listed_at_, id) : (open || order.time < from || order.time > to))
          continue;
        chosen.push_back(&order);
      }
    }
    std::reverse(chosen.begin(), chosen.end());  // newest first
    const auto [page, cursor] = Page(chosen, params, PageLimit(params, 20, 50));
    OrderedJson list = OrderedJson::array();
    for (const Order* order : page) list.push_back(OrderJson(Shown(*order)));
    return OrderedJson{{"category", "spot"}, {"list", list}, {"nextPageCursor", cursor}};
  }

  OrderedJson ExecutionJson(const Trade& trade) const {
    const Order& order = spot_.orders().at(trade.order_id);
    OrderedJson json;
    json["symbol"] = trade.symbol;
    json["orderId"] = Digits(trade.order_id);
    json["orderLinkId"] = LinkId(order);
    json["side"] = BybitSide(order.side);
    json["orderPrice"] = order.type == "LIMIT" ? Plain(order.price) : "0";
    json["orderQty"] = Plain(order.orig_qty);
    json["leavesQty"] = Plain(order.IsOpen() ? order.orig_qty - order.executed_qty : Dec());
    json["createType"] = "CreateByUser";
    json["orderType"] = order.type == "LIMIT" ? "Limit" : "Market";
    json["stopOrderType"] = "";
    json["execFee"] = Plain(trade.commission);
    json["execId"] = Digits(trade.id);
    json["execPrice"] = Plain(trade.price);
    json["execQty"] = Plain(trade.qty);
    json["execType"] = "Trade";
    json["execValue"] = Plain(trade.quote_qty);
    json["execTime"] = Digits(trade.time);
    json["feeCurrency"] = trade.commission_asset;
    json["isMaker"] = trade.is_maker;
    json["feeRate"] = Plain(trade.is_maker ? spot_.fees().maker_rate : spot_.fees().taker_rate);
    json["tradeIv"] = "";
    json["markIv"] = "";
    json["markPrice"] = "";
    json["indexPrice"] = "";
    json["underlyingPrice"] = "";
    json["blockTradeId"] = "";
    json["closedSize"] = "";
    json["seq"] = trade.id;
    return json;
  }

  OrderedJson Executions(const V5Params& params) {
    RequireSpot(params);
    const std::string symbol = params.Get("symbol") ? SpotSymbol(params).rules.symbol : "";
    const auto [from, to] = TimeSpan(params, "startTime", "endTime", NowMs());
    std::vector<const Trade*> chosen;
    for (const auto& trade : spot_.trades())
      if ((symbol.empty() || trade.symbol == symbol) && trade.time >= from &&
          trade.time <= std::min(to, FillsShownUntil()))
        chosen.push_back(&trade);
    std::reverse(chosen.begin(), chosen.end());  // newest first
    const auto [page, cursor] = Page(chosen, params, PageLimit(params, 50, 100));
    OrderedJson list = OrderedJson::array();
    for (const Trade* trade : page) list.push_back(ExecutionJson(*trade));
    return OrderedJson{{"nextPageCursor", cursor}, {"category", "spot"}, {"list", list}};
  }

  // --- Perpetuals (category linear) ------------------------------------------------------

  const Market& LinearSymbol(const V5Params& params) const {
    auto symbol = params.Get("symbol");
    if (!symbol) throw ParamsError("symbol invalid");
    const Market* market = futures_.FindMarket(*symbol);
    if (market == nullptr) throw BybitError(10001, "params error: symbol invalid");
    return *market;
  }

  // Linear order ids are UUIDs at Bybit; the model's number is the last two groups, in hex.
  static std::string LinearId(int64_t number) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(number));
    const std::string hex = digits;
    return std::string(kLinearIdPrefix) + hex.substr(0, 4) + "-" + hex.substr(4);
  }
  static std::optional<int64_t> LinearNumber(const std::string& id) {
    const std::string_view prefix = kLinearIdPrefix;
    if (id.size() != prefix.size() + 17 || id.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string hex = id.substr(prefix.size(), 4) + id.substr(prefix.size() + 5);
    uint64_t number = 0;
    const auto [stop, error] = std::from_chars(hex.data(), hex.data() + hex.size(), number, 16);
    if (error != std::errc() || stop != hex.data() + hex.size() || number > INT64_MAX) return std::nullopt;
    if (LinearId(static_cast<int64_t>(number)) != id) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  // A control's order_id of a perpetual: its UUID, or the model's number.
  static int64_t LinearOrderArg(const Json& args) {
    if (!args.contains("order_id") || !args.at("order_id").is_string()) return ArgInt(args, "order_id");
    const std::optional<int64_t> number = LinearNumber(args.at("order_id").get<std::string>());
    if (!number) throw ControlError("order_id is no linear order id of this venue");
    return *number;
  }

  // positionIdx 0 in one-way mode; 1 (the long side) or 2 (the short side) in hedge mode.
  static int64_t PositionIdx(const std::string& position_side) {
    return position_side == "LONG" ? 1 : position_side == "SHORT" ? 2 : 0;
  }

  static std::string LinearStatus(const FuturesOrder& order) {
    if (order.status == "NEW") return "New";
    if (order.status == "PARTIALLY_FILLED") return "PartiallyFilled";
    if (order.status == "FILLED") return "Filled";
    return order.executed_qty.IsPositive() ? "PartiallyFilledCanceled" : "Cancelled";
  }

  std::string LinearLinkId(const FuturesOrder& order) const {
    auto found = linear_link_ids_.find(order.order_id);
    return found == linear_link_ids_.end() ? "" : found->second;
  }

  OrderedJson LinearOrderJson(const FuturesOrder& order) const {
    Dec fee;
    for (const auto& trade : futures_.trades())
      if (trade.order_id == order.order_id && trade.time <= FillsShownUntil()) fee += trade.commission;
    const Dec left = order.IsOpen() ? order.orig_qty - order.executed_qty : Dec();
    OrderedJson json;
    json["orderId"] = LinearId(order.order_id);
    json["orderLinkId"] = LinearLinkId(order);
    json["blockTradeId"] = "";
    json["symbol"] = order.symbol;
    json["price"] = order.type == "LIMIT" ? Plain(order.price) : "0";
    json["qty"] = Plain(order.orig_qty);
    json["side"] = BybitSide(order.side);
    json["isLeverage"] = "";
    json["positionIdx"] = PositionIdx(order.position_side);
    json["orderStatus"] = LinearStatus(order);
    json["createType"] = "CreateByUser";
    json["cancelType"] = order.IsOpen() || order.status == "FILLED" ? "UNKNOWN" : "CancelByUser";
    json["rejectReason"] = "EC_NoError";
    json["avgPrice"] = Plain(order.AvgPrice());
    json["leavesQty"] = Plain(left);
    json["leavesValue"] = Plain(Dec::Mul(left, order.price));
    json["cumExecQty"] = Plain(order.executed_qty);
    json["cumExecValue"] = Plain(order.cum_quote);
    json["cumExecFee"] = Plain(fee);
    json["cumFeeDetail"] = OrderedJson{{"USDT", Plain(fee)}};
    json["timeInForce"] = order.type == "LIMIT" ? "GTC" : "IOC";
    json["orderType"] = order.type == "LIMIT" ? "Limit" : "Market";
    json["stopOrderType"] = "";
    json["orderIv"] = "";
    json["triggerPrice"] = "";
    json["takeProfit"] = "";
    json["stopLoss"] = "";
    json["tpTriggerBy"] = "";
    json["slTriggerBy"] = "";
    json["triggerDirection"] = 0;
    json["triggerBy"] = "";
    json["lastPriceOnCreated"] = "";
    json["reduceOnly"] = order.reduce_only;
    json["closeOnTrigger"] = false;
    json["smpType"] = "None";
    json["smpGroup"] = 0;
    json["smpOrderId"] = "";
    json["tpslMode"] = "";
    json["tpLimitPrice"] = "";
    json["slLimitPrice"] = "";
    json["placeType"] = "";
    json["createdTime"] = Digits(order.time);
    json["updatedTime"] = Digits(order.update_time);
    return json;
  }

  static bool TrueText(const std::optional<std::string>& value) { return value && *value == "true"; }

  OrderedJson LinearCreate(const V5Params& params) {
    const Market& market = LinearSymbol(params);
    const std::string side = params.Required("side");
    if (side != "Buy" && side != "Sell") throw ParamsError("side invalid");
    const std::string type = params.Required("orderType");
    if (type != "Limit" && type != "Market") throw ParamsError("orderType invalid");
    const std::string idx = params.Get("positionIdx").value_or("0");
    const bool hedge = futures_.dual_side();
    if ((!hedge && idx != "0") || (hedge && idx != "1" && idx != "2"))
      throw BybitError(10001, "position idx not match position mode");
    const std::string link_id = params.Get("orderLinkId").value_or("");
    for (const auto& [id, known] : linear_link_ids_)
      if (!link_id.empty() && known == link_id) throw BybitError(110072, "OrderLinkedID is duplicate");
    NewFuturesOrder request;
    request.symbol = market.rules.symbol;
    request.side = side == "Buy" ? "BUY" : "SELL";
    request.type = type == "Limit" ? "LIMIT" : "MARKET";
    request.position_side = !hedge ? "BOTH" : idx == "1" ? "LONG" : "SHORT";
    request.quantity = params.Decimal("qty");
    if (type == "Limit") {
      request.time_in_force = "GTC";
      request.price = params.Decimal("price");
    }
    // In one-way mode a reduce-only or close-on-trigger order may only shrink the position.
    request.reduce_only = !hedge && (TrueText(params.Get("reduceOnly")) || TrueText(params.Get("closeOnTrigger")));
    const FuturesOrder& order = futures_.Place(request, NowMs());
    if (!link_id.empty()) linear_link_ids_[order.order_id] = link_id;
    NoteListingTime(linear_listed_at_, order.order_id, order.time);
    return OrderedJson{{"orderId", LinearId(order.order_id)}, {"orderLinkId", link_id}};
  }

  const FuturesOrder* FindLinear(const V5Params& params) const {
    if (auto id = params.Get("orderId")) {
      // An id Bybit never gave out is an order it does not know.
      const std::optional<int64_t> number = LinearNumber(*id);
      auto found = number ? futures_.orders().find(*number) : futures_.orders().end();
      return found == futures_.orders().end() ? nullptr : &found->second;
    }
    const std::string link_id = params.Required("orderLinkId");
    for (const auto& [id, known] : linear_link_ids_)
      if (known == link_id) return &futures_.orders().at(id);
    return nullptr;
  }

  OrderedJson LinearCancel(const V5Params& params) {
    const Market& market = LinearSymbol(params);
    if (!params.Get("orderId") && !params.Get("orderLinkId")) throw ParamsError("OrderId or orderLinkId is required");
    const FuturesOrder* order = FindLinear(params);
    if (order == nullptr || order->symbol != market.rules.symbol || !order->IsOpen())
      throw BybitError(110001, "Order does not exist");
    if (AckDelay() > 0) {
      pending_cancels_.push_back({true, order->order_id, NowMs() + AckDelay()});
      return OrderedJson{{"orderId", LinearId(order->order_id)}, {"orderLinkId", LinearLinkId(*order)}};
    }
    const FuturesOrder& cancelled = futures_.Cancel(order->symbol, order->order_id, NowMs());
    return OrderedJson{{"orderId", LinearId(cancelled.order_id)}, {"orderLinkId", LinearLinkId(cancelled)}};
  }

  OrderedJson LinearCancelAll(const V5Params& params) {
    if (Category(params) != "linear") throw ParamsError("category only support linear");
    const Market& market = LinearSymbol(params);
    // A request Bybit accepted but could not carry out: retCode 0, success "0", nothing cancelled.
    if (TakeCount("cancel_all_success_zero"))
      return OrderedJson{{"list", OrderedJson::array()}, {"success", "0"}};
    OrderedJson list = OrderedJson::array();
    for (const auto& [id, order] : futures_.orders()) {
      if (order.symbol != market.rules.symbol || !order.IsOpen()) continue;
      list.push_back(OrderedJson{{"orderId", LinearId(id)}, {"orderLinkId", LinearLinkId(order)}});
      if (AckDelay() > 0) pending_cancels_.push_back({true, id, NowMs() + AckDelay()});
    }
    if (AckDelay() > 0) return OrderedJson{{"list", list}, {"success", "1"}};
    Linear([&] {
      futures_.CancelAll(market.rules.symbol, NowMs());
      return 0;
    });
    return OrderedJson{{"list", list}, {"success", "1"}};
  }

  OrderedJson LinearOrderList(const V5Params& params, bool realtime) {
    // Linear needs the symbol (or a coin, which the bot never sends).
    const std::string symbol = LinearSymbol(params).rules.symbol;
    std::vector<const FuturesOrder*> chosen;
    if (params.Get("orderId") || params.Get("orderLinkId")) {
      const FuturesOrder* order = FindLinear(params);
      if (order != nullptr && order->symbol == symbol && (realtime || !Shown(*order).IsOpen())) chosen.push_back(order);
    } else {
      for (const auto& [id, order] : futures_.orders())
        if (order.symbol == symbol && Shown(order).IsOpen() == realtime &&
            (!realtime || ListedYet(linear_listed_at_, id)))
          chosen.push_back(&order);
      std::reverse(chosen.begin(), chosen.end());  // newest first
    }
    const auto [page, cursor] = Page(chosen, params, PageLimit(params, 20, 50));
    OrderedJson list = OrderedJson::array();
    for (const FuturesOrder* order : page) list.push_back(LinearOrderJson(Shown(*order)));
    return OrderedJson{{"category", "linear"}, {"list", list}, {"nextPageCursor", cursor}};
  }

  OrderedJson Positions(const V5Params& params) {
    if (Category(params) != "linear") throw ParamsError("category only support linear");
    const Market& market = LinearSymbol(params);
    const std::string& symbol = market.rules.symbol;
    const Dec mark = futures_.MarkPrice(symbol);
    OrderedJson list = OrderedJson::array();
    for (const auto& [position_side, position] : futures_.PositionEntries(symbol)) {
      const Dec size = position.amount.IsNegative() ? -position.amount : position.amount;
      const std::string side = size.IsZero() ? "" : position.amount.IsPositive() ? "Buy" : "Sell";
      OrderedJson entry;
      entry["positionIdx"] = PositionIdx(position_side);
      entry["riskId"] = 1;
      entry["riskLimitValue"] = "2000000";
      entry["symbol"] = symbol;
      entry["side"] = side;
      entry["size"] = Plain(size);
      entry["avgPrice"] = Plain(position.entry_price);
      entry["positionValue"] = Plain(Dec::Mul(size, position.entry_price));
      entry["tradeMode"] = 0;
      entry["autoAddMargin"] = 0;
      entry["positionStatus"] = "Normal";
      entry["leverage"] = std::to_string(futures_.Settings(symbol).leverage);
      entry["markPrice"] = Plain(mark);
      entry["liqPrice"] = "";
      entry["positionIM"] = "0";
      entry["positionMM"] = "0";
      entry["takeProfit"] = "";
      entry["stopLoss"] = "";
      entry["trailingStop"] = "0";
      entry["unrealisedPnl"] = futures_.UnrealizedProfit(symbol, position).Text(8);
      entry["curRealisedPnl"] = "0";
      entry["cumRealisedPnl"] = "0";
      entry["adlRankIndicator"] = size.IsZero() ? 0 : 2;
      entry["createdTime"] = Digits(position.update_time);
      entry["updatedTime"] = Digits(position.update_time);
      entry["seq"] = position.update_time;
      entry["isReduceOnly"] = false;
      list.push_back(entry);
    }
    return OrderedJson{{"category", "linear"}, {"list", list}, {"nextPageCursor", ""}};
  }

  OrderedJson SwitchMode(const V5Params& params) {
    if (Category(params) != "linear") throw ParamsError("category only support linear");
    const std::string& symbol = LinearSymbol(params).rules.symbol;
    const std::string mode = params.Get("mode").value_or("");
    if (mode != "0" && mode != "3") throw ParamsError("position_mode invalid");
    // What the symbol holds is judged before whether the mode changes at all.
    for (const auto& [side, position] : futures_.PositionEntries(symbol))
      if (!position.amount.IsZero())
        throw BybitError(110024, "You have an existing position, so position mode cannot be switched");
    for (const auto& [id, order] : futures_.orders())
      if (order.symbol == symbol && order.IsOpen())
        throw BybitError(110028, "You have existing open orders, so position mode cannot be switched");
    return Linear([&] {
      futures_.SetDualSide(mode == "3");
      return OrderedJson::object();
    });
  }

  // The account: a unified account (status 5, UTA 2.0) has one margin mode for every
  // position; a classic account (status 1) sets it per symbol.
  OrderedJson AccountInfo() const {
    OrderedJson info;
    info["unifiedMarginStatus"] = unified_margin_status_;
    info["marginMode"] = margin_mode_;
    info["isMasterTrader"] = false;
    info["spotHedgingStatus"] = "OFF";
    info["updatedTime"] = "1697078946000";
    info["dcpStatus"] = "OFF";
    info["timeWindow"] = 0;
    info["smpGroup"] = 0;
    return info;
  }

  // Abandoned for unified accounts, whose margin mode is the account's; a classic account
  // still sets the symbol's (tradeMode 0 cross, 1 isolated).
  OrderedJson SwitchIsolated(const V5Params& params) {
    if (unified_margin_status_ != kClassicAccount)
      throw BybitError(100028, "The API cannot be accessed by unified account users.");
    if (Category(params) != "linear") throw ParamsError("category only support linear");
    const std::string symbol = LinearSymbol(params).rules.symbol;
    const auto trade_mode = params.Integer("tradeMode");
    if (!trade_mode || *trade_mode > 1) throw ParamsError("tradeMode invalid");
    return Linear([&] {
      futures_.SetMarginType(symbol, *trade_mode == 0 ? "CROSSED" : "ISOLATED");
      return OrderedJson::object();
    });
  }

  OrderedJson SetLeverage(const V5Params& params) {
    if (Category(params) != "linear") throw ParamsError("category only support linear");
    const std::string symbol = LinearSymbol(params).rules.symbol;
    const auto buy = params.Integer("buyLeverage");
    const auto sell = params.Integer("sellLeverage");
    if (!buy || !sell || *buy != *sell || *buy < 1 || *buy > 100) throw ParamsError("leverage invalid");
    if (futures_.Settings(symbol).leverage == *buy) throw BybitError(110043, "Set leverage not modified");
    return Linear([&] {
      futures_.SetLeverage(symbol, *buy);
      return OrderedJson::object();
    });
  }

  // --- Controls --------------------------------------------------------------------------

  Json BalancesJson() const {
    Json balances = Json::object();
    for (const auto& [asset, balance] : spot_.balances())
      balances[asset] = {{"free", balance.free.Text()}, {"locked", balance.locked.Text()}};
    return balances;
  }

  // A spot market, made with rules of its own when a ticker names a symbol first.
  Market& SpotMarketOf(const std::string& symbol) {
    if (spot_.FindMarket(symbol) == nullptr) {
      SymbolRules rules;
      rules.symbol = symbol;
      std::tie(rules.base, rules.quote) = SplitSymbol(symbol);
      spot_.SetRules(rules);
    }
    return spot_.MutableMarket(symbol);
  }

  Market& PerpetualOf(const std::string& symbol) {
    if (Market* found = FindPerpetual(symbol)) return *found;
    linear_.emplace_back().rules.symbol = symbol;
    return linear_.back();
  }

  // The linear market a market-data control acts on: the traded one, else the one with
  // figures and candles only.
  Market& LinearMarketOf(const std::string& symbol) {
    return futures_.FindMarket(symbol) != nullptr ? futures_.MutableMarket(symbol) : PerpetualOf(symbol);
  }

  static bool IsLinear(const Json& args) {
    const std::string category = ArgText(args, "category", "spot");
    if (category != "spot" && category != "linear")
      throw ControlError("category is \"spot\" or \"linear\", not \"" + category + "\"");
    return category == "linear";
  }

  // A control acts on the market as it stands: the cancels whose time has come first.
  void DueControl(const std::string& name, ControlHandler handler) {
    Control(name, [this, handler](const Json& args) {
      ApplyDueCancels();
      return handler(args);
    });
  }

  void AddControls() {
    DueControl("symbol", [this](const Json& args) {
      const std::string symbol = ArgText(args, "symbol");
      if (IsLinear(args)) {
        const Market* existing = futures_.FindMarket(symbol);
        SymbolRules rules = existing ? existing->rules : SymbolRules{};
        rules.symbol = symbol;
        ApplyRuleArguments(args, rules);
        futures_.SetRules(rules);
        if (ControlGivesBook(args)) {
          const auto [bid, ask] = BookFromControl(args, rules.tick_size);
          futures_.SetPrices(symbol, bid, ask, NowMs());
        }
        return Json{{"ok", true}};
      }
      const Market* existing = spot_.FindMarket(symbol);
      SymbolRules rules = existing ? existing->rules : SymbolRules{};
      rules.symbol = symbol;
      ApplyRuleArguments(args, rules);
      if (args.contains("quote_precision")) quote_precision_[symbol] = ArgDec(args, "quote_precision");
      spot_.SetRules(rules);
      if (ControlGivesBook(args)) {
        const auto [bid, ask] = BookFromControl(args, rules.tick_size);
        spot_.SetPrices(symbol, bid, ask, NowMs());
      }
      return Json{{"ok", true}};
    });
    DueControl("price", [this](const Json& args) {
      const std::string symbol = ArgText(args, "symbol");
      if (IsLinear(args)) {
        const auto [bid, ask] = BookFromControl(args, futures_.MutableMarket(symbol).rules.tick_size);
        futures_.SetPrices(symbol, bid, ask, NowMs());
        return Json{{"ok", true}};
      }
      const auto [bid, ask] = BookFromControl(args, spot_.MutableMarket(symbol).rules.tick_size);
      spot_.SetPrices(symbol, bid, ask, NowMs());
      return Json{{"ok", true}};
    });
    DueControl("candles", [this](const Json& args) {
      const std::string symbol = ArgText(args, "symbol");
      SetCandlesFromControl(IsLinear(args) ? LinearMarketOf(symbol) : SpotMarketOf(symbol), args);
      return Json{{"ok", true}};
    });
    DueControl("history", [this](const Json& args) {
      AddHistoryFromControl(spot_.MutableMarket(ArgText(args, "symbol")), args);
      return Json{{"ok", true}};
    });
    DueControl("ticker", [this](const Json& args) {
      const std::string symbol = ArgText(args, "symbol");
      SetTickerFromControl(IsLinear(args) ? LinearMarketOf(symbol) : SpotMarketOf(symbol), args);
      return Json{{"ok", true}};
    });
    DueControl("balance", [this](const Json& args) {
      if (args.contains("bonus")) bonus_[ArgText(args, "asset")] = ArgDec(args, "bonus");
      if (IsLinear(args)) {
        futures_.SetBalance(ArgText(args, "asset"), ArgDec(args, "free"));
        return Json{{"ok", true}};
      }
      spot_.SetBalance(ArgText(args, "asset"), ArgDec(args, "free"), ArgDec(args, "locked", Dec()));
      return Json{{"ok", true}};
    });
    DueControl("fee", [this](const Json& args) {
      FeeSchedule fees = spot_.fees();
      if (args.contains("rate")) fees.maker_rate = fees.taker_rate = ArgDec(args, "rate");
      fees.maker_rate = ArgDec(args, "maker", fees.maker_rate);
      fees.taker_rate = ArgDec(args, "taker", fees.taker_rate);
      fees.asset = ArgText(args, "asset", fees.asset);
      fees.asset_price = ArgDec(args, "asset_price", fees.asset_price);
      spot_.SetFees(fees);
      return Json{{"ok", true}};
    });
    DueControl("fill", [this](const Json& args) {
      std::optional<Dec> qty, price;
      if (args.contains("qty")) qty = ArgDec(args, "qty");
      if (args.contains("price")) price = ArgDec(args, "price");
      if (IsLinear(args))
        return Json::parse(LinearOrderJson(futures_.Fill(LinearOrderArg(args), qty, price, NowMs())).dump());
      return Json::parse(OrderJson(spot_.Fill(ArgInt(args, "order_id"), qty, price, NowMs())).dump());
    });
    DueControl("cancel", [this](const Json& args) {
      if (IsLinear(args))
        return Json::parse(
            LinearOrderJson(futures_.CloseFromOutside(LinearOrderArg(args), "CANCELED", NowMs())).dump());
      const Order& order = spot_.CloseFromOutside(ArgInt(args, "order_id"), "CANCELED", NowMs());
      return Json::parse(OrderJson(order).dump());
    });
    DueControl("orders", [this](const Json& args) {
      const std::string symbol = ArgText(args, "symbol", "");
      const bool open_only = ArgText(args, "open", "false") == "true";
      Json orders = Json::array();
      if (IsLinear(args)) {
        for (const auto& [id, order] : futures_.orders())
          if ((symbol.empty() || order.symbol == symbol) && (!open_only || order.IsOpen()))
            orders.push_back(Json::parse(LinearOrderJson(order).dump()));
        return orders;
      }
      for (const auto& [id, order] : spot_.orders())
        if ((symbol.empty() || order.symbol == symbol) && (!open_only || order.IsOpen()))
          orders.push_back(Json::parse(OrderJson(order).dump()));
      return orders;
    });
    DueControl("trades", [this](const Json& args) {
      const std::string symbol = ArgText(args, "symbol", "");
      Json trades = Json::array();
      for (const auto& trade : spot_.trades())
        if (symbol.empty() || trade.symbol == symbol) trades.push_back(Json::parse(ExecutionJson(trade).dump()));
      return trades;
    });
    DueControl("balances", [this](const Json&) { return BalancesJson(); });
    DueControl("mark", [this](const Json& args) {
      std::optional<Dec> mark;
      if (args.contains("mark")) mark = ArgDec(args, "mark");
      futures_.SetMarkPrice(ArgText(args, "symbol"), mark);
      return Json{{"ok", true}};
    });
    DueControl("position", [this](const Json& args) {
      const int64_t idx = ArgInt(args, "position_idx", 0);
      const std::string side = idx == 1 ? "LONG" : idx == 2 ? "SHORT" : "BOTH";
      futures_.SetPosition(ArgText(args, "symbol"), side, ArgDec(args, "size"), ArgDec(args, "avg_price"), NowMs());
      return Json{{"ok", true}};
    });
    DueControl("account", [this](const Json& args) {
      margin_mode_ = ArgText(args, "margin_mode", margin_mode_);
      unified_margin_status_ = ArgInt(args, "unified_margin_status", unified_margin_status_);
      return Json{{"ok", true}};
    });
    DueControl("switches", [this](const Json& args) {
      // A command of the start-up setup carries its own name.
      Json switches = args;
      switches.erase("command");
      for (const auto& [name, value] : switches.items()) {
        if (std::find(std::begin(kSwitchNames), std::end(kSwitchNames), name) == std::end(kSwitchNames))
          throw ControlError("no switch \"" + name + "\"");
        if (!value.is_number_integer() || value.get<int64_t>() < 0)
          throw ControlError("switch \"" + name + "\" takes a whole number of 0 or more");
      }
      for (const auto& [name, value] : switches.items()) switches_[name] = value.get<int64_t>();
      // Turned off, the listing delay lets every order waiting for its listing show at once.
      if (switches.contains("list_delay_ms") && switches_["list_delay_ms"] == 0) {
        spot_listed_at_.clear();
        linear_listed_at_.clear();
      }
      return Json(switches_);
    });
    DueControl("quirks", [this](const Json& args) {
      if (args.contains("available_to_withdraw_empty"))
        available_empty_ = args.at("available_to_withdraw_empty").get<bool>();
      return Json{{"ok", true}};
    });
  }

  SpotMarket spot_{kFirstSpotOrderId, kFirstExecId};
  FuturesMarket futures_;
  std::map<int64_t, std::string> linear_link_ids_;
  std::vector<Market> linear_;
  std::map<int64_t, std::string> link_ids_;  // orderLinkId of the orders that were given one
  std::map<std::string, Dec> quote_precision_;
  std::map<std::string, Dec> bonus_;  // by coin
  bool available_empty_ = false;
  std::map<std::string, int64_t> switches_;
  // Cancels acknowledged and not yet in effect (switch ack_delay_ms).
  struct PendingCancel {
    bool linear;
    int64_t order_id;
    int64_t due_ms;
  };
  std::vector<PendingCancel> pending_cancels_;
  // When the open-order list shows the orders created under list_delay_ms, by order id.
  std::map<int64_t, int64_t> spot_listed_at_;
  std::map<int64_t, int64_t> linear_listed_at_;
  int64_t unified_margin_status_ = kUnifiedAccount;
  std::string margin_mode_ = "REGULAR_MARGIN";
};

const bool kRegistered =
    RegisterVenueKind({"bybit", "Bybit v5 (spot account and orders; spot and USDT perpetual market data)",
                       [](VenueOptions options) { return std::make_unique<BybitVenue>(std::move(options)); }});

}  // namespace
}  // namespace vexlor::sim
