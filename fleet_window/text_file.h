// Whole files of text the window reads and writes: lists, exports.
#pragma once

#include <QString>
#include <optional>
#include <string>

namespace ostrel {

// False when the file could not be written whole.
bool WriteTextFile(const QString& path, const std::string& content);
std::optional<std::string> ReadTextFile(const QString& path);

}  // namespace ostrel
