// What the command line shows while a run goes: the fleet's reports and its own notices.
#include "cli/run_output.h"

#include <cstdio>

#include "cli/display_text.h"

namespace ostrel::cli {

std::string NoticeLine(std::string_view text) {
  return "ostrel-update-cli: " + DisplayText(text) + "\n";
}

void RunOutput::Notice(std::string_view text) { std::fputs(NoticeLine(text).c_str(), stderr); }

}  // namespace ostrel::cli
