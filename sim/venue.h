// One simulated exchange endpoint ("venue"): an HTTP or HTTPS listener on loopback with
// its own routes, request log, fault injection and the /_sim/ control interface. Each
// exchange protocol is a Venue subclass in its own file that registers itself by name
// (see RegisterVenueKind), so a new exchange plugs in without touching this core.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "sim/decimal.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vexlor::sim {

using Json = nlohmann::json;
// Answers keep the member order the exchange sends.
using OrderedJson = nlohmann::ordered_json;

struct VenueOptions {
  std::string kind;                  // registered venue kind: "binance", "commex", ...
  std::string bind_address = "127.0.0.1";
  int port = 0;                      // 0: a free port, chosen at Start
  std::string cert_pem, key_pem;     // HTTPS when both are set, plain HTTP otherwise
  std::string api_key, api_secret;   // the account's credentials on this venue
  // Control commands applied at start and again on every reset, each an object
  // {"command": "<name>", ...arguments} as POST /_sim/<name> takes them.
  Json setup = Json::array();
};

// A request as it arrived, kept raw where signatures and tests need the exact bytes.
struct RawRequest {
  // When the exchange received it: signed requests are judged against their receive window
  // at that moment, as the exchange's gateway does, also when a fault holds or delays the
  // handling (a request that reached the exchange in time and takes effect late).
  int64_t time_ms = 0;
  std::string method;
  std::string target;   // path and query exactly as sent
  std::string path;     // decoded path, without the query
  std::string query;    // raw text after the first '?', not decoded
  std::string version;  // "HTTP/1.0" or "HTTP/1.1"
  // Header lines as "Name", "value". The HTTP library keeps headers sorted by name
  // (case-insensitively, repeated names in arrival order), so the order on the wire is lost.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The injected fault that answered it, empty when none; "hold" while or after it was held.
  std::string fault;

  // First header of that name (case-insensitive), nullopt when absent.
  std::optional<std::string> Header(std::string_view name) const;
  Json ToJson() const;
};

// ASCII comparison without regard to case (header names, hex digests).
bool EqualsNoCase(std::string_view a, std::string_view b);

// An answer: status, body and content type; Content-Length is always sent.
struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json;charset=UTF-8";
};

Answer JsonAnswer(const OrderedJson& body, int status = 200);

// A control request's failure; becomes 400 {"error": message}.
struct ControlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Venue {
 public:
  explicit Venue(VenueOptions options);
  virtual ~Venue();
  Venue(const Venue&) = delete;
  Venue& operator=(const Venue&) = delete;

  // Binds (port 0 picks a free one), applies the setup commands and serves on a thread of
  // its own until Stop. Throws std::runtime_error when the port cannot be bound.
  void Start();
  void Stop();

  const VenueOptions& options() const { return options_; }
  int port() const { return port_; }
  bool tls() const;
  // "https://localhost:<port>" or "http://127.0.0.1:<port>".
  std::string BaseUrl() const;

  // Runs one control command as POST /_sim/<name> would (under the venue's lock).
  Json RunControl(const std::string& name, const Json& arguments);
  // The same, and keeps the command with the setup commands, so that a reset applies it
  // again (the price walk's history, which a reset must not lose).
  Json RunControlKept(const std::string& name, const Json& arguments);

  // Milliseconds of the venue's clock: the system clock moved by the offset that
  // /_sim/clock sets, so tests can make the exchange's time run ahead or behind.
  int64_t NowMs() const;

 protected:
  using RouteHandler = std::function<Answer(const RawRequest&)>;
  using ControlHandler = std::function<Json(const Json& arguments)>;

  // Routes and controls are registered by the subclass constructor. Handlers run with the
  // venue's lock held; they never block. They use the subclass's members, so a subclass
  // calls Stop() in its own destructor, before those members go.
  void Route(const std::string& method, const std::string& path, RouteHandler handler);
  // A route for every path that starts with `prefix` and goes on (an id in the path, as
  // "/api/v4/spot/orders/" + id); exact routes come first, then the longest prefix.
  void RoutePrefix(const std::string& method, const std::string& prefix, RouteHandler handler);
  void Control(const std::string& name, ControlHandler handler);

  // Back to the state of a fresh venue before the setup commands (called with the lock held).
  virtual void ResetModel() = 0;
  // The whole model as JSON for GET /_sim/state (called with the lock held).
  virtual Json ModelState() const = 0;

 private:
  struct Fault;
  struct Held;
  void Dispatch(const httplib::Request& request, httplib::Response& response);
  void DispatchControl(const httplib::Request& request, const RawRequest& raw, httplib::Response& response);
  std::optional<Fault> TakeFault(const RawRequest& raw);
  const RouteHandler* FindRoute(const std::string& method, const std::string& path) const;
  void ApplySetup();
  void ResetAll();
  Json FaultControl(const Json& arguments);
  // Keeps a request that a "hold" fault took until a release lets it go (true) or the venue
  // resets or stops (false: it goes unhandled). Called with the lock held by `lock`.
  bool WaitForRelease(std::unique_lock<std::mutex>& lock, const RawRequest& raw, std::shared_ptr<Held>& held);
  // Lets the held requests that match go; returns once each has been handled.
  Json ReleaseControl(const Json& arguments);
  // The requests held now, oldest first: [{"method", "target"}, ...].
  Json HeldRequests() const;
  void DropHeld();

  VenueOptions options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int64_t> clock_offset_ms_{0};

  mutable std::mutex mutex_;  // guards everything below and the subclass's model
  std::map<std::pair<std::string, std::string>, RouteHandler> routes_;
  std::map<std::pair<std::string, std::string>, RouteHandler> prefix_routes_;
  std::map<std::string, ControlHandler> controls_;
  std::vector<RawRequest> log_;
  std::vector<Fault> faults_;
  // Requests that a "hold" fault keeps, in arrival order, and the signal of their release
  // and of their handling. Waits use the venue's lock, so a control waits with it too.
  std::vector<std::shared_ptr<Held>> held_;
  std::condition_variable_any held_changed_;
  bool stopping_ = false;
};

// Registry of venue kinds, filled by each venue file at start-up.
struct VenueKind {
  std::string name;         // "binance", "commex", ...
  std::string description;  // one line for --help
  std::function<std::unique_ptr<Venue>(VenueOptions)> make;
};
bool RegisterVenueKind(VenueKind kind);
const std::map<std::string, VenueKind>& VenueKinds();
// Throws std::invalid_argument for an unknown kind.
std::unique_ptr<Venue> MakeVenue(VenueOptions options);

// Reads a control argument; throws ControlError naming it when absent or of the wrong type.
std::string ArgText(const Json& arguments, const char* name);
std::string ArgText(const Json& arguments, const char* name, const std::string& fallback);
int64_t ArgInt(const Json& arguments, const char* name);
int64_t ArgInt(const Json& arguments, const char* name, int64_t fallback);
// A decimal given as a JSON string ("0.001") or number (0.001).
Dec ArgDec(const Json& arguments, const char* name);
Dec ArgDec(const Json& arguments, const char* name, Dec fallback);

}  // namespace vexlor::sim
