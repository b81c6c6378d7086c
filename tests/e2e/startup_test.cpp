// The start-up of the bot as a process: parameters, settings, the single instance, the
// banner and the failure path.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "child_process.h"
#include "unit/scratch_dir.h"

namespace {

const std::string kRule(47, '=');

// No exchange is reachable: every host is a closed loopback port.
const char kApiIni[] =
    "[API_KEY]\nBINANCE_KEY=test-key\n[API_SECRET]\nSECRET_BINANCE=test-secret\n"
    "[HOSTS]\nBINANCE=http://127.0.0.1:1\nBINANCE_F=http://127.0.0.1:1\nCOMMEX=http://127.0.0.1:1\n"
    "COMMEX_F=http://127.0.0.1:1\nBYBIT=http://127.0.0.1:1\nGATE=http://127.0.0.1:1\nBINGX=http://127.0.0.1:1\n";

std::string SettingsText(const std::string& position_mode, const std::string& first_step) {
  return "[SETTINGS]\nOPEN_ORDERS=3\nFIRST_STEP=" + first_step +
         "\nORDERS_STEP=1\nPLUS_STEP=0\nRELOAD_ORDERS=1\nDEPOSIT_ORDER=10\nMARTINGALE=10\nDEPOSIT_LIMIT=50\n"
         "PROFIT=1\nSTOPLOSS=10\nX2=0\n[MARGIN SETTINGS]\nCREDIT=2\nPOSITION_MODE=" +
         position_mode + "\n[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\n";
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(LockFolder());
    WriteFileBytes(dir_.Path() / "API.ini", kApiIni);
  }

  std::filesystem::path LockFolder() const { return dir_.Path() / "run"; }

  void WriteSettings(const std::string& name, const std::string& text) {
    WriteFileBytes(dir_.Path() / "SETTINGS" / (name + ".ini"), text);
  }

  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments, bool terminal = false) {
    ChildOptions options;
    options.working_directory = dir_.Path().string();
    options.environment = {{"XDG_RUNTIME_DIR", LockFolder().string()}, {"NO_COLOR", ""}};
    options.terminal = terminal;
    return std::make_unique<ChildProcess>(VEXLOR_BIN, arguments, options);
  }

  ScratchDir dir_;
};

TEST_F(Startup, EndsAtOnceAndSilentlyWithoutExchangeOrDirection) {
  WriteSettings("USDT_BTC_BINANCE_L", SettingsText("OneWay", "1"));
  const std::vector<std::vector<std::string>> cases = {
      {}, {"USDT", "BTC"}, {"USDT", "BTC", "BINANCE"}, {"USDT", "BTC", "", "L"}, {"../x", "BTC", "BINANCE", ""},
  };
  for (const auto& arguments : cases) {
    auto bot = Start(arguments);  // stdin stays open: a wait for Enter would time out
    EXPECT_EQ(bot->WaitForExit(), 0) << arguments.size();
    EXPECT_EQ(bot->Output(), "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(LockFolder()));
}

TEST_F(Startup, RefusesBadParametersBeforeTouchingAnyFile) {
  const struct {
    std::vector<std::string> arguments;
    const char* named;
  } cases[] = {
      {{"../x", "BTC", "BINANCE", "L"}, "QUOTE_ASSET: Asset \"../x\" is not valid"},
      {{"USDT", "B/C", "BINANCE", "L"}, "BASE_ASSET: Asset \"B/C\" is not valid"},
      {{"", "BTC", "BINANCE", "L"}, "QUOTE_ASSET"},
      {{"USDT", "ABCDEFGHIJKLMNOPQRSTU", "BINANCE", "L"}, "BASE_ASSET"},
      {{"USDT", "BTC", "KRAKEN", "L"}, "EXCHANGE \"KRAKEN\" is not one of"},
      {{"USDT", "BTC", "binance", "L"}, "EXCHANGE \"binance\""},
      {{"USDT", "BTC", "BINANCE", "l"}, "DIRECTION \"l\" is not L or S"},
      {{"USDT", "BTC", "BINANCE_F", "X"}, "DIRECTION \"X\""},
      {{"USDT", "BTC", "GATE", "S"}, "spot short trading runs only on BINANCE and BYBIT, not on GATE"},
      {{"USDT", "BTC", "COMMEX", "S"}, "not on COMMEX"},
  };
  for (const auto& c : cases) {
    auto bot = Start(c.arguments);
    EXPECT_EQ(bot->WaitForExit(), 2) << c.named;
    EXPECT_TRUE(bot->Output().starts_with(" ! ERROR > ")) << bot->Output();
    EXPECT_NE(bot->Output().find(c.named), std::string::npos) << bot->Output();
  }
  EXPECT_TRUE(std::filesystem::is_empty(LockFolder()));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "SETTINGS"));
}

TEST_F(Startup, RefusesMissingOrBadSettings) {
  auto missing = Start({"USDT", "BTC", "BINANCE", "L"});
  EXPECT_EQ(missing->WaitForExit(), 2);
  EXPECT_EQ(missing->Output(),
            " ! ERROR > settings file \"SETTINGS/USDT_BTC_BINANCE_L.ini\" is missing LoadSettings\n");

  WriteSettings("USDT_BTC_BINANCE_L", SettingsText("OneWay", "0,5"));
  auto bad = Start({"USDT", "BTC", "BINANCE", "L"});
  EXPECT_EQ(bad->WaitForExit(), 2);
  EXPECT_NE(bad->Output().find("section [SETTINGS], key FIRST_STEP: \"0,5\" is an invalid float"), std::string::npos)
      << bad->Output();
  EXPECT_TRUE(std::filesystem::is_empty(LockFolder()));
}

// Gate serves no 2h candles: an RSI filter on them would never signal, so the bot does not
// start. With the filter off the interval does not matter.
TEST_F(Startup, RefusesAnRsiIntervalGateLacks) {
  const std::string rsi = "[INDICATOR]\nENABLED_RSI=1\n[RSI]\nCB_TIME_FRAME=2h\n";
  WriteSettings("USDT_BTC_GATE_L", SettingsText("OneWay", "1") + rsi);
  auto bot = Start({"USDT", "BTC", "GATE", "L"});
  EXPECT_EQ(bot->WaitForExit(), 2);
  EXPECT_NE(bot->Output().find("key CB_TIME_FRAME: \"2h\" is not a candle interval GATE reads"), std::string::npos)
      << bot->Output();
  EXPECT_TRUE(std::filesystem::is_empty(LockFolder()));
}

TEST_F(Startup, TitleAndBannerOnAConsole) {
  WriteSettings("USDT_BTC_BINANCE_L", SettingsText("OneWay", "1"));
  auto bot = Start({"USDT", "BTC", "BINANCE", "L"}, /*terminal=*/true);
  const std::string expected = "\x1b]0;USDT BTC BINANCE L\x07"
                               "\x1b[96m" + kRule + "\x1b[0m\r\n"
                               "\x1b[92m Vexlor \x1b[0m\r\n"
                               "\x1b[96m" + kRule + "\x1b[0m\r\n";
  ASSERT_TRUE(bot->WaitForOutput(expected)) << bot->Output();
  EXPECT_TRUE(bot->Output().starts_with(expected)) << bot->Output();
  bot->Signal(SIGTERM);  // a stop signal ends the run with 0, wherever it waits
  EXPECT_EQ(bot->WaitForExit(), 0);
}

TEST_F(Startup, SecondInstanceEndsSilentlyWhileTheFirstRuns) {
  WriteSettings("USDT_BTC_BINANCE_L", SettingsText("OneWay", "1"));
  WriteSettings("usdt_btc_BINANCE_L", SettingsText("OneWay", "1"));
  const std::string banner = kRule + "\n Vexlor \n" + kRule + "\n";
  auto first = Start({"USDT", "BTC", "BINANCE", "L"});
  ASSERT_TRUE(first->WaitForOutput(banner)) << first->Output();

  auto second = Start({"USDT", "BTC", "BINANCE", "L"});
  EXPECT_EQ(second->WaitForExit(), 0);
  EXPECT_EQ(second->Output(), "");
  EXPECT_TRUE(first->Running());

  // Differs only in letter case: another pair, another instance.
  auto other_case = Start({"usdt", "btc", "BINANCE", "L"});
  EXPECT_TRUE(other_case->WaitForOutput(banner)) << other_case->Output();

  for (ChildProcess* bot : {first.get(), other_case.get()}) {
    bot->Signal(SIGTERM);
    EXPECT_EQ(bot->WaitForExit(), 0);
  }
  // The lock goes with the process: the pair starts again at once.
  auto restart = Start({"USDT", "BTC", "BINANCE", "L"});
  EXPECT_TRUE(restart->WaitForOutput(banner)) << restart->Output();
}

// The start's first read keeps failing (no exchange answers); API.ini edited meanwhile is
// read again at the next repeat, before any pass: here the edit is a host the bot refuses,
// which it says.
TEST_F(Startup, ReadsApiIniAgainBetweenTheRepeatsOfAFailedRead) {
  WriteSettings("USDT_BTC_BINANCE_L", SettingsText("OneWay", "1"));
  auto bot = Start({"USDT", "BTC", "BINANCE", "L"});
  ASSERT_TRUE(bot->WaitForOutput("LoadAllOrdersBinance\n >>> LoadAllOrdersBinance\n")) << bot->Output();
  WriteFileBytes(dir_.Path() / "API.ini", "[HOSTS]\nBINANCE=http://example.com\n");
  EXPECT_TRUE(bot->WaitForOutput("\"http://example.com\" is not an https URL")) << bot->Output();
  bot->Signal(SIGTERM);
  EXPECT_EQ(bot->WaitForExit(), 0);
}

// A lock file of another user in the lock folder (a shared /tmp without XDG_RUNTIME_DIR)
// refuses the start in one line; it is not taken for a second instance of ours.
TEST_F(Startup, LockFileOfAnotherUserRefusesTheStart) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  WriteSettings("USDT_BTC_BINANCE_L", SettingsText("OneWay", "1"));
  const std::string path = (LockFolder() / "vexlor-USDT-BTC%20BINANCE%20L.lock").string();
  const int planted = open(path.c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(planted, 0);
  ASSERT_EQ(fchown(planted, 65534, 65534), 0);
  ASSERT_EQ(flock(planted, LOCK_EX | LOCK_NB), 0);

  auto bot = Start({"USDT", "BTC", "BINANCE", "L"});
  EXPECT_EQ(bot->WaitForExit(), 1);
  EXPECT_EQ(bot->Output(), " ! ERROR > single-instance lock: lock file \"" + path +
                               "\" belongs to another user (uid 65534)\n");
  close(planted);
}

// A key file that others can read is named after the banner; the bot still starts.
TEST_F(Startup, KeyFileReadableByOthersIsNamedAtStart) {
  WriteSettings("USDT_BTC_BINANCE_L", SettingsText("OneWay", "1"));
  const std::string banner = kRule + "\n Vexlor \n" + kRule + "\n";
  const std::string warning =
      " ! WARNING > key file \"API.ini\" can be read by other users (mode 0644): chmod 600 API.ini\n";
  for (const mode_t mode : {0644, 0600}) {
    ASSERT_EQ(chmod((dir_.Path() / "API.ini").c_str(), mode), 0);
    auto bot = Start({"USDT", "BTC", "BINANCE", "L"});
    ASSERT_TRUE(bot->WaitForOutput(banner + (mode == 0644 ? warning : "") + " >>> ")) << bot->Output();
    bot->Signal(SIGTERM);
    EXPECT_EQ(bot->WaitForExit(), 0);
  }
}

TEST_F(Startup, FailureLineWaitsForEnterTwiceAndExitsNonZero) {
  // The futures engine refuses an unknown position mode before it sends anything.
  WriteSettings("USDT_BTC_BINANCE_F_L", SettingsText("Sideways", "1"));
  auto bot = Start({"USDT", "BTC", "BINANCE_F", "L"}, /*terminal=*/true);
  const std::string failure = "\x1b[91m ! ERROR > POSITION_MODE must be \"OneWay\" or \"Hedge\", not \"Sideways\"";
  ASSERT_TRUE(bot->WaitForOutput(" BOT FAILED contact me ")) << bot->Output();
  ASSERT_TRUE(bot->WaitForOutput("\x1b[0m\r\n"));
  const std::string& output = bot->Output();
  const size_t line = output.find(failure);
  ASSERT_NE(line, std::string::npos) << output;
  const size_t contact = output.find(" BOT FAILED contact me ", line) + std::string(" BOT FAILED contact me ").size();
  EXPECT_GT(output.find("\x1b[0m\r\n", contact), contact) << "a contact address follows";

  for (int enter = 0; enter < 2; ++enter) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(bot->Running()) << "waits for Enter " << enter + 1;
    bot->Write("\n");
  }
  EXPECT_EQ(bot->WaitForExit(), 1);
}

}  // namespace
