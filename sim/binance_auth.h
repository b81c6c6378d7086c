// The Binance-style request conventions that Binance and Commex share, spot and futures:
// parameters from the query and a form body, the error answer {"code","msg"}, and the
// check of a SIGNED request (API key header, HMAC-SHA256 signature over the raw bytes,
// timestamp against recvWindow) with the exchange's own refusals.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sim/decimal.h"
#include "sim/venue.h"

namespace vexlor::sim {

// An error answer of a Binance-style exchange: HTTP status, "code" and "msg".
struct ApiError : std::runtime_error {
  ApiError(int http_status, int error_code, std::string message)
      : std::runtime_error(message), status(http_status), code(error_code), msg(std::move(message)) {}
  int status;
  int code;
  std::string msg;
};

Answer ErrorAnswer(const ApiError& error);
// Runs a handler and turns an ApiError it throws into the exchange's error answer.
template <class Handler>
Answer AnswerOrError(Handler&& handler) {
  try {
    return handler();
  } catch (const ApiError& error) {
    return ErrorAnswer(error);
  }
}

// The common refusals, worded as the exchange words them.
ApiError MandatoryParam(const std::string& name);         // -1102
ApiError IllegalChars(const std::string& name, const std::string& legal);  // -1100
ApiError InvalidSymbol();                                 // -1121

// Parameters of a request: the query's, then those of an application/x-www-form-urlencoded
// body, values percent-decoded. A name sent twice is refused with -1101 when read.
class Params {
 public:
  explicit Params(const RawRequest& request);
  std::optional<std::string> Get(const std::string& name) const;
  // The value, or -1102 "Mandatory parameter ... was not sent" when absent or empty.
  std::string Required(const std::string& name) const;
  // A decimal value ("Illegal characters" -1100 when it is not one), nullopt when absent.
  std::optional<Dec> Decimal(const std::string& name) const;
  // A whole number ("Illegal characters" -1100 when it is not one), nullopt when absent.
  std::optional<int64_t> Integer(const std::string& name) const;
  // The exchange reads only the parameters of the endpoint and refuses a request with any
  // other (-1104 "Not all sent parameters were read"), which shows a misspelt name.
  // "signature", "timestamp" and "recvWindow" are always known.
  void AllowOnly(std::initializer_list<std::string_view> names) const;

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

struct BinanceKeys {
  std::string api_key;
  std::string secret;
};

// The text the signature covers: the raw query and the raw form body, each without its
// "signature" parameter, joined as sent (query first, nothing between), so
// "?&signature=..." with a body signs exactly the body.
std::string SignedPayload(const RawRequest& request);
// Lowercase hex HMAC-SHA256 of the payload under the secret.
std::string HmacSha256Hex(const std::string& secret, const std::string& payload);

// The API key check of every SIGNED and USER_DATA request: 401 -2014 when the header is
// missing or not a well-formed key, 401 -2015 when it names another key.
void VerifyApiKey(const RawRequest& request, const BinanceKeys& keys);
// A SIGNED request: the key, then signature and timestamp present, recvWindow (default
// 5000, at most 60000), the signature (-1022), and the time stamp: more than 1000 ms ahead
// of the server when it arrived, or older than recvWindow then, gives -1021. Throws ApiError
// on refusal.
void VerifySignedRequest(const RawRequest& request, const Params& params, const BinanceKeys& keys);

}  // namespace vexlor::sim
