// Injected faults: each kind, their matching and their count.
#include <gtest/gtest.h>

#include <chrono>

#include "sim_http.h"

namespace {

using simtest::SendSigned;
using vexlor::sim::FaultSpec;
using vexlor::sim::SimServer;

constexpr const char* kBuy = "symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.00100&price=29000.00&timeInForce=GTC";

class Faults : public ::testing::Test {
 protected:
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

}  // namespace
