// Fleet output for a pipe or a log file: whole lines only, never a carriage return.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "fleet/fleet_observer.h"

namespace ostrel::cli {

// What a result adds to its line and its row beyond the status: the version after a
// verification and how many warnings there were; empty when nothing.
std::string ResultNotes(const DeviceResult& result);

// One line per status and per tenth of the progress bar, each prefixed with the device.
class PlainOutput : public FleetObserver {
 public:
  explicit PlainOutput(std::FILE* out) : out_(out) {}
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
  void Line(std::string_view device, const std::string& text);
  std::FILE* out_;
  std::map<std::string, int, std::less<>> tenths_;  // the last tenth shown, per device
};

}  // namespace ostrel::cli
