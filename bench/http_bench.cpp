// Requests at the speed of the network: one signed Binance request round trip against the
// in-process simulator over TLS, trusting the one-certificate test CA and trusting a store
// the size of the system bundle (the system bundle plus the test CA in one file, as a user
// without CA_FILE has it); and one pass of the spot long engine with HTTP_TIMEOUT 0.
// CPU time is the calling thread's, so the simulator's own work is not counted.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bot/bot_long.h"
#include "bot/bot_settings.h"
#include "state/var_bot.h"
#include "exchanges/exchange_operation.h"
#include "platform/console.h"
#include "sim/sim_client.h"
#include "unit/scratch_dir.h"

namespace {

using vexlor::sim::SimServer;

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// The simulator with the pair BTCUSDT, a market at 100 and an account to trade with.
std::unique_ptr<SimServer> StartMarket() {
  auto sim = std::make_unique<SimServer>();
  sim->AddSymbol("BTCUSDT", "BTC", "USDT",
                 {{"tick_size", "0.01"}, {"step_size", "0.001"}, {"min_qty", "0.001"}, {"min_notional", "5"}});
  sim->SetPrice("BTCUSDT", "100.00", "100.01");
  sim->SetBalance("USDT", "1000");
  return sim;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void SignedAccountRead(benchmark::State& state, const SimServer& sim, const std::string& ca_file) {
  ResetVarBot();
  CA_FILE = ca_file;
  const BinanceAccount account{sim.BaseUrl(), sim.ApiKey(), sim.ApiSecret(), HttpProfileFull, SignatureForm::kSpot};
  for (auto _ : state) {
    const HttpResponse answer = BinanceSignedRequest(account, "GET", "/api/v3/account", "");
    if (!answer.completed || answer.status != 200) {
      state.SkipWithError(("signed request failed: " + answer.error).c_str());
      break;
    }
  }
  sim.ClearRequestLog();  // the log would grow with every iteration of a long run
}

void BM_SignedRequestTestCa(benchmark::State& state) {
  const auto sim = StartMarket();
  SignedAccountRead(state, *sim, sim->CaFile());
}
BENCHMARK(BM_SignedRequestTestCa)->Unit(benchmark::kMillisecond);

void BM_SignedRequestBundleSizedStore(benchmark::State& state) {
  const auto sim = StartMarket();
  const ScratchDir dir;
  const std::string store = (dir.Path() / "bundle-and-test-ca.pem").string();
  std::ofstream(store, std::ios::binary) << ReadAll(kSystemBundle) << ReadAll(sim->CaFile());
  SignedAccountRead(state, *sim, store);
}
BENCHMARK(BM_SignedRequestBundleSizedStore)->Unit(benchmark::kMillisecond);

// The settings of a grid that stands: the first pass places it, every later pass reads the
// market, the balances and the grid's orders and places nothing.
const char kPairSettings[] =
    "[SETTINGS]\nOPEN_ORDERS=4\nFIRST_STEP=1\nORDERS_STEP=2\nPLUS_STEP=0.5\nRELOAD_ORDERS=3\nDEPOSIT_ORDER=10\n"
    "MARTINGALE=20\nDEPOSIT_LIMIT=50\nPROFIT=1\nSTOPLOSS=5\nX2=0\n[INDICATOR]\nENABLED_RSI=0\n"
    "[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\nFASTSTOP=0\n";

// What the program sets from its command line "USDT BTC BINANCE L".
void StartAsTheProgramDoes() {
  ResetVarBot();
  // Assigned as strings: gcc 12 warns falsely (-Wrestrict) on a literal assigned here.
  QUOTE_ASSET = std::string("USDT");
  BASE_ASSET = std::string("BTC");
  EXCHANGE = std::string("BINANCE");
  DIRECTION = std::string("L");
}

void BM_LongEnginePass(benchmark::State& state) {
  const auto sim = StartMarket();
  const ScratchDir dir;
  std::ostringstream api_ini;
  api_ini << "[API_KEY]\nBINANCE_KEY=" << sim->ApiKey() << "\n[API_SECRET]\nSECRET_BINANCE=" << sim->ApiSecret()
          << "\n[HOSTS]\nBINANCE=" << sim->BaseUrl() << "\nCA_FILE=" << sim->CaFile() << "\n";
  WriteFileBytes("API.ini", api_ini.str());
  WriteFileBytes("SETTINGS/USDT_BTC_BINANCE_L.ini", kPairSettings);
  ConsoleCapture quiet;
  StartAsTheProgramDoes();
  TIME_FIRST_ORDER = NowUtcMs();
  if (!LoadSettingsAtStart()) {
    state.SkipWithError("the settings did not load");
    return;
  }
  LongBotStart();
  LongBotPass();  // places the grid
  for (auto _ : state) {
    if (!LongBotPass()) {
      state.SkipWithError("the engine stopped");
      break;
    }
    quiet.Clear();
  }
  sim->ClearRequestLog();
  ResetVarBot();
}
BENCHMARK(BM_LongEnginePass)->Unit(benchmark::kMillisecond);

}  // namespace
