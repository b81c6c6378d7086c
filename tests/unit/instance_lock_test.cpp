#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Without XDG_RUNTIME_DIR the lock lives in a folder every user can write to: a lock file
// that another user made (and holds) must not pass for a second instance of ours.
TEST_F(InstanceLock, RefusesALockFileOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string path = InstanceLockPath("USDT-BTC BINANCE L");
  const int planted = open(path.c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(planted, 0);
  ASSERT_EQ(fchmod(planted, 0666), 0);
  ASSERT_EQ(fchown(planted, 65534, 65534), 0);
  ASSERT_EQ(flock(planted, LOCK_EX | LOCK_NB), 0);

  const InstanceLockResult result = AcquireInstanceLock("USDT-BTC BINANCE L");
  EXPECT_EQ(result.status, InstanceLockStatus::kFailed);
  EXPECT_EQ(result.fd, -1);
  EXPECT_EQ(result.error, "lock file \"" + path + "\" belongs to another user (uid 65534)");
  close(planted);
}

TEST(InstanceLockFolder, FallsBackToTmp) {
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(InstanceLockPath("A-B GATE L"), "/tmp/vexlor-A-B%20GATE%20L.lock");
}

}  // namespace
