/*
 * Signs and sends Bybit V5 requests and reads their answers. A signed request carries an
 * HMAC-SHA256 over timestamp, key, receive window and payload in X-BAPI headers, with a GET
 * payload in the query and any other method's payload as a JSON body. Each answer passes through
 * ReadBybitAnswer, which returns false on a non-200 status and otherwise fills a BybitAnswer from
 * "retCode" and "retMsg", leaving callers to test ok(). The list helpers page through
 * "result.list" by cursor, and the order lookups try realtime orders before history; the rest
 * translate intervals, free amounts, quantity decimals and ids, throwing on text unfit for a URL
 * or an id.
 */
#include "exchanges/bybit_v5.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/hmac_sha2.h"
#include "state/var_bot.h"
#include "exchanges/exchange_operation.h"
#include "platform/number_text.h"

namespace {

// The same text is both signed and sent as the header's receive window, so both must come from
// this one constant.
constexpr std::string_view kRecvWindow = "5000";

HttpResponse Send(HttpRequest request) {
  // Public and signed requests alike reach the network only through here, so each send sets the CA
  // file first.
  HttpSetCaFile(CA_FILE);
  // After a rate-limit answer (10006) the next request waits from the bot's own pause on,
  // as on every exchange.
  request.rate_limit_base_ms = HTTP_TIMEOUT;
  return HttpSend(request);
}

}  // namespace

// Timestamp, key, receive window and payload joined with no separator; the payload must be byte
// for byte what is sent, the query for a GET or the JSON body otherwise, or the signature will not
// match.
std::string BybitSignedText(std::string_view timestamp, std::string_view payload) {
  std::string text(timestamp);
  text += BYBIT_KEY;
  text += kRecvWindow;
  text += payload;
  return text;
}

HttpResponse BybitSignedRequest(std::string_view method, std::string_view path, std::string_view payload,
                                std::string_view user_agent) {
  // Formatted once so the signed text and the X-BAPI-TIMESTAMP header carry the same value.
  const std::string timestamp = FormatInt(NowUtcMs());
  const std::string signature = Sha256DigestToHex(HmacSha256(SECRET_BYBIT, BybitSignedText(timestamp, payload)));
  HttpRequest request;
  request.method = std::string(method);
  request.profile = HttpProfileFull;
  request.user_agent = std::string(user_agent);
  request.headers = {"X-BAPI-SIGN:" + signature, "X-BAPI-API-KEY:" + BYBIT_KEY, "X-BAPI-TIMESTAMP:" + timestamp,
                     "X-BAPI-RECV-WINDOW: " + std::string(kRecvWindow), "X-BAPI-SIGN-TYPE: 2"};
  const std::string host = ExchangeHost("BYBIT");
  // The signed payload becomes the query after "?" for a GET, and the JSON body for any other
  // method.
  if (method == "GET") {
    request.url = host + std::string(path) + "?" + std::string(payload);
  } else {
    request.url = host + std::string(path);
    request.mime_type = "application/json";
    request.body = std::string(payload);
  }
  return Send(std::move(request));
}

// No signature headers and no user agent are set: only for endpoints that need no key.
HttpResponse BybitPublicGet(std::string_view path_and_query) {
  HttpRequest request;
  request.url = ExchangeHost("BYBIT") + std::string(path_and_query);
  request.profile = HttpProfileFull;
  return Send(std::move(request));
}

namespace {

// The envelope of a parsed answer; false when it has no integer "retCode".
bool ReadEnvelope(const Json& root, BybitAnswer& answer) {
  // A code sent as text does not count: without an integer "retCode" the body is no envelope.
  const Json* code = JsonFind(root, "retCode");
  if (code == nullptr || !code->is_number_integer()) return false;
  answer.ret_code = JsonInt64(*code);
  const Json* message = JsonFind(root, "retMsg");
  answer.ret_msg = message != nullptr && message->is_string() ? message->get<std::string>() : "";
  return true;
}

}  // namespace

// False only on a non-200 status (after printing its envelope if it has one); true means an
// envelope was read, and the answer may still be a refusal that the caller must check with ok(). A
// 200 body without an integer "retCode" throws.
bool ReadBybitAnswer(const HttpResponse& response, BybitAnswer& answer) {
  ThrowIfNoAnswer(response);
  if (response.status != 200) {
    // Rate limits and key refusals may come with another status and the usual envelope.
    try {
      BybitAnswer refusal;
      if (ReadEnvelope(ParseJson(response.body), refusal)) PrintBybitError(refusal);
    } catch (const std::exception&) {
      // Not a Bybit answer (a proxy's page): nothing to report beyond the failure itself.
    }
    return false;
  }
  answer.root = ParseJson(response.body);
  if (!ReadEnvelope(answer.root, answer)) throw std::runtime_error("the answer has no integer \"retCode\"");
  return true;
}

void PrintBybitError(const BybitAnswer& answer) { PrintExchangeError(FormatInt(answer.ret_code), answer.ret_msg); }

// Refusals that may pass with time (rate limit, server timeout, error or busy), so a later repeat
// can succeed.
bool BybitPassingRefusal(int64_t ret_code) {
  for (int64_t passing : {kBybitRateLimited, kBybitServerTimeout, kBybitServerError, kBybitServerBusy})
    if (ret_code == passing) return true;
  return false;
}

// Returns quietly on success and on a passing refusal; any other refusal throws.
void ThrowIfRefusedForGood(const BybitAnswer& answer) {
  if (!answer.ok() && !BybitPassingRefusal(answer.ret_code))
    throw std::runtime_error("request refused, retCode " + FormatInt(answer.ret_code));
}

// "FALSE" when the outcome is unknown: no usable answer, a passing refusal, or the duplicate code,
// where an earlier copy may stand. "NO" for any other refusal; on success the checked order id.
std::string BybitCreateOutcome(const HttpResponse& response, int64_t duplicate_code) {
  BybitAnswer answer;
  if (!ReadBybitAnswer(response, answer)) return "FALSE";
  if (answer.ok()) return BybitOrderId(answer.root, "result.orderId");
  PrintBybitError(answer);
  return BybitPassingRefusal(answer.ret_code) || answer.ret_code == duplicate_code ? "FALSE" : "NO";
}

const Json& BybitList(const Json& root) { return JsonGetList(root, "result.list"); }

namespace {

// Pages of one list read: a bound that a broken cursor cannot turn into an endless read.
constexpr int kMostPages = 200;

// A cursor goes back into the next page's query: an encoded token, never a new parameter.
void RequireCursor(const std::string& cursor) {
  // At most 512 characters, only letters, digits and "%._:,=-", so the cursor cannot add a
  // parameter or break the query.
  const bool plain = cursor.size() <= 512 && std::all_of(cursor.begin(), cursor.end(), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              std::string_view("%._:,=-").find(c) != std::string_view::npos;
                     });
  if (!plain) throw std::runtime_error("the answer's page cursor is not valid");
}

}  // namespace

bool BybitSignedRead(std::string_view path, const std::string& query, BybitAnswer& answer,
                     std::string_view user_agent) {
  if (!ReadBybitAnswer(BybitSignedRequest("GET", path, query, user_agent), answer)) return false;
  if (answer.ok()) return true;
  PrintBybitError(answer);
  return false;
}

// Visits every item of each page's "result.list" in order; true once a page has no or an empty
// "nextPageCursor". False on a failed page read, with items of earlier pages already visited.
// Throws after 200 pages.
bool BybitForEachListed(std::string_view path, const std::string& query, std::string_view user_agent,
                        const std::function<void(const Json&)>& visit) {
  std::string cursor;
  for (int page = 0; page < kMostPages; ++page) {
    BybitAnswer answer;
    // The first page is asked without a cursor; each later page with the cursor of the page before
    // it.
    if (!BybitSignedRead(path, cursor.empty() ? query : query + "&cursor=" + cursor, answer, user_agent)) return false;
    for (const Json& item : BybitList(answer.root)) visit(item);
    const Json* next = JsonFind(answer.root, "result.nextPageCursor");
    cursor = next != nullptr && next->is_string() ? next->get<std::string>() : "";
    if (cursor.empty()) return true;
    RequireCursor(cursor);
  }
  throw std::runtime_error("the list has more than " + FormatInt(kMostPages) + " pages");
}

// Realtime orders first, then history: the order id on a match, "FALSE" as soon as either read
// fails, "NO" when neither lists it.
std::string BybitFindByLinkId(const std::string& category_query, const std::string& client_order_id) {
  RequireOrderId(client_order_id);
  for (std::string_view path : {"/v5/order/realtime", "/v5/order/history"}) {
    BybitAnswer answer;
    if (!BybitSignedRead(path, category_query + "&orderLinkId=" + client_order_id, answer)) return "FALSE";
    // The answer's items are compared with the client order id again; only an exact match counts.
    for (const Json& order : BybitList(answer.root))
      if (JsonGetText(order, "orderLinkId") == client_order_id) return BybitOrderId(order, "orderId");
  }
  return "NO";
}

namespace {

// A listed order's state from its "orderStatus" and how much of it filled; a status this
// client does not know is no definite answer.
OrderState ListedOrderState(const Json& order) {
  const std::string status = JsonGetText(order, "orderStatus");
  for (std::string_view working : {"New", "PartiallyFilled", "Untriggered", "Triggered", "Active"})
    if (status == working) return OrderState::kOpen;
  if (status == "Filled") return OrderState::kFilled;
  for (std::string_view ended : {"Cancelled", "PartiallyFilledCanceled", "Rejected", "Deactivated"})
    if (status == ended)
      return JsonGetFloat(order, "cumExecQty") > 0 ? OrderState::kPartlyFilled : OrderState::kEndedUnfilled;
  return OrderState::kReadFailed;
}

}  // namespace

// Asked by exchange id when `order_id` is not empty, else by link id. A default OrderLookup when a
// read fails or is refused; kUnknown with an empty id when neither path lists the order.
OrderLookup BybitOrderState(const std::string& category_query, int64_t not_exists_code, const std::string& order_id,
                            const std::string& client_order_id) {
  const bool by_id = !order_id.empty();
  if (by_id)
    RequireOrderId(order_id);
  else
    RequireOrderLinkId(client_order_id);
  const std::string member = by_id ? "orderId" : "orderLinkId";
  const std::string& wanted = by_id ? order_id : client_order_id;
  for (std::string_view path : {"/v5/order/realtime", "/v5/order/history"}) {
    BybitAnswer answer;
    if (!ReadBybitAnswer(BybitSignedRequest("GET", path, category_query + "&" + member + "=" + wanted), answer))
      return {};
    // The exchange's "does not exist" code on one path is no failure: the lookup goes on to
    // history.
    if (answer.ret_code == not_exists_code) continue;
    if (!answer.ok()) {
      PrintBybitError(answer);
      return {};
    }
    // JsonText compares ids sent as numbers or as text alike.
    for (const Json& order : BybitList(answer.root))
      if (JsonText(JsonGet(order, member)) == wanted) return {ListedOrderState(order), BybitOrderId(order, "orderId")};
  }
  return {OrderState::kUnknown, ""};
}

// Conditional when still untriggered, or when "stopOrderType" holds anything but null or an empty
// string.
bool BybitIsConditional(const Json& order) {
  if (JsonGetText(order, "orderStatus") == "Untriggered") return true;
  const Json* stop = JsonFind(order, "stopOrderType");
  return stop != nullptr && !stop->is_null() && !(stop->is_string() && stop->get_ref<const std::string&>().empty());
}

// "availableToWithdraw" when it is a non-empty string; else wallet balance less locked, less each
// of the margin members present as a string. For example, wallet 100, locked 10 and totalOrderIM 5
// give 85.
double BybitFreeAmount(const Json& coin) {
  const Json& available = JsonGet(coin, "availableToWithdraw");
  if (available.is_string() && !available.get_ref<const std::string&>().empty())
    return JsonGetFloat(coin, "availableToWithdraw");
  double free = JsonGetFloat(coin, "walletBalance") - JsonGetFloat(coin, "locked");
  for (const char* held : {"totalPositionIM", "totalOrderIM", "bonus"})
    if (const Json* margin = JsonFind(coin, held); margin != nullptr && margin->is_string() && !margin->empty())
      free -= JsonGetFloat(coin, held);
  return free;
}

// Decimals after the point: "0.001" gives 3, "1.0" gives 1, "1" gives 0.
int32_t BybitQuantityDecimals(const std::string& min_qty) {
  const size_t point = min_qty.find('.');
  return point == std::string::npos ? 0 : static_cast<int32_t>(min_qty.size() - point - 1);
}

namespace {

// Each pair maps a common interval name to its V5 code; both spellings are accepted below.
constexpr std::pair<std::string_view, std::string_view> kIntervals[] = {
    {"1m", "1"},   {"3m", "3"},   {"5m", "5"},    {"15m", "15"}, {"30m", "30"}, {"1h", "60"}, {"2h", "120"},
    {"4h", "240"}, {"6h", "360"}, {"12h", "720"}, {"1d", "D"},   {"1w", "W"},   {"1M", "M"},
};

}  // namespace

// "1h" and "60" both give "60"; any other text throws, so it never reaches the URL.
std::string BybitKlineInterval(const std::string& interval) {
  for (const auto& [name, v5] : kIntervals)
    if (interval == name || interval == v5) return std::string(v5);
  throw std::runtime_error("candle interval \"" + interval + "\" is not one Bybit knows");
}

bool BybitKnowsInterval(const std::string& interval) {
  for (const auto& [name, v5] : kIntervals)
    if (interval == name || interval == v5) return true;
  return false;
}

// An empty id passes, as an order without a link id; any other must pass RequireOrderId and hold
// at most 36 characters.
void RequireOrderLinkId(const std::string& client_order_id) {
  constexpr size_t kLongestOrderLinkId = 36;
  if (client_order_id.empty()) return;
  RequireOrderId(client_order_id);
  if (client_order_id.size() > kLongestOrderLinkId) throw std::runtime_error("client order id is too long");
}

// A string or integer id becomes checked text; any other type or a failed check throws.
std::string BybitOrderId(const Json& node, std::string_view path) {
  const Json& id = JsonGet(node, path);
  if (!id.is_string() && !id.is_number_integer())
    throw std::runtime_error("\"" + std::string(path) + "\" is not an id");
  const std::string text = JsonText(id);
  RequireOrderId(text);
  return text;
}
