// A simulator's temporary folder holds only the CA certificate the clients trust, and
// nothing of it is left once the server or its whole process has ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/sim_client.h"

namespace {

using vexlor::sim::SimServer;

std::vector<std::string> FolderContents(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

TEST(SimServerTemporaryFolder, HoldsOnlyTheCaCertificateAndGoesWithTheServer) {
  std::filesystem::path folder;
  {
    SimServer sim;
    folder = std::filesystem::path(sim.CaFile()).parent_path();
    EXPECT_EQ(FolderContents(folder), std::vector<std::string>{"ca.pem"});
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A test program that ends through exit() never destroys its servers; their folders go
// with the process all the same.
TEST(SimServerTemporaryFolder, GoesWithAProcessThatEndsWithoutDestroyingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from the start; it tells the folder through a file named
  // after the process that waits for it.
  const auto report_of = [](pid_t waiting) {
    return std::filesystem::temp_directory_path() / ("vexlor-sim-folder-of-" + std::to_string(waiting));
  };
  EXPECT_EXIT(
      {
        static SimServer* kept = new SimServer();
        std::ofstream(report_of(getppid())) << std::filesystem::path(kept->CaFile()).parent_path().string();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream report(report_of(getpid()));
  std::string folder;
  std::getline(report, folder);
  std::filesystem::remove(report_of(getpid()));
  ASSERT_FALSE(folder.empty());
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

}  // namespace
