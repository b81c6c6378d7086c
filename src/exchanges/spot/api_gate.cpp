// Gate spot (API v4): pair rules, order book and candles (public), balances, orders and
// trades (signed).
#include "exchanges/spot/api_gate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/hmac_sha2.h"
#include "state/var_bot.h"
#include "exchanges/binance_style.h"
#include "exchanges/exchange_operation.h"
#include "exchanges/spot_fills.h"
#include "platform/console.h"
#include "platform/number_text.h"

namespace {

constexpr std::string_view kCurrencyPairsPath = "/api/v4/spot/currency_pairs/";
constexpr std::string_view kOrderBookPath = "/api/v4/spot/order_book";
constexpr std::string_view kCandlesticksPath = "/api/v4/spot/candlesticks";
constexpr std::string_view kAccountsPath = "/api/v4/spot/accounts";
constexpr std::string_view kOrdersPath = "/api/v4/spot/orders";
constexpr std::string_view kMyTradesPath = "/api/v4/spot/my_trades";

constexpr std::array<std::string_view, 11> kIntervals = {"10s", "1m", "5m", "15m", "30m", "1h",
                                                         "4h",  "8h", "1d", "7d",  "30d"};

// Gate's largest page of trades and of finished orders, of open orders, and the longest span
// one read may cover.
constexpr int64_t kPageLimit = 1000;
constexpr int64_t kOpenPageLimit = 100;
constexpr int64_t kWindowSeconds = 30 * 86400;

// Gate's own texts ("t-" and at most 28 characters) for the engine's client order ids.
constexpr std::string_view kTextPrefix = "t-";

// Gate's label for an order it does not know (or no longer knows).
constexpr std::string_view kOrderNotFound = "ORDER_NOT_FOUND";

// Labels of a create refused without a look at the order: the rate limit, and Gate's
// refusals of a second copy of an order it has already ("do not resubmit"). The outcome of
// the first copy is what counts.
constexpr std::array<std::string_view, 4> kCreateOutcomeUnknownLabels = {"TOO_MANY_REQUESTS", "ORDER_EXISTS",
                                                                         "REPEATED_CREATION", "DUPLICATE_REQUEST"};
constexpr size_t kMaxTextLength = 28;

// Where the prices stand in a Gate candle: [time, quote volume, close, high, low, open, ...].
constexpr CandleLayout kGateCandles{5, 3, 4, 2};

std::string Host() { return ExchangeHost("GATE"); }
std::string Symbol() { return CheckedSymbol("_"); }
std::string PairQuery() { return "currency_pair=" + Symbol(); }

bool Answered200(const HttpResponse& response) { return response.completed && response.status == 200; }

// Unix seconds of NowUtcMs, which always counts whole seconds.
std::string GateTimestamp() {
  std::string text = FormatInt(NowUtcMs());
  text.erase(text.size() - 3);
  return text;
}

HttpResponse PublicRequest(const std::string& path_and_query) {
  return PublicGet(Host(), path_and_query, HttpProfileFull);
}

HttpResponse SignedRequest(std::string_view method, std::string_view path, const std::string& query,
                           const std::string& body = "") {
  const std::string timestamp = GateTimestamp();
  HttpRequest request;
  request.method = std::string(method);
  request.url = Host() + std::string(path) + (query.empty() ? "" : "?" + query);
  request.profile = HttpProfileFull;
  request.mime_type = "application/json";
  request.body = body;
  request.headers.push_back("KEY: " + GATE_KEY);
  request.headers.push_back("Timestamp: " + timestamp);
  request.headers.push_back("SIGN: " + GateSignature(SECRET_GATE, GateSignText(method, path, query, body, timestamp)));
  request.rate_limit_base_ms = HTTP_TIMEOUT;
  HttpSetCaFile(CA_FILE);
  return HttpSend(request);
}

struct GateRefusal {
  std::string label;
  std::string message;
};

// Gate refuses with {"label", "message"}; both empty when the answer has no label. Throws
// when there is no answer or it is not JSON.
GateRefusal RefusalOf(const HttpResponse& response) {
  if (!response.completed) throw std::runtime_error("no answer from the exchange: " + response.error);
  const Json body = ParseJson(response.body);
  const Json* label = JsonFind(body, "label");
  if (label == nullptr) return {};
  const Json* message = JsonFind(body, "message");
  return {JsonText(*label), message == nullptr ? "" : JsonText(*message)};
}

// The two exchange-error lines of a refusal, Gate's label as the code. Returns the label.
std::string PrintGateError(const HttpResponse& response) {
  const GateRefusal refusal = RefusalOf(response);
  if (!refusal.label.empty()) PrintExchangeError(refusal.label, refusal.message);
  return refusal.label;
}

// Gate documents the candles as a list; anything else is a failed read, never a read
// without a signal.
const Json& RequireList(const Json& answer) {
  if (!answer.is_array()) throw std::runtime_error("answer is not a list");
  return answer;
}

bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Order ids as Gate sends them: digit strings (or integers), never through a double.
std::string OrderIdOf(const Json& node) {
  const Json& id = JsonGet(node, "id");
  if (id.is_number_integer() || (id.is_string() && IsDigits(id.get_ref<const std::string&>()))) return JsonText(id);
  throw std::runtime_error("order id is not an integer");
}

// Gate's time members come as integers, digit strings or decimal strings
// ("1700000000123.456"); whole milliseconds, the fraction cut.
int64_t TimeMsOf(const Json& node, std::string_view path) {
  const Json& value = JsonGet(node, path);
  if (value.is_number_integer()) return JsonInt64(value);
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::fabs(number) > 9e15) throw std::runtime_error("time is out of range");
    return static_cast<int64_t>(number);
  }
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    int64_t number = 0;
    const bool fraction_ok = point == std::string::npos || text.size() == point + 1 || IsDigits(text.substr(point + 1));
    if (IsDigits(whole) && fraction_ok && TextToInt64(whole, number)) return number;
  }
  throw std::runtime_error("\"" + std::string(path) + "\" is not a time");
}

bool InCycle(const Json& node) { return TimeMsOf(node, "create_time_ms") >= TIME_FIRST_ORDER; }

// The Gate text of an engine's client order id.
std::string GateText(const std::string& client_order_id) {
  RequireOrderId(client_order_id);
  if (client_order_id.size() > kMaxTextLength) throw std::runtime_error("client order id is too long for Gate");
  return std::string(kTextPrefix) + client_order_id;
}

// The engine's client order id in an order's text; "" for a text the engine did not write.
std::string ClientOrderIdOfText(const std::string& text) {
  return text.starts_with(kTextPrefix) ? text.substr(kTextPrefix.size()) : std::string();
}

// Reads one query page by page, each page as large as `limit`, the next page asked for
// while a page comes back full. A failed page fails the whole read (throws, after the error
// lines). `visit` sees each element.
void ReadPages(std::string_view path, const std::string& query, int64_t limit,
               const std::function<void(const Json&)>& visit) {
  const std::string first = query + "&limit=" + FormatInt(limit);
  for (int64_t page = 1;; ++page) {
    const HttpResponse response = SignedRequest("GET", path, first + (page > 1 ? "&page=" + FormatInt(page) : ""));
    if (!Answered200(response)) {
      PrintGateError(response);
      throw std::runtime_error("a page of the list was not read");
    }
    const Json list = ParseJson(response.body);
    for (size_t i = 0; i < JsonCount(list); ++i) visit(JsonGet(list, JsonIndex(i)));
    if (static_cast<int64_t>(JsonCount(list)) < limit) break;
  }
}

// Reads every page of a list from `from_seconds` up to now, in windows of at most 30 days,
// each with both bounds: with only "from" Gate answers the 7 days after it.
void ReadAllPages(std::string_view path, const std::string& query, int64_t from_seconds,
                  const std::function<void(const Json&)>& visit) {
  const int64_t now_seconds = NowUtcMs() / 1000;
  int64_t start = from_seconds;
  do {
    const int64_t end = std::max(start, std::min(start + kWindowSeconds, now_seconds));
    ReadPages(path, query + "&from=" + FormatInt(start) + "&to=" + FormatInt(end), kPageLimit, visit);
    start = end;
  } while (start < now_seconds);
}

// A trade of the account as a fill of the cycle. Gate names the side "buy" or "sell" and
// gives no quote amount: it is the amount at the trade's price.
SpotFill FillOf(const Json& trade) {
  const std::string side = JsonGetText(trade, "side");
  if (side != "buy" && side != "sell") throw std::runtime_error("trade side \"" + side + "\" is not buy or sell");
  const double amount = JsonGetFloat(trade, "amount");
  const double price = JsonGetFloat(trade, "price");
  return {side == "buy", amount, amount * price, price, JsonGetFloat(trade, "fee"),
          JsonGetText(trade, "fee_currency"), TimeMsOf(trade, "create_time_ms")};
}

// The trades of the pair since the cycle began, each once (pages that shift while new
// trades arrive may repeat one).
std::vector<SpotFill> FillsSinceCycleStart() {
  std::vector<SpotFill> fills;
  std::set<std::string> seen;
  ReadAllPages(kMyTradesPath, PairQuery(), TIME_FIRST_ORDER / 1000, [&](const Json& node) {
    if (!InCycle(node) || !seen.insert(JsonGetText(node, "id")).second) return;
    // The next cycle begins after the newest of these trades.
    NEWEST_TRADE_TIME = std::max(NEWEST_TRADE_TIME, TimeMsOf(node, "create_time_ms"));
    fills.push_back(FillOf(node));
  });
  return fills;
}

// The open orders of the pair, every page of them (Gate lists at most 100 a page).
Json OpenOrders() {
  Json orders = Json::array();
  ReadPages(kOrdersPath, PairQuery() + "&status=open", kOpenPageLimit,
            [&](const Json& order) { orders.push_back(order); });
  return orders;
}

std::string OrderPath(const std::string& order_id) {
  RequireOrderId(order_id);
  return std::string(kOrdersPath) + "/" + order_id;
}

// The id of the newest finished order of the cycle that carries `text` and filled something,
// or "NO". An order that ended with nothing filled (a market order Gate killed, a limit
// order cancelled untouched) was placed to no effect: it counts as not placed, and the order
// is created again under the same text. Gate documents no uniqueness of a text and finds an
// order by it only while it is open, so several finished orders may carry one text.
std::string FinishedOrderWithText(const std::string& text) {
  std::string found = "NO";
  // Newest first.
  ReadAllPages(kOrdersPath, PairQuery() + "&status=finished", TIME_FIRST_ORDER / 1000, [&](const Json& order) {
    const Json* order_text = JsonFind(order, "text");
    const bool carries_text = order_text != nullptr && order_text->is_string() && order_text->get<std::string>() == text;
    if (carries_text && found == "NO" && JsonGetFloat(order, "filled_amount") > 0) found = OrderIdOf(order);
  });
  return found;
}

// The engines' word for a create that Gate did not accept: "NO" for a refusal (a 4xx
// answer with a label, nothing placed), "FALSE" when the outcome is unknown (a server
// error, the rate limit, a refused second copy, an answer without a label). The refusal's
// lines are printed; an answer that is not JSON throws.
std::string CreateRefusalOutcome(const HttpResponse& response) {
  const bool client_error = response.status >= 400 && response.status < 500 && response.status != 429;
  const std::string label = PrintGateError(response);
  const bool unknown =
      label.empty() || std::find(kCreateOutcomeUnknownLabels.begin(), kCreateOutcomeUnknownLabels.end(), label) !=
                           kCreateOutcomeUnknownLabels.end();
  return client_error && !unknown ? "NO" : "FALSE";
}

// A market order that Gate killed unfilled (FOK): answered with an id, but nothing sold.
bool KilledUnfilled(const Json& order) {
  const Json* state = JsonFind(order, "status");
  return state != nullptr && state->is_string() && state->get<std::string>() == "cancelled" &&
         JsonGetFloat(order, "filled_amount") == 0;
}

}  // namespace

bool IsGateInterval(const std::string& interval) {
  return std::find(kIntervals.begin(), kIntervals.end(), interval) != kIntervals.end();
}

std::string GateSignText(std::string_view method, std::string_view path, std::string_view query, std::string_view body,
                         std::string_view timestamp) {
  std::string text(method);
  text += '\n';
  text += path;
  text += '\n';
  text += query;
  text += '\n';
  text += Sha512DigestToHex(Sha512String(body));
  text += '\n';
  text += timestamp;
  return text;
}

std::string GateSignature(std::string_view secret, std::string_view sign_text) {
  return Sha512DigestToHex(HmacSha512(secret, sign_text));
}

bool GetLimitGate() {
  OperationStart("GetLimitGate", false);
  bool result = false;
  OperationGuard("GetLimitGate", [&] {
    const HttpResponse response = PublicRequest(std::string(kCurrencyPairsPath) + Symbol());
    if (!Answered200(response)) {
      PrintGateError(response);
      return;
    }
    const Json pair = ParseJson(response.body);
    // The engine sizes every order against a minimum value; a pair without one cannot be
    // traded safely.
    if (JsonGet(pair, "min_quote_amount").is_null())
      throw std::runtime_error("pair " + Symbol() + " has no minimum order value");
    MIN_VAL_1 = JsonGetFloat(pair, "min_quote_amount");
    // null means no minimum.
    const Json* min_base = JsonFind(pair, "min_base_amount");
    MIN_VAL_2 = min_base == nullptr || min_base->is_null() ? 0 : JsonGetFloat(pair, "min_base_amount");
    DEC_MIN_VAL_2 = JsonGetInt32(pair, "amount_precision");
    DEC_MIN_VAL_1 = JsonGetInt32(pair, "precision");
    DEC_PRICE = JsonGetInt32(pair, "precision");
    result = true;
  });
  return result;
}

bool GetMarketPriceGate() {
  OperationStart("GetMarketPriceGate", false);
  bool result = false;
  OperationGuard("GetMarketPriceGate", [&] {
    const HttpResponse response = PublicRequest(std::string(kOrderBookPath) + "?limit=1&currency_pair=" + Symbol());
    if (!Answered200(response)) {
      PrintGateError(response);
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

bool GetRsiGate(const std::string& interval, int32_t length) {
  OperationStart("GetRsiGate", false);
  bool result = false;
  const bool no_error = OperationGuard("GetRsiGate", [&] {
    // An interval Gate lacks would be refused for ever; it never reaches the URL.
    if (!IsGateInterval(interval)) throw std::runtime_error("candle interval \"" + interval + "\" is not valid");
    const int64_t wanted = static_cast<int64_t>(length) + 2;
    const HttpResponse response = PublicRequest(std::string(kCandlesticksPath) + "?" + PairQuery() +
                                                "&limit=" + FormatInt(wanted) + "&interval=" + interval);
    if (!Answered200(response)) {
      PrintGateError(response);
      return;
    }
    CalcRsiFromCandles(RequireList(ParseJson(response.body)), length, kGateCandles);
    result = true;
  });
  if (!no_error) {
    SetNoRsiSignal();
    return true;
  }
  return result;
}

bool GetBalanceGate() {
  OperationStart("GetBalanceGate");
  bool result = false;
  OperationGuard("GetBalanceGate", [&] {
    const HttpResponse response = SignedRequest("GET", kAccountsPath, "");
    if (!Answered200(response)) {
      PrintGateError(response);
      return;
    }
    const Json accounts = ParseJson(response.body);
    double quote = 0;
    double base = 0;
    for (size_t i = 0; i < JsonCount(accounts); ++i) {
      const Json& account = JsonGet(accounts, JsonIndex(i));
      const std::string currency = JsonGetText(account, "currency");
      if (currency == QUOTE_ASSET) quote = JsonGetFloat(account, "available");
      if (currency == BASE_ASSET) base = JsonGetFloat(account, "available");
    }
    QUOTE_BALANCE = quote;
    BASE_BALANCE = base;
    result = true;
  });
  return result;
}

bool LoadAllOrdersGate() {
  OperationStart("LoadAllOrdersGate");
  bool result = false;
  OperationGuard("LoadAllOrdersGate", [&] {
    const Json orders = OpenOrders();
    // Built aside and swapped in only when the whole list was read.
    std::vector<std::string> buy_orders;
    std::vector<std::string> sell_orders;
    std::vector<std::string> client_order_ids;
    for (size_t i = 0; i < JsonCount(orders); ++i) {
      const Json& order = JsonGet(orders, JsonIndex(i));
      if (!InCycle(order)) continue;
      const std::string side = JsonGetText(order, "side");
      if (side != "buy" && side != "sell") continue;
      (side == "buy" ? buy_orders : sell_orders).push_back(OrderIdOf(order));
      client_order_ids.push_back(ClientOrderIdOfText(LenientText(order, "text")));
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

void SearchOrderGate(std::string& status, const std::string& side) {
  OperationStart("SearchOrderGate");
  status = "FALSE";
  OperationGuard("SearchOrderGate", [&] {
    const Json orders = OpenOrders();
    // The engines ask in capitals; Gate's sides are lower case.
    const std::string gate_side = side == "BUY" ? "buy" : side == "SELL" ? "sell" : "";
    // Newest last; "NO" only once the whole list was walked.
    for (size_t i = JsonCount(orders); i-- > 0;) {
      const Json& order = JsonGet(orders, JsonIndex(i));
      if (!InCycle(order) || gate_side.empty() || JsonGetText(order, "side") != gate_side) continue;
      const std::string id = OrderIdOf(order);
      const std::vector<std::string>& placed = gate_side == "buy" ? BUY_ORDERS : SELL_ORDERS;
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

void CheckOrderGate(std::string& status, const std::string& order_id) {
  OperationStart("CheckOrderGate");
  status = "FALSE";
  OperationGuard("CheckOrderGate", [&] {
    const HttpResponse response = SignedRequest("GET", OrderPath(order_id), PairQuery());
    if (!Answered200(response)) {
      // Gate forgets a cancelled order that filled nothing after about a minute: it will
      // never be open again.
      if (PrintGateError(response) == kOrderNotFound) status = "NO";
      return;
    }
    const Json order = ParseJson(response.body);
    const Json& state = JsonGet(order, "status");
    if (state.is_null()) return;
    const std::string text = JsonText(state);
    if (text == "cancelled" || text == "closed") status = "NO";
    if (text == "open") status = "YES";
  });
}

void CancelOrderGate(std::string& status, const std::string& order_id) {
  OperationStart("CancelOrderGate");
  status = "NO";
  OperationGuard("CancelOrderGate", [&] {
    const HttpResponse response = SignedRequest("DELETE", OrderPath(order_id), PairQuery());
    if (!Answered200(response)) {
      PrintGateError(response);
      return;
    }
    const Json order = ParseJson(response.body);
    const Json& state = JsonGet(order, "status");
    if (state.is_null()) return;
    const std::string text = JsonText(state);
    if (text == "cancelled" || text == "closed") status = "YES";
  });
}

void CreateOrderGate(std::string& status, const std::string& order_type, const std::string& side,
                     const std::string& quantity, const std::string& price, const std::string& client_order_id) {
  OperationStart("CreateOrderGate");
  // An order that is never sent is not placed.
  status = "NO";
  OperationGuard("CreateOrderGate", [&] {
    // An order the bot has no body for is never sent.
    RequireOneOf(order_type, {"limit", "market"}, "Order type");
    RequireOneOf(side, {"buy", "sell"}, "Side");
    RequireDecimalText(quantity);
    RequireDecimalText(price);
    nlohmann::ordered_json order;
    order["currency_pair"] = Symbol();
    order["type"] = order_type;
    order["account"] = "spot";
    order["side"] = side;
    order["price"] = price;
    order["amount"] = quantity;
    order["time_in_force"] = order_type == "limit" ? "gtc" : "fok";
    if (!client_order_id.empty()) order["text"] = GateText(client_order_id);
    // From here until Gate answers, the order may or may not stand.
    status = "FALSE";
    const HttpResponse response = SignedRequest("POST", kOrdersPath, "", order.dump());
    if (!response.completed) return;
    if (response.status < 200 || response.status > 299) {
      status = CreateRefusalOutcome(response);
      return;
    }
    const Json answer = ParseJson(response.body);
    const Json& id = JsonGet(answer, "id");
    if (id.is_null()) return;
    const std::string order_id = OrderIdOf(answer);
    if (order_type == "market" && KilledUnfilled(answer)) {
      ConsoleWriteLine(" ! Order " + order_id + " was not filled: the exchange cancelled it");
      status = "NO";
      return;
    }
    status = order_id;
  });
}

double GetHistoryGate() {
  OperationStart("GetHistoryGate");
  double result = -1.0;
  OperationGuard("GetHistoryGate", [&] {
    if (DIRECTION != "L") return;
    // The take-profit keeps 0.2 % more than PROFIT for the fees.
    result = CycleTakeProfitPrice(FillsSinceCycleStart(), PROFIT + 0.2, ShortSales::kNetProceeds);
  });
  return result;
}

bool LoadProfitGate() {
  OperationStart("LoadProfitGate");
  LAST_PROFIT = 0;
  bool result = false;
  OperationGuard("LoadProfitGate", [&] {
    double profit = 0;
    // Gate reports the profit to 12 decimals.
    if (DIRECTION == "L" && CycleProfit(FillsSinceCycleStart(), 12, profit)) {
      LAST_PROFIT = profit;
    } else {
      ConsoleWriteLine(" ! No found profit");
    }
    result = true;
  });
  return result;
}

void FindOrderGate(std::string& status, const std::string& client_order_id) {
  OperationStart("FindOrderGate");
  status = "FALSE";
  OperationGuard("FindOrderGate", [&] {
    const std::string text = GateText(client_order_id);
    // Gate finds an order by its text only while it is open ...
    const HttpResponse response = SignedRequest("GET", std::string(kOrdersPath) + "/" + text, PairQuery());
    if (Answered200(response)) {
      status = OrderIdOf(ParseJson(response.body));
      return;
    }
    // Not open under that text: the normal case for an order that already ended.
    if (response.completed && response.status == 404 && RefusalOf(response).label == kOrderNotFound) {
      status = FinishedOrderWithText(text);
      return;
    }
    PrintGateError(response);
  });
}

namespace {

// The state of an order answer: "status" (open, closed when wholly filled, cancelled) and
// how much of it filled.
OrderState StateOfGateOrder(const Json& order) {
  const std::string state = JsonGetText(order, "status");
  if (state == "open") return OrderState::kOpen;
  if (state == "closed") return OrderState::kFilled;
  if (state == "cancelled")
    return JsonGetFloat(order, "filled_amount") > 0 ? OrderState::kPartlyFilled : OrderState::kEndedUnfilled;
  return OrderState::kReadFailed;
}

// The cycle's finished order that carries `text`; kUnknown when none does.
OrderLookup FinishedOrderCarrying(const std::string& text) {
  OrderLookup found{OrderState::kUnknown, ""};
  ReadAllPages(kOrdersPath, PairQuery() + "&status=finished", TIME_FIRST_ORDER / 1000, [&](const Json& order) {
    const Json* order_text = JsonFind(order, "text");
    if (order_text != nullptr && order_text->is_string() && order_text->get<std::string>() == text)
      found = {StateOfGateOrder(order), OrderIdOf(order)};
  });
  return found;
}

}  // namespace

OrderLookup GetOrderStateGate(const std::string& order_id, const std::string& client_order_id) {
  OperationStart("GetOrderStateGate");
  OrderLookup result;
  OperationGuard("GetOrderStateGate", [&] {
    const bool by_id = !order_id.empty();
    const std::string text = by_id ? "" : GateText(client_order_id);
    const HttpResponse response =
        SignedRequest("GET", by_id ? OrderPath(order_id) : std::string(kOrdersPath) + "/" + text, PairQuery());
    if (Answered200(response)) {
      const Json order = ParseJson(response.body);
      result = {StateOfGateOrder(order), OrderIdOf(order)};
      return;
    }
    if (response.completed && response.status == 404 && RefusalOf(response).label == kOrderNotFound) {
      // Gate answers a text only while the order is open, and forgets a cancelled order
      // that filled nothing after a while; a finished order is found by its text in the list.
      result = by_id ? OrderLookup{OrderState::kUnknown, ""} : FinishedOrderCarrying(text);
      return;
    }
    PrintGateError(response);
  });
  return result;
}
