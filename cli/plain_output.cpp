// Fleet output for a pipe or a log file: whole lines only, never a carriage return.
#include "cli/plain_output.h"

#include <algorithm>

#include "cli/display_text.h"
#include "cli/json_events.h"
#include "cli/summary_table.h"
#include "fleet/device_text.h"
#include "fleet/run_texts.h"
#include "platform/joined_text.h"

namespace ostrel::cli {
namespace {

// Words fleet events as whole text lines and writes each one out at once. On hands an event to the
// Show overload for its type, which builds the text; ShownLine puts the device in front and passes
// both through DisplayText, and Write flushes. The summary goes through SummaryText instead.
// tenths_ is the state kept between events: the last tenth of progress printed for each device,
// set back by Started. Names and versions from a device are trimmed and turned from Latin-1 into
// UTF-8 before they are quoted.
std::string ShownText(std::string_view device_text) {
  return Latin1ToUtf8(WithoutTrailingBlanks(device_text));
}

// Which file of a library the device was given, and why that one.
std::string FileNote(const DeviceResult& result) {
  if (result.file.empty()) return {};
  // 16 hex digits are the first 8 bytes of the hash, enough to compare by eye. A shorter text is
  // taken whole, as substr from 0 does not throw.
  return ", file " + result.file + " (version " + ShownText(result.file_version) +
         ", the library's newest for its model; SHA-256 " + result.file_sha256.substr(0, 16) + "…)";
}

}  // namespace

std::string ResultNotes(const DeviceResult& result) {
  std::string notes = FileNote(result);
  if (result.reason != ConnectionFailure::kNone) {
    notes +=
        ", " + ConnectionFailureText(result.reason, result.frames_acknowledged, Language::kEnglish);
    if (!result.error.empty()) notes += " (" + result.error + ")";
  }
  if (!result.hint.empty()) notes += "; " + result.hint;
  if (result.verify_asked) {
    notes += result.version_after ? ", version after \"" + ShownText(*result.version_after) + "\"" +
                                        (result.verified ? " (the file's)" : " (not the file's)")
                                  : ", not identified again";
  }
  if (result.left_in_update_mode) notes += ", " + LeftInUpdateModeText(result);
  if (!result.warnings.empty()) {
    notes += ", " + std::to_string(result.warnings.size()) +
             (result.warnings.size() == 1 ? " warning" : " warnings");
  }
  return notes;
}

// A skipped device returns early, without number, time or notes, but still with its library file.
// The others read like "completed with 26: ... (12.3 s)" and then the notes.
std::string ResultText(const DeviceResult& result) {
  std::string text;
  switch (result.outcome) {
    case DeviceOutcome::kCompleted:
      text = "completed";
      break;
    case DeviceOutcome::kFailed:
      text = "FAILED";
      break;
    case DeviceOutcome::kSkipped:
      return "skipped: " + result.text + FileNote(result);
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, " (%.1f s)", result.seconds);
  return text + " with " + std::to_string(OutcomeNumber(result.status)) + ": " + result.text +
         seconds + ResultNotes(result);
}

// Rounds down, so 100 appears only when everything is sent: 999 of 1000 gives 99. More bytes than
// the total count as the total, and a total of 0 gives 0 instead of a division by zero.
int BytePercent(uint64_t bytes, uint64_t bytes_total) {
  if (bytes_total == 0) return 0;
  return static_cast<int>(std::min<uint64_t>(bytes, bytes_total) * 100 / bytes_total);
}

namespace {

// Every line passes here, so no text a device sent reaches the reader's terminal raw.
std::string ShownLine(std::string_view device, const std::string& text) {
  // The line end is added after DisplayText, so it is not part of what gets converted.
  return DisplayText(device) + " " + DisplayText(text) + "\n";
}

}  // namespace

std::string WarningLine(std::string_view device, std::string_view text) {
  return ShownLine(device, "warning: " + std::string(text));
}

// The pause is turned into seconds with a fraction, so 1500 ms reads "1.5 s". An empty text or
// reason drops its separator too.
std::string RetryLine(std::string_view device, const RetryNote& retry) {
  char pause[32];
  std::snprintf(pause, sizeof pause, "%.1f s", std::chrono::duration<double>(retry.pause).count());
  const std::string reason = ConnectionFailureWords(retry.reason);
  return ShownLine(device, "retry " + std::to_string(retry.attempt) + " of " +
                               std::to_string(retry.retries) + " in " + pause + " after status " +
                               std::to_string(OutcomeNumber(retry.status)) +
                               (retry.text.empty() ? "" : ": ") + retry.text +
                               (reason.empty() ? "" : ", " + reason));
}

std::string NoAnswerLine(std::string_view device, ConnectionFailure reason) {
  return ShownLine(device, "no answer: " + ConnectionFailureWords(reason));
}

std::string SummaryText(const std::vector<DeviceResult>& results, std::string_view nothing_found,
                        size_t width) {
  // The table is still used for an empty run when no replacement text was given.
  return results.empty() && !nothing_found.empty() ? DisplayText(nothing_found) + "\n"
                                                   : FormatSummaryTable(results, width);
}

void PlainOutput::Write(const std::string& line) {
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
}

void PlainOutput::Line(std::string_view device, const std::string& text) {
  Write(ShownLine(device, text));
}

void PlainOutput::On(const FleetEvent& event) {
  // Overload resolution picks the Show, so a new event type needs one before this compiles.
  std::visit([this](const auto& report) { Show(report); }, event);
}

void PlainOutput::Show(const fleet_event::Started& started) {
  tenths_.insert_or_assign(std::string(started.device), 0);
  Line(started.device,
       started.part ? "updating the " + PartName(*started.part) + " part" : "identifying");
}

void PlainOutput::Show(const fleet_event::StatusReport& status) {
  Line(status.device, "status " + std::to_string(OutcomeNumber(status.status)) +
                          (status.text.empty() ? "" : ": ") + std::string(status.text));
}

// The bar's position (the image fills 0 to 70 of it) is the dialog's; a line counts bytes.
void PlainOutput::Show(const fleet_event::Progress& progress) {
  const int tenth = BytePercent(progress.bytes, progress.bytes_total) / 10;
  auto [entry, added] = tenths_.try_emplace(std::string(progress.device), 0);
  // Of 1000 bytes, 250 print "progress 20%", 290 print nothing and 300 print 30%. Nothing is
  // printed below 10%, and a jump over several tenths gives one line.
  if (tenth <= entry->second) return;
  entry->second = tenth;
  Line(progress.device, "progress " + std::to_string(tenth * 10) + "% (" +
                            std::to_string(progress.bytes) + " of " +
                            std::to_string(progress.bytes_total) + " bytes sent)");
}

void PlainOutput::Show(const fleet_event::Identified& identified) {
  Line(identified.device, "device \"" + ShownText(identified.name) + "\", version \"" +
                              ShownText(identified.version) + "\", value 2 " +
                              HexBytes(identified.value2));
}

void PlainOutput::Show(const fleet_event::Result& result) {
  Line(result.result.device, ResultText(result.result));
}

void PlainOutput::Show(const fleet_event::NoAnswer& no_answer) {
  // Written directly, since NoAnswerLine already holds the device and the line end; Line would add
  // both again.
  Write(NoAnswerLine(no_answer.device, no_answer.reason));
}

void PlainOutput::Show(const fleet_event::Warning& warning) {
  Write(WarningLine(warning.device, warning.text));
}

void PlainOutput::Show(const fleet_event::Retry& retry) {
  Write(RetryLine(retry.device, retry.retry));
}

void PlainOutput::Show(const fleet_event::Summary& summary) {
  // The leading line break sets the summary apart from the device lines.
  Write(JoinText({"\n", SummaryText(summary.results, nothing_found_)}));
}

}  // namespace ostrel::cli
