// Fleet output for a pipe or a log file: whole lines only, never a carriage return.
#include "cli/plain_output.h"

#include "cli/display_text.h"
#include "cli/json_events.h"
#include "cli/summary_table.h"

namespace ostrel::cli {

std::string ResultNotes(const DeviceResult& result) {
  std::string notes;
  if (result.verify_asked) {
    notes += result.version_after
                 ? ", version after \"" + Latin1ToUtf8(*result.version_after) + "\"" +
                       (result.verified ? " (the file's)" : " (not the file's)")
                 : ", not identified again";
  }
  if (!result.warnings.empty()) {
    notes += ", " + std::to_string(result.warnings.size()) +
             (result.warnings.size() == 1 ? " warning" : " warnings");
  }
  return notes;
}

// Every line passes here, so no text a device sent reaches the reader's terminal raw.
void PlainOutput::Line(std::string_view device, const std::string& text) {
  const std::string shown = DisplayText(device) + " " + DisplayText(text);
  std::fprintf(out_, "%s\n", shown.c_str());
  std::fflush(out_);
}

void PlainOutput::Started(std::string_view device, std::string_view part) {
  tenths_.insert_or_assign(std::string(device), 0);
  Line(device, part.empty() ? "identifying" : "updating the " + std::string(part) + " part");
}

void PlainOutput::Status(std::string_view device, uint32_t code, std::string_view text) {
  Line(device, "status " + std::to_string(code) + (text.empty() ? "" : ": ") + std::string(text));
}

void PlainOutput::Progress(std::string_view device, int percent, uint64_t bytes,
                           uint64_t bytes_total) {
  const int tenth = percent / 10;
  auto [entry, added] = tenths_.try_emplace(std::string(device), 0);
  if (tenth <= entry->second) return;
  entry->second = tenth;
  Line(device, "progress " + std::to_string(tenth * 10) + "% (" + std::to_string(bytes) + " of " +
                   std::to_string(bytes_total) + " bytes)");
}

void PlainOutput::Identified(std::string_view device, std::string_view name,
                             std::string_view version, std::span<const uint8_t> value2) {
  Line(device, "device \"" + Latin1ToUtf8(name) + "\", version \"" + Latin1ToUtf8(version) +
                   "\", value 2 " + HexBytes(value2));
}

void PlainOutput::Result(const DeviceResult& result) {
  std::string text;
  switch (result.outcome) {
    case DeviceOutcome::kCompleted:
      text = "completed";
      break;
    case DeviceOutcome::kFailed:
      text = "FAILED";
      break;
    case DeviceOutcome::kSkipped:
      Line(result.device, "skipped: " + result.text);
      return;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, " (%.1f s)", result.seconds);
  Line(result.device, text + " with " + std::to_string(result.status) + ": " + result.text +
                          seconds + ResultNotes(result));
}

void PlainOutput::Warning(std::string_view device, std::string_view text) {
  Line(device, "warning: " + std::string(text));
}

void PlainOutput::Retry(std::string_view device, const RetryNote& retry) {
  char pause[32];
  std::snprintf(pause, sizeof pause, "%.1f s", std::chrono::duration<double>(retry.pause).count());
  Line(device, "retry " + std::to_string(retry.attempt) + " of " + std::to_string(retry.retries) +
                   " in " + pause + " after status " + std::to_string(retry.status) +
                   (retry.text.empty() ? "" : ": ") + retry.text);
}

void PlainOutput::Summary(const std::vector<DeviceResult>& results) {
  const std::string table = FormatSummaryTable(results);
  std::fprintf(out_, "\n%s", table.c_str());
  std::fflush(out_);
}

}  // namespace ostrel::cli
