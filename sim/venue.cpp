#include "sim/venue.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <deque>
#include <stdexcept>

namespace vexlor::sim {

struct Venue::Fault {
  std::string method;  // empty: any
  std::string path;    // empty: any
  int remaining = 1;
  int after = 0;       // matching requests that pass untouched before the fault begins
  std::string kind;    // "status", "delay", "truncate", "drop", "drop_after", "late", "hold"
  int status = 500;
  std::string body;
  std::string content_type;
  int delay_ms = 0;
  std::string retry_after;  // Retry-After header of a "status" answer; empty: none
};

// A request that a "hold" fault keeps until a release; the release waits until it has been
// handled.
struct Venue::Held {
  enum class State { kWaiting, kReleased, kDropped };
  std::string method;
  std::string path;
  std::string target;
  State state = State::kWaiting;
  bool handled = false;
};

namespace {

constexpr size_t kLogLimit = 10000;
constexpr const char* kControlPrefix = "/_sim/";

// Headers the HTTP library adds on its own; they never came over the wire.
bool IsLibraryHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

RawRequest Capture(const httplib::Request& request, int64_t now_ms) {
  RawRequest raw;
  raw.time_ms = now_ms;
  raw.method = request.method;
  raw.target = request.target;
  raw.path = request.path;
  auto question = request.target.find('?');
  if (question != std::string::npos) raw.query = request.target.substr(question + 1);
  raw.version = request.version;
  for (const auto& [name, value] : request.headers) {
    if (!IsLibraryHeader(name)) raw.headers.emplace_back(name, value);
  }
  raw.body = request.body;
  return raw;
}

void SetAnswer(httplib::Response& response, const Answer& answer) {
  response.status = answer.status;
  response.set_content(answer.body, answer.content_type.c_str());
}

// Closes the connection of the request in hand without a byte of answer. The HTTP library
// offers no handle to the socket, so it is found by its two ends; shutdown (not close)
// leaves the descriptor to the library, which closes it as usual.
void DropConnection(const httplib::Request& request, int local_port) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  int highest = limit.rlim_cur == RLIM_INFINITY ? 65536 : static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
  for (int fd = 3; fd < highest; ++fd) {
    sockaddr_in local{}, peer{};
    socklen_t size = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) continue;
    size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
    if (ntohs(local.sin_port) == local_port && ntohs(peer.sin_port) == request.remote_port) {
      shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

// Sends the headers and the first half of the body, then breaks the connection.
void SetTruncated(httplib::Response& response, const Answer& answer) {
  response.status = answer.status;
  auto body = std::make_shared<std::string>(answer.body);
  response.set_content_provider(
      body->size(), answer.content_type.c_str(),
      [body](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0 && body->size() > 1) sink.write(body->data(), body->size() / 2);
        return false;
      });
}

// A fault's path names one path, or with a trailing '*' every path that starts with the
// rest ("/api/v4/spot/orders/*").
bool FaultPathMatches(const std::string& pattern, const std::string& path) {
  if (!pattern.empty() && pattern.back() == '*') return path.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0;
  return pattern == path;
}

// Serves every connection at once, starting a thread whenever none is idle. A held request
// keeps its thread for as long as the test wishes, and the release that lets it go, the
// controls and every other request must still be served meanwhile; a pool of fixed size
// would queue them behind the held ones (and behind idle keep-alive connections).
class GrowingThreadPool : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (idle_ < tasks_.size()) {
      threads_.emplace_back([this] { Work(); });
    } else {
      wake_.notify_one();
    }
  }

  void shutdown() override {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      shutting_down_ = true;
      threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& thread : threads) thread.join();
  }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return !tasks_.empty() || shutting_down_; });
      --idle_;
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool shutting_down_ = false;
};

std::map<std::string, VenueKind>& Registry() {
  static std::map<std::string, VenueKind> registry;
  return registry;
}

std::unique_ptr<httplib::Server> NewServer(const VenueOptions& options) {
  if (options.cert_pem.empty() || options.key_pem.empty()) return std::make_unique<httplib::Server>();
  BIO* cert_bio = BIO_new_mem_buf(options.cert_pem.data(), static_cast<int>(options.cert_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(options.key_pem.data(), static_cast<int>(options.key_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(cert_bio);
  BIO_free(key_bio);
  if (cert == nullptr || key == nullptr) {
    X509_free(cert);
    EVP_PKEY_free(key);
    throw std::runtime_error("venue " + options.kind + ": certificate or key is not valid PEM");
  }
  auto server = std::make_unique<httplib::SSLServer>(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!server->is_valid()) throw std::runtime_error("venue " + options.kind + ": certificate and key do not match");
  return server;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::optional<std::string> RawRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsNoCase(key, name)) return value;
  }
  return std::nullopt;
}

Json RawRequest::ToJson() const {
  Json header_lines = Json::array();
  for (const auto& [name, value] : headers) header_lines.push_back(Json::array({name, value}));
  return Json{{"time", time_ms}, {"method", method}, {"target", target}, {"path", path},
              {"query", query}, {"version", version}, {"headers", header_lines},
              {"body", body}, {"fault", fault}};
}

Answer JsonAnswer(const OrderedJson& body, int status) { return Answer{status, body.dump(), "application/json;charset=UTF-8"}; }

Venue::Venue(VenueOptions options) : options_(std::move(options)) {
  Control("log", [this](const Json&) {
    Json entries = Json::array();
    for (const auto& entry : log_) entries.push_back(entry.ToJson());
    return entries;
  });
  Control("clear_log", [this](const Json&) {
    log_.clear();
    return Json{{"ok", true}};
  });
  Control("fault", [this](const Json& arguments) { return FaultControl(arguments); });
  Control("clear_faults", [this](const Json&) {
    faults_.clear();
    return Json{{"ok", true}};
  });
  Control("release", [this](const Json& arguments) { return ReleaseControl(arguments); });
  Control("held", [this](const Json&) { return HeldRequests(); });
  Control("clock", [this](const Json& arguments) {
    clock_offset_ms_ = ArgInt(arguments, "offset_ms");
    return Json{{"ok", true}, {"server_time", NowMs()}};
  });
  Control("state", [this](const Json&) {
    Json faults = Json::array();
    for (const auto& fault : faults_) {
      faults.push_back({{"method", fault.method}, {"path", fault.path}, {"remaining", fault.remaining},
                        {"after", fault.after}, {"kind", fault.kind}, {"status", fault.status},
                        {"delay_ms", fault.delay_ms}});
    }
    return Json{{"venue", options_.kind}, {"server_time", NowMs()}, {"faults", faults}, {"held", HeldRequests()},
                {"log_size", log_.size()}, {"model", ModelState()}};
  });
  Control("reset", [this](const Json&) {
    ResetAll();
    return Json{{"ok", true}};
  });
}

Venue::~Venue() { Stop(); }

bool Venue::tls() const { return !options_.cert_pem.empty() && !options_.key_pem.empty(); }

std::string Venue::BaseUrl() const {
  return tls() ? "https://localhost:" + std::to_string(port_) : "http://127.0.0.1:" + std::to_string(port_);
}

int64_t Venue::NowMs() const {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return now.count() + clock_offset_ms_.load();
}

void Venue::Route(const std::string& method, const std::string& path, RouteHandler handler) {
  routes_[{method, path}] = std::move(handler);
}

void Venue::RoutePrefix(const std::string& method, const std::string& prefix, RouteHandler handler) {
  prefix_routes_[{method, prefix}] = std::move(handler);
}

const Venue::RouteHandler* Venue::FindRoute(const std::string& method, const std::string& path) const {
  auto exact = routes_.find({method, path});
  if (exact != routes_.end()) return &exact->second;
  const RouteHandler* found = nullptr;
  size_t longest = 0;
  for (const auto& [key, handler] : prefix_routes_) {
    const auto& [route_method, prefix] = key;
    if (route_method == method && path.size() > prefix.size() && path.rfind(prefix, 0) == 0 &&
        prefix.size() > longest) {
      found = &handler;
      longest = prefix.size();
    }
  }
  return found;
}

void Venue::Control(const std::string& name, ControlHandler handler) { controls_[name] = std::move(handler); }

void Venue::Start() {
  if (server_) return;
  // A client that hangs up while an answer is written must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
    ResetAll();
  }
  server_ = NewServer(options_);
  server_->new_task_queue = [] { return new GrowingThreadPool; };
  server_->set_keep_alive_timeout(2);
  server_->set_tcp_nodelay(true);
  auto dispatch = [this](const httplib::Request& request, httplib::Response& response) { Dispatch(request, response); };
  server_->Get(".*", dispatch);
  server_->Post(".*", dispatch);
  server_->Delete(".*", dispatch);
  server_->Put(".*", dispatch);
  // A request without Content-Length or a chunked body has no body. The library would read
  // a POST or DELETE until the client hangs up, so such a request is answered first.
  server_->set_pre_routing_handler([dispatch](const httplib::Request& request, httplib::Response& response) {
    if (request.method == "GET" || request.has_header("Content-Length") || request.has_header("Transfer-Encoding")) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    dispatch(request, response);
    return httplib::Server::HandlerResponse::Handled;
  });
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port(options_.bind_address);
  } else if (server_->bind_to_port(options_.bind_address, options_.port)) {
    port_ = options_.port;
  }
  if (port_ <= 0) {
    server_.reset();
    throw std::runtime_error("venue " + options_.kind + ": cannot listen on " + options_.bind_address + ":" +
                             std::to_string(options_.port));
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Venue::Stop() {
  if (!server_) return;
  {
    // Held requests go unhandled, and none is held from now on: the server's threads must
    // end for it to stop.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    DropHeld();
  }
  server_->stop();
  thread_.join();
  server_.reset();
}

Json Venue::RunControl(const std::string& name, const Json& arguments) {
  std::lock_guard lock(mutex_);
  auto control = controls_.find(name);
  if (control == controls_.end()) throw ControlError("unknown control \"" + name + "\"");
  return control->second(arguments);
}

Json Venue::RunControlKept(const std::string& name, const Json& arguments) {
  Json result = RunControl(name, arguments);
  Json command = arguments;
  command["command"] = name;
  std::lock_guard lock(mutex_);
  options_.setup.push_back(std::move(command));
  return result;
}

void Venue::ResetAll() {
  DropHeld();
  log_.clear();
  faults_.clear();
  clock_offset_ms_ = 0;
  ResetModel();
  ApplySetup();
}

void Venue::ApplySetup() {
  for (const auto& command : options_.setup) {
    std::string name = ArgText(command, "command");
    auto control = controls_.find(name);
    if (control == controls_.end()) throw ControlError("setup: unknown control \"" + name + "\"");
    control->second(command);
  }
}

namespace {

// A fault's body as bytes: JSON carries only text, and an answer may be any bytes.
std::string BytesOfHex(const std::string& hex) {
  const auto digit = [&hex](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw ControlError("body_hex \"" + hex + "\" is not hexadecimal");
  };
  if (hex.size() % 2 != 0) throw ControlError("body_hex has an odd number of digits");
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) bytes.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return bytes;
}

}  // namespace

Json Venue::FaultControl(const Json& arguments) {
  Fault fault;
  fault.method = ArgText(arguments, "method", "");
  fault.path = ArgText(arguments, "path", "");
  fault.remaining = static_cast<int>(ArgInt(arguments, "count", 1));
  fault.kind = ArgText(arguments, "kind", "status");
  fault.status = static_cast<int>(ArgInt(arguments, "status", 500));
  fault.body =
      arguments.contains("body_hex") ? BytesOfHex(ArgText(arguments, "body_hex")) : ArgText(arguments, "body", "");
  fault.content_type = ArgText(arguments, "content_type", "application/json;charset=UTF-8");
  fault.delay_ms = static_cast<int>(ArgInt(arguments, "delay_ms", 0));
  fault.retry_after = ArgText(arguments, "retry_after", "");
  fault.after = static_cast<int>(ArgInt(arguments, "after", 0));
  static const std::vector<std::string> kinds = {"status", "delay", "truncate", "drop", "drop_after", "late", "hold"};
  if (std::find(kinds.begin(), kinds.end(), fault.kind) == kinds.end()) {
    throw ControlError("fault kind must be one of status, delay, truncate, drop, drop_after, late, hold");
  }
  if (fault.remaining < 1) throw ControlError("fault count must be at least 1");
  if (fault.after < 0) throw ControlError("fault after must not be negative");
  faults_.push_back(std::move(fault));
  return Json{{"ok", true}};
}

std::optional<Venue::Fault> Venue::TakeFault(const RawRequest& raw) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!it->method.empty() && it->method != raw.method) continue;
    if (!it->path.empty() && !FaultPathMatches(it->path, raw.path)) continue;
    if (it->after > 0) {
      --it->after;
      continue;
    }
    Fault taken = *it;
    if (--it->remaining == 0) faults_.erase(it);
    return taken;
  }
  return std::nullopt;
}

void Venue::DispatchControl(const httplib::Request& request, const RawRequest& raw, httplib::Response& response) {
  std::string name = raw.path.substr(std::string(kControlPrefix).size());
  try {
    Json arguments = raw.body.empty() ? Json::object() : Json::parse(raw.body);
    // Query parameters are arguments too ("GET /_sim/orders?symbol=BTCUSDT").
    for (const auto& [key, value] : request.params) {
      if (!arguments.contains(key)) arguments[key] = value;
    }
    SetAnswer(response, Answer{200, RunControl(name, arguments).dump(), "application/json"});
  } catch (const Json::exception& error) {
    SetAnswer(response, Answer{400, Json{{"error", std::string("bad JSON: ") + error.what()}}.dump(), "application/json"});
  } catch (const std::exception& error) {
    SetAnswer(response, Answer{400, Json{{"error", error.what()}}.dump(), "application/json"});
  }
}

void Venue::Dispatch(const httplib::Request& request, httplib::Response& response) {
  RawRequest raw = Capture(request, NowMs());
  if (raw.path.rfind(kControlPrefix, 0) == 0) {
    DispatchControl(request, raw, response);
    return;
  }
  std::optional<Fault> fault;
  std::shared_ptr<Held> held;
  {
    std::unique_lock lock(mutex_);
    fault = TakeFault(raw);
    raw.fault = fault ? fault->kind : "";
    log_.push_back(raw);
    if (log_.size() > kLogLimit) log_.erase(log_.begin());
    // A held request was received: once released it is handled even when its client has
    // gone meanwhile, as an exchange handles what reached it.
    if (fault && fault->kind == "hold" && !WaitForRelease(lock, raw, held)) {
      lock.unlock();
      DropConnection(request, port_);
      return;
    }
  }
  // A late answer: the request takes effect at once and only its answer waits.
  const bool late = fault && fault->kind == "late";
  if (fault && fault->delay_ms > 0 && !late) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delay_ms));
  if (fault && fault->kind == "drop") {
    DropConnection(request, port_);
    return;
  }
  if (fault && fault->kind == "status") {
    SetAnswer(response, Answer{fault->status, fault->body, fault->content_type});
    if (!fault->retry_after.empty()) response.set_header("Retry-After", fault->retry_after);
    return;
  }
  Answer answer{404, "", "text/plain"};
  {
    std::lock_guard lock(mutex_);
    if (const RouteHandler* route = FindRoute(raw.method, raw.path)) answer = (*route)(raw);
    if (held) {
      held->handled = true;
      held_changed_.notify_all();
    }
  }
  if (late) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delay_ms));
  if (fault && fault->kind == "drop_after") {
    DropConnection(request, port_);
  } else if (fault && fault->kind == "truncate") {
    SetTruncated(response, answer);
  } else {
    SetAnswer(response, answer);
  }
}

bool Venue::WaitForRelease(std::unique_lock<std::mutex>& lock, const RawRequest& raw, std::shared_ptr<Held>& held) {
  if (stopping_) return false;
  held = std::make_shared<Held>();
  held->method = raw.method;
  held->path = raw.path;
  held->target = raw.target;
  held_.push_back(held);
  held_changed_.wait(lock, [&] { return held->state != Held::State::kWaiting; });
  return held->state == Held::State::kReleased;
}

Json Venue::ReleaseControl(const Json& arguments) {
  const std::string method = ArgText(arguments, "method", "");
  const std::string path = ArgText(arguments, "path", "");
  std::vector<std::shared_ptr<Held>> released;
  std::erase_if(held_, [&](const std::shared_ptr<Held>& held) {
    if ((!method.empty() && held->method != method) || (!path.empty() && !FaultPathMatches(path, held->path)))
      return false;
    held->state = Held::State::kReleased;
    released.push_back(held);
    return true;
  });
  held_changed_.notify_all();
  // RunControl holds the venue's lock; the wait gives it up until the released requests
  // have been handled, so that the test knows their effect is in place when this answers.
  held_changed_.wait(mutex_, [&] {
    return stopping_ || std::all_of(released.begin(), released.end(), [](const auto& held) { return held->handled; });
  });
  return Json{{"released", released.size()}};
}

Json Venue::HeldRequests() const {
  Json held = Json::array();
  for (const auto& request : held_) held.push_back({{"method", request->method}, {"target", request->target}});
  return held;
}

void Venue::DropHeld() {
  for (const auto& held : held_) held->state = Held::State::kDropped;
  held_.clear();
  held_changed_.notify_all();
}

bool RegisterVenueKind(VenueKind kind) {
  std::string name = kind.name;
  return Registry().emplace(name, std::move(kind)).second;
}

const std::map<std::string, VenueKind>& VenueKinds() { return Registry(); }

std::unique_ptr<Venue> MakeVenue(VenueOptions options) {
  auto kind = Registry().find(options.kind);
  if (kind == Registry().end()) throw std::invalid_argument("unknown venue \"" + options.kind + "\"");
  return kind->second.make(std::move(options));
}

namespace {
const Json& Member(const Json& arguments, const char* name) {
  if (!arguments.is_object() || !arguments.contains(name)) throw ControlError(std::string("missing argument \"") + name + "\"");
  return arguments.at(name);
}
}  // namespace

std::string ArgText(const Json& arguments, const char* name) {
  const Json& value = Member(arguments, name);
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number() || value.is_boolean()) return value.dump();
  throw ControlError(std::string("argument \"") + name + "\" must be text");
}

std::string ArgText(const Json& arguments, const char* name, const std::string& fallback) {
  return arguments.is_object() && arguments.contains(name) ? ArgText(arguments, name) : fallback;
}

int64_t ArgInt(const Json& arguments, const char* name) {
  const Json& value = Member(arguments, name);
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_string()) {
    try {
      size_t used = 0;
      int64_t number = std::stoll(value.get<std::string>(), &used);
      if (used == value.get<std::string>().size()) return number;
    } catch (const std::exception&) {
    }
  }
  throw ControlError(std::string("argument \"") + name + "\" must be an integer");
}

int64_t ArgInt(const Json& arguments, const char* name, int64_t fallback) {
  return arguments.is_object() && arguments.contains(name) ? ArgInt(arguments, name) : fallback;
}

Dec ArgDec(const Json& arguments, const char* name) {
  const Json& value = Member(arguments, name);
  std::optional<Dec> number;
  if (value.is_string()) number = Dec::Parse(value.get<std::string>());
  if (value.is_number()) number = Dec::Parse(value.dump());
  if (!number) throw ControlError(std::string("argument \"") + name + "\" must be a decimal");
  return *number;
}

Dec ArgDec(const Json& arguments, const char* name, Dec fallback) {
  return arguments.is_object() && arguments.contains(name) ? ArgDec(arguments, name) : fallback;
}

}  // namespace vexlor::sim
