// The Binance-style futures operations (the Binance USD-M protocol under /fapi), for every
// exchange that speaks it. Every futures query text ends with the time stamp; where the
// receive window stands differs per operation, so each builds its text whole.
#include "exchanges/binance_style_futures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "state/var_bot.h"
#include "exchanges/binance_style.h"
#include "exchanges/exchange_operation.h"
#include "platform/console.h"
#include "platform/json_path.h"
#include "platform/number_text.h"

namespace binance_style_futures {
namespace {

constexpr std::string_view kRecvWindow = "&recvWindow=30000";
constexpr std::string_view kDeliveringMessage =
    "Symbol is on delivering or delivered or settling or closed or pre-trading.";
constexpr std::string_view kCancelAllDone = "The operation of cancel all open order is done.";
constexpr std::string_view kNothingToCancel = "Unknown order sent.";
constexpr std::string_view kUnknownOrderOnCancel = "-2011";
// NO_SUCH_ORDER: an order the exchange does not know, on the order and the Algo Order
// endpoints alike.
constexpr int32_t kOrderDoesNotExist = -2013;
constexpr std::string_view kAlgoOrderPath = "/fapi/v1/algoOrder";
constexpr int32_t kDuplicateClientOrderId = -4116;

// The start name and label of an operation: `prefix` + the exchange's name + `suffix`.
std::string Named(std::string_view prefix, const BinanceFuturesDialect& dialect, std::string_view suffix = "") {
  return std::string(prefix) + std::string(dialect.name) + std::string(suffix);
}

BinanceAccount Account(const BinanceFuturesDialect& dialect) {
  return BinanceAccount{ExchangeHost(dialect.host_key), *dialect.key, *dialect.secret, dialect.profile,
                        SignatureForm::kFutures};
}

// `text` is the whole query up to the time stamp ("symbol=...&", or "" for a text of the
// time stamp alone); the signed and sent text is text + "timestamp=" + now.
HttpResponse SignedRequest(const BinanceFuturesDialect& dialect, std::string_view method, std::string_view path,
                           std::string_view text) {
  return BinanceSignedSend(Account(dialect), method, path, std::string(text) + "timestamp=" + FormatInt(NowUtcMs()));
}

HttpResponse PublicRequest(const BinanceFuturesDialect& dialect, std::string_view path_and_query) {
  return PublicGet(ExchangeHost(dialect.host_key), path_and_query, dialect.profile);
}

bool IsOk(const HttpResponse& response) { return response.completed && response.status == 200; }
bool IsBadRequest(const HttpResponse& response) { return response.completed && response.status == 400; }

// A refusal that placed nothing: a 4xx answer with the exchange's code, other than rate
// limits and the refusal of a second copy of an order that stands already (that one is
// placed, and the caller looks it up by its client order id).
bool IsDefiniteRefusal(const HttpResponse& response) {
  if (!response.completed || response.status < 400 || response.status >= 500 || response.status == 429 ||
      response.status == 418)
    return false;
  const Json root = ParseJson(response.body);
  const Json* code = JsonFind(root, "code");
  return code != nullptr && JsonInt32(*code) != kDuplicateClientOrderId;
}

// "Order does not exist", on the order endpoint as on the algo endpoint: an answer to a
// read (the order is gone, or never was), not a refusal.
bool IsOrderUnknown(const HttpResponse& response) {
  if (!IsBadRequest(response)) return false;
  const Json root = ParseJson(response.body);
  const Json* code = JsonFind(root, "code");
  return code != nullptr && JsonInt32(*code) == kOrderDoesNotExist;
}

// Whether a member the answer may lack has the expected text; absent or null has none.
bool MemberTextIs(const Json& root, std::string_view path, std::string_view expected) {
  return !expected.empty() && LenientText(root, path) == expected;
}

// A closing order of a one-way position: it must only ever reduce the position, so a fill
// racing a take-profit can never open the opposite side.
bool IsOneWayClose(std::string_view position_side, std::string_view side) {
  return position_side == "BOTH" && ((DIRECTION == "L" && side == "SELL") || (DIRECTION == "S" && side == "BUY"));
}

// The conditional types: where the exchange has an Algo Order API they live there (the
// order endpoint refuses them) and their trigger is "triggerPrice"; elsewhere they go to
// the order endpoint with "stopPrice".
bool IsConditionalType(std::string_view order_type) { return order_type != "MARKET" && order_type != "LIMIT"; }

// The position side an order or position entry must carry to belong to this bot; empty
// when the mode and direction name none.
std::string_view BotPositionSide() {
  if (POSITION_MODE == "OneWay") return "BOTH";
  if (POSITION_MODE == "Hedge" && DIRECTION == "L") return "LONG";
  if (POSITION_MODE == "Hedge" && DIRECTION == "S") return "SHORT";
  return "";
}

bool PositionSideFits(std::string_view position_side) {
  return !BotPositionSide().empty() && position_side == BotPositionSide();
}

// The exchange answers trades of at most 7 days per read, at most 1000 a page, and none
// older than about six months.
constexpr int64_t kTradeWindowMs = int64_t{7} * 24 * 3600 * 1000;
constexpr size_t kTradePage = 1000;
constexpr int64_t kTradeHistoryMs = int64_t{180} * 24 * 3600 * 1000;

// One 7-day window of trades, page by page. A page that comes back full is followed by
// one from the time of its last trade (the exchange allows no trade id beside a time);
// trades already read are skipped by their ids, which grow with time. False when a page
// failed (its error lines printed).
bool ReadTradeWindow(const BinanceFuturesDialect& dialect, int64_t window_start, Json& trades, int64_t& last_id) {
  const std::string window_end = FormatInt(window_start + kTradeWindowMs - 1);
  int64_t from = window_start;
  for (;;) {
    const HttpResponse response =
        SignedRequest(dialect, "GET", "/fapi/v1/userTrades",
                      "symbol=" + CheckedSymbol() + "&startTime=" + FormatInt(from) + "&endTime=" + window_end +
                          "&limit=" + FormatInt(static_cast<int64_t>(kTradePage)) + std::string(kRecvWindow) + "&");
    if (!IsOk(response)) {
      PrintBinanceError(response);
      return false;
    }
    const Json page = ParseJson(response.body);
    const size_t count = JsonCount(page);
    for (size_t i = 0; i < count; ++i) {
      const Json& trade = JsonGet(page, JsonIndex(i));
      const int64_t id = JsonGetInt64(trade, "id");
      if (id <= last_id) continue;
      trades.push_back(trade);
      last_id = id;
    }
    if (count < kTradePage) return true;
    const int64_t next = JsonGetInt64(JsonGet(page, JsonIndex(count - 1)), "time");
    // A full page within one millisecond cannot be paged by time.
    if (next <= from) throw std::runtime_error("more trades in one millisecond than a page holds");
    from = next;
  }
}

// Every trade of the pair since the cycle began, window by window up to now. Nothing
// when a page failed: a sum over part of the fills would give a wrong price.
std::optional<Json> TradesOfCycle(const BinanceFuturesDialect& dialect) {
  const int64_t now = NowUtcMs();
  Json trades = Json::array();
  int64_t last_id = -1;
  for (int64_t start = std::max(TIME_FIRST_ORDER, now - kTradeHistoryMs); start <= now; start += kTradeWindowMs) {
    if (!ReadTradeWindow(dialect, start, trades, last_id)) return std::nullopt;
  }
  return trades;
}

std::vector<std::string>* OrderListFor(std::string_view side, std::string_view orig_type) {
  if (DIRECTION == "L") {
    if (side == "BUY" && orig_type == "LIMIT") return &OPEN_POSITION_ORDERS;
    if (side == "SELL" && (orig_type == "LIMIT" || orig_type == "TRAILING_STOP_MARKET" || orig_type == "STOP"))
      return &CLOSE_POSITION_ORDERS;
  }
  if (DIRECTION == "S") {
    if (side == "SELL" && orig_type == "LIMIT") return &OPEN_POSITION_ORDERS;
    if (side == "BUY" && orig_type == "LIMIT") return &CLOSE_POSITION_ORDERS;
  }
  return nullptr;
}

// An id the order endpoint does not know may be an algo order's (the reload lists a
// long's open stops under their "algoId"), so the algo endpoint decides. True when the
// algo order is cancelled, or unknown there too.
bool CancelAlgoOrder(const BinanceFuturesDialect& dialect, const std::string& order_id) {
  const HttpResponse response =
      SignedRequest(dialect, "DELETE", kAlgoOrderPath, "algoId=" + order_id + std::string(kRecvWindow) + "&");
  if (IsOk(response)) return MemberTextIs(ParseJson(response.body), "code", "200");
  if (!IsBadRequest(response)) return false;
  if (MemberTextIs(ParseJson(response.body), "code", kUnknownOrderOnCancel)) return true;
  PrintBinanceError(response);
  return false;
}

// True when the algo order has left its waiting state (triggered, finished, cancelled,
// expired), or is unknown there too; false while it waits or when the read failed.
bool AlgoOrderFinished(const BinanceFuturesDialect& dialect, const std::string& order_id) {
  const HttpResponse response = SignedRequest(dialect, "GET", kAlgoOrderPath, "algoId=" + order_id + "&");
  if (IsOk(response)) {
    const std::string status = LenientText(ParseJson(response.body), "algoStatus");
    return !status.empty() && status != "NEW";
  }
  if (IsOrderUnknown(response)) return true;
  PrintBinanceError(response);
  return false;
}

// Open algo orders of the cycle, sorted like plain ones by side and type ("orderType"
// there) under their "algoId".
void AddOpenAlgoOrders(const Json& orders) {
  for (size_t i = 0; i < JsonCount(orders); ++i) {
    const Json& order = JsonGet(orders, JsonIndex(i));
    if (JsonGetInt64(order, "createTime") < TIME_FIRST_ORDER) continue;
    if (!PositionSideFits(LenientText(order, "positionSide"))) continue;
    std::vector<std::string>* list = OrderListFor(LenientText(order, "side"), LenientText(order, "orderType"));
    if (list == nullptr) continue;
    list->push_back(JsonGetText(order, "algoId"));
    LISTED_CLIENT_ORDER_IDS.push_back(LenientText(order, "clientAlgoId"));
  }
}

// An order's state from its "status" and "executedQty"; a status this client does not
// know is no definite answer.
OrderState PlainOrderState(const Json& order) {
  const std::string status = LenientText(order, "status");
  if (status == "NEW" || status == "PARTIALLY_FILLED") return OrderState::kOpen;
  if (status == "FILLED") return OrderState::kFilled;
  if (status == "CANCELED" || status == "EXPIRED" || status == "REJECTED" || status == "EXPIRED_IN_MATCH")
    return JsonGetFloat(order, "executedQty") > 0 ? OrderState::kPartlyFilled : OrderState::kEndedUnfilled;
  return OrderState::kReadFailed;
}

// A conditional order waits ("NEW") or works through the order it triggered
// ("TRIGGERED"); once finished, cancelled or expired its fills are the triggered order's
// and show in the position.
OrderLookup AlgoOrderState(const BinanceFuturesDialect& dialect, const std::string& order_id,
                           const std::string& client_order_id) {
  const HttpResponse response =
      SignedRequest(dialect, "GET", kAlgoOrderPath,
                    (order_id.empty() ? "clientAlgoId=" + client_order_id : "algoId=" + order_id) + "&");
  if (IsOrderUnknown(response)) return {OrderState::kUnknown, ""};
  if (!IsOk(response)) {
    PrintBinanceError(response);
    return {};
  }
  const Json order = ParseJson(response.body);
  const std::string status = LenientText(order, "algoStatus");
  if (status.empty()) return {};
  const bool open = status == "NEW" || status == "TRIGGERED";
  return {open ? OrderState::kOpen : OrderState::kEndedUnfilled, JsonGetText(order, "algoId")};
}

}  // namespace

bool SwitchLevel(const BinanceFuturesDialect& dialect) {
  const std::string name = Named("SwitchLevel", dialect);
  OperationStart(name, false);
  bool result = false;
  OperationGuard(name, [&] {
    const HttpResponse response =
        SignedRequest(dialect, "POST", "/fapi/v1/leverage",
                      "symbol=" + CheckedSymbol() + "&leverage=" + FormatInt(CREDIT) + std::string(kRecvWindow) + "&");
    if (!IsOk(response)) return PrintBinanceError(response);
    result = JsonGetInt64(ParseJson(response.body), "leverage") == CREDIT;
  });
  return result;
}

bool ChangePositionMode(const BinanceFuturesDialect& dialect) {
  const std::string name = Named("ChangePositionMode", dialect);
  OperationStart(name, false);
  bool result = false;
  OperationGuard(name, [&] {
    std::string text;
    if (POSITION_MODE == "OneWay") text = "dualSidePosition=false" + std::string(kRecvWindow) + "&";
    if (POSITION_MODE == "Hedge") text = "dualSidePosition=true" + std::string(kRecvWindow) + "&";
    const HttpResponse response = text.empty()
                                      ? BinanceSignedSend(Account(dialect), "POST", "/fapi/v1/positionSide/dual", "")
                                      : SignedRequest(dialect, "POST", "/fapi/v1/positionSide/dual", text);
    if (!IsOk(response)) return PrintBinanceError(response);
    result = JsonGetInt32(ParseJson(response.body), "code") == 200;
  });
  return result;
}

std::string GetPositionMode(const BinanceFuturesDialect& dialect) {
  const std::string name = Named("GetPositionMode", dialect);
  OperationStart(name, false);
  std::string result;
  OperationGuard(name, [&] {
    const HttpResponse response =
        SignedRequest(dialect, "GET", "/fapi/v1/positionSide/dual", std::string(kRecvWindow.substr(1)) + "&");
    if (!IsOk(response)) return PrintBinanceError(response);
    const Json root = ParseJson(response.body);
    const Json& dual = JsonGet(root, "dualSidePosition");
    if (!dual.is_boolean()) throw std::runtime_error("dualSidePosition is not true or false");
    result = dual.get<bool>() ? "Hedge" : "OneWay";
  });
  return result;
}

bool ChangeMarginType(const BinanceFuturesDialect& dialect) {
  const std::string name = Named("ChangeMarginType", dialect);
  OperationStart(name, false);
  bool result = false;
  OperationGuard(name, [&] {
    const HttpResponse response =
        SignedRequest(dialect, "POST", "/fapi/v1/marginType",
                      "symbol=" + CheckedSymbol() + "&marginType=CROSSED" + std::string(kRecvWindow) + "&");
    if (!IsOk(response)) return PrintBinanceError(response);
    result = JsonGetInt32(ParseJson(response.body), "code") == 200;
  });
  return result;
}

bool Market(const BinanceFuturesDialect& dialect) {
  const std::string name = Named("Market", dialect, "Futures");
  OperationStart(name);
  bool result = false;
  OperationGuard(name, [&] {
    const std::string symbol = CheckedSymbol();
    const HttpResponse response = PublicRequest(dialect, "/fapi/v1/ticker/bookTicker?symbol=" + symbol);
    if (IsOk(response)) {
      const Json root = ParseJson(response.body);
      BIDS = JsonGetFloat(root, "bidPrice");
      ASKS = JsonGetFloat(root, "askPrice");
      result = true;
    } else if (IsBadRequest(response) && JsonGetText(ParseJson(response.body), "msg") == kDeliveringMessage) {
      // The contract no longer trades: every further request would fail the same way.
      ConsoleWriteLine(
          kLightRed, " ! " + symbol + " : " + std::string(kDeliveringMessage) + " The bot cannot trade it and stops.");
      ConsoleSetColor(kWhite);
      std::exit(EXIT_FAILURE);
    }
  });
  return result;
}

bool Balance(const BinanceFuturesDialect& dialect) {
  const std::string name = Named("Balance", dialect, "Futures");
  OperationStart(name);
  bool result = false;
  OperationGuard(name, [&] {
    const HttpResponse response = SignedRequest(dialect, "GET", "/fapi/v2/balance", "");
    if (!IsOk(response)) return PrintBinanceError(response);
    const Json root = ParseJson(response.body);
    for (size_t i = 0; i < JsonCount(root); ++i) {
      const Json& entry = JsonGet(root, JsonIndex(i));
      if (MemberTextIs(entry, "asset", QUOTE_ASSET)) QUOTE_BALANCE = JsonGetFloat(entry, "balance");
    }
    result = true;
  });
  return result;
}

bool GetLimit(const BinanceFuturesDialect& dialect) {
  const std::string name = Named("GetLimit", dialect, "Futures");
  OperationStart(name, false);
  bool result = false;
  OperationGuard(name, [&] {
    const std::string symbol = CheckedSymbol();
    const HttpResponse response = PublicRequest(dialect, "/fapi/v1/exchangeInfo");
    if (!IsOk(response)) return PrintBinanceError(response);
    const Json root = ParseJson(response.body);
    const Json* symbols = JsonFind(root, "symbols");
    if (symbols == nullptr) return;
    for (size_t i = 0; i < JsonCount(*symbols); ++i) {
      const Json& entry = JsonGet(*symbols, JsonIndex(i));
      if (JsonGetText(entry, "symbol") != symbol) continue;
      const Json& filters = JsonGet(entry, "filters");
      DEC_PRICE = StepDecimals(JsonGetText(FilterOfType(filters, {"PRICE_FILTER"}), "tickSize"), DEC_PRICE);
      const Json& lot_size = FilterOfType(filters, {"LOT_SIZE"});
      DEC_MIN_VAL_2 = StepDecimals(JsonGetText(lot_size, "minQty"), DEC_MIN_VAL_2);
      DEC_MIN_VAL_1 = StepDecimals(JsonGetText(lot_size, "minQty"), DEC_MIN_VAL_1);
      MIN_VAL_1 = JsonGetFloat(FilterOfType(filters, {"MIN_NOTIONAL", "NOTIONAL"}), "notional");
      MIN_VAL_2 = JsonGetFloat(lot_size, "minQty");
      // Without its symbol the answer leaves every rule at zero, which would cut orders
      // to whole units: only a found symbol counts as read.
      result = true;
    }
    // Said once per read, so the repeats that follow are not silent.
    if (!result) throw std::runtime_error("symbol " + symbol + " is not listed");
  });
  return result;
}

bool GetRsi(const BinanceFuturesDialect& dialect, const std::string& interval, int32_t length) {
  const std::string name = Named("GetRsi", dialect, "Futures");
  OperationStart(name);
  bool result = false;
  const bool caught = !OperationGuard(name, [&] {
    RequireOneOf(interval,
                 {"1m", "3m", "5m", "15m", "30m", "1h", "2h", "4h", "6h", "8h", "12h", "1d", "3d", "1w", "1M"},
                 "candle interval");
    const HttpResponse response = PublicRequest(dialect, "/fapi/v1/klines?symbol=" + CheckedSymbol() + "&limit=" +
                                                             FormatInt(int64_t{length} + 2) + "&interval=" + interval);
    if (!IsOk(response)) {
      PrintBinanceError(response);
      // Refused for good: no signal (below) rather than a repeat for ever.
      ThrowIfRefused(response);
      return;
    }
    CalcRsiFromCandles(ParseJson(response.body), length);
    result = true;
  });
  if (caught) {
    SetNoRsiSignal();
    result = true;
  }
  return result;
}

bool LoadAllOrders(const BinanceFuturesDialect& dialect) {
  const std::string name = Named("LoadAllOrders", dialect, "Futures");
  OperationStart(name);
  bool result = false;
  OperationGuard(name, [&] {
    const std::string symbol = "symbol=" + CheckedSymbol() + "&";
    const HttpResponse response = SignedRequest(dialect, "GET", "/fapi/v1/openOrders", symbol);
    if (!IsOk(response)) return PrintBinanceError(response);
    // A long's stops and trailing stops close it too; the exchange keeps them apart, as
    // algo orders. No algo order belongs to a short's lists.
    std::optional<HttpResponse> algo_response;
    if (dialect.algo_orders && DIRECTION == "L") {
      algo_response = SignedRequest(dialect, "GET", "/fapi/v1/openAlgoOrders", symbol);
      if (!IsOk(*algo_response)) return PrintBinanceError(*algo_response);
    }
    OPEN_POSITION_ORDERS.clear();
    CLOSE_POSITION_ORDERS.clear();
    LISTED_CLIENT_ORDER_IDS.clear();
    const Json root = ParseJson(response.body);
    const size_t count = JsonCount(root);
    if (count > 0 && !JsonGet(root, "[0].positionSide").is_null()) {
      for (size_t i = 0; i < count; ++i) {
        const Json& order = JsonGet(root, JsonIndex(i));
        if (JsonGetInt64(order, "time") < TIME_FIRST_ORDER) continue;
        if (!PositionSideFits(LenientText(order, "positionSide"))) continue;
        std::vector<std::string>* list = OrderListFor(LenientText(order, "side"), LenientText(order, "origType"));
        if (list == nullptr) continue;
        list->push_back(JsonGetText(order, "orderId"));
        LISTED_CLIENT_ORDER_IDS.push_back(LenientText(order, "clientOrderId"));
      }
    }
    if (algo_response) AddOpenAlgoOrders(ParseJson(algo_response->body));
    result = true;
  });
  return result;
}

bool GetPosition(const BinanceFuturesDialect& dialect) {
  const std::string name = Named("GetPosition", dialect);
  OperationStart(name);
  bool result = false;
  OperationGuard(name, [&] {
    const std::string symbol = CheckedSymbol();
    const HttpResponse response = SignedRequest(dialect, "GET", "/fapi/v2/positionRisk", "symbol=" + symbol + "&");
    if (!IsOk(response)) return PrintBinanceError(response);
    const Json root = ParseJson(response.body);
    for (size_t i = 0; i < JsonCount(root); ++i) {
      const Json& entry = JsonGet(root, JsonIndex(i));
      if (!MemberTextIs(entry, "symbol", symbol)) continue;
      if (!PositionSideFits(LenientText(entry, "positionSide"))) continue;
      PRICE_POSITION = JsonGetFloat(entry, "entryPrice");
      POSITION_VOLUME = std::fabs(JsonGetFloat(entry, "positionAmt"));
      POSITION_NATIONAL = JsonGetFloat(entry, "notional");
      PNL = JsonGetFloat(entry, "unRealizedProfit");
      result = true;
      return;
    }
    throw std::runtime_error("no position entry for side " +
                             std::string(BotPositionSide().empty() ? POSITION_MODE : BotPositionSide()));
  });
  return result;
}

std::string CreateOrder(const BinanceFuturesDialect& dialect, const std::string& position_side, const std::string& side,
                        const std::string& order_type, const std::string& price, const std::string& quantity,
                        const std::string& stop_price, const std::string& client_order_id) {
  const std::string name = Named("CreateOrder", dialect, "Futures");
  OperationStart(name);
  // An order that is never sent is not placed.
  std::string result = "NO";
  OperationGuard(name, [&] {
    RequireOneOf(position_side, {"BOTH", "LONG", "SHORT"}, "position side");
    RequireOneOf(side, {"BUY", "SELL"}, "side");
    RequireOneOf(
        order_type,
        {"MARKET", "STOP_MARKET", "STOP", "TAKE_PROFIT", "TAKE_PROFIT_MARKET", "TRAILING_STOP_MARKET", "LIMIT"},
        "order type");
    const bool conditional = dialect.algo_orders && IsConditionalType(order_type);
    std::string client_id_field;
    if (!client_order_id.empty()) {
      RequireOrderId(client_order_id);
      // The Algo Order API names the member clientAlgoId.
      client_id_field = (conditional ? "&clientAlgoId=" : "&newClientOrderId=") + client_order_id;
    }
    const std::string text =
        "symbol=" + CheckedSymbol() + "&positionSide=" + position_side + "&side=" + side + "&type=" + order_type +
        (conditional ? "&algoType=CONDITIONAL" : "") + client_id_field +
        FuturesOrderTail(order_type, price, quantity, stop_price, IsOneWayClose(position_side, side),
                         conditional ? "triggerPrice" : "stopPrice");
    // From here until the exchange answers, the order may or may not stand.
    result = "FALSE";
    const HttpResponse response = SignedRequest(dialect, "POST", conditional ? kAlgoOrderPath : "/fapi/v1/order", text);
    if (!IsOk(response)) {
      PrintBinanceError(response);
      if (IsDefiniteRefusal(response)) result = "NO";
      return;
    }
    const Json root = ParseJson(response.body);
    const Json& order_id = JsonGet(root, conditional ? "algoId" : "orderId");
    if (!order_id.is_null()) result = JsonText(order_id);
  });
  return result;
}

std::string FindOrder(const BinanceFuturesDialect& dialect, const std::string& client_order_id) {
  const std::string name = Named("FindOrder", dialect, "Futures");
  OperationStart(name);
  std::string result = "FALSE";
  OperationGuard(name, [&] {
    RequireOrderId(client_order_id);
    const HttpResponse response = SignedRequest(
        dialect, "GET", "/fapi/v1/order", "symbol=" + CheckedSymbol() + "&origClientOrderId=" + client_order_id + "&");
    if (IsOrderUnknown(response)) {
      result = "NO";
      return;
    }
    if (!IsOk(response)) {
      PrintBinanceError(response);
      return;
    }
    const Json root = ParseJson(response.body);
    const Json& order_id = JsonGet(root, "orderId");
    if (!order_id.is_null()) result = JsonText(order_id);
  });
  return result;
}

bool CancelOrder(const BinanceFuturesDialect& dialect, const std::string& order_id) {
  const std::string name = Named("CancelOrder", dialect, "Futures");
  OperationStart(name);
  bool result = false;
  OperationGuard(name, [&] {
    RequireOrderId(order_id);
    const HttpResponse response =
        SignedRequest(dialect, "DELETE", "/fapi/v1/order",
                      "symbol=" + CheckedSymbol() + "&orderId=" + order_id + std::string(kRecvWindow) + "&");
    if (IsOk(response)) {
      const Json root = ParseJson(response.body);
      result = MemberTextIs(root, "status", "CANCELED") ||
               JsonGetFloat(root, "origQty") == JsonGetFloat(root, "executedQty");
    } else if (IsBadRequest(response)) {
      // An order the exchange no longer knows is gone: that is what the caller waits for.
      result = MemberTextIs(ParseJson(response.body), "code", kUnknownOrderOnCancel);
      PrintBinanceError(response);
      if (result && dialect.algo_orders) result = CancelAlgoOrder(dialect, order_id);
    }
  });
  return result;
}

bool CheckOrder(const BinanceFuturesDialect& dialect, const std::string& order_id) {
  const std::string name = Named("CheckOrderFutures", dialect);
  OperationStart(name);
  bool result = false;
  OperationGuard(name, [&] {
    RequireOrderId(order_id);
    const HttpResponse response =
        SignedRequest(dialect, "GET", "/fapi/v1/order", "symbol=" + CheckedSymbol() + "&orderId=" + order_id + "&");
    if (!IsOk(response)) {
      // An order the exchange no longer knows (it drops old cancelled orders) is finished;
      // answering "open" here would make the caller check it for ever.
      PrintBinanceError(response);
      result = IsOrderUnknown(response) && (!dialect.algo_orders || AlgoOrderFinished(dialect, order_id));
      return;
    }
    const Json root = ParseJson(response.body);
    const Json& status = JsonGet(root, "status");
    if (status.is_null()) return;
    const std::string text = JsonText(status);
    result =
        text == "FILLED" || text == "CANCELED" || text == "EXPIRED" || text == "REJECTED" || text == "EXPIRED_IN_MATCH";
  });
  return result;
}

OrderLookup GetOrderState(const BinanceFuturesDialect& dialect, const std::string& order_id,
                          const std::string& client_order_id) {
  const std::string name = Named("GetOrderState", dialect, "Futures");
  OperationStart(name);
  OrderLookup result;
  OperationGuard(name, [&] {
    const bool by_id = !order_id.empty();
    RequireOrderId(by_id ? order_id : client_order_id);
    const HttpResponse response = SignedRequest(
        dialect, "GET", "/fapi/v1/order",
        "symbol=" + CheckedSymbol() + (by_id ? "&orderId=" + order_id : "&origClientOrderId=" + client_order_id) + "&");
    if (IsOk(response)) {
      const Json order = ParseJson(response.body);
      result = {PlainOrderState(order), JsonGetText(order, "orderId")};
      return;
    }
    if (!IsOrderUnknown(response)) return PrintBinanceError(response);
    // The order endpoint does not know it: a conditional order lives in the Algo Order API.
    result = dialect.algo_orders ? AlgoOrderState(dialect, order_id, client_order_id)
                                 : OrderLookup{OrderState::kUnknown, ""};
  });
  return result;
}

double GetHistory(const BinanceFuturesDialect& dialect) {
  const std::string name = Named("GetHistoryFutures", dialect);
  OperationStart(name);
  double result = -1.0;
  OperationGuard(name, [&] {
    const std::optional<Json> read = TradesOfCycle(dialect);
    if (!read) return;
    const Json& root = *read;
    const bool is_long = DIRECTION == "L";
    const bool is_short = DIRECTION == "S";
    // The side that opens the position adds to it, the other side takes away; one-way
    // trades are marked "BOTH".
    const std::string_view position_side = is_long ? "LONG" : "SHORT";
    const std::string_view opening_side = is_long ? "BUY" : "SELL";
    const std::string_view closing_side = is_long ? "SELL" : "BUY";
    double quantity = 0;
    double quote = 0;
    for (size_t i = 0; (is_long || is_short) && i < JsonCount(root); ++i) {
      const Json& trade = JsonGet(root, JsonIndex(i));
      if (JsonGetInt64(trade, "time") < TIME_FIRST_ORDER) continue;
      if (!MemberTextIs(trade, "positionSide", position_side) && !MemberTextIs(trade, "positionSide", "BOTH")) continue;
      // Every trade has a side and a commission asset: one without them cannot be counted,
      // and a sum without it would price the take-profit wrong.
      const std::string side = JsonGetText(trade, "side");
      const bool opening = side == opening_side;
      if (!opening && side != closing_side) continue;
      const double sign = opening ? 1 : -1;
      quantity += sign * JsonGetFloat(trade, "qty");
      quote += sign * JsonGetFloat(trade, "quoteQty");
      // A commission always costs: it raises a long's cost and lowers a short's proceeds.
      if (JsonGetText(trade, "commissionAsset") == QUOTE_ASSET) {
        const double commission = JsonGetFloat(trade, "commission");
        quote += is_long ? commission : -commission;
      }
    }
    if (quote > 0 && quantity > 0) {
      result = is_long ? CutDec((quote * PROFIT / 100 + quote) / quantity, DEC_PRICE)
                       : CutDec((quote - quote * PROFIT / 100) / quantity, DEC_PRICE);
    } else {
      // No usable trades: the entry price moved by the profit, so a take-profit still
      // takes profit.
      result = is_short ? CutDec(PRICE_POSITION - PRICE_POSITION * PROFIT / 100, DEC_PRICE)
                        : CutDec(PRICE_POSITION * PROFIT / 100 + PRICE_POSITION, DEC_PRICE);
    }
  });
  return result;
}

bool CancelAllOpenOrders(const BinanceFuturesDialect& dialect) {
  const std::string name = "CancelAllOpenOrdersFutures";
  OperationStart(name);
  bool result = false;
  OperationGuard(name, [&] {
    const HttpResponse response = SignedRequest(dialect, "DELETE", "/fapi/v1/allOpenOrders",
                                                "symbol=" + CheckedSymbol() + std::string(kRecvWindow) + "&");
    if (IsOk(response)) {
      const Json root = ParseJson(response.body);
      result = MemberTextIs(root, "code", "200") && MemberTextIs(root, "msg", kCancelAllDone);
    } else if (IsBadRequest(response)) {
      result = MemberTextIs(ParseJson(response.body), "msg", kNothingToCancel);
      PrintBinanceError(response);
    }
  });
  return result;
}

}  // namespace binance_style_futures
