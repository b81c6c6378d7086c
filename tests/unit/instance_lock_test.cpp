#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "scratch_dir.h"

namespace {

class InstanceLock : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

  ScratchDir dir_;
};

// flock locks belong to an open file, so a second open in this process stands in for a
// second process.
TEST_F(InstanceLock, SecondHolderOfTheSameNameIsRefused) {
  const InstanceLockResult first = AcquireInstanceLock("USDT-BTC BINANCE L");
  ASSERT_EQ(first.status, InstanceLockStatus::kAcquired) << first.error;
  EXPECT_GE(first.fd, 0);
  const InstanceLockResult second = AcquireInstanceLock("USDT-BTC BINANCE L");
  EXPECT_EQ(second.status, InstanceLockStatus::kHeldByAnother);
  EXPECT_EQ(second.fd, -1);

  for (const char* other : {"usdt-btc BINANCE L", "USDT-BTC BINANCE S", "USDT-BTC BINANCE_F L"}) {
    const InstanceLockResult result = AcquireInstanceLock(other);
    EXPECT_EQ(result.status, InstanceLockStatus::kAcquired) << other;
    close(result.fd);
  }

  close(first.fd);  // the process end frees it the same way
  const InstanceLockResult again = AcquireInstanceLock("USDT-BTC BINANCE L");
  EXPECT_EQ(again.status, InstanceLockStatus::kAcquired);
  close(again.fd);
}

TEST_F(InstanceLock, NameCannotLeaveTheLockFolder) {
  const std::string path = InstanceLockPath("../x/y .. z%");
  EXPECT_EQ(std::filesystem::path(path).parent_path(), dir_.Path());
  EXPECT_EQ(std::filesystem::path(path).filename(), "vexlor-%2E%2E%2Fx%2Fy%20%2E%2E%20z%25.lock");
  const InstanceLockResult result = AcquireInstanceLock("../x/y .. z%");
  EXPECT_EQ(result.status, InstanceLockStatus::kAcquired) << result.error;
  close(result.fd);
}

TEST_F(InstanceLock, FailsClosedWhenTheLockCannotBeMade) {
  setenv("XDG_RUNTIME_DIR", (dir_.Path() / "missing").c_str(), 1);
  const InstanceLockResult result = AcquireInstanceLock("USDT-BTC BINANCE L");
  EXPECT_EQ(result.status, InstanceLockStatus::kFailed);
  EXPECT_EQ(result.fd, -1);
  EXPECT_NE(result.error.find("missing"), std::string::npos) << result.error;
}

TEST(InstanceLockFolder, FallsBackToTmp) {
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(InstanceLockPath("A-B GATE L"), "/tmp/vexlor-A-B%20GATE%20L.lock");
}

}  // namespace
