// ostrel-update-cli as a child process: its arguments in, its exit status and output out.
#pragma once

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/poll_until.h"

namespace ostrel::support {

// Where a child's standard input and output come from instead of the defaults: a descriptor
// the test holds (a pipe, a terminal, a file), -1 for the default.
struct CliStreams {
  int in = -1;   // default /dev/null
  int out = -1;  // default a file in the child's folder
};

class CliProcess {
 public:
  using Streams = CliStreams;

  // Standard output and error go to files in `dir`, so that a test reads them while it runs.
  CliProcess(const std::string& program, const std::vector<std::string>& args,
             const std::string& dir, Streams streams = {})
      : out_path_(dir + "/stdout.txt"),
        err_path_(dir + "/stderr.txt"),
        child_(Command(program, args), {.in = {.descriptor = streams.in},
                                        .out = {.descriptor = streams.out, .file = out_path_},
                                        .err = {.file = err_path_}}) {}

  bool Started() const { return child_.Started(); }
  void Signal(int number) const { child_.Signal(number); }

  // The exit status, or nullopt when the process did not end within `limit` (a hang guard;
  // it is killed then) or ended by a signal.
  std::optional<int> Wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto exit = child_.Wait(limit);
    if (!exit) {
      child_.Kill();
      return std::nullopt;
    }
    if (!exit->Exited()) return std::nullopt;
    return exit->code;
  }

  // Waits (as a hang guard only) until standard output holds `text`.
  bool AwaitOutput(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return PollUntil([&] { return Out().find(text) != std::string::npos; }, limit);
  }
  // The same for standard error.
  bool AwaitError(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return PollUntil([&] { return Err().find(text) != std::string::npos; }, limit);
  }

  std::string Out() const { return Slurp(out_path_); }
  std::string Err() const { return Slurp(err_path_); }

 private:
  static std::vector<std::string> Command(const std::string& program,
                                          const std::vector<std::string>& args) {
    std::vector<std::string> command{program};
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string out_path_;
  std::string err_path_;
  ChildProcess child_;
};

}  // namespace ostrel::support
