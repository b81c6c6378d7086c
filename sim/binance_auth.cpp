#include "sim/binance_auth.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "sim/digest.h"

namespace vexlor::sim {
namespace {

constexpr int64_t kDefaultRecvWindow = 5000;
constexpr int64_t kMaxRecvWindow = 60000;
constexpr int64_t kMaxAheadMs = 1000;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a blank, "%XY" a byte; a broken escape stays as it is.
std::string FormDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string_view> SplitAmpersands(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find('&', start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool IsFormBody(const RawRequest& request) {
  auto type = request.Header("Content-Type");
  return type && type->rfind("application/x-www-form-urlencoded", 0) == 0;
}

std::string WithoutSignature(std::string_view raw) {
  std::string kept;
  bool first = true;
  for (auto part : SplitAmpersands(raw)) {
    if (part.rfind("signature=", 0) == 0) continue;
    if (!first) kept += '&';
    kept += part;
    first = false;
  }
  return kept;
}

bool IsWellFormedKey(const std::string& key) {
  if (key.size() != 64) return false;
  for (char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

Answer ErrorAnswer(const ApiError& error) {
  OrderedJson body;
  body["code"] = error.code;
  body["msg"] = error.msg;
  return JsonAnswer(body, error.status);
}

ApiError MandatoryParam(const std::string& name) {
  return ApiError(400, -1102, "Mandatory parameter '" + name + "' was not sent, was empty/null, or malformed.");
}

ApiError IllegalChars(const std::string& name, const std::string& legal) {
  return ApiError(400, -1100, "Illegal characters found in parameter '" + name + "'; legal range is '" + legal + "'.");
}

ApiError InvalidSymbol() { return ApiError(400, -1121, "Invalid symbol."); }

Params::Params(const RawRequest& request) {
  auto add = [this](std::string_view raw) {
    for (auto part : SplitAmpersands(raw)) {
      if (part.empty()) continue;
      auto equals = part.find('=');
      std::string name = FormDecode(part.substr(0, equals));
      std::string value = equals == std::string_view::npos ? "" : FormDecode(part.substr(equals + 1));
      values_.emplace_back(std::move(name), std::move(value));
    }
  };
  add(request.query);
  if (IsFormBody(request)) add(request.body);
}

std::optional<std::string> Params::Get(const std::string& name) const {
  std::optional<std::string> found;
  for (const auto& [key, value] : values_) {
    if (key != name) continue;
    if (found) throw ApiError(400, -1101, "Duplicate values for a parameter detected.");
    found = value;
  }
  return found;
}

std::string Params::Required(const std::string& name) const {
  auto value = Get(name);
  if (!value || value->empty()) throw MandatoryParam(name);
  return *value;
}

std::optional<Dec> Params::Decimal(const std::string& name) const {
  auto value = Get(name);
  if (!value || value->empty()) return std::nullopt;
  if (!Dec::IsPlainNumberText(*value)) throw IllegalChars(name, "^([0-9]{1,20})(\\.[0-9]{1,20})?$");
  auto number = Dec::Parse(*value);
  if (!number) throw ApiError(400, -1111, "Parameter '" + name + "' has too much precision.");
  return number;
}

std::optional<int64_t> Params::Integer(const std::string& name) const {
  auto value = Get(name);
  if (!value || value->empty()) return std::nullopt;
  int64_t number = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
  if (error != std::errc() || end != value->data() + value->size()) throw IllegalChars(name, "^[0-9]{1,20}$");
  return number;
}

void Params::AllowOnly(std::initializer_list<std::string_view> names) const {
  size_t read = 0;
  for (const auto& [key, value] : values_) {
    bool known = key == "signature" || key == "timestamp" || key == "recvWindow" ||
                 std::find(names.begin(), names.end(), key) != names.end();
    if (known) ++read;
  }
  if (read != values_.size()) {
    throw ApiError(400, -1104, "Not all sent parameters were read; read '" + std::to_string(read) +
                                   "' parameter(s) but was sent '" + std::to_string(values_.size()) + "'.");
  }
}

std::string SignedPayload(const RawRequest& request) {
  std::string payload = WithoutSignature(request.query);
  if (IsFormBody(request)) payload += WithoutSignature(request.body);
  return payload;
}

std::string HmacSha256Hex(const std::string& secret, const std::string& payload) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), digest, &size);
  return LowerHex(digest, size);
}

void VerifyApiKey(const RawRequest& request, const BinanceKeys& keys) {
  auto key = request.Header("X-MBX-APIKEY");
  if (key && *key == keys.api_key) return;
  if (!key || !IsWellFormedKey(*key)) throw ApiError(401, -2014, "API-key format invalid.");
  throw ApiError(401, -2015, "Invalid API-key, IP, or permissions for action.");
}

void VerifySignedRequest(const RawRequest& request, const Params& params, const BinanceKeys& keys) {
  VerifyApiKey(request, keys);
  auto signature = params.Get("signature");
  if (!signature || signature->empty()) throw MandatoryParam("signature");
  auto timestamp = params.Get("timestamp");
  int64_t stamp = 0;
  if (!timestamp || timestamp->empty() ||
      std::from_chars(timestamp->data(), timestamp->data() + timestamp->size(), stamp).ptr !=
          timestamp->data() + timestamp->size()) {
    throw MandatoryParam("timestamp");
  }
  int64_t recv_window = params.Integer("recvWindow").value_or(kDefaultRecvWindow);
  if (recv_window > kMaxRecvWindow) throw ApiError(400, -1131, "recvWindow must be less than 60000");
  if (!EqualsNoCase(*signature, HmacSha256Hex(keys.secret, SignedPayload(request)))) {
    throw ApiError(400, -1022, "Signature for this request is not valid.");
  }
  const int64_t received_ms = request.time_ms;
  if (stamp >= received_ms + kMaxAheadMs) {
    throw ApiError(400, -1021, "Timestamp for this request was 1000ms ahead of the server's time.");
  }
  if (received_ms - stamp > recv_window) {
    throw ApiError(400, -1021, "Timestamp for this request is outside of the recvWindow.");
  }
}

}  // namespace vexlor::sim
