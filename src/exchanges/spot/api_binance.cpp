// Binance spot: market data and symbol rules (public), account and orders (signed).
#include "exchanges/spot/api_binance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "bot/var_bot.h"
#include "exchanges/binance_style.h"
#include "exchanges/exchange_operation.h"
#include "exchanges/spot_fills.h"
#include "platform/console.h"
#include "platform/number_text.h"

namespace {

constexpr std::string_view kExchangeInfoPath = "/api/v3/exchangeInfo";
constexpr std::string_view kKlinesPath = "/api/v3/klines";
constexpr std::string_view kDepthPath = "/api/v3/depth";
constexpr std::string_view kAccountPath = "/api/v3/account";
constexpr std::string_view kOpenOrdersPath = "/api/v3/openOrders";
constexpr std::string_view kOrderPath = "/api/v3/order";
constexpr std::string_view kMyTradesPath = "/api/v3/myTrades";

std::string Host() { return ExchangeHost("BINANCE"); }

bool Answered200(const HttpResponse& response) { return response.completed && response.status == 200; }

HttpResponse PublicRequest(const std::string& path_and_query) {
  return PublicGet(Host(), path_and_query, HttpProfileFull);
}

HttpResponse SignedRequest(std::string_view method, std::string_view path, std::string_view params) {
  const BinanceAccount account{Host(), BINANCE_KEY, SECRET_BINANCE, HttpProfileFull, SignatureForm::kSpot};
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
std::optional<Json> TradesOfCycle() {
  const std::string symbol = "symbol=" + CheckedSymbol();
  const std::string limit = "&limit=" + FormatInt(static_cast<int64_t>(kTradePage));
  std::string params = symbol + "&startTime=" + FormatInt(TIME_FIRST_ORDER) + limit;
  Json trades = Json::array();
  for (;;) {
    const HttpResponse response = SignedRequest("GET", kMyTradesPath, params);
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
std::vector<SpotFill> CycleFills(const Json& trades) {
  std::vector<SpotFill> fills;
  for (size_t i = 0; i < JsonCount(trades); ++i) {
    const Json& node = JsonGet(trades, JsonIndex(i));
    if (!InCycle(node)) continue;
    // The next cycle begins after the newest of these trades.
    NEWEST_TRADE_TIME = std::max(NEWEST_TRADE_TIME, JsonGetInt64(node, "time"));
    fills.push_back({JsonGetBool(node, "isBuyer"), JsonGetFloat(node, "qty"), JsonGetFloat(node, "quoteQty"),
                     JsonGetFloat(node, "price"), JsonGetFloat(node, "commission"),
                     JsonGetText(node, "commissionAsset")});
  }
  return fills;
}

std::vector<std::string>& OrdersOfSide(const std::string& side) { return side == "BUY" ? BUY_ORDERS : SELL_ORDERS; }

}  // namespace

bool GetLimitBinance() {
  OperationStart("GetLimitBinance", false);
  bool result = false;
  OperationGuard("GetLimitBinance", [&] {
    const HttpResponse response =
        PublicRequest(std::string(kExchangeInfoPath) + "?symbol=" + CheckedSymbol());
    if (!Answered200(response)) {
      PrintBinanceError(response);
      return;
    }
    const Json root = ParseJson(response.body);
    const Json& filters = JsonGet(root, "symbols[0].filters");
    const Json& notional = FilterOfType(filters, {"NOTIONAL", "MIN_NOTIONAL"});
    MIN_VAL_1 = JsonGetFloat(notional, "minNotional");
    const Json& lot_size = FilterOfType(filters, {"LOT_SIZE"});
    MIN_VAL_2 = JsonGetFloat(lot_size, "minQty");
    DEC_MIN_VAL_1 = JsonGetInt32(notional, "avgPriceMins");
    DEC_PRICE = StepDecimals(JsonGetText(FilterOfType(filters, {"PRICE_FILTER"}), "tickSize"), DEC_PRICE);
    DEC_MIN_VAL_2 = StepDecimals(JsonGetText(lot_size, "minQty"), DEC_MIN_VAL_2);
    result = true;
  });
  return result;
}

bool GetRsiBinance(const std::string& interval, int32_t length) {
  OperationStart("GetRsiBinance");
  bool result = false;
  const bool no_error = OperationGuard("GetRsiBinance", [&] {
        // The candle intervals Binance spot knows; anything else never reaches the URL.
    RequireOneOf(interval, {"1s", "1m", "3m", "5m", "15m", "30m", "1h", "2h", "4h", "6h", "8h", "12h", "1d", "3d", "1w", "1M"},
                 "candle interval");
    const int64_t wanted = static_cast<int64_t>(length) + 2;
    const HttpResponse response = PublicRequest(std::string(kKlinesPath) + "?symbol=" + CheckedSymbol() +
                                                "&limit=" + FormatInt(wanted) + "&interval=" + interval);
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

bool GetMarketPriceBinance() {
  OperationStart("GetMarketPriceBinance");
  bool result = false;
  OperationGuard("GetMarketPriceBinance", [&] {
    const HttpResponse response = PublicRequest(std::string(kDepthPath) + "?limit=5&symbol=" + CheckedSymbol());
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

bool GetBalanceBinance() {
  OperationStart("GetBalanceBinance");
  bool result = false;
  OperationGuard("GetBalanceBinance", [&] {
    const HttpResponse response = SignedRequest("GET", kAccountPath, "");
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

void SearchOrderBinance(std::string& status, const std::string& side) {
  OperationStart("SearchOrderBinance");
  status = "FALSE";
  OperationGuard("SearchOrderBinance", [&] {
    const HttpResponse response = SignedRequest("GET", kOpenOrdersPath, "symbol=" + CheckedSymbol());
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

void CancelOrderBinance(std::string& status, const std::string& order_id) {
  OperationStart("CancelOrderBinance");
  status = "NO";
  OperationGuard("OrderCancelBinance", [&] {
    RequireOrderId(order_id);
    const HttpResponse response =
        SignedRequest("DELETE", kOrderPath, "symbol=" + CheckedSymbol() + "&orderId=" + order_id);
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

double GetHistoryBinance() {
  OperationStart("GetHistoryBinance");
  double result = -1.0;
  OperationGuard("GetHistoryBinance", [&] {
    const std::optional<Json> trades = TradesOfCycle();
    if (!trades) return;
    // Binance's take-profit keeps 0.2 % more than PROFIT for the fees.
    result = CycleTakeProfitPrice(CycleFills(*trades), PROFIT + 0.2);
  });
  return result;
}

void CheckOrderBinance(std::string& status, const std::string& order_id) {
  OperationStart("CheckOrderBinance");
  status = "FALSE";
  OperationGuard("CheckOrderBinance", [&] {
    RequireOrderId(order_id);
    const HttpResponse response =
        SignedRequest("GET", kOrderPath, "symbol=" + CheckedSymbol() + "&orderId=" + order_id);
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

void CreateOrderBinance(std::string& status, const std::string& order_type, const std::string& side,
                        const std::string& quantity, const std::string& price, const std::string& client_order_id) {
  OperationStart("CreateOrderBinance");
  // An order that is never sent is not placed.
  status = "NO";
  OperationGuard("OrderCreateBinance", [&] {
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
    const HttpResponse response = SignedRequest("POST", kOrderPath, params);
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

void FindOrderBinance(std::string& status, const std::string& client_order_id) {
  OperationStart("FindOrderBinance");
  status = "FALSE";
  OperationGuard("FindOrderBinance", [&] {
    RequireOrderId(client_order_id);
    const HttpResponse response =
        SignedRequest("GET", kOrderPath, "symbol=" + CheckedSymbol() + "&origClientOrderId=" + client_order_id);
    if (!response.completed) return;
    const Json root = ParseJson(response.body);
    if (response.status == 200) {
      const Json& order_id = JsonGet(root, "orderId");
      if (!order_id.is_null()) status = JsonText(order_id);
      return;
    }
    if (response.status != 400) return;
    if (JsonGet(root, "code").is_null()) return;
    PrintCodeAndMessage(root);
    if (JsonGetInt32(root, "code") == kOrderDoesNotExist) status = "NO";
  });
}

bool LoadAllOrdersBinance() {
  OperationStart("LoadAllOrdersBinance", false);
  bool result = false;
  OperationGuard("LoadAllOrdersBinance", [&] {
    const HttpResponse response = SignedRequest("GET", kOpenOrdersPath, "symbol=" + CheckedSymbol());
    if (!Answered200(response)) {
      PrintBinanceError(response);
      return;
    }
    const Json orders = ParseJson(response.body);
    // Built aside and swapped in only when the whole list was read, so a bad answer
    // never leaves the engine with half its orders.
    std::vector<std::string> buy_orders;
    std::vector<std::string> sell_orders;
    for (size_t i = 0; i < JsonCount(orders); ++i) {
      const Json& order = JsonGet(orders, JsonIndex(i));
      if (!InCycle(order)) continue;
      const std::string side = JsonGetText(order, "side");
      if (side == "BUY") buy_orders.push_back(JsonGetText(order, "orderId"));
      if (side == "SELL") sell_orders.push_back(JsonGetText(order, "orderId"));
    }
    BUY_ORDERS = std::move(buy_orders);
    SELL_ORDERS = std::move(sell_orders);
    result = true;
    ConsoleSetColor(kLightGreen);
    ConsoleWriteLine(" >>> Load all orders complete");
    ConsoleWriteLine(" Open Buy : " + FormatInt(static_cast<int64_t>(BUY_ORDERS.size())));
    ConsoleWriteLine(" Open Sell : " + FormatInt(static_cast<int64_t>(SELL_ORDERS.size())));
    ConsoleWriteLine("");
  });
  return result;
}

bool LoadProfitBinance() {
  OperationStart("LoadProfitBinance");
  LAST_PROFIT = 0;
  bool result = false;
  OperationGuard("LoadProfitBinance", [&] {
    const std::optional<Json> trades = TradesOfCycle();
    if (!trades) return;
    double profit = 0;
    if (CycleProfit(CycleFills(*trades), profit)) {
      LAST_PROFIT = profit;
    } else {
      ConsoleWriteLine(" ! No found profit");
    }
    result = true;
  });
  return result;
}
