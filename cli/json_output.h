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
  void On(const FleetEvent& event) override;

 private:
  void Emit(const std::string& line);
  std::FILE* out_;
  std::optional<records::RunFile> file_;
};

}  // namespace ostrel::cli
