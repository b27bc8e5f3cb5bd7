// JSON lines for the request log.
#include "sim/request_log.h"

#include <cstdio>
#include <ctime>

#include "platform/utc_time.h"

namespace ostrel {
namespace {

// Builds the lines of the request log and appends them to a file. ToJsonLine and ChaosJsonLine
// join the fields by hand, passing text through Quoted and JsonEscape so that no quote, line break
// or raw byte can break a line. RequestLogFile then writes each line under its own mutex, so lines
// from several threads do not mix. Times are written in UTC with milliseconds.
std::string TimeText(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  // What is left after the whole seconds: 5.042 s gives 5 and 42, printed as "05.042".
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  const std::tm utc = UtcCalendarTime(whole);
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

// Appended piece by piece: g++ 12 at -O3 takes the joined form for overlapping copies.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += JsonEscape(text);
  quoted += '"';
  return quoted;
}

}  // namespace

std::string JsonEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so that bytes from 0x80 up compare as large values and print as two hex digits
    // instead of being sign-extended.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Bytes from the wire need not be UTF-8: anything outside printable ASCII is
        // written as its code so the line stays valid JSON.
        if (byte < 0x20 || byte >= 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::optional<std::string> LoggableText(std::span<const uint8_t> bytes) {
  constexpr size_t kMaxLoggedText = 64;
  // Exactly 64 bytes still pass. No bytes at all give an empty string, which differs from nothing.
  if (bytes.size() > kMaxLoggedText) {
    return std::nullopt;
  }
  for (const uint8_t byte : bytes) {
    if (byte < 0x20 || byte >= 0x7F) {
      return std::nullopt;
    }
  }
  return std::string(bytes.begin(), bytes.end());
}

// Keys come in a fixed order. "text" and "stored" are left out when there is nothing to tell,
// while "result" is then null and empty lists stay as [].
std::string ToJsonLine(const RequestRecord& record) {
  std::string line = "{\"time\":" + Quoted(TimeText(record.time)) +
                     ",\"connection\":" + std::to_string(record.connection) +
                     ",\"command_id\":" + std::to_string(record.command_id) +
                     ",\"request\":" + Quoted(record.name) +
                     ",\"frames\":" + std::to_string(record.frames) +
                     ",\"packet_length\":" + std::to_string(record.packet_length) + ",\"items\":[";
  for (size_t i = 0; i < record.items.size(); ++i) {
    const ItemSummary& item = record.items[i];
    line += i == 0 ? "{" : ",{";
    line += "\"tag\":" + std::to_string(item.tag);
    // A byte item shows its value; other tags show their length, and their text if the record has
    // one.
    if (item.tag == 0x01) {
      line += ",\"value\":" + std::to_string(item.value);
    } else {
      line += ",\"length\":" + std::to_string(item.length);
      if (item.text) {
        line += ",\"text\":" + Quoted(*item.text);
      }
    }
    line += "}";
  }
  line += "],\"result\":" + (record.result ? std::to_string(*record.result) : "null");
  line += ",\"reply\":" + Quoted(record.reply);
  if (!record.stored_file.empty()) {
    line += ",\"stored\":" + Quoted(record.stored_file);
  }
  line += ",\"violations\":[";
  for (size_t i = 0; i < record.violations.size(); ++i) {
    // The comma goes before each entry but the first, so none trails the list.
    if (i > 0) line += ',';
    line += Quoted(record.violations[i]);
  }
  return line + "]}";
}

std::string ChaosJsonLine(std::chrono::system_clock::time_point time, uint32_t connection,
                          std::string_view fault, std::string_view replay) {
  return "{\"time\":" + Quoted(TimeText(time)) + ",\"connection\":" + std::to_string(connection) +
         ",\"chaos\":" + Quoted(fault) + ",\"replay\":" + Quoted(replay) + "}";
}

// Append mode keeps what earlier runs wrote to the same path.
RequestLogFile::RequestLogFile(const std::string& path) : out_(path, std::ios::app) {}

void RequestLogFile::Append(const RequestRecord& record) { AppendLine(ToJsonLine(record)); }

void RequestLogFile::AppendLine(std::string_view line) {
  std::lock_guard lock(mutex_);
  // Without an open file the line is dropped silently, so callers need not check.
  if (out_.is_open()) {
    out_ << line << '\n';
    // Flushed per line, so that a reader of the file sees each entry at once and an abrupt exit
    // does not lose it in the stream's buffer.
    out_.flush();
  }
}

}  // namespace ostrel
