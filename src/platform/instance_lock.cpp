#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/number_text.h"

namespace {

std::string LockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && runtime[0] != '\0' ? runtime : "/tmp";
}

bool IsPlainNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

// Percent-escapes everything but letters, digits, '_' and '-': blanks, slashes and dots
// cannot change the folder, and two names give one file only when they are equal.
std::string EscapeName(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : name) {
    if (IsPlainNameChar(c)) {
      escaped.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      escaped.push_back('%');
      escaped.push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 0x0F]);
    }
  }
  return escaped;
}

}  // namespace

std::string InstanceLockPath(std::string_view instance_name) {
  return LockFolder() + "/vexlor-" + EscapeName(instance_name) + ".lock";
}

InstanceLockResult AcquireInstanceLock(std::string_view instance_name) {
  const std::string path = InstanceLockPath(instance_name);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return {InstanceLockStatus::kFailed, -1, "cannot open lock file \"" + path + "\": " + std::strerror(errno)};
  // In a folder that every user can write to (/tmp), another user may have made the file
  // and may hold it: that is no instance of ours, and must not end this start in silence.
  struct stat file {};
  std::string refusal;
  if (fstat(fd, &file) != 0)
    refusal = "cannot check lock file \"" + path + "\": " + std::strerror(errno);
  else if (file.st_uid != geteuid())
    refusal = "lock file \"" + path + "\" belongs to another user (uid " + FormatInt(file.st_uid) + ")";
  if (!refusal.empty()) {
    close(fd);
    return {InstanceLockStatus::kFailed, -1, refusal};
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return {InstanceLockStatus::kAcquired, fd, ""};
  const int error = errno;
  close(fd);
  if (error == EWOULDBLOCK) return {InstanceLockStatus::kHeldByAnother, -1, ""};
  return {InstanceLockStatus::kFailed, -1, "cannot lock \"" + path + "\": " + std::strerror(error)};
}
