// A program under test as a real process: its own working directory and environment,
// stdin to write to, and stdout and stderr read together. With `terminal` it runs on a
// pseudo-terminal, so it sees a console (colours, title) and its "\n" arrives as "\r\n".
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ChildOptions {
  std::string working_directory;
  // Added to (or replacing) the test's environment; an empty value removes the variable.
  std::map<std::string, std::string> environment;
  bool terminal = false;
};

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments, const ChildOptions& options);
  ~ChildProcess();  // kills the process if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads output until `text` has appeared at or after offset `from` of the output, or the
  // time is up; true when it appeared.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20),
                     size_t from = 0);
  // Everything read so far.
  const std::string& Output() const { return output_; }

  void Write(const std::string& bytes);
  void CloseInput();
  void Signal(int signal_number);

  // True while the process has not ended.
  bool Running();
  // Waits for the end, reading the rest of the output. The exit code, or nothing when it
  // did not end in time (it is then killed) or ended through a signal.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  // Reads what is available within `limit`; false at end of output.
  bool ReadSome(std::chrono::milliseconds limit);
  // After the end: reads what is left without waiting for more.
  void DrainOutput();
  void Reap(int options);

  pid_t pid_ = -1;
  int input_fd_ = -1;
  int output_fd_ = -1;
  bool output_ended_ = false;
  std::optional<int> status_;
  std::string output_;
};
