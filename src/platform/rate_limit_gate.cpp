#include "platform/rate_limit_gate.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "platform/repeat_wait.h"
#include "platform/stop_signal.h"

namespace {

using Clock = std::chrono::steady_clock;

// A long wait sleeps in slices so that a stop signal ends it promptly.
constexpr std::chrono::milliseconds kSlice(50);
// Rate-limit codes come in short error bodies; a longer body is an answer with data.
constexpr size_t kLongestLimitBody = 4096;
// Binance bans an IP for up to three days; a Retry-After beyond a week is taken as a week,
// which keeps the arithmetic of the clock safe from an absurd value.
constexpr int64_t kLongestRetryAfterMs = 7LL * 24 * 3600 * 1000;

// A minute without a limit answer outlasts the exchanges' counting windows (Binance counts
// request weight per minute): the backoff then starts anew whatever was limited before.
constexpr std::chrono::minutes kQuietPeriod(1);

// The exchanges' own codes for "too many requests", in an answer's member: Binance's, BingX's
// (109429 since 2025-10-16, before that 100410 and 100409) and Bybit's.
struct LimitCode {
  const char* member;
  int64_t code;
};
constexpr LimitCode kLimitCodes[] = {
    {"code", -1003}, {"code", 109429}, {"code", 100410}, {"code", 100409}, {"retCode", 10006},
};

struct HostGate {
  Clock::time_point limited_at{};
  Clock::time_point open_at{};
  RepeatBackoff backoff;
  std::set<std::string, std::less<>> limited_endpoints;
};

std::mutex gates_mutex;
std::map<std::string, HostGate, std::less<>> gates;

// Where the host part of a URL starts: after "scheme://".
size_t AuthorityStart(std::string_view url) {
  const size_t scheme_end = url.find("://");
  return scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasCode(const nlohmann::json& body, const char* member, int64_t code) {
  const auto found = body.find(member);
  return found != body.end() && found->is_number_integer() && found->get<int64_t>() == code;
}

Clock::time_point OpenAt(const std::string& host) {
  std::lock_guard lock(gates_mutex);
  const auto gate = gates.find(host);
  return gate == gates.end() ? Clock::time_point{} : gate->second.open_at;
}

}  // namespace

std::string RateLimitHostOf(std::string_view url) {
  const size_t authority = AuthorityStart(url);
  std::string host(url.substr(0, url.find_first_of("/?#", authority)));
  // Credentials in the authority are not part of the host.
  const size_t at = host.rfind('@');
  if (at != std::string::npos && at >= authority) host.erase(authority, at + 1 - authority);
  std::transform(host.begin(), host.end(), host.begin(), Lower);
  return host;
}

bool IsRateLimitAnswer(int status, std::string_view body) {
  if (status == 429 || status == 418) return true;
  if (body.size() > kLongestLimitBody) return false;
  if (body.find("\"code\"") == std::string_view::npos && body.find("\"retCode\"") == std::string_view::npos) {
    return false;
  }
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (!parsed.is_object()) return false;
  return std::any_of(std::begin(kLimitCodes), std::end(kLimitCodes),
                     [&](const LimitCode& limit) { return HasCode(parsed, limit.member, limit.code); });
}

bool RateLimitWaitTurn(const std::string& host) {
  for (;;) {
    const Clock::duration left = OpenAt(host) - Clock::now();
    if (left <= Clock::duration::zero()) return true;
    if (StopRequested()) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(left, kSlice));
  }
}

std::string RateLimitEndpointOf(std::string_view method, std::string_view url) {
  const size_t path = url.find_first_of("/?#", AuthorityStart(url));
  const std::string_view rest = path == std::string_view::npos ? std::string_view() : url.substr(path);
  return std::string(method) + " " + std::string(rest.substr(0, rest.find_first_of("?#")));
}

void RateLimitRecordAnswer(const std::string& host, const std::string& endpoint, bool limited, int64_t retry_after_ms,
                           int64_t base_ms) {
  std::lock_guard lock(gates_mutex);
  const auto found = gates.find(host);
  if (!limited) {
    if (found == gates.end()) return;
    const HostGate& gate = found->second;
    if (gate.limited_endpoints.contains(endpoint) || Clock::now() - gate.limited_at > kQuietPeriod) gates.erase(found);
    return;
  }
  HostGate& gate = gates[host];
  gate.limited_at = Clock::now();
  gate.limited_endpoints.insert(endpoint);
  const int64_t wait_ms = std::max(std::min(retry_after_ms, kLongestRetryAfterMs), gate.backoff.Advance(base_ms));
  gate.open_at = Clock::now() + std::chrono::milliseconds(wait_ms);
}
