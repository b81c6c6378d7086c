// The bot as a process on BingX and Commex futures against the exchange-sim program: a
// whole cycle in each position mode and direction, from the ladder over the take-profit to
// the next cycle and a STOP, with every request accepted by the exchange.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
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

const char kNewCycle[] = " \"NEW\" WE WORK ON THE CREATION OF ORDERS ";

// An exchange: its simulator venue, identifier, symbol and names in API.ini.
struct Venue {
  std::string name, kind, exchange, symbol, key_name, secret_name, host_key;
};
const Venue kBingX{"BingX", "bingx", "BINGX_F", "BTC-USDT", "BINGX_KEY", "SECRET_BINGX", "BINGX"};
const Venue kCommex{"Commex", "commex_futures", "COMMEX_F", "BTCUSDT", "COMMEX_KEY", "SECRET_COMMEX", "COMMEX_F"};

struct Case {
  std::string position_mode;
  std::string direction;
  const Venue* venue = &kBingX;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.venue->name << " " << c.position_mode << " " << c.direction;
}

// The exchange's open orders of the bot's two sides and its position.
struct Book {
  std::vector<Json> ladder;  // nearest to the market first
  std::vector<Json> take_profit;
  double position = 0;
};

double Price(const Json& order) { return Dec::FromText(order.at("price").get<std::string>()).ToDouble(); }
double Qty(const Json& order) { return Dec::FromText(order.at("origQty").get<std::string>()).ToDouble(); }
// The price of an order moved by `factor`, cut to cents.
double Moved(const Json& order, const char* factor) {
  const Dec price = Dec::FromText(order.at("price").get<std::string>());
  return Dec::Mul(price, Dec::FromText(factor)).FloorTo(Dec::FromText("0.01")).ToDouble();
}

class FuturesWholeCycleE2e : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartSimProcess(dir_.Path(), venue().kind, "", exchange_));
    sim_ = std::make_unique<SimControl>(exchange_.url, exchange_.ca_file);
    WriteApiIni(dir_.Path(), {venue().key_name, venue().secret_name, venue().host_key}, exchange_);
    sim_->AddSymbol(Symbol(), "BTC", "USDT",
                    {{"tick_size", "0.01"}, {"step_size", "0.001"}, {"min_qty", "0.001"}, {"min_notional", "5"}});
    sim_->SetPrice(Symbol(), "100.00", "100.01");
    sim_->SetBalance("USDT", "100");
    sim_->SetFee("0");
    WriteFileBytes(SettingsFile(),
                   "[SETTINGS]\nOPEN_ORDERS=4\nFIRST_STEP=1\nORDERS_STEP=2\nPLUS_STEP=0.5\nRELOAD_ORDERS=3\n"
                   "DEPOSIT_ORDER=10\nMARTINGALE=20\nDEPOSIT_LIMIT=50\nPROFIT=1\nSTOPLOSS=50\nX2=0\n"
                   "[INDICATOR]\nENABLED_RSI=0\n[MARGIN SETTINGS]\nCREDIT=10\nPOSITION_MODE=" +
                       GetParam().position_mode + "\n[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\nFASTSTOP=0\n");
  }
  void TearDown() override {
    if (HasFailure() && bot_)
      std::cerr << bot_->Output().substr(bot_->Output().size() > 6000 ? bot_->Output().size() - 6000 : 0);
  }

  static const Venue& venue() { return *GetParam().venue; }
  const std::string& Symbol() const { return venue().symbol; }
  std::string SettingsFile() const {
    return "SETTINGS/USDT_BTC_" + venue().exchange + "_" + GetParam().direction + ".ini";
  }
  bool IsLong() const { return GetParam().direction == "L"; }

  void StartBot() {
    bot_ = StartBotProcess(dir_.Path(), {"USDT", "BTC", venue().exchange, GetParam().direction}, "");
  }

  Book ReadBook() {
    Book book;
    for (const Json& order : sim_->OpenOrders(Symbol()))
      ((order["side"] == "BUY") == IsLong() ? book.ladder : book.take_profit).push_back(order);
    std::sort(book.ladder.begin(), book.ladder.end(),
              [this](const Json& a, const Json& b) { return IsLong() ? Price(a) > Price(b) : Price(a) < Price(b); });
    const Json state = sim_->State();
    for (const Json& entry : state.at("model").at("markets").at(Symbol()).at("positions"))
      book.position += std::stod(entry.at("positionAmt").get<std::string>());
    return book;
  }

  // Reads the bot's output until the exchange shows what `done` waits for.
  Book WaitFor(const std::function<bool(const Book&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + seconds(20);
    Book book = ReadBook();
    while (!done(book) && std::chrono::steady_clock::now() < deadline && bot_->Running()) {
      bot_->WaitForOutput("\x01", milliseconds(50));
      book = ReadBook();
    }
    EXPECT_TRUE(done(book)) << "ladder " << book.ladder.size() << ", closing " << book.take_profit.size()
                            << ", position " << book.position;
    return book;
  }

  // The market moves just far enough that the order fills.
  void Cross(const Json& order) {
    const Dec at = Dec::FromText(order.at("price").get<std::string>());
    const Dec tick = Dec::FromText("0.01");
    if (order.at("side") == "BUY")
      sim_->SetPrice(Symbol(), (at - tick).Text(2), at.Text(2));
    else
      sim_->SetPrice(Symbol(), at.Text(2), (at + tick).Text(2));
  }

  ScratchDir dir_;
  SimProcess exchange_;
  std::unique_ptr<SimControl> sim_;
  std::unique_ptr<ChildProcess> bot_;
};

TEST_P(FuturesWholeCycleE2e, RunsAWholeCycleAndStops) {
  StartBot();
  Book book = WaitFor([](const Book& b) { return b.ladder.size() == 4; });
  ASSERT_EQ(book.ladder.size(), 4u);
  EXPECT_DOUBLE_EQ(Price(book.ladder[0]), IsLong() ? 99 : 101.01);  // 1 % beyond the bid or ask

  const Json first = book.ladder[0];
  Cross(first);
  book = WaitFor([](const Book& b) {
    return b.position != 0 && b.take_profit.size() == 1 && Qty(b.take_profit[0]) == std::abs(b.position);
  });
  ASSERT_EQ(book.take_profit.size(), 1u);
  EXPECT_DOUBLE_EQ(std::abs(book.position), Qty(first));
  EXPECT_DOUBLE_EQ(Price(book.take_profit[0]), Moved(first, IsLong() ? "1.01" : "0.99"));

  Cross(book.take_profit[0]);
  book = WaitFor([this](const Book& b) {
    return b.position == 0 && b.ladder.size() == 4 && b.take_profit.empty() &&
           bot_->Output().find(kNewCycle) != bot_->Output().rfind(kNewCycle);
  });

  IniFile settings = IniFile::Load(SettingsFile());
  settings.Write("BOT", "STOP", "1");
  settings.Save();
  ASSERT_TRUE(bot_->WaitForOutput(" BOT STOPED, CLOSE PROGRAMM!"));
  bot_->CloseInput();  // the wait for Enter after the engine's end
  EXPECT_EQ(bot_->WaitForExit(), 0);
  EXPECT_TRUE(sim_->OpenOrders(Symbol()).empty());
  // The exchange accepted every request: no refusal was printed, but those a Binance-style
  // exchange answers with when the account is set so already.
  std::string output = bot_->Output();
  for (const char* expected : {" Error code : -4059\n Error msg : No need to change position side.\n",
                               " Error code : -4046\n Error msg : No need to change margin type.\n"}) {
    for (size_t at = output.find(expected); at != std::string::npos; at = output.find(expected))
      output.erase(at, strlen(expected));
  }
  EXPECT_EQ(output.find(" Error code : "), std::string::npos);
  EXPECT_EQ(output.find(" ! ERROR"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ModesAndDirections, FuturesWholeCycleE2e,
                         ::testing::Values(Case{"OneWay", "L"}, Case{"OneWay", "S"}, Case{"Hedge", "L"},
                                           Case{"Hedge", "S"}, Case{"OneWay", "L", &kCommex},
                                           Case{"Hedge", "S", &kCommex}),
                         [](const auto& info) {
                           return info.param.venue->name + info.param.position_mode + info.param.direction;
                         });

}  // namespace
