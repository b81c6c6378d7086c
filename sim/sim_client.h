// Test helpers for the exchange simulator.
//
//   SimControl drives the /_sim/ controls of one venue over HTTP(S), in-process or of a
//   running exchange-sim program.
//   SimServer starts venues in-process on free loopback ports, with TLS from a fresh test
//   CA (its ca.pem lies in a temporary folder for the client's CA_FILE), and gives a
//   SimControl per venue.
//
//   vexlor::sim::SimServer sim;                    // one "binance" venue, TLS
//   sim.AddSymbol("BTCUSDT", "BTC", "USDT");       // default rules: tick 0.01, step 0.00001
//   sim.SetPrice("BTCUSDT", "30000.00", "30000.10");
//   sim.SetBalance("USDT", "1000");
//   ... point the client at sim.BaseUrl() with sim.CaFile() ...
//   auto open = sim.OpenOrders("BTCUSDT");         // JSON array in the exchange's order shape
//   sim.Fill(open[0]["orderId"].get<int64_t>());
//   auto log = sim.RequestLog();                   // raw method, target, headers, body
//
// Amounts may be given as decimal texts ("0.001") or numbers (0.001); texts are exact.
// Every call throws std::runtime_error when the simulator refuses it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/venue.h"

namespace vexlor::sim {

// The key pair of the public Binance API documentation's signing example; any test may
// sign with it, and it has the exchange's key format.
inline constexpr const char* kDocApiKey = "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A";
inline constexpr const char* kDocApiSecret = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";

struct FaultSpec {
  std::string method;   // "GET", "POST", "DELETE"; empty: any
  std::string path;     // exact path without query ("/api/v3/order"), or a prefix ending in '*'; empty: any
  int count = 1;        // how many matching requests it answers
  int after = 0;        // how many matching requests pass untouched before it begins
  // "status": answer `status` and `body` without handling the request;
  // "delay": wait `delay_ms`, then handle it as usual;
  // "truncate": handle it, then send the headers and half of the answer and hang up;
  // "drop": hang up without an answer, the request not handled;
  // "drop_after": handle it, then hang up without an answer;
  // "late": handle it, then wait `delay_ms` before the answer (an order placed whose
  // answer comes after the client stopped waiting);
  // "hold": log it (its entry's fault says "hold") and keep it, not handled, until
  // Release lets it go; then handle and answer it as usual, even when its client has gone
  // meanwhile. A reset or the end of the simulator lets it go unhandled.
  std::string kind = "status";
  int status = 500;
  std::string body;     // any bytes (they travel to the venue as "body_hex")
  int delay_ms = 0;     // waited before any kind but "late", which waits after handling
  std::string retry_after;  // "status": sent as the answer's Retry-After header; empty: none
};

class SimControl {
 public:
  // base_url: "https://localhost:PORT" or "http://127.0.0.1:PORT"; ca_file for HTTPS.
  SimControl(std::string base_url, std::string ca_file);

  const std::string& BaseUrl() const { return base_url_; }

  // Any control by name: POST /_sim/<name> with the arguments as JSON.
  Json Call(const std::string& name, const Json& arguments = Json::object()) const;

  // Market.
  void AddSymbol(const std::string& symbol, const std::string& base, const std::string& quote,
                 const Json& rules = Json::object()) const;
  // Rules by their names: tick_size, min_price, max_price, step_size, min_qty, max_qty,
  // market_max_qty, min_notional, max_notional, avg_price_mins, status, filter_order.
  void SetRules(const std::string& symbol, const Json& rules) const;
  // Moves the book; resting orders that the new prices cross fill at their own price.
  void SetPrice(const std::string& symbol, const Json& bid, const Json& ask) const;
  // Candles of one interval, oldest first: each [open, high, low, close] or with volume.
  void SetCandles(const std::string& symbol, const std::string& interval, const Json& candles) const;
  // Flat candles from closing prices, oldest first.
  void SetCloses(const std::string& symbol, const std::string& interval, const std::vector<double>& closes) const;
  // 24-hour figures: volume, quote_volume, price_change_percent, open_price, last_price, ...
  void SetTicker(const std::string& symbol, const Json& figures) const;

  // Account.
  void SetBalance(const std::string& asset, const Json& free, const Json& locked = "0") const;
  Json Balances() const;  // {"USDT": {"free": "...", "locked": "..."}, ...}
  // One rate for maker and taker; asset "" takes fees from what a trade brings in.
  void SetFee(const Json& rate, const std::string& asset = "", const Json& asset_price = "0") const;

  // Orders and trades, in the exchange's own order and trade shapes.
  Json Orders(const std::string& symbol = "") const;
  Json OpenOrders(const std::string& symbol = "") const;
  Json Trades(const std::string& symbol = "") const;
  // Fills an open order as a trade with another participant: all that is left, or `qty`
  // (a partial fill), at the order's price or `price`. Returns the order afterwards.
  Json Fill(int64_t order_id, const Json& qty = nullptr, const Json& price = nullptr) const;
  // Ends an open order from outside ("CANCELED" or "EXPIRED"); returns the order.
  Json CancelOrder(int64_t order_id, const std::string& status = "CANCELED") const;

  // Faults, the request log, the clock and the whole state.
  void InjectFault(const FaultSpec& fault) const;
  void ClearFaults() const;
  // A "hold" fault for the requests of `method` to `path` (empty: any; a path may end in
  // '*'): the next `count` of them after the first `after`.
  void Hold(const std::string& method, const std::string& path, int count = 1, int after = 0) const;
  // The held requests now, oldest first: [{"method": ..., "target": ...}, ...].
  Json HeldRequests() const;
  // Lets the held requests of `method` to `path` go (empty: any) and returns once each has
  // been handled, so their effect is in place; returns how many were let go.
  size_t Release(const std::string& method = "", const std::string& path = "") const;
  std::vector<RawRequest> RequestLog() const;
  void ClearRequestLog() const;
  // Moves the exchange's clock against the system clock (signed requests are judged by it).
  void SetClockOffset(int64_t offset_ms) const;
  Json State() const;
  // Back to the start: setup commands again, no orders, trades, log or faults.
  void Reset() const;

 private:
  std::string base_url_;
  std::string ca_file_;
};

struct SimOptions {
  std::vector<std::string> venues = {"binance"};  // venue kinds, each on its own port
  bool tls = true;
  std::string api_key = kDocApiKey;
  std::string api_secret = kDocApiSecret;
  Json setup = Json::array();                     // control commands for every venue
};

class SimServer : public SimControl {
 public:
  explicit SimServer(SimOptions options = {});
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // The first venue is the default one that the inherited controls drive.
  const SimControl& VenueControl(const std::string& kind) const;
  std::string BaseUrl(const std::string& kind) const { return VenueControl(kind).BaseUrl(); }
  using SimControl::BaseUrl;
  int Port(const std::string& kind) const;
  // PEM file of the test CA that signed the venues' certificate (empty without TLS).
  const std::string& CaFile() const { return ca_file_; }
  const std::string& ApiKey() const { return options_.api_key; }
  const std::string& ApiSecret() const { return options_.api_secret; }

 private:
  struct Started;
  SimServer(SimOptions options, std::unique_ptr<Started> started);
  static std::unique_ptr<Started> StartAll(const SimOptions& options);

  SimOptions options_;
  std::unique_ptr<Started> started_;
  std::string ca_file_;
};

}  // namespace vexlor::sim
