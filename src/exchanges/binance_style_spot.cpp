// The Binance-style spot operations: market data and symbol rules (public), account and
// orders (signed), for every exchange that speaks the dialect.
#include "exchanges/binance_style_spot.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "state/var_bot.h"
#include "exchanges/binance_style.h"
#include "exchanges/exchange_operation.h"
#include "exchanges/spot_fills.h"
#include "platform/console.h"
#include "platform/number_text.h"

namespace binance_style_spot {
namespace {

// The start name and label of an operation: `verb` + the exchange's name.
std::string Named(std::string_view verb, const BinanceSpotDialect& dialect) {
  return std::string(verb) + std::string(dialect.name);
}

bool Answered200(const HttpResponse& response) { return response.completed && response.status == 200; }

HttpResponse PublicRequest(const BinanceSpotDialect& dialect, std::string_view path, const std::string& query) {
  return PublicGet(ExchangeHost(dialect.host_key), std::string(path) + "?" + query, dialect.profile);
}

HttpResponse SignedRequest(const BinanceSpotDialect& dialect, std::string_view method, std::string_view path,
                           std::string_view params) {
  const BinanceAccount account{ExchangeHost(dialect.host_key), *dialect.key, *dialect.secret, dialect.profile,
                               SignatureForm::kSpot};
  return BinanceSignedRequest(account, method, path, params);
}

// The exchange-error lines of an answer whose "code" must be present (create and check
// print them on 400 answers too).
void PrintCodeAndMessage(const Json& root) {
  PrintExchangeError(FormatInt(JsonGetInt32(root, "code")), JsonGetText(root, "msg"));
}

// The largest page of trades the exchange answers.
constexpr size_t kTradePage = 1000;

// "Order does not exist." of an order query.
constexpr int32_t kOrderDoesNotExist = -2013;

// The refusal of an order whose client order id an open order carries already.
bool IsDuplicateOrder(const Json& root) {
  const Json* message = JsonFind(root, "msg");
  return JsonGetInt32(root, "code") == -2010 && message != nullptr && JsonText(*message) == "Duplicate order sent.";
}

// Every trade of the pair since the cycle began: the first page from the cycle's start,
// each further page from the trade after the last one read, until a page comes back
// short. A long cycle has more fills than one page holds, and a sum over part of them
// gives a wrong price and profit. Nothing when a page failed (its error lines printed).
std::optional<Json> TradesOfCycle(const BinanceSpotDialect& dialect) {
  const std::string symbol = "symbol=" + CheckedSymbol();
  const std::string limit = "&limit=" + FormatInt(static_cast<int64_t>(kTradePage));
  std::string params = symbol + "&startTime=" + FormatInt(TIME_FIRST_ORDER) + limit;
  Json trades = Json::array();
  for (;;) {
    const HttpResponse response = SignedRequest(dialect, "GET", dialect.trades_path, params);
    if (!Answered200(response)) {
      PrintBinanceError(response);
      return std::nullopt;
    }
    const Json page = ParseJson(response.body);
    const size_t count = JsonCount(page);
    for (size_t i = 0; i < count; ++i) trades.push_back(JsonGet(page, JsonIndex(i)));
    if (count < kTradePage) return trades;
    const int64_t last_id = JsonGetInt64(JsonGet(page, JsonIndex(count - 1)), "id");
    params = symbol + "&fromId=" + FormatInt(last_id + 1) + limit;
  }
}

bool InCycle(const Json& node) { return JsonGetInt64(node, "time") >= TIME_FIRST_ORDER; }

// The trades of the answer made in the cycle.
std::vector<SpotFill> CycleFills(const BinanceSpotDialect& dialect, const Json& trades) {
  std::vector<SpotFill> fills;
  for (size_t i = 0; i < JsonCount(trades); ++i) {
    const Json& node = JsonGet(trades, JsonIndex(i));
    if (!InCycle(node)) continue;
    // The next cycle begins after the newest of these trades.
    NEWEST_TRADE_TIME = std::max(NEWEST_TRADE_TIME, JsonGetInt64(node, "time"));
    fills.push_back({JsonGetBool(node, dialect.buyer_member), JsonGetFloat(node, "qty"), JsonGetFloat(node, "quoteQty"),
                     JsonGetFloat(node, "price"), JsonGetFloat(node, "commission"),
                     JsonGetText(node, "commissionAsset"), JsonGetInt64(node, "time")});
  }
  return fills;
}

std::vector<std::string>& OrdersOfSide(const std::string& side) { return side == "BUY" ? BUY_ORDERS : SELL_ORDERS; }

}  // namespace

bool GetLimit(const BinanceSpotDialect& dialect) {
  const std::string name = Named("GetLimit", dialect);
  OperationStart(name, false);
  bool result = false;
  OperationGuard(name, [&] {
    const std::string symbol = CheckedSymbol();
    const HttpResponse response = PublicRequest(dialect, dialect.exchange_info_path, "symbol=" + symbol);
    if (!Answered200(response)) {
      PrintBinanceError(response);
      return;
    }
    const Json root = ParseJson(response.body);
    // Some exchanges list every symbol whatever the query names: the pair's own entry
    // counts (the last one, should it stand twice).
    const Json& symbols = JsonGet(root, "symbols");
    for (size_t i = 0; i < JsonCount(symbols); ++i) {
      const Json& entry = JsonGet(symbols, JsonIndex(i));
      if (JsonGetText(entry, "symbol") != symbol) continue;
      const Json& filters = JsonGet(entry, "filters");
      const Json& notional = FilterOfType(filters, {"NOTIONAL", "MIN_NOTIONAL"});
      MIN_VAL_1 = JsonGetFloat(notional, "minNotional");
      const Json& lot_size = FilterOfType(filters, {"LOT_SIZE"});
      MIN_VAL_2 = JsonGetFloat(lot_size, "minQty");
      DEC_MIN_VAL_1 = JsonGetInt32(notional, "avgPriceMins");
      DEC_PRICE = StepDecimals(JsonGetText(FilterOfType(filters, {"PRICE_FILTER"}), "tickSize"), DEC_PRICE);
      DEC_MIN_VAL_2 = StepDecimals(JsonGetText(lot_size, "minQty"), DEC_MIN_VAL_2);
      result = true;
    }
    // Without its symbol every rule stays at zero: the bot would never trade and cut
    // every amount to whole units.
    if (!result) throw std::runtime_error("symbol " + symbol + " is not listed");
  });
  return result;
}

bool GetRsi(const BinanceSpotDialect& dialect, const std::string& interval, int32_t length) {
  const std::string name = Named("GetRsi", dialect);
  OperationStart(name);
  bool result = false;
  const bool no_error = OperationGuard(name, [&] {
    RequireOneOf(interval, dialect.intervals, "candle interval");
    const int64_t wanted = static_cast<int64_t>(length) + 2;
    const HttpResponse response =
        PublicRequest(dialect, dialect.klines_path,
                      "symbol=" + CheckedSymbol() + "&limit=" + FormatInt(wanted) + "&interval=" + interval);
    if (!Answered200(response)) {
      PrintBinanceError(response);
      // Refused for good: no signal (below) rather than a repeat for ever.
      ThrowIfRefused(response);
      return;
    }
    CalcRsiFromCandles(ParseJson(response.body), length);
    result = true;
  });
  if (!no_error) {
    SetNoRsiSignal();
    return true;
  }
  return result;
}

bool GetMarketPrice(const BinanceSpotDialect& dialect) {
  const std::string name = Named("GetMarketPrice", dialect);
  OperationStart(name);
  bool result = false;
  OperationGuard(name, [&] {
    const HttpResponse response = PublicRequest(dialect, dialect.depth_path, "limit=5&symbol=" + CheckedSymbol());
    if (!Answered200(response)) {
      PrintBinanceError(response);
      return;
    }
    const Json book = ParseJson(response.body);
    if (!JsonGet(book, "bids[0][0]").is_null()) {
      BIDS = JsonGetFloat(book, "bids[0][0]");
      ASKS = JsonGetFloat(book, "asks[0][0]");
    }
    result = true;
  });
  return result;
}

bool GetBalance(const BinanceSpotDialect& dialect) {
  const std::string name = Named("GetBalance", dialect);
  OperationStart(name);
  bool result = false;
  OperationGuard(name, [&] {
    const HttpResponse response = SignedRequest(dialect, "GET", dialect.account_path, "");
    if (!Answered200(response)) {
      PrintBinanceError(response);
      return;
    }
    const Json root = ParseJson(response.body);
    const Json& balances = JsonGet(root, "balances");
    for (size_t i = 0; i < JsonCount(balances); ++i) {
      const Json& balance = JsonGet(balances, JsonIndex(i));
      const std::string asset = JsonGetText(balance, "asset");
      if (asset == QUOTE_ASSET) QUOTE_BALANCE = JsonGetFloat(balance, "free");
      if (asset == BASE_ASSET) BASE_BALANCE = JsonGetFloat(balance, "free");
    }
    result = true;
  });
  return result;
}

void SearchOrder(const BinanceSpotDialect& dialect, std::string& status, const std::string& side) {
  const std::string name = Named("SearchOrder", dialect);
  OperationStart(name);
  status = "FALSE";
  OperationGuard(name, [&] {
    const HttpResponse response = SignedRequest(dialect, "GET", dialect.open_orders_path, "symbol=" + CheckedSymbol());
    if (!Answered200(response)) {
      PrintBinanceError(response);
      return;
    }
    const Json orders = ParseJson(response.body);
    const bool known_side = side == "BUY" || side == "SELL";
    // Newest first; "NO" only once the whole list was walked, so an error on the way
    // leaves "FALSE".
    for (size_t i = JsonCount(orders); i-- > 0;) {
      const Json& order = JsonGet(orders, JsonIndex(i));
      if (!InCycle(order) || !known_side || JsonGetText(order, "side") != side) continue;
      const std::string id = JsonGetText(order, "orderId");
      const std::vector<std::string>& placed = OrdersOfSide(side);
      if (placed.empty()) {
        status = id;
      } else if (placed.back() == id) {
        ConsoleWriteLine(" !" + placed.back() + "=" + id);
        status = "NO";
      } else {
        ConsoleWriteLine(" !" + placed.back() + "<>" + id);
        status = id;
      }
      return;
    }
    status = "NO";
  });
}

void CancelOrder(const BinanceSpotDialect& dialect, std::string& status, const std::string& order_id) {
  OperationStart(Named("CancelOrder", dialect));
  status = "NO";
  OperationGuard(Named("OrderCancel", dialect), [&] {
    RequireOrderId(order_id);
    const HttpResponse response =
        SignedRequest(dialect, "DELETE", dialect.order_path, "symbol=" + CheckedSymbol() + "&orderId=" + order_id);
    if (!Answered200(response)) {
      PrintBinanceError(response);
      return;
    }
    const Json root = ParseJson(response.body);
    if (JsonGet(root, "orderId").is_null()) return;
    if (JsonGetText(root, "status") == "CANCELED" ||
        JsonGetFloat(root, "executedQty") == JsonGetFloat(root, "origQty")) {
      status = "YES";
    }
  });
}

double GetHistory(const BinanceSpotDialect& dialect) {
  const std::string name = Named("GetHistory", dialect);
  OperationStart(name);
  double result = -1.0;
  OperationGuard(name, [&] {
    const std::optional<Json> trades = TradesOfCycle(dialect);
    if (!trades) return;
    // The take-profit keeps 0.2 % more than PROFIT for the fees.
    result = CycleTakeProfitPrice(CycleFills(dialect, *trades), PROFIT + 0.2, ShortSales::kNetProceeds);
  });
  return result;
}

void CheckOrder(const BinanceSpotDialect& dialect, std::string& status, const std::string& order_id) {
  const std::string name = Named("CheckOrder", dialect);
  OperationStart(name);
  status = "FALSE";
  OperationGuard(name, [&] {
    RequireOrderId(order_id);
    const HttpResponse response =
        SignedRequest(dialect, "GET", dialect.order_path, "symbol=" + CheckedSymbol() + "&orderId=" + order_id);
    if (!response.completed || (response.status != 200 && response.status != 400)) return;
    const Json root = ParseJson(response.body);
    const Json* order_status = JsonFind(root, "status");
    const bool has_status = order_status != nullptr && !order_status->is_null();
    if (has_status) {
      const std::string state = JsonText(*order_status);
      if (JsonGetFloat(root, "executedQty") == JsonGetFloat(root, "origQty")) {
        status = "NO";
      } else if (state == "NEW" || state == "PARTIALLY_FILLED") {
        status = "YES";
      } else if (state == "FILLED" || state == "CANCELED" || state == "EXPIRED" || state == "REJECTED" ||
                 state == "EXPIRED_IN_MATCH") {
        // Every final state: the order will never fill again, so no caller waits for it.
        status = "NO";
      }
    }
    const Json* code = JsonFind(root, "code");
    if (code == nullptr) return;
    // "Order does not exist": gone for good, like a final state.
    if (!has_status && JsonInt32(*code) == kOrderDoesNotExist) status = "NO";
    PrintCodeAndMessage(root);
  });
}

void CreateOrder(const BinanceSpotDialect& dialect, std::string& status, const std::string& order_type,
                 const std::string& side, const std::string& quantity, const std::string& price,
                 const std::string& client_order_id) {
  OperationStart(Named("CreateOrder", dialect));
  // An order that is never sent is not placed.
  status = "NO";
  OperationGuard(Named("OrderCreate", dialect), [&] {
    const std::string head = "symbol=" + CheckedSymbol() + "&side=" + side + "&type=" + order_type;
    std::string params;
    if (side == "SELL" && order_type == "MARKET") {
      RequireDecimalText(quantity);
      params = head + "&quantity=" + quantity;
    } else if (side == "BUY" && order_type == "MARKET") {
      RequireDecimalText(quantity);
      params = head + "&quoteOrderQty=" + quantity;
    } else if (order_type == "LIMIT" && (side == "BUY" || side == "SELL")) {
      RequireDecimalText(quantity);
      RequireDecimalText(price);
      params = head + "&quantity=" + quantity + "&price=" + price + "&timeInForce=GTC";
    } else {
      // An order the bot has no body for is never sent.
      throw std::runtime_error("order type and side have no order form");
    }
    if (!client_order_id.empty()) {
      RequireOrderId(client_order_id);
      params += "&newClientOrderId=" + client_order_id;
    }
    // From here until the exchange answers, the order may or may not stand.
    status = "FALSE";
    const HttpResponse response = SignedRequest(dialect, "POST", dialect.order_path, params);
    // No answer, or a server error: the exchange says the outcome is unknown then.
    if (!response.completed) return;
    if (response.status == 200) {
      const Json root = ParseJson(response.body);
      const Json& order_id = JsonGet(root, "orderId");
      if (!order_id.is_null()) status = JsonText(order_id);
    } else if (response.status >= 400 && response.status < 500 && response.status != 429 && response.status != 418) {
      const Json root = ParseJson(response.body);
      if (JsonGet(root, "code").is_null()) return;
      PrintCodeAndMessage(root);
      // A second copy of an order that stands already: it is placed, and the caller looks
      // it up by its client order id. Any other refusal placed nothing.
      if (!IsDuplicateOrder(root)) status = "NO";
    }
  });
}

void FindOrder(const BinanceSpotDialect& dialect, std::string& status, const std::string& client_order_id) {
  const std::string name = Named("FindOrder", dialect);
  OperationStart(name);
  status = "FALSE";
  OperationGuard(name, [&] {
    RequireOrderId(client_order_id);
    const HttpResponse response = SignedRequest(dialect, "GET", dialect.order_path,
                                                "symbol=" + CheckedSymbol() + "&origClientOrderId=" + client_order_id);
    if (!response.completed) return;
    const Json root = ParseJson(response.body);
    if (response.status == 200) {
      const Json& order_id = JsonGet(root, "orderId");
      if (!order_id.is_null()) status = JsonText(order_id);
      return;
    }
    if (response.status != 400) return;
    if (JsonGet(root, "code").is_null()) return;
    // "Order does not exist" answers the lookup; it refuses nothing.
    if (JsonGetInt32(root, "code") == kOrderDoesNotExist) {
      status = "NO";
      return;
    }
    PrintCodeAndMessage(root);
  });
}

namespace {

// The state of an order answer: "status" and how much of the order filled.
OrderState StateOfOrder(const Json& order) {
  const std::string state = JsonGetText(order, "status");
  if (state == "NEW" || state == "PARTIALLY_FILLED" || state == "PENDING_NEW") return OrderState::kOpen;
  if (state == "FILLED") return OrderState::kFilled;
  if (state == "CANCELED" || state == "EXPIRED" || state == "REJECTED" || state == "EXPIRED_IN_MATCH")
    return JsonGetFloat(order, "executedQty") > 0 ? OrderState::kPartlyFilled : OrderState::kEndedUnfilled;
  return OrderState::kReadFailed;
}

}  // namespace

OrderLookup GetOrderState(const BinanceSpotDialect& dialect, const std::string& order_id,
                          const std::string& client_order_id) {
  const std::string name = Named("GetOrderState", dialect);
  OperationStart(name);
  OrderLookup result;
  OperationGuard(name, [&] {
    const bool by_id = !order_id.empty();
    RequireOrderId(by_id ? order_id : client_order_id);
    const std::string query = "symbol=" + CheckedSymbol() +
                              (by_id ? "&orderId=" + order_id : "&origClientOrderId=" + client_order_id);
    const HttpResponse response = SignedRequest(dialect, "GET", dialect.order_path, query);
    if (Answered200(response)) {
      const Json order = ParseJson(response.body);
      result = {StateOfOrder(order), JsonGetText(order, "orderId")};
      return;
    }
    if (!response.completed || response.status != 400) {
      PrintBinanceError(response);
      return;
    }
    const Json root = ParseJson(response.body);
    if (JsonGetInt32(root, "code") == kOrderDoesNotExist) {
      result.state = OrderState::kUnknown;
      return;
    }
    PrintCodeAndMessage(root);
  });
  return result;
}

bool LoadAllOrders(const BinanceSpotDialect& dialect) {
  const std::string name = Named("LoadAllOrders", dialect);
  OperationStart(name, false);
  bool result = false;
  OperationGuard(name, [&] {
    const HttpResponse response = SignedRequest(dialect, "GET", dialect.open_orders_path, "symbol=" + CheckedSymbol());
    if (!Answered200(response)) {
      PrintBinanceError(response);
      return;
    }
    const Json orders = ParseJson(response.body);
    // Built aside and swapped in only when the whole list was read, so a bad answer
    // never leaves the engine with half its orders.
    std::vector<std::string> buy_orders;
    std::vector<std::string> sell_orders;
    std::vector<std::string> client_order_ids;
    for (size_t i = 0; i < JsonCount(orders); ++i) {
      const Json& order = JsonGet(orders, JsonIndex(i));
      if (!InCycle(order)) continue;
      const std::string side = JsonGetText(order, "side");
      if (side != "BUY" && side != "SELL") continue;
      (side == "BUY" ? buy_orders : sell_orders).push_back(JsonGetText(order, "orderId"));
      client_order_ids.push_back(LenientText(order, "clientOrderId"));
    }
    BUY_ORDERS = std::move(buy_orders);
    SELL_ORDERS = std::move(sell_orders);
    LISTED_CLIENT_ORDER_IDS = std::move(client_order_ids);
    result = true;
    ConsoleSetColor(kLightGreen);
    ConsoleWriteLine(" >>> Load all orders complete");
    ConsoleWriteLine(" Open Buy : " + FormatInt(static_cast<int64_t>(BUY_ORDERS.size())));
    ConsoleWriteLine(" Open Sell : " + FormatInt(static_cast<int64_t>(SELL_ORDERS.size())));
    ConsoleWriteLine("");
  });
  return result;
}

bool LoadProfit(const BinanceSpotDialect& dialect) {
  const std::string name = Named("LoadProfit", dialect);
  OperationStart(name);
  LAST_PROFIT = 0;
  bool result = false;
  OperationGuard(name, [&] {
    const std::optional<Json> trades = TradesOfCycle(dialect);
    if (!trades) return;
    double profit = 0;
    if (CycleProfit(CycleFills(dialect, *trades), 8, profit)) {
      LAST_PROFIT = profit;
    } else {
      ConsoleWriteLine(" ! No found profit");
    }
    result = true;
  });
  return result;
}

}  // namespace binance_style_spot
