// The bytes of a file the operator names: a regular file, a pipe, or standard input.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ostrel::cli {

// Hands the bytes to `take` piece by piece as they are read, so that a reader may stop early
// and holds only what it keeps. "-" is standard input. A pipe or a process substitution is read
// to its end like a file; a named pipe that nobody writes reads as empty rather than waiting for
// a writer. False, with `error` naming the path and the reason, when the file cannot be opened
// or read or is a folder; false with `error` left to `take` when `take` returns false.
bool ReadInputChunks(const std::string& path, const std::function<bool(std::string_view)>& take,
                     std::string& error);

// The whole text, refused past `limit` bytes without reading further.
bool ReadInputText(const std::string& path, size_t limit, std::string& text, std::string& error);

// How the path is named in messages: "standard input" for "-".
std::string InputName(const std::string& path);

// "larger than 4 MiB", for a limit of whole mebibytes.
std::string LargerThan(size_t limit);

}  // namespace ostrel::cli
