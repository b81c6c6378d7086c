// The exchange-sim program: its help, its ports, and a clean end on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sim_http.h"

extern char** environ;

namespace {

// Runs the program with its stdout on a pipe; reads lines until "ready" or the end.
class Program {
 public:
  explicit Program(std::vector<std::string> arguments) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    arguments.insert(arguments.begin(), EXCHANGE_SIM_BIN);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, EXCHANGE_SIM_BIN, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    output_ = fdopen(out[0], "r");
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_) fclose(output_);
  }
  // Lines up to and including "ready" (or all lines when the program ends).
  std::vector<std::string> ReadUntilReady() {
    std::vector<std::string> lines;
    char line[4096];
    while (fgets(line, sizeof line, output_)) {
      std::string text(line);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      lines.push_back(text);
      if (text == "ready") break;
    }
    return lines;
  }
  std::string ReadAll() {
    std::string text;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, output_)) > 0;) text.append(buffer, got);
    return text;
  }
  int Stop(int signal_number) {
    kill(pid_, signal_number);
    return Wait();
  }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

TEST(ExchangeSimProgram, HelpDescribesEveryFlag) {
  Program program({"--help"});
  std::string help = program.ReadAll();
  EXPECT_EQ(program.Wait(), 0);
  for (const char* flag : {"--venue", "--bind", "--http", "--cert", "--key", "--ca-out", "--api-key", "--api-secret",
                           "--symbol", "--balance", "--fee", "--setup", "--walk", "--walk-period-ms", "--walk-step",
                           "--seed", "--help"}) {
    EXPECT_NE(help.find(std::string("  ") + flag + " "), std::string::npos) << flag;
  }
  EXPECT_NE(help.find("binance"), std::string::npos);
  EXPECT_NE(help.find("commex"), std::string::npos);
}

TEST(ExchangeSimProgram, RefusesAnUnknownFlag) {
  Program program({"--no-such-flag"});
  EXPECT_EQ(program.Wait(), 2);
}

TEST(ExchangeSimProgram, AnswersOnThePortsItPrintsAndStopsOnSigterm) {
  auto folder = std::filesystem::temp_directory_path() / ("vexlor-sim-program-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  Program program({"--venue", "binance", "--venue", "commex", "--ca-out", folder.string(), "--symbol",
                   "BTCUSDT:BTC:USDT:30000", "--balance", "USDT=500", "--walk", "--walk-period-ms", "20", "--seed",
                   "7"});
  auto lines = program.ReadUntilReady();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "ready");
  for (size_t i = 0; i < 2; ++i) {
    std::istringstream line(lines[i]);
    std::string kind, url;
    line >> kind >> url;
    EXPECT_EQ(kind, i == 0 ? "binance" : "commex");
    ASSERT_EQ(url.rfind("https://localhost:", 0), 0u) << url;
    httplib::Client client(url);
    client.set_ca_cert_path((folder / "ca.pem").c_str());
    client.enable_server_certificate_verification(true);
    auto depth =
        client.Get(kind == "binance" ? "/api/v3/depth?limit=5&symbol=BTCUSDT" : "/api/v1/depth?limit=5&symbol=BTCUSDT");
    ASSERT_TRUE(depth) << url;
    EXPECT_EQ(depth->status, 200);
    EXPECT_NE(depth->body.find("\"bids\":[[\""), std::string::npos);
    // The seeded history gives candles at once.
    auto klines = client.Get(kind == "binance" ? "/api/v3/klines?symbol=BTCUSDT&limit=16&interval=1h"
                                               : "/api/v1/klines?symbol=BTCUSDT&limit=16&interval=1h");
    ASSERT_TRUE(klines);
    EXPECT_EQ(nlohmann::json::parse(klines->body).size(), 16u);
    auto balances = client.Post("/_sim/balances", "{}", "application/json");
    ASSERT_TRUE(balances);
    EXPECT_EQ(nlohmann::json::parse(balances->body)["USDT"]["free"], "500.00000000");
  }
  EXPECT_EQ(program.Stop(SIGTERM), 0);
  std::filesystem::remove_all(folder);
}

// The walk on a futures venue: its book on the symbol's tick (0.10 there), candles from
// the seeded history, and a reset that keeps that history.
TEST(ExchangeSimProgram, WalkKeepsEachBookOnItsTickAndResetKeepsTheHistory) {
  Program program({"--http", "--venue", "binance", "--venue", "binance_futures", "--symbol",
                   "BTCUSDT:BTC:USDT:29989.345", "--walk", "--walk-period-ms", "20", "--seed", "7"});
  auto lines = program.ReadUntilReady();
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : {lines[0], lines[1]}) {
    std::istringstream words(line);
    std::string kind, url;
    words >> kind >> url;
    httplib::Client client(url);
    const bool futures = kind == "binance_futures";
    const std::string klines = futures ? "/fapi/v1/klines?symbol=BTCUSDT&limit=16&interval=1h"
                                       : "/api/v3/klines?symbol=BTCUSDT&limit=16&interval=1h";
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(kind + (round == 0 ? "" : " after a reset"));
      auto candles = client.Get(klines);
      ASSERT_TRUE(candles);
      EXPECT_EQ(nlohmann::json::parse(candles->body).size(), 16u) << candles->body;
      const std::string book_path =
          futures ? "/fapi/v1/ticker/bookTicker?symbol=BTCUSDT" : "/api/v3/ticker/24hr?symbol=BTCUSDT";
      auto book = client.Get(book_path);
      ASSERT_TRUE(book);
      const auto json = nlohmann::json::parse(book->body);
      const std::string bid = json["bidPrice"], ask = json["askPrice"];
      const double tick = futures ? 0.1 : 0.01;
      EXPECT_NEAR(std::stod(ask) - std::stod(bid), tick, 1e-9) << bid << " " << ask;
      const double ticks = std::stod(bid) / tick;
      EXPECT_NEAR(ticks, std::round(ticks), 1e-6) << bid;
      ASSERT_TRUE(client.Post("/_sim/reset", "{}", "application/json"));
    }
  }
  EXPECT_EQ(program.Stop(SIGTERM), 0);
}

// A venue quotes on its symbol's tick from its first answer, before the walk's first step:
// the price given with --symbol lies between two ticks of a coarse tick set up for the
// symbol, and every venue floors it to the bid and puts the ask one tick above.
TEST(ExchangeSimProgram, FirstBookOfEveryVenueLiesOnTheSymbolsTick) {
  const struct {
    const char* venue;
    const char* symbol;
    std::string book;  // a public read of the book; one ending in "timestamp=" gets the time of the read
    const char* bid;   // JSON pointers into its answer
    const char* ask;
  } cases[] = {
      {"binance", "BTCUSDT", "/api/v3/ticker/24hr?symbol=BTCUSDT", "/bidPrice", "/askPrice"},
      {"commex", "BTCUSDT", "/api/v1/ticker/24hr?symbol=BTCUSDT", "/bidPrice", "/askPrice"},
      {"binance_futures", "BTCUSDT", "/fapi/v1/ticker/bookTicker?symbol=BTCUSDT", "/bidPrice", "/askPrice"},
      {"commex_futures", "BTCUSDT", "/fapi/v1/ticker/bookTicker?symbol=BTCUSDT", "/bidPrice", "/askPrice"},
      {"bingx", "BTC-USDT", "/openApi/swap/v2/quote/ticker?symbol=BTC-USDT&timestamp=", "/data/bidPrice",
       "/data/askPrice"},
      {"bybit", "BTCUSDT", "/v5/market/tickers?category=spot&symbol=BTCUSDT", "/result/list/0/bid1Price",
       "/result/list/0/ask1Price"},
      {"gate", "BTC_USDT", "/api/v4/spot/order_book?currency_pair=BTC_USDT", "/bids/0/0", "/asks/0/0"},
  };
  const auto folder = std::filesystem::temp_directory_path() / ("vexlor-sim-tick-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.venue);
    const std::string setup = (folder / (std::string(c.venue) + ".json")).string();
    std::ofstream(setup) << nlohmann::json::array({{{"command", "symbol"}, {"symbol", c.symbol}, {"base", "BTC"},
                                                    {"quote", "USDT"}, {"tick_size", "0.5"}, {"min_price", "0.5"}}});
    Program program({"--http", "--venue", c.venue, "--setup", setup, "--symbol",
                     std::string(c.symbol) + ":BTC:USDT:30000.3"});
    const auto lines = program.ReadUntilReady();
    ASSERT_EQ(lines.size(), 2u);
    std::istringstream words(lines[0]);
    std::string kind, url;
    words >> kind >> url;
    httplib::Client client(url);
    // BingX refuses a time stamp older than its window: taken at the read, not at the start.
    const bool stamped = c.book.ends_with("timestamp=");
    const auto book = client.Get(stamped ? c.book + std::to_string(simtest::NowMs()) : c.book);
    ASSERT_TRUE(book);
    ASSERT_EQ(book->status, 200) << book->body;
    const auto json = nlohmann::json::parse(book->body);
    auto price = [&](const char* pointer) {
      const nlohmann::json& value = json.at(nlohmann::json::json_pointer(pointer));
      return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
    };
    EXPECT_DOUBLE_EQ(price(c.bid), 30000.0) << book->body;
    EXPECT_DOUBLE_EQ(price(c.ask), 30000.5) << book->body;
    EXPECT_EQ(program.Stop(SIGTERM), 0);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
