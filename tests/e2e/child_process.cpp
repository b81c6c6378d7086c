#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The test's environment with the overrides applied, as "NAME=value" texts.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!overrides.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : overrides)
    if (!value.empty()) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> PointerArray(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(const ChildOptions& options, char* const* argv, char* const* envp) {
  if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) _exit(126);
  execve(argv[0], argv, envp);
  _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const ChildOptions& options) {
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_texts = ChildEnvironment(options.environment);
  const std::vector<char*> argv = PointerArray(argv_texts);
  const std::vector<char*> envp = PointerArray(env_texts);

  if (options.terminal) {
    int master = -1;
    pid_ = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid_ == 0) ExecChild(options, argv.data(), envp.data());
    fcntl(master, F_SETFD, FD_CLOEXEC);
    input_fd_ = master;
    output_fd_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
    return;
  }
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    ExecChild(options, argv.data(), envp.data());
  }
  close(input[0]);
  close(output[1]);
  input_fd_ = input[1];
  output_fd_ = output[0];
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
  if (input_fd_ >= 0) close(input_fd_);
  if (output_fd_ >= 0) close(output_fd_);
}

bool ChildProcess::ReadSome(std::chrono::milliseconds limit) {
  if (output_ended_) return false;
  pollfd poll_fd{output_fd_, POLLIN, 0};
  const int ready = poll(&poll_fd, 1, static_cast<int>(limit.count()));
  if (ready <= 0) return true;
  char buffer[4096];
  const ssize_t n = read(output_fd_, buffer, sizeof buffer);
  if (n > 0) {
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  // End of a pipe, or EIO once a pseudo-terminal's last user has gone.
  output_ended_ = true;
  return false;
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit, size_t from) {
  const auto deadline = Clock::now() + limit;
  while (output_.find(text, from) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !ReadSome(std::min(left, std::chrono::milliseconds(100)))) break;
  }
  return output_.find(text, from) != std::string::npos;
}

void ChildProcess::Write(const std::string& bytes) {
  if (::write(input_fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error(std::string("write to child: ") + std::strerror(errno));
}

void ChildProcess::CloseInput() {
  close(input_fd_);
  input_fd_ = -1;
}

void ChildProcess::Signal(int signal_number) { kill(pid_, signal_number); }

void ChildProcess::Reap(int options) {
  if (status_) return;
  int status = 0;
  if (waitpid(pid_, &status, options) == pid_) status_ = status;
}

bool ChildProcess::Running() {
  Reap(WNOHANG);
  return !status_;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Running() && Clock::now() < deadline) {
    if (!ReadSome(std::chrono::milliseconds(20))) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (Running()) {
    kill(pid_, SIGKILL);
    Reap(0);
    return std::nullopt;
  }
  DrainOutput();
  return WIFEXITED(*status_) ? std::optional<int>(WEXITSTATUS(*status_)) : std::nullopt;
}

void ChildProcess::DrainOutput() {
  while (!output_ended_) {
    pollfd poll_fd{output_fd_, POLLIN, 0};
    if (poll(&poll_fd, 1, 50) <= 0) return;
    ReadSome(std::chrono::milliseconds(0));
  }
}
