// The record of one run: the --json schema's result (or skipped) per device and the summary,
// as JSON lines, and the summary table's columns as CSV; and where the window keeps them.
#include "records/run_report.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/joined_text.h"
#include "platform/utc_time.h"
#include "records/csv.h"
#include "records/json_events.h"

namespace ostrel::records {
namespace {

// Replaces whatever the path held. A failed open needs no test of its own: the write then fails
// too and the stream stays in a failed state to the end.
bool WriteWhole(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed before the state is read, because the last buffered bytes go out only now and a full
  // disk may show up no earlier.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

// `notes` is appended with nothing in between, so a caller brings its own separator. A skipped
// device gets neither a status number nor the notes.
std::string ResultCell(const DeviceResult& result, std::string_view notes) {
  switch (result.outcome) {
    case DeviceOutcome::kCompleted:
      return JoinText(
          {"ok ", std::to_string(OutcomeNumber(result.status)), " ", result.text, notes});
    case DeviceOutcome::kSkipped:
      return "skipped: " + result.text;
    case DeviceOutcome::kFailed:
      break;
  }
  return JoinText(
      {"FAILED ", std::to_string(OutcomeNumber(result.status)), " ", result.text, notes});
}

// One decimal: 12.34 becomes "12.3 s".
std::string SecondsCell(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// The cells must stay in the order of kSummaryColumns, since ReportCsv writes that header above
// them.
std::array<std::string, 5> SummaryCells(const DeviceResult& result) {
  return {result.device, Latin1ToUtf8(result.name), Latin1ToUtf8(result.version_before),
          ResultCell(result), SecondsCell(result.seconds)};
}

// Device ends come from EndEvent, as they do in the journal, so a device's last line reads the
// same in both.
std::string ReportJsonLines(const std::vector<DeviceResult>& results,
                            const std::optional<RunFile>& file) {
  std::string lines;
  for (const auto& result : results) {
    // Either text is enough. The test ignores the outcome, so a device that was identified and
    // then skipped or failed keeps its "identified" line.
    if (!result.name.empty() || !result.version_before.empty()) {
      lines += IdentifiedEvent(result.device, result.name, result.version_before, result.value2,
                               result.name_raw, result.version_raw);
      lines += '\n';
    }
    lines += EndEvent(result);
    lines += '\n';
  }
  const RunCounts counts = CountResults(results);
  lines += SummaryEvent(counts.ok, counts.failed, counts.skipped, file);
  lines += '\n';
  return lines;
}

std::string ReportCsv(const std::vector<DeviceResult>& results) {
  std::vector<std::string> header(kSummaryColumns.begin(), kSummaryColumns.end());
  header.emplace_back("warnings");
  // Only a library run gives devices files of their own; a run of one file keeps its columns.
  const bool from_library =
      std::ranges::any_of(results, [](const DeviceResult& result) { return !result.file.empty(); });
  // The same flag adds the three columns here and the three cells in each row, so that every line
  // has the same number of fields. In a library run a device without a file gets empty cells.
  if (from_library) header.insert(header.end(), {"file", "sha256", "file version"});
  std::string csv = CsvLine(header);
  for (const auto& result : results) {
    const auto cells = SummaryCells(result);
    std::vector<std::string> row(cells.begin(), cells.end());
    std::string warnings;
    for (const auto& warning : result.warnings) {
      if (!warnings.empty()) warnings += " | ";
      warnings += warning;
    }
    row.push_back(std::move(warnings));
    if (from_library) {
      row.insert(row.end(), {result.file, result.file_sha256,
                             Latin1ToUtf8(WithoutTrailingBlanks(result.file_version))});
    }
    csv += CsvLine(row);
  }
  return csv;
}

// The text takes 16 characters and a closing zero. Two runs in the same second share a stem;
// FreeNames tells them apart.
std::string ReportStem(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const std::tm utc = UtcCalendarTime(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

namespace {

// <folder>/<stem>.jsonl and .csv, neither of them taken; the folder made when needed.
WrittenReport FreeNames(const std::string& folder, std::chrono::system_clock::time_point when) {
  namespace fs = std::filesystem;
  WrittenReport names;
  std::error_code error;
  // A folder that already exists is not an error here; parents that are missing are made as well.
  fs::create_directories(folder, error);
  if (error) {
    names.error = "cannot make " + folder + ": " + error.message();
    return names;
  }
  const std::string stem = ReportStem(when);
  // The first try is the bare stem, then come "20260101T090000Z-2", "-3" and so on.
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
    const fs::path jsonl = fs::path(folder) / (name + ".jsonl");
    const fs::path csv = fs::path(folder) / (name + ".csv");
    // Both names must be free, so that the two files of one record always share a stem even when
    // only one of them was taken.
    if (!fs::exists(jsonl, error) && !fs::exists(csv, error)) {
      names.jsonl_path = jsonl.string();
      names.csv_path = csv.string();
      return names;
    }
  }
}

// The .jsonl is written beside its name and then put in its place, so that whatever stood
// there (a journal) is replaced whole or not at all.
void WriteBoth(WrittenReport& written, const std::vector<DeviceResult>& results,
               const std::optional<RunFile>& file) {
  namespace fs = std::filesystem;
  const fs::path jsonl(written.jsonl_path);
  fs::path whole = jsonl;
  // Appends to the whole name, giving "20260101T090000Z.jsonl.new". It lies in the same folder, so
  // the rename does not have to cross file systems.
  whole += ".new";
  std::error_code error;
  // The order matters: the CSV is begun only once the JSON lines are in place, so a failure there
  // leaves the .jsonl complete and only the error set.
  if (!WriteWhole(whole, ReportJsonLines(results, file))) {
    written.error = "cannot write " + written.jsonl_path;
  } else if (fs::rename(whole, jsonl, error); error) {
    written.error = "cannot write " + written.jsonl_path + ": " + error.message();
  } else if (!WriteWhole(written.csv_path, ReportCsv(results))) {
    written.error = "cannot write " + written.csv_path;
  }
  // Clears away a partial or unplaced .new file. After a CSV failure it has already been renamed
  // and there is nothing to remove; the outcome is ignored because the message is already set.
  if (!written.error.empty()) fs::remove(whole, error);
}

}  // namespace

// When no names could be had, the result carries the error and empty paths, and nothing is
// written.
WrittenReport WriteRunReport(const std::string& folder, std::chrono::system_clock::time_point when,
                             const std::vector<DeviceResult>& results,
                             const std::optional<RunFile>& file) {
  WrittenReport written = FreeNames(folder, when);
  if (written.error.empty()) WriteBoth(written, results, file);
  return written;
}

// Only the .jsonl is created now; the CSV name is kept for Finish. The reason for a failure is not
// passed on, only false.
bool RunJournal::Begin(const std::string& folder, std::chrono::system_clock::time_point when,
                       const std::vector<DeviceTarget>& devices,
                       const std::optional<RunFile>& file) {
  const WrittenReport names = FreeNames(folder, when);
  if (!names.error.empty()) return false;
  jsonl_ = names.jsonl_path;
  csv_ = names.csv_path;
  out_.open(jsonl_, std::ios::binary | std::ios::trunc);
  out_ << RunEvent(devices, file) << '\n' << std::flush;
  return static_cast<bool>(out_);
}

// Does nothing when no journal is open, so a run whose record could not be opened can still report
// its devices here.
void RunJournal::Ended(const DeviceResult& result) {
  if (!out_.is_open()) return;
  out_ << EndEvent(result) << '\n' << std::flush;
}

// Needs a Begin that succeeded, since the paths come from there. The record is built anew from
// `results`, not from the lines written so far, and has no `run` line; its summary names the file
// instead.
WrittenReport RunJournal::Finish(const std::vector<DeviceResult>& results,
                                 const std::optional<RunFile>& file) {
  // Closed first because WriteBoth renames a new file over this one, and Windows can refuse to
  // replace a file that is still open.
  out_.close();
  WrittenReport written;
  written.jsonl_path = jsonl_.string();
  written.csv_path = csv_.string();
  WriteBoth(written, results, file);
  return written;
}

}  // namespace ostrel::records
