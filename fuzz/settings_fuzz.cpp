// Arbitrary bytes as the key file API.ini and the pair's settings file (the input split at
// its first NUL byte), loaded as at start-up, as in a pass and between repeats, then saved.
// Nothing escapes the loads and the save, every number the engines use is finite, and a
// start-up that accepts the file has every SETTINGS value in its range. Anything else is a
// fault.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "bot/bot_settings.h"
#include "state/var_bot.h"
#include "platform/console.h"

namespace {

// The bot's files are relative to the working folder, so each input is run in a folder of
// its own (removed at exit). Between inputs the folder the fuzzer started in is back in
// force: its own paths (a relative corpus folder, the files of new inputs and crashes) are
// relative to that one.
class ScratchFolder {
 public:
  ScratchFolder() : origin_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (origin_ < 0) std::abort();
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    path_ = base / ("vexlor-settings-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path_ / "SETTINGS");
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  void Enter() const { std::filesystem::current_path(path_); }
  void Leave() const {
    if (fchdir(origin_) != 0) std::abort();
  }

 private:
  int origin_;
  std::filesystem::path path_;
};

const ScratchFolder& Scratch() {
  static const ScratchFolder folder;
  return folder;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool AllFinite() {
  for (double value : {FIRST_STEP,         ORDERS_STEP,
                       PLUS_STEP,          RELOAD_ORDERS,
                       DEPOSIT_ORDER,      MARTINGALE,
                       DEPOSIT_LIMIT,      PROFIT,
                       STOPLOSS,           USES_DEPOSIT,
                       PRICE_ORDER,        PRICE_RELOAD,
                       AMMOUNT_ORDER,      AMMOUNT_PROFIT_ORDER,
                       TEMP_DEPOSIT_ORDER, TOTAL_AMMOUNT,
                       TEMP_STEP,          LAST_HIGH,
                       LAST_MIN,           LAST_POSITION_VOLUME,
                       PRICE_POSITION,     POSITION_VOLUME,
                       STOPLOOS_DEPOSIT})
    if (!std::isfinite(value)) return false;
  return true;
}

bool SettingsInRange() {
  return OPEN_ORDERS >= 1 && OPEN_ORDERS <= 200 && FIRST_STEP >= 0 && FIRST_STEP <= 99 && ORDERS_STEP >= 0 &&
         ORDERS_STEP <= 99 && PLUS_STEP >= 0 && PLUS_STEP <= 99 && RELOAD_ORDERS > 0 && RELOAD_ORDERS <= 1000 &&
         DEPOSIT_ORDER > 0 && DEPOSIT_ORDER <= 100 && MARTINGALE >= 0 && MARTINGALE <= 1000 && DEPOSIT_LIMIT >= 0 &&
         DEPOSIT_LIMIT <= 100 && PROFIT > 0 && PROFIT <= 1000 && STOPLOSS >= 0 && STOPLOSS <= 100;
}

// True when the loads and the save of `input` hold every rule above.
bool LoadsAndSaveHold(std::string_view input) {
  const size_t split = input.find('\0');
  WriteFile("API.ini", input.substr(0, split));
  WriteFile("SETTINGS/USDT_BTC_BINANCE_L.ini", split == std::string_view::npos ? "" : input.substr(split + 1));

  ConsoleCapture quiet;
  ResetVarBot();
  QUOTE_ASSET = "USDT";
  BASE_ASSET = "BTC";
  EXCHANGE = "BINANCE";
  DIRECTION = "L";
  try {
    if (LoadSettingsAtStart() && !SettingsInRange()) return false;
    if (!AllFinite() || HTTP_TIMEOUT < 0 || HTTP_TIMEOUT > 60000) return false;
    LoadSettingsBetweenRepeats();
    LoadSettings();
    if (!AllFinite() || HTTP_TIMEOUT < 0 || HTTP_TIMEOUT > 60000) return false;
    Save();
    LoadSettings();
    return AllFinite();
  } catch (...) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch().Enter();
  const bool hold = LoadsAndSaveHold(std::string_view(reinterpret_cast<const char*>(data), size));
  Scratch().Leave();
  if (!hold) std::abort();
  return 0;
}
