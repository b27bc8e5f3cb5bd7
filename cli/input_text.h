// The whole text of a file the operator names: a regular file, a pipe, or standard input.
#pragma once

#include <cstddef>
#include <string>

namespace ostrel::cli {

// "-" is standard input. A pipe or a process substitution is read to its end like a file; a
// named pipe that nobody writes reads as empty rather than waiting for a writer. False, with
// `error` naming the path and the reason, when the file cannot be opened or read, is a folder,
// or holds more than `limit` bytes.
bool ReadInputText(const std::string& path, size_t limit, std::string& text, std::string& error);

// How the path is named in messages: "standard input" for "-".
std::string InputName(const std::string& path);

}  // namespace ostrel::cli
