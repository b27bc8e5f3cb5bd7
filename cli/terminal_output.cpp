// Fleet output on a terminal: status lines scroll, one live line per device in flight.
#include "cli/terminal_output.h"

#include <algorithm>

#include "cli/display_text.h"
#include "cli/summary_table.h"
#include "platform/terminal.h"

namespace ostrel::cli {
namespace {

// Redrawing on every progress step of 32 devices would flood a slow terminal.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

size_t TerminalWidth(std::FILE* out) {
  const auto size = SizeOfTerminal(out);
  return size && size->columns > 0 ? static_cast<size_t>(size->columns) : 80;
}

std::string Rate(double bytes_per_second) {
  char text[32];
  if (bytes_per_second >= 1e6) {
    std::snprintf(text, sizeof text, "%.1f MB/s", bytes_per_second / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.0f kB/s", bytes_per_second / 1e3);
  }
  return text;
}

std::string Duration(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

}  // namespace

std::string FormatLiveLine(const LiveLine& line, std::chrono::steady_clock::time_point now,
                           size_t width) {
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", std::clamp(line.percent, 0, 100));
  std::string text = DisplayText(line.device) + "  " +
                     (line.name.empty() ? "?" : DisplayLatin1(line.name)) + "  " +
                     (line.part.empty() ? "identify" : line.part) + "  " + percent;
  const double elapsed = std::chrono::duration<double>(now - line.started).count();
  if (line.bytes > 0 && elapsed > 0) {
    const double rate = static_cast<double>(line.bytes) / elapsed;
    text += "  " + Rate(rate);
    const uint64_t left = line.bytes_total > line.bytes ? line.bytes_total - line.bytes : 0;
    text += "  " + Duration(static_cast<double>(left) / rate) + " left";
  }
  // Cut at a character boundary: a line wider than the terminal would wrap and break the
  // count of lines to redraw.
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++characters > width) return text.substr(0, i);
  }
  return text;
}

TerminalOutput::TerminalOutput(std::FILE* out) : out_(out), lines_(out) {}

LiveLine* TerminalOutput::Find(std::string_view device) {
  const auto found = std::find_if(live_.begin(), live_.end(),
                                  [device](const LiveLine& line) { return line.device == device; });
  return found == live_.end() ? nullptr : &*found;
}

void TerminalOutput::Erase() {
  if (drawn_ > 0) std::fprintf(out_, "\x1b[%zuA\x1b[J", drawn_);
  drawn_ = 0;
}

void TerminalOutput::Draw() {
  const auto now = std::chrono::steady_clock::now();
  const size_t width = TerminalWidth(out_) - 1;
  for (const auto& line : live_) {
    std::fprintf(out_, "\x1b[2K%s\n", FormatLiveLine(line, now, width).c_str());
  }
  drawn_ = live_.size();
  last_draw_ = now;
  std::fflush(out_);
}

void TerminalOutput::Started(std::string_view device, std::string_view part) {
  Erase();
  LiveLine* line = Find(device);
  if (line == nullptr) line = &live_.emplace_back();
  line->device = device;
  line->part = part;
  line->percent = 0;
  line->bytes = line->bytes_total = 0;
  line->started = std::chrono::steady_clock::now();
  Draw();
}

void TerminalOutput::Status(std::string_view device, uint32_t code, std::string_view text) {
  Erase();
  lines_.Status(device, code, text);
  Draw();
}

void TerminalOutput::Progress(std::string_view device, int percent, uint64_t bytes,
                              uint64_t bytes_total) {
  LiveLine* line = Find(device);
  if (line == nullptr) return;
  line->percent = percent;
  line->bytes = bytes;
  line->bytes_total = bytes_total;
  if (std::chrono::steady_clock::now() - last_draw_ < kRedrawInterval) return;
  Erase();
  Draw();
}

void TerminalOutput::Identified(std::string_view device, std::string_view name,
                                std::string_view version, std::span<const uint8_t> value2) {
  if (LiveLine* line = Find(device)) line->name = name;
  Erase();
  lines_.Identified(device, name, version, value2);
  Draw();
}

void TerminalOutput::Warning(std::string_view device, std::string_view text) {
  Erase();
  lines_.Warning(device, text);
  Draw();
}

void TerminalOutput::Retry(std::string_view device, const RetryNote& retry) {
  Erase();
  lines_.Retry(device, retry);
  Draw();
}

void TerminalOutput::Result(const DeviceResult& result) {
  Erase();
  live_.erase(std::remove_if(live_.begin(), live_.end(),
                             [&](const LiveLine& line) { return line.device == result.device; }),
              live_.end());
  lines_.Result(result);
  Draw();
}

void TerminalOutput::Summary(const std::vector<DeviceResult>& results) {
  Erase();
  live_.clear();
  lines_.Summary(results);
}

}  // namespace ostrel::cli
