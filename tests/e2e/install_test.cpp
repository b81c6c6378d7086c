// The install rules: `cmake --install` of this build into a scratch prefix puts the two
// programs, and nothing else, into its bin folder, and both run from there.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>
#include <string>

#include "child_process.h"
#include "unit/scratch_dir.h"

namespace {

class InstalledPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    ChildProcess install(CMAKE_COMMAND_BIN, {"--install", BUILD_DIR, "--prefix", Prefix().string()}, {});
    ASSERT_EQ(install.WaitForExit(std::chrono::seconds(60)), 0) << install.Output();
    std::filesystem::create_directory(WorkFolder());
  }

  std::filesystem::path Prefix() const { return dir_.Path() / "prefix"; }
  std::filesystem::path WorkFolder() const { return dir_.Path() / "work"; }

  ChildOptions InWorkFolder() const {
    ChildOptions options;
    options.working_directory = WorkFolder().string();
    options.environment = {{"XDG_RUNTIME_DIR", WorkFolder().string()}, {"NO_COLOR", ""}};
    return options;
  }

  ScratchDir dir_;
};

TEST_F(InstalledPrograms, AreTheBotAndTheScreenerInBinAndNothingElse) {
  std::set<std::filesystem::path> installed;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Prefix()))
    if (!entry.is_directory()) installed.insert(std::filesystem::relative(entry.path(), Prefix()));
  EXPECT_EQ(installed, (std::set<std::filesystem::path>{"bin/screener", "bin/vexlor"}));
  for (const char* program : {"bin/screener", "bin/vexlor"}) {
    const auto permissions = std::filesystem::status(Prefix() / program).permissions();
    EXPECT_NE(permissions & std::filesystem::perms::others_exec, std::filesystem::perms::none) << program;
  }
}

// Without its third and fourth parameter the bot ends at once, silently; with all four it
// looks for the pair's settings file in the folder it was started in.
TEST_F(InstalledPrograms, TheBotRuns) {
  ChildProcess no_parameters((Prefix() / "bin/vexlor").string(), {}, InWorkFolder());
  EXPECT_EQ(no_parameters.WaitForExit(), 0);
  EXPECT_EQ(no_parameters.Output(), "");

  ChildProcess pair((Prefix() / "bin/vexlor").string(), {"USDT", "BTC", "BINANCE", "L"}, InWorkFolder());
  EXPECT_EQ(pair.WaitForExit(), 2);
  EXPECT_EQ(pair.Output(), " ! ERROR > settings file \"SETTINGS/USDT_BTC_BINANCE_L.ini\" is missing LoadSettings\n");
}

// An empty SCREENER section: the screener shows the default settings and reads Bybit's
// perpetuals, here from a closed loopback port, so the read fails without a word and is
// repeated until the screener is ended.
TEST_F(InstalledPrograms, TheScreenerRunsOnTheDefaultSettings) {
  WriteFileBytes(WorkFolder() / "API.ini", "[HOSTS]\nBYBIT=http://127.0.0.1:1\n[SCREENER]\n");
  ChildProcess screener((Prefix() / "bin/screener").string(), {}, InWorkFolder());
  screener.CloseInput();
  ASSERT_TRUE(screener.WaitForOutput(" Percent : 1\n")) << screener.Output();
  EXPECT_EQ(screener.Output(),
            " Length : 5\n Period : 1h\n RSI IN : 15\n Min volome pair : 1000000\n Percent : 1\n");
  EXPECT_TRUE(screener.Running());
  screener.Signal(SIGTERM);
  screener.WaitForExit();
}

}  // namespace
