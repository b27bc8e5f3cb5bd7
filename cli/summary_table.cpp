// The table that ends a run on a terminal or in plain output: one row per device.
#include "cli/summary_table.h"

#include <algorithm>
#include <array>

#include "cli/display_text.h"
#include "cli/plain_output.h"
#include "fleet/device_text.h"
#include "records/run_report.h"

namespace ostrel::cli {
namespace {

constexpr size_t kColumns = 5;
constexpr size_t kDevice = 0, kName = 1, kVersion = 2, kResult = 3, kTime = 4;
// Narrower, a result would take more lines than the rest of its row is worth.
constexpr size_t kMinResultWidth = 24;
using Row = std::array<std::string, kColumns>;

// Width in characters, so that names with Latin-1 letters line up too.
size_t Width(const std::string& utf8) {
  // Counts the bytes that do not continue a UTF-8 character: "é" is two bytes, C3 and A9, and only
  // the first counts, giving 1.
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Lines of at most `width` characters, broken after a blank where there is one.
std::vector<std::string> Wrap(const std::string& text, size_t width) {
  // `width` must be at least 1, or cut would stay at start and the loop would not end. With 6,
  // "warm cold" puts cut at the "o" and finds the blank at 4, giving "warm" and "cold"; without a
  // blank, "abcdefgh" at 3 becomes "abc", "def" and "gh".
  std::vector<std::string> lines;
  size_t start = 0;
  while (Width(text.substr(start)) > width) {
    size_t cut = start;  // the byte after `width` characters
    for (size_t characters = 0; cut < text.size(); ++cut) {
      if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) continue;
      if (characters++ == width) break;
    }
    // The search takes in the byte at cut, so a word that fills the line exactly stays whole. A
    // blank before start belongs to an earlier line and is ignored.
    const size_t blank = text.rfind(' ', cut);
    const size_t end = blank != std::string::npos && blank > start ? blank : cut;
    lines.push_back(text.substr(start, end - start));
    start = end;
    while (start < text.size() && text[start] == ' ') ++start;
  }
  // Pushed even when empty, so the caller can rely on front.
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

std::string FormatSummaryTable(const std::vector<DeviceResult>& results, size_t width) {
  std::vector<Row> rows{{records::kSummaryColumns[0], records::kSummaryColumns[1],
                         records::kSummaryColumns[2], records::kSummaryColumns[3],
                         records::kSummaryColumns[4]}};
  for (const auto& result : results) {
    rows.push_back({DisplayText(result.device), DisplayLatin1(WithoutTrailingBlanks(result.name)),
                    DisplayLatin1(WithoutTrailingBlanks(result.version_before)),
                    DisplayText(records::ResultCell(result, ResultNotes(result))),
                    records::SecondsCell(result.seconds)});
  }
  std::array<size_t, kColumns> widths{};
  for (const auto& row : rows) {
    for (size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], Width(row[c]));
  }
  std::vector<size_t> shown{kDevice, kName, kVersion, kResult, kTime};
  // Two blanks go with every column but the result: n columns have n - 1 gaps, so this plus the
  // result's width is the full line.
  const auto others = [&] {
    size_t sum = 0;
    for (const size_t c : shown) sum += c == kResult ? 0 : widths[c] + 2;
    return sum;
  };
  size_t result_width = widths[kResult];
  // With widths 18, 12, 5, 40 and 5 the others take 48. A `width` of 80 leaves 32 for the result
  // and every column stays; at 60, dropping the version gives 41 and then the time 34, which
  // leaves 26.
  if (width > 0 && others() + result_width > width) {
    for (const size_t least_useful : {kVersion, kTime, kName}) {
      if (others() + kMinResultWidth <= width) break;
      shown.erase(std::find(shown.begin(), shown.end(), least_useful));
    }
    // The inner min keeps the unsigned subtraction from wrapping round when the other columns
    // alone are too wide; the lower bound of 1 is what Wrap needs to advance.
    result_width = std::clamp(width - std::min(width, others()), size_t{1}, widths[kResult]);
  }
  std::string table;
  for (const auto& row : rows) {
    const std::vector<std::string> result = Wrap(row[kResult], result_width);
    std::string line;
    size_t result_column = 0;
    for (const size_t c : shown) {
      const std::string& cell = c == kResult ? result.front() : row[c];
      // Measured before the cell is added, since the wrapped lines are indented to where it
      // starts.
      if (c == kResult) result_column = Width(line);
      line += cell;
      if (c != shown.back())
        line += std::string((c == kResult ? result_width : widths[c]) - Width(cell) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    table += line + "\n";
    for (size_t i = 1; i < result.size(); ++i) {
      table += std::string(result_column, ' ') + result[i] + "\n";
    }
  }
  const RunCounts counts = CountResults(results);
  table += std::to_string(counts.ok) + " completed, " + std::to_string(counts.failed) +
           " failed, " + std::to_string(counts.skipped) + " skipped\n";
  return table;
}

}  // namespace ostrel::cli
