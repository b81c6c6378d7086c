// The gate every request to an exchange passes: once a host answered that requests come
// too fast (status 429 or 418, or the exchange's own rate-limit code in the body), no
// request to that host leaves before the wait it asked for (Retry-After) and the growing
// backoff of consecutive limit answers have both passed. Keeps a bot that can no longer
// reach an exchange from turning a rate limit into an IP ban, on every path: creates,
// cancels and reads alike, in the bot and in the screener.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The host a URL reaches, as the gate tells hosts apart: scheme, host and port in lower
// case ("https://api.binance.com", "https://localhost:8443").
std::string RateLimitHostOf(std::string_view url);

// Whether an answer says the requests came too fast: status 429 or 418, or a rate-limit
// code in a JSON body (Binance and Commex "code" -1003, Bybit "retCode" 10006, BingX
// "code" 109429, before 2025-10-16 100410 or 100409; the last two come with status 200).
bool IsRateLimitAnswer(int status, std::string_view body);

// Waits until the host may be asked again. The wait is a safe point for a stop signal:
// false when one has arrived while the gate is closed; the request must then not be sent.
// An open gate lets the request go whatever the signal, so a pass ends as it would without
// a limit.
bool RateLimitWaitTurn(const std::string& host);

// The endpoint of a request as the backoff tells them apart: method and path, no query
// ("POST /api/v3/order").
std::string RateLimitEndpointOf(std::string_view method, std::string_view url);

// Records a completed answer of the host to a request of `endpoint`. A limit answer closes
// the gate for the longer of `retry_after_ms` (the answer's Retry-After, negative when it had
// none) and the backoff: `base_ms` (at least 100 ms) for the first limit answer, doubling with
// each further one up to 30 s. The backoff starts anew once an endpoint that was limited
// answers again, or after a minute without a limit answer: an exchange that limits only its
// order endpoint (Binance's order rate) still answers the reads in between, and those must not
// cut the backoff of the creates short.
void RateLimitRecordAnswer(const std::string& host, const std::string& endpoint, bool limited, int64_t retry_after_ms,
                           int64_t base_ms);
