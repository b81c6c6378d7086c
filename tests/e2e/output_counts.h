// Reading a bot's console output by counting: how often a text appeared, the count a status
// line printed last, and a wait until a text has appeared often enough.
#pragma once

#include <chrono>
#include <string>

#include "child_process.h"

inline size_t CountOf(const std::string& text, const std::string& part, size_t from = 0) {
  size_t count = 0;
  for (size_t at = text.find(part, from); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The number after `label` on the last line that carries it, or -1.
inline int LastCount(const std::string& output, const std::string& label) {
  const size_t at = output.rfind(label);
  if (at == std::string::npos) return -1;
  return std::stoi(output.substr(at + label.size()));
}

// Reads the process's output until `part` has appeared `count` times after `from`, the time
// is up or the process has ended; true when it appeared that often.
inline bool WaitForCount(ChildProcess& process, const std::string& part, size_t count, size_t from = 0,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (CountOf(process.Output(), part, from) < count) {
    if (std::chrono::steady_clock::now() > deadline || !process.Running())
      return CountOf(process.Output(), part, from) >= count;
    process.WaitForOutput("\x01", std::chrono::milliseconds(20));  // reads what arrives meanwhile
  }
  return true;
}
