// BingX perpetual swap client: one function per REST operation, all on the shared
// operation frame. BingX refuses a request with status 200 and a non-zero "code", so every
// answer is judged by that code first: a refusal prints the exchange's two error lines and
// writes nothing. Order ids exceed 2^53 and are read only as JSON integers or digit texts.
#include "exchanges/futures/api_bingx_futures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hmac_sha2.h"
#include "state/var_bot.h"
#include "exchanges/binance_style.h"
#include "exchanges/exchange_operation.h"
#include "platform/http_client.h"
#include "platform/json_path.h"
#include "platform/number_text.h"

namespace {

constexpr std::string_view kRecvWindow = "&recvWindow=30000";

// The codes that decide an answer. BingX renamed its error codes on 2025-10-16: each
// meaning lists today's code first, then the older ones, and either form counts.
constexpr int32_t kOrderDoesNotExist[] = {109421, 80016};
constexpr int32_t kOrderAlreadyFinished[] = {109422, 80018, 80017};
constexpr int32_t kRateLimited[] = {109429, 100410, 100409};

bool Means(std::span<const int32_t> meaning, int32_t code) {
  return std::find(meaning.begin(), meaning.end(), code) != meaning.end();
}

// "The same order number is only allowed to be submitted once": a second copy of an order
// that stands already.
constexpr int32_t kOrderSubmittedBefore = 109201;
constexpr size_t kMaxClientOrderId = 40;

// ---------------------------------------------------------------------------------------
// Requests: the signed query travels in a form body (POST), in the URL (GET, DELETE), or,
// for cancel-all, as members of a JSON body.

std::string Host() { return ExchangeHost("BINGX"); }
std::string Symbol() { return CheckedSymbol("-"); }
std::string Timestamp() { return FormatInt(NowUtcMs()); }
std::string Signature(const std::string& signed_text) {
  return Sha256DigestToHex(HmacSha256(SECRET_BINGX, signed_text));
}

HttpResponse Send(HttpRequest request) {
  HttpSetCaFile(CA_FILE);
  request.rate_limit_base_ms = HTTP_TIMEOUT;
  return HttpSend(request);
}

HttpRequest SignedRequest(std::string_view method) {
  HttpRequest request;
  request.method = std::string(method);
  request.profile = HttpProfileBare;
  request.headers.push_back("X-BX-APIKEY: " + BINGX_KEY);
  return request;
}

HttpResponse FormPost(std::string_view path, const std::string& signed_text) {
  HttpRequest request = SignedRequest("POST");
  request.url = Host() + std::string(path) + "?signature=" + Signature(signed_text);
  request.mime_type = "application/x-www-form-urlencoded";
  request.body = signed_text;
  return Send(std::move(request));
}

HttpResponse QueryRequest(std::string_view method, std::string_view path, const std::string& signed_text) {
  HttpRequest request = SignedRequest(method);
  request.url = Host() + std::string(path) + "?" + signed_text + "&signature=" + Signature(signed_text);
  return Send(std::move(request));
}

// The JSON body is signed over its members in name order ("symbol", "timestamp"), with the
// very same time stamp; the body keeps the members in that order, the signature last.
HttpResponse JsonDelete(std::string_view path, const std::string& symbol) {
  const int64_t timestamp = NowUtcMs();
  const std::string signed_text = "symbol=" + symbol + "&timestamp=" + FormatInt(timestamp);
  nlohmann::ordered_json body;
  body["symbol"] = symbol;
  body["timestamp"] = timestamp;
  body["signature"] = Signature(signed_text);
  HttpRequest request = SignedRequest("DELETE");
  request.url = Host() + std::string(path);
  request.mime_type = "application/json";
  request.body = body.dump();
  return Send(std::move(request));
}

// Public reads carry the time stamp too (BingX marks it required); no key, no signature.
HttpResponse PublicRequest(std::string_view path, const std::string& query = "") {
  return PublicGet(Host(), std::string(path) + "?" + query + (query.empty() ? "" : "&") + "timestamp=" + Timestamp(),
                   HttpProfileBare);
}

// ---------------------------------------------------------------------------------------
// Answers.

// The parsed answer of a request that completed with status 200 and its "code"; nullopt
// when it did not. A refusal prints its two lines; a request without an answer throws, for
// the guard's line, and another status prints the lines of its body, as on Binance.
struct Answer {
  Json root;
  int32_t code = 0;
};

// `answer_codes` answer the caller's question (an order the exchange does not know, for a
// lookup) rather than refusing the request: they print no error lines.
std::optional<Answer> ReadAnswer(const HttpResponse& response, std::span<const int32_t> answer_codes = {}) {
  if (!response.completed || response.status != 200) {
    PrintBinanceError(response);
    return std::nullopt;
  }
  Answer answer{ParseJson(response.body), 0};
  answer.code = JsonGetInt32(answer.root, "code");
  if (answer.code != 0 && !Means(answer_codes, answer.code))
    PrintExchangeError(FormatInt(answer.code), LenientText(answer.root, "msg"));
  return answer;
}

// The answer of an accepted request (code 0), nullopt for a failed or refused one.
std::optional<Json> Accepted(const HttpResponse& response) {
  std::optional<Answer> answer = ReadAnswer(response);
  if (!answer || answer->code != 0) return std::nullopt;
  return std::move(answer->root);
}

// Order ids above 2^53 lose digits in a double: only an integer or a text of digits counts.
std::string OrderIdAt(const Json& root, std::string_view path) {
  const Json& id = JsonGet(root, path);
  if (id.is_number_unsigned() || (id.is_number_integer() && id.get<int64_t>() >= 0)) return id.dump();
  if (id.is_string()) {
    const std::string& text = id.get_ref<const std::string&>();
    const bool digits = !text.empty() && text.size() <= 20 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) return text;
  }
  throw std::runtime_error("order id " + id.dump() + " is not an integer");
}

// ---------------------------------------------------------------------------------------
// Words of the bot's orders and positions.

bool IsOneWay() { return POSITION_MODE == "OneWay"; }

// The word of the bot's own side: "LONG" for "L", "SHORT" for "S".
std::string DirectionWord() {
  if (DIRECTION == "L") return "LONG";
  if (DIRECTION == "S") return "SHORT";
  throw std::runtime_error("DIRECTION \"" + DIRECTION + "\" is neither L nor S");
}

// The position side that an order or a position of this bot carries. BingX places one-way
// orders under "BOTH" but documents its positions as "LONG" or "SHORT": in one-way mode
// both forms count, so a real position is never read as none.
bool PositionSideFits(std::string_view position_side) {
  if (DIRECTION != "L" && DIRECTION != "S") return false;
  if (IsOneWay()) return position_side == "BOTH" || position_side == DirectionWord();
  return POSITION_MODE == "Hedge" && position_side == DirectionWord();
}

std::string OpeningSide() { return DIRECTION == "L" ? "BUY" : "SELL"; }
std::string ClosingSide() { return DIRECTION == "L" ? "SELL" : "BUY"; }

// A closing order of a one-way position must only reduce it, so a fill racing a
// take-profit can never open the opposite side.
bool IsOneWayClose(std::string_view position_side, std::string_view side) {
  return position_side == "BOTH" && (DIRECTION == "L" || DIRECTION == "S") && side == ClosingSide();
}

// BingX keeps client order ids in lower case; the id is sent in the form it is kept, so a
// lookup asks for exactly the text the order carries.
std::string BingXClientOrderId(const std::string& client_order_id) {
  RequireOrderId(client_order_id);
  if (client_order_id.size() > kMaxClientOrderId) throw std::runtime_error("client order id is too long");
  std::string lower = client_order_id;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// BingX takes client order ids on LIMIT and MARKET orders only; an id that cannot travel
// with its order would leave the order unaccounted for.
std::string ClientOrderIdParam(const std::string& client_order_id, const std::string& order_type) {
  if (client_order_id.empty()) return "";
  if (order_type != "LIMIT" && order_type != "MARKET")
    throw std::runtime_error("a client order id goes with LIMIT and MARKET orders only");
  return "&clientOrderId=" + BingXClientOrderId(client_order_id);
}

// The query of one order: by its id, or by its client order id.
std::string OrderQuery(std::string_view member, const std::string& value) {
  return "symbol=" + Symbol() + "&" + std::string(member) + "=" + value + "&timestamp=" + Timestamp();
}

bool IsFinishedStatus(std::string_view status) {
  return status == "FILLED" || status == "CANCELED" || status == "CANCELLED" || status == "EXPIRED" ||
         status == "FAILED";
}

// The open orders of the symbol; nullopt when the read failed or was refused.
std::optional<Json> OpenOrders() {
  const std::optional<Json> root = Accepted(
      QueryRequest("GET", "/openApi/swap/v2/trade/openOrders", "symbol=" + Symbol() + "&timestamp=" + Timestamp()));
  if (!root) return std::nullopt;
  return JsonGetList(*root, "data.orders");
}

// Open orders of the symbol into `open` and `close`, as the lists of the engine sort them,
// and the client order ids they carry into `client_order_ids`.
bool ReadOpenOrders(std::vector<std::string>& open, std::vector<std::string>& close,
                    std::vector<std::string>& client_order_ids) {
  const std::optional<Json> orders = OpenOrders();
  if (!orders) return false;
  for (size_t i = 0; i < orders->size(); ++i) {
    const Json& order = JsonGet(*orders, JsonIndex(i));
    if (JsonGetInt64(order, "time") < TIME_FIRST_ORDER) continue;
    if (!PositionSideFits(LenientText(order, "positionSide"))) continue;
    if (LenientText(order, "type") != "LIMIT") continue;
    const std::string side = LenientText(order, "side");
    if (side != OpeningSide() && side != ClosingSide()) continue;
    (side == OpeningSide() ? open : close).push_back(OrderIdAt(order, "orderId"));
    client_order_ids.push_back(LenientText(order, "clientOrderId"));
  }
  return true;
}

// The position entry of this bot: in one-way mode the symbol's "BOTH" entry, failing that
// the one of the bot's direction; in hedge mode the one of its direction.
const Json* BotPosition(const Json& positions) {
  const std::string symbol = Symbol();
  const Json* by_direction = nullptr;
  for (size_t i = 0; i < positions.size(); ++i) {
    const Json& entry = JsonGet(positions, JsonIndex(i));
    if (LenientText(entry, "symbol") != symbol) continue;
    const std::string side = LenientText(entry, "positionSide");
    if (!PositionSideFits(side)) continue;
    if (side == "BOTH") return &entry;
    if (by_direction == nullptr) by_direction = &entry;
  }
  return by_direction;
}

// The orders a cancel-all answered as not cancelled ("data.failed", null when none), each
// with its two error lines; returns their count.
size_t PrintFailedCancels(const Json& root) {
  const Json* failed = JsonFind(root, "data.failed");
  if (failed == nullptr || failed->is_null()) return 0;
  const Json& list = JsonGetList(root, "data.failed");
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& entry = JsonGet(list, JsonIndex(i));
    PrintExchangeError(LenientText(entry, "errorCode"), LenientText(entry, "errorMessage"));
  }
  return list.size();
}

// A minimum from today's member, or from the older member where today's is absent.
double Minimum(const Json& contract, std::string_view today, std::string_view older) {
  return JsonGetFloat(contract, JsonFind(contract, today) != nullptr ? today : older);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Account set-up.

bool SwitchLevelBingX() {
  OperationStart("SwitchLevelBingX", false);
  bool result = false;
  OperationGuard("SwitchLevelBingX", [&] {
    // BingX takes the leverage of a one-way position under "BOTH" only.
    const std::string side = IsOneWay() ? "BOTH" : DirectionWord();
    const std::optional<Json> root = Accepted(FormPost(
        "/openApi/swap/v2/trade/leverage", "symbol=" + Symbol() + "&side=" + side + "&leverage=" + FormatInt(CREDIT) +
                                               std::string(kRecvWindow) + "&timestamp=" + Timestamp()));
    if (root) result = JsonGetInt64(*root, "data.leverage") == CREDIT;
  });
  return result;
}

bool ChangePositionModeBingX() {
  OperationStart("ChangePositionModeBingX", false);
  bool result = false;
  OperationGuard("ChangePositionModeBingX", [&] {
    RequireOneOf(POSITION_MODE, {"OneWay", "Hedge"}, "position mode");
    const std::string dual = IsOneWay() ? "false" : "true";
    result = Accepted(FormPost("/openApi/swap/v1/positionSide/dual",
                               "dualSidePosition=" + dual + std::string(kRecvWindow) + "&timestamp=" + Timestamp()))
                 .has_value();
  });
  return result;
}

std::string GetPositionModeBingX() {
  OperationStart("GetPositionModeBingX", false);
  std::string result;
  OperationGuard("GetPositionModeBingX", [&] {
    const std::optional<Json> root =
        Accepted(QueryRequest("GET", "/openApi/swap/v1/positionSide/dual", "timestamp=" + Timestamp()));
    if (!root) return;
    // BingX writes the mode as the text "true" (hedge) or "false" (one-way).
    const std::string dual = JsonGetText(*root, "data.dualSidePosition");
    if (dual != "true" && dual != "false") throw std::runtime_error("dualSidePosition is not true or false");
    result = dual == "true" ? "Hedge" : "OneWay";
  });
  return result;
}

bool ChangeMarginTypeBingX() {
  OperationStart("ChangeMarginTypeBingX", false);
  bool result = false;
  OperationGuard("ChangeMarginTypeBingX", [&] {
    result = Accepted(FormPost("/openApi/swap/v2/trade/marginType", "symbol=" + Symbol() + "&marginType=CROSSED" +
                                                                        std::string(kRecvWindow) +
                                                                        "&timestamp=" + Timestamp()))
                 .has_value();
  });
  return result;
}

// ---------------------------------------------------------------------------------------
// Market data and balance.

bool MarketBingXFutures() {
  OperationStart("MarketBingXFutures");
  bool result = false;
  OperationGuard("MarketBingXFutures", [&] {
    const std::optional<Json> root = Accepted(PublicRequest("/openApi/swap/v2/quote/ticker", "symbol=" + Symbol()));
    if (!root) return;
    const double bid = JsonGetFloat(*root, "data.bidPrice");
    const double ask = JsonGetFloat(*root, "data.askPrice");
    BIDS = bid;
    ASKS = ask;
    result = true;
  });
  return result;
}

bool BalanceBingXFutures() {
  OperationStart("BalanceBingXFutures");
  bool result = false;
  OperationGuard("BalanceBingXFutures", [&] {
    // Today's balance read lists every margin asset (the older one answered one object).
    const std::optional<Json> root =
        Accepted(QueryRequest("GET", "/openApi/swap/v3/user/balance", "timestamp=" + Timestamp()));
    if (!root) return;
    const Json& assets = JsonGetList(*root, "data");
    std::optional<double> balance;
    for (size_t i = 0; i < assets.size(); ++i) {
      const Json& asset = JsonGet(assets, JsonIndex(i));
      if (JsonGetText(asset, "asset") == QUOTE_ASSET) balance = JsonGetFloat(asset, "balance");
    }
    if (balance) QUOTE_BALANCE = *balance;
    result = true;
  });
  return result;
}

bool GetLimitBingXFutures() {
  OperationStart("GetLimitBingXFutures", false);
  bool result = false;
  OperationGuard("GetLimitBingXFutures", [&] {
    const std::string symbol = Symbol();
    const std::optional<Json> root = Accepted(PublicRequest("/openApi/swap/v2/quote/contracts"));
    if (!root) return;
    const Json& contracts = JsonGetList(*root, "data");
    for (size_t i = 0; i < contracts.size(); ++i) {
      const Json& contract = JsonGet(contracts, JsonIndex(i));
      if (JsonGetText(contract, "symbol") != symbol) continue;
      const int32_t price_decimals = JsonGetInt32(contract, "pricePrecision");
      const int32_t quantity_decimals = JsonGetInt32(contract, "quantityPrecision");
      // Today's answer keeps "tradeMinLimit" and "size" at 0; the minimums the exchange
      // enforces are "tradeMinUSDT" and "tradeMinQuantity".
      const double min_value = Minimum(contract, "tradeMinUSDT", "tradeMinLimit");
      const double min_quantity = Minimum(contract, "tradeMinQuantity", "size");
      DEC_PRICE = price_decimals;
      DEC_MIN_VAL_2 = quantity_decimals;
      DEC_MIN_VAL_1 = 2;
      MIN_VAL_1 = min_value;
      MIN_VAL_2 = min_quantity;
      result = true;
    }
    // Without its symbol the rules would stay at zero and cut orders to whole coins.
    if (!result) throw std::runtime_error("symbol " + symbol + " is not listed");
  });
  return result;
}

bool GetRsiBingXFutures(const std::string& interval, int32_t length) {
  OperationStart("GetRsiBingXFutures");
  bool result = false;
  // Candles that came but cannot be used give no signal; a request that got no answer (or
  // another status) is asked again.
  bool answered = true;
  const bool caught = !OperationGuard("GetRsiBingXFutures", [&] {
    RequireOneOf(interval,
                 {"1m", "3m", "5m", "15m", "30m", "1h", "2h", "4h", "6h", "8h", "12h", "1d", "3d", "1w", "1M"},
                 "candle interval");
    const HttpResponse response = PublicRequest(
        "/openApi/swap/v3/quote/klines",
        "symbol=" + Symbol() + "&limit=" + FormatInt(int64_t{length} + 2) + "&interval=" + interval);
    answered = response.completed && response.status == 200;
    const std::optional<Json> root = Accepted(response);
    if (!root) return;
    // BingX does not document the order of its candles: they are put in time order here,
    // as rows [time, open, high, low, close] for the shared RSI windows.
    const Json& candles = JsonGetList(*root, "data");
    std::vector<std::pair<int64_t, Json>> rows;
    for (size_t i = 0; i < candles.size(); ++i) {
      const Json& candle = JsonGet(candles, JsonIndex(i));
      rows.emplace_back(
          JsonGetInt64(candle, "time"),
          Json::array({JsonGetInt64(candle, "time"), JsonGetFloat(candle, "open"), JsonGetFloat(candle, "high"),
                       JsonGetFloat(candle, "low"), JsonGetFloat(candle, "close")}));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json ordered = Json::array();
    for (auto& row : rows) ordered.push_back(std::move(row.second));
    CalcRsiFromCandles(ordered, length);
    result = true;
  });
  if (caught && answered) {
    SetNoRsiSignal();
    result = true;
  }
  return result;
}

// ---------------------------------------------------------------------------------------
// Positions and orders.

bool LoadAllOrdersBingXFutures() {
  OperationStart("LoadAllOrdersBingXFutures");
  bool result = false;
  OperationGuard("LoadAllOrdersBingXFutures", [&] {
    // Built aside, so a read that fails half-way leaves the engine's lists as they were.
    std::vector<std::string> open;
    std::vector<std::string> close;
    std::vector<std::string> client_order_ids;
    if (!ReadOpenOrders(open, close, client_order_ids)) return;
    OPEN_POSITION_ORDERS = std::move(open);
    CLOSE_POSITION_ORDERS = std::move(close);
    LISTED_CLIENT_ORDER_IDS = std::move(client_order_ids);
    result = true;
  });
  return result;
}

bool GetPositionBingX() {
  OperationStart("GetPositionBingX");
  bool result = false;
  OperationGuard("GetPositionBingX", [&] {
    const std::optional<Json> root = Accepted(
        QueryRequest("GET", "/openApi/swap/v2/user/positions", "symbol=" + Symbol() + "&timestamp=" + Timestamp()));
    if (!root) return;
    const Json* entry = BotPosition(JsonGetList(*root, "data"));
    double price = 0;
    double volume = 0;
    double national = 0;
    double pnl = 0;
    if (entry != nullptr) {
      price = JsonGetFloat(*entry, "avgPrice");
      volume = std::fabs(JsonGetFloat(*entry, "positionAmt"));
      national = JsonGetFloat(*entry, "initialMargin");
      pnl = JsonGetFloat(*entry, "unrealizedProfit");
    }
    PRICE_POSITION = price;
    POSITION_VOLUME = volume;
    POSITION_NATIONAL = national;
    PNL = pnl;
    result = true;
  });
  return result;
}

std::string CreateOrderBingXFutures(const std::string& position_side, const std::string& side,
                                    const std::string& order_type, const std::string& price,
                                    const std::string& quantity, const std::string& stop_price,
                                    const std::string& client_order_id) {
  OperationStart("CreateOrderBingXFutures");
  // An order that is never sent is not placed.
  std::string result = "NO";
  OperationGuard("CreateOrderBingXFutures", [&] {
    RequireOneOf(position_side, {"BOTH", "LONG", "SHORT"}, "position side");
    RequireOneOf(side, {"BUY", "SELL"}, "side");
    RequireOneOf(
        order_type,
        {"MARKET", "STOP_MARKET", "STOP", "TAKE_PROFIT", "TAKE_PROFIT_MARKET", "TRAILING_STOP_MARKET", "LIMIT"},
        "order type");
    const std::string text =
        "symbol=" + Symbol() + "&positionSide=" + position_side + "&side=" + side + "&type=" + order_type +
        ClientOrderIdParam(client_order_id, order_type) +
        FuturesOrderTail(order_type, price, quantity, stop_price, IsOneWayClose(position_side, side), "stopPrice") +
        "timestamp=" + Timestamp();
    // From here until BingX answers, the order may or may not stand.
    result = "FALSE";
    const std::optional<Answer> answer = ReadAnswer(FormPost("/openApi/swap/v2/trade/order", text));
    if (!answer) return;
    if (answer->code != 0) {
      // Any other code is a refusal: nothing was placed.
      if (!Means(kRateLimited, answer->code) && answer->code != kOrderSubmittedBefore) result = "NO";
      return;
    }
    // A placed order comes as data.order.
    const Json& data = JsonGet(answer->root, "data");
    if (!data.is_object() || data.empty()) return;
    result = OrderIdAt(answer->root, "data.order.orderId");
  });
  return result;
}

bool CancelOrderBingXFutures(const std::string& order_id) {
  OperationStart("CancelOrderBingXFutures");
  bool result = false;
  OperationGuard("CancelOrderBingXFutures", [&] {
    RequireOrderId(order_id);
    const std::optional<Answer> answer =
        ReadAnswer(QueryRequest("DELETE", "/openApi/swap/v2/trade/order", OrderQuery("orderId", order_id)));
    if (!answer) return;
    // Filled before the cancel reached it: gone from the book all the same.
    if (Means(kOrderAlreadyFinished, answer->code)) result = true;
    if (answer->code != 0) return;
    const Json& root = answer->root;
    // The exchange confirms the cancel by echoing the order; its status may still show the
    // state before the cancel.
    if (JsonFind(root, "data.order.orderId") != nullptr && OrderIdAt(root, "data.order.orderId") == order_id) {
      result = true;
      return;
    }
    const std::string status = LenientText(root, "data.order.status");
    result = status == "CANCELLED" || status == "CANCELED" || status == "FILLED" ||
             JsonGetFloat(root, "data.order.origQty") == JsonGetFloat(root, "data.order.executedQty");
  });
  return result;
}

bool CancelAllOpenOrdersFuturesBingX() {
  OperationStart("CancelAllOpenOrdersFutures");
  bool result = false;
  OperationGuard("CancelAllOpenOrdersFutures", [&] {
    const std::optional<Answer> answer = ReadAnswer(JsonDelete("/openApi/swap/v2/trade/allOpenOrders", Symbol()));
    if (!answer) return;
    if (answer->code == 0 && PrintFailedCancels(answer->root) == 0) {
      result = true;
      return;
    }
    // Orders the exchange could not cancel, or a refusal (BingX documents no code for
    // "nothing to cancel"): done once nothing of the bot's is left open.
    const std::optional<Json> orders = OpenOrders();
    if (!orders) return;
    result = std::none_of(orders->begin(), orders->end(),
                          [](const Json& order) { return PositionSideFits(LenientText(order, "positionSide")); });
  });
  return result;
}

bool CheckOrderFuturesBingX(const std::string& order_id) {
  OperationStart("CheckOrderFuturesBingX");
  bool result = false;
  OperationGuard("CheckOrderFuturesBingX", [&] {
    RequireOrderId(order_id);
    const std::optional<Answer> answer =
        ReadAnswer(QueryRequest("GET", "/openApi/swap/v2/trade/order", OrderQuery("orderId", order_id)));
    if (!answer) return;
    // An order the exchange no longer knows is finished; "open" here would be asked for ever.
    if (Means(kOrderDoesNotExist, answer->code) || Means(kOrderAlreadyFinished, answer->code)) result = true;
    if (answer->code != 0) return;
    result = IsFinishedStatus(JsonGetText(answer->root, "data.order.status"));
  });
  return result;
}

std::string FindOrderBingXFutures(const std::string& client_order_id) {
  OperationStart("FindOrderBingXFutures");
  std::string result = "FALSE";
  OperationGuard("FindOrderBingXFutures", [&] {
    const std::optional<Answer> answer = ReadAnswer(QueryRequest(
        "GET", "/openApi/swap/v2/trade/order", OrderQuery("clientOrderId", BingXClientOrderId(client_order_id))),
        kOrderDoesNotExist);
    if (!answer) return;
    if (Means(kOrderDoesNotExist, answer->code)) result = "NO";
    if (answer->code != 0) return;
    result = OrderIdAt(answer->root, "data.order.orderId");
  });
  return result;
}

namespace {

// An order's state from its "status" and "executedQty"; a status this client does not
// know is no definite answer.
OrderState SwapOrderState(const Json& order) {
  const std::string status = JsonGetText(order, "status");
  if (status == "NEW" || status == "PENDING" || status == "PARTIALLY_FILLED") return OrderState::kOpen;
  if (status == "FILLED") return OrderState::kFilled;
  if (IsFinishedStatus(status))
    return JsonGetFloat(order, "executedQty") > 0 ? OrderState::kPartlyFilled : OrderState::kEndedUnfilled;
  return OrderState::kReadFailed;
}

}  // namespace

OrderLookup GetOrderStateBingXFutures(const std::string& order_id, const std::string& client_order_id) {
  OperationStart("GetOrderStateBingXFutures");
  OrderLookup result;
  OperationGuard("GetOrderStateBingXFutures", [&] {
    const bool by_id = !order_id.empty();
    if (by_id) RequireOrderId(order_id);
    const std::string query =
        by_id ? OrderQuery("orderId", order_id) : OrderQuery("clientOrderId", BingXClientOrderId(client_order_id));
    // "Order not exist" answers the read; it refuses nothing, so it prints no error lines.
    const std::optional<Answer> answer =
        ReadAnswer(QueryRequest("GET", "/openApi/swap/v2/trade/order", query), kOrderDoesNotExist);
    if (!answer) return;
    if (Means(kOrderDoesNotExist, answer->code)) result.state = OrderState::kUnknown;
    if (answer->code != 0) return;
    result = {SwapOrderState(JsonGet(answer->root, "data.order")), OrderIdAt(answer->root, "data.order.orderId")};
  });
  return result;
}
