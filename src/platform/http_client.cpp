#include "platform/http_client.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/number_text.h"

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

// What the callbacks share while one request runs.
struct Transfer {
  std::chrono::milliseconds read_timeout{0};
  std::vector<curl_socket_t> sockets;  // open sockets of this request's connect attempts
  bool connected = false;
  std::string body;
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_sent = 0;
  bool read_timed_out = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->body.append(data, size * count);
  transfer->last_activity = Clock::now();
  return size * count;
}

size_t OnHeaderLine(char*, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->last_activity = Clock::now();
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
  if (!trusted_pem.empty()) {
    // Only the given certificates are trusted, not the system folder as well.
    curl_easy_setopt(curl, CURLOPT_CAINFO, trusted_pem.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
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

}  // namespace

void HttpSetCaFile(const std::string& pem_path) {
  std::lock_guard lock(ca_file_mutex);
  ca_file = pem_path;
}

HttpResponse HttpSend(const HttpRequest& request) {
  InitCurlOnce();
  if (const std::string refusal = Refusal(request); !refusal.empty()) return Failed(refusal);

  // Declared before the handle: libcurl may still close sockets and write its error
  // text while the handle is cleaned up.
  Transfer transfer;
  transfer.read_timeout = SettingsOf(request.profile).read_timeout;
  char curl_error[CURL_ERROR_SIZE] = "";
  HeaderList headers;
  const std::string trusted_pem = CaFile();
  CurlHandle curl(curl_easy_init());
  if (!curl || !BuildHeaders(request, headers)) return Failed("out of memory for the HTTP client");

  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, curl_error);
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  SetConnection(handle, request.profile, trusted_pem);
  SetMethodAndBody(handle, request);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  SetCallbacks(handle, transfer);

  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) {
    if (transfer.read_timed_out)
      return Failed("no answer within " + FormatInt(transfer.read_timeout.count()) + " ms");
    return Failed(curl_error[0] ? curl_error : curl_easy_strerror(result));
  }
  HttpResponse response;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  response.completed = true;
  response.status = static_cast<int>(status);
  response.body = std::move(transfer.body);
  return response;
}
