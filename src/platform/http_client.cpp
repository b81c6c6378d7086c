#include "platform/http_client.h"

#include <curl/curl.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/number_text.h"
#include "platform/rate_limit_gate.h"

namespace {

// What each profile sets; a connect timeout of 0 leaves the operating system's.
struct ProfileSettings {
  long http_version;
  long connect_timeout_ms;
  // Longest wait for the next piece of the answer.
  std::chrono::milliseconds read_timeout;
  const char* user_agent_line;
};

ProfileSettings SettingsOf(HttpProfile profile) {
  using std::chrono::milliseconds;
  const char* synapse = "User-Agent: Mozilla/4.0 (compatible; Synapse)";
  switch (profile) {
    case HttpProfileFull:
      return {CURL_HTTP_VERSION_1_1, 5000, milliseconds(5000), "User-Agent: Vexlor/KAV"};
    case HttpProfileBare:
      return {CURL_HTTP_VERSION_1_0, 0, milliseconds(5000), synapse};
    case HttpProfileScreenerList:
      return {CURL_HTTP_VERSION_1_1, 15000, milliseconds(15000), "User-Agent: Mozilla/4.0 (compatible; PHP Binance API)"};
    case HttpProfileScreenerCandles:
      return {CURL_HTTP_VERSION_1_0, 0, milliseconds(90000), synapse};
  }
  return {CURL_HTTP_VERSION_1_0, 0, milliseconds(5000), synapse};
}

std::mutex ca_file_mutex;
std::string ca_file;

std::string CaFile() {
  std::lock_guard lock(ca_file_mutex);
  return ca_file;
}

void InitCurlOnce() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;  // a failed init makes every later request fail with its own reason
}

using Clock = std::chrono::steady_clock;

// No exchange answer the programs read comes near this; a larger one is refused before it
// fills the memory of a small server.
constexpr curl_off_t kLongestBody = 4 * 1024 * 1024;

// What the callbacks share while one request runs.
struct Transfer {
  std::chrono::milliseconds read_timeout{0};
  std::vector<curl_socket_t> sockets;  // open sockets of this request's connect attempts
  bool connected = false;
  std::string body;
  bool body_too_long = false;
  int64_t retry_after_ms = -1;  // the answer's Retry-After; negative when it has none
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_sent = 0;
  bool read_timed_out = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (static_cast<curl_off_t>(transfer->body.size() + size * count) > kLongestBody) {
    transfer->body_too_long = true;
    return 0;  // ends the transfer
  }
  transfer->body.append(data, size * count);
  transfer->last_activity = Clock::now();
  return size * count;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Retry-After in milliseconds: delay-seconds or an HTTP date; negative when unreadable.
int64_t RetryAfterMs(std::string_view value) {
  const size_t first = value.find_first_not_of(" \t");
  const size_t last = value.find_last_not_of(" \t\r\n");
  if (first == std::string_view::npos || last < first) return -1;
  const std::string text(value.substr(first, last + 1 - first));
  // Ten digits are over 300 years: more is no delay an exchange means.
  if (text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos) {
    int64_t seconds = 0;
    return TextToInt64(text, seconds) ? seconds * 1000 : -1;
  }
  const time_t date = curl_getdate(text.c_str(), nullptr);
  if (date == -1) return -1;
  return std::max<int64_t>(0, static_cast<int64_t>(date - std::time(nullptr)) * 1000);
}

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->last_activity = Clock::now();
  const std::string_view line(data, size * count);
  // A status line starts the header of another answer (after a redirect or an interim one).
  if (StartsWithNoCase(line, "http/")) transfer->retry_after_ms = -1;
  constexpr std::string_view kRetryAfter = "retry-after:";
  if (StartsWithNoCase(line, kRetryAfter)) transfer->retry_after_ms = RetryAfterMs(line.substr(kRetryAfter.size()));
  return size * count;
}

int OnSocketOpened(void* user, curl_socket_t socket, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Transfer*>(user)->sockets.push_back(socket);
  return CURL_SOCKOPT_OK;
}

int OnSocketClose(void* user, curl_socket_t socket) {
  std::erase(static_cast<Transfer*>(user)->sockets, socket);
  return close(socket);
}

// libcurl tells nothing of a connection before its TLS handshake is done, so the
// sockets themselves are asked: one has a peer once its TCP connect succeeded.
bool AnySocketConnected(const Transfer& transfer) {
  for (const curl_socket_t socket : transfer.sockets) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) == 0) return true;
  }
  return false;
}

// The read timeout: once the TCP connection stands, the request fails when nothing moves
// for the profile's read timeout: the TLS handshake, each byte of the request sent and each header line
// or body byte of the answer restarts the wait. A slow answer that keeps coming is never
// cut; a server that never answers is left after the timeout. The TCP connect itself is
// bounded by the profile's connect timeout (or the system's).
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto* transfer = static_cast<Transfer*>(user);
  const Clock::time_point now = Clock::now();
  if (!transfer->connected) transfer->connected = AnySocketConnected(*transfer);
  if (!transfer->connected || sent != transfer->last_sent) {
    transfer->last_sent = sent;
    transfer->last_activity = now;
  }
  if (now - transfer->last_activity < transfer->read_timeout) return 0;
  transfer->read_timed_out = true;
  return 1;
}

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlFree>;
using HeaderList = std::unique_ptr<curl_slist, CurlFree>;

bool Append(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) return false;
  list.release();
  list.reset(grown);
  return true;
}

bool HoldsLineBreak(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// libcurl drops a custom line whose value is empty; "Name;" is its way to send "Name:"
// with nothing after it.
std::string AsSentLine(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos || line.find_first_not_of(' ', colon + 1) != std::string::npos) return line;
  return line.substr(0, colon) + ";";
}

// Every line of the request after "Host", in the order of the profiles. The lines
// "Name:" with nothing after them tell libcurl to leave out a line of its own
// ("Accept", "Expect: 100-continue", and the body lines of a request without a body).
bool BuildHeaders(const HttpRequest& request, HeaderList& list) {
  const bool has_body = !request.body.empty();
  const std::string user_agent = request.user_agent.empty() ? SettingsOf(request.profile).user_agent_line
                                                            : "User-Agent: " + request.user_agent;
  bool ok = Append(list, "Connection: keep-alive") && Append(list, "Keep-Alive: 300") && Append(list, user_agent) &&
            Append(list, "Accept:") && Append(list, "Expect:");
  if (has_body && !request.mime_type.empty()) {
    ok = ok && Append(list, "Content-Type: " + request.mime_type);
  } else {
    ok = ok && Append(list, "Content-Type:");
  }
  ok = ok && Append(list, has_body ? "Content-Length: " + FormatInt(static_cast<int64_t>(request.body.size()))
                                   : std::string("Content-Length:"));
  for (const std::string& line : request.headers) ok = ok && Append(list, AsSentLine(line));
  return ok;
}

// Protocol, timeouts, TLS trust, and a fresh connection of our own for every request.
void SetConnection(CURL* curl, HttpProfile profile, const std::string& trusted_pem) {
  const ProfileSettings settings = SettingsOf(profile);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, settings.http_version);
  if (settings.connect_timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // The path goes out as given, "/../" included.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // No proxy from the environment (http_proxy and the like).
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // The trust store is one bundle file: the given certificates only, or else the system's
  // bundle, never a certificate folder as well. libcurl keeps a parsed bundle with its
  // handle for later requests only when no folder is named (the system folder holds the
  // same certificates as the system bundle).
  if (!trusted_pem.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, trusted_pem.c_str());
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, kLongestBody);
}

void SetCallbacks(CURL* curl, Transfer& transfer) {
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, OnSocketOpened);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, OnSocketClose);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

void SetMethodAndBody(CURL* curl, const HttpRequest& request) {
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (!request.body.empty() || request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  }
}

// Why a request must not go out, or empty. A line break inside a header line would
// start a line of its own on the wire.
std::string Refusal(const HttpRequest& request) {
  if (request.method != "GET" && request.method != "POST" && request.method != "DELETE") {
    return "unsupported HTTP method; request not sent";
  }
  if (request.method == "GET" && !request.body.empty()) return "a GET carries no body; request not sent";
  for (const std::string& line : request.headers) {
    if (HoldsLineBreak(line)) return "a header line holds a line break; request not sent";
  }
  if (HoldsLineBreak(request.mime_type)) return "the MIME type holds a line break; request not sent";
  if (HoldsLineBreak(request.user_agent)) return "the User-Agent holds a line break; request not sent";
  return {};
}

HttpResponse Failed(std::string reason) {
  HttpResponse response;
  response.error = std::move(reason);
  return response;
}

// The trust store a kept handle was made under: the bundle file and what its stat tells of
// the contents, so that a new CA_FILE or a rewritten file is parsed again.
struct TrustStore {
  std::string file;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const TrustStore& other) const {
    return file == other.file && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

// libcurl's own bundle, used when no CA_FILE is set.
const std::string& SystemBundle() {
  static const std::string bundle = [] {
    CurlHandle probe(curl_easy_init());
    char* path = nullptr;
    if (probe) curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &path);
    return std::string(path ? path : "");
  }();
  return bundle;
}

TrustStore CurrentTrustStore(const std::string& ca_file) {
  TrustStore trust;
  trust.file = ca_file.empty() ? SystemBundle() : ca_file;
  struct stat status {};
  if (stat(trust.file.c_str(), &status) == 0) {
    trust.device = status.st_dev;
    trust.inode = status.st_ino;
    trust.size = status.st_size;
    trust.modified = status.st_mtim;
  }
  return trust;
}

// Handles that have finished a request, kept with their parsed trust store, TLS session
// cache and DNS cache. Every profile takes from the same handles: a request sets all of its
// options anew. A request running while every kept handle is busy gets a new one.
class KeptHandles {
 public:
  CurlHandle Take(const TrustStore& trust) {
    std::lock_guard lock(mutex_);
    if (!(trust == trust_)) {
      idle_.clear();  // nothing made under another trust store is used again
      trust_ = trust;
    }
    if (idle_.empty()) return CurlHandle(curl_easy_init());
    CurlHandle handle = std::move(idle_.back());
    idle_.pop_back();
    return handle;
  }

  // Takes back a handle with every option reset, so it points at nothing of its request.
  void Give(CurlHandle handle, const TrustStore& trust) {
    curl_easy_reset(handle.get());
    std::lock_guard lock(mutex_);
    if (trust == trust_ && idle_.size() < kMostKept) idle_.push_back(std::move(handle));
  }

 private:
  static constexpr size_t kMostKept = 4;
  std::mutex mutex_;
  TrustStore trust_;
  std::vector<CurlHandle> idle_;
};

// Never destroyed: at the end of the process the TLS library may already be cleaned up, and
// the handles' trust stores and sessions must not be freed after it.
KeptHandles& Kept() {
  static KeptHandles& handles = *new KeptHandles;
  return handles;
}

// A kept or new handle for one request, given back when the request is done.
class HandleLease {
 public:
  explicit HandleLease(const std::string& ca_file) : trust_(CurrentTrustStore(ca_file)), handle_(Kept().Take(trust_)) {}
  ~HandleLease() {
    if (handle_) Kept().Give(std::move(handle_), trust_);
  }
  HandleLease(const HandleLease&) = delete;
  HandleLease& operator=(const HandleLease&) = delete;

  CURL* get() const { return handle_.get(); }

 private:
  TrustStore trust_;
  CurlHandle handle_;
};

// Why a request that did not complete failed, never holding a header value.
std::string FailureReason(const Transfer& transfer, CURLcode result, const char* curl_error) {
  if (transfer.read_timed_out) return "no answer within " + FormatInt(transfer.read_timeout.count()) + " ms";
  if (transfer.body_too_long || result == CURLE_FILESIZE_EXCEEDED) {
    return "the answer is longer than " + FormatInt(kLongestBody / (1024 * 1024)) + " MiB; not read";
  }
  return curl_error[0] ? curl_error : curl_easy_strerror(result);
}

}  // namespace

void HttpSetCaFile(const std::string& pem_path) {
  std::lock_guard lock(ca_file_mutex);
  ca_file = pem_path;
}

HttpResponse HttpSend(const HttpRequest& request) {
  InitCurlOnce();
  if (const std::string refusal = Refusal(request); !refusal.empty()) return Failed(refusal);
  const std::string host = RateLimitHostOf(request.url);
  if (!RateLimitWaitTurn(host)) {
    return Failed("a stop signal came while waiting out the exchange's rate limit; request not sent");
  }

  // Declared before the handle: libcurl may still close sockets and write its error
  // text until the handle is given back.
  Transfer transfer;
  transfer.read_timeout = SettingsOf(request.profile).read_timeout;
  char curl_error[CURL_ERROR_SIZE] = "";
  HeaderList headers;
  const std::string trusted_pem = CaFile();
  const HandleLease lease(trusted_pem);
  if (!lease.get() || !BuildHeaders(request, headers)) return Failed("out of memory for the HTTP client");

  CURL* handle = lease.get();
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, curl_error);
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  SetConnection(handle, request.profile, trusted_pem);
  SetMethodAndBody(handle, request);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  SetCallbacks(handle, transfer);

  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) return Failed(FailureReason(transfer, result, curl_error));
  HttpResponse response;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  response.completed = true;
  response.status = static_cast<int>(status);
  response.body = std::move(transfer.body);
  RateLimitRecordAnswer(host, RateLimitEndpointOf(request.method, request.url),
                        IsRateLimitAnswer(response.status, response.body), transfer.retry_after_ms,
                        request.rate_limit_base_ms);
  return response;
}
