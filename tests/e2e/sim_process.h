// What the e2e tests share to run the bot as a process against the exchange-sim program:
// the simulator serving one venue from a scratch folder, API.ini pointing an exchange of
// the bot at it with the documented key pair, and the bot started in that folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "sim/sim_client.h"
#include "unit/scratch_dir.h"

// exchange-sim serving one venue: the running program, where the venue answers and the
// authority its certificate is signed by.
struct SimProcess {
  std::unique_ptr<ChildProcess> program;
  std::string url;
  std::string ca_file;
};

// Starts exchange-sim in `folder` with the venue `kind`, its authority written to
// folder/ca and, when `setup` is given (a JSON array of control commands), the venue set up
// from it; returns once the venue is ready.
inline void StartSimProcess(const std::filesystem::path& folder, const std::string& kind, const std::string& setup,
                            SimProcess& sim) {
  std::vector<std::string> arguments{"--venue", kind, "--ca-out", (folder / "ca").string()};
  if (!setup.empty()) {
    WriteFileBytes(folder / "setup.json", setup);
    arguments.insert(arguments.end(), {"--setup", (folder / "setup.json").string()});
  }
  ChildOptions options;
  options.working_directory = folder.string();
  sim.program = std::make_unique<ChildProcess>(EXCHANGE_SIM_BIN, arguments, options);
  ASSERT_TRUE(sim.program->WaitForOutput("ready\n")) << sim.program->Output();
  std::istringstream lines(sim.program->Output());
  std::string served;
  lines >> served >> sim.url;
  ASSERT_EQ(served, kind);
  sim.ca_file = (folder / "ca" / "ca.pem").string();
}

// The names an exchange's key, secret and host have in API.ini.
struct ApiIniNames {
  std::string key, secret, host;
};

// API.ini in `folder`: the simulator's key pair under the exchange's names, and its venue
// as the exchange's host with the authority to trust.
inline void WriteApiIni(const std::filesystem::path& folder, const ApiIniNames& names, const SimProcess& sim) {
  WriteFileBytes(folder / "API.ini", "[API_KEY]\n" + names.key + "=" + vexlor::sim::kDocApiKey + "\n[API_SECRET]\n" +
                                         names.secret + "=" + vexlor::sim::kDocApiSecret + "\n[HOSTS]\n" + names.host +
                                         "=" + sim.url + "\nCA_FILE=" + sim.ca_file + "\n");
}

// The bot started in `folder` with `arguments`, its lock file in folder/run and NO_COLOR set
// to `no_color` (an empty value leaves it unset).
inline std::unique_ptr<ChildProcess> StartBotProcess(const std::filesystem::path& folder,
                                                     const std::vector<std::string>& arguments,
                                                     const std::string& no_color) {
  std::filesystem::create_directory(folder / "run");
  ChildOptions options;
  options.working_directory = folder.string();
  options.environment = {{"XDG_RUNTIME_DIR", (folder / "run").string()}, {"NO_COLOR", no_color}};
  return std::make_unique<ChildProcess>(VEXLOR_BIN, arguments, options);
}

// Reads the bot's output (a bot whose output is not read would block) until the simulator
// holds a request; false when none is held within `limit` or the bot has ended.
inline bool WaitUntilHeld(ChildProcess& bot, const vexlor::sim::SimControl& sim,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (sim.HeldRequests().empty()) {
    if (std::chrono::steady_clock::now() > deadline || !bot.Running()) return false;
    bot.WaitForOutput("\x01", std::chrono::milliseconds(20));
  }
  return true;
}

// Sets STOP=1 in the settings file at `path` as a user does, with an editor that writes a
// new file and renames it over the old one, until the bot has ended (at most 60 s). An edit
// that lands in the instant between the bot's read and write of its run state is lost (the
// bot's save writes back what it read), so the edit is made again until the bot has seen it.
inline void SetStopAsAnEditor(ChildProcess& bot, const std::filesystem::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (bot.Running() && std::chrono::steady_clock::now() < deadline) {
    std::string text = ReadFileBytes(path);
    if (const size_t at = text.find("\nSTOP=0\n"); at != std::string::npos) {
      text.replace(at, 8, "\nSTOP=1\n");
      WriteFileBytes(path.string() + ".editor", text);
      std::filesystem::rename(path.string() + ".editor", path);
    }
    bot.WaitForOutput("\x01", std::chrono::milliseconds(200));  // reads the bot's output meanwhile
  }
}
