// Bybit spot over the v5 interface. Every answer is read by its "retCode" first: Bybit
// refuses with status 200, so a non-zero code is a failure of the operation (its two
// exchange-error lines printed, nothing written), except the "already gone" codes a
// cancel or a check names.
#include "exchanges/spot/api_bybit.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "state/var_bot.h"
#include "exchanges/binance_style.h"
#include "exchanges/bybit_v5.h"
#include "exchanges/exchange_operation.h"
#include "exchanges/spot_fills.h"
#include "platform/console.h"
#include "platform/number_text.h"

namespace {

constexpr std::string_view kInstrumentsPath = "/v5/market/instruments-info";
constexpr std::string_view kKlinePath = "/v5/market/kline";
constexpr std::string_view kOrderbookPath = "/v5/market/orderbook";
constexpr std::string_view kWalletPath = "/v5/account/wallet-balance";
constexpr std::string_view kCreatePath = "/v5/order/create";
constexpr std::string_view kCancelPath = "/v5/order/cancel";
constexpr std::string_view kRealtimePath = "/v5/order/realtime";
constexpr std::string_view kExecutionPath = "/v5/execution/list";

// The User-Agent of the order check and of the cycle's fill reads.
constexpr std::string_view kLegacyUserAgent = "Mozilla/4.0 (compatible; Vexlor)";

// Spot codes of an order that is already gone: "Order does not exist.", "Order has been
// cancelled", "Order has been filled".
constexpr int64_t kOrderNotExists = 170213;
constexpr int64_t kOrderCancelled = 170142;
constexpr int64_t kOrderFilled = 170139;

// 7-day windows of one fill read (over two years): a bound that a broken clock cannot
// turn into an endless read.
constexpr int kMostWeeks = 110;
constexpr int64_t kWeekMs = 7LL * 24 * 3600 * 1000;
// Reads of a finished cycle that find no fills before its profit is reported as none.
constexpr int kEmptyProfitReads = 5;

std::string SpotQuery() { return "category=spot&symbol=" + CheckedSymbol(); }

// The account's open orders of the pair, 50 a page.
bool ForEachOpenOrder(const std::function<void(const Json&)>& visit) {
  return BybitForEachListed(kRealtimePath, SpotQuery() + "&limit=50", "", visit);
}

// An open ladder or take-profit order of this cycle: never a conditional order the user
// set on the pair.
bool InCycle(const Json& order) {
  return JsonGetInt64(order, "createdTime") >= TIME_FIRST_ORDER && !BybitIsConditional(order);
}

SpotFill ReadFill(const Json& execution) {
  const std::string side = JsonGetText(execution, "side");
  if (side != "Buy" && side != "Sell") throw std::runtime_error("fill side \"" + side + "\" is not Buy or Sell");
  return {side == "Buy",
          JsonGetFloat(execution, "execQty"),
          JsonGetFloat(execution, "execValue"),
          JsonGetFloat(execution, "execPrice"),
          JsonGetFloat(execution, "execFee"),
          JsonGetText(execution, "feeCurrency"),
          JsonGetInt64(execution, "execTime")};
}

// The account's fills of the pair since the cycle began: the execution list from the
// cycle's start in 7-day windows (the most one read covers), every page of each. A fill
// that two windows both list counts once.
bool ReadCycleFills(std::vector<SpotFill>& fills) {
  const int64_t now = NowUtcMs();
  std::set<std::string> seen;
  int64_t start = TIME_FIRST_ORDER;
  for (int week = 0; start <= now; ++week, start += kWeekMs) {
    if (week == kMostWeeks) throw std::runtime_error("the cycle is older than the fill history reaches");
    const std::string query = SpotQuery() + "&startTime=" + FormatInt(start) + "&limit=100";
    const bool read = BybitForEachListed(kExecutionPath, query, kLegacyUserAgent, [&](const Json& execution) {
      const int64_t exec_time = JsonGetInt64(execution, "execTime");
      if (exec_time < TIME_FIRST_ORDER) return;
      if (!seen.insert(JsonGetText(execution, "execId")).second) return;
      // The next cycle begins after the newest of these fills.
      NEWEST_TRADE_TIME = std::max(NEWEST_TRADE_TIME, exec_time);
      fills.push_back(ReadFill(execution));
    });
    if (!read) return false;
  }
  return true;
}

// The order's state as the engines ask for it: "YES" while open, "NO" once final, "FALSE"
// for a state this client does not know.
std::string OpenWord(const std::string& order_status) {
  for (std::string_view open : {"New", "PartiallyFilled", "Untriggered", "Triggered", "Active"})
    if (order_status == open) return "YES";
  for (std::string_view final_state : {"Filled", "Cancelled", "PartiallyFilledCanceled", "Rejected", "Deactivated"})
    if (order_status == final_state) return "NO";
  return "FALSE";
}

std::vector<std::string>& OrdersOfSide(const std::string& side) { return side == "BUY" ? BUY_ORDERS : SELL_ORDERS; }

}  // namespace

bool GetLimitBybit() {
  OperationStart("GetLimitBybit", false);
  bool result = false;
  OperationGuard("GetLimitBybit", [&] {
    const std::string symbol = CheckedSymbol();
    BybitAnswer answer;
    if (!ReadBybitAnswer(BybitPublicGet(std::string(kInstrumentsPath) + "?" + SpotQuery()), answer)) return;
    if (!answer.ok()) {
      PrintBybitError(answer);
      return;
    }
    bool listed = false;
    for (const Json& item : BybitList(answer.root)) {
      if (JsonGetText(item, "symbol") != symbol) continue;
      MIN_VAL_1 = JsonGetFloat(item, "lotSizeFilter.minOrderAmt");
      MIN_VAL_2 = JsonGetFloat(item, "lotSizeFilter.minOrderQty");
      DEC_MIN_VAL_1 = StepDecimals(JsonGetText(item, "lotSizeFilter.quotePrecision"), DEC_MIN_VAL_1);
      DEC_PRICE = StepDecimals(JsonGetText(item, "priceFilter.tickSize"), DEC_PRICE);
      // Spot quantities go in steps of basePrecision; minOrderQty is no longer checked for
      // spot and may be written with other decimals.
      DEC_MIN_VAL_2 = StepDecimals(JsonGetText(item, "lotSizeFilter.basePrecision"), DEC_MIN_VAL_2);
      listed = true;
    }
    // Trading with the rules of no symbol would cut every price to whole units.
    if (!listed) throw std::runtime_error("symbol " + symbol + " is not listed");
    result = true;
  });
  return result;
}

bool GetRsiBybit(const std::string& interval, int32_t length) {
  OperationStart("GetRsiBybit");
  bool result = false;
  const bool no_error = OperationGuard("GetRsiBybit", [&] {
    const std::string query = SpotQuery() + "&interval=" + BybitKlineInterval(interval) +
                              "&limit=" + FormatInt(static_cast<int64_t>(length) + 2);
    BybitAnswer answer;
    if (!ReadBybitAnswer(BybitPublicGet(std::string(kKlinePath) + "?" + query), answer)) return;
    if (!answer.ok()) {
      PrintBybitError(answer);
      // Refused for good: no signal (below) rather than a repeat for ever.
      ThrowIfRefusedForGood(answer);
      return;
    }
    // v5 lists the newest candle first; the RSI windows run from old to new.
    Json candles = BybitList(answer.root);
    std::reverse(candles.begin(), candles.end());
    CalcRsiFromCandles(candles, length);
    result = true;
  });
  if (!no_error) {
    SetNoRsiSignal();
    return true;
  }
  return result;
}

bool GetMarketPriceBybit() {
  OperationStart("GetMarketPriceBybit");
  bool result = false;
  OperationGuard("GetMarketPriceBybit", [&] {
    BybitAnswer answer;
    if (!ReadBybitAnswer(BybitPublicGet(std::string(kOrderbookPath) + "?" + SpotQuery() + "&limit=1"), answer)) return;
    if (!answer.ok()) {
      PrintBybitError(answer);
      return;
    }
    const double bid = JsonGetFloat(answer.root, "result.b[0][0]");
    const double ask = JsonGetFloat(answer.root, "result.a[0][0]");
    BIDS = bid;
    ASKS = ask;
    result = true;
  });
  return result;
}

bool BalanceBybit() {
  OperationStart("BalanceBybit");
  bool result = false;
  OperationGuard("BalanceBybit", [&] {
    CheckedSymbol();
    BybitAnswer answer;
    if (!BybitSignedRead(kWalletPath, "accountType=UNIFIED&coin=" + QUOTE_ASSET + "," + BASE_ASSET, answer)) return;
    const Json& coins = JsonGet(BybitList(answer.root), "[0].coin");
    if (!coins.is_array()) throw std::runtime_error("\"result.list[0].coin\" is not a list");
    // A coin the account does not hold may be left out of the answer: its balance is 0.
    double quote = 0;
    double base = 0;
    for (const Json& coin : coins) {
      const std::string name = JsonGetText(coin, "coin");
      if (name == QUOTE_ASSET) quote = BybitFreeAmount(coin);
      if (name == BASE_ASSET) base = BybitFreeAmount(coin);
    }
    QUOTE_BALANCE = quote;
    BASE_BALANCE = base;
    result = true;
  });
  return result;
}

void CreateOrderBybit(std::string& status, const std::string& order_type, const std::string& side,
                      const std::string& quantity, const std::string& price, const std::string& client_order_id) {
  OperationStart("CreateOrderBybit");
  // An order that is never sent is not placed.
  status = "NO";
  OperationGuard("CreateOrderBybit", [&] {
    RequireOneOf(order_type, {"LIMIT", "MARKET"}, "Order type");
    RequireOneOf(side, {"Buy", "Sell"}, "Side");
    RequireDecimalText(quantity);
    // A limit order names its price, a market order none.
    if ((order_type == "LIMIT") == price.empty()) throw std::runtime_error("order type and price do not agree");
    if (!price.empty()) RequireDecimalText(price);
    RequireOrderLinkId(client_order_id);
    nlohmann::ordered_json body;
    body["category"] = "spot";
    if (!client_order_id.empty()) body["orderLinkId"] = client_order_id;
    body["orderType"] = price.empty() ? "Market" : "Limit";
    if (!price.empty()) body["price"] = price;
    body["qty"] = quantity;
    body["side"] = side;
    body["symbol"] = CheckedSymbol();
    if (!price.empty()) body["timeInForce"] = "GTC";
    // From here until Bybit answers, the order may or may not stand.
    status = "FALSE";
    status = BybitCreateOutcome(BybitSignedRequest("POST", kCreatePath, body.dump()), kBybitSpotDuplicateLinkId);
  });
}

void CancelOrderBybit(std::string& status, const std::string& order_id) {
  OperationStart("CancelOrderBybit");
  status = "NO";
  OperationGuard("CancelOrderBybit", [&] {
    RequireOrderId(order_id);
    nlohmann::ordered_json body;
    body["category"] = "spot";
    body["orderId"] = order_id;
    // Bybit refuses a cancel without the symbol in every category.
    body["symbol"] = CheckedSymbol();
    BybitAnswer answer;
    if (!ReadBybitAnswer(BybitSignedRequest("POST", kCancelPath, body.dump()), answer)) return;
    if (answer.ok()) {
      if (BybitOrderId(answer.root, "result.orderId") == order_id) status = "YES";
      return;
    }
    // Cancelled before, filled, or unknown: nothing is left to cancel.
    if (answer.ret_code == kOrderNotExists || answer.ret_code == kOrderCancelled || answer.ret_code == kOrderFilled)
      status = "YES";
    PrintBybitError(answer);
  });
}

void CheckOrderBybit(std::string& status, const std::string& order_id) {
  OperationStart("CheckOrderBybit");
  status = "FALSE";
  OperationGuard("CheckOrderBybit", [&] {
    RequireOrderId(order_id);
    HttpResponse response =
        BybitSignedRequest("GET", kRealtimePath, "category=spot&orderId=" + order_id, kLegacyUserAgent);
    // A 400 answer is read like a 200 one.
    if (response.completed && response.status == 400) response.status = 200;
    BybitAnswer answer;
    if (!ReadBybitAnswer(response, answer)) return;
    if (!answer.ok()) {
      if (answer.ret_code == kOrderNotExists) status = "NO";
      PrintBybitError(answer);
      return;
    }
    // A query by id lists the order whatever its state; an order it no longer lists is
    // long closed.
    const Json& orders = BybitList(answer.root);
    status = orders.empty() ? "NO" : OpenWord(JsonGetText(orders[0], "orderStatus"));
  });
}

void SearchOrderBybit(std::string& status, const std::string& side) {
  OperationStart("SearchOrderBybit");
  status = "FALSE";
  OperationGuard("SearchOrderBybit", [&] {
    const std::string bybit_side = side == "BUY" ? "Buy" : side == "SELL" ? "Sell" : "";
    // The most recently created open order of the side in this cycle.
    std::string found_id;
    int64_t found_time = -1;
    const bool read = ForEachOpenOrder([&](const Json& order) {
      if (bybit_side.empty() || !InCycle(order) || JsonGetText(order, "side") != bybit_side) return;
      const int64_t created = JsonGetInt64(order, "createdTime");
      if (created <= found_time) return;
      found_time = created;
      found_id = BybitOrderId(order, "orderId");
    });
    if (!read) return;
    // "NO" only once every page was read.
    status = "NO";
    if (found_id.empty()) return;
    const std::vector<std::string>& placed = OrdersOfSide(side);
    if (placed.empty()) {
      status = found_id;
    } else if (placed.back() == found_id) {
      ConsoleWriteLine(" !" + placed.back() + "=" + found_id);
    } else {
      ConsoleWriteLine(" !" + placed.back() + "<>" + found_id);
      status = found_id;
    }
  });
}

void FindOrderBybit(std::string& status, const std::string& client_order_id) {
  OperationStart("FindOrderBybit");
  status = "FALSE";
  OperationGuard("FindOrderBybit", [&] { status = BybitFindByLinkId(SpotQuery(), client_order_id); });
}

bool LoadAllOrdersBybit() {
  OperationStart("LoadAllOrdersBybit");
  bool result = false;
  OperationGuard("LoadAllOrdersBybit", [&] {
    // Built aside and swapped in only when every page was read, so a bad answer never
    // leaves the engine with half its orders.
    std::vector<std::string> buy_orders;
    std::vector<std::string> sell_orders;
    std::vector<std::string> client_order_ids;
    const bool read = ForEachOpenOrder([&](const Json& order) {
      if (!InCycle(order)) return;
      const std::string side = JsonGetText(order, "side");
      if (side != "Buy" && side != "Sell") return;
      (side == "Buy" ? buy_orders : sell_orders).push_back(BybitOrderId(order, "orderId"));
      client_order_ids.push_back(LenientText(order, "orderLinkId"));
    });
    if (!read) return;
    BUY_ORDERS = std::move(buy_orders);
    SELL_ORDERS = std::move(sell_orders);
    LISTED_CLIENT_ORDER_IDS = std::move(client_order_ids);
    result = true;
    ConsoleWriteLine(" >>> Load all orders complete");
    ConsoleWriteLine(" Open Buy : " + FormatInt(static_cast<int64_t>(BUY_ORDERS.size())));
    ConsoleWriteLine(" Open Sell : " + FormatInt(static_cast<int64_t>(SELL_ORDERS.size())));
  });
  return result;
}

double GetHistoryBybit() {
  OperationStart("GetHistoryBybit");
  double result = -1.0;
  OperationGuard("GetHistoryBybit", [&] {
    std::vector<SpotFill> fills;
    if (ReadCycleFills(fills)) result = CycleTakeProfitPrice(fills, PROFIT, ShortSales::kGrossProceeds);
  });
  return result;
}

namespace {

// Consecutive reads of one cycle that found no profit; fills may reach the list late.
struct EmptyProfitReads {
  int64_t cycle = 0;
  int count = 0;
};
EmptyProfitReads empty_profit_reads;

}  // namespace

bool LoadProfitBybit() {
  OperationStart("LoadProfitBybit");
  LAST_PROFIT = 0;
  bool result = false;
  OperationGuard("LoadProfitBybit", [&] {
    std::vector<SpotFill> fills;
    if (!ReadCycleFills(fills)) return;
    if (empty_profit_reads.cycle != TIME_FIRST_ORDER) empty_profit_reads = {TIME_FIRST_ORDER, 0};
    double profit = 0;
    if (CycleProfit(fills, 8, profit)) {
      LAST_PROFIT = profit;
      empty_profit_reads.count = 0;
      result = true;
    } else if (++empty_profit_reads.count >= kEmptyProfitReads) {
      // The engine repeats this read until it succeeds; a cycle whose fills never show
      // ends with no profit rather than never.
      ConsoleWriteLine(" ! No found profit");
      empty_profit_reads.count = 0;
      result = true;
    }
  });
  return result;
}

OrderLookup GetOrderStateBybit(const std::string& order_id, const std::string& client_order_id) {
  OperationStart("GetOrderStateBybit");
  OrderLookup result;
  OperationGuard("GetOrderStateBybit",
                 [&] { result = BybitOrderState(SpotQuery(), kOrderNotExists, order_id, client_order_id); });
  return result;
}
