// Exchanges echo what they were sent: Bybit's "error sign!" message carries the signed text,
// key included, and an answer may hold anything. Whatever an exchange says reaches the
// console with the account's key and secret written as "***".
#include <gtest/gtest.h>

#include <string>

#include "state/var_bot.h"
#include "exchanges/exchange_operation.h"
#include "exchanges/spot/api_binance.h"
#include "exchanges/spot/api_bybit.h"
#include "platform/console.h"
#include "sim/sim_client.h"

namespace {

using vexlor::sim::FaultSpec;
using vexlor::sim::SimOptions;
using vexlor::sim::SimServer;

void ExpectNoSecretIn(const ConsoleCapture& console, const std::string& key, const std::string& secret) {
  for (const std::string& text : console.Texts()) {
    EXPECT_EQ(text.find(key), std::string::npos) << text;
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

bool AnyLineHas(const ConsoleCapture& console, const std::string& part) {
  for (const std::string& text : console.Texts())
    if (text.find(part) != std::string::npos) return true;
  return false;
}

// The venue itself answers a wrong signature with the signed text: time stamp + key + window.
TEST(SecretMasking, BybitErrorSignMessageShowsNoKey) {
  SimOptions options;
  options.venues = {"bybit"};
  const SimServer sim(options);
  ResetVarBot();
  HTTP_TIMEOUT = 0;
  HOST_BYBIT = sim.BaseUrl();
  CA_FILE = sim.CaFile();
  BYBIT_KEY = sim.ApiKey();
  SECRET_BYBIT = "a secret the venue does not know";
  BASE_ASSET = "BTC";
  QUOTE_ASSET = "USDT";

  ConsoleCapture console;
  EXPECT_FALSE(BalanceBybit());
  const std::string shown = ::testing::PrintToString(console.Texts());
  EXPECT_TRUE(AnyLineHas(console, " Error msg : error sign! origin_string[")) << shown;
  EXPECT_TRUE(AnyLineHas(console, "***5000")) << shown;
  ExpectNoSecretIn(console, BYBIT_KEY, SECRET_BYBIT);
}

// A Binance-style refusal and bodies that are not JSON (the guard line shows an excerpt),
// each echoing the key and the secret.
TEST(SecretMasking, ExchangeErrorLinesAndGuardLinesShowNoKeyOrSecret) {
  const SimServer sim;
  ResetVarBot();
  HTTP_TIMEOUT = 0;
  HOST_BINANCE = sim.BaseUrl();
  CA_FILE = sim.CaFile();
  BINANCE_KEY = sim.ApiKey();
  SECRET_BINANCE = sim.ApiSecret();
  BASE_ASSET = "BTC";
  QUOTE_ASSET = "USDT";
  const std::string echo = BINANCE_KEY + "|" + SECRET_BINANCE;
  const struct {
    int status;
    std::string body;
    std::string shown;
  } cases[] = {
      {400, R"({"code":-2015,"msg":"Invalid API-key )" + echo + R"("})", " Error msg : Invalid API-key ***|***"},
      {502, R"({"msg":")" + echo, "Invalid JSON: "},
      {200, R"({"balances":")" + echo + "\x01\"}", "Invalid JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    FaultSpec fault;
    fault.path = "/api/v3/account";
    fault.status = c.status;
    fault.body = c.body;
    sim.InjectFault(fault);
    ConsoleCapture console;
    EXPECT_FALSE(GetBalanceBinance());
    EXPECT_TRUE(AnyLineHas(console, c.shown)) << ::testing::PrintToString(console.Texts());
    EXPECT_TRUE(AnyLineHas(console, "***|***")) << ::testing::PrintToString(console.Texts());
    ExpectNoSecretIn(console, BINANCE_KEY, SECRET_BINANCE);
  }
}

}  // namespace
