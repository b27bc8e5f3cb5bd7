// The program's command line as it came: file names here are bytes, and UTF-8 by convention.
#include "platform/program_arguments.h"

namespace ostrel {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace ostrel
