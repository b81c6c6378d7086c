#include "bot/bot_settings.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "state/var_bot.h"
#include "exchanges/exchange_operation.h"
#include "platform/base_url.h"
#include "platform/console.h"
#include "platform/ini_file.h"
#include "platform/number_text.h"

namespace {

constexpr char kApiFile[] = "API.ini";
constexpr char kSaveSection[] = "SAVE";
constexpr std::string_view kHostsSection = "HOSTS";

using Target = std::variant<std::string*, int32_t*, int64_t*, double*, bool*>;

constexpr double kNoLimit = std::numeric_limits<double>::max();

// The values a number key may take. A value outside is refused like one that does not
// parse: start-up refuses to trade, a running load keeps the key's previous value. The
// README's settings section gives the reason for each range.
struct Range {
  double low = -kNoLimit;
  double high = kNoLimit;
  bool above_low = false;  // the low end itself is outside
};

constexpr Range Between(double low, double high) { return {low, high, false}; }
constexpr Range Above(double low, double high) { return {low, high, true}; }

struct SettingKey {
  std::string_view section;
  std::string_view name;
  Target target;
  Range range = {};
};

// API.ini, in read order; each key is text and reads as empty when absent.
const SettingKey kApiKeys[] = {
    {"API_KEY", "COMMEX_KEY", &COMMEX_KEY},
    {"API_KEY", "BINANCE_KEY", &BINANCE_KEY},
    {"API_KEY", "BYBIT_KEY", &BYBIT_KEY},
    {"API_KEY", "GATE_KEY", &GATE_KEY},
    {"API_KEY", "BINGX_KEY", &BINGX_KEY},
    {"API_SECRET", "SECRET_COMMEX", &SECRET_COMMEX},
    {"API_SECRET", "SECRET_BINANCE", &SECRET_BINANCE},
    {"API_SECRET", "SECRET_BYBIT", &SECRET_BYBIT},
    {"API_SECRET", "SECRET_GATE", &SECRET_GATE},
    {"API_SECRET", "SECRET_BINGX", &SECRET_BINGX},
    {kHostsSection, "BINANCE", &HOST_BINANCE},
    {kHostsSection, "BINANCE_F", &HOST_BINANCE_F},
    {kHostsSection, "COMMEX", &HOST_COMMEX},
    {kHostsSection, "COMMEX_F", &HOST_COMMEX_F},
    {kHostsSection, "BYBIT", &HOST_BYBIT},
    {kHostsSection, "GATE", &HOST_GATE},
    {kHostsSection, "BINGX", &HOST_BINGX},
    {kHostsSection, "CA_FILE", &CA_FILE},
};

// The user's sections of the settings file, in read order, up to STOP. An absent key
// keeps the current value.
const SettingKey kUserKeys[] = {
    {"SETTINGS", "OPEN_ORDERS", &OPEN_ORDERS, Between(1, 200)},
    {"SETTINGS", "FIRST_STEP", &FIRST_STEP, Between(0, 99)},
    {"SETTINGS", "ORDERS_STEP", &ORDERS_STEP, Between(0, 99)},
    {"SETTINGS", "PLUS_STEP", &PLUS_STEP, Between(0, 99)},
    {"SETTINGS", "RELOAD_ORDERS", &RELOAD_ORDERS, Above(0, 1000)},
    {"SETTINGS", "DEPOSIT_ORDER", &DEPOSIT_ORDER, Above(0, 100)},
    {"SETTINGS", "MARTINGALE", &MARTINGALE, Between(0, 1000)},
    {"SETTINGS", "DEPOSIT_LIMIT", &DEPOSIT_LIMIT, Between(0, 100)},
    {"SETTINGS", "PROFIT", &PROFIT, Above(0, 1000)},
    {"SETTINGS", "STOPLOSS", &STOPLOSS, Between(0, 100)},
    {"SETTINGS", "X2", &X2},
    {"INDICATOR", "ENABLED_RSI", &ENABLED_RSI, Between(0, 1)},
    {"RSI", "LENGTH_RSI", &LENGTH_RSI, Between(1, 998)},
    {"RSI", "LENGTH_RSI_1H", &LENGTH_RSI_1H, Between(0, 998)},
    {"RSI", "DATA_FOR_RSI", &DATA_FOR_RSI},
    {"RSI", "CB_TIME_FRAME", &CB_TIME_FRAME},
    {"RSI", "RSI_OPEN_LONG", &RSI_OPEN_LONG, Between(0, 100)},
    {"RSI", "RSI_CLOSE_LONG", &RSI_CLOSE_LONG, Between(0, 100)},
    {"RSI", "RSI_OPEN_SHORT", &RSI_OPEN_SHORT, Between(0, 100)},
    {"RSI", "RSI_CLOSE_SHORT", &RSI_CLOSE_SHORT, Between(0, 100)},
    {"RSI", "RSI_OPEN_1H", &RSI_OPEN_1H, Between(0, 100)},
    {"RSI", "RSI_CLOSE_1H", &RSI_CLOSE_1H, Between(0, 100)},
    {"RSI", "NEXT_ORDER_RSI", &NEXT_ORDER_RSI},
    {"MARGIN SETTINGS", "CREDIT", &CREDIT, Between(1, 200)},
    {"MARGIN SETTINGS", "POSITION_MODE", &POSITION_MODE},
    {"TIMEOUT SETTINGS", "HTTP_TIMEOUT", &HTTP_TIMEOUT, Between(0, 60000)},
    {"BOT", "STOP", &STOP},
};

const SettingKey kFastStopKey = {"BOT", "FASTSTOP", &FASTSTOP};

// Section SAVE: read after FASTSTOP, and written by Save in this order. The run state is
// the program's own; its floats need only be finite.
const SettingKey kSaveKeys[] = {
    {kSaveSection, "TIME_FIRST_ORDER", &TIME_FIRST_ORDER, Between(0, kNoLimit)},
    {kSaveSection, "USES_DEPOSIT", &USES_DEPOSIT},
    {kSaveSection, "PRICE_ORDER", &PRICE_ORDER},
    {kSaveSection, "PRICE_RELOAD", &PRICE_RELOAD},
    {kSaveSection, "AMMOUNT_ORDER", &AMMOUNT_ORDER},
    {kSaveSection, "AMMOUNT_PROFIT_ORDER", &AMMOUNT_PROFIT_ORDER},
    {kSaveSection, "TEMP_DEPOSIT_ORDER", &TEMP_DEPOSIT_ORDER},
    {kSaveSection, "TOTAL_AMMOUNT", &TOTAL_AMMOUNT},
    {kSaveSection, "TEMP_STEP", &TEMP_STEP},
    {kSaveSection, "LAST_HIGH", &LAST_HIGH},
    {kSaveSection, "LAST_MIN", &LAST_MIN},
    {kSaveSection, "LAST_POSITION_VOLUME", &LAST_POSITION_VOLUME},
    {kSaveSection, "PRICE_POSITION", &PRICE_POSITION},
    {kSaveSection, "POSITION_VOLUME", &POSITION_VOLUME},
    {kSaveSection, "STOPLOOS_DEPOSIT", &STOPLOOS_DEPOSIT},
    {kSaveSection, "GRID_LEVELS", &GRID_LEVELS},
    {kSaveSection, "CLOSE_ORDER_COUNT", &CLOSE_ORDER_COUNT},
    {kSaveSection, "LEVEL_SENT_AT", &LEVEL_SENT_AT, Between(0, kNoLimit)},
    {kSaveSection, "TAKE_PROFIT_SENT_AT", &TAKE_PROFIT_SENT_AT, Between(0, kNoLimit)},
    {kSaveSection, "CARRIED_BASE", &CARRIED_BASE},
    {kSaveSection, "CARRIED_QUOTE", &CARRIED_QUOTE},
    // The PROFIT the take-profit went out with, saved with it, so a restart keeps a
    // take-profit that is still right instead of replacing it.
    {kSaveSection, "PROFIT_PLACED", &PROFIT_PLACED},
};

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// clang 14 does not deduce an aggregate's arguments without a guide.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

void RequireInRange(double value, const Range& range) {
  const bool low_ok = range.above_low ? value > range.low : value >= range.low;
  if (low_ok && value <= range.high) return;
  const std::string low =
      range.low == -kNoLimit ? "" : (range.above_low ? "above " : "from ") + FormatGeneral(range.low);
  const std::string high = range.high == kNoLimit ? "" : " up to " + FormatGeneral(range.high);
  throw std::runtime_error(FormatGeneral(value) + " is out of range (" + low + high + ")");
}

template <class Integer>
void ReadInteger(const std::optional<std::string>& text, Integer* value, const Range& range) {
  if (!text || text->empty()) return;
  int64_t parsed = 0;
  if (!TextToInt64(*text, parsed) || parsed < std::numeric_limits<Integer>::min() ||
      parsed > std::numeric_limits<Integer>::max())
    throw std::runtime_error("\"" + *text + "\" is an invalid integer");
  RequireInRange(static_cast<double>(parsed), range);
  *value = static_cast<Integer>(parsed);
}

// An absent float keeps the current value as it would read back from its general form.
void ReadFloat(const std::optional<std::string>& text, double* value, const Range& range) {
  if (!text && !std::isfinite(*value)) return;
  const std::string read = text ? *text : FormatGeneral(*value);
  const double parsed = TextToFloat(read);
  // A value that overflows to infinity could never be saved again; it counts as invalid.
  if (!std::isfinite(parsed)) throw std::runtime_error("\"" + read + "\" is an invalid float");
  if (text) RequireInRange(parsed, range);
  *value = parsed;
}

// Reads one key by the rule of its type into its shared value. Throws when a present
// value cannot be taken; the shared value then keeps what it held.
void ReadKey(const IniFile& file, const SettingKey& key) {
  const std::optional<std::string> text = file.Read(key.section, key.name);
  std::visit(Overloaded{
                 [&](std::string* value) {
                   if (text) *value = *text;
                 },
                 [&](int32_t* value) { ReadInteger(text, value, key.range); },
                 [&](int64_t* value) { ReadInteger(text, value, key.range); },
                 [&](double* value) { ReadFloat(text, value, key.range); },
                 [&](bool* value) {
                   if (text && !text->empty()) *value = text->front() == '1';
                 },
             },
             key.target);
}

// A key of API.ini: absent reads as empty. The exchanges' base URLs carry the API key and
// signed queries, so plain http is refused except towards this machine.
void ReadApiKey(const IniFile& file, const SettingKey& key) {
  std::string value = file.Read(key.section, key.name).value_or("");
  if (key.section == kHostsSection && key.name != "CA_FILE" && !value.empty())
    if (const std::string problem = BaseUrlProblem(value); !problem.empty()) throw std::runtime_error(problem);
  *std::get<std::string*>(key.target) = std::move(value);
}

using KeyReader = void (*)(const IniFile&, const SettingKey&);

// How a load meets a value it cannot take.
enum class LoadMode {
  kAtStart,       // refuses, naming the file and the key
  kWhileRunning,  // prints the error line and keeps the key's previous value
};

std::string KeyPlace(const IniFile& file, const SettingKey& key) {
  const char* kind = file.Path() == kApiFile ? "key file \"" : "settings file \"";
  return kind + file.Path() + "\", section [" + std::string(key.section) + "], key " + std::string(key.name);
}

void ReadGuarded(const IniFile& file, const SettingKey& key, KeyReader read, LoadMode mode) {
  try {
    read(file, key);
  } catch (const std::exception& error) {
    if (mode == LoadMode::kAtStart) throw std::runtime_error(KeyPlace(file, key) + ": " + error.what());
    PrintGuardError(error.what(), "LoadSettings");
  }
}

void ReadApiFile(LoadMode mode) {
  const IniFile file = IniFile::Load(kApiFile);
  for (const SettingKey& key : kApiKeys) ReadGuarded(file, key, ReadApiKey, mode);
}

// Start-up trades only with a complete SETTINGS section.
void RequireStartSettings(const IniFile& file) {
  if (!file.Exists()) throw std::runtime_error("settings file \"" + SettingsFileName() + "\" is missing");
  if (!file.HasSection("SETTINGS"))
    throw std::runtime_error("settings file \"" + SettingsFileName() + "\" has no section [SETTINGS]");
  for (const SettingKey& key : kUserKeys) {
    if (key.section != "SETTINGS") continue;
    const std::optional<std::string> text = file.Read(key.section, key.name);
    if (!text || text->empty()) throw std::runtime_error(KeyPlace(file, key) + " is missing");
  }
}

// The user's sections in key order, then FASTSTOP. FASTSTOP alone reads as 0 when absent
// or empty, so removing it ends a fast stop request; a bad value keeps the previous one.
void ReadUserSections(const IniFile& file, LoadMode mode) {
  for (const SettingKey& key : kUserKeys) ReadGuarded(file, key, ReadKey, mode);
  const std::optional<std::string> faststop = file.Read(kFastStopKey.section, kFastStopKey.name);
  if (!faststop || faststop->empty())
    FASTSTOP = 0;
  else
    ReadGuarded(file, kFastStopKey, ReadKey, mode);
  if (FASTSTOP == 1) STOP = 1;
}

void ReadSaveSection(const IniFile& file, LoadMode mode) {
  for (const SettingKey& key : kSaveKeys) ReadGuarded(file, key, ReadKey, mode);
}

std::string SaveText(const SettingKey& key) {
  if (const auto* integer = std::get_if<int64_t*>(&key.target)) return FormatInt(**integer);
  const double value = *std::get<double*>(key.target);
  if (!std::isfinite(value))
    throw std::runtime_error(std::string(key.name) + " is not a finite number (" + FormatGeneral(value) + ")");
  return FormatGeneral(value);
}

}  // namespace

std::string SettingsFileName() {
  return "SETTINGS/" + QUOTE_ASSET + "_" + BASE_ASSET + "_" + EXCHANGE + "_" + DIRECTION + ".ini";
}

bool LoadSettingsAtStart() {
  try {
    ReadApiFile(LoadMode::kAtStart);
    const IniFile file = IniFile::Load(SettingsFileName());
    RequireStartSettings(file);
    ReadUserSections(file, LoadMode::kAtStart);
    ReadSaveSection(file, LoadMode::kAtStart);
    return true;
  } catch (const std::exception& error) {
    PrintGuardError(error.what(), "LoadSettings");
    return false;
  }
}

// Each file under its own guard: a file that cannot be read prints the error line and
// leaves the other file's keys to be read.
void LoadSettings() {
  try {
    ReadApiFile(LoadMode::kWhileRunning);
  } catch (const std::exception& error) {
    PrintGuardError(error.what(), "LoadSettings");
  }
  try {
    const IniFile file = IniFile::Load(SettingsFileName());
    ReadUserSections(file, LoadMode::kWhileRunning);
    ReadSaveSection(file, LoadMode::kWhileRunning);
  } catch (const std::exception& error) {
    PrintGuardError(error.what(), "LoadSettings");
  }
}

void LoadSettingsBetweenRepeats() {
  try {
    ReadApiFile(LoadMode::kWhileRunning);
  } catch (const std::exception& error) {
    PrintGuardError(error.what(), "LoadSettings");
  }
  try {
    ReadUserSections(IniFile::Load(SettingsFileName()), LoadMode::kWhileRunning);
  } catch (const std::exception& error) {
    PrintGuardError(error.what(), "LoadSettings");
  }
}

void RequireReadableRsiInterval(bool (*reads_interval)(const std::string& interval)) {
  if (ENABLED_RSI != 1 || reads_interval == nullptr || reads_interval(CB_TIME_FRAME)) return;
  throw std::runtime_error("settings file \"" + SettingsFileName() + "\", section [RSI], key CB_TIME_FRAME: \"" +
                           CB_TIME_FRAME + "\" is not a candle interval " + EXCHANGE + " reads");
}

void WarnIfKeyFileReadable() {
  struct stat file {};
  if (stat(kApiFile, &file) != 0 || (file.st_mode & (S_IRGRP | S_IROTH)) == 0) return;
  std::string mode = "0";
  for (const int shift : {6, 3, 0}) mode.push_back(static_cast<char>('0' + ((file.st_mode >> shift) & 7)));
  ConsoleWriteLine(kLightRed, std::string(" ! WARNING > key file \"") + kApiFile +
                                  "\" can be read by other users (mode " + mode + "): chmod 600 " + kApiFile);
  ConsoleSetColor(kWhite);
}

void Save() {
  try {
    IniFile file = IniFile::Load(SettingsFileName());
    // A value that cannot be written keeps its previous text in the file; the rest of the
    // run state is still recorded.
    for (const SettingKey& key : kSaveKeys)
      OperationGuard("Save", [&] { file.Write(kSaveSection, key.name, SaveText(key)); });
    file.Save();
  } catch (const std::exception& error) {
    PrintGuardError(error.what(), "Save");
  }
}
