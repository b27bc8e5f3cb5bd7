// The command line's output guarded against a stream that stops taking it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>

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

  void Planned(const std::vector<DeviceTarget>& devices) override {
    Forward([&] { output_->Planned(devices); });
  }
  void Started(std::string_view device, std::string_view part) override {
    Forward([&] { output_->Started(device, part); });
  }
  void Status(std::string_view device, ostrel::Status status, std::string_view text) override {
    Forward([&] { output_->Status(device, status, text); });
  }
  void Progress(std::string_view device, int percent, uint64_t bytes,
                uint64_t bytes_total) override {
    Forward([&] { output_->Progress(device, percent, bytes, bytes_total); });
  }
  void Identified(std::string_view device, std::string_view name, std::string_view version,
                  std::span<const uint8_t> value2, std::string_view name_raw,
                  std::string_view version_raw) override {
    Forward([&] { output_->Identified(device, name, version, value2, name_raw, version_raw); });
  }
  void Warning(std::string_view device, const DeviceWarning& warning,
               std::string_view text) override {
    if (!Forward([&] { output_->Warning(device, warning, text); }))
      fallback_.Warning(device, warning, text);
  }
  void Retry(std::string_view device, const RetryNote& retry) override {
    Forward([&] { output_->Retry(device, retry); });
  }
  void Result(const DeviceResult& result) override {
    if (!Forward([&] { output_->Result(result); })) fallback_.Result(result);
  }
  void NoAnswer(std::string_view device, ConnectionFailure reason) override {
    if (!Forward([&] { output_->NoAnswer(device, reason); })) fallback_.NoAnswer(device, reason);
  }
  void Summary(const std::vector<DeviceResult>& results) override {
    if (!Forward([&] { output_->Summary(results); })) fallback_.Summary(results);
  }
  void Notice(std::string_view text) override {
    if (!Forward([&] { output_->Notice(text); })) fallback_.Notice(text);
  }

 private:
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
