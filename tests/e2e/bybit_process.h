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
#include "sim_process.h"
#include "sim/sim_client.h"
#include "unit/scratch_dir.h"

class BybitProcess {
 protected:
  // Starts the venue with `setup` (a JSON array of control commands) and writes API.ini and
  // the pair's settings file.
  void StartExchange(const std::string& setup, const std::string& settings_path, const std::string& settings) {
    const auto& folder = dir_.Path();
    std::filesystem::create_directory(folder / "SETTINGS");
    ASSERT_NO_FATAL_FAILURE(StartSimProcess(folder, "bybit", setup, sim_process_));
    sim_ = std::make_unique<vexlor::sim::SimControl>(sim_process_.url, sim_process_.ca_file);
    WriteApiIni(folder, {"BYBIT_KEY", "SECRET_BYBIT", "BYBIT"}, sim_process_);
    settings_path_ = folder / settings_path;
    WriteFileBytes(settings_path_, settings);
  }

  std::unique_ptr<ChildProcess> StartBot(const std::vector<std::string>& parameters) {
    auto bot = StartBotProcess(dir_.Path(), parameters, "1");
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
    SetStopAsAnEditor(bot, settings_path_);
    EXPECT_EQ(bot.WaitForExit(std::chrono::seconds(5)), 0) << bot.Output();
    EXPECT_NE(bot.Output().find(stopped_line), std::string::npos) << bot.Output();
  }

  ScratchDir dir_;
  SimProcess sim_process_;
  std::unique_ptr<vexlor::sim::SimControl> sim_;
  std::filesystem::path settings_path_;
};
