// The bot's entry point: four parameters, one process per pair, exchange and direction,
// the banner, and one trading engine.
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bot/bot_futures.h"
#include "bot/futures_exchange.h"
#include "bot/bot_long.h"
#include "bot/bot_settings.h"
#include "bot/bot_short.h"
#include "bot/spot_exchange.h"
#include "state/var_bot.h"
#include "exchanges/exchange_operation.h"
#include "platform/console.h"
#include "platform/instance_lock.h"
#include "platform/repeat_wait.h"
#include "platform/stop_signal.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;   // the run failed, or the lock could not be checked
constexpr int kExitRefused = 2;  // parameters or settings refused before anything was sent

constexpr std::string_view kSpotExchanges[] = {"BINANCE", "COMMEX", "BYBIT", "GATE"};
constexpr std::string_view kFuturesExchanges[] = {"BINANCE_F", "COMMEX_F", "BYBIT_F", "BINGX_F"};
constexpr std::string_view kSpotShortExchanges[] = {"BINANCE", "BYBIT"};

template <size_t N>
bool IsOneOf(const std::string& value, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Light red error line, then white; nothing else of the run has happened yet.
void PrintStartError(const std::string& message) {
  ConsoleWriteLine(kLightRed, " ! ERROR > " + message);
  ConsoleSetColor(kWhite);
}

// The parameters become a file name, a lock name and parts of URLs, and choose the engine,
// so they are checked before any of that happens. Returns the reason to refuse, or "".
std::string ParameterProblem() {
  for (const auto& [role, asset] : {std::pair{"QUOTE_ASSET", &QUOTE_ASSET}, std::pair{"BASE_ASSET", &BASE_ASSET}}) {
    try {
      RequireAsset(*asset);
    } catch (const std::exception& error) {
      return std::string(role) + ": " + error.what() + " (1 to 20 letters or digits)";
    }
  }
  if (!IsOneOf(EXCHANGE, kSpotExchanges) && !IsOneOf(EXCHANGE, kFuturesExchanges))
    return "EXCHANGE \"" + EXCHANGE +
           "\" is not one of BINANCE, COMMEX, BYBIT, GATE, BINANCE_F, COMMEX_F, BYBIT_F, BINGX_F";
  if (DIRECTION != "L" && DIRECTION != "S") return "DIRECTION \"" + DIRECTION + "\" is not L or S";
  if (DIRECTION == "S" && IsOneOf(EXCHANGE, kSpotExchanges) && !IsOneOf(EXCHANGE, kSpotShortExchanges))
    return "spot short trading runs only on BINANCE and BYBIT, not on " + EXCHANGE;
  return "";
}

// Settings that parse but that the chosen exchange's client cannot serve: an RSI filter on
// candles the exchange does not have would never signal. Returns the reason, or "".
std::string SettingsProblem() {
  if (ENABLED_RSI != 1) return "";
  try {
    RequireReadableRsiInterval(IsOneOf(EXCHANGE, kFuturesExchanges) ? Futures().reads_interval : Spot().reads_interval);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// The failure line, then the wait for Enter of the failure and the one of every end.
void PrintFailure(const std::string& message) {
  ConsoleWriteLine(kLightRed, " ! ERROR > " + message + " BOT FAILED contact me " + VEXLOR_CONTACT);
  ConsoleSetColor(kWhite);
  ConsoleWaitForEnter();
  ConsoleWaitForEnter();
}

std::string InstanceName() { return QUOTE_ASSET + "-" + BASE_ASSET + " " + EXCHANGE + " " + DIRECTION; }

void PrintBanner() {
  const std::string rule(47, '=');
  ConsoleWriteLine(kLightCyan, rule);
  ConsoleWriteLine(kLightGreen, " Vexlor ");
  ConsoleWriteLine(kLightCyan, rule);
  ConsoleSetColor(kWhite);
}

// Three tests made one after the other, each on its own; at most one of them matches.
void RunEngine() {
  const bool spot = EXCHANGE.find("_F") == std::string::npos;
  if (DIRECTION == "L" && spot) LongBot();
  if (DIRECTION == "S" && spot) ShortBot();
  if (EXCHANGE == "BINANCE_F" || EXCHANGE == "COMMEX_F" || EXCHANGE == "BYBIT_F" || EXCHANGE == "BINGX_F")
    FuturesBot();
}

// From the parameters to the engine's return. Returns the exit code when the program ends
// here, without waiting for Enter (the silent ends and the refusals), or nothing when it
// goes on to the wait.
std::optional<int> StartAndRunEngine(int argc, char** argv) {
  const auto parameter = [&](int position) { return position < argc ? std::string(argv[position]) : ""; };
  QUOTE_ASSET = parameter(1);
  BASE_ASSET = parameter(2);
  EXCHANGE = parameter(3);
  DIRECTION = parameter(4);
  if (EXCHANGE.empty() || DIRECTION.empty()) return kExitOk;

  if (const std::string problem = ParameterProblem(); !problem.empty()) {
    PrintStartError(problem);
    return kExitRefused;
  }
  InstallStopSignalHandlers();
  SetBetweenRepeatsHook(LoadSettingsBetweenRepeats);
  TIME_FIRST_ORDER = NowUtcMs();
  if (!LoadSettingsAtStart()) return kExitRefused;
  if (const std::string problem = SettingsProblem(); !problem.empty()) {
    PrintStartError(problem);
    return kExitRefused;
  }

  const InstanceLockResult lock = AcquireInstanceLock(InstanceName());
  if (lock.status == InstanceLockStatus::kHeldByAnother) return kExitOk;
  if (lock.status == InstanceLockStatus::kFailed) {
    PrintStartError("single-instance lock: " + lock.error);
    return kExitFailed;
  }
  INSTANCE_MUTEX = lock.fd;

  ConsoleSetTitle(QUOTE_ASSET + " " + BASE_ASSET + " " + EXCHANGE + " " + DIRECTION);
  PrintBanner();
  WarnIfKeyFileReadable();
  RunEngine();
  return std::nullopt;
}

}  // namespace

// An error that no inner routine caught ends the run here, in one line the user can send
// to support, and with a non-zero exit code for whatever started the bot.
int BotMain(int argc, char** argv) {
  try {
    if (const std::optional<int> exit_code = StartAndRunEngine(argc, argv)) return *exit_code;
  } catch (const std::exception& error) {
    PrintFailure(error.what());
    return kExitFailed;
  } catch (...) {
    PrintFailure("unknown error");
    return kExitFailed;
  }
  // A stop signal ends the run here without waiting for a user who may not be there.
  ExitIfStopRequested();
  ConsoleWaitForEnter();
  return kExitOk;
}

int main(int argc, char** argv) { return BotMain(argc, argv); }
