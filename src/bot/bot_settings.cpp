#include "bot/bot_settings.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "bot/var_bot.h"
#include "exchanges/exchange_operation.h"
#include "platform/ini_file.h"
#include "platform/number_text.h"

namespace {

constexpr char kApiFile[] = "API.ini";
constexpr char kSaveSection[] = "SAVE";

using Target = std::variant<std::string*, int32_t*, int64_t*, double*, bool*>;

struct SettingKey {
  std::string_view section;
  std::string_view name;
  Target target;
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
    {"HOSTS", "BINANCE", &HOST_BINANCE},
    {"HOSTS", "BINANCE_F", &HOST_BINANCE_F},
    {"HOSTS", "COMMEX", &HOST_COMMEX},
    {"HOSTS", "COMMEX_F", &HOST_COMMEX_F},
    {"HOSTS", "BYBIT", &HOST_BYBIT},
    {"HOSTS", "GATE", &HOST_GATE},
    {"HOSTS", "BINGX", &HOST_BINGX},
    {"HOSTS", "CA_FILE", &CA_FILE},
};

// The user's sections of the settings file, in read order, up to STOP. An absent key
// keeps the current value.
const SettingKey kUserKeys[] = {
    {"SETTINGS", "OPEN_ORDERS", &OPEN_ORDERS},
    {"SETTINGS", "FIRST_STEP", &FIRST_STEP},
    {"SETTINGS", "ORDERS_STEP", &ORDERS_STEP},
    {"SETTINGS", "PLUS_STEP", &PLUS_STEP},
    {"SETTINGS", "RELOAD_ORDERS", &RELOAD_ORDERS},
    {"SETTINGS", "DEPOSIT_ORDER", &DEPOSIT_ORDER},
    {"SETTINGS", "MARTINGALE", &MARTINGALE},
    {"SETTINGS", "DEPOSIT_LIMIT", &DEPOSIT_LIMIT},
    {"SETTINGS", "PROFIT", &PROFIT},
    {"SETTINGS", "STOPLOSS", &STOPLOSS},
    {"SETTINGS", "X2", &X2},
    {"INDICATOR", "ENABLED_RSI", &ENABLED_RSI},
    {"RSI", "LENGTH_RSI", &LENGTH_RSI},
    {"RSI", "LENGTH_RSI_1H", &LENGTH_RSI_1H},
    {"RSI", "DATA_FOR_RSI", &DATA_FOR_RSI},
    {"RSI", "CB_TIME_FRAME", &CB_TIME_FRAME},
    {"RSI", "RSI_OPEN_LONG", &RSI_OPEN_LONG},
    {"RSI", "RSI_CLOSE_LONG", &RSI_CLOSE_LONG},
    {"RSI", "RSI_OPEN_SHORT", &RSI_OPEN_SHORT},
    {"RSI", "RSI_CLOSE_SHORT", &RSI_CLOSE_SHORT},
    {"RSI", "RSI_OPEN_1H", &RSI_OPEN_1H},
    {"RSI", "RSI_CLOSE_1H", &RSI_CLOSE_1H},
    {"RSI", "NEXT_ORDER_RSI", &NEXT_ORDER_RSI},
    {"MARGIN SETTINGS", "CREDIT", &CREDIT},
    {"MARGIN SETTINGS", "POSITION_MODE", &POSITION_MODE},
    {"TIMEOUT SETTINGS", "HTTP_TIMEOUT", &HTTP_TIMEOUT},
    {"BOT", "STOP", &STOP},
};

const SettingKey kFastStopKey = {"BOT", "FASTSTOP", &FASTSTOP};

// Section SAVE: read after FASTSTOP, and written by Save in this order.
const SettingKey kSaveKeys[] = {
    {kSaveSection, "TIME_FIRST_ORDER", &TIME_FIRST_ORDER},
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
};

// An integer value that does not parse; the running load ignores it without a word.
struct InvalidInteger : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

template <class Integer>
void ReadInteger(const std::optional<std::string>& text, Integer* value) {
  if (!text || text->empty()) return;
  int64_t parsed = 0;
  if (!TextToInt64(*text, parsed) || parsed < std::numeric_limits<Integer>::min() ||
      parsed > std::numeric_limits<Integer>::max())
    throw InvalidInteger("\"" + *text + "\" is an invalid integer");
  *value = static_cast<Integer>(parsed);
}

// An absent float keeps the current value as it would read back from its general form.
void ReadFloat(const std::optional<std::string>& text, double* value) {
  if (!text && !std::isfinite(*value)) return;
  const std::string read = text ? *text : FormatGeneral(*value);
  const double parsed = TextToFloat(read);
  // A value that overflows to infinity could never be saved again; it counts as invalid.
  if (!std::isfinite(parsed)) throw std::runtime_error("\"" + read + "\" is an invalid float");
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
                 [&](int32_t* value) { ReadInteger(text, value); },
                 [&](int64_t* value) { ReadInteger(text, value); },
                 [&](double* value) { ReadFloat(text, value); },
                 [&](bool* value) {
                   if (text && !text->empty()) *value = text->front() == '1';
                 },
             },
             key.target);
}

// The running load: a bad key prints the error line (integers stay silent) and the
// next key is read all the same.
void ReadKeyWhileRunning(const IniFile& file, const SettingKey& key) {
  try {
    ReadKey(file, key);
  } catch (const InvalidInteger&) {
  } catch (const std::exception& error) {
    PrintGuardError(error.what(), "LoadSettings");
  }
}

void ReadApiFile() {
  const IniFile file = IniFile::Load(kApiFile);
  for (const SettingKey& key : kApiKeys)
    *std::get<std::string*>(key.target) = file.Read(key.section, key.name).value_or("");
}

std::string KeyPlace(const SettingKey& key) {
  return "settings file \"" + SettingsFileName() + "\", section [" + std::string(key.section) + "], key " +
         std::string(key.name);
}

// Start-up refuses on the first value that does not parse, naming the file and the key.
void ReadKeyAtStart(const IniFile& file, const SettingKey& key) {
  try {
    ReadKey(file, key);
  } catch (const std::exception& error) {
    throw std::runtime_error(KeyPlace(key) + ": " + error.what());
  }
}

// Start-up trades only with a complete SETTINGS section.
void RequireStartSettings(const IniFile& file) {
  if (!file.Exists()) throw std::runtime_error("settings file \"" + SettingsFileName() + "\" is missing");
  if (!file.HasSection("SETTINGS"))
    throw std::runtime_error("settings file \"" + SettingsFileName() + "\" has no section [SETTINGS]");
  for (const SettingKey& key : kUserKeys) {
    if (key.section != "SETTINGS") continue;
    const std::optional<std::string> text = file.Read(key.section, key.name);
    if (!text || text->empty()) throw std::runtime_error(KeyPlace(key) + " is missing");
  }
}

// Reads the settings file in key order, each key through `read_key`.
void ReadSettingsFile(const IniFile& file, void (*read_key)(const IniFile&, const SettingKey&)) {
  for (const SettingKey& key : kUserKeys) read_key(file, key);
  // FASTSTOP alone reads as 0 when absent, so removing it ends a fast stop request.
  FASTSTOP = 0;
  read_key(file, kFastStopKey);
  if (FASTSTOP == 1) STOP = 1;
  for (const SettingKey& key : kSaveKeys) read_key(file, key);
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
    ReadApiFile();
    const IniFile file = IniFile::Load(SettingsFileName());
    RequireStartSettings(file);
    ReadSettingsFile(file, ReadKeyAtStart);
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
    ReadApiFile();
  } catch (const std::exception& error) {
    PrintGuardError(error.what(), "LoadSettings");
  }
  try {
    ReadSettingsFile(IniFile::Load(SettingsFileName()), ReadKeyWhileRunning);
  } catch (const std::exception& error) {
    PrintGuardError(error.what(), "LoadSettings");
  }
}

void Save() {
  try {
    IniFile file = IniFile::Load(SettingsFileName());
    for (const SettingKey& key : kSaveKeys) file.Write(kSaveSection, key.name, SaveText(key));
    file.Save();
  } catch (const std::exception& error) {
    PrintGuardError(error.what(), "Save");
  }
}
