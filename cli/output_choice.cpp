// Which output a run of the command line reports to.
#include "cli/output_choice.h"

#include <cstdio>
#include <optional>

#include "cli/json_output.h"
#include "cli/plain_output.h"
#include "cli/terminal_output.h"
#include "platform/terminal.h"

namespace ostrel::cli {

std::unique_ptr<RunOutput> MakeOutput(bool json, const FleetSettings& settings,
                                      std::string nothing_found) {
  if (json) {
    // The summary names the file an update writes, as the fleet window's reports do.
    std::optional<records::RunFile> file;
    if (settings.library) {
      file = records::DescribeRunLibrary(*settings.library);
    } else if (settings.image) {
      file = records::DescribeRunFile(*settings.image);
      file->allow_other_model = settings.allow_other_model;
      file->allow_older = settings.allow_older;
    }
    return std::make_unique<JsonOutput>(stdout, std::move(file));
  }
  if (EnableTerminalEscapes(stdout)) {
    return std::make_unique<TerminalOutput>(stdout, std::move(nothing_found));
  }
  return std::make_unique<PlainOutput>(stdout, std::move(nothing_found));
}

}  // namespace ostrel::cli
