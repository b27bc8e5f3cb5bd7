// Profile-style settings: finding a value in the file's text, and reading the file itself.
#include "platform/settings_file.h"

#include "platform/byte_order_mark.h"
#include "platform/decimal_text.h"
#include "platform/raw_file.h"

#include <cstdint>
#include <utility>

namespace ostrel {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Quotes let a value keep blanks at its ends; only a matching pair is taken off.
std::string ValueText(std::string_view raw) {
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
    raw = raw.substr(1, raw.size() - 2);
  }
  // Callers hand values on as C strings (addresses, paths); a NUL would hide the rest anyway.
  raw = raw.substr(0, raw.find('\0'));
  return std::string(raw.substr(0, kMaxProfileText));
}

}  // namespace

std::optional<std::string> FindProfileValue(std::string_view contents, std::string_view section,
                                            std::string_view key) {
  contents = WithoutByteOrderMark(contents);
  bool in_section = false;
  while (!contents.empty()) {
    const size_t line_end = contents.find('\n');
    std::string_view line = contents.substr(0, line_end);
    contents.remove_prefix(line_end == std::string_view::npos ? contents.size() : line_end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = TrimBlanks(line);

    if (line.starts_with('[')) {
      // Only the first section of a name is read; a later one of the same name is not merged
      // into it. That is how these files behave under the reader they were written for, so an
      // operator's file means here what it meant there.
      if (in_section) return std::nullopt;
      const size_t close = line.find(']');
      const std::string_view name =
          line.substr(1, close == std::string_view::npos ? close : close - 1);
      in_section = EqualsIgnoringCase(TrimBlanks(name), section);
      continue;
    }
    if (!in_section || line.starts_with(';')) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (EqualsIgnoringCase(TrimBlanks(line.substr(0, equals)), key)) {
      return ValueText(TrimBlanks(line.substr(equals + 1)));
    }
  }
  return std::nullopt;
}

bool SettingsFileTooLarge(const std::string& path) {
  const std::optional<RawFile> file = RawFile::Open(path);
  return file && file->size() > kMaxSettingsFileBytes;
}

SettingsFile SettingsFile::Read(const std::string& path) {
  SettingsFile file;
  if (std::optional<std::string> contents = ReadRegularFile(path, kMaxSettingsFileBytes)) {
    file.contents_ = std::move(*contents);
    file.was_read_ = true;
  } else {
    file.too_large_ = SettingsFileTooLarge(path);
  }
  return file;
}

std::optional<std::string> SettingsFile::Value(std::string_view section,
                                               std::string_view key) const {
  return FindProfileValue(contents_, section, key);
}

std::string SettingsFile::String(std::string_view section, std::string_view key,
                                 std::string_view default_value) const {
  if (std::optional<std::string> value = Value(section, key)) return *value;
  return std::string(default_value.substr(0, kMaxProfileText));
}

// An empty value counts as not set, so a key written as "TYPE=" keeps its default.
int SettingsFile::Int(std::string_view section, std::string_view key, int default_value) const {
  const std::optional<std::string> value = Value(section, key);
  if (!value || value->empty()) return default_value;
  return ParseDecimalText(*value);
}

}  // namespace ostrel
