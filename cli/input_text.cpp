// How a file the operator names is called in messages.
#include "cli/input_text.h"

namespace ostrel::cli {

std::string InputName(const std::string& path) { return path == "-" ? "standard input" : path; }

}  // namespace ostrel::cli
