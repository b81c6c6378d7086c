// Bybit's v5 request conventions, spot and linear alike: the signed request, the answer
// envelope {"retCode", "retMsg", "result", ...} and the reads every Bybit operation shares.
//
// Signing: the signed text is time stamp + BYBIT_KEY + "5000" + payload (a GET's query
// without "?", a POST's JSON body as sent); the signature is its lowercase hex
// HMAC-SHA256 under SECRET_BYBIT. The header lines follow the client's own lines:
//   "X-BAPI-SIGN:" sig, "X-BAPI-API-KEY:" key, "X-BAPI-TIMESTAMP:" ts (no blank after the
//   colon), "X-BAPI-RECV-WINDOW: 5000", "X-BAPI-SIGN-TYPE: 2".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "exchanges/order_state.h"
#include "platform/http_client.h"
#include "platform/json_path.h"

// The signed text of a request with this time stamp and payload.
std::string BybitSignedText(std::string_view timestamp, std::string_view payload);

// A signed GET (payload = query) or POST (payload = JSON body) to the BYBIT host.
// `user_agent` replaces the profile's when not empty.
HttpResponse BybitSignedRequest(std::string_view method, std::string_view path, std::string_view payload,
                                std::string_view user_agent = "");
// A public GET of the BYBIT host + path and query.
HttpResponse BybitPublicGet(std::string_view path_and_query);

// A completed answer with status 200, parsed, with its "retCode" read first.
struct BybitAnswer {
  Json root;
  int64_t ret_code = 0;
  std::string ret_msg;
  bool ok() const { return ret_code == 0; }
};

// False when the request completed with another status than 200; a refusal that comes
// with another status and a Bybit envelope prints the two exchange-error lines, so a wrong
// key or a ban never repeats in silence. Throws when the request did not complete (see
// ThrowIfNoAnswer) and when a 200 answer is not JSON or has no integer "retCode".
bool ReadBybitAnswer(const HttpResponse& response, BybitAnswer& answer);
// " Error code : " + retCode, " Error msg : " + retMsg.
void PrintBybitError(const BybitAnswer& answer);

// The rate-limit code of every category: the request was not looked at.
inline constexpr int64_t kBybitRateLimited = 10006;
// The time stamp is outside the receive window: the request was not looked at.
inline constexpr int64_t kBybitTimeWindow = 10002;
// Server-side failures of every category ("Server Timeout", "Server error" while the
// service restarts, "high server load"): a create may still have been placed.
inline constexpr int64_t kBybitServerTimeout = 10000;
inline constexpr int64_t kBybitServerError = 10016;
inline constexpr int64_t kBybitServerBusy = 429;
// Duplicate orderLinkId codes: spot "Duplicate clientOrderId.", linear "OrderLinkedID is
// duplicate". The first copy stands.
inline constexpr int64_t kBybitSpotDuplicateLinkId = 170141;
inline constexpr int64_t kBybitLinearDuplicateLinkId = 110072;

// A refusal that a repeat may find gone: the rate limit and the server-side failures.
bool BybitPassingRefusal(int64_t ret_code);
// For reads better left without a result than repeated for ever (the candles of the RSI):
// throws for a refusal that is not a passing one.
void ThrowIfRefusedForGood(const BybitAnswer& answer);

// The engines' word for the answer of a create: the new order's id; "NO" when Bybit
// refused it (nothing placed); "FALSE" when the outcome is unknown: a status
// other than 200, an answer that cannot be read, the rate limit, a server-side failure, or
// Bybit's refusal of a second copy under the same orderLinkId (`duplicate_code`). A
// refusal prints its two lines. Throws when no answer came (the caller's status stays
// "FALSE").
std::string BybitCreateOutcome(const HttpResponse& response, int64_t duplicate_code);

// A signed GET whose answer must say retCode 0; false (the refusal printed) otherwise.
bool BybitSignedRead(std::string_view path, const std::string& query, BybitAnswer& answer,
                     std::string_view user_agent = "");
// Every element of a cursor-paged list ("limit" in `query`, "cursor" added page by page);
// false when a page failed, and then nothing `visit` saw may be used.
bool BybitForEachListed(std::string_view path, const std::string& query, std::string_view user_agent,
                        const std::function<void(const Json&)>& visit);
// The exchange's id of the order known under this orderLinkId, in any state: open and
// recently closed orders first, then the order history (after a restart of the exchange
// closed orders are only there); "NO" only when both answered and neither knows it, "FALSE"
// when a read failed. `category_query` is "category=...&symbol=...".
std::string BybitFindByLinkId(const std::string& category_query, const std::string& client_order_id);

// The state of the order known under `order_id` or, when it is empty, under the orderLinkId
// `client_order_id`: open and recently closed orders first, then the order history (after a
// restart of the exchange closed orders are only there); an order neither lists is unknown.
// `not_exists_code` is the category's "Order does not exist" answer to a query by id,
// which the next list may still answer. A refusal prints its two lines and reads failed.
OrderLookup BybitOrderState(const std::string& category_query, int64_t not_exists_code, const std::string& order_id,
                           const std::string& client_order_id);

// "result.list" as a list; an object, null or a missing member is a failed read, never
// an empty list.
const Json& BybitList(const Json& root);
// A conditional order (waiting for its trigger, or a stop, take-profit or stop-loss order
// Bybit keeps for a position or sets off itself): never one of the bot's ladder or
// take-profit orders, which are plain limit and market orders.
bool BybitIsConditional(const Json& order);
// The free amount of a coin entry of the unified wallet. Unified accounts answer
// "availableToWithdraw" as "" since 2025-01-09; then it is the wallet balance less what
// orders lock, what positions and orders hold as margin and the bonus.
double BybitFreeAmount(const Json& coin);
// Decimals of a quantity as the minimum is written, trailing zeros too ("0.10" gives 2).
int32_t BybitQuantityDecimals(const std::string& min_qty);
// The candle interval in v5's names: the names the settings use ("15m", "1h", "1d") or
// v5's own ("15", "240", "D"); throws for anything else.
std::string BybitKlineInterval(const std::string& interval);
bool BybitKnowsInterval(const std::string& interval);

// The engine's client order id as Bybit's orderLinkId takes it (letters, digits, '-', '_',
// at most 36 characters); empty means none. Throws otherwise.
void RequireOrderLinkId(const std::string& client_order_id);
// An order id as the exchange writes it (digits, or an id of letters, digits, '-', '_'),
// never through a double.
std::string BybitOrderId(const Json& node, std::string_view path);
