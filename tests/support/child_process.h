// A program run as a child of a test: its command, folder, environment, standard streams and
// open-file limit in; its end out. Whatever the test does, the child ends with the object.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/poll_until.h"

extern char** environ;

namespace ostrel::support {

// Where one standard stream of the child goes: a descriptor the test holds (a pipe, a
// terminal), else a file made afresh, else /dev/null.
struct ChildStream {
  int descriptor = -1;
  std::string file{};
};

struct ChildSetup {
  std::string folder{};  // the child's working folder; empty: the test's own
  // Variables set for the child (a value) or taken from it (none); the rest it inherits.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment{};
  ChildStream in{}, out{}, err{};
  // RLIMIT_NOFILE's soft and hard limits in the child, as a shell's ulimit would set them.
  std::optional<std::pair<rlim_t, rlim_t>> open_files{};
  // A server the test needs while it runs (an X server) must not outlive a test program that
  // crashed.
  bool ends_with_test = false;
};

// How the child ended: its exit status, or the signal that ended it.
struct ChildExit {
  int code = -1;
  int signal = 0;
  bool Exited() const { return signal == 0; }
  // As a shell reports it: the exit status, or 128 plus the signal.
  int ShellStatus() const { return Exited() ? code : 128 + signal; }
};

class ChildProcess {
 public:
  // `command` is the program (a path, or a name looked up in PATH) and its arguments.
  explicit ChildProcess(std::vector<std::string> command, const ChildSetup& setup = {}) {
    // Everything the child needs is made here: between fork and exec, in a test program with
    // threads, only calls that allocate nothing and take no lock are safe.
    std::vector<char*> argv;
    for (auto& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = Environment(setup.environment);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ != 0) return;
    if (setup.ends_with_test) ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (!setup.folder.empty() && ::chdir(setup.folder.c_str()) != 0) ::_exit(127);
    if (setup.open_files) {
      const rlimit limit{setup.open_files->first, setup.open_files->second};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
    }
    if (!Redirect(setup.in, STDIN_FILENO, O_RDONLY) ||
        !Redirect(setup.out, STDOUT_FILENO, O_WRONLY) ||
        !Redirect(setup.err, STDERR_FILENO, O_WRONLY)) {
      ::_exit(127);
    }
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ~ChildProcess() {
    if (Running()) Kill();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Whether it has not ended yet, as far as a look without waiting tells.
  bool Running() { return Started() && !exit_ && !Ended(); }
  // Nothing once it has ended: its number may belong to another process by then.
  void Signal(int number) const {
    if (Started() && !exit_) ::kill(pid_, number);
  }

  // Its end when it has ended, without waiting.
  std::optional<ChildExit> Ended() {
    if (!exit_ && Started()) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_ = ExitOf(status);
    }
    return exit_;
  }
  // Its end, waiting at most `limit` (a guard against a hang: it is still running after it).
  // The wait is on the child's own descriptor, which turns readable when it ends; a system
  // that gives none is asked again and again.
  std::optional<ChildExit> Wait(std::chrono::milliseconds limit) {
    if (!Started() || Ended()) return exit_;
    // By number: Debian 12's C library declares its wrapper without C linkage.
    const int ending = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (ending < 0) {
      PollUntil([this] { return Ended().has_value(); }, limit);
      return exit_;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!Ended()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      // A signal the test takes may cut the wait short: it is only looked at again.
      pollfd ready{ending, POLLIN, 0};
      ::poll(&ready, 1, static_cast<int>(left.count()));
    }
    ::close(ending);
    return exit_;
  }
  // Ends it at once and waits for that.
  ChildExit Kill() {
    if (Started() && !exit_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      exit_ = ExitOf(status);
    }
    return exit_.value_or(ChildExit{});
  }

 private:
  static std::vector<std::string> Environment(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text(*variable);
      const std::string name = text.substr(0, text.find('='));
      bool changed = false;
      for (const auto& change : changes) changed = changed || change.first == name;
      if (!changed) variables.push_back(text);
    }
    for (const auto& [name, value] : changes) {
      if (value) variables.push_back(name + "=" + *value);
    }
    return variables;
  }

  // In the child only.
  static bool Redirect(const ChildStream& stream, int target, int mode) {
    int source = stream.descriptor;
    if (source < 0) {
      const char* path = stream.file.empty() ? "/dev/null" : stream.file.c_str();
      source = mode == O_RDONLY ? ::open(path, O_RDONLY)
                                : ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    return source >= 0 && (source == target || ::dup2(source, target) == target);
  }

  static ChildExit ExitOf(int status) {
    if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
    return {-1, WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL};
  }

  pid_t pid_ = -1;
  std::optional<ChildExit> exit_;
};

}  // namespace ostrel::support
