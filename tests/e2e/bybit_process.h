// What the Bybit e2e tests share: exchange-sim with its v5 venue set up from control
// commands, API.ini pointing at it, the bot started in a scratch folder, and STOP set as a
// user sets it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "sim/sim_client.h"
#include "unit/scratch_dir.h"

class BybitProcess {
 protected:
  // Starts the venue with `setup` (a JSON array of control commands) and writes API.ini and
  // the pair's settings file.
  void StartExchange(const std::string& setup, const std::string& settings_path, const std::string& settings) {
    const auto& folder = dir_.Path();
    std::filesystem::create_directory(folder / "run");
    std::filesystem::create_directory(folder / "SETTINGS");
    WriteFileBytes(folder / "setup.json", setup);
    sim_process_ = std::make_unique<ChildProcess>(
        EXCHANGE_SIM_BIN,
        std::vector<std::string>{"--venue", "bybit", "--ca-out", (folder / "ca").string(), "--setup",
                                 (folder / "setup.json").string()},
        ChildOptions{});
    ASSERT_TRUE(sim_process_->WaitForOutput("ready\n")) << sim_process_->Output();
    const std::string& out = sim_process_->Output();
    const size_t start = out.find("bybit ") + 6;
    const std::string url = out.substr(start, out.find('\n', start) - start);
    const std::string ca_file = (folder / "ca" / "ca.pem").string();
    sim_ = std::make_unique<vexlor::sim::SimControl>(url, ca_file);
    WriteFileBytes(folder / "API.ini", "[API_KEY]\nBYBIT_KEY=" + std::string(vexlor::sim::kDocApiKey) +
                                           "\n[API_SECRET]\nSECRET_BYBIT=" + vexlor::sim::kDocApiSecret +
                                           "\n[HOSTS]\nBYBIT=" + url + "\nCA_FILE=" + ca_file + "\n");
    settings_path_ = folder / settings_path;
    WriteFileBytes(settings_path_, settings);
  }

  std::unique_ptr<ChildProcess> StartBot(const std::vector<std::string>& parameters) {
    ChildOptions options;
    options.working_directory = dir_.Path().string();
    options.environment = {{"XDG_RUNTIME_DIR", (dir_.Path() / "run").string()}, {"NO_COLOR", "1"}};
    auto bot = std::make_unique<ChildProcess>(VEXLOR_BIN, parameters, options);
    bot->CloseInput();  // the wait for Enter at the end returns at once
    return bot;
  }

  // Reads the bot's output for a while (a bot whose output is not read would block).
  static void Watch(ChildProcess& bot, std::chrono::milliseconds time = std::chrono::milliseconds(20)) {
    bot.WaitForOutput("\x01", time);
  }

  // Drives the market with `drive` until it says the cycle is through, at most 60 s.
  void DriveUntil(ChildProcess& bot, const std::function<bool()>& drive) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!drive() && std::chrono::steady_clock::now() < deadline) Watch(bot, std::chrono::milliseconds(5));
  }

  // Sets STOP=1 with an editor's write-and-rename until the bot has ended (an edit between
  // the bot's read and write of its run state is lost, so it is made again); the bot's last
  // words are `stopped_line`.
  void StopBot(ChildProcess& bot, const std::string& stopped_line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (bot.Running() && std::chrono::steady_clock::now() < deadline) {
      std::string text = ReadFileBytes(settings_path_);
      if (const size_t at = text.find("\nSTOP=0\n"); at != std::string::npos) {
        text.replace(at, 8, "\nSTOP=1\n");
        WriteFileBytes(settings_path_.string() + ".editor", text);
        std::filesystem::rename(settings_path_.string() + ".editor", settings_path_);
      }
      Watch(bot, std::chrono::milliseconds(200));
    }
    EXPECT_EQ(bot.WaitForExit(std::chrono::seconds(5)), 0) << bot.Output();
    EXPECT_NE(bot.Output().find(stopped_line), std::string::npos) << bot.Output();
  }

  ScratchDir dir_;
  std::unique_ptr<ChildProcess> sim_process_;
  std::unique_ptr<vexlor::sim::SimControl> sim_;
  std::filesystem::path settings_path_;
};
