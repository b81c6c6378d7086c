// The Binance-style spot operations: market data and symbol rules (public), account and
// orders (signed), for every exchange that speaks the dialect.
#include "exchanges/binance_style_spot.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include "bot/var_bot.h"
#include "exchanges/binance_style.h"
#include "exchanges/exchange_operation.h"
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

// Half away from zero, as the profit of a cycle is reported.
double Round8(double value) {
  const double scaled = value * 1e8;
  return std::trunc(value >= 0 ? scaled + 0.5 : scaled - 0.5) / 1e8;
}

// The largest page of trades the exchange answers.
constexpr size_t kTradePage = 1000;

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

struct Trade {
  bool is_buyer;
  double qty;
  double quote_qty;
  double commission;
  std::string commission_asset;
  const Json* node;
};

Trade ReadTrade(const BinanceSpotDialect& dialect, const Json& node) {
  return {JsonGetBool(node, dialect.buyer_member), JsonGetFloat(node, "qty"),
          JsonGetFloat(node, "quoteQty"),          JsonGetFloat(node, "commission"),
          JsonGetText(node, "commissionAsset"),    &node};
}

bool InCycle(const Json& node) { return JsonGetInt64(node, "time") >= TIME_FIRST_ORDER; }

// A fee paid in the base asset, in quote units at the trade's own price.
double BaseFeeInQuote(const Trade& trade) { return trade.commission * JsonGetFloat(*trade.node, "price"); }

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
    const std::optional<Json> read = TradesOfCycle(dialect);
    if (!read) return;
    const Json& trades = *read;
    double quote = 0;  // quote spent (long) or received (short), net
    double base = 0;   // coins bought (long) or sold (short), net
    for (size_t i = 0; i < JsonCount(trades); ++i) {
      const Json& node = JsonGet(trades, JsonIndex(i));
      if (!InCycle(node)) continue;
      const Trade trade = ReadTrade(dialect, node);
      const bool base_fee = trade.commission_asset == BASE_ASSET;
      if (DIRECTION == "L" && trade.is_buyer) {
        // A fee in the base asset is taken from the coins received.
        base += trade.qty;
        if (base_fee) base -= trade.commission;
        quote += trade.quote_qty;
      } else if (DIRECTION == "L") {
        base -= trade.qty;
        quote -= trade.quote_qty;
        if (base_fee) quote -= BaseFeeInQuote(trade);
      } else if (DIRECTION == "S" && !trade.is_buyer) {
        quote += trade.quote_qty;
        base += trade.qty;
        if (trade.commission_asset == QUOTE_ASSET) quote -= trade.commission;
        if (base_fee) quote -= BaseFeeInQuote(trade);
      } else if (DIRECTION == "S") {
        quote -= trade.quote_qty;
        base -= trade.qty;
        if (base_fee) base += trade.commission;
      }
    }
    if (DIRECTION == "L" && quote > 0 && base > 0) {
      result = CutDec((quote + quote * (PROFIT + 0.2) / 100) / base, DEC_PRICE);
    } else if (DIRECTION == "S") {
      quote = std::fabs(quote);
      base = std::fabs(base);
      if (quote > 0 && base > 0) result = CutDec(quote / (base * PROFIT / 100 + base), DEC_PRICE);
    }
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
    if (!has_status && JsonInt32(*code) == -2013) status = "NO";
    PrintCodeAndMessage(root);
  });
}

void CreateOrder(const BinanceSpotDialect& dialect, std::string& status, const std::string& order_type,
                 const std::string& side, const std::string& quantity, const std::string& price,
                 const std::string& /*client_order_id*/) {
  OperationStart(Named("CreateOrder", dialect));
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
    const HttpResponse response = SignedRequest(dialect, "POST", dialect.order_path, params);
    if (!response.completed) return;
    if (response.status == 200) {
      const Json root = ParseJson(response.body);
      const Json& order_id = JsonGet(root, "orderId");
      if (!order_id.is_null()) status = JsonText(order_id);
    } else if (response.status == 400) {
      const Json root = ParseJson(response.body);
      if (!JsonGet(root, "code").is_null()) PrintCodeAndMessage(root);
    }
  });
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

bool LoadProfit(const BinanceSpotDialect& dialect) {
  const std::string name = Named("LoadProfit", dialect);
  OperationStart(name);
  LAST_PROFIT = 0;
  bool result = false;
  OperationGuard(name, [&] {
    const std::optional<Json> read = TradesOfCycle(dialect);
    if (!read) return;
    const Json& trades = *read;
    double bought = 0;  // long: quote spent; short: coins bought back
    double sold = 0;    // long: quote received net of quote fees; short: coins sold
    for (size_t i = 0; i < JsonCount(trades); ++i) {
      const Json& node = JsonGet(trades, JsonIndex(i));
      if (!InCycle(node)) continue;
      const Trade trade = ReadTrade(dialect, node);
      if (DIRECTION == "L" && trade.is_buyer) {
        bought += trade.quote_qty;
      } else if (DIRECTION == "L") {
        sold += trade.quote_qty;
        if (trade.commission_asset == QUOTE_ASSET) sold -= trade.commission;
      } else if (DIRECTION == "S" && trade.is_buyer) {
        bought += Round8(trade.qty);
      } else if (DIRECTION == "S") {
        sold += Round8(trade.qty);
      }
    }
    if (DIRECTION == "L" && sold != 0 && bought != 0) {
      LAST_PROFIT = Round8(sold - bought);
    } else if (DIRECTION == "S" && sold != 0 && bought != 0) {
      LAST_PROFIT = Round8(bought - sold);
    } else {
      ConsoleWriteLine(" ! No found profit");
    }
    result = true;
  });
  return result;
}

}  // namespace binance_style_spot
