// What each spot client makes of the exchange's answer about one order, asked by its
// exchange id or by the client order id it was created under: open (also when part of it
// filled), filled, ended with part filled, ended unfilled, unknown, and a failed read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/var_bot.h"
#include "exchanges/order_state.h"
#include "exchanges/spot/api_binance.h"
#include "exchanges/spot/api_bybit.h"
#include "exchanges/spot/api_commex.h"
#include "exchanges/spot/api_gate.h"
#include "platform/console.h"
#include "platform/number_text.h"
#include "sim/sim_client.h"

namespace {

using vexlor::sim::FaultSpec;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

// One row per spot client. host, key and secret point at the globals that client reads, so SetUp
// writes the simulator's values through them; limit and buy are spelled as each exchange expects.
struct Client {
  std::string exchange, venue, pair, limit, buy;
  std::string* host;
  std::string* key;
  std::string* secret;
  void (*create_order)(std::string&, const std::string&, const std::string&, const std::string&, const std::string&,
                       const std::string&);
  // Takes either the exchange id or the client order id, with the other argument empty.
  OrderLookup (*get_order_state)(const std::string&, const std::string&);
  // Where the order reads go, for a failed read.
  std::string read_method, read_path;
};

const Client kClients[] = {
    {"BINANCE", "binance", "BTCUSDT", "LIMIT", "BUY", &HOST_BINANCE, &BINANCE_KEY, &SECRET_BINANCE, CreateOrderBinance,
     GetOrderStateBinance, "GET", "/api/v3/order"},
    {"COMMEX", "commex", "BTCUSDT", "LIMIT", "BUY", &HOST_COMMEX, &COMMEX_KEY, &SECRET_COMMEX, CreateOrderCommex,
     GetOrderStateCommex, "GET", "/api/v1/order"},
    {"BYBIT", "bybit", "BTCUSDT", "LIMIT", "Buy", &HOST_BYBIT, &BYBIT_KEY, &SECRET_BYBIT, CreateOrderBybit,
     GetOrderStateBybit, "GET", "/v5/order/*"},
    {"GATE", "gate", "BTC_USDT", "limit", "buy", &HOST_GATE, &GATE_KEY, &SECRET_GATE, CreateOrderGate,
     GetOrderStateGate, "GET", "/api/v4/spot/orders*"},
};

// Failure messages in gtest show the exchange name instead of the struct's bytes.
void PrintTo(const Client& client, std::ostream* out) { *out << client.exchange; }

// States are compared as names so that a failure shows readable text; "?" covers a value outside
// the listed enumerators.
const char* StateName(OrderState state) {
  switch (state) {
    case OrderState::kOpen: return "open";
    case OrderState::kFilled: return "filled";
    case OrderState::kPartlyFilled: return "partly filled";
    case OrderState::kEndedUnfilled: return "ended unfilled";
    case OrderState::kUnknown: return "unknown";
    case OrderState::kReadFailed: return "read failed";
  }
  return "?";
}

class SpotOrderState : public ::testing::TestWithParam<Client> {
 protected:
  // One SimServer serves the whole suite, with a venue per client; it lives from here until
  // TearDownTestSuite deletes it.
  static void SetUpTestSuite() {
    SimOptions options;
    for (const Client& client : kClients) options.venues.push_back(client.venue);
    sim_ = new SimServer(options);
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }

  void SetUp() override {
    const vexlor::sim::SimControl& venue = Venue();
    // Each test resets its venue, so orders and faults from an earlier test do not carry over.
    venue.Reset();
    venue.AddSymbol(GetParam().pair, "BTC", "USDT",
                    {{"tick_size", "0.01"}, {"step_size", "0.001"}, {"min_qty", "0.001"}, {"min_notional", "3"}});
    venue.SetPrice(GetParam().pair, "100.00", "101.00");
    venue.SetBalance("USDT", "10000");
    venue.SetFee("0");
    ResetVarBot();
    EXCHANGE = GetParam().exchange;
    *GetParam().host = venue.BaseUrl();
    CA_FILE = sim_->CaFile();
    *GetParam().key = sim_->ApiKey();
    *GetParam().secret = sim_->ApiSecret();
    HTTP_TIMEOUT = 0;
    BASE_ASSET = "BTC";
    QUOTE_ASSET = "USDT";
    DIRECTION = "L";
    TIME_FIRST_ORDER = NowUtcMs() - 60000;
  }
  void TearDown() override { ResetVarBot(); }

  // Static because GetParam is static in TestWithParam, which lets the static helpers below use
  // it.
  static const vexlor::sim::SimControl& Venue() { return sim_->VenueControl(GetParam().venue); }

  // A BUY of 1 BTC at 90 under `client_order_id`; its exchange id.
  static std::string Place(const std::string& client_order_id) {
    std::string id;
    // create_order writes the new exchange id into id; the check that follows fails the test if it
    // is not an integer.
    GetParam().create_order(id, GetParam().limit, GetParam().buy, "1", "90", client_order_id);
    int64_t number = 0;
    EXPECT_TRUE(TextToInt64(id, number)) << "not an order id: " << id;
    return id;
  }
  static int64_t Number(const std::string& id) {
    int64_t number = 0;
    // An id that does not parse leaves the number at 0.
    TextToInt64(id, number);
    return number;
  }
  // The state asked both ways, written "by id / by client order id"; an order the exchange
  // knows shows its exchange id either way.
  static std::string BothWays(const std::string& id, const std::string& client_order_id) {
    const OrderLookup by_id = GetParam().get_order_state(id, "");
    const OrderLookup by_client_order_id = GetParam().get_order_state("", client_order_id);
    for (const OrderLookup& found : {by_id, by_client_order_id})
      EXPECT_EQ(found.order_id, found.state == OrderState::kUnknown ? "" : id) << client_order_id;
    return std::string(StateName(by_id.state)) + " / " + StateName(by_client_order_id.state);
  }

  static SimServer* sim_;
};

SimServer* SpotOrderState::sim_ = nullptr;

TEST_P(SpotOrderState, EveryStateOfAnOrderByItsIdAndByItsClientOrderId) {
  ConsoleCapture console;
  const std::string open = Place("vxL1-T1");
  EXPECT_EQ(BothWays(open, "vxL1-T1"), "open / open");
  // A fill of 0.4 of the 1 BTC still counts as open; only the cancel after it makes the order
  // partly filled.
  Venue().Fill(Number(open), "0.4");
  EXPECT_EQ(BothWays(open, "vxL1-T1"), "open / open");
  Venue().CancelOrder(Number(open));
  EXPECT_EQ(BothWays(open, "vxL1-T1"), "partly filled / partly filled");

  const std::string filled = Place("vxL1-T2");
  Venue().Fill(Number(filled));
  EXPECT_EQ(BothWays(filled, "vxL1-T2"), "filled / filled");

  const std::string cancelled = Place("vxL1-T3");
  Venue().CancelOrder(Number(cancelled));
  EXPECT_EQ(BothWays(cancelled, "vxL1-T3"), "ended unfilled / ended unfilled");

  // An id and a client order id that were never placed.
  EXPECT_EQ(BothWays("123456789", "vxL1-T9"), "unknown / unknown");
}

TEST_P(SpotOrderState, AFailedReadIsNoAnswer) {
  const std::string id = Place("vxL1-T1");
  for (const bool by_id : {true, false}) {
    FaultSpec fault;
    fault.method = GetParam().read_method;
    fault.path = GetParam().read_path;
    fault.status = 500;
    // A 500 fault on the client's order-read path is injected before each of the two reads.
    Venue().InjectFault(fault);
    ConsoleCapture console;
    const OrderState state =
        (by_id ? GetParam().get_order_state(id, "") : GetParam().get_order_state("", "vxL1-T1")).state;
    EXPECT_EQ(StateName(state), std::string("read failed")) << (by_id ? "by id" : "by client order id");
  }
}

// Each instance is named after its exchange, for example
// EverySpotClient/SpotOrderState.AFailedReadIsNoAnswer/GATE.
INSTANTIATE_TEST_SUITE_P(EverySpotClient, SpotOrderState, ::testing::ValuesIn(kClients),
                         [](const auto& info) { return info.param.exchange; });

}  // namespace
