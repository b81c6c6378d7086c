// The wait before each repeat of a failed read. The first wait lasts the base delay (at
// least 100 ms), each further consecutive one twice as long as the one before but at
// most 30 s, so a lasting failure (a wrong setting, an unknown symbol, a ban, a rate
// limit) never becomes a request flood. A fresh object starts again at the base delay.
#pragma once

#include <cstdint>

class RepeatBackoff {
 public:
  // Sleeps for the next delay. The wait is a safe point for a stop signal: the process
  // ends there (exit 0) once one has arrived.
  void Wait(int64_t base_ms);
  // The delay the next Wait sleeps, without sleeping.
  int64_t NextDelayMs(int64_t base_ms) const;
  // Takes the next delay without sleeping, for a wait that is kept elsewhere.
  int64_t Advance(int64_t base_ms);

 private:
  int64_t last_ms_ = 0;
};
