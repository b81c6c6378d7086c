// The spot long engine while the exchange answers "too many requests": whatever the engine
// does next (a search, a repeat, another level, the next pass), no request reaches the
// exchange before the Retry-After of the last limit answer has passed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot_long.h"
#include "engines/spot_engine_fixture.h"

namespace {

using namespace spot_engine_test;

class LongEngineRateLimit : public SpotEngineTest {
 protected:
  LongEngineRateLimit() : SpotEngineTest({"L", LongBotStart, LongBotPass}) {}
  void SetUp() override {
    SpotEngineTest::SetUp();
    sim.SetBalance("USDT", "1000");
  }
  void Limit(const std::string& method, const std::string& path, int count) {
    FaultSpec fault;
    fault.method = method;
    fault.path = path;
    fault.count = count;
    fault.status = 429;
    fault.body = R"({"code":-1003,"msg":"Too many requests."})";
    fault.retry_after = "1";
    sim.InjectFault(fault);
  }
};

TEST_F(LongEngineRateLimit, NoRequestBeforeRetryAfterWhileGridAndTakeProfitArePlaced) {
  WriteSettings({{"OPEN_ORDERS", "2"}});
  Start();
  sim.ClearRequestLog();
  Limit("POST", "/api/v3/order", 2);  // the first level's create, and the one after
  Pass(2);
  EXPECT_EQ(OpenOrders().size(), 2u);  // the grid stands once the limit is over
  MoveMarket("98.90", "99.00");        // the first level fills
  Limit("GET", "/api/v3/myTrades", 1);
  Pass(2);
  EXPECT_EQ(OpenOrders("SELL").size(), 1u);

  const auto log = sim.RequestLog();
  int limited = 0;
  for (size_t i = 0; i + 1 < log.size(); ++i) {
    if (log[i].fault.empty()) continue;
    ++limited;
    EXPECT_GE(log[i + 1].time_ms - log[i].time_ms, 1000) << log[i + 1].method << " " << log[i + 1].path;
  }
  EXPECT_EQ(limited, 3);
}

}  // namespace
