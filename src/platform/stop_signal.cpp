#include "platform/stop_signal.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <thread>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

// Short enough that a stopped bot ends promptly, long enough to cost nothing.
constexpr int64_t kSliceMs = 50;

void OnStopSignal(int) { stop_requested = 1; }

}  // namespace

void InstallStopSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

bool StopRequested() { return stop_requested != 0; }

void ExitIfStopRequested() {
  if (!StopRequested()) return;
  std::fflush(stdout);
  std::exit(0);
}

void SleepUntilStopped(int64_t ms) {
  for (int64_t slept = 0; slept < ms; slept += kSliceMs) {
    ExitIfStopRequested();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSliceMs, ms - slept)));
  }
  ExitIfStopRequested();
}
