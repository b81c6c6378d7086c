// After an exchange answers that requests come too fast, no request of any operation reaches
// it before the wait it asked for has passed: seen from the simulator's request log, on the
// create path and on the read paths of the Binance spot client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "state/var_bot.h"
#include "exchanges/spot/api_binance.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "platform/stop_signal.h"
#include "sim/sim_client.h"

namespace {

using vexlor::sim::FaultSpec;
using vexlor::sim::RawRequest;
using vexlor::sim::SimServer;

constexpr const char* kTooMany =
    R"({"code":-1003,"msg":"Too many requests; current limit is 6000 request weight per 1 MINUTE."})";

class RateLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.AddSymbol("BTCUSDT", "BTC", "USDT");
    sim_.SetPrice("BTCUSDT", "100.00", "101.00");
    sim_.SetBalance("USDT", "10000");
    ResetVarBot();
    HOST_BINANCE = sim_.BaseUrl();
    CA_FILE = sim_.CaFile();
    BINANCE_KEY = sim_.ApiKey();
    SECRET_BINANCE = sim_.ApiSecret();
    HTTP_TIMEOUT = 0;
    BASE_ASSET = "BTC";
    QUOTE_ASSET = "USDT";
  }
  void TearDown() override { ResetVarBot(); }

  // The next request of `method` to `path` is refused as too many.
  void Limit(const std::string& method, const std::string& path, int status, const std::string& retry_after) {
    FaultSpec fault;
    fault.method = method;
    fault.path = path;
    fault.status = status;
    fault.body = kTooMany;
    fault.retry_after = retry_after;
    sim_.InjectFault(fault);
  }
  // Arrival times of the requests to the exchange's own paths, in milliseconds.
  std::vector<int64_t> ArrivalTimes() const {
    std::vector<int64_t> times;
    for (const RawRequest& request : sim_.RequestLog()) times.push_back(request.time_ms);
    return times;
  }

  SimServer sim_;
  ConsoleCapture quiet_;
};

void CreateBuy() {
  std::string status;
  CreateOrderBinance(status, "LIMIT", "BUY", "1.00000", "99.00", "");
}
void ReadPrice() { GetMarketPriceBinance(); }
void ReadBalance() { GetBalanceBinance(); }

// "Sun, 06 Nov 1994 08:49:37 GMT", `seconds` from now.
std::string HttpDate(int seconds) {
  const std::time_t when = std::time(nullptr) + seconds;
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

TEST_F(RateLimit, NoRequestOfAnyOperationBeforeRetryAfterHasPassed) {
  const struct {
    const char* name;
    const char* method;  // the request the exchange refuses as too many
    const char* path;
    int status;
    void (*refused)();
    void (*next)();           // the next operation, on another path of the same exchange
    const char* retry_after;  // nullptr: an HTTP date two seconds ahead, at least a whole second
  } cases[] = {
      {"a create refused with 429, then a read", "POST", "/api/v3/order", 429, CreateBuy, ReadPrice, "1"},
      {"a read refused with 418, then a create", "GET", "/api/v3/account", 418, ReadBalance, CreateBuy, "1"},
      {"Retry-After as a date", "GET", "/api/v3/account", 429, ReadBalance, ReadPrice, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.ClearRequestLog();
    Limit(c.method, c.path, c.status, c.retry_after ? c.retry_after : HttpDate(2));
    c.refused();
    c.next();
    const std::vector<int64_t> times = ArrivalTimes();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[1] - times[0], 1000);
  }
  EXPECT_EQ(sim_.OpenOrders("BTCUSDT").size(), 1u);  // the create that went out after the wait
}

TEST_F(RateLimit, WithoutRetryAfterTheWaitGrowsWithEachLimitAnswerAndAnAnswerEndsIt) {
  for (int i = 0; i < 3; ++i) Limit("GET", "/api/v3/account", 429, "");
  for (int i = 0; i < 5; ++i) ReadBalance();
  const std::vector<int64_t> times = ArrivalTimes();
  ASSERT_EQ(times.size(), 5u);
  // HTTP_TIMEOUT 0 gives the shortest first wait, 100 ms, doubled for each further limit answer.
  EXPECT_GE(times[1] - times[0], 100);
  EXPECT_GE(times[2] - times[1], 200);
  EXPECT_GE(times[3] - times[2], 400);
  // The fourth request was answered: the fifth goes without the 800 ms wait a fourth limit
  // answer would have brought.
  EXPECT_LT(times[4] - times[3], 800);
}

// An exchange that limits only its order endpoint still answers the reads in between: they
// do not cut the backoff of the creates short, so the creates never come faster than it.
TEST_F(RateLimit, ReadsAnsweredBetweenLimitedCreatesKeepTheBackoffGrowing) {
  Limit("POST", "/api/v3/order", 429, "");
  Limit("POST", "/api/v3/order", 429, "");
  Limit("POST", "/api/v3/order", 429, "");
  for (int i = 0; i < 3; ++i) {
    CreateBuy();
    ReadPrice();
  }
  CreateBuy();
  const std::vector<int64_t> times = ArrivalTimes();
  ASSERT_EQ(times.size(), 7u);
  EXPECT_GE(times[1] - times[0], 100);
  EXPECT_GE(times[3] - times[2], 200);
  EXPECT_GE(times[5] - times[4], 400);
  EXPECT_EQ(sim_.OpenOrders("BTCUSDT").size(), 1u);
}

TEST_F(RateLimit, TheBackoffStartsAtTheBotsPause) {
  Limit("GET", "/api/v3/exchangeInfo", 429, "");
  HttpRequest request;
  request.url = sim_.BaseUrl() + "/api/v3/exchangeInfo?symbol=BTCUSDT";
  request.rate_limit_base_ms = 700;
  HttpSetCaFile(sim_.CaFile());
  EXPECT_EQ(HttpSend(request).status, 429);
  EXPECT_EQ(HttpSend(request).status, 200);
  const std::vector<int64_t> times = ArrivalTimes();
  ASSERT_EQ(times.size(), 2u);
  EXPECT_GE(times[1] - times[0], 700);
}

TEST_F(RateLimit, OtherExchangesAreNotHeldBack) {
  SimServer other;
  Limit("GET", "/api/v3/account", 429, "30");
  ReadBalance();
  HOST_BINANCE = other.BaseUrl();
  CA_FILE = other.CaFile();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(GetBalanceBinance());
  // Held back, it would have waited out the first host's 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A stop signal during the wait ends it: the request fails without being sent, long before
// the Retry-After has passed. Run in a child process of its own, where the signal's flag
// harms no other test.
TEST_F(RateLimit, StopSignalDuringTheWaitFailsTheRequestUnsent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallStopSignalHandlers();
        Limit("GET", "/api/v3/exchangeInfo", 429, "30");
        HttpRequest request;
        request.url = sim_.BaseUrl() + "/api/v3/exchangeInfo?symbol=BTCUSDT";
        HttpSetCaFile(sim_.CaFile());
        HttpSend(request);
        std::thread signal([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          std::raise(SIGTERM);
        });
        const auto start = std::chrono::steady_clock::now();
        const HttpResponse response = HttpSend(request);
        signal.join();
        const bool prompt = std::chrono::steady_clock::now() - start < std::chrono::seconds(5);
        std::fprintf(stderr, "%s|%zu|%d\n", response.error.c_str(), sim_.RequestLog().size(), prompt ? 1 : 0);
        std::exit(response.completed ? 1 : 0);
      },
      ::testing::ExitedWithCode(0),
      "a stop signal came while waiting out the exchange's rate limit; request not sent\\|1\\|1");
}

}  // namespace
