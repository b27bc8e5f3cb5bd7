// The program's command line as UTF-8, whatever code page the system runs in.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

// Every argument, the program's name first. On Windows they are taken from the wide command
// line, so a file name in any script reaches the program whole; the console, where there is
// one, is also set to show UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The executable file's own name, without its folder or extension, so that a renamed copy is
// a program of its own; that of `argv0` (which may be null) only when the system cannot tell.
std::string ExecutableName(const char* argv0);

}  // namespace ostrel
