// Every order the spot engines send is accounted for, on a trader's bad day: create
// answers lost, cut, late or failed; a take-profit that fills while it is replaced; a grid
// cancel that fails after the take-profit filled; coins held with no take-profit listed;
// a restart right after a create. Each time the exchange's open orders and the bot's
// lists must agree, with nothing placed twice.
#include "bot/order_accounting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bot/bot_long.h"
#include "bot/bot_short.h"
#include "engines/spot_engine_fixture.h"
#include "exchanges/spot/api_binance.h"
#include "platform/number_text.h"
#include "state/var_bot.h"

namespace {

using namespace spot_engine_test;

const std::vector<std::string> kExampleGrid = {"BUY 0.505 @ 99.00", "BUY 0.621 @ 96.52", "BUY 0.769 @ 93.62",
                                               "BUY 0.956 @ 90.34"};

// The bot lists exactly the orders open on the exchange, each once.
void ExpectListsMatch(const SimServer& sim) {
  std::vector<std::string> listed = BUY_ORDERS;
  listed.insert(listed.end(), SELL_ORDERS.begin(), SELL_ORDERS.end());
  std::vector<std::string> open;
  for (const Json& order : sim.OpenOrders(kSymbol)) open.push_back(std::to_string(order["orderId"].get<int64_t>()));
  std::sort(listed.begin(), listed.end());
  std::sort(open.begin(), open.end());
  EXPECT_EQ(listed, open);
}

class LongOrders : public SpotEngineTest {
 protected:
  LongOrders() : SpotEngineTest({"L", LongBotStart, LongBotPass}) {}
  void SetUp() override {
    SpotEngineTest::SetUp();
    sim.SetBalance("USDT", "1000");
  }
  void ExpectListsMatchTheExchange() { ExpectListsMatch(sim); }
  // The take-profit of the first level, placed after the level filled.
  int64_t FirstLevelWithTakeProfit() {
    Start();
    Pass();
    MoveMarket("98.90", "98.95");
    Pass();
    const std::vector<int64_t> take_profit = OpenOrderIds("SELL");
    EXPECT_EQ(take_profit.size(), 1u);
    return take_profit.empty() ? 0 : take_profit[0];
  }
  int Count(const std::string& text) {
    const auto texts = console.Texts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
  }
};

struct CreateFault {
  const char* name;
  const char* kind;
  int status;
  int delay_ms;
};

class LostCreateAnswers : public LongOrders, public ::testing::WithParamInterface<CreateFault> {};

// The first create of the grid and of the take-profit meets the fault; the side's search
// and the first lookup fail as well. Whether the exchange placed the order or not, each
// level and the take-profit stand once, and the bot lists exactly what stands.
TEST_P(LostCreateAnswers, EveryOrderStandsOnceAndIsListed) {
  FaultSpec fault = Failing("POST", "/api/v3/order");
  fault.kind = GetParam().kind;
  fault.status = GetParam().status;
  fault.delay_ms = GetParam().delay_ms;
  Start();
  sim.InjectFault(fault);
  sim.InjectFault(Failing("GET", "/api/v3/openOrders"));
  sim.InjectFault(Failing("GET", "/api/v3/order"));
  Pass();
  EXPECT_EQ(OpenOrders(), kExampleGrid);
  ExpectListsMatchTheExchange();

  MoveMarket("98.90", "98.95");
  sim.InjectFault(fault);
  sim.InjectFault(Failing("GET", "/api/v3/openOrders"));
  sim.InjectFault(Failing("GET", "/api/v3/order"));
  Pass();
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 0.505 @ 100.18"});
  ExpectListsMatchTheExchange();
}

INSTANTIATE_TEST_SUITE_P(Faults, LostCreateAnswers,
                         ::testing::Values(CreateFault{"Lost", "drop_after", 500, 0},
                                           CreateFault{"Truncated", "truncate", 500, 0},
                                           CreateFault{"Late", "late", 500, 5500},
                                           CreateFault{"NeverArrived", "drop", 500, 0},
                                           CreateFault{"ServerError", "status", 503, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stretch of lost answers: the lookup settles each create, a second copy is refused by
// the exchange, and the grid still stands once.
TEST_F(LongOrders, AStretchOfLostAnswersPlacesEachLevelOnce) {
  FaultSpec lost = Failing("POST", "/api/v3/order");
  lost.kind = "drop_after";
  lost.count = 6;
  Start();
  sim.InjectFault(lost);
  FaultSpec failed_lookups = Failing("GET", "/api/v3/order");
  failed_lookups.count = 3;
  sim.InjectFault(failed_lookups);
  Pass();
  EXPECT_EQ(OpenOrders(), kExampleGrid);
  ExpectListsMatchTheExchange();
}

// The client order id of a create names the cycle, the role and the level.
TEST_F(LongOrders, CreatesCarryTheirClientOrderIds) {
  Start();
  Pass();
  const std::string cycle = std::to_string(TIME_FIRST_ORDER / 1000);
  std::vector<std::string> ids;
  for (const auto& request : sim.RequestLog())
    if (request.method == "POST" && request.path == "/api/v3/order")
      ids.push_back(FormFields(request.body)["newClientOrderId"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"vxL" + cycle + "-G0", "vxL" + cycle + "-G1", "vxL" + cycle + "-G2",
                                           "vxL" + cycle + "-G3"}));
  MoveMarket("98.90", "98.95");
  Pass();
  EXPECT_EQ(FormFields(sim.RequestLog().back().body).count("newClientOrderId"), 0u);
  EXPECT_EQ(sim.Orders(kSymbol).back()["clientOrderId"], "vxL" + cycle + "-T1");
  EXPECT_EQ(Saved("GRID_LEVELS"), "4");
  EXPECT_EQ(Saved("CLOSE_ORDER_COUNT"), "1");
}

class RestartAfterCreate : public LongOrders, public ::testing::WithParamInterface<bool> {};

// The process ended right after the first level's create reached the exchange, before the
// Save that records it. The cycle's start, its plan and the create's send time were saved
// before the create, so the restart asks for the level under its client order id, finds it
// open or already filled, and adopts it instead of placing it again.
TEST_P(RestartAfterCreate, AdoptsTheLevelInsteadOfPlacingItAgain) {
  const bool filled_meanwhile = GetParam();
  Start();
  FaultSpec refused = Refusing("POST", "/api/v3/order");
  refused.count = 4;
  sim.InjectFault(refused);
  Pass();
  ASSERT_EQ(OpenOrders(), std::vector<std::string>{});
  ASSERT_EQ(Saved("PRICE_ORDER"), "99");
  // The process saves the create's send time before the create goes out.
  Edit("SAVE", "LEVEL_SENT_AT", FormatInt(NowUtcMs()));
  std::string placed;
  CreateOrderBinance(placed, "LIMIT", "BUY", "0.505", "99.00", CycleOrderId('G', 0));
  ASSERT_NE(placed, "FALSE");
  if (filled_meanwhile) sim.Fill(std::stoll(placed));
  const auto sent_first_level = [this] {
    const std::vector<std::string> sent = SentOrders();
    return std::count(sent.begin(), sent.end(), "BUY LIMIT 0.505 @ 99.00");
  };
  const auto sent_before = sent_first_level();

  Restart();
  Pass(2);
  EXPECT_EQ(sent_first_level(), sent_before);
  if (filled_meanwhile) {
    // The filled level is the cycle's first fill, and the grid is topped up behind it as
    // after any fill.
    EXPECT_EQ(OpenOrders("BUY"), (std::vector<std::string>{"BUY 0.621 @ 96.52", "BUY 0.769 @ 93.62",
                                                           "BUY 0.956 @ 90.34", "BUY 1.195 @ 86.72"}));
  } else {
    EXPECT_EQ(OpenOrders(), kExampleGrid);
  }
  ExpectListsMatchTheExchange();
}

INSTANTIATE_TEST_SUITE_P(OpenOrFilled, RestartAfterCreate, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Filled" : "Open"); });

// The take-profit fills between the pass's check (which still saw it open) and its
// replacement for an edited PROFIT: the cancel finds it gone and nothing is held, so the
// cycle is won: grid cancelled, victory, and no take-profit for coins no longer held.
TEST_F(LongOrders, TakeProfitFilledWhileReplacedWinsTheCycle) {
  const int64_t take_profit = FirstLevelWithTakeProfit();
  sim.Fill(take_profit);
  FaultSpec still_open = Failing("GET", "/api/v3/order");
  still_open.status = 200;
  still_open.body = R"({"symbol":"BTCUSDT","orderId":)" + std::to_string(take_profit) +
                    R"(,"price":"100.18","origQty":"0.505","executedQty":"0.000","status":"NEW","side":"SELL"})";
  sim.InjectFault(still_open);
  Edit("SETTINGS", "PROFIT", "2");
  const size_t sent_before = SentOrders().size();
  console.Clear();
  Pass();
  EXPECT_TRUE(Printed(" $ Victory order sell ! "));
  // Only the new cycle's grid went out; no take-profit.
  const std::vector<std::string> sent = SentOrders();
  for (size_t i = sent_before; i < sent.size(); ++i) EXPECT_EQ(sent[i].rfind("BUY LIMIT", 0), 0u) << sent[i];
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{});
  ExpectListsMatchTheExchange();
}

// The take-profit filled, and the grid cancel fails: later passes cancel the rest of the
// grid and complete the won cycle.
TEST_F(LongOrders, FailedGridCancelAfterTheTakeProfitFilledCompletesLater) {
  const int64_t take_profit = FirstLevelWithTakeProfit();
  sim.Fill(take_profit);
  FaultSpec failed_cancels = Failing("DELETE", "/api/v3/order");
  failed_cancels.count = 2;
  sim.InjectFault(failed_cancels);
  console.Clear();
  Pass();
  EXPECT_FALSE(Printed(" $ Victory order sell ! "));
  Pass();
  EXPECT_TRUE(Printed(" $ Victory order sell ! "));
  EXPECT_EQ(Count(" $ Victory order sell ! "), 1);
  // The old grid is gone; a new cycle has begun.
  EXPECT_EQ(OpenOrders("BUY").size(), 4u);
  EXPECT_NE(OpenOrders("BUY")[0], "BUY 0.621 @ 96.52");
  ExpectListsMatchTheExchange();
}

// Coins held with no take-profit listed (its price cannot be read): after three passes one
// red line says so, once; FASTSTOP sells them all the same.
TEST_F(LongOrders, CoinsWithoutATakeProfitAreReportedAndFastStopSellsThem) {
  Start();
  Pass();
  FaultSpec no_trades = Failing("GET", "/api/v3/myTrades");
  no_trades.count = 100;
  sim.InjectFault(no_trades);
  MoveMarket("98.90", "98.95");
  Pass(4);
  ASSERT_TRUE(SELL_ORDERS.empty());
  const std::string line = " ! Coins held with no take-profit order for 3 passes: 0.505 BTC";
  EXPECT_TRUE(PrintedIn(kRed, line));
  EXPECT_EQ(Count(line), 1);
  Edit("BOT", "FASTSTOP", "1");
  LongBotPass();
  EXPECT_EQ(SentOrders().back(), "SELL MARKET 0.505");
  EXPECT_EQ(Balance("BTC"), "0.00000000");
}

// The stop-loss guards the coins held whether or not a take-profit is listed.
TEST_F(LongOrders, StopLossSellsCoinsWithoutATakeProfit) {
  WriteSettings({{"OPEN_ORDERS", "1"}, {"DEPOSIT_LIMIT", "10"}, {"DEPOSIT_ORDER", "60"}});
  Start();
  Pass();
  FaultSpec no_trades = Failing("GET", "/api/v3/myTrades");
  no_trades.count = 100;
  sim.InjectFault(no_trades);
  MoveMarket("98.90", "98.95");
  Pass();
  ASSERT_TRUE(SELL_ORDERS.empty());
  MoveMarket("90.00", "90.01");
  Pass(2);
  const std::vector<std::string> sent = SentOrders();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "SELL MARKET 0.606"), sent.end());
  EXPECT_EQ(Balance("BTC"), "0.00000000");
}

// The exchange's clock runs ahead: the won take-profit's trade is stamped in a second the
// local clock has not reached. The next cycle starts after it, so that trade is not
// netted into the new cycle and its take-profit is priced from its own fills.
TEST_F(LongOrders, NewCycleStartsAfterTheNewestTradeOfTheOldOne) {
  sim.SetClockOffset(2000);
  const int64_t take_profit = FirstLevelWithTakeProfit();
  MoveMarket("100.18", "100.19");
  Pass(2);
  ASSERT_TRUE(Printed(" $ Victory order sell ! "));
  const Json trades = sim.Trades(kSymbol);
  int64_t newest = 0;
  for (const Json& trade : trades) newest = std::max(newest, trade["time"].get<int64_t>());
  EXPECT_GT(TIME_FIRST_ORDER, newest);
  EXPECT_EQ(TIME_FIRST_ORDER % 1000, 0);
  (void)take_profit;
  // The new cycle's first level fills; its take-profit is priced from it alone.
  const std::vector<std::string> grid = OpenOrders("BUY");
  ASSERT_FALSE(grid.empty());
  const std::string first_level_price = grid[0].substr(grid[0].find('@') + 2);
  sim.SetPrice(kSymbol, first_level_price, first_level_price);
  Pass();
  EXPECT_EQ(SELL_ORDERS.size(), 1u);
}

// Twelve seconds in which no create is answered although each is placed, first while the
// grid goes out, then while the take-profit does: nothing is placed twice and nothing
// open is left unlisted.
TEST_F(LongOrders, TwelveSecondsOfLostAnswersOnEachCreatePath) {
  const auto lose_answers_for_12_seconds = [this] {
    FaultSpec lost = Failing("POST", "/api/v3/order");
    lost.kind = "drop_after";
    lost.count = 1000000;
    sim.InjectFault(lost);
    return std::thread([this] {
      std::this_thread::sleep_for(std::chrono::seconds(12));
      sim.ClearFaults();
    });
  };
  const auto doubled = [this] {
    std::map<std::string, int> per_order;
    for (const Json& order : sim.Orders(kSymbol))
      ++per_order[order["side"].get<std::string>() + order["price"].get<std::string>()];
    return std::count_if(per_order.begin(), per_order.end(), [](const auto& entry) { return entry.second > 1; });
  };
  Start();
  std::thread answers_back = lose_answers_for_12_seconds();
  Pass();
  answers_back.join();
  Pass();
  EXPECT_EQ(OpenOrders(), kExampleGrid);
  ExpectListsMatchTheExchange();
  std::printf("[ MEASURED ] 12 s of lost answers on grid creates: %d doubled, %zu open\n", static_cast<int>(doubled()),
              sim.OpenOrders(kSymbol).size());

  answers_back = lose_answers_for_12_seconds();
  MoveMarket("98.90", "98.95");
  Pass();
  answers_back.join();
  Pass();
  EXPECT_EQ(OpenOrders("SELL"), std::vector<std::string>{"SELL 0.505 @ 100.18"});
  ExpectListsMatchTheExchange();
  EXPECT_EQ(doubled(), 0);
  std::printf("[ MEASURED ] 12 s of lost answers on take-profit creates: %d doubled, %zu open SELL\n",
              static_cast<int>(doubled()), OpenOrders("SELL").size());
}

// 10 BTC to sell, the ask at 100.
class ShortOrders : public SpotEngineTest {
 protected:
  ShortOrders() : SpotEngineTest({"S", ShortBotStart, ShortBotPass}) {}
  void SetUp() override {
    SpotEngineTest::SetUp();
    MoveMarket("99.99", "100.00");
    sim.SetBalance("BTC", "10");
    sim.SetBalance("USDT", "0");
  }
};

// The short engine settles lost create answers the same way: the first grid create and
// the take-profit create lose their answers, the side's search and the first lookup fail.
TEST_F(ShortOrders, LostCreateAnswersPlaceEachOrderOnce) {
  FaultSpec lost = Failing("POST", "/api/v3/order");
  lost.kind = "drop_after";
  Start();
  for (const FaultSpec& fault : {lost, Failing("GET", "/api/v3/openOrders"), Failing("GET", "/api/v3/order")})
    sim.InjectFault(fault);
  Pass();
  EXPECT_EQ(OpenOrders(), (std::vector<std::string>{"SELL 0.500 @ 101.00", "SELL 0.600 @ 103.52", "SELL 0.720 @ 106.62",
                                                    "SELL 0.864 @ 110.35"}));
  ExpectListsMatch(sim);
  MoveMarket("101.00", "101.01");
  for (const FaultSpec& fault : {lost, Failing("GET", "/api/v3/openOrders"), Failing("GET", "/api/v3/order")})
    sim.InjectFault(fault);
  Pass(2);
  EXPECT_EQ(OpenOrders("BUY"), std::vector<std::string>{"BUY 0.505 @ 100.00"});
  ExpectListsMatch(sim);
}

// Proceeds held with no take-profit listed (its price cannot be read): FASTSTOP buys back
// all the same.
TEST_F(ShortOrders, FastStopBuysBackWithoutATakeProfit) {
  Start();
  Pass();
  FaultSpec no_trades = Failing("GET", "/api/v3/myTrades");
  no_trades.count = 100;
  sim.InjectFault(no_trades);
  MoveMarket("101.00", "101.01");
  Pass(2);
  ASSERT_TRUE(BUY_ORDERS.empty());
  Edit("BOT", "FASTSTOP", "1");
  ShortBotPass();
  const std::vector<std::string> sent = SentOrders();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().rfind("BUY MARKET quote", 0), 0u) << sent.back();
}

}  // namespace
