// The whole command line: from the arguments to the exit status.
#pragma once

namespace ostrel::cli {

int RunCli(int argc, const char* const* argv);

}  // namespace ostrel::cli
