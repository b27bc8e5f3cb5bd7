// Fleet output as the --json event stream on standard output.
#include "cli/json_output.h"

#include "cli/json_events.h"

namespace ostrel::cli {

// Flushed line by line, so that a reader of a pipe sees each event as it happens.
void JsonOutput::Emit(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void JsonOutput::Planned(const std::vector<DeviceTarget>& devices) {
  Emit(RunEvent(devices, file_));
}

void JsonOutput::Started(std::string_view device, std::string_view part) {
  Emit(StartedEvent(device, part));
}

void JsonOutput::Status(std::string_view device, ostrel::Status status, std::string_view text) {
  Emit(StatusEvent(device, status, text));
}

void JsonOutput::Progress(std::string_view device, int percent, uint64_t bytes,
                          uint64_t bytes_total) {
  Emit(ProgressEvent(device, percent, bytes, bytes_total));
}

void JsonOutput::Identified(std::string_view device, std::string_view name,
                            std::string_view version, std::span<const uint8_t> value2,
                            std::string_view name_raw, std::string_view version_raw) {
  Emit(IdentifiedEvent(device, name, version, value2, name_raw, version_raw));
}

void JsonOutput::Warning(std::string_view device, const DeviceWarning& /*warning*/,
                         std::string_view text) {
  Emit(WarningEvent(device, text));
}

void JsonOutput::Retry(std::string_view device, const RetryNote& retry) {
  Emit(RetryEvent(device, retry));
}

void JsonOutput::Result(const DeviceResult& result) { Emit(EndEvent(result)); }

void JsonOutput::NoAnswer(std::string_view device, ConnectionFailure reason) {
  Emit(NoAnswerEvent(device, reason));
}

void JsonOutput::Summary(const std::vector<DeviceResult>& results) {
  const RunCounts counts = CountResults(results);
  Emit(SummaryEvent(counts.ok, counts.failed, counts.skipped, file_));
}

}  // namespace ostrel::cli
