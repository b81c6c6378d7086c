// One process per instance name: an exclusive lock on a file in $XDG_RUNTIME_DIR (else
// /tmp) whose name is derived from the instance name. The kernel frees the lock when the
// process ends in any way, so a crashed bot never blocks its restart.
#pragma once

#include <string>
#include <string_view>

enum class InstanceLockStatus {
  kAcquired,         // this process is the instance
  kHeldByAnother,    // another live process holds the same instance name
  kFailed,           // the lock could not be checked, or its file belongs to another user;
                     // the caller must not go on
};

struct InstanceLockResult {
  InstanceLockStatus status;
  int fd;             // the lock's file descriptor when acquired, else -1; keep it open
  std::string error;  // why it failed
};

// Names that differ in any character, letter case included, are different instances.
InstanceLockResult AcquireInstanceLock(std::string_view instance_name);

// Path of the lock file for an instance name.
std::string InstanceLockPath(std::string_view instance_name);
