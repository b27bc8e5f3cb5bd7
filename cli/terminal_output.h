// Fleet output on a terminal: finished devices and notices scroll; below them a live area of
// the devices in flight and the run's total, never taller than the terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/plain_output.h"
#include "platform/terminal.h"

namespace ostrel::cli {

struct LiveLine {
  std::string device;
  std::string name;
  std::optional<FirmwarePart> part;  // absent while the device is identified
  uint64_t bytes = 0;
  uint64_t bytes_total = 0;
  std::chrono::steady_clock::time_point started;  // of the current phase
  std::string status;  // the latest status text, shown until bytes go out
};

// "DEVICE  NAME  PART  PERCENT  RATE  LEFT", cut to `width` characters. The percent is of
// the image's bytes; once all went out, "writing…" stands for the time left.
std::string FormatLiveLine(const LiveLine& line, std::chrono::steady_clock::time_point now,
                           size_t width);

struct RunTotals {
  int done = 0;
  int failed = 0;
  int skipped = 0;
  int in_flight = 0;
  std::optional<int> queued;  // unknown in a scan, which lists no devices beforehand
  double bytes_per_second = 0;
  std::optional<double> seconds_left;  // while the run's bytes and rate are known
};

// "done, failed, skipped, in flight, queued, rate, time left", cut to `width` characters.
std::string FormatTotalLine(const RunTotals& totals, size_t width);

class TerminalOutput : public RunOutput {
 public:
  // `size`: the terminal's, when it cannot be asked (a test's memory stream); else asked
  // anew at each redraw, so that the live area follows a resized window.
  explicit TerminalOutput(std::FILE* out, std::string nothing_found = {},
                          std::optional<TerminalSize> size = std::nullopt);
  void On(const FleetEvent& event) override;
  void Notice(std::string_view text) override;

 private:
  void Show(const fleet_event::Planned& planned);
  void Show(const fleet_event::Started& started);
  void Show(const fleet_event::StatusReport& status);
  void Show(const fleet_event::Progress& progress);
  void Show(const fleet_event::Identified& identified);
  void Show(const fleet_event::Warning& warning);
  void Show(const fleet_event::Retry& retry);
  void Show(const fleet_event::Result& result);
  void Show(const fleet_event::NoAnswer& no_answer);
  void Show(const fleet_event::Summary& summary);
  // A report the view has no place for.
  template <typename Report>
  void Show(const Report& /*report*/) {}

  LiveLine* Find(std::string_view device);
  // The `count` devices furthest behind, for the live area; the total line counts the rest.
  std::vector<const LiveLine*> Slowest(size_t count) const;
  TerminalSize Size() const;
  size_t Width() const;  // of a line that never wraps
  RunTotals Totals(std::chrono::steady_clock::time_point now) const;
  // Lines that stay go above the live area: erase it, write them, draw it again.
  void Above(const std::string& lines);
  void Erase();
  void Draw();
  void DrawSoon();

  std::FILE* out_;
  std::string nothing_found_;
  std::optional<TerminalSize> size_;
  std::map<std::string, LiveLine, std::less<>> live_;  // by device
  std::optional<int> planned_;
  int started_ = 0;        // devices that began, each once
  int never_started_ = 0;  // devices skipped before they began
  RunCounts counts_;
  uint64_t image_bytes_ = 0;   // per device, once a device has said
  std::vector<size_t> drawn_;  // the characters of each line of the live area on the screen
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace ostrel::cli
