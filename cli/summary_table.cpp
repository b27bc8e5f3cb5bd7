// The table that ends a run on a terminal or in plain output: one row per device.
#include "cli/summary_table.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "cli/display_text.h"
#include "cli/plain_output.h"
#include "fleet/device_text.h"
#include "records/run_report.h"

namespace ostrel::cli {
namespace {

constexpr size_t kColumns = 5;
using Row = std::array<std::string, kColumns>;

std::string ResultCell(const DeviceResult& result) {
  switch (result.outcome) {
    case DeviceOutcome::kCompleted:
      return "ok " + std::to_string(result.status) + " " + result.text + ResultNotes(result);
    case DeviceOutcome::kSkipped:
      return "skipped: " + result.text;
    case DeviceOutcome::kFailed:
      break;
  }
  return "FAILED " + std::to_string(result.status) + " " + result.text + ResultNotes(result);
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// Width in characters, so that names with Latin-1 letters line up too.
size_t Width(const std::string& utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

std::string FormatSummaryTable(const std::vector<DeviceResult>& results) {
  std::vector<Row> rows{{records::kSummaryColumns[0], records::kSummaryColumns[1],
                         records::kSummaryColumns[2], records::kSummaryColumns[3],
                         records::kSummaryColumns[4]}};
  for (const auto& result : results) {
    rows.push_back({DisplayText(result.device), DisplayLatin1(WithoutTrailingBlanks(result.name)),
                    DisplayLatin1(WithoutTrailingBlanks(result.version_before)),
                    DisplayText(ResultCell(result)), Seconds(result.seconds)});
  }
  std::array<size_t, kColumns> widths{};
  for (const auto& row : rows) {
    for (size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], Width(row[c]));
  }
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < kColumns; ++c) {
      line += row[c];
      if (c + 1 < kColumns) line += std::string(widths[c] - Width(row[c]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    table += line + "\n";
  }
  const RunCounts counts = CountResults(results);
  table += std::to_string(counts.ok) + " completed, " + std::to_string(counts.failed) +
           " failed, " + std::to_string(counts.skipped) + " skipped\n";
  return table;
}

}  // namespace ostrel::cli
