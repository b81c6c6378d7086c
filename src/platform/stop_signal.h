// SIGINT, SIGTERM and SIGHUP only raise a flag; the bot ends at its next safe point (the
// start of a pass, the wait between repeats of a failed read, or right before an order is
// created), never between an order the exchange accepted and the save that records it.
#pragma once

#include <cstdint>

void InstallStopSignalHandlers();
bool StopRequested();
// Ends the process with exit code 0 when a stop signal has arrived.
void ExitIfStopRequested();
// Sleeps `ms` milliseconds in short slices and is a safe point throughout: once a stop
// signal has arrived the process ends within a slice (exit 0). Nothing for ms <= 0, except
// the check itself.
void SleepUntilStopped(int64_t ms);
