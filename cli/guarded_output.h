// The command line's output guarded against a stream that stops taking it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <variant>

#include "cli/plain_output.h"
#include "cli/run_output.h"

namespace ostrel::cli {

// The chosen output while standard output takes it. Once a write fails (a reader that went
// away, a full disk, a lost terminal) the run is told once, and results, warnings and the
// summary go to standard error as plain lines instead.
class GuardedOutput : public RunOutput {
 public:
  using Lost = std::function<void(int error)>;
  GuardedOutput(std::unique_ptr<RunOutput> output, std::FILE* stream, Lost lost)
      : output_(std::move(output)), stream_(stream), lost_(std::move(lost)) {}

  bool IsLost() const { return is_lost_; }

  void On(const FleetEvent& event) override {
    if (!Forward([&] { output_->On(event); }) && KeptWhenLost(event)) fallback_.On(event);
  }
  void Notice(std::string_view text) override {
    if (!Forward([&] { output_->Notice(text); })) fallback_.Notice(text);
  }

 private:
  static bool KeptWhenLost(const FleetEvent& event) {
    return std::holds_alternative<fleet_event::Warning>(event) ||
           std::holds_alternative<fleet_event::Result>(event) ||
           std::holds_alternative<fleet_event::NoAnswer>(event) ||
           std::holds_alternative<fleet_event::Summary>(event);
  }

  // True when the report went out whole.
  bool Forward(const std::function<void()>& report) {
    if (is_lost_) return false;
    report();
    if (!std::ferror(stream_)) return true;
    const int error = errno;
    is_lost_ = true;
    lost_(error);
    return false;
  }

  std::unique_ptr<RunOutput> output_;
  std::FILE* stream_;
  Lost lost_;
  bool is_lost_ = false;
  PlainOutput fallback_{stderr};
};

}  // namespace ostrel::cli
