#include "sim/sim_client.h"

#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "sim/digest.h"
#include "sim/test_ca.h"

namespace vexlor::sim {
namespace {

std::unique_ptr<httplib::Client> NewClient(const std::string& base_url, const std::string& ca_file) {
  auto client = std::make_unique<httplib::Client>(base_url);
  if (!ca_file.empty()) {
    client->set_ca_cert_path(ca_file.c_str());
    client->enable_server_certificate_verification(true);
  }
  client->set_connection_timeout(5);
  client->set_read_timeout(10);
  return client;
}

// The temporary folders of the servers that run in this process. A server removes its own
// when it goes; whatever is left when the process ends (a test program that ends through
// exit() without destroying its servers) is removed then, but only by the process that made
// it: a forked child that exits leaves its parent's folders alone.
class TemporaryFolders {
 public:
  ~TemporaryFolders() {
    for (const auto& [folder, owner] : folders_) {
      if (owner == getpid()) Remove(folder);
    }
  }
  std::filesystem::path Make() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexlor-sim-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("SimServer: cannot make a temporary folder");
    std::lock_guard lock(mutex_);
    folders_.emplace_back(pattern, getpid());
    return pattern;
  }
  void Release(const std::filesystem::path& folder) {
    Remove(folder);
    std::lock_guard lock(mutex_);
    std::erase_if(folders_, [&](const auto& entry) { return entry.first == folder; });
  }

 private:
  static void Remove(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::mutex mutex_;
  std::vector<std::pair<std::filesystem::path, pid_t>> folders_;
};

TemporaryFolders& Temporary() {
  static TemporaryFolders folders;
  return folders;
}

}  // namespace

SimControl::SimControl(std::string base_url, std::string ca_file)
    : base_url_(std::move(base_url)), ca_file_(std::move(ca_file)) {}

Json SimControl::Call(const std::string& name, const Json& arguments) const {
  auto client = NewClient(base_url_, ca_file_);
  auto result = client->Post(("/_sim/" + name).c_str(), arguments.dump(), "application/json");
  if (!result) throw std::runtime_error("simulator control " + name + ": " + httplib::to_string(result.error()));
  Json answer = Json::parse(result->body, nullptr, false);
  if (result->status != 200 || answer.is_discarded()) {
    throw std::runtime_error("simulator control " + name + " refused: " + result->body);
  }
  return answer;
}

void SimControl::AddSymbol(const std::string& symbol, const std::string& base, const std::string& quote,
                           const Json& rules) const {
  Json arguments = rules;
  arguments["symbol"] = symbol;
  arguments["base"] = base;
  arguments["quote"] = quote;
  Call("symbol", arguments);
}

void SimControl::SetRules(const std::string& symbol, const Json& rules) const {
  Json arguments = rules;
  arguments["symbol"] = symbol;
  Call("symbol", arguments);
}

void SimControl::SetPrice(const std::string& symbol, const Json& bid, const Json& ask) const {
  Call("price", {{"symbol", symbol}, {"bid", bid}, {"ask", ask}});
}

void SimControl::SetCandles(const std::string& symbol, const std::string& interval, const Json& candles) const {
  Call("candles", {{"symbol", symbol}, {"interval", interval}, {"candles", candles}});
}

void SimControl::SetCloses(const std::string& symbol, const std::string& interval,
                           const std::vector<double>& closes) const {
  Call("candles", {{"symbol", symbol}, {"interval", interval}, {"closes", closes}});
}

void SimControl::SetTicker(const std::string& symbol, const Json& figures) const {
  Json arguments = figures;
  arguments["symbol"] = symbol;
  Call("ticker", arguments);
}

void SimControl::SetBalance(const std::string& asset, const Json& free, const Json& locked) const {
  Call("balance", {{"asset", asset}, {"free", free}, {"locked", locked}});
}

Json SimControl::Balances() const { return Call("balances"); }

void SimControl::SetFee(const Json& rate, const std::string& asset, const Json& asset_price) const {
  Call("fee", {{"rate", rate}, {"asset", asset}, {"asset_price", asset_price}});
}

Json SimControl::Orders(const std::string& symbol) const { return Call("orders", {{"symbol", symbol}}); }

Json SimControl::OpenOrders(const std::string& symbol) const {
  return Call("orders", {{"symbol", symbol}, {"open", "true"}});
}

Json SimControl::Trades(const std::string& symbol) const { return Call("trades", {{"symbol", symbol}}); }

Json SimControl::Fill(int64_t order_id, const Json& qty, const Json& price) const {
  Json arguments = {{"order_id", order_id}};
  if (!qty.is_null()) arguments["qty"] = qty;
  if (!price.is_null()) arguments["price"] = price;
  return Call("fill", arguments);
}

Json SimControl::CancelOrder(int64_t order_id, const std::string& status) const {
  return Call("cancel", {{"order_id", order_id}, {"status", status}});
}

void SimControl::InjectFault(const FaultSpec& fault) const {
  Call("fault", {{"method", fault.method}, {"path", fault.path}, {"count", fault.count}, {"after", fault.after},
                 {"kind", fault.kind}, {"status", fault.status},
                 {"body_hex", LowerHex(reinterpret_cast<const unsigned char*>(fault.body.data()),
                                       static_cast<unsigned>(fault.body.size()))},
                 {"delay_ms", fault.delay_ms},
                 {"retry_after", fault.retry_after}});
}

void SimControl::ClearFaults() const { Call("clear_faults"); }

void SimControl::Hold(const std::string& method, const std::string& path, int count, int after) const {
  FaultSpec hold;
  hold.method = method;
  hold.path = path;
  hold.count = count;
  hold.after = after;
  hold.kind = "hold";
  InjectFault(hold);
}

Json SimControl::HeldRequests() const { return Call("held"); }

size_t SimControl::Release(const std::string& method, const std::string& path) const {
  return Call("release", {{"method", method}, {"path", path}}).at("released").get<size_t>();
}

std::vector<RawRequest> SimControl::RequestLog() const {
  std::vector<RawRequest> log;
  for (const auto& entry : Call("log")) {
    RawRequest request;
    request.time_ms = entry.at("time").get<int64_t>();
    request.method = entry.at("method").get<std::string>();
    request.target = entry.at("target").get<std::string>();
    request.path = entry.at("path").get<std::string>();
    request.query = entry.at("query").get<std::string>();
    request.version = entry.at("version").get<std::string>();
    for (const auto& line : entry.at("headers")) {
      request.headers.emplace_back(line.at(0).get<std::string>(), line.at(1).get<std::string>());
    }
    request.body = entry.at("body").get<std::string>();
    request.fault = entry.at("fault").get<std::string>();
    log.push_back(std::move(request));
  }
  return log;
}

void SimControl::ClearRequestLog() const { Call("clear_log"); }

void SimControl::SetClockOffset(int64_t offset_ms) const { Call("clock", {{"offset_ms", offset_ms}}); }

Json SimControl::State() const { return Call("state"); }

void SimControl::Reset() const { Call("reset"); }

struct SimServer::Started {
  std::filesystem::path folder;
  std::string ca_file;
  std::vector<std::unique_ptr<sim::Venue>> venues;
  std::map<std::string, SimControl> controls;

  ~Started() {
    for (auto& venue : venues) venue->Stop();
    if (!folder.empty()) Temporary().Release(folder);
  }
};

std::unique_ptr<SimServer::Started> SimServer::StartAll(const SimOptions& options) {
  if (options.venues.empty()) throw std::invalid_argument("SimServer needs at least one venue");
  auto started = std::make_unique<Started>();
  TestCertificates certificates;
  if (options.tls) {
    certificates = MakeTestCertificates();
    // Only the CA certificate goes to disk, for the client's CA_FILE; the venues take their
    // certificate and private key from memory.
    started->folder = Temporary().Make();
    started->ca_file = (started->folder / "ca.pem").string();
    std::ofstream ca(started->ca_file, std::ios::binary);
    if (!(ca << certificates.ca_pem).flush()) throw std::runtime_error("SimServer: cannot write " + started->ca_file);
  }
  for (const auto& kind : options.venues) {
    VenueOptions venue_options;
    venue_options.kind = kind;
    venue_options.cert_pem = certificates.cert_pem;
    venue_options.key_pem = certificates.key_pem;
    venue_options.api_key = options.api_key;
    venue_options.api_secret = options.api_secret;
    venue_options.setup = options.setup;
    auto venue = MakeVenue(std::move(venue_options));
    venue->Start();
    started->controls.emplace(kind, SimControl(venue->BaseUrl(), started->ca_file));
    started->venues.push_back(std::move(venue));
  }
  return started;
}

SimServer::SimServer(SimOptions options) : SimServer(options, StartAll(options)) {}

SimServer::SimServer(SimOptions options, std::unique_ptr<Started> started)
    : SimControl(started->controls.at(options.venues.front())),
      options_(std::move(options)),
      started_(std::move(started)),
      ca_file_(started_->ca_file) {}

SimServer::~SimServer() = default;

const SimControl& SimServer::VenueControl(const std::string& kind) const {
  auto found = started_->controls.find(kind);
  if (found == started_->controls.end()) throw std::invalid_argument("SimServer has no venue \"" + kind + "\"");
  return found->second;
}

int SimServer::Port(const std::string& kind) const {
  for (const auto& venue : started_->venues) {
    if (venue->options().kind == kind) return venue->port();
  }
  throw std::invalid_argument("SimServer has no venue \"" + kind + "\"");
}

}  // namespace vexlor::sim
