// The command line's own words on standard error, outside a run's output.
#pragma once

#include <string>

namespace ostrel::cli {

// Every message may carry a path or a line that came from outside.
void Message(const std::string& text);
// A problem with what the command line was asked; returns the exit status for it.
int Usage(const std::string& problem);

}  // namespace ostrel::cli
