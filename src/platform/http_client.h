// One HTTPS (or HTTP) request by method and full URL. Every request opens its own
// connection, so each request and the server's view of it stay the same whatever came
// before. What is costly to build and safe to keep is kept across requests in the process:
// the parsed trust store (made again when CA_FILE or the file changes), the TLS sessions
// for resumption with the same host and trust store, and the DNS answers.
//
// Every request passes the rate-limit gate of its host (platform/rate_limit_gate.h), and an
// answer body larger than 4 MiB is a failed request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The two client profiles of the exchange modules.
//   HttpProfileFull: HTTP/1.1, connect and read timeouts 5000 ms, User-Agent "Vexlor/KAV".
//   HttpProfileBare: HTTP/1.0, read timeout 5000 ms, the system's connect timeout,
//                    User-Agent "Mozilla/4.0 (compatible; Synapse)".
// The two profiles of the screener:
//   HttpProfileScreenerList:    HTTP/1.1, connect and read timeouts 15000 ms,
//                               User-Agent "Mozilla/4.0 (compatible; PHP Binance API)".
//   HttpProfileScreenerCandles: HTTP/1.0, read timeout 90000 ms, the system's connect
//                               timeout, User-Agent "Mozilla/4.0 (compatible; Synapse)".
// All request keep-alive ("Connection: keep-alive", "Keep-Alive: 300").
enum HttpProfile { HttpProfileFull, HttpProfileBare, HttpProfileScreenerList, HttpProfileScreenerCandles };

struct HttpRequest {
  std::string method = "GET";  // "GET", "POST" or "DELETE"
  std::string url;             // scheme, host, optional port, path and query, sent as given
  HttpProfile profile = HttpProfileFull;
  // Sent as "Content-Type" together with "Content-Length" only when the body is not empty.
  std::string mime_type;
  std::string body;
  // The operation's own header lines ("X-MBX-APIKEY: ..."), sent after the standard ones.
  std::vector<std::string> headers;
  // First wait of the rate-limit backoff after this host answers that requests come too fast
  // (at least 100 ms, doubling per consecutive limit answer up to 30 s).
  int64_t rate_limit_base_ms = 0;
  // Replaces the profile's User-Agent when not empty (a few operations send their own).
  std::string user_agent;
};

struct HttpResponse {
  bool completed = false;  // the exchange of bytes completed (any status)
  int status = 0;
  std::string body;
  std::string error;  // why the request did not complete; never holds a header value
};

// Trusted certificates: a PEM file used instead of the system store (empty: the system
// store). Verification of the peer and of its host name is always on.
void HttpSetCaFile(const std::string& pem_path);

HttpResponse HttpSend(const HttpRequest& request);
