// exchange-sim: the loopback exchange simulator as a program, for end-to-end tests and the
// demo. Serves each chosen venue on its own port until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_client.h"
#include "sim/test_ca.h"
#include "sim/venue.h"

namespace {

using vexlor::sim::Dec;
using vexlor::sim::Json;

const char* kUsage = R"(Usage: exchange-sim [options]

Serves simulated exchanges on loopback, one port per venue, until SIGINT or SIGTERM.
Prints one line per venue: "<venue> <base URL>", then "ready".

Options:
  --venue KIND[=PORT]     serve a venue (repeatable); PORT 0 or absent picks a free port.
                          Kinds: %s. Default: binance.
  --bind ADDRESS          listen address (default 127.0.0.1; keep it on loopback)
  --http                  plain HTTP instead of HTTPS
  --cert FILE             TLS certificate (PEM), with --key. Without the two a throwaway
                          test CA and a certificate for localhost and 127.0.0.1 are made.
  --key FILE              private key of the TLS certificate (PEM)
  --ca-out DIR            write the generated CA, certificate and key (ca.pem, cert.pem,
                          key.pem) into DIR, for the clients to trust ca.pem
  --api-key [KIND=]KEY    the account's API key (one venue or all; default: the key of
                          the Binance API documentation's signing example)
  --api-secret [KIND=]SECRET
                          the account's API secret (likewise)
  --symbol SYMBOL:BASE:QUOTE[:PRICE]
                          a market with the venue's default rules (spot: tick 0.01, step
                          0.00001, minimum notional 5) and, with PRICE, a book one tick
                          wide around that price on the symbol's tick (repeatable)
  --balance ASSET=AMOUNT  a free balance on every venue (repeatable)
  --fee RATE              maker and taker fee rate (default 0.001)
  --setup FILE            a JSON array of control commands applied to every venue at start
                          and on reset, each {"command": NAME, ...arguments of /_sim/NAME}
  --walk                  move every symbol given with a PRICE by a seeded random walk,
                          with two days of price history for candles
  --walk-period-ms N      time between steps of the walk (default 1000)
  --walk-step FRACTION    largest relative move per step (default 0.001)
  --seed N                seed of the walk (default 1); the same seed gives the same path
  --help                  this text
)";

struct Options {
  std::vector<std::pair<std::string, int>> venues;
  std::string bind = "127.0.0.1";
  bool http = false;
  std::string cert_file, key_file, ca_out;
  std::map<std::string, std::string> keys, secrets;  // "" = every venue
  struct Symbol {
    std::string symbol, base, quote;
    std::string price;
  };
  std::vector<Symbol> symbols;
  std::vector<std::pair<std::string, std::string>> balances;
  std::string fee;
  std::string setup_file;
  bool walk = false;
  int walk_period_ms = 1000;
  double walk_step = 0.001;
  uint64_t seed = 1;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "exchange-sim: %s (see --help)\n", message.c_str());
  std::exit(2);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

// "KIND=VALUE" names one venue, a bare "VALUE" every venue.
void PerVenue(std::map<std::string, std::string>& target, const std::string& value) {
  auto equals = value.find('=');
  if (equals == std::string::npos || vexlor::sim::VenueKinds().count(value.substr(0, equals)) == 0) {
    target[""] = value;
  } else {
    target[value.substr(0, equals)] = value.substr(equals + 1);
  }
}

std::string KindNames() {
  std::string names;
  for (const auto& [name, kind] : vexlor::sim::VenueKinds()) names += (names.empty() ? "" : ", ") + name;
  return names;
}

Options ParseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(flag + " needs a value");
      return argv[++i];
    };
    if (flag == "--help" || flag == "-h") {
      std::printf(kUsage, KindNames().c_str());
      std::exit(0);
    } else if (flag == "--venue") {
      auto parts = Split(value(), '=');
      if (parts.empty() || vexlor::sim::VenueKinds().count(parts[0]) == 0) Fail("unknown venue kind in " + flag);
      options.venues.emplace_back(parts[0], parts.size() > 1 ? std::stoi(parts[1]) : 0);
    } else if (flag == "--bind") {
      options.bind = value();
    } else if (flag == "--http") {
      options.http = true;
    } else if (flag == "--cert") {
      options.cert_file = value();
    } else if (flag == "--key") {
      options.key_file = value();
    } else if (flag == "--ca-out") {
      options.ca_out = value();
    } else if (flag == "--api-key") {
      PerVenue(options.keys, value());
    } else if (flag == "--api-secret") {
      PerVenue(options.secrets, value());
    } else if (flag == "--symbol") {
      auto parts = Split(value(), ':');
      if (parts.size() < 3 || parts.size() > 4) Fail("--symbol takes SYMBOL:BASE:QUOTE[:PRICE]");
      options.symbols.push_back({parts[0], parts[1], parts[2], parts.size() == 4 ? parts[3] : ""});
    } else if (flag == "--balance") {
      auto parts = Split(value(), '=');
      if (parts.size() != 2) Fail("--balance takes ASSET=AMOUNT");
      options.balances.emplace_back(parts[0], parts[1]);
    } else if (flag == "--fee") {
      options.fee = value();
    } else if (flag == "--setup") {
      options.setup_file = value();
    } else if (flag == "--walk") {
      options.walk = true;
    } else if (flag == "--walk-period-ms") {
      options.walk_period_ms = std::stoi(value());
    } else if (flag == "--walk-step") {
      options.walk_step = std::stod(value());
    } else if (flag == "--seed") {
      options.seed = std::stoull(value());
    } else {
      Fail("unknown option " + flag);
    }
  }
  if (options.venues.empty()) options.venues.emplace_back("binance", 0);
  if (options.cert_file.empty() != options.key_file.empty()) Fail("--cert and --key go together");
  if (options.walk_period_ms < 1 || options.walk_step <= 0 || options.walk_step >= 1) Fail("bad walk settings");
  return options;
}

// The book around a mid price: each venue places it one tick wide on its symbol's own tick,
// whatever that tick is, from the first answer on.
Json BookAround(double mid) { return {{"mid", Dec::FromDouble(mid).Text()}}; }

Json SetupCommands(const Options& options) {
  Json setup = options.setup_file.empty() ? Json::array() : Json::parse(ReadFile(options.setup_file));
  if (!setup.is_array()) Fail("--setup file must hold a JSON array");
  for (const auto& symbol : options.symbols) {
    Json command = {{"command", "symbol"}, {"symbol", symbol.symbol}, {"base", symbol.base}, {"quote", symbol.quote}};
    if (!symbol.price.empty()) command.update(BookAround(std::stod(symbol.price)));
    setup.push_back(command);
  }
  for (const auto& [asset, amount] : options.balances) {
    setup.push_back({{"command", "balance"}, {"asset", asset}, {"free", amount}});
  }
  if (!options.fee.empty()) setup.push_back({{"command", "fee"}, {"rate", options.fee}});
  return setup;
}

// The walk's random source: splitmix64, the same numbers on every platform for a seed.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Uniform in [-1, 1).
  double Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-52 - 1.0;
  }

 private:
  uint64_t state_;
};

class PriceWalk {
 public:
  PriceWalk(const Options& options, std::vector<vexlor::sim::Venue*> venues)
      : options_(options), venues_(std::move(venues)), random_(options.seed) {
    for (const auto& symbol : options.symbols) {
      if (!symbol.price.empty()) mids_[symbol.symbol] = std::stod(symbol.price);
    }
  }

  // Two days of one-minute history before now, so that candles exist at start.
  void SeedHistory() {
    const int64_t minute = 60000;
    const int points = 2 * 24 * 60;
    for (auto& [symbol, mid] : mids_) {
      std::vector<std::string> prices;
      double price = mid;
      for (int i = 0; i < points; ++i) {
        price *= 1.0 + options_.walk_step * random_.Next();
        // Each venue puts a history price on its symbol's tick, as it does the book.
        prices.push_back(Dec::FromDouble(price).Text());
      }
      std::reverse(prices.begin(), prices.end());  // walked backward from today's price
      int64_t start = venues_.front()->NowMs() - points * minute;
      // Kept with the setup, so that /_sim/reset leaves the candles their history.
      for (auto* venue : venues_) {
        try {
          venue->RunControlKept("history",
                                {{"symbol", symbol}, {"start_time", start}, {"step_ms", minute}, {"prices", prices}});
        } catch (const std::exception&) {
          // A venue without this symbol or history keeps its own candles.
        }
      }
    }
  }

  void Run(const std::atomic<bool>& stopping, std::mutex& mutex, std::condition_variable& wake) {
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, std::chrono::milliseconds(options_.walk_period_ms), [&] { return stopping.load(); })) {
      for (auto& [symbol, mid] : mids_) {
        mid *= 1.0 + options_.walk_step * random_.Next();
        Json book = BookAround(mid);
        book["symbol"] = symbol;
        Broadcast("price", book);
      }
    }
  }

 private:
  void Broadcast(const std::string& control, const Json& arguments) {
    for (auto* venue : venues_) {
      try {
        venue->RunControl(control, arguments);
      } catch (const std::exception&) {
        // A venue without this symbol or control keeps its own prices.
      }
    }
  }

  const Options& options_;
  std::vector<vexlor::sim::Venue*> venues_;
  Random random_;
  std::map<std::string, double> mids_;
};

std::string Credential(const std::map<std::string, std::string>& values, const std::string& kind, const char* fallback) {
  if (auto found = values.find(kind); found != values.end()) return found->second;
  if (auto found = values.find(""); found != values.end()) return found->second;
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseArguments(argc, argv);

  // Signals are taken by sigwait below; every thread started from here inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    vexlor::sim::TestCertificates certificates;
    if (!options.http) {
      if (options.cert_file.empty()) {
        certificates = vexlor::sim::MakeTestCertificates();
      } else {
        certificates.cert_pem = ReadFile(options.cert_file);
        certificates.key_pem = ReadFile(options.key_file);
      }
      if (!options.ca_out.empty()) {
        if (!options.cert_file.empty()) Fail("--ca-out writes a generated CA; it does not go with --cert");
        vexlor::sim::WriteTestCertificates(certificates, options.ca_out);
      }
    }
    Json setup = SetupCommands(options);
    std::vector<std::unique_ptr<vexlor::sim::Venue>> venues;
    std::vector<vexlor::sim::Venue*> running;
    for (const auto& [kind, port] : options.venues) {
      vexlor::sim::VenueOptions venue_options;
      venue_options.kind = kind;
      venue_options.bind_address = options.bind;
      venue_options.port = port;
      venue_options.cert_pem = certificates.cert_pem;
      venue_options.key_pem = certificates.key_pem;
      venue_options.api_key = Credential(options.keys, kind, vexlor::sim::kDocApiKey);
      venue_options.api_secret = Credential(options.secrets, kind, vexlor::sim::kDocApiSecret);
      venue_options.setup = setup;
      venues.push_back(vexlor::sim::MakeVenue(std::move(venue_options)));
      venues.back()->Start();
      running.push_back(venues.back().get());
      std::printf("%s %s\n", kind.c_str(), venues.back()->BaseUrl().c_str());
    }

    std::atomic<bool> stopping{false};
    std::mutex walk_mutex;
    std::condition_variable walk_wake;
    std::thread walker;
    PriceWalk walk(options, running);
    if (options.walk) {
      walk.SeedHistory();
      walker = std::thread([&] { walk.Run(stopping, walk_mutex, walk_wake); });
    }
    std::printf("ready\n");
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    {
      std::lock_guard lock(walk_mutex);
      stopping = true;
    }
    walk_wake.notify_all();
    if (walker.joinable()) walker.join();
    for (auto& venue : venues) venue->Stop();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "exchange-sim: %s\n", error.what());
    return 1;
  }
  return 0;
}
