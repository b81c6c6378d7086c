// Injected faults: each kind, their matching and their count.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "sim_http.h"

namespace {

using simtest::SendSigned;
using vexlor::sim::FaultSpec;
using vexlor::sim::HmacSha256Hex;
using vexlor::sim::SimControl;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

// Waits until the venue holds `count` requests; false when that does not happen within 20 s.
bool WaitUntilHeld(const SimControl& sim, size_t count) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (sim.HeldRequests().size() < count) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// A request sent on a thread of its own, since a held one is answered only after its release.
std::future<simtest::Reply> SendAside(const SimServer& sim, const std::string& method, const std::string& path,
                                      const std::string& params = "") {
  return std::async(std::launch::async, [&sim, method, path, params] {
    return params.empty() ? simtest::Send(sim, method, path) : SendSigned(sim, method, path, params);
  });
}

constexpr const char* kBuy = "symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.00100&price=29000.00&timeInForce=GTC";

class Faults : public ::testing::Test {
 protected:
  Faults() = default;
  explicit Faults(const SimOptions& options) : sim(options) {}
  void SetUp() override {
    sim.AddSymbol("BTCUSDT", "BTC", "USDT");
    sim.SetPrice("BTCUSDT", "30000.00", "30000.10");
    sim.SetBalance("USDT", "1000");
  }
  size_t OrderCount() { return sim.Orders("BTCUSDT").size(); }
  SimServer sim;
};

TEST_F(Faults, EachKindAnswersAsAskedAndHandlesTheRequestOrNot) {
  struct Case {
    const char* kind;
    bool answered;   // a complete answer reaches the client
    bool handled;    // the order exists afterwards
  };
  const Case cases[] = {{"status", true, false}, {"truncate", false, true}, {"drop", false, false},
                        {"drop_after", false, true}, {"delay", true, true}};
  for (const auto& c : cases) {
    sim.Reset();
    SetUp();
    FaultSpec fault;
    fault.method = "POST";
    fault.path = "/api/v3/order";
    fault.kind = c.kind;
    fault.status = 503;
    fault.body = "busy";
    sim.InjectFault(fault);
    auto reply = SendSigned(sim, "POST", "/api/v3/order", kBuy);
    EXPECT_EQ(reply.status != 0, c.answered) << c.kind << ": " << reply.status << " " << reply.body;
    EXPECT_EQ(OrderCount(), c.handled ? 1u : 0u) << c.kind;
    EXPECT_EQ(sim.RequestLog().back().fault, c.kind);
    if (std::string(c.kind) == "status") {
      EXPECT_EQ(reply.status, 503);
      EXPECT_EQ(reply.body, "busy");
    }
    // The fault is used up: the next request is served as usual.
    EXPECT_EQ(SendSigned(sim, "POST", "/api/v3/order", kBuy).status, 200) << c.kind;
  }
}

TEST_F(Faults, DelayWaitsBeforeTheAnswer) {
  FaultSpec fault;
  fault.kind = "delay";
  fault.delay_ms = 300;
  sim.InjectFault(fault);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(simtest::Send(sim, "GET", "/api/v3/time").status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(Faults, MatchByMethodAndPathForTheGivenCount) {
  FaultSpec fault;
  fault.method = "GET";
  fault.path = "/api/v3/depth";
  fault.count = 2;
  fault.status = 429;
  fault.body = R"({"code":-1003,"msg":"Too many requests."})";
  sim.InjectFault(fault);
  EXPECT_EQ(simtest::Send(sim, "GET", "/api/v3/ticker/24hr?symbol=BTCUSDT").status, 200);  // another path
  EXPECT_EQ(simtest::Send(sim, "GET", "/api/v3/depth?limit=5&symbol=BTCUSDT").status, 429);
  EXPECT_EQ(simtest::Send(sim, "GET", "/api/v3/depth?limit=5&symbol=BTCUSDT").status, 429);
  EXPECT_EQ(simtest::Send(sim, "GET", "/api/v3/depth?limit=5&symbol=BTCUSDT").status, 200);

  sim.InjectFault(fault);
  sim.ClearFaults();
  EXPECT_EQ(simtest::Send(sim, "GET", "/api/v3/depth?limit=5&symbol=BTCUSDT").status, 200);
}

TEST_F(Faults, ControlRefusesAnUnknownKind) {
  FaultSpec fault;
  fault.kind = "explode";
  EXPECT_THROW(sim.InjectFault(fault), std::runtime_error);
}

// A held create is logged on arrival and placed only once released; the release answers
// after it took effect, and its client gets the usual answer.
TEST_F(Faults, HeldRequestTakesEffectOnlyWhenReleased) {
  sim.Hold("POST", "/api/v3/order");
  auto create = SendAside(sim, "POST", "/api/v3/order", kBuy);
  ASSERT_TRUE(WaitUntilHeld(sim, 1));
  EXPECT_EQ(sim.RequestLog().back().fault, "hold");
  EXPECT_EQ(sim.HeldRequests()[0]["method"], "POST");
  EXPECT_EQ(OrderCount(), 0u);

  EXPECT_EQ(sim.Release(), 1u);
  EXPECT_EQ(OrderCount(), 1u);
  EXPECT_TRUE(sim.HeldRequests().empty());
  const simtest::Reply reply = create.get();
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(sim.Release(), 0u);
}

// The hold begins after the given number of matching requests, and a release by method and
// path lets only the requests it names go.
TEST_F(Faults, HoldBeginsAfterTheGivenCountAndReleaseMatchesMethodAndPath) {
  sim.Hold("GET", "/api/v3/time", 1, 2);
  sim.Hold("GET", "/api/v3/depth");
  EXPECT_EQ(simtest::Send(sim, "GET", "/api/v3/time").status, 200);
  EXPECT_EQ(simtest::Send(sim, "GET", "/api/v3/time").status, 200);
  auto time = SendAside(sim, "GET", "/api/v3/time");
  auto depth = SendAside(sim, "GET", "/api/v3/depth?limit=5&symbol=BTCUSDT");
  ASSERT_TRUE(WaitUntilHeld(sim, 2));

  EXPECT_EQ(sim.Release("GET", "/api/v3/dep*"), 1u);
  EXPECT_EQ(depth.get().status, 200);
  ASSERT_EQ(sim.HeldRequests().size(), 1u);
  EXPECT_EQ(sim.HeldRequests()[0]["target"], "/api/v3/time");
  EXPECT_EQ(sim.Release("POST", ""), 0u);
  EXPECT_EQ(sim.Release("GET", "/api/v3/time"), 1u);
  EXPECT_EQ(time.get().status, 200);
}

// A reset lets the held requests go unhandled and without an answer, as does the end of
// the simulator.
TEST_F(Faults, ResetOrStopLetsHeldRequestsGoUnhandled) {
  sim.Hold("POST", "/api/v3/order");
  auto create = SendAside(sim, "POST", "/api/v3/order", kBuy);
  ASSERT_TRUE(WaitUntilHeld(sim, 1));
  sim.Reset();
  EXPECT_EQ(create.get().status, 0);
  SetUp();
  EXPECT_EQ(OrderCount(), 0u);

  auto stopped = std::make_unique<SimServer>();
  stopped->Hold("GET", "/api/v3/time");
  auto time = SendAside(*stopped, "GET", "/api/v3/time");
  ASSERT_TRUE(WaitUntilHeld(*stopped, 1));
  stopped.reset();
  EXPECT_EQ(time.get().status, 0);
}

// The same venue over plain HTTP, whose clients give up after their read timeout even
// while no thread of the server has taken their connection.
class PlainFaults : public Faults {
 protected:
  static SimOptions Plain() {
    SimOptions options;
    options.tls = false;
    return options;
  }
  PlainFaults() : Faults(Plain()) {}
};

// Held requests, more than a server has threads by default, keep neither the controls nor
// other requests waiting.
TEST_F(PlainFaults, HeldRequestsNeverKeepOthersWaiting) {
  const size_t held = 2 * std::max(8u, std::thread::hardware_concurrency());
  sim.Hold("GET", "/api/v3/time", static_cast<int>(held));
  std::vector<std::future<simtest::Reply>> waiting;
  for (size_t i = 0; i < held; ++i) waiting.push_back(SendAside(sim, "GET", "/api/v3/time"));
  ASSERT_TRUE(WaitUntilHeld(sim, held));

  EXPECT_EQ(simtest::Send(sim, "GET", "/api/v3/depth?limit=5&symbol=BTCUSDT").status, 200);
  EXPECT_EQ(SendSigned(sim, "POST", "/api/v3/order", kBuy).status, 200);
  EXPECT_EQ(OrderCount(), 1u);
  EXPECT_EQ(sim.Release(), held);
  for (auto& reply : waiting) EXPECT_EQ(reply.get().status, 200);
}

// A held request whose client hung up (a process killed while it waits) is still handled
// when released: the exchange received it.
TEST_F(PlainFaults, HeldRequestIsHandledAfterItsClientHungUp) {
  sim.Hold("POST", "/api/v3/order");
  const std::string body = std::string(kBuy) + "&recvWindow=30000&timestamp=" + std::to_string(simtest::NowMs());
  const std::string request = "POST /api/v3/order?&signature=" + HmacSha256Hex(sim.ApiSecret(), body) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: " + std::to_string(body.size()) + "\r\nX-MBX-APIKEY: " +
                              sim.ApiKey() + "\r\n\r\n" + body;
  const int client = simtest::ConnectAndSend(sim.Port("binance"), request);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(WaitUntilHeld(sim, 1));
  close(client);
  EXPECT_EQ(sim.Release(), 1u);
  EXPECT_EQ(OrderCount(), 1u);
}

}  // namespace
