// The bot as a process on Binance futures against the exchange-sim program: a whole cycle,
// and interruptions at many points of a running cycle (stop signals and kill -9) followed
// by a restart, after which nothing may be lost, left behind or doubled.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "output_counts.h"
#include "platform/ini_file.h"
#include "sim/decimal.h"
#include "sim/sim_client.h"
#include "sim_process.h"
#include "unit/scratch_dir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using vexlor::sim::Dec;
using vexlor::sim::Json;
using vexlor::sim::SimControl;

const char kSymbol[] = "BTCUSDT";
const char kSettingsFile[] = "SETTINGS/USDT_BTC_BINANCE_F_L.ini";
const char kStatusEnd[] = " CLOSE POSITION ORDER : ";
const char kNewCycle[] = " \"NEW\" WE WORK ON THE CREATION OF ORDERS ";

// Balance 100 at leverage 10, 500 for the cycle: levels 0.506 @ 99, 0.624 @ 96.52, ...
std::string SettingsText(const std::string& position_mode) {
  return "[SETTINGS]\nOPEN_ORDERS=4\nFIRST_STEP=1\nORDERS_STEP=2\nPLUS_STEP=0.5\nRELOAD_ORDERS=3\n"
         "DEPOSIT_ORDER=10\nMARTINGALE=20\nDEPOSIT_LIMIT=50\nPROFIT=1\nSTOPLOSS=50\nX2=0\n"
         "[INDICATOR]\nENABLED_RSI=0\n[MARGIN SETTINGS]\nCREDIT=10\nPOSITION_MODE=" +
         position_mode + "\n[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\nFASTSTOP=0\n";
}

struct Book {
  std::vector<Json> ladder;       // open BUY orders, highest price first
  std::vector<Json> take_profit;  // open SELL orders
  double position = 0;
};

class FuturesE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartSimProcess(dir_.Path(), "binance_futures", "", exchange_));
    sim_ = std::make_unique<SimControl>(exchange_.url, exchange_.ca_file);
    WriteApiIni(dir_.Path(), {"BINANCE_KEY", "SECRET_BINANCE", "BINANCE_F"}, exchange_);
    FreshMarketAndSettings();
  }
  // The market at 100, an account of 100 USDT without fees, and settings without run state.
  void FreshMarketAndSettings() {
    sim_->Reset();
    sim_->AddSymbol(kSymbol, "BTC", "USDT",
                    {{"tick_size", "0.01"}, {"step_size", "0.001"}, {"min_qty", "0.001"}, {"min_notional", "5"}});
    sim_->SetPrice(kSymbol, "100.00", "100.01");
    sim_->SetBalance("USDT", "100");
    sim_->SetFee("0");
    WriteFileBytes(kSettingsFile, SettingsText("OneWay"));
  }
  void TearDown() override {
    if (HasFailure() && bot_)
      std::cerr << bot_->Output().substr(bot_->Output().size() > 6000 ? bot_->Output().size() - 6000 : 0);
  }

  void Edit(const std::string& section, const std::string& key, const std::string& value) {
    IniFile file = IniFile::Load(kSettingsFile);
    file.Write(section, key, value);
    file.Save();
  }
  std::string Saved(const std::string& key) { return IniFile::Load(kSettingsFile).Read("SAVE", key).value_or(""); }

  void StartBot() {
    bot_.reset();
    bot_ = StartBotProcess(dir_.Path(), {"USDT", "BTC", "BINANCE_F", "L"}, "");
  }

  bool WaitForCount(const std::string& part, size_t count, size_t from = 0, milliseconds limit = seconds(20)) {
    return ::WaitForCount(*bot_, part, count, from, limit);
  }

  Book ReadBook() {
    Book book;
    for (const Json& order : sim_->OpenOrders(kSymbol))
      (order["side"] == "BUY" ? book.ladder : book.take_profit).push_back(order);
    std::sort(book.ladder.begin(), book.ladder.end(), [](const Json& a, const Json& b) { return Price(a) > Price(b); });
    const Json state = sim_->State();
    for (const Json& entry : state.at("model").at("markets").at(kSymbol).at("positions"))
      book.position += std::stod(entry.at("positionAmt").get<std::string>());
    return book;
  }
  static double Price(const Json& order) { return Dec::FromText(order.at("price").get<std::string>()).ToDouble(); }
  static double Qty(const Json& order) { return Dec::FromText(order.at("origQty").get<std::string>()).ToDouble(); }

  // The market moves just far enough that the order fills.
  void Cross(const Json& order) {
    const std::string price = order.at("price").get<std::string>();
    const Dec at = Dec::FromText(price);
    const Dec tick = Dec::FromText("0.01");
    if (order.at("side") == "BUY")
      sim_->SetPrice(kSymbol, (at - tick).Text(2), at.Text(2));
    else
      sim_->SetPrice(kSymbol, at.Text(2), (at + tick).Text(2));
  }

  // Waits until two more passes end with the same order counts as the exchange shows, a
  // take-profit covering the whole position and no other closing order, and `done` holds.
  // Returns the book it agreed on.
  Book WaitForSteadyState(const std::function<bool(const Book&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + seconds(20);
    Book book;
    while (std::chrono::steady_clock::now() < deadline) {
      const size_t passes = CountOf(bot_->Output(), kStatusEnd);
      if (!WaitForCount(kStatusEnd, passes + 2, 0, seconds(10))) break;
      book = ReadBook();
      const std::string& output = bot_->Output();
      const bool counts_agree = LastCount(output, " OPEN POSITION ORDER : ") == static_cast<int>(book.ladder.size()) &&
                                LastCount(output, kStatusEnd) == static_cast<int>(book.take_profit.size());
      const bool covered = book.position == 0
                               ? book.take_profit.empty()
                               : book.take_profit.size() == 1 && Qty(book.take_profit[0]) == book.position;
      if (counts_agree && covered && done(book)) return book;
    }
    ADD_FAILURE() << "no steady state: " << book.ladder.size() << " ladder orders, " << book.take_profit.size()
                  << " closing orders, position " << book.position << "; the bot lists "
                  << LastCount(bot_->Output(), " OPEN POSITION ORDER : ") << " and "
                  << LastCount(bot_->Output(), kStatusEnd);
    return book;
  }

  // Ladder levels placed twice: opening orders of one price and quantity in the history.
  int DoubledLevels() {
    std::map<std::string, int> placed;
    for (const Json& order : sim_->Orders(kSymbol))
      if (order["side"] == "BUY")
        ++placed[order["price"].get<std::string>() + " " + order["origQty"].get<std::string>()];
    return static_cast<int>(std::count_if(placed.begin(), placed.end(), [](const auto& p) { return p.second > 1; }));
  }

  ScratchDir dir_;
  SimProcess exchange_;
  std::unique_ptr<SimControl> sim_;
  std::unique_ptr<ChildProcess> bot_;
};

TEST_F(FuturesE2e, RunsAWholeCycleAndStops) {
  StartBot();
  Book book = WaitForSteadyState([](const Book& b) { return b.ladder.size() == 4; });
  EXPECT_DOUBLE_EQ(Price(book.ladder[0]), 99);

  Cross(book.ladder[0]);
  book = WaitForSteadyState([](const Book& b) { return b.take_profit.size() == 1; });
  EXPECT_DOUBLE_EQ(Price(book.take_profit[0]), 99.99);

  Cross(book.take_profit[0]);
  ASSERT_TRUE(WaitForCount(kNewCycle, 2));
  book = WaitForSteadyState([](const Book& b) { return b.ladder.size() == 4 && b.position == 0; });
  EXPECT_DOUBLE_EQ(Price(book.ladder[0]), 98.99);  // 1 % below the new bid of 99.99

  Edit("BOT", "STOP", "1");
  ASSERT_TRUE(bot_->WaitForOutput(" BOT STOPED, CLOSE PROGRAMM!"));
  bot_->CloseInput();  // the wait for Enter after the engine's end
  EXPECT_EQ(bot_->WaitForExit(), 0);
  EXPECT_TRUE(sim_->OpenOrders(kSymbol).empty());
  EXPECT_EQ(sim_->Balances()["USDT"]["wallet"], "100.50094000");  // 0.506 x 0.99 won
}

TEST_F(FuturesE2e, UnknownPositionModeFailsBeforeAnythingIsSent) {
  WriteFileBytes(kSettingsFile, SettingsText("oneway"));
  StartBot();
  bot_->CloseInput();
  EXPECT_EQ(bot_->WaitForExit(), 1);
  EXPECT_NE(bot_->Output().find(" ! ERROR > POSITION_MODE must be \"OneWay\" or \"Hedge\", not \"oneway\" BOT FAILED"),
            std::string::npos)
      << bot_->Output();
  for (const auto& request : sim_->RequestLog()) EXPECT_EQ(request.path.rfind("/fapi", 0), std::string::npos);
}

class FuturesInterrupted : public FuturesE2e {
 protected:
  // The bot is interrupted at `points` moments of running cycles: each time the market has
  // just filled the nearest ladder order (twice per cycle) or the take-profit, and the bot
  // has sent a few requests since, the last of which the simulator holds until the signal
  // is sent and then handles. After a restart it must reach a state that the exchange
  // agrees with: every open order listed, one take-profit covering the position, the
  // cycle's start kept while a position is open. Returns the ladder levels placed twice.
  int Run(int signal_number, int points) {
    StartBot();
    Book book = WaitForSteadyState([](const Book& b) { return b.ladder.size() == 4; });
    for (int point = 0; point < points && !HasFatalFailure(); ++point) {
      SCOPED_TRACE("point " + std::to_string(point));
      const int phase = point % 3;  // first fill, second fill, take-profit fill
      if (phase < 2 && book.ladder.empty()) {
        ADD_FAILURE() << "no ladder order left to fill";
        break;
      }
      const Json target = phase == 2 ? book.take_profit.at(0) : book.ladder.at(0);
      const double position = book.position;
      const std::string cycle = Saved("TIME_FIRST_ORDER");
      Cross(target);
      sim_->Hold("", "", 1, point % 9);
      if (!WaitUntilHeld(*bot_, *sim_)) {
        ADD_FAILURE() << "no request held";
        break;
      }
      bot_->Signal(signal_number);
      EXPECT_EQ(sim_->Release(), 1u);
      const std::optional<int> exit_code = bot_->WaitForExit(seconds(10));
      if (signal_number != SIGKILL) {
        EXPECT_EQ(exit_code, 0);
      }

      StartBot();
      if (phase < 2) {
        book = WaitForSteadyState([&](const Book& b) { return b.position > position && b.take_profit.size() == 1; });
        EXPECT_EQ(Saved("TIME_FIRST_ORDER"), cycle);
        EXPECT_EQ(bot_->Output().find(kNewCycle), std::string::npos);
      } else {
        book = WaitForSteadyState([](const Book& b) { return b.position == 0 && !b.ladder.empty(); });
      }
    }
    return DoubledLevels();
  }
};

TEST_F(FuturesInterrupted, StopSignalsLoseAndDoubleNothing) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    EXPECT_EQ(Run(signal_number, 4), 0);
    bot_.reset();
    FreshMarketAndSettings();
  }
}

TEST_F(FuturesInterrupted, KillNineAtTwentyPointsLosesNothing) {
  const int doubled = Run(SIGKILL, 20);
  // kill -9 cannot be caught; an order in flight when it lands is found after the restart
  // under its client order id and adopted, never placed again.
  std::cout << "[ MEASURED ] kill -9 at 20 points: " << doubled << " ladder level(s) placed twice\n";
  EXPECT_EQ(doubled, 0);
}

}  // namespace
