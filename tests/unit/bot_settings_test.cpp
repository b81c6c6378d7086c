#include "bot/bot_settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <vector>

#include "state/var_bot.h"
#include "platform/console.h"
#include "platform/number_text.h"
#include "scratch_dir.h"

namespace {

// Set by the crash test: the process dies right before the temporary file would replace
// the settings file, as on a power loss or kill -9 at that instant.
bool crash_before_rename = false;
constexpr int kCrashExitCode = 42;

}  // namespace

// Stands in for the C library's rename in this test program only.
extern "C" int rename(const char* from, const char* to) noexcept {
  if (crash_before_rename) _exit(kCrashExitCode);
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

const char kSettingsPath[] = "SETTINGS/USDT_BTC_BINANCE_L.ini";

// A complete settings file as a user writes it on Windows.
const std::string kFullSettings =
    "[SETTINGS]\r\n"
    "OPEN_ORDERS=4\r\n"
    "FIRST_STEP=0.5\r\n"
    "ORDERS_STEP=1.5\r\n"
    "PLUS_STEP=0.1\r\n"
    "RELOAD_ORDERS=2\r\n"
    "DEPOSIT_ORDER=10\r\n"
    "MARTINGALE=25\r\n"
    "DEPOSIT_LIMIT=80\r\n"
    "PROFIT=0.8\r\n"
    "STOPLOSS=12\r\n"
    "X2=0\r\n"
    "\r\n"
    "[INDICATOR]\r\n"
    "ENABLED_RSI=1\r\n"
    "\r\n"
    "[RSI]\r\n"
    "LENGTH_RSI=14\r\n"
    "LENGTH_RSI_1H=7\r\n"
    "DATA_FOR_RSI=CLOSE\r\n"
    "CB_TIME_FRAME=15m\r\n"
    "RSI_OPEN_LONG=30\r\n"
    "RSI_CLOSE_LONG=45\r\n"
    "RSI_OPEN_SHORT=70\r\n"
    "RSI_CLOSE_SHORT=55\r\n"
    "RSI_OPEN_1H=35\r\n"
    "RSI_CLOSE_1H=50\r\n"
    "NEXT_ORDER_RSI=1\r\n"
    "\r\n"
    "[MARGIN SETTINGS]\r\n"
    "CREDIT=5\r\n"
    "POSITION_MODE=Hedge\r\n"
    "\r\n"
    "[TIMEOUT SETTINGS]\r\n"
    "HTTP_TIMEOUT=0\r\n"
    "\r\n"
    "[BOT]\r\n"
    "STOP=0\r\n"
    "FASTSTOP=0\r\n"
    "\r\n"
    "[SAVE]\r\n"
    "TIME_FIRST_ORDER=1700000000000\r\n"
    "USES_DEPOSIT=250.5\r\n"
    "PRICE_ORDER=30000.1\r\n"
    "LAST_HIGH=0\r\n";

// The same without section SAVE: what a user writes before the first start.
const std::string kUserSettings = kFullSettings.substr(0, kFullSettings.find("[SAVE]"));

class BotSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetVarBot();
    QUOTE_ASSET = "USDT";
    BASE_ASSET = "BTC";
    EXCHANGE = "BINANCE";
    DIRECTION = "L";
  }
  void TearDown() override { ResetVarBot(); }

  ScratchDir dir_;
  ConsoleCapture console_;
};

TEST_F(BotSettings, FileNameFollowsTheFourParameters) {
  EXPECT_EQ(SettingsFileName(), kSettingsPath);
}

TEST_F(BotSettings, LoadsEveryKeyWithoutRegardToCase) {
  WriteFileBytes("API.ini",
                 "\xEF\xBB\xBF[api_key]\r\nbinance_key = key-b\r\nBYBIT_KEY=key-y\r\n"
                 "[API_SECRET]\r\nSECRET_BINANCE=secret-b\r\nSECRET_BINGX=secret-x\r\n"
                 "[hosts]\r\nBINANCE=https://127.0.0.1:8443\r\nBINANCE_F=http://localhost:1\r\n"
                 "ca_file=/tmp/ca.pem\r\n");
  std::string lower = kFullSettings;
  lower.replace(lower.find("[SETTINGS]"), 10, "[settings]");
  lower.replace(lower.find("FIRST_STEP"), 10, "first_step");
  WriteFileBytes(kSettingsPath, lower);

  LoadSettings();
  EXPECT_TRUE(console_.Lines().empty());
  EXPECT_EQ(BINANCE_KEY, "key-b");
  EXPECT_EQ(BYBIT_KEY, "key-y");
  EXPECT_EQ(COMMEX_KEY, "");
  EXPECT_EQ(SECRET_BINANCE, "secret-b");
  EXPECT_EQ(SECRET_BINGX, "secret-x");
  EXPECT_EQ(HOST_BINANCE, "https://127.0.0.1:8443");
  EXPECT_EQ(HOST_BINANCE_F, "http://localhost:1");
  EXPECT_EQ(HOST_GATE, "");
  EXPECT_EQ(CA_FILE, "/tmp/ca.pem");
  EXPECT_EQ(OPEN_ORDERS, 4);
  EXPECT_EQ(FIRST_STEP, 0.5);
  EXPECT_EQ(STOPLOSS, 12);
  EXPECT_FALSE(X2);
  EXPECT_EQ(ENABLED_RSI, 1);
  EXPECT_EQ(LENGTH_RSI_1H, 7);
  EXPECT_EQ(DATA_FOR_RSI, "CLOSE");
  EXPECT_EQ(CB_TIME_FRAME, "15m");
  EXPECT_EQ(RSI_CLOSE_1H, 50);
  EXPECT_TRUE(NEXT_ORDER_RSI);
  EXPECT_EQ(CREDIT, 5);
  EXPECT_EQ(POSITION_MODE, "Hedge");
  EXPECT_EQ(HTTP_TIMEOUT, 0);
  EXPECT_EQ(TIME_FIRST_ORDER, 1700000000000);
  EXPECT_EQ(USES_DEPOSIT, 250.5);
  EXPECT_EQ(PRICE_ORDER, 30000.1);
}

TEST_F(BotSettings, MissingFilesKeepTheCurrentValues) {
  BINANCE_KEY = "old";
  FIRST_STEP = 0.1 + 0.2;  // an absent float keeps the value as its text reads back
  OPEN_ORDERS = 3;
  STOP = 1;
  FASTSTOP = 1;
  LoadSettings();
  EXPECT_TRUE(console_.Lines().empty());
  EXPECT_EQ(BINANCE_KEY, "");
  EXPECT_EQ(FIRST_STEP, 0.3);
  EXPECT_EQ(OPEN_ORDERS, 3);
  EXPECT_EQ(HTTP_TIMEOUT, 300);
  EXPECT_EQ(STOP, 1);
  EXPECT_EQ(FASTSTOP, 0) << "FASTSTOP alone falls back to 0";
}

TEST_F(BotSettings, BooleanAndStopRules) {
  const struct {
    const char* file;
    bool x2_before;
    bool x2;
    int32_t stop_before;
    int32_t stop;
    int32_t faststop;
  } cases[] = {
      {"[SETTINGS]\nX2=1\n", false, true, 0, 0, 0},
      {"[SETTINGS]\nX2=10\n", false, true, 0, 0, 0},
      {"[SETTINGS]\nX2=true\n", true, false, 0, 0, 0},
      {"[SETTINGS]\nX2=yes\n", true, false, 0, 0, 0},
      {"[SETTINGS]\nX2=\n", true, true, 0, 0, 0},
      {"[BOT]\nFASTSTOP=1\n", false, false, 0, 1, 1},
      {"[BOT]\nSTOP=0\nFASTSTOP=1\n", false, false, 0, 1, 1},
      {"[BOT]\nFASTSTOP=2\n", false, false, 0, 0, 2},
      {"[BOT]\nSTOP=1\n", false, false, 0, 1, 0},
      {"[BOT]\nSTOP=0\n", false, false, 1, 0, 0},
  };
  for (const auto& c : cases) {
    WriteFileBytes(kSettingsPath, c.file);
    X2 = c.x2_before;
    STOP = c.stop_before;
    FASTSTOP = 1;
    LoadSettings();
    EXPECT_EQ(X2, c.x2) << c.file;
    EXPECT_EQ(STOP, c.stop) << c.file;
    EXPECT_EQ(FASTSTOP, c.faststop) << c.file;
  }
  EXPECT_TRUE(console_.Lines().empty());
}

// A mistyped integer used to be ignored in silence ("FASTSTOP=1 ; panic" never stopped
// anything); now it says so and keeps the key's previous value.
TEST_F(BotSettings, IntegersThatDoNotParseKeepTheirValueWithTheErrorLine) {
  WriteFileBytes(kSettingsPath,
                 "[SETTINGS]\nOPEN_ORDERS=abc\n[RSI]\nLENGTH_RSI=\nRSI_OPEN_LONG=1.5\n"
                 "[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=99999999999\n[BOT]\nSTOP=1x\nFASTSTOP=1 ; panic\n"
                 "[SAVE]\nTIME_FIRST_ORDER=soon\n");
  OPEN_ORDERS = 3;
  LENGTH_RSI = 14;
  RSI_OPEN_LONG = 30;
  STOP = 0;
  FASTSTOP = 2;
  TIME_FIRST_ORDER = 1000;
  LoadSettings();
  const std::vector<ConsoleLine> expected = {
      {kLightRed, " ! ERROR > \"abc\" is an invalid integer LoadSettings"},
      {kLightRed, " ! ERROR > \"1.5\" is an invalid integer LoadSettings"},
      {kLightRed, " ! ERROR > \"99999999999\" is an invalid integer LoadSettings"},
      {kLightRed, " ! ERROR > \"1x\" is an invalid integer LoadSettings"},
      {kLightRed, " ! ERROR > \"1 ; panic\" is an invalid integer LoadSettings"},
      {kLightRed, " ! ERROR > \"soon\" is an invalid integer LoadSettings"},
  };
  EXPECT_EQ(console_.Lines(), expected);
  EXPECT_EQ(OPEN_ORDERS, 3);
  EXPECT_EQ(LENGTH_RSI, 14) << "empty: the current value, without a word";
  EXPECT_EQ(RSI_OPEN_LONG, 30);
  EXPECT_EQ(HTTP_TIMEOUT, 300);
  EXPECT_EQ(STOP, 0);
  EXPECT_EQ(FASTSTOP, 2) << "a bad FASTSTOP keeps its previous value, not 0";
  EXPECT_EQ(TIME_FIRST_ORDER, 1000);
}

// Values that parse but make no sense for the bot. At start they refuse to trade; while
// running they keep the previous value with the error line (PROFIT=-5 typed while a
// take-profit stands once re-placed it below cost).
TEST_F(BotSettings, ValuesOutOfRangeAreRefused) {
  const struct {
    const char* line;
    const char* replacement;
    const char* message;
  } cases[] = {
      {"PROFIT=0.8\r\n", "PROFIT=-5\r\n", "-5 is out of range (above 0 up to 1000)"},
      {"PROFIT=0.8\r\n", "PROFIT=0\r\n", "0 is out of range (above 0 up to 1000)"},
      {"DEPOSIT_LIMIT=80\r\n", "DEPOSIT_LIMIT=1e308\r\n", "1E308 is out of range (from 0 up to 100)"},
      {"MARTINGALE=25\r\n", "MARTINGALE=1e308\r\n", "1E308 is out of range (from 0 up to 1000)"},
      {"FIRST_STEP=0.5\r\n", "FIRST_STEP=100\r\n", "100 is out of range (from 0 up to 99)"},
      {"ORDERS_STEP=1.5\r\n", "ORDERS_STEP=-1\r\n", "-1 is out of range (from 0 up to 99)"},
      {"DEPOSIT_ORDER=10\r\n", "DEPOSIT_ORDER=0\r\n", "0 is out of range (above 0 up to 100)"},
      {"RELOAD_ORDERS=2\r\n", "RELOAD_ORDERS=0\r\n", "0 is out of range (above 0 up to 1000)"},
      {"STOPLOSS=12\r\n", "STOPLOSS=101\r\n", "101 is out of range (from 0 up to 100)"},
      {"OPEN_ORDERS=4\r\n", "OPEN_ORDERS=0\r\n", "0 is out of range (from 1 up to 200)"},
      {"ENABLED_RSI=1\r\n", "ENABLED_RSI=2\r\n", "2 is out of range (from 0 up to 1)"},
      {"LENGTH_RSI=14\r\n", "LENGTH_RSI=-5\r\n", "-5 is out of range (from 1 up to 998)"},
      {"LENGTH_RSI=14\r\n", "LENGTH_RSI=2000\r\n", "2000 is out of range (from 1 up to 998)"},
      {"LENGTH_RSI_1H=7\r\n", "LENGTH_RSI_1H=999\r\n", "999 is out of range (from 0 up to 998)"},
      {"RSI_OPEN_LONG=30\r\n", "RSI_OPEN_LONG=101\r\n", "101 is out of range (from 0 up to 100)"},
      {"CREDIT=5\r\n", "CREDIT=0\r\n", "0 is out of range (from 1 up to 200)"},
      {"HTTP_TIMEOUT=0\r\n", "HTTP_TIMEOUT=600000\r\n", "600000 is out of range (from 0 up to 60000)"},
      {"HTTP_TIMEOUT=0\r\n", "HTTP_TIMEOUT=-1\r\n", "-1 is out of range (from 0 up to 60000)"},
      {"TIME_FIRST_ORDER=1700000000000\r\n", "TIME_FIRST_ORDER=-1\r\n", "-1 is out of range (from 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replacement);
    std::string text = kFullSettings;
    text.replace(text.find(c.line), std::string_view(c.line).size(), c.replacement);
    WriteFileBytes(kSettingsPath, text);

    ResetVarBot();
    QUOTE_ASSET = "USDT";
    BASE_ASSET = "BTC";
    EXCHANGE = "BINANCE";
    DIRECTION = "L";
    console_.Clear();
    EXPECT_FALSE(LoadSettingsAtStart());
    ASSERT_EQ(console_.Lines().size(), 1u);
    EXPECT_TRUE(console_.Lines()[0].text.ends_with(c.message + std::string(" LoadSettings")))
        << console_.Lines()[0].text;

    // Running with the complete file's values, the bad one keeps the value in force.
    WriteFileBytes(kSettingsPath, kFullSettings);
    ASSERT_TRUE(LoadSettingsAtStart());
    WriteFileBytes(kSettingsPath, text);
    console_.Clear();
    LoadSettings();
    EXPECT_EQ(console_.Lines(),
              (std::vector<ConsoleLine>{{kLightRed, " ! ERROR > " + std::string(c.message) + " LoadSettings"}}));
    EXPECT_EQ(PROFIT, 0.8);
    EXPECT_EQ(DEPOSIT_LIMIT, 80);
    EXPECT_EQ(MARTINGALE, 25);
    EXPECT_EQ(LENGTH_RSI, 14);
    EXPECT_EQ(HTTP_TIMEOUT, 0);
    EXPECT_EQ(OPEN_ORDERS, 4);
    EXPECT_EQ(TIME_FIRST_ORDER, 1700000000000);
  }
}

// Every end of every range is inside it.
TEST_F(BotSettings, RangeEndsAreAccepted) {
  std::string text = kFullSettings;
  for (const auto& [line, replacement] : std::vector<std::pair<std::string, std::string>>{
           {"OPEN_ORDERS=4", "OPEN_ORDERS=200"}, {"FIRST_STEP=0.5", "FIRST_STEP=0"},
           {"DEPOSIT_LIMIT=80", "DEPOSIT_LIMIT=100"}, {"PROFIT=0.8", "PROFIT=0.01"},
           {"STOPLOSS=12", "STOPLOSS=0"}, {"LENGTH_RSI=14", "LENGTH_RSI=998"},
           {"LENGTH_RSI_1H=7", "LENGTH_RSI_1H=0"}, {"HTTP_TIMEOUT=0", "HTTP_TIMEOUT=60000"},
           {"CREDIT=5", "CREDIT=1"}, {"RSI_CLOSE_1H=50", "RSI_CLOSE_1H=100"}})
    text.replace(text.find(line), line.size(), replacement);
  WriteFileBytes(kSettingsPath, text);
  EXPECT_TRUE(LoadSettingsAtStart());
  EXPECT_TRUE(console_.Lines().empty());
  EXPECT_EQ(OPEN_ORDERS, 200);
  EXPECT_EQ(HTTP_TIMEOUT, 60000);
  EXPECT_EQ(LENGTH_RSI_1H, 0);
}

// The base URLs carry the API key and signed queries: plain http only towards this machine,
// and the host is the one the URL parser finds, so a user part ("localhost:x@") cannot pass
// another host off as loopback. No user, password, query or fragment: the request paths are
// appended to the base URL. A refusal never repeats a password.
TEST_F(BotSettings, HostsMustBeHttpsExceptOnLoopback) {
  WriteFileBytes(kSettingsPath, kFullSettings);
  const std::string not_https = "\" is not an https URL (plain http only on a loopback address)";
  const std::string user = "the URL has a user name or password (a base URL is scheme, host and optional port)";
  const std::string query = "\" has a query or fragment (a base URL is scheme, host and optional port)";
  const struct {
    std::string url;
    std::string refusal;  // after "key BINANCE_F: "; empty: accepted
  } cases[] = {
      {"https://api.binance.com", ""},
      {"HTTPS://api.example.com:8443", ""},
      {"http://127.0.0.1:8080", ""},
      {"http://127.10.0.1", ""},
      {"http://localhost:1/", ""},
      {"http://LocalHost:1", ""},
      {"http://[::1]:9000", ""},
      {"http://127.1", ""},  // the parser's own reading: 127.0.0.1
      {"http://api.binance.com", "\"http://api.binance.com" + not_https},
      {"http://127.0.0.1.evil.example", "\"http://127.0.0.1.evil.example" + not_https},
      {"http://localhost.evil.example", "\"http://localhost.evil.example" + not_https},
      {"http://10.0.0.1", "\"http://10.0.0.1" + not_https},
      {"ftp://127.0.0.1", "\"ftp://127.0.0.1" + not_https},
      {"api.binance.com", "\"api.binance.com\" is not a URL"},
      {"http://localhost:x@otherhost:8080", user},
      {"http://localhost:@otherhost", user},
      {"http://127.0.0.1:1@otherhost", user},
      {"http://[::1]@otherhost", user},
      {"https://name:secret@api.binance.com", user},
      {"http://@localhost", user},
      {"http://name:secret@localhost:99999", "the URL is not a URL"},
      {"https://api.binance.com?x=1", "\"https://api.binance.com?x=1" + query},
      {"http://localhost:1?", "\"http://localhost:1?" + query},
      {"https://api.binance.com#top", "\"https://api.binance.com#top" + query},
      {"http://localhost:1#", "\"http://localhost:1#" + query},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    WriteFileBytes("API.ini", "[HOSTS]\nBINANCE_F=" + c.url + "\n");
    ResetVarBot();
    QUOTE_ASSET = "USDT";
    BASE_ASSET = "BTC";
    EXCHANGE = "BINANCE";
    DIRECTION = "L";
    console_.Clear();
    EXPECT_EQ(LoadSettingsAtStart(), c.refusal.empty());
    if (c.refusal.empty()) {
      EXPECT_EQ(HOST_BINANCE_F, c.url);
      continue;
    }
    ASSERT_EQ(console_.Lines().size(), 1u);
    EXPECT_EQ(console_.Lines()[0].text,
              " ! ERROR > key file \"API.ini\", section [HOSTS], key BINANCE_F: " + c.refusal + " LoadSettings");
    EXPECT_EQ(console_.Lines()[0].text.find("secret"), std::string::npos);

    // While running the host in force stays.
    HOST_BINANCE_F = "https://fapi.binance.com";
    console_.Clear();
    LoadSettings();
    EXPECT_EQ(HOST_BINANCE_F, "https://fapi.binance.com");
    EXPECT_EQ(console_.Lines().size(), 1u);
  }
}

// Between the repeats of a failed read the keys and the user's settings are read again;
// the run state in memory is not replaced, since inside a pass it may be newer than the file.
TEST_F(BotSettings, TheLoadBetweenRepeatsLeavesTheRunStateAlone) {
  WriteFileBytes(kSettingsPath, kFullSettings);
  WriteFileBytes("API.ini", "[API_KEY]\nBINANCE_KEY=rotated\n");
  PRICE_ORDER = 123;
  POSITION_VOLUME = 2;
  STOP = 0;
  LoadSettingsBetweenRepeats();
  EXPECT_EQ(BINANCE_KEY, "rotated");
  EXPECT_EQ(PROFIT, 0.8);
  EXPECT_EQ(PRICE_ORDER, 123);
  EXPECT_EQ(POSITION_VOLUME, 2);
  std::string stopping = kFullSettings;
  stopping.replace(stopping.find("FASTSTOP=0"), 10, "FASTSTOP=1");
  WriteFileBytes(kSettingsPath, stopping);
  LoadSettingsBetweenRepeats();
  EXPECT_EQ(STOP, 1);
  EXPECT_TRUE(console_.Lines().empty());
}

TEST_F(BotSettings, BadFloatWhileRunningKeepsThatKeyAndReadsTheRest) {
  WriteFileBytes(kSettingsPath,
                 "[SETTINGS]\nFIRST_STEP=abc\nORDERS_STEP=1.5\nPROFIT=0,5\nSTOPLOSS=1e999\nX2=1\n"
                 "[BOT]\nSTOP=0\nFASTSTOP=1\n"
                 "[SAVE]\nPRICE_ORDER=\nLAST_HIGH=2\n");
  FIRST_STEP = 0.25;
  PROFIT = 1;
  STOPLOSS = 5;
  PRICE_ORDER = 7;
  LoadSettings();
  const std::vector<ConsoleLine> expected = {
      {kLightRed, " ! ERROR > \"abc\" is an invalid float LoadSettings"},
      {kLightRed, " ! ERROR > \"0,5\" is an invalid float LoadSettings"},
      {kLightRed, " ! ERROR > \"1e999\" is an invalid float LoadSettings"},
      {kLightRed, " ! ERROR > \"\" is an invalid float LoadSettings"},
  };
  EXPECT_EQ(console_.Lines(), expected);
  EXPECT_EQ(ConsoleCurrentColor(), kWhite);
  EXPECT_EQ(FIRST_STEP, 0.25);
  EXPECT_EQ(PROFIT, 1);
  EXPECT_EQ(STOPLOSS, 5);
  EXPECT_EQ(PRICE_ORDER, 7);
  EXPECT_EQ(ORDERS_STEP, 1.5);
  EXPECT_TRUE(X2);
  EXPECT_EQ(STOP, 1);
  EXPECT_EQ(FASTSTOP, 1);
  EXPECT_EQ(LAST_HIGH, 2);
}

TEST_F(BotSettings, UnreadableSettingsFileStillReadsTheKeyFile) {
  std::filesystem::create_directories(kSettingsPath);  // a folder where the file should be
  WriteFileBytes("API.ini", "[API_KEY]\nBINANCE_KEY=k\n");
  STOP = 1;
  LoadSettings();
  EXPECT_EQ(BINANCE_KEY, "k");
  EXPECT_EQ(STOP, 1);
  ASSERT_EQ(console_.Lines().size(), 1u);
  EXPECT_EQ(console_.Lines()[0].color, kLightRed);
  EXPECT_TRUE(console_.Lines()[0].text.ends_with(" LoadSettings"));
}

TEST_F(BotSettings, StartUpRefusesIncompleteOrBadSettings) {
  const struct {
    const char* line;  // a line of the complete file; nullptr: no settings file at all
    const char* replacement;
    const char* named;
  } cases[] = {
      {nullptr, "", "is missing"},
      {"[SETTINGS]\r\n", "[SETTING]\r\n", "has no section [SETTINGS]"},
      {"ORDERS_STEP=1.5\r\n", "", "section [SETTINGS], key ORDERS_STEP is missing"},
      {"X2=0\r\n", "X2=\r\n", "section [SETTINGS], key X2 is missing"},
      {"FIRST_STEP=0.5\r\n", "FIRST_STEP=abc\r\n", "key FIRST_STEP: \"abc\" is an invalid float"},
      {"FIRST_STEP=0.5\r\n", "FIRST_STEP=0,5\r\n", "key FIRST_STEP: \"0,5\" is an invalid float"},
      {"OPEN_ORDERS=4\r\n", "OPEN_ORDERS=four\r\n", "key OPEN_ORDERS: \"four\" is an invalid integer"},
      {"LENGTH_RSI=14\r\n", "LENGTH_RSI=x\r\n", "section [RSI], key LENGTH_RSI: \"x\" is an invalid integer"},
      {"PRICE_ORDER=30000.1\r\n", "PRICE_ORDER=1e999\r\n",
       "section [SAVE], key PRICE_ORDER: \"1e999\" is an invalid float"},
      {"FASTSTOP=0\r\n", "FASTSTOP=on\r\n", "key FASTSTOP: \"on\" is an invalid integer"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all("SETTINGS");
    if (c.line != nullptr) {
      std::string text = kFullSettings;
      text.replace(text.find(c.line), std::string_view(c.line).size(), c.replacement);
      WriteFileBytes(kSettingsPath, text);
    }
    console_.Clear();
    EXPECT_FALSE(LoadSettingsAtStart()) << c.named;
    ASSERT_EQ(console_.Lines().size(), 1u) << c.named;
    const ConsoleLine& line = console_.Lines()[0];
    EXPECT_EQ(line.color, kLightRed);
    EXPECT_TRUE(line.text.starts_with(" ! ERROR > settings file \"SETTINGS/USDT_BTC_BINANCE_L.ini\""))
        << line.text;
    EXPECT_NE(line.text.find(c.named), std::string::npos) << line.text;
    EXPECT_EQ(ConsoleCurrentColor(), kWhite);
  }
}

TEST_F(BotSettings, StartUpAcceptsACompleteFile) {
  WriteFileBytes(kSettingsPath, kFullSettings);
  TIME_FIRST_ORDER = 5000;
  EXPECT_TRUE(LoadSettingsAtStart());
  EXPECT_TRUE(console_.Lines().empty());
  EXPECT_EQ(TIME_FIRST_ORDER, 1700000000000) << "the saved cycle start replaces the start time";
  EXPECT_EQ(PROFIT, 0.8);
  EXPECT_EQ(LENGTH_RSI, 14);
}

void SetSaveValues() {
  TIME_FIRST_ORDER = 1712345678000;
  USES_DEPOSIT = 250.5;
  PRICE_ORDER = 0.1 + 0.2;
  PRICE_RELOAD = 1.0 / 3.0;
  AMMOUNT_ORDER = 123456.789012345678;
  AMMOUNT_PROFIT_ORDER = 0.00000123;
  TEMP_DEPOSIT_ORDER = 1e15;
  TOTAL_AMMOUNT = -2.5e-7;
  TEMP_STEP = 0.7;
  LAST_HIGH = 0;
  LAST_MIN = 30000.1;
  LAST_POSITION_VOLUME = 2.0 / 3.0;
  PRICE_POSITION = 4503.03;
  POSITION_VOLUME = -0.0;
  STOPLOOS_DEPOSIT = 999999999999999;
  GRID_LEVELS = 3;
  CLOSE_ORDER_COUNT = 2;
  LEVEL_SENT_AT = 1712345679000;
  CARRIED_BASE = 0.769;
  CARRIED_QUOTE = 71.99378;
  PROFIT_PLACED = 1.5;
}

const char kSavedSection[] =
    "[SAVE]\r\n"
    "TIME_FIRST_ORDER=1712345678000\r\n"
    "USES_DEPOSIT=250.5\r\n"
    "PRICE_ORDER=0.3\r\n"
    "PRICE_RELOAD=0.333333333333333\r\n"
    "AMMOUNT_ORDER=123456.789012346\r\n"
    "AMMOUNT_PROFIT_ORDER=1.23E-6\r\n"
    "TEMP_DEPOSIT_ORDER=1E15\r\n"
    "TOTAL_AMMOUNT=-2.5E-7\r\n"
    "TEMP_STEP=0.7\r\n"
    "LAST_HIGH=0\r\n"
    "LAST_MIN=30000.1\r\n"
    "LAST_POSITION_VOLUME=0.666666666666667\r\n"
    "PRICE_POSITION=4503.03\r\n"
    "POSITION_VOLUME=0\r\n"
    "STOPLOOS_DEPOSIT=999999999999999\r\n"
    "GRID_LEVELS=3\r\n"
    "CLOSE_ORDER_COUNT=2\r\n"
    "LEVEL_SENT_AT=1712345679000\r\n"
    "TAKE_PROFIT_SENT_AT=0\r\n"
    "CARRIED_BASE=0.769\r\n"
    "CARRIED_QUOTE=71.99378\r\n"
    "PROFIT_PLACED=1.5\r\n";

TEST_F(BotSettings, SaveRewritesOnlySectionSaveAndReadsBackTo15Digits) {
  // SAVE sits between the user's sections, with keys out of order and a comment.
  const std::string& before = kUserSettings;
  const std::string user_tail = "\r\n; user notes\r\n[BOT2]\r\nA=1";
  WriteFileBytes(kSettingsPath, before + "[save]\r\nlast_high = 9\r\nPRICE_ORDER=1\r\n" + user_tail);
  SetSaveValues();
  Save();
  EXPECT_TRUE(console_.Lines().empty());
  const std::string saved = ReadFileBytes(kSettingsPath);
  EXPECT_EQ(saved.substr(0, before.size()), before);
  EXPECT_TRUE(saved.ends_with(user_tail)) << saved;
  EXPECT_NE(saved.find("last_high = 0\r\nPRICE_ORDER=0.3\r\nTIME_FIRST_ORDER=1712345678000\r\n"), std::string::npos)
      << saved;

  const double written[] = {USES_DEPOSIT, PRICE_ORDER, PRICE_RELOAD, AMMOUNT_ORDER, AMMOUNT_PROFIT_ORDER,
                            TEMP_DEPOSIT_ORDER, TOTAL_AMMOUNT, TEMP_STEP, LAST_HIGH, LAST_MIN,
                            LAST_POSITION_VOLUME, PRICE_POSITION, POSITION_VOLUME, STOPLOOS_DEPOSIT,
                            CARRIED_BASE, CARRIED_QUOTE, PROFIT_PLACED};
  ResetVarBot();
  QUOTE_ASSET = "USDT";
  BASE_ASSET = "BTC";
  EXCHANGE = "BINANCE";
  DIRECTION = "L";
  LoadSettings();
  const double read[] = {USES_DEPOSIT, PRICE_ORDER, PRICE_RELOAD, AMMOUNT_ORDER, AMMOUNT_PROFIT_ORDER,
                         TEMP_DEPOSIT_ORDER, TOTAL_AMMOUNT, TEMP_STEP, LAST_HIGH, LAST_MIN,
                         LAST_POSITION_VOLUME, PRICE_POSITION, POSITION_VOLUME, STOPLOOS_DEPOSIT,
                         CARRIED_BASE, CARRIED_QUOTE, PROFIT_PLACED};
  EXPECT_EQ(TIME_FIRST_ORDER, 1712345678000);
  EXPECT_EQ(GRID_LEVELS, 3);
  EXPECT_EQ(CLOSE_ORDER_COUNT, 2);
  EXPECT_EQ(LEVEL_SENT_AT, 1712345679000);
  for (size_t i = 0; i < std::size(written); ++i)
    EXPECT_EQ(read[i], TextToFloat(FormatGeneral(written[i]))) << i;
  EXPECT_EQ(PRICE_ORDER, 0.3);
  EXPECT_EQ(AMMOUNT_ORDER, 123456.789012346);
}

TEST_F(BotSettings, SaveAddsTheSectionAndCreatesFolderAndFile) {
  SetSaveValues();
  Save();
  EXPECT_TRUE(console_.Lines().empty());
  std::string expected = kSavedSection;
  for (size_t at = expected.find("\r\n"); at != std::string::npos; at = expected.find("\r\n", at + 1))
    expected.erase(at, 1);
  EXPECT_EQ(ReadFileBytes(kSettingsPath), expected);

  WriteFileBytes(kSettingsPath, "[SETTINGS]\r\nOPEN_ORDERS=4\r\n");
  Save();
  EXPECT_EQ(ReadFileBytes(kSettingsPath), std::string("[SETTINGS]\r\nOPEN_ORDERS=4\r\n\r\n") + kSavedSection);
}

// One value that cannot be written used to cost the other fourteen: now that key keeps its
// previous text and the rest of the run state is recorded.
TEST_F(BotSettings, SaveKeepsTheOldTextOfAValueThatIsNotFinite) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    WriteFileBytes(kSettingsPath, kUserSettings + "[SAVE]\r\nTEMP_STEP=0.25\r\n");
    SetSaveValues();
    TEMP_STEP = bad;
    console_.Clear();
    Save();
    std::string expected = kUserSettings + kSavedSection;
    const std::string saved_step = "TEMP_STEP=0.7\r\n";
    expected.erase(expected.find(saved_step), saved_step.size());
    expected.insert(expected.find("TIME_FIRST_ORDER"), "TEMP_STEP=0.25\r\n");
    EXPECT_EQ(ReadFileBytes(kSettingsPath), expected);
    ASSERT_EQ(console_.Lines().size(), 1u);
    EXPECT_EQ(console_.Lines()[0].color, kLightRed);
    EXPECT_TRUE(console_.Lines()[0].text.starts_with(" ! ERROR > TEMP_STEP"));
    EXPECT_TRUE(console_.Lines()[0].text.ends_with(" Save"));
    EXPECT_EQ(ConsoleCurrentColor(), kWhite);
  }
}

// API.ini holds the keys that trade the account: a mode that lets the group or others read
// it is named in one line; the start goes on.
TEST_F(BotSettings, KeyFileReadableByOthersIsNamedInOneLine) {
  WriteFileBytes("API.ini", "[API_KEY]\nBINANCE_KEY=k\n");
  const struct {
    mode_t mode;
    const char* shown;  // nullptr: no line
  } cases[] = {{0600, nullptr}, {0400, nullptr}, {0620, nullptr}, {0640, "0640"},
               {0604, "0604"},  {0644, "0644"},  {0666, "0666"}};
  for (const auto& c : cases) {
    ASSERT_EQ(chmod("API.ini", c.mode), 0);
    console_.Clear();
    WarnIfKeyFileReadable();
    if (c.shown == nullptr) {
      EXPECT_TRUE(console_.Lines().empty()) << c.mode;
      continue;
    }
    ASSERT_EQ(console_.Lines().size(), 1u) << c.mode;
    EXPECT_EQ(console_.Lines()[0],
              (ConsoleLine{kLightRed, " ! WARNING > key file \"API.ini\" can be read by other users (mode " +
                                          std::string(c.shown) + "): chmod 600 API.ini"}));
    EXPECT_EQ(ConsoleCurrentColor(), kWhite);
  }
  std::filesystem::remove("API.ini");
  console_.Clear();
  WarnIfKeyFileReadable();
  EXPECT_TRUE(console_.Lines().empty());
}

// The temporary files of Save beside the settings file.
std::vector<std::filesystem::path> TemporaryFiles() {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(kSettingsPath).parent_path()))
    if (entry.path().filename().string().starts_with("USDT_BTC_BINANCE_L.ini.tmp")) found.push_back(entry.path());
  return found;
}

TEST_F(BotSettings, CrashBetweenWritingAndRenamingLeavesTheOldFileWhole) {
  WriteFileBytes(kSettingsPath, kUserSettings);
  SetSaveValues();
  EXPECT_EXIT(
      {
        crash_before_rename = true;
        Save();
        _exit(0);
      },
      ::testing::ExitedWithCode(kCrashExitCode), "");
  EXPECT_EQ(ReadFileBytes(kSettingsPath), kUserSettings);
  // The crash came after the new contents were complete on disk, in a temporary file.
  const std::vector<std::filesystem::path> left = TemporaryFiles();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(ReadFileBytes(left[0]), kUserSettings + kSavedSection);

  Save();  // the leftover is not in the way
  EXPECT_TRUE(console_.Lines().empty());
  EXPECT_EQ(ReadFileBytes(kSettingsPath), kUserSettings + kSavedSection);
  EXPECT_EQ(TemporaryFiles(), left);
}

}  // namespace
