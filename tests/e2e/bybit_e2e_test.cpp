// The bot on Bybit as a process against the exchange-sim program's v5 venue: `vexlor USDT
// BTC BYBIT L|S` and `... BYBIT_F L|S` (one-way and hedge) each trade a whole cycle and stop
// with nothing left open. The venue's cancels and fills show 300 ms after their
// acknowledgement, as Bybit's show a while later.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bybit_process.h"
#include "sim/decimal.h"

namespace {

using vexlor::sim::Dec;
using vexlor::sim::Json;

const char kSymbol[] = "BTCUSDT";

// The grid of the engine tests' worked example; the stop-loss and the futures' margin
// section differ.
std::string GridSettings(const std::string& stoploss, const std::string& margin_section = "") {
  return "[SETTINGS]\nOPEN_ORDERS=4\nFIRST_STEP=1\nORDERS_STEP=2\nPLUS_STEP=0.5\nRELOAD_ORDERS=3\nDEPOSIT_ORDER=10\n"
         "MARTINGALE=20\nDEPOSIT_LIMIT=50\nPROFIT=1\nSTOPLOSS=" +
         stoploss +
         "\nX2=0\n[INDICATOR]\nENABLED_RSI=0\n[RSI]\nLENGTH_RSI=14\nLENGTH_RSI_1H=0\nDATA_FOR_RSI=CLOSE\n"
         "CB_TIME_FRAME=15m\nNEXT_ORDER_RSI=0\n" +
         margin_section + "[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\nFASTSTOP=0\n";
}

// --- Spot --------------------------------------------------------------------------------

struct SpotRun {
  const char* direction;
  const char* balance;       // the setup command of the account
  const char* grid_side;     // "Buy" or "Sell"
  const char* through_grid;  // the bid that fills the first two levels
  const char* through_take_profit;
  const char* profit_line;
  const char* victory_line;
};

// Long: levels 1 and 2 fill (1.126 BTC for 109.93392 USDT), the take-profit sells them at
// 98.60. Short: levels 1 and 2 sell (1.1 BTC for 112.612 USDT), the take-profit buys 1.111
// back at 101.36.
const SpotRun kSpotRuns[] = {
    {"L", R"({"command": "balance", "asset": "USDT", "free": "1000"})", "Buy", "96.40", "99.00",
     " $ Last profit : 1.08968", " $ Victory order sell ! "},
    {"S", R"({"command": "balance", "asset": "BTC", "free": "10"})", "Sell", "103.60", "101.00",
     " $ Last profit : 0.011", " $ Victory order buy ! "},
};

class BybitSpotProcess : public BybitProcess, public ::testing::TestWithParam<SpotRun> {
 protected:
  void SetUp() override {
    // Fees in a third asset, so that the coins and quote amounts stay round.
    StartExchange(std::string(R"([
  {"command": "symbol", "symbol": "BTCUSDT", "base": "BTC", "quote": "USDT", "tick_size": "0.01",
   "step_size": "0.001", "min_qty": "0.001", "min_notional": "5"},
  {"command": "price", "symbol": "BTCUSDT", "bid": "100.00", "ask": "100.01"},
  {"command": "balance", "asset": "BNB", "free": "10"},
  {"command": "fee", "rate": "0.001", "asset": "BNB", "asset_price": "300"},
  {"command": "switches", "ack_delay_ms": 300},
  )") + GetParam().balance +
                      "]",
                  std::string("SETTINGS/USDT_BTC_BYBIT_") + GetParam().direction + ".ini", GridSettings("5"));
  }

  void MoveBid(const std::string& bid) {
    sim_->SetPrice(kSymbol, bid, (Dec::FromText(bid) + Dec::FromText("0.01")).Text(2));
  }

  // Through the first two levels once the grid stands, then through the take-profit.
  bool DriveCycle() {
    int grid = 0, take_profits = 0;
    for (const Json& order : sim_->OpenOrders(kSymbol))
      (order["side"] == GetParam().grid_side ? grid : take_profits) += 1;
    if (phase_ == 0 && grid >= 4) {
      MoveBid(GetParam().through_grid);
      phase_ = 1;
    } else if (phase_ == 1 && take_profits > 0 && grid >= 4) {
      MoveBid(GetParam().through_take_profit);
      phase_ = 2;
    }
    return phase_ == 2;
  }

  int phase_ = 0;
};

TEST_P(BybitSpotProcess, TradesAWholeCycle) {
  auto bot = StartBot({"USDT", "BTC", "BYBIT", GetParam().direction});
  DriveUntil(*bot, [this] { return DriveCycle(); });
  ASSERT_TRUE(bot->WaitForOutput(GetParam().victory_line, std::chrono::seconds(30))) << bot->Output();
  ASSERT_TRUE(bot->WaitForOutput(GetParam().profit_line, std::chrono::seconds(30))) << bot->Output();
  StopBot(*bot, " Bot stoped!");
  EXPECT_EQ(bot->Output().find("ERROR"), std::string::npos) << bot->Output();
  EXPECT_TRUE(sim_->OpenOrders(kSymbol).empty()) << sim_->OpenOrders(kSymbol).dump();
  // Every grid order went out once: no level at a price that already had one.
  std::vector<std::string> prices;
  for (const Json& order : sim_->Orders(kSymbol)) {
    if (order["side"] != GetParam().grid_side) continue;
    const std::string price = order["price"].get<std::string>();
    EXPECT_EQ(std::count(prices.begin(), prices.end(), price), 0) << price;
    prices.push_back(price);
  }
}

INSTANTIATE_TEST_SUITE_P(LongAndShort, BybitSpotProcess, ::testing::ValuesIn(kSpotRuns),
                         [](const auto& info) { return std::string(info.param.direction) == "L" ? "Long" : "Short"; });

// --- Futures -----------------------------------------------------------------------------

struct FuturesRun {
  const char* mode;       // POSITION_MODE
  const char* direction;  // "L" or "S"
};

class BybitFuturesProcess : public BybitProcess, public ::testing::TestWithParam<FuturesRun> {
 protected:
  void SetUp() override {
    StartExchange(
        R"([
  {"command": "symbol", "category": "linear", "symbol": "BTCUSDT", "base": "BTC", "quote": "USDT",
   "tick_size": "0.01", "step_size": "0.001", "min_qty": "0.001", "min_notional": "5"},
  {"command": "price", "category": "linear", "symbol": "BTCUSDT", "bid": "100.00", "ask": "100.01"},
  {"command": "balance", "category": "linear", "asset": "USDT", "free": "100"},
  {"command": "fee", "rate": "0"},
  {"command": "switches", "ack_delay_ms": 300}
])",
        std::string("SETTINGS/USDT_BTC_BYBIT_F_") + GetParam().direction + ".ini",
        GridSettings("50", std::string("[MARGIN SETTINGS]\nCREDIT=10\nPOSITION_MODE=") + GetParam().mode + "\n"));
  }
  bool IsLong() const { return std::string(GetParam().direction) == "L"; }
  Json OpenOrders() { return sim_->Call("orders", {{"category", "linear"}, {"symbol", kSymbol}, {"open", "true"}}); }

  // The market moves just through `price` on the side of an order there.
  void CrossAt(const std::string& side, const std::string& price) {
    const Dec at = Dec::FromText(price);
    const Dec cent = Dec::FromText("0.01");
    const bool buy = side == "Buy";
    sim_->Call("price", {{"category", "linear"},
                         {"symbol", kSymbol},
                         {"bid", (buy ? at - cent : at).Text(2)},
                         {"ask", (buy ? at : at + cent).Text(2)}});
  }

  // Through the nearest ladder level once four stand, then through the take-profit.
  bool DriveCycle() {
    const std::string opening = IsLong() ? "Buy" : "Sell";
    std::vector<Json> ladder, take_profit;
    for (const Json& order : OpenOrders()) (order["side"] == opening ? ladder : take_profit).push_back(order);
    if (phase_ == 0 && ladder.size() >= 4) {
      const auto nearer = [this](const Json& a, const Json& b) {
        const Dec pa = Dec::FromText(a["price"].get<std::string>());
        const Dec pb = Dec::FromText(b["price"].get<std::string>());
        return IsLong() ? pa > pb : pa < pb;
      };
      CrossAt(opening, (*std::min_element(ladder.begin(), ladder.end(), nearer))["price"].get<std::string>());
      phase_ = 1;
    } else if (phase_ == 1 && !take_profit.empty()) {
      CrossAt(take_profit[0]["side"].get<std::string>(), take_profit[0]["price"].get<std::string>());
      phase_ = 2;
    }
    return phase_ == 2;
  }

  int phase_ = 0;
};

TEST_P(BybitFuturesProcess, TradesAWholeCycle) {
  auto bot = StartBot({"USDT", "BTC", "BYBIT_F", GetParam().direction});
  DriveUntil(*bot, [this] { return DriveCycle(); });
  // The take-profit fills and the next cycle begins with its ladder. The bot sees the fill
  // by its check, or as a flat position when it filled before the orders were read back.
  const size_t crossed = bot->Output().size();
  ASSERT_TRUE(bot->WaitForOutput("\"NEW\" WE WORK ON THE CREATION OF ORDERS", std::chrono::seconds(30), crossed))
      << bot->Output();
  ASSERT_TRUE(bot->WaitForOutput(" OPEN POSITION ORDER : 4", std::chrono::seconds(30), crossed)) << bot->Output();
  StopBot(*bot, " BOT STOPED, CLOSE PROGRAMM!");
  EXPECT_EQ(bot->Output().find("ERROR"), std::string::npos) << bot->Output();
  EXPECT_TRUE(OpenOrders().empty()) << OpenOrders().dump();
}

INSTANTIATE_TEST_SUITE_P(ModesAndDirections, BybitFuturesProcess,
                         ::testing::Values(FuturesRun{"OneWay", "L"}, FuturesRun{"Hedge", "S"}),
                         [](const auto& info) { return std::string(info.param.mode) + info.param.direction; });

}  // namespace
