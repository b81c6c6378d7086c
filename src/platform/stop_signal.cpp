#include "platform/stop_signal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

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
