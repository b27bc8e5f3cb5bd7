// Fleet output for a pipe or a log file: whole lines only, never a carriage return.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/run_output.h"

namespace ostrel::cli {

// What a result adds to its line and its row beyond the status: why the connection failed,
// the version after a verification and how many warnings there were; empty when nothing.
std::string ResultNotes(const DeviceResult& result);

// A result as its line says it after the device: "completed with 26: … (1.2 s)".
std::string ResultText(const DeviceResult& result);

// The share of the image's bytes that went out, in whole percent; 0 before the total is known.
int BytePercent(uint64_t bytes, uint64_t bytes_total);

// The lines written for these events, shown safely and ended by a line feed; the terminal
// view writes the same above its live area.
std::string WarningLine(std::string_view device, std::string_view text);
std::string RetryLine(std::string_view device, const RetryNote& retry);
std::string NoAnswerLine(std::string_view device, ConnectionFailure reason);
// The summary table, or `nothing_found` when no device answered at all (and it is not empty);
// `width` as FormatSummaryTable takes it.
std::string SummaryText(const std::vector<DeviceResult>& results, std::string_view nothing_found,
                        size_t width = 0);

// One line per status and per tenth of the image's bytes, each prefixed with the device.
class PlainOutput : public RunOutput {
 public:
  // `nothing_found`: the line that stands for the summary when no device answered at all.
  explicit PlainOutput(std::FILE* out, std::string nothing_found = {})
      : out_(out), nothing_found_(std::move(nothing_found)) {}
  void On(const FleetEvent& event) override;

 private:
  void Show(const fleet_event::Started& started);
  void Show(const fleet_event::StatusReport& status);
  void Show(const fleet_event::Progress& progress);
  void Show(const fleet_event::Identified& identified);
  void Show(const fleet_event::Warning& warning);
  void Show(const fleet_event::Retry& retry);
  void Show(const fleet_event::Result& result);
  void Show(const fleet_event::NoAnswer& no_answer);
  void Show(const fleet_event::Summary& summary);
  // A report with no line of its own.
  template <typename Report>
  void Show(const Report& /*report*/) {}

  void Line(std::string_view device, const std::string& text);
  void Write(const std::string& line);
  std::FILE* out_;
  std::string nothing_found_;
  std::map<std::string, int, std::less<>> tenths_;  // the last tenth shown, per device
};

}  // namespace ostrel::cli
