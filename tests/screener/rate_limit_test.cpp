// The screener honours an exchange's rate limit as the bot does: after a limit answer no
// request reaches that exchange before the Retry-After has passed, neither the pair-list
// read repeated nor the candle reads that follow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screener/screener_class.h"
#include "screener_support.h"

namespace {

using namespace screenertest;

class ScreenerRateLimit : public ScreenerSimTest {};

TEST_F(ScreenerRateLimit, NoRequestBeforeRetryAfterHasPassed) {
  const vexlor::sim::FaultSpec fault{.method = "GET",
                                     .path = "/api/v3/ticker/24hr",
                                     .status = 429,
                                     .body = R"({"code":-1003,"msg":"Too many requests."})",
                                     .retry_after = "1"};
  Venue("binance").InjectFault(fault);
  EXPECT_FALSE(LoadPairBinanceSpot());
  EXPECT_TRUE(LoadPairBinanceSpot());
  Venue("binance").InjectFault(fault);
  EXPECT_FALSE(LoadPairBinanceSpot());
  TRSI pair("BTCUSDT");
  pair.GetRSIBinanceSpot("BTCUSDT");

  std::vector<int64_t> times;
  for (const auto& request : Venue("binance").RequestLog()) times.push_back(request.time_ms);
  ASSERT_EQ(times.size(), 4u);
  EXPECT_GE(times[1] - times[0], 1000);
  EXPECT_GE(times[3] - times[2], 1000);  // the candle read waited as well
}

}  // namespace
