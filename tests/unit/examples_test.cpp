// The example files of the repository (examples/), read by the bot's own loader and shown
// in the README: they cannot drift from what the bot reads, nor from the README.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bot/bot_settings.h"
#include "state/var_bot.h"
#include "exchanges/exchange_operation.h"
#include "platform/console.h"
#include "scratch_dir.h"

namespace {

const std::filesystem::path kRepository = std::filesystem::path(TEST_SOURCE_DIR).parent_path();
const std::filesystem::path kApiExample = kRepository / "examples" / "API.ini";
const std::filesystem::path kSettingsExample = kRepository / "examples" / "SETTINGS" / "USDT_BTC_BINANCE_L.ini";
const std::filesystem::path kServiceExample = kRepository / "examples" / "vexlor@.service";

using KeySet = std::set<std::pair<std::string, std::string>>;

// Every (section, key) of an INI text; comments and blank lines are no keys.
KeySet KeysOf(const std::string& text) {
  KeySet keys;
  std::istringstream lines(text);
  std::string line;
  std::string section;
  while (std::getline(lines, line)) {
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    keys.emplace(section, line.substr(0, line.find('=')));
  }
  return keys;
}

KeySet Section(const std::string& section, std::initializer_list<const char*> keys) {
  KeySet set;
  for (const char* key : keys) set.emplace(section, key);
  return set;
}

KeySet Union(std::initializer_list<KeySet> parts) {
  KeySet all;
  for (const KeySet& part : parts) all.insert(part.begin(), part.end());
  return all;
}

class ExampleFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetVarBot();
    QUOTE_ASSET = "USDT";
    BASE_ASSET = "BTC";
    EXCHANGE = "BINANCE";
    DIRECTION = "L";
    WriteFileBytes("API.ini", ReadFileBytes(kApiExample));
    WriteFileBytes(SettingsFileName(), ReadFileBytes(kSettingsExample));
  }

  ScratchDir dir_;
  ConsoleCapture console_;
};

// Copied as they are, the two files start the bot without a word; the settings file has
// no section SAVE, so the first run starts a cycle of its own and adopts no older order.
TEST_F(ExampleFiles, StartTheBotAsTheyAre) {
  TIME_FIRST_ORDER = 1700000000000;
  ASSERT_TRUE(LoadSettingsAtStart());
  EXPECT_TRUE(console_.Lines().empty()) << console_.Lines().front().text;
  EXPECT_EQ(TIME_FIRST_ORDER, 1700000000000);
  EXPECT_EQ(BINANCE_KEY, "your-binance-api-key");
  EXPECT_EQ(SECRET_BINGX, "your-bingx-api-secret");
  EXPECT_EQ(OPEN_ORDERS, 5);
  EXPECT_EQ(POSITION_MODE, "OneWay");
  EXPECT_EQ(STOP, 0);

  LoadSettings();
  EXPECT_TRUE(console_.Lines().empty()) << console_.Lines().front().text;
}

// The hosts the example writes out are the ones the bot takes when none is set.
TEST_F(ExampleFiles, HostsAreThoseTheBotTakesWhenNoneIsSet) {
  const char* const keys[] = {"BINANCE", "BINANCE_F", "COMMEX", "COMMEX_F", "BYBIT", "GATE", "BINGX"};
  ASSERT_TRUE(LoadSettingsAtStart());
  std::vector<std::string> example_hosts;
  for (const char* key : keys) example_hosts.push_back(ExchangeHost(key));
  EXPECT_EQ(CA_FILE, "");

  ResetVarBot();
  for (size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(example_hosts[i], ExchangeHost(keys[i])) << keys[i];
}

// Every key the programs read, and no other: a misspelt key would be passed over in silence.
TEST_F(ExampleFiles, HoldEveryKeyTheProgramsReadAndNoOther) {
  const KeySet api_keys = Union({
      Section("API_KEY", {"BINANCE_KEY", "COMMEX_KEY", "BYBIT_KEY", "GATE_KEY", "BINGX_KEY"}),
      Section("API_SECRET", {"SECRET_BINANCE", "SECRET_COMMEX", "SECRET_BYBIT", "SECRET_GATE", "SECRET_BINGX"}),
      Section("HOSTS", {"BINANCE", "BINANCE_F", "COMMEX", "COMMEX_F", "BYBIT", "GATE", "BINGX", "CA_FILE"}),
      Section("SCREENER", {"exchange", "direct", "volume", "percent", "length", "period", "rsi_in"}),
  });
  EXPECT_EQ(KeysOf(ReadFileBytes(kApiExample)), api_keys);

  const KeySet settings_keys = Union({
      Section("SETTINGS", {"OPEN_ORDERS", "FIRST_STEP", "ORDERS_STEP", "PLUS_STEP", "RELOAD_ORDERS", "DEPOSIT_ORDER",
                           "MARTINGALE", "X2", "DEPOSIT_LIMIT", "PROFIT", "STOPLOSS"}),
      Section("INDICATOR", {"ENABLED_RSI"}),
      Section("RSI", {"LENGTH_RSI", "CB_TIME_FRAME", "DATA_FOR_RSI", "RSI_OPEN_LONG", "RSI_CLOSE_LONG",
                      "RSI_OPEN_SHORT", "RSI_CLOSE_SHORT", "LENGTH_RSI_1H", "RSI_OPEN_1H", "RSI_CLOSE_1H",
                      "NEXT_ORDER_RSI"}),
      Section("MARGIN SETTINGS", {"CREDIT", "POSITION_MODE"}),
      Section("TIMEOUT SETTINGS", {"HTTP_TIMEOUT"}),
      Section("BOT", {"STOP", "FASTSTOP"}),
  });
  EXPECT_EQ(KeysOf(ReadFileBytes(kSettingsExample)), settings_keys);
}

// The README shows each example file whole, as it is in the repository.
TEST_F(ExampleFiles, TheReadmeShowsThemAsTheyAre) {
  const std::string readme = ReadFileBytes(kRepository / "README.md");
  ASSERT_FALSE(readme.empty());
  for (const std::filesystem::path& example : {kApiExample, kSettingsExample, kServiceExample}) {
    const std::string text = ReadFileBytes(example);
    ASSERT_FALSE(text.empty()) << example;
    EXPECT_NE(readme.find("```ini\n" + text + "```\n"), std::string::npos) << example << " differs from the README";
  }
}

}  // namespace
