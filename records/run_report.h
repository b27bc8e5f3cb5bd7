// The record of one run: the --json schema's result (or skipped) per device and the summary,
// as JSON lines, and the summary table's columns as CSV; and where the window keeps them.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/device_list.h"
#include "fleet/device_result.h"
#include "records/run_file.h"

namespace ostrel::records {

inline constexpr std::array<const char*, 5> kSummaryColumns{"device", "name", "version before",
                                                            "result", "time"};

// A result as one cell: its status number and text ("ok 26 Update was completed. …",
// "FAILED 16 …", "skipped: …"), and after them `notes` when a success or failure has any.
std::string ResultCell(const DeviceResult& result, std::string_view notes = {});
// "12.3 s".
std::string SecondsCell(double seconds);

// One device's row of the summary table: device, name and version (UTF-8), the result with
// its status number and text ("ok 26 Update was completed. …", "FAILED 16 …", "skipped: …"),
// and the time ("12.3 s").
std::array<std::string, 5> SummaryCells(const DeviceResult& result);

// Per device, in the order given: "identified" when the device said its name or version,
// then its "result" (or "skipped"); then the "summary" with the run's file.
std::string ReportJsonLines(const std::vector<DeviceResult>& results,
                            const std::optional<RunFile>& file);
// A header line of kSummaryColumns and "warnings", then one line per device; its warnings are
// joined with " | ", so that a success taken on the lenient rule never reads as a plain one.
std::string ReportCsv(const std::vector<DeviceResult>& results);

// "20260101T090000Z": the UTC time to the second in ISO 8601's basic form, which every file
// system takes in a name.
std::string ReportStem(std::chrono::system_clock::time_point when);

struct WrittenReport {
  std::string jsonl_path;
  std::string csv_path;
  std::string error;  // empty when both were written whole
};

// Writes <folder>/<stem>.jsonl and <folder>/<stem>.csv, making the folder when needed; a
// stem already taken gets "-2", "-3", ... so that no earlier record is ever overwritten.
WrittenReport WriteRunReport(const std::string& folder, std::chrono::system_clock::time_point when,
                             const std::vector<DeviceResult>& results,
                             const std::optional<RunFile>& file);

// An update's record while it runs, so that a program killed at any moment leaves one that
// --rerun reads: the `run` line naming every device first, then each device's end as it
// comes, every line flushed; a device without a whole line saying it completed is taken up
// again. Finish puts the whole record in its place in one step.
class RunJournal {
 public:
  // Names the record as WriteRunReport does; false when it cannot be written. The `run` line
  // names the run's file, so that a record cut short still says what it was writing.
  bool Begin(const std::string& folder, std::chrono::system_clock::time_point when,
             const std::vector<DeviceTarget>& devices, const std::optional<RunFile>& file);
  bool Begun() const { return out_.is_open(); }
  void Ended(const DeviceResult& result);
  // The whole record, as WriteRunReport writes it, under the journal's names.
  WrittenReport Finish(const std::vector<DeviceResult>& results,
                       const std::optional<RunFile>& file);

 private:
  std::ofstream out_;
  std::filesystem::path jsonl_;
  std::filesystem::path csv_;
};

}  // namespace ostrel::records
