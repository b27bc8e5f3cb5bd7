// What the simulator records about each request, and its one-line JSON form.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct ItemSummary {
  uint8_t tag = 0;
  uint32_t length = 0;              // octets items
  uint8_t value = 0;                // byte items
  std::optional<std::string> text;  // octets items that are short, printable text
};

struct RequestRecord {
  std::chrono::system_clock::time_point time;
  uint32_t connection = 0;  // counted from 1 since the simulator started
  uint16_t command_id = 0;
  std::string name;  // the request's name, or "unknown"
  uint32_t frames = 0;
  uint32_t packet_length = 0;
  std::vector<ItemSummary> items;
  std::optional<int32_t> result;  // the result number sent, if a reply carried one
  // "reply", "bad-first-item", "truncated", "illegal", "none", "closed", "early" (it went out
  // before the request's last frame came)
  std::string reply;
  std::string stored_file;  // firmware file written for it, if any
  std::vector<std::string> violations;
};

std::string JsonEscape(std::string_view text);
// The bytes as text when they are short and printable ASCII, else nothing.
std::optional<std::string> LoggableText(std::span<const uint8_t> bytes);
// One JSON object, no line break.
std::string ToJsonLine(const RequestRecord& record);
// The line of a fault drawn for a connection: {"time":…,"connection":n,"chaos":…,"replay":…}.
std::string ChaosJsonLine(std::chrono::system_clock::time_point time, uint32_t connection,
                          std::string_view fault, std::string_view replay);

// Appends one line per record; a log that cannot be opened is reported once and skipped.
class RequestLogFile {
 public:
  explicit RequestLogFile(const std::string& path);
  bool is_open() const { return out_.is_open(); }
  void Append(const RequestRecord& record);
  void AppendLine(std::string_view line);

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

}  // namespace ostrel
