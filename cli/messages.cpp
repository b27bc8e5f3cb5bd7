// The command line's own words on standard error, outside a run's output.
#include "cli/messages.h"

#include <cstdio>

#include "cli/exit_codes.h"
#include "cli/run_output.h"

namespace ostrel::cli {

void Message(const std::string& text) { std::fputs(NoticeLine(text).c_str(), stderr); }

int Usage(const std::string& problem) {
  Message(problem);
  std::fputs("Run with --help for more information.\n", stderr);
  return kExitUsage;
}

}  // namespace ostrel::cli
