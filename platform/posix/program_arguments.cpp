// The program's command line as it came: file names here are bytes, and UTF-8 by convention.
#include "platform/program_arguments.h"

#include <filesystem>
#include <system_error>

namespace ostrel {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::string ExecutableName(const char* argv0) {
  std::error_code error;
  std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) file = argv0 != nullptr ? argv0 : "";
  return file.stem().string();
}

}  // namespace ostrel
