// ostrel-update-cli: identifies, inspects, updates and finds devices without a window.
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "platform/program_arguments.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = ostrel::ProgramArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  return ostrel::cli::RunCli(static_cast<int>(pointers.size()), pointers.data());
}
