/*
 * Holds the frame every exchange operation shares: console lines for an operation's start, the
 * guard and exchange errors; checks that throw before an outside value enters a URL or body; the
 * host table; and the Binance-style signed request. BinanceSignedRequest builds the signed text
 * and hands it to BinanceSignedSend, which signs it and places text and signature by method. Every
 * request of this file leaves through Send. Hiding the account secrets in console lines is
 * registered when this file's statics are initialised, through kAccountSecretsHidden.
 */
#include "exchanges/exchange_operation.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/hmac_sha2.h"
#include "state/var_bot.h"
#include "platform/console.h"
#include "platform/number_text.h"
#include "platform/stop_signal.h"

namespace {

// ASCII ranges rather than std::isalnum, so the locale cannot widen what passes.
bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Empty text fails, so every Require check built on this rejects "" as well as text over
// max_length.
bool AllOf(std::string_view text, size_t max_length, bool (*allowed)(char)) {
  return !text.empty() && text.size() <= max_length && std::all_of(text.begin(), text.end(), allowed);
}

// Always throws; the message names the role and quotes the rejected value.
[[noreturn]] void RejectValue(std::string_view role, std::string_view value) {
  throw std::runtime_error(std::string(role) + " \"" + std::string(value) + "\" is not valid");
}

struct HostEntry {
  std::string_view key;
  // A pointer to the setting itself, so ExchangeHost sees the value the setting holds at each
  // call.
  const std::string* configured;
  // Unless configured: the exchange's public host, or the host of another key (Commex
  // serves futures on its spot host).
  std::string_view public_host;
  std::string_view same_host_as;
};

// COMMEX_F has no public host: when it is not configured, it resolves to whatever COMMEX resolves
// to.
const HostEntry kHosts[] = {
    {"BINANCE", &HOST_BINANCE, "https://api.binance.com", ""},
    {"BINANCE_F", &HOST_BINANCE_F, "https://fapi.binance.com", ""},
    {"COMMEX", &HOST_COMMEX, "https://api.commex.com", ""},
    {"COMMEX_F", &HOST_COMMEX_F, "", "COMMEX"},
    {"BYBIT", &HOST_BYBIT, "https://api.bybit.com", ""},
    {"GATE", &HOST_GATE, "https://api.gateio.ws", ""},
    {"BINGX", &HOST_BINGX, "https://open-api.bingx.com", ""},
};

// Exchanges echo what they were sent (Bybit's "error sign!" message carries the signed
// text, API key included), and such a text may reach any line: through an error message,
// a JSON excerpt or an exception that ends the run. So the console hides the keys and
// secrets in every line of every program that holds them, from its first line on.
std::vector<std::string_view> AccountSecrets() {
  return {BINANCE_KEY,   SECRET_BINANCE, COMMEX_KEY, SECRET_COMMEX, BYBIT_KEY,
          SECRET_BYBIT, GATE_KEY,       SECRET_GATE, BINGX_KEY,    SECRET_BINGX};
}
// The comma expression exists only to run ConsoleHideTexts during static initialisation; the bool
// itself is never read.
[[maybe_unused]] const bool kAccountSecretsHidden = (ConsoleHideTexts(AccountSecrets), true);

HttpResponse Send(HttpRequest request) {
  // Set on every request, so a changed CA_FILE or HTTP_TIMEOUT applies from the next request on.
  HttpSetCaFile(CA_FILE);
  request.rate_limit_base_ms = HTTP_TIMEOUT;
  return HttpSend(request);
}

}  // namespace

void OperationStart(std::string_view name, bool pause) {
  ConsoleWriteLine(kYellow, " >>> " + std::string(name));
  // The pause is a safe point: a stop signal ends the bot here, before the request.
  if (pause) SleepUntilStopped(HTTP_TIMEOUT);
}

void PrintGuardError(std::string_view message, std::string_view label) {
  ConsoleWriteLine(kLightRed, " ! ERROR > " + std::string(message) + " " + std::string(label));
  ConsoleSetColor(kWhite);
}

void PrintExchangeError(std::string_view code, std::string_view message) {
  ConsoleWriteLine(" Error code : " + std::string(code));
  ConsoleWriteLine(" Error msg : " + std::string(message));
}

void ThrowIfNoAnswer(const HttpResponse& response) {
  // Only a transport failure throws; a completed answer of any status passes.
  if (!response.completed) throw std::runtime_error("no answer from the exchange: " + response.error);
}

void PrintBinanceError(const HttpResponse& response) {
  ThrowIfNoAnswer(response);
  const Json body = ParseJson(response.body);
  const Json* code = JsonFind(body, "code");
  // A body without "code" prints nothing; when "code" is present, "msg" goes through JsonGetText's
  // strict read.
  if (code == nullptr) return;
  PrintExchangeError(FormatInt(JsonInt32(*code)), JsonGetText(body, "msg"));
}

void ThrowIfRefused(const HttpResponse& response) {
  // Incomplete requests, 5xx answers, 429 and 418 do not throw here: a repeat may still succeed.
  const bool refused = response.completed && response.status >= 400 && response.status < 500 &&
                       response.status != 429 && response.status != 418;
  if (refused) throw std::runtime_error("request refused, HTTP " + FormatInt(response.status));
}

int32_t StepDecimals(std::string_view step, int32_t current) {
  // "0.0100": the last digit other than 0 or '.' is at index 3, position 4, so 4 - 2 = 2 decimals;
  // "1.0": index 0, position 1, so 0; "25": position 2 gives 0; "0.000" finds nothing and keeps
  // `current`.
  const size_t last = step.find_last_not_of("0.");
  if (last == std::string_view::npos) return current;
  const auto position = static_cast<int32_t>(last) + 1;
  return position == 1 ? 0 : position - 2;
}

void RequireAsset(std::string_view asset) {
  if (!AllOf(asset, 20, IsAsciiAlnum)) RejectValue("Asset", asset);
}

void RequireOrderId(std::string_view order_id) {
  if (!AllOf(order_id, 64, [](char c) { return IsAsciiAlnum(c) || c == '_' || c == '-'; }))
    RejectValue("Order id", order_id);
}

void RequireDecimalText(std::string_view number) {
  const size_t point = number.find('.');
  const std::string_view whole = number.substr(0, point);
  // "12" is checked with fraction "0"; "12." (empty fraction), ".5" (empty whole), "-1" and "1e5"
  // all fail.
  const std::string_view fraction = point == std::string_view::npos ? "0" : number.substr(point + 1);
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!AllOf(whole, 40, is_digit) || !AllOf(fraction, 40, is_digit)) RejectValue("Number", number);
}

void RequireOneOf(std::string_view value, std::initializer_list<std::string_view> allowed, std::string_view role) {
  // Forwards to the span overload, which does the check.
  RequireOneOf(value, std::span<const std::string_view>(allowed.begin(), allowed.size()), role);
}

void RequireOneOf(std::string_view value, std::span<const std::string_view> allowed, std::string_view role) {
  if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) RejectValue(role, value);
}

std::string CheckedSymbol(std::string_view separator) {
  // Checked on every call, so a bad setting throws before any symbol text is built.
  RequireAsset(BASE_ASSET);
  RequireAsset(QUOTE_ASSET);
  return BASE_ASSET + std::string(separator) + QUOTE_ASSET;
}

std::string LenientText(const Json& root, std::string_view path) {
  const Json* value = JsonFind(root, path);
  // Null is treated like absence, giving "" rather than a failed read.
  return value == nullptr || value->is_null() ? std::string() : JsonText(*value);
}

std::string ExchangeHost(std::string_view key) {
  for (const HostEntry& entry : kHosts) {
    if (entry.key != key) continue;
    // A configured value wins; otherwise COMMEX_F takes one recursive step into COMMEX.
    if (!entry.configured->empty()) return *entry.configured;
    return entry.same_host_as.empty() ? std::string(entry.public_host) : ExchangeHost(entry.same_host_as);
  }
  // Reached only for a key missing from kHosts.
  throw std::runtime_error("unknown exchange host key " + std::string(key));
}

std::string BinanceSignedText(std::string_view params) {
  std::string text(params);
  text += text.empty() ? "recvWindow=30000" : "&recvWindow=30000";
  // The time stamp is taken now, so the text must be sent soon, within the 30000 ms window:
  // "symbol=X" gives "symbol=X&recvWindow=30000&timestamp=<ms>".
  text += "&timestamp=" + FormatInt(NowUtcMs());
  return text;
}

HttpResponse BinanceSignedRequest(const BinanceAccount& account, std::string_view method, std::string_view path,
                                  std::string_view params) {
  return BinanceSignedSend(account, method, path, BinanceSignedText(params));
}

HttpResponse BinanceSignedSend(const BinanceAccount& account, std::string_view method, std::string_view path,
                               std::string_view signed_text) {
  const std::string text(signed_text);
  // The signature covers the text byte for byte, so nothing may change it after this point.
  const std::string signature = Sha256DigestToHex(HmacSha256(account.secret, text));
  HttpRequest request;
  request.method = std::string(method);
  request.profile = account.profile;
  request.mime_type = "application/x-www-form-urlencoded";
  request.headers.push_back("X-MBX-APIKEY: " + account.key);
  if (method == "GET") {
    request.url = account.host + std::string(path) + "?" + text + "&signature=" + signature;
  } else {
    // A spot POST or DELETE carries "?&signature=", futures "?signature="; the text itself always
    // goes in the form body.
    const char* marker = account.form == SignatureForm::kSpot ? "?&signature=" : "?signature=";
    request.url = account.host + std::string(path) + marker + signature;
    request.body = text;
  }
  return Send(std::move(request));
}

HttpResponse PublicGet(const std::string& host, std::string_view path_and_query, HttpProfile profile) {
  HttpRequest request;
  // Public: no key header and no signature.
  request.url = host + std::string(path_and_query);
  request.profile = profile;
  return Send(std::move(request));
}

// HTTP_TIMEOUT is passed on each wait, so a changed setting affects the next repeat.
void RepeatWait::Wait() { backoff_.Wait(HTTP_TIMEOUT); }
