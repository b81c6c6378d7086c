// BingX perpetual swap (/openApi/swap) on a venue: public market data (ticker, contracts,
// candles) and the signed account set-up, balance, position and order endpoints over a
// FuturesMarket. Every answer has the envelope {"code", "msg", "data"}; refusals, business
// and authentication alike, come with status 200 and a non-zero "code".
//
// Signing: the signed text is the query and the form body without "signature", joined as
// sent; a JSON body is signed over its members without "signature", sorted by name, as
// name=value joined by "&". Header X-BX-APIKEY carries the key.
//
// Switches (POST /_sim/switches, any subset):
//   error_data          refusals carry "data":{} as older answers did
//   positions_both      one-way positions listed as "BOTH" (else "LONG"/"SHORT" by sign)
//   flat_positions      flat position entries listed too
//   candles_oldest_first candles oldest first (else newest first)
//   pending_status      open orders that are new show "PENDING"
//   query_cancelled     the order query spells a cancelled order "CANCELLED" (else "CANCELED")
//   cancel_status       status the cancel answer echoes: "CANCELLED" (default), "CANCELED", "PENDING"
//   cancel_all_nothing_code  the code cancel-all answers when nothing is open (default 0)
//   legacy_minimums     contracts carry the minimums in "size" and "tradeMinLimit" only
//   old_codes           refusals carry the codes BingX used before it renamed them on
//                       2025-10-16 (80016, 80018) instead of today's (109421, 109422)
//   cancel_all_fails    cancel-all leaves this many of the symbol's open orders standing and
//                       lists them under "failed" (default 0)
#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "sim/binance_auth.h"
#include "sim/candles.h"
#include "sim/futures_market.h"
#include "sim/venue.h"

namespace vexlor::sim {
namespace {

constexpr int64_t kDefaultWindowMs = 5000;
constexpr int kDefaultKlines = 500;
constexpr int kMaxKlines = 1440;
// Today's codes and, for the switch "old_codes", the ones BingX used before 2025-10-16.
constexpr int kOrderDoesNotExist = 109421;
constexpr int kOldOrderDoesNotExist = 80016;
constexpr int kOrderAlreadyFinished = 109422;
constexpr int kOldOrderAlreadyFilled = 80018;
constexpr int kUnknownSymbol = 109425;
constexpr int kParameterError = 109400;
constexpr int kTimestampMismatch = 100421;
// What cancel-all reports for an order it could not cancel.
constexpr int kOrderBeingProcessed = 80019;
// BingX documents no code of its own for a reused clientOrderId; its code for an order
// number submitted again stands for it.
constexpr int kOrderSubmittedBefore = 109201;

struct BingXError : std::runtime_error {
  BingXError(int error_code, const std::string& message) : std::runtime_error(message), code(error_code) {}
  int code;
};

// The refusals of the futures market, in BingX's codes.
BingXError FromMarket(const ApiError& error) {
  switch (error.code) {
    case -2019:
      return BingXError(101204, "Insufficient margin");
    case -4003:
    case -4004:
    case -4164:
      return BingXError(101400, "Order size error: " + error.msg);
    case -4014:
    case -1111:
      return BingXError(80014, "Invalid parameters: " + error.msg);
    case -4067:
    case -4068:
      return BingXError(101212, "Failed. Please check if you have pending orders or positions.");
    default:
      return BingXError(kParameterError, error.msg);
  }
}

int DecimalsOf(Dec step) {
  int decimals = Dec::kDecimals;
  int64_t units = step.units();
  while (decimals > 0 && units % 10 == 0 && units != 0) {
    units /= 10;
    --decimals;
  }
  return units == 0 ? 0 : decimals;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A whole number of digits only that fits 64 bits; nullopt for anything else.
std::optional<int64_t> WholeNumber(const std::optional<std::string>& text) {
  if (!text || text->empty() || !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int64_t number = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return number;
}

Dec Abs(Dec value) { return value.IsNegative() ? -value : value; }

// The parameters of a signed request: query and form body, or the members of a JSON body.
struct SignedParams {
  std::map<std::string, std::string> values;
  std::string payload;  // the text the signature covers

  std::optional<std::string> Get(const std::string& name) const {
    auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  std::string Required(const std::string& name) const {
    auto value = Get(name);
    if (!value || value->empty()) throw BingXError(kParameterError, name + " is required");
    return *value;
  }
  std::optional<Dec> Decimal(const std::string& name) const {
    auto value = Get(name);
    if (!value || value->empty()) return std::nullopt;
    if (!Dec::IsPlainNumberText(*value) || !Dec::Parse(*value)) throw BingXError(kParameterError, name + " is invalid");
    return Dec::Parse(*value);
  }
};

bool IsJsonBody(const RawRequest& request) {
  auto type = request.Header("Content-Type");
  return type && type->rfind("application/json", 0) == 0 && !request.body.empty();
}

SignedParams ParamsOf(const RawRequest& request) {
  SignedParams params;
  if (IsJsonBody(request)) {
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object()) throw BingXError(kParameterError, "body is not a JSON object");
    for (const auto& [name, value] : body.items()) {
      params.values[name] = value.is_string() ? value.get<std::string>() : value.dump();
      if (name == "signature") continue;
      params.payload += (params.payload.empty() ? "" : "&") + name + "=" + params.values[name];
    }
    // nlohmann's object keeps its members sorted by name, as the signature wants them.
    return params;
  }
  try {
    Params form(request);
    for (const char* name :
         {"symbol",      "side",       "positionSide",     "type",         "price",     "quantity",      "stopPrice",
          "timeInForce", "reduceOnly", "closePosition",    "priceProtect", "priceRate", "clientOrderId", "orderId",
          "leverage",    "marginType", "dualSidePosition", "limit",        "interval",  "timestamp",     "recvWindow",
          "signature"}) {
      if (auto value = form.Get(name)) params.values[name] = *value;
    }
  } catch (const ApiError& error) {
    throw BingXError(kParameterError, error.msg);
  }
  params.payload = SignedPayload(request);
  return params;
}

class BingXVenue : public Venue {
 public:
  explicit BingXVenue(VenueOptions options) : Venue(std::move(options)) {
    AddMarketDataRoutes();
    AddAccountRoutes();
    AddOrderRoutes();
    AddControls();
  }
  // The handlers use this class's members: stop serving before they go.
  ~BingXVenue() override { Stop(); }

 protected:
  void ResetModel() override {
    market_ = FuturesMarket();
    switches_ = Json::object();
    failed_.clear();
  }
  Json ModelState() const override;

 private:
  bool Switch(const char* name) const { return switches_.contains(name) && switches_.at(name).get<bool>(); }
  // Today's code, or the one before BingX renamed it when the switch "old_codes" is on.
  int Code(int today, int before) const { return Switch("old_codes") ? before : today; }
  std::string SwitchText(const char* name, const std::string& fallback) const {
    return switches_.contains(name) ? switches_.at(name).get<std::string>() : fallback;
  }

  Answer Envelope(const OrderedJson& data) const {
    OrderedJson body;
    body["code"] = 0;
    body["msg"] = "";
    if (!data.is_null()) body["data"] = data;
    return JsonAnswer(body);
  }
  Answer Refusal(const BingXError& error) const {
    OrderedJson body;
    body["code"] = error.code;
    body["msg"] = error.what();
    if (Switch("error_data")) body["data"] = OrderedJson::object();
    body["timestamp"] = NowMs();
    return JsonAnswer(body);
  }
  template <class Handler>
  Answer Answering(Handler&& handler) const {
    try {
      return Envelope(handler());
    } catch (const BingXError& error) {
      return Refusal(error);
    } catch (const ApiError& error) {
      return Refusal(FromMarket(error));
    }
  }

  // `stamped`: the documentation marks "timestamp" required on this public read.
  template <class Handler>
  void PublicRoute(const std::string& path, bool stamped, Handler handler) {
    Route("GET", path, [this, stamped, handler](const RawRequest& request) {
      return Answering([&] {
        const SignedParams params = ParamsOf(request);
        if (stamped) VerifyTimestamp(params, request.time_ms);
        return handler(params);
      });
    });
  }
  template <class Handler>
  void SignedRoute(const std::string& method, const std::string& path, Handler handler) {
    Route(method, path, [this, handler](const RawRequest& request) {
      return Answering([&] {
        const SignedParams params = ParamsOf(request);
        Verify(request, params);
        return handler(params);
      });
    });
  }
  void Verify(const RawRequest& request, const SignedParams& params) const;
  void VerifyTimestamp(const SignedParams& params, int64_t received_ms) const;

  void AddMarketDataRoutes();
  void AddAccountRoutes();
  void AddOrderRoutes();
  void AddControls();

  const Market& RequireSymbol(const SignedParams& params) const {
    const std::string symbol = params.Required("symbol");
    const Market* market = market_.FindMarket(symbol);
    if (market == nullptr)
      throw BingXError(kUnknownSymbol,
                       symbol + ",symbol not exist, please verify it in api: /openApi/swap/v2/quote/contracts");
    return *market;
  }
  int PricePrecision(const SymbolRules& rules) const { return DecimalsOf(rules.tick_size); }
  int QuantityPrecision(const SymbolRules& rules) const { return DecimalsOf(rules.step_size); }
  std::string StatusOf(const FuturesOrder& order, const std::string& cancelled) const;
  OrderedJson OrderJson(const FuturesOrder& order, const std::string& status) const;
  OrderedJson BalanceJson(const std::string& asset, Dec wallet) const;
  OrderedJson PositionJson(const std::string& symbol, const std::string& side, const FuturesPosition& position) const;
  OrderedJson ContractJson(const Market& market) const;
  const FuturesOrder& FindOrder(const SignedParams& params) const;
  NewFuturesOrder NewOrderOf(const SignedParams& params) const;

  FuturesMarket market_;
  Json switches_ = Json::object();
  std::set<int64_t> failed_;  // orders the exchange gave up on: shown as "FAILED"
};

void BingXVenue::Verify(const RawRequest& request, const SignedParams& params) const {
  auto key = request.Header("X-BX-APIKEY");
  if (!key || *key != options().api_key) throw BingXError(100413, "Incorrect apiKey");
  auto signature = params.Get("signature");
  if (!signature || signature->empty()) throw BingXError(100412, "Null signature");
  VerifyTimestamp(params, request.time_ms);
  if (!EqualsNoCase(*signature, HmacSha256Hex(options().api_secret, params.payload)))
    throw BingXError(100001, "Signature verification failed due to signature mismatch");
}

void BingXVenue::VerifyTimestamp(const SignedParams& params, int64_t received_ms) const {
  int64_t window = kDefaultWindowMs;
  if (auto recv = WholeNumber(params.Get("recvWindow"))) window = *recv;
  const std::optional<int64_t> stamp = WholeNumber(params.Get("timestamp"));
  if (!stamp || std::llabs(received_ms - *stamp) > window)
    throw BingXError(kTimestampMismatch, "Null timestamp or timestamp mismatch");
}

void BingXVenue::AddMarketDataRoutes() {
  PublicRoute("/openApi/swap/v2/quote/ticker", true, [this](const SignedParams& params) {
    const Market& market = RequireSymbol(params);
    const int precision = PricePrecision(market.rules);
    const Book& book = market.book;
    const Dec last = book.bid.IsPositive() ? book.bid : book.ask;
    const int64_t now = NowMs();
    return OrderedJson{{"symbol", market.rules.symbol},
                       {"priceChange", "0"},
                       {"priceChangePercent", "0"},
                       {"lastPrice", last.Text(precision)},
                       {"lastQty", "1"},
                       {"highPrice", last.Text(precision)},
                       {"lowPrice", last.Text(precision)},
                       {"volume", "0"},
                       {"quoteVolume", "0"},
                       {"openPrice", last.Text(precision)},
                       {"openTime", now - 24 * 3600 * 1000},
                       {"closeTime", now},
                       {"bidPrice", book.bid.ToDouble()},
                       {"bidQty", book.bid_qty.ToDouble()},
                       {"askPrice", book.ask.ToDouble()},
                       {"askQty", book.ask_qty.ToDouble()}};
  });
  PublicRoute("/openApi/swap/v2/quote/contracts", false, [this](const SignedParams&) {
    OrderedJson list = OrderedJson::array();
    for (const auto& [name, market] : market_.markets()) list.push_back(ContractJson(market));
    return list;
  });
  PublicRoute("/openApi/swap/v3/quote/klines", true, [this](const SignedParams& params) {
    const Market& market = RequireSymbol(params);
    const std::string interval = params.Required("interval");
    if (!IntervalMs(interval) || interval == "1s") throw BingXError(kParameterError, "interval is invalid");
    int limit = kDefaultKlines;
    if (auto asked = params.Get("limit")) {
      const std::optional<int64_t> number = WholeNumber(asked);
      if (!number || *number < 1) throw BingXError(kParameterError, "limit is invalid");
      limit = static_cast<int>(std::min<int64_t>(*number, kMaxKlines));
    }
    const int precision = PricePrecision(market.rules);
    OrderedJson list = OrderedJson::array();
    for (const auto& candle : market.candles.Read(interval, limit, NowMs())) {
      list.push_back(OrderedJson{{"open", candle.open.Text(precision)},
                                 {"close", candle.close.Text(precision)},
                                 {"high", candle.high.Text(precision)},
                                 {"low", candle.low.Text(precision)},
                                 {"volume", candle.volume.Text(4)},
                                 {"time", candle.open_time}});
    }
    if (!Switch("candles_oldest_first")) std::reverse(list.begin(), list.end());
    return list;
  });
}

void BingXVenue::AddAccountRoutes() {
  SignedRoute("POST", "/openApi/swap/v2/trade/leverage", [this](const SignedParams& params) {
    const Market& market = RequireSymbol(params);
    const std::string side = params.Required("side");
    if (!market_.dual_side() && side != "BOTH")
      throw BingXError(kParameterError, "In the One-way mode, the 'Side' field can only be set to BOTH.");
    if (market_.dual_side() && side != "LONG" && side != "SHORT")
      throw BingXError(kParameterError, "In the Hedge mode, the 'Side' field can only be set to LONG or SHORT.");
    const std::optional<int64_t> leverage = WholeNumber(params.Required("leverage"));
    if (!leverage) throw BingXError(kParameterError, "leverage is invalid");
    market_.SetLeverage(market.rules.symbol, *leverage);
    return OrderedJson{{"leverage", *leverage}, {"symbol", market.rules.symbol}};
  });
  SignedRoute("POST", "/openApi/swap/v1/positionSide/dual", [this](const SignedParams& params) {
    const std::string dual = params.Required("dualSidePosition");
    if (dual != "true" && dual != "false") throw BingXError(kParameterError, "dualSidePosition is invalid");
    if ((dual == "true") != market_.dual_side()) market_.SetDualSide(dual == "true");
    return OrderedJson{{"dualSidePosition", dual}};
  });
  SignedRoute("GET", "/openApi/swap/v1/positionSide/dual", [this](const SignedParams&) {
    return OrderedJson{{"dualSidePosition", market_.dual_side() ? "true" : "false"}};
  });
  SignedRoute("POST", "/openApi/swap/v2/trade/marginType", [this](const SignedParams& params) {
    const Market& market = RequireSymbol(params);
    const std::string margin_type = params.Required("marginType");
    if (margin_type != "CROSSED" && margin_type != "ISOLATED")
      throw BingXError(kParameterError, "marginType is invalid");
    if (market_.Settings(market.rules.symbol).margin_type != margin_type)
      market_.SetMarginType(market.rules.symbol, margin_type);
    return OrderedJson();
  });
  // Today's read lists every margin asset; the older one answers the first as one object.
  SignedRoute("GET", "/openApi/swap/v3/user/balance", [this](const SignedParams&) {
    OrderedJson list = OrderedJson::array();
    for (const auto& [asset, wallet] : market_.balances()) list.push_back(BalanceJson(asset, wallet));
    return list;
  });
  SignedRoute("GET", "/openApi/swap/v2/user/balance", [this](const SignedParams&) {
    const auto& balances = market_.balances();
    const auto first = balances.count("USDT") ? balances.find("USDT") : balances.begin();
    return first == balances.end() ? OrderedJson{{"balance", OrderedJson::object()}}
                                   : OrderedJson{{"balance", BalanceJson(first->first, first->second)}};
  });
  SignedRoute("GET", "/openApi/swap/v2/user/positions", [this](const SignedParams& params) {
    const Market& market = RequireSymbol(params);
    OrderedJson list = OrderedJson::array();
    for (const auto& [side, position] : market_.PositionEntries(market.rules.symbol)) {
      if (position.amount.IsZero() && !Switch("flat_positions")) continue;
      list.push_back(PositionJson(market.rules.symbol, side, position));
    }
    return list;
  });
}

void BingXVenue::AddOrderRoutes() {
  SignedRoute("POST", "/openApi/swap/v2/trade/order", [this](const SignedParams& params) {
    const NewFuturesOrder request = NewOrderOf(params);
    const FuturesOrder& placed = market_.Place(request, NowMs());
    return OrderedJson{{"order", OrderedJson{{"symbol", placed.symbol},
                                             {"orderId", placed.order_id},
                                             {"side", placed.side},
                                             {"positionSide", placed.position_side},
                                             {"type", placed.orig_type},
                                             {"clientOrderId", placed.client_order_id},
                                             {"workingType", "MARK_PRICE"}}}};
  });
  SignedRoute("GET", "/openApi/swap/v2/trade/order", [this](const SignedParams& params) {
    const FuturesOrder& order = FindOrder(params);
    return OrderedJson{
        {"order", OrderJson(order, StatusOf(order, Switch("query_cancelled") ? "CANCELLED" : "CANCELED"))}};
  });
  SignedRoute("DELETE", "/openApi/swap/v2/trade/order", [this](const SignedParams& params) {
    const FuturesOrder& order = FindOrder(params);
    if (order.status == "FILLED")
      throw BingXError(Code(kOrderAlreadyFinished, kOldOrderAlreadyFilled), "order is already filled");
    if (!order.IsOpen()) throw BingXError(Code(kOrderDoesNotExist, kOldOrderDoesNotExist), "order does not exist");
    const FuturesOrder before = order;
    const FuturesOrder& cancelled = market_.Cancel(order.symbol, order.order_id, NowMs());
    const std::string echo = SwitchText("cancel_status", "CANCELLED");
    // The answer may echo the order as it stood before the cancel.
    if (echo == "PENDING") return OrderedJson{{"order", OrderJson(before, "PENDING")}};
    return OrderedJson{{"order", OrderJson(cancelled, echo)}};
  });
  SignedRoute("DELETE", "/openApi/swap/v2/trade/allOpenOrders", [this](const SignedParams& params) {
    const Market& market = RequireSymbol(params);
    std::vector<int64_t> open;
    for (const auto& [id, order] : market_.orders()) {
      if (order.symbol == market.rules.symbol && order.IsOpen()) open.push_back(id);
    }
    const int nothing_code =
        switches_.contains("cancel_all_nothing_code") ? switches_.at("cancel_all_nothing_code").get<int>() : 0;
    if (open.empty() && nothing_code != 0) throw BingXError(nothing_code, "no open orders");
    // The first orders stay standing when the switch says so; the rest are cancelled.
    const size_t standing = std::min<size_t>(
        open.size(), switches_.contains("cancel_all_fails") ? switches_.at("cancel_all_fails").get<size_t>() : 0);
    OrderedJson success = OrderedJson::array();
    OrderedJson failed = OrderedJson::array();
    for (size_t i = 0; i < open.size(); ++i) {
      const FuturesOrder& order = market_.orders().at(open[i]);
      if (i < standing) {
        failed.push_back(OrderedJson{{"orderId", order.order_id},
                                     {"clientOrderId", Lower(order.client_order_id)},
                                     {"errorCode", kOrderBeingProcessed},
                                     {"errorMessage", "The order is being processed, please try again later"}});
        continue;
      }
      success.push_back(OrderJson(market_.Cancel(order.symbol, order.order_id, NowMs()), "CANCELLED"));
    }
    return OrderedJson{{"success", success}, {"failed", failed.empty() ? OrderedJson() : failed}};
  });
  SignedRoute("GET", "/openApi/swap/v2/trade/openOrders", [this](const SignedParams& params) {
    const Market& market = RequireSymbol(params);
    OrderedJson orders = OrderedJson::array();
    for (const auto& [id, order] : market_.orders()) {
      if (order.symbol == market.rules.symbol && order.IsOpen())
        orders.push_back(OrderJson(order, StatusOf(order, "")));
    }
    return OrderedJson{{"orders", orders}};
  });
}

NewFuturesOrder BingXVenue::NewOrderOf(const SignedParams& params) const {
  NewFuturesOrder request;
  request.symbol = RequireSymbol(params).rules.symbol;
  request.side = params.Required("side");
  request.type = params.Required("type");
  request.position_side = params.Get("positionSide").value_or("LONG");
  std::string time_in_force = params.Get("timeInForce").value_or("GTC");
  request.time_in_force = time_in_force == "PostOnly" ? "GTX" : time_in_force;
  request.client_order_id = Lower(params.Get("clientOrderId").value_or(""));
  if (!request.client_order_id.empty()) {
    if (request.client_order_id.size() > 40) throw BingXError(kParameterError, "clientOrderId is too long");
    for (const auto& [id, order] : market_.orders()) {
      if (Lower(order.client_order_id) == request.client_order_id)
        throw BingXError(kOrderSubmittedBefore, "The same order number is only allowed to be submitted once");
    }
  }
  request.quantity = params.Decimal("quantity");
  request.price = params.Decimal("price");
  request.stop_price = params.Decimal("stopPrice");
  request.callback_rate = params.Decimal("priceRate");
  request.reduce_only = params.Get("reduceOnly") == "true";
  request.close_position = params.Get("closePosition") == "true";
  request.price_protect = params.Get("priceProtect") == "true";
  if (request.reduce_only && market_.dual_side())
    throw BingXError(kParameterError, "reduceOnly is not accepted in the Hedge mode");
  if (!market_.dual_side() && request.position_side != "BOTH")
    throw BingXError(kParameterError, "In the One-way mode, the 'PositionSide' field can only be set to BOTH.");
  if (market_.dual_side() && request.position_side == "BOTH")
    throw BingXError(kParameterError, "In the Hedge mode, the 'PositionSide' field can only be set to LONG or SHORT.");
  return request;
}

const FuturesOrder& BingXVenue::FindOrder(const SignedParams& params) const {
  const Market& market = RequireSymbol(params);
  auto order_id = params.Get("orderId");
  auto client_id = params.Get("clientOrderId");
  if (order_id && !order_id->empty()) {
    const std::optional<int64_t> id = WholeNumber(order_id);
    if (!id) throw BingXError(kParameterError, "orderId is invalid");
    const FuturesOrder* order = market_.FindOrder(market.rules.symbol, *id);
    if (order == nullptr) throw BingXError(Code(kOrderDoesNotExist, kOldOrderDoesNotExist), "order does not exist");
    return *order;
  }
  if (!client_id || client_id->empty()) throw BingXError(kParameterError, "orderId or clientOrderId is required");
  for (const auto& [id, order] : market_.orders()) {
    if (order.symbol == market.rules.symbol && Lower(order.client_order_id) == Lower(*client_id)) return order;
  }
  throw BingXError(Code(kOrderDoesNotExist, kOldOrderDoesNotExist), "order does not exist");
}

std::string BingXVenue::StatusOf(const FuturesOrder& order, const std::string& cancelled) const {
  if (failed_.count(order.order_id)) return "FAILED";
  if (order.status == "CANCELED") return cancelled;
  if (order.status == "NEW" && Switch("pending_status")) return "PENDING";
  return order.status;
}

OrderedJson BingXVenue::OrderJson(const FuturesOrder& order, const std::string& status) const {
  const Market& market = market_.markets().at(order.symbol);
  const int price_precision = PricePrecision(market.rules);
  const int qty_precision = QuantityPrecision(market.rules);
  return OrderedJson{{"symbol", order.symbol},
                     {"orderId", order.order_id},
                     {"side", order.side},
                     {"positionSide", order.position_side},
                     {"type", order.orig_type},
                     {"origQty", order.orig_qty.Text(qty_precision)},
                     {"price", order.price.Text(price_precision)},
                     {"executedQty", order.executed_qty.Text(qty_precision)},
                     {"avgPrice", order.AvgPrice().Text(price_precision)},
                     {"cumQuote", order.cum_quote.Text(4)},
                     {"stopPrice", order.stop_price.IsZero() ? "" : order.stop_price.Text(price_precision)},
                     {"profit", "0.0000"},
                     {"commission", "0.000000"},
                     {"status", status},
                     {"time", order.time},
                     {"updateTime", order.update_time},
                     {"clientOrderId", Lower(order.client_order_id)},
                     {"leverage", std::to_string(market_.Settings(order.symbol).leverage) + "X"},
                     {"workingType", "MARK_PRICE"},
                     {"reduceOnly", order.reduce_only}};
}

OrderedJson BingXVenue::BalanceJson(const std::string& asset, Dec wallet) const {
  const Dec unrealized = market_.UnrealizedProfitOf(asset);
  const Dec available = market_.AvailableBalance(asset);
  return OrderedJson{{"userId", "116177"},
                     {"asset", asset},
                     {"balance", wallet.Text(4)},
                     {"equity", (wallet + unrealized).Text(4)},
                     {"unrealizedProfit", unrealized.Text(4)},
                     {"realisedProfit", "0.0000"},
                     {"availableMargin", available.Text(4)},
                     {"usedMargin", (wallet + unrealized - available).Text(4)},
                     {"freezedMargin", "0.0000"},
                     {"shortUid", "12345678"}};
}

OrderedJson BingXVenue::PositionJson(const std::string& symbol, const std::string& side,
                                     const FuturesPosition& position) const {
  const Market& market = market_.markets().at(symbol);
  const int64_t leverage = market_.Settings(symbol).leverage;
  const Dec notional = Abs(market_.Notional(symbol, position));
  std::string shown = side;
  if (side == "BOTH" && !Switch("positions_both")) shown = position.amount.IsNegative() ? "SHORT" : "LONG";
  return OrderedJson{{"symbol", symbol},
                     {"positionId", std::to_string(1000000000000000000 + position.update_time)},
                     {"positionSide", shown},
                     {"isolated", market_.Settings(symbol).margin_type == "ISOLATED"},
                     {"positionAmt", Abs(position.amount).Text(QuantityPrecision(market.rules))},
                     {"availableAmt", Abs(position.amount).Text(QuantityPrecision(market.rules))},
                     {"unrealizedProfit", market_.UnrealizedProfit(symbol, position).Text(4)},
                     {"realisedProfit", "0.0000"},
                     {"initialMargin", Dec::Div(notional, Dec::FromInt(leverage)).Text(4)},
                     {"avgPrice", position.entry_price.Text(PricePrecision(market.rules) + 2)},
                     {"leverage", leverage},
                     {"positionValue", notional.Text(4)},
                     {"markPrice", market_.MarkPrice(symbol).Text(PricePrecision(market.rules))},
                     {"liquidationPrice", 0},
                     {"updateTime", position.update_time}};
}

OrderedJson BingXVenue::ContractJson(const Market& market) const {
  const SymbolRules& rules = market.rules;
  const bool legacy = Switch("legacy_minimums");
  OrderedJson contract;
  contract["contractId"] = "100";
  contract["symbol"] = rules.symbol;
  contract["size"] = legacy ? rules.min_qty.Text(QuantityPrecision(rules)) : "0";
  contract["quantityPrecision"] = QuantityPrecision(rules);
  contract["pricePrecision"] = PricePrecision(rules);
  contract["feeRate"] = 0.0005;
  contract["makerFeeRate"] = 0.0002;
  contract["takerFeeRate"] = 0.0005;
  contract["tradeMinLimit"] = legacy ? rules.min_notional.ToDouble() : 0;
  if (!legacy) {
    contract["tradeMinQuantity"] = rules.min_qty.ToDouble();
    contract["tradeMinUSDT"] = rules.min_notional.ToDouble();
  }
  contract["maxLongLeverage"] = 125;
  contract["maxShortLeverage"] = 125;
  contract["currency"] = rules.quote;
  contract["asset"] = rules.base;
  contract["status"] = 1;
  contract["apiStateOpen"] = "true";
  contract["apiStateClose"] = "true";
  contract["ensureTrigger"] = true;
  contract["triggerFeeRate"] = "0.00020000";
  contract["brokerState"] = false;
  contract["launchTime"] = int64_t{1586275200000};
  contract["maintainTime"] = 0;
  contract["offTime"] = 0;
  contract["displayName"] = rules.symbol;
  return contract;
}

Json BingXVenue::ModelState() const {
  auto plain = [](const OrderedJson& json) { return Json::parse(json.dump()); };
  Json markets = Json::object();
  for (const auto& [name, market] : market_.markets()) {
    Json positions = Json::array();
    for (const auto& [side, position] : market_.PositionEntries(name)) {
      Json entry = plain(PositionJson(name, side, position));
      entry["positionAmt"] = position.amount.Text(QuantityPrecision(market.rules));  // signed here
      positions.push_back(entry);
    }
    const FuturesSymbolSettings settings = market_.Settings(name);
    markets[name] = {{"bid", market.book.bid.Text()},
                     {"ask", market.book.ask.Text()},
                     {"leverage", settings.leverage},
                     {"margin_type", settings.margin_type},
                     {"positions", positions}};
  }
  Json orders = Json::array();
  for (const auto& [id, order] : market_.orders())
    orders.push_back(plain(OrderJson(order, StatusOf(order, "CANCELED"))));
  return Json{{"dual_side", market_.dual_side()}, {"markets", markets}, {"orders", orders}, {"switches", switches_}};
}

void BingXVenue::AddControls() {
  const Json ok = Json{{"ok", true}};
  // A contract: BingX symbol ("BTC-USDT"), base, quote and the rules of a "symbol" control;
  // min_qty is its tradeMinQuantity, min_notional its tradeMinUSDT.
  Control("symbol", [this, ok](const Json& args) {
    const std::string symbol = ArgText(args, "symbol");
    const Market* existing = market_.FindMarket(symbol);
    SymbolRules rules = existing ? existing->rules : SymbolRules{};
    if (!existing) {
      rules.tick_size = rules.min_price = Dec::FromUnits(10000000);
      rules.max_price = Dec::FromInt(4529764);
      rules.step_size = rules.min_qty = Dec::FromUnits(100000);
      rules.max_qty = rules.market_max_qty = Dec::FromInt(1000);
      rules.min_notional = Dec::FromInt(2);
    }
    rules.symbol = symbol;
    ApplyRuleArguments(args, rules);
    market_.SetRules(rules);
    if (ControlGivesBook(args)) {
      const auto [bid, ask] = BookFromControl(args, rules.tick_size);
      market_.SetPrices(symbol, bid, ask, NowMs());
    }
    return ok;
  });
  for (auto& [name, handler] : FuturesMarketControls(market_, [this] { return NowMs(); })) Control(name, handler);
  Control("fill", [this](const Json& args) {
    std::optional<Dec> qty, price;
    if (args.contains("qty")) qty = ArgDec(args, "qty");
    if (args.contains("price")) price = ArgDec(args, "price");
    const FuturesOrder& order = market_.Fill(ArgInt(args, "order_id"), qty, price, NowMs());
    return Json::parse(OrderJson(order, StatusOf(order, "CANCELED")).dump());
  });
  // Ends an open order from outside: "CANCELED", "EXPIRED" or "FAILED".
  Control("cancel", [this](const Json& args) {
    const int64_t order_id = ArgInt(args, "order_id");
    const std::string status = ArgText(args, "status", "CANCELED");
    if (status == "FAILED") failed_.insert(order_id);
    const FuturesOrder& order = market_.CloseFromOutside(order_id, status == "FAILED" ? "EXPIRED" : status, NowMs());
    return Json::parse(OrderJson(order, StatusOf(order, "CANCELED")).dump());
  });
  Control("orders", [this](const Json& args) {
    const std::string symbol = ArgText(args, "symbol", "");
    const bool open_only = ArgText(args, "open", "false") == "true";
    Json orders = Json::array();
    for (const auto& [id, order] : market_.orders()) {
      if ((symbol.empty() || order.symbol == symbol) && (!open_only || order.IsOpen()))
        orders.push_back(Json::parse(OrderJson(order, StatusOf(order, "CANCELED")).dump()));
    }
    return orders;
  });
  Control("switches", [this](const Json& args) {
    for (const auto& [name, value] : args.items()) {
      const bool fits = name == "cancel_status"             ? value.is_string()
                        : name == "cancel_all_nothing_code" ? value.is_number_integer()
                        : name == "cancel_all_fails"        ? value.is_number_unsigned()
                                                            : value.is_boolean();
      if (!fits) throw ControlError("switch \"" + name + "\" has a value of the wrong type");
    }
    for (const auto& [name, value] : args.items()) switches_[name] = value;
    return switches_;
  });
}

const bool kRegistered = RegisterVenueKind({"bingx", "BingX perpetual swap (/openApi/swap)", [](VenueOptions options) {
                                              return std::make_unique<BingXVenue>(std::move(options));
                                            }});

}  // namespace
}  // namespace vexlor::sim
