// Fleet output as the --json event stream on standard output.
#pragma once

#include <cstdio>
#include <optional>

#include "cli/run_output.h"
#include "records/run_file.h"

namespace ostrel::cli {

class JsonOutput : public RunOutput {
 public:
  // `file`: the firmware an update run writes, named in the summary.
  explicit JsonOutput(std::FILE* out, std::optional<records::RunFile> file = std::nullopt)
      : out_(out), file_(std::move(file)) {}
  void Planned(const std::vector<DeviceTarget>& devices) override;
  void Started(std::string_view device, std::string_view part) override;
  void Status(std::string_view device, ostrel::Status status, std::string_view text) override;
  void Progress(std::string_view device, int percent, uint64_t bytes,
                uint64_t bytes_total) override;
  void Identified(std::string_view device, std::string_view name, std::string_view version,
                  std::span<const uint8_t> value2, std::string_view name_raw,
                  std::string_view version_raw) override;
  void Warning(std::string_view device, const DeviceWarning& warning,
               std::string_view text) override;
  void Retry(std::string_view device, const RetryNote& retry) override;
  void Result(const DeviceResult& result) override;
  void Summary(const std::vector<DeviceResult>& results) override;
  void NoAnswer(std::string_view device, ConnectionFailure reason) override;

 private:
  void Emit(const std::string& line);
  std::FILE* out_;
  std::optional<records::RunFile> file_;
};

}  // namespace ostrel::cli
