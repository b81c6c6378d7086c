// The wait before each repeat of a failed read. The first wait lasts the base delay (at
// least 100 ms), each further consecutive one twice as long as the one before but at
// most 30 s, so a lasting failure (a wrong setting, an unknown symbol, a ban, a rate
// limit) never becomes a request flood. A fresh object starts again at the base delay.
// After each wait the program's between-repeats hook runs, so that what the user fixed in
// the meantime takes effect at the repeat itself.
#pragma once

#include <cstdint>

// What runs after every repeat wait: the bot reads API.ini and its settings again. Set
// once at start, as the stop signal handlers are; without one (the screener) nothing runs.
void SetBetweenRepeatsHook(void (*hook)());

class RepeatBackoff {
 public:
  // Sleeps for the next delay, then runs the between-repeats hook. The wait is a safe
  // point for a stop signal: the process ends there (exit 0) once one has arrived.
  void Wait(int64_t base_ms);
  // The delay the next Wait sleeps, without sleeping.
  int64_t NextDelayMs(int64_t base_ms) const;
  // Takes the next delay without sleeping, for a wait that is kept elsewhere.
  int64_t Advance(int64_t base_ms);

 private:
  int64_t last_ms_ = 0;
};
