// Bybit USDT perpetuals over the v5 interface, category "linear". As on spot, every answer
// is read by its "retCode" first: Bybit refuses with status 200, so a non-zero code is a
// failure (the two exchange-error lines printed, nothing written) except the "not
// modified" and "already gone" codes each operation names.
#include "exchanges/futures/api_bybit_futures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "state/var_bot.h"
#include "exchanges/binance_style.h"
#include "exchanges/bybit_v5.h"
#include "exchanges/exchange_operation.h"
#include "platform/console.h"
#include "platform/number_text.h"

namespace {

constexpr std::string_view kSwitchModePath = "/v5/position/switch-mode";
constexpr std::string_view kSetLeveragePath = "/v5/position/set-leverage";
constexpr std::string_view kSwitchIsolatedPath = "/v5/position/switch-isolated";
constexpr std::string_view kAccountInfoPath = "/v5/account/info";
// unifiedMarginStatus of a classic (not unified) account.
constexpr int64_t kClassicAccount = 1;
constexpr std::string_view kPositionPath = "/v5/position/list";
constexpr std::string_view kTickersPath = "/v5/market/tickers";
constexpr std::string_view kInstrumentsPath = "/v5/market/instruments-info";
constexpr std::string_view kKlinePath = "/v5/market/kline";
constexpr std::string_view kWalletPath = "/v5/account/wallet-balance";
constexpr std::string_view kCreatePath = "/v5/order/create";
constexpr std::string_view kCancelPath = "/v5/order/cancel";
constexpr std::string_view kCancelAllPath = "/v5/order/cancel-all";
constexpr std::string_view kRealtimePath = "/v5/order/realtime";

// "Order does not exist".
constexpr int64_t kOrderNotExists = 110001;
// Codes of an order that is already gone: "Order does not exist", "order not exists or too
// late to cancel", "The order has been filled or cancelled".
constexpr int64_t kOrderGoneCodes[] = {kOrderNotExists, 110008, 110010};

using Codes = std::initializer_list<int64_t>;

bool OneOf(int64_t code, Codes codes) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

std::string LinearQuery() { return "category=linear&symbol=" + CheckedSymbol(); }

bool IsHedge() {
  RequireOneOf(POSITION_MODE, {"OneWay", "Hedge"}, "Position mode");
  return POSITION_MODE == "Hedge";
}

std::string CreditText() {
  if (CREDIT < 1) throw std::runtime_error("CREDIT " + FormatInt(CREDIT) + " is below 1");
  return FormatInt(CREDIT);
}

// Where a set-up call ended: done, to be asked again, or refused for good (the reason).
struct SetUpOutcome {
  bool done = false;
  std::string refusal;
};

// A refusal of a set-up call: its two lines; a refusal that asking again cannot change
// (anything but the time window, the rate limit and the server-side failures) ends the
// start instead of repeating for ever.
void RefuseSetUp(const BybitAnswer& answer, std::string_view path, SetUpOutcome& outcome) {
  PrintBybitError(answer);
  if (BybitPassingRefusal(answer.ret_code) || answer.ret_code == kBybitTimeWindow) return;
  outcome.refusal = "Bybit refused " + std::string(path) + " (retCode " + FormatInt(answer.ret_code) +
                    "); the account cannot be set up for the bot";
}

// A set-up call: the answer's message line always; done for retCode 0 and the codes that
// say the account is already as asked (or cannot be changed and need not be).
void SetUpCall(std::string_view path, const nlohmann::ordered_json& body, Codes also_done, SetUpOutcome& outcome) {
  BybitAnswer answer;
  if (!ReadBybitAnswer(BybitSignedRequest("POST", path, body.dump()), answer)) return;
  ConsoleWriteLine(" MSG : " + answer.ret_msg);
  if (answer.ok() || OneOf(answer.ret_code, also_done))
    outcome.done = true;
  else
    RefuseSetUp(answer, path, outcome);
}

// The set-up operation's result; a refusal for good leaves the operation and ends the start.
bool SetUpResult(const SetUpOutcome& outcome) {
  if (!outcome.refusal.empty()) throw std::runtime_error(outcome.refusal);
  return outcome.done;
}

// A signed POST answered with retCode 0; false (the refusal printed) otherwise.
bool SignedPost(std::string_view path, const nlohmann::ordered_json& body, BybitAnswer& answer) {
  if (!ReadBybitAnswer(BybitSignedRequest("POST", path, body.dump()), answer)) return false;
  if (answer.ok()) return true;
  PrintBybitError(answer);
  return false;
}

// A public read answered with retCode 0; false (the refusal printed) otherwise.
bool PublicRead(std::string_view path, const std::string& query, BybitAnswer& answer) {
  if (!ReadBybitAnswer(BybitPublicGet(std::string(path) + "?" + query), answer)) return false;
  if (answer.ok()) return true;
  PrintBybitError(answer);
  return false;
}

bool OpenStatus(const std::string& status) {
  for (std::string_view open : {"Created", "New", "PartiallyFilled", "Untriggered", "Triggered", "Active"})
    if (status == open) return true;
  return false;
}

// An open ladder or take-profit order of this cycle: never a conditional order the user
// set on the symbol.
bool IsBotOrder(const Json& order) {
  if (JsonGetInt64(order, "createdTime") < TIME_FIRST_ORDER) return false;
  if (BybitIsConditional(order) || !OpenStatus(JsonGetText(order, "orderStatus"))) return false;
  const std::string side = JsonGetText(order, "side");
  return side == "Buy" || side == "Sell";
}

// The account's open orders of the pair, 50 a page.
bool ForEachOpenOrder(const std::function<void(const Json&)>& visit) {
  return BybitForEachListed(kRealtimePath, LinearQuery() + "&limit=50", "", visit);
}

bool FinalStatus(const std::string& status) {
  for (std::string_view done : {"Filled", "Cancelled", "PartiallyFilledCanceled", "Rejected", "Deactivated"})
    if (status == done) return true;
  return false;
}

// positionIdx and reduceOnly of an order by mode, direction and side: one-way closing
// orders only reduce; in hedge mode the position index says which side an order closes.
struct OrderPlace {
  int position_idx;
  std::optional<bool> reduce_only;  // none: the member is left out
};

OrderPlace PlaceOf(const std::string& side) {
  const bool buy = side == "Buy";
  const bool closing = (DIRECTION == "L") != buy;
  RequireOneOf(DIRECTION, {"L", "S"}, "Direction");
  if (!IsHedge()) return {0, closing};
  if (closing) return {DIRECTION == "L" ? 1 : 2, std::nullopt};
  return {DIRECTION == "L" ? 1 : 2, false};
}

}  // namespace

bool PositionModeSwitchBybit() {
  OperationStart("PositionModeSwitchBybit", false);
  SetUpOutcome outcome;
  OperationGuard("PositionModeSwitchBybit", [&] {
    nlohmann::ordered_json body;
    body["category"] = "linear";
    body["symbol"] = CheckedSymbol();
    body["mode"] = IsHedge() ? 3 : 0;
    // Not modified; or a position or open orders keep the mode as it is, and the mode read
    // back afterwards (GetPositionModeBybit) says whether it is the one the bot trades in.
    SetUpCall(kSwitchModePath, body, {110025, 110024, 110028}, outcome);
  });
  return SetUpResult(outcome);
}

std::string GetPositionModeBybit() {
  OperationStart("GetPositionModeBybit", false);
  std::string result;
  OperationGuard("GetPositionModeBybit", [&] {
    BybitAnswer answer;
    if (!BybitSignedRead(kPositionPath, LinearQuery(), answer)) return;
    // The symbol's entries, flat ones too: index 0 in one-way mode, 1 and 2 in hedge mode.
    std::string mode;
    for (const Json& entry : BybitList(answer.root)) {
      const int64_t idx = JsonGetInt64(entry, "positionIdx");
      if (idx < 0 || idx > 2) throw std::runtime_error("positionIdx " + FormatInt(idx) + " is not 0, 1 or 2");
      const std::string entry_mode = idx == 0 ? "OneWay" : "Hedge";
      if (!mode.empty() && mode != entry_mode) throw std::runtime_error("the positions are in both modes");
      mode = entry_mode;
    }
    if (mode.empty()) throw std::runtime_error("the position list is empty");
    result = mode;
  });
  return result;
}

bool SwitchLevelBybit() {
  OperationStart("SwitchLevelBybit", false);
  SetUpOutcome outcome;
  OperationGuard("SwitchLevelBybit", [&] {
    nlohmann::ordered_json body;
    body["buyLeverage"] = CreditText();
    body["category"] = "linear";
    body["sellLeverage"] = CreditText();
    body["symbol"] = CheckedSymbol();
    SetUpCall(kSetLeveragePath, body, {110043}, outcome);  // leverage not modified
  });
  return SetUpResult(outcome);
}

bool SetLeverageBybit() {
  OperationStart("SetLeverageBybit", false);
  SetUpOutcome outcome;
  OperationGuard("SetLeverageBybit", [&] {
    IsHedge();
    BybitAnswer answer;
    if (!ReadBybitAnswer(BybitSignedRequest("GET", kAccountInfoPath, ""), answer)) return;
    if (!answer.ok()) return RefuseSetUp(answer, kAccountInfoPath, outcome);
    // Cross margin, as on the other futures exchanges: an isolated position would be
    // liquidated near a loss of its value / CREDIT, long before the engine's stop-loss. A
    // unified account's margin mode is the account's, for every position on it: it is
    // only read, never changed behind the user's back.
    if (JsonGetInt64(answer.root, "result.unifiedMarginStatus") != kClassicAccount) {
      const std::string margin_mode = JsonGetText(answer.root, "result.marginMode");
      if (margin_mode == "REGULAR_MARGIN" || margin_mode == "PORTFOLIO_MARGIN") {
        outcome.done = true;
      } else if (margin_mode == "ISOLATED_MARGIN") {
        outcome.refusal = "the Bybit account is in margin mode ISOLATED_MARGIN; the bot trades in cross margin "
                          "(REGULAR_MARGIN) and does not change the account's margin mode";
      } else {
        outcome.refusal = "the Bybit account's margin mode \"" + margin_mode + "\" is not one the bot knows";
      }
      return;
    }
    // A classic account sets the symbol's margin mode.
    nlohmann::ordered_json body;
    body["buyLeverage"] = CreditText();
    body["category"] = "linear";
    body["sellLeverage"] = CreditText();
    body["symbol"] = CheckedSymbol();
    body["tradeMode"] = 0;
    SetUpCall(kSwitchIsolatedPath, body, {110026}, outcome);  // margin mode not modified
  });
  return SetUpResult(outcome);
}

bool MarketBybitFutures() {
  OperationStart("MarketBybitFutures", false);
  bool result = false;
  OperationGuard("MarketBybitFutures", [&] {
    BybitAnswer answer;
    if (!PublicRead(kTickersPath, LinearQuery(), answer)) return;
    const Json& tickers = BybitList(answer.root);
    if (tickers.empty()) throw std::runtime_error("the ticker list is empty");
    const double bid = JsonGetFloat(tickers[0], "bid1Price");
    const double ask = JsonGetFloat(tickers[0], "ask1Price");
    BIDS = bid;
    ASKS = ask;
    result = true;
  });
  return result;
}

bool BalanceBybitFutures() {
  OperationStart("BalanceBybitFutures");
  bool result = false;
  OperationGuard("BalanceBybitFutures", [&] {
    RequireAsset(QUOTE_ASSET);
    BybitAnswer answer;
    if (!BybitSignedRead(kWalletPath, "accountType=UNIFIED&coin=" + QUOTE_ASSET, answer)) return;
    const Json& coins = JsonGet(BybitList(answer.root), "[0].coin");
    if (!coins.is_array()) throw std::runtime_error("\"result.list[0].coin\" is not a list");
    // Found by name; a coin the account does not hold may be left out: its balance is 0.
    double balance = 0;
    for (const Json& coin : coins)
      if (JsonGetText(coin, "coin") == QUOTE_ASSET) balance = BybitFreeAmount(coin);
    QUOTE_BALANCE = balance;
    result = true;
  });
  return result;
}

bool GetLimitBybitFutures() {
  OperationStart("GetLimitBybitFutures", false);
  bool result = false;
  OperationGuard("GetLimitBybitFutures", [&] {
    const std::string symbol = CheckedSymbol();
    BybitAnswer answer;
    if (!PublicRead(kInstrumentsPath, LinearQuery(), answer)) return;
    bool listed = false;
    for (const Json& item : BybitList(answer.root)) {
      if (JsonGetText(item, "symbol") != symbol) continue;
      MIN_VAL_2 = JsonGetFloat(item, "lotSizeFilter.minOrderQty");
      DEC_PRICE = StepDecimals(JsonGetText(item, "priceFilter.tickSize"), DEC_PRICE);
      DEC_MIN_VAL_2 = BybitQuantityDecimals(JsonGetText(item, "lotSizeFilter.minOrderQty"));
      listed = true;
    }
    // Trading with the rules of no symbol would cut every price to whole units.
    if (!listed) throw std::runtime_error("symbol " + symbol + " is not listed");
    result = true;
  });
  return result;
}

bool GetRsiBybitFutures(const std::string& interval, int32_t length) {
  OperationStart("GetRsiBybitFutures");
  bool result = false;
  const bool no_error = OperationGuard("GetRsiBybitFutures", [&] {
    const std::string query = LinearQuery() + "&interval=" + BybitKlineInterval(interval) +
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

bool LoadAllOrdersBybitFutures() {
  OperationStart("LoadAllOrdersBybitFutures");
  bool result = false;
  OperationGuard("LoadAllOrdersBybitFutures", [&] {
    RequireOneOf(DIRECTION, {"L", "S"}, "Direction");
    const std::string opening_side = DIRECTION == "L" ? "Buy" : "Sell";
    // Built aside and swapped in only when every page was read.
    std::vector<std::string> opening;
    std::vector<std::string> closing;
    std::vector<std::string> client_order_ids;
    const bool read = ForEachOpenOrder([&](const Json& order) {
      if (!IsBotOrder(order)) return;
      (JsonGetText(order, "side") == opening_side ? opening : closing).push_back(BybitOrderId(order, "orderId"));
      client_order_ids.push_back(LenientText(order, "orderLinkId"));
    });
    if (!read) return;
    OPEN_POSITION_ORDERS = std::move(opening);
    CLOSE_POSITION_ORDERS = std::move(closing);
    LISTED_CLIENT_ORDER_IDS = std::move(client_order_ids);
    result = true;
  });
  return result;
}

bool GetPositionBybit() {
  OperationStart("GetPositionBybit");
  bool result = false;
  OperationGuard("GetPositionBybit", [&] {
    const bool hedge = IsHedge();
    RequireOneOf(DIRECTION, {"L", "S"}, "Direction");
    BybitAnswer answer;
    if (!BybitSignedRead(kPositionPath, LinearQuery(), answer)) return;
    // Written only after the whole list was read: a refusal must never read as "flat".
    double price = 0, size = 0, value = 0, pnl = 0;
    const int64_t wanted_idx = hedge ? (DIRECTION == "L" ? 1 : 2) : 0;
    for (const Json& entry : BybitList(answer.root)) {
      if (JsonGetInt64(entry, "positionIdx") != wanted_idx) continue;
      const double entry_size = JsonGetFloat(entry, "size");
      if (!(entry_size > 0)) continue;
      price = JsonGetFloat(entry, "avgPrice");
      size = entry_size;
      value = std::abs(JsonGetFloat(entry, "positionValue"));
      pnl = JsonGetFloat(entry, "unrealisedPnl");
      break;
    }
    PRICE_POSITION = price;
    POSITION_NATIONAL = size;
    POSITION_VOLUME = value;
    PNL = pnl;
    result = true;
  });
  return result;
}

std::string CreateOrderBybitFutures(const std::string& close_on_trigger, const std::string& side,
                                    const std::string& order_type, const std::string& price,
                                    const std::string& quantity, const std::string& /*stop_price*/,
                                    const std::string& client_order_id) {
  OperationStart("CreateOrderBybitFutures");
  // An order that is never sent is not placed.
  std::string result = "NO";
  OperationGuard("CreateOrderBybitFutures", [&] {
    RequireOneOf(close_on_trigger, {"true", "false"}, "Close on trigger");
    RequireOneOf(side, {"Buy", "Sell"}, "Side");
    RequireOneOf(order_type, {"Limit", "Market"}, "Order type");
    RequireDecimalText(price);
    RequireDecimalText(quantity);
    RequireOrderLinkId(client_order_id);
    const OrderPlace place = PlaceOf(side);
    nlohmann::ordered_json body;
    body["category"] = "linear";
    body["closeOnTrigger"] = close_on_trigger == "true";
    if (!client_order_id.empty()) body["orderLinkId"] = client_order_id;
    body["orderType"] = order_type;
    body["positionIdx"] = place.position_idx;
    body["price"] = price;
    body["qty"] = quantity;
    if (place.reduce_only) body["reduceOnly"] = *place.reduce_only;
    body["side"] = side;
    body["symbol"] = CheckedSymbol();
    body["timeInForce"] = "GTC";
    // From here until Bybit answers, the order may or may not stand.
    result = "FALSE";
    result = BybitCreateOutcome(BybitSignedRequest("POST", kCreatePath, body.dump()), kBybitLinearDuplicateLinkId);
  });
  return result;
}

bool CancelOrderBybitFutures(const std::string& order_id) {
  OperationStart("CancelOrderBybitFutures");
  bool result = false;
  OperationGuard("CancelOrderBybitFutures", [&] {
    RequireOrderId(order_id);
    nlohmann::ordered_json body;
    body["category"] = "linear";
    body["orderId"] = order_id;
    body["symbol"] = CheckedSymbol();
    BybitAnswer answer;
    if (!ReadBybitAnswer(BybitSignedRequest("POST", kCancelPath, body.dump()), answer)) return;
    if (answer.ok()) {
      result = BybitOrderId(answer.root, "result.orderId") == order_id;
      return;
    }
    // Filled, cancelled or unknown: nothing is left to cancel.
    result =
        std::find(std::begin(kOrderGoneCodes), std::end(kOrderGoneCodes), answer.ret_code) != std::end(kOrderGoneCodes);
    PrintBybitError(answer);
  });
  return result;
}

bool CancelAllOpenOrdersFuturesBybit() {
  OperationStart("CancelAllOpenOrdersFuturesBybit");
  bool result = false;
  OperationGuard("CancelAllOpenOrdersFuturesBybit", [&] {
    nlohmann::ordered_json body;
    body["category"] = "linear";
    body["symbol"] = CheckedSymbol();
    BybitAnswer answer;
    if (!SignedPost(kCancelAllPath, body, answer)) return;
    // Bybit acknowledges the request, even one it could not carry out (success "0"), and
    // cancels afterwards: done only once the open orders hold none of the bot's.
    bool any_left = false;
    const bool read = ForEachOpenOrder([&](const Json& order) { any_left = any_left || IsBotOrder(order); });
    result = read && !any_left;
  });
  return result;
}

bool CheckOrderFuturesBybit(const std::string& order_id) {
  OperationStart("CheckOrderFuturesBybit");
  bool result = false;
  OperationGuard("CheckOrderFuturesBybit", [&] {
    RequireOrderId(order_id);
    BybitAnswer answer;
    const std::string query = "category=linear&orderId=" + order_id + "&symbol=" + CheckedSymbol();
    if (!ReadBybitAnswer(BybitSignedRequest("GET", kRealtimePath, query), answer)) return;
    if (!answer.ok()) {
      result = answer.ret_code == kOrderNotExists;  // the exchange no longer knows it
      PrintBybitError(answer);
      return;
    }
    // A query by id lists the order whatever its state; an order it no longer lists is
    // long finished.
    const Json& orders = BybitList(answer.root);
    result = orders.empty() || FinalStatus(JsonGetText(orders[0], "orderStatus"));
  });
  return result;
}

std::string FindOrderBybitFutures(const std::string& client_order_id) {
  OperationStart("FindOrderBybitFutures");
  std::string status = "FALSE";
  OperationGuard("FindOrderBybitFutures", [&] { status = BybitFindByLinkId(LinearQuery(), client_order_id); });
  return status;
}

OrderLookup GetOrderStateBybitFutures(const std::string& order_id, const std::string& client_order_id) {
  OperationStart("GetOrderStateBybitFutures");
  OrderLookup result;
  OperationGuard("GetOrderStateBybitFutures",
                 [&] { result = BybitOrderState(LinearQuery(), kOrderNotExists, order_id, client_order_id); });
  return result;
}
