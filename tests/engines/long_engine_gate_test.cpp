// The spot long engine on Gate, pass by pass, against the simulated Gate exchange: the
// worked example of the grid gives the same orders as on Binance, in Gate's words.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bot/bot_long.h"
#include "engines/spot_engine_fixture.h"

namespace {

using namespace spot_engine_test;

const std::vector<std::string> kExampleGrid = {"BUY 0.505 @ 99.00", "BUY 0.621 @ 96.52", "BUY 0.769 @ 93.62",
                                               "BUY 0.956 @ 90.34"};

const char kOrdersPath[] = "/api/v4/spot/orders";

class GateLongEngine : public SpotEngineTest {
 protected:
  GateLongEngine() : SpotEngineTest({"L", LongBotStart, LongBotPass, "GATE"}) {}
  void SetUp() override {
    SpotEngineTest::SetUp();
    sim.SetBalance("USDT", "1000");
  }
};

TEST_F(GateLongEngine, WholeCycle) {
  Start();
  Pass();
  ASSERT_EQ(OpenOrders(), kExampleGrid);
  EXPECT_EQ(SentOrders(), (std::vector<std::string>{"BUY LIMIT 0.505 @ 99.00", "BUY LIMIT 0.621 @ 96.52",
                                                    "BUY LIMIT 0.769 @ 93.62", "BUY LIMIT 0.956 @ 90.34"}));
  const std::string first_cycle = Saved("TIME_FIRST_ORDER");

  MoveMarket("96.40", "96.50");
  Pass();
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 1.126 @ 98.80"});
  EXPECT_EQ(BUY_ORDERS.size(), 2u);
  Pass();
  EXPECT_EQ(OpenOrders("BUY").size(), 4u);

  MoveMarket("93.50", "93.60");
  Pass();
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 1.895 @ 97.15"});
  EXPECT_EQ(SELL_ORDERS.size(), 1u);

  WaitForNextSecond();
  MoveMarket("98.00", "98.01");
  Pass();
  EXPECT_TRUE(PrintedIn(kLightMagenta, " $ Victory order sell ! "));
  EXPECT_TRUE(Printed(" $ Last profit : 2.17155"));
  EXPECT_EQ(Balance("BTC"), "0.00000000");
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{});
  EXPECT_EQ(OpenOrders("BUY").front(), "BUY 0.516 @ 97.02");
  EXPECT_NE(Saved("TIME_FIRST_ORDER"), first_cycle);
}

TEST_F(GateLongEngine, ReloadRebuildsTheGridFromTheNewPrice) {
  Start();
  Pass();
  ASSERT_EQ(OpenOrders().size(), 4u);
  MoveMarket("103.00", "103.01");
  Pass();
  EXPECT_TRUE(PrintedIn(kLightBlue, " Reload orders"));
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  Pass();
  EXPECT_EQ(OpenOrders().front(), "BUY 0.490 @ 101.97");
}

TEST_F(GateLongEngine, StopWithATakeProfitRunsUntilItFills) {
  Start();
  Pass();
  MoveMarket("98.90", "98.95");
  Pass();
  ASSERT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 0.505 @ 100.18"});
  Edit("BOT", "STOP", "1");
  Pass(2);
  EXPECT_EQ(OpenOrders("SELL").size(), 1u);
  MoveMarket("100.30", "100.31");
  EXPECT_FALSE(LongBotPass());
  EXPECT_TRUE(PrintedIn(kLightMagenta, " $ Victory order sell ! "));
  EXPECT_TRUE(PrintedIn(kRed, " Bot stoped!"));
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
}

// Gate forgets a cancelled order that filled nothing: a grid order cancelled by hand must
// still not hold up STOP.
TEST_F(GateLongEngine, StopPassesAGridOrderGateForgot) {
  Start();
  Pass();
  sim.Call("gate", {{"purge_after_ms", -1}});
  sim.CancelOrder(OpenOrderIds("BUY")[1]);
  Edit("BOT", "STOP", "1");
  EXPECT_FALSE(LongBotPass());
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  EXPECT_TRUE(PrintedIn(kRed, " Bot stoped!"));
}

TEST_F(GateLongEngine, RestartResumesTheSavedCycle) {
  WriteSettings({{"OPEN_ORDERS", "2"}});
  Start();
  Pass();
  ASSERT_EQ(OpenOrders().size(), 2u);
  const std::string cycle = Saved("TIME_FIRST_ORDER");

  WaitForNextSecond();
  Edit("SETTINGS", "OPEN_ORDERS", "4");
  console.Clear();
  Restart();
  EXPECT_EQ(BUY_ORDERS.size(), 2u);
  Pass();
  EXPECT_FALSE(Printed(" \"New\" We work on the creation of orders"));
  EXPECT_EQ(Saved("TIME_FIRST_ORDER"), cycle);
  EXPECT_EQ(OpenOrders(), kExampleGrid);
}

TEST_F(GateLongEngine, NoCycleStartsUntilTheRsiSignals) {
  WriteSettings({{"ENABLED_RSI", "1"}});
  sim.SetCloses(Symbol(), "15m", std::vector<double>(16, 100.0));
  Start();
  Pass();
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  // Closes whose RSI (length 14) moves up inside the band 30..50: 35 then 40.
  sim.SetCloses(Symbol(), "15m", {100, 99, 100, 98, 99, 97, 98, 96, 97, 95, 96, 94, 95, 93, 94, 95});
  Pass();
  EXPECT_TRUE(PrintedIn(kGreen, " Previous RSI : 35 Current RSI : 40"));
  EXPECT_EQ(OpenOrders(), kExampleGrid);
}

// The answer of the first create is lost although Gate placed the order: the engine finds
// it by its text, and every level stands once, each listed.
TEST_F(GateLongEngine, ALostCreateAnswerIsFoundByItsTextAndNotPlacedTwice) {
  Start();
  FaultSpec lost;
  lost.method = "POST";
  lost.path = kOrdersPath;
  lost.kind = "drop_after";
  sim.InjectFault(lost);
  Pass();
  EXPECT_EQ(OpenOrders(), kExampleGrid);
  EXPECT_EQ(BUY_ORDERS.size(), 4u);
  std::vector<int64_t> listed;
  for (const std::string& id : BUY_ORDERS) listed.push_back(std::stoll(id));
  std::vector<int64_t> open = OpenOrderIds("BUY");
  std::sort(listed.begin(), listed.end());
  std::sort(open.begin(), open.end());
  EXPECT_EQ(listed, open);
}

// Every level filled at a bid of 80, the take-profit far away: the stop-loss lies at 74.727.
class GateStopLoss : public GateLongEngine {
 protected:
  void SetUp() override {
    GateLongEngine::SetUp();
    WriteSettings({{"PROFIT", "30"}});
    Start();
    Pass();
    MoveMarket("80.00", "80.01");
    Pass(3);
    ASSERT_TRUE(BUY_ORDERS.empty());
    ASSERT_EQ(SELL_ORDERS.size(), 1u);
  }
};

TEST_F(GateStopLoss, SellsAtMarketWithPriceZero) {
  MoveMarket("74.72", "74.73");
  Pass();
  EXPECT_TRUE(PrintedIn(kRed, " Price STOPLOSS : 74.727"));
  EXPECT_EQ(SentOrders().back(), "SELL MARKET 5.548");
  std::string last_body;
  for (const auto& request : sim.RequestLog())
    if (request.method == "POST" && request.path == kOrdersPath) last_body = request.body;
  EXPECT_EQ(Json::parse(last_body)["price"], "0");
  EXPECT_EQ(Json::parse(last_body)["time_in_force"], "fok");
  EXPECT_EQ(Balance("BTC"), "0.00000000");
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
  EXPECT_TRUE(SELL_ORDERS.empty());
}

// The exchange kills the FOK market order unfilled: nothing was sold, so it is not reported
// as placed, and a later pass sells.
TEST_F(GateStopLoss, KilledMarketOrderIsTriedAgain) {
  MoveMarket("74.72", "74.73");
  FaultSpec killed;
  killed.method = "POST";
  killed.path = kOrdersPath;
  killed.status = 201;
  killed.body =
      R"({"id":"61000000999","text":"apiv4","create_time_ms":"1700000000000","status":"cancelled",)"
      R"("currency_pair":"BTC_USDT","type":"market","account":"spot","side":"sell","amount":"5.548","price":"0",)"
      R"("time_in_force":"fok","left":"5.548","filled_amount":"0","filled_total":"0","finish_as":"fok"})";
  sim.InjectFault(killed);
  Pass();
  EXPECT_FALSE(Printed(" + Order STOPLOSS create ID : 61000000999"));
  EXPECT_NE(Balance("BTC"), "0.00000000");
  EXPECT_TRUE(PassUntil([&] { return Balance("BTC") == "0.00000000"; }, 3));
  EXPECT_EQ(SentOrders().back(), "SELL MARKET 5.548");
  EXPECT_EQ(OpenOrders(), std::vector<std::string>{});
}

}  // namespace
