// Fleet output on a terminal: status lines scroll, one live line per device in flight.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/plain_output.h"
#include "fleet/fleet_observer.h"

namespace ostrel::cli {

struct LiveLine {
  std::string device;
  std::string name;
  std::string part;
  int percent = 0;
  uint64_t bytes = 0;
  uint64_t bytes_total = 0;
  std::chrono::steady_clock::time_point started;
};

// "DEVICE  NAME  PART  PERCENT  RATE  LEFT", cut to `width` characters.
std::string FormatLiveLine(const LiveLine& line, std::chrono::steady_clock::time_point now,
                           size_t width);

class TerminalOutput : public FleetObserver {
 public:
  explicit TerminalOutput(std::FILE* out);
  void Started(std::string_view device, std::string_view part) override;
  void Status(std::string_view device, uint32_t code, std::string_view text) override;
  void Progress(std::string_view device, int percent, uint64_t bytes,
                uint64_t bytes_total) override;
  void Identified(std::string_view device, std::string_view name, std::string_view version,
                  std::span<const uint8_t> value2) override;
  void Warning(std::string_view device, std::string_view text) override;
  void Retry(std::string_view device, const RetryNote& retry) override;
  void Result(const DeviceResult& result) override;
  void Summary(const std::vector<DeviceResult>& results) override;

 private:
  LiveLine* Find(std::string_view device);
  // Scrolling lines go above the live block: erase it, write, draw it again.
  void Erase();
  void Draw();
  std::FILE* out_;
  PlainOutput lines_;
  std::vector<LiveLine> live_;
  size_t drawn_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace ostrel::cli
