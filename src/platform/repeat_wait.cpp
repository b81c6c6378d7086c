#include "platform/repeat_wait.h"

#include <algorithm>

#include "platform/stop_signal.h"

namespace {

constexpr int64_t kShortestMs = 100;
constexpr int64_t kLongestMs = 30000;

void (*between_repeats_hook)() = nullptr;

}  // namespace

void SetBetweenRepeatsHook(void (*hook)()) { between_repeats_hook = hook; }

int64_t RepeatBackoff::NextDelayMs(int64_t base_ms) const {
  if (last_ms_ == 0) return std::max(base_ms, kShortestMs);
  return std::min(last_ms_ * 2, kLongestMs);
}

int64_t RepeatBackoff::Advance(int64_t base_ms) {
  last_ms_ = NextDelayMs(base_ms);
  return last_ms_;
}

void RepeatBackoff::Wait(int64_t base_ms) {
  last_ms_ = NextDelayMs(base_ms);
  SleepUntilStopped(last_ms_);
  if (between_repeats_hook != nullptr) between_repeats_hook();
}
