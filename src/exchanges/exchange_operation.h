// The frame every exchange operation shares: start line and pause, the guard, the
// exchange-error lines, step decimals, checked values, the Binance-style signed request
// and the repeat-until-success wait of the engines.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http_client.h"
#include "platform/json_path.h"
#include "platform/repeat_wait.h"

// Yellow " >>> " + name, then (unless `pause` is false) a pause of HTTP_TIMEOUT ms, which
// a stop signal ends (the process exits there).
void OperationStart(std::string_view name, bool pause = true);

// Prints the guard's line for an error caught inside an operation: light red
// " ! ERROR > " + message + " " + label, then white.
void PrintGuardError(std::string_view message, std::string_view label);

// Runs an operation's body; any exception it throws becomes the guard's line and never
// reaches the caller. Returns false when an error was caught.
template <class Body>
bool OperationGuard(std::string_view label, Body&& body) {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (const std::exception& error) {
    PrintGuardError(error.what(), label);
  } catch (...) {
    PrintGuardError("unknown error", label);
  }
  return false;
}

// Throws "no answer from the exchange: " + why when the request did not complete (dropped,
// cut, timed out, an answer over the size limit), so the guard prints it: a request that
// fails in transit never repeats in silence.
void ThrowIfNoAnswer(const HttpResponse& response);
// " Error code : " + code and " Error msg : " + message, in the current colour.
void PrintExchangeError(std::string_view code, std::string_view message);
// A Binance-style failure body: the two lines when it has a member "code" ("msg" then
// read strictly). Throws when the body is not JSON or the request did not complete.
void PrintBinanceError(const HttpResponse& response);

// Throws on a 4xx answer other than a rate limit (429, 418): the exchange refused the
// request itself (unknown symbol, a parameter it does not take), so a repeat cannot succeed.
void ThrowIfRefused(const HttpResponse& response);

// Decimals of a step size given as text ("0.0100" gives 2, "1.0" gives 0); `current` when
// the text has no digit other than 0.
int32_t StepDecimals(std::string_view step, int32_t current);

// Values from outside are checked before they go into a URL or a body; a failed check
// throws std::runtime_error naming the value's role (never a secret).
void RequireAsset(std::string_view asset);          // [A-Za-z0-9]{1,20}
void RequireOrderId(std::string_view order_id);     // [0-9A-Za-z_-]{1,64}
void RequireDecimalText(std::string_view number);   // digits with one optional '.', no exponent
// The value must be one of the allowed words (sides, order types, candle intervals).
void RequireOneOf(std::string_view value, std::initializer_list<std::string_view> allowed, std::string_view role);
void RequireOneOf(std::string_view value, std::span<const std::string_view> allowed, std::string_view role);
// Symbol of the pair, BASE_ASSET + separator + QUOTE_ASSET, both checked.
std::string CheckedSymbol(std::string_view separator = "");

// A member the answer may lack, as text; absent or null gives "" (the client order id of an
// order placed by hand, for one).
std::string LenientText(const Json& root, std::string_view path);

// Base URL for a key of section HOSTS, or the exchange's public host when the key is
// absent (COMMEX_F: the host of COMMEX). Keys: BINANCE, BINANCE_F, COMMEX, COMMEX_F, BYBIT,
// GATE, BINGX.
std::string ExchangeHost(std::string_view key);

// Binance-style signed request (Binance and Commex, spot and futures).
//   signed text: params + "&recvWindow=30000&timestamp=" + NowUtcMs ("recvWindow=..." when
//   params is empty); GET sends it as the query; POST and DELETE send it as the form body,
//   with "?&signature=" (spot) or "?signature=" (futures) in the URL.
enum class SignatureForm { kSpot, kFutures };
struct BinanceAccount {
  std::string host;  // base URL
  const std::string& key;
  const std::string& secret;
  HttpProfile profile;
  SignatureForm form;
};
std::string BinanceSignedText(std::string_view params);
HttpResponse BinanceSignedRequest(const BinanceAccount& account, std::string_view method, std::string_view path,
                                  std::string_view params);
// Signs and sends `signed_text` exactly as given, in the URL and body forms above. For
// texts whose receive window does not stand right before the time stamp (the futures
// operations place it where each needs it).
HttpResponse BinanceSignedSend(const BinanceAccount& account, std::string_view method, std::string_view path,
                               std::string_view signed_text);
// A public GET of host + path_and_query with the given profile and no extra headers.
HttpResponse PublicGet(const std::string& host, std::string_view path_and_query, HttpProfile profile);

// The engines repeat a failed read until it succeeds. Each repeat waits first:
// HTTP_TIMEOUT ms (at least 100), doubled on every further failure up to 30 s, so a
// permanent failure never becomes a request flood. The wait is a safe point for a stop
// signal, and it runs the between-repeats hook, with which the bot reads API.ini and the
// user's settings again, so a rotated key or a fixed host takes effect without waiting
// for the next pass.
class RepeatWait {
 public:
  void Wait();

 private:
  RepeatBackoff backoff_;
};

template <class Operation>
void RepeatUntilTrue(Operation&& operation) {
  RepeatWait wait;
  while (!operation()) wait.Wait();
}
