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

// Every report is a line of the stream, but the wait before a verification and the end of a
// device's work, which a reader learns from the next line.
void JsonOutput::On(const FleetEvent& event) {
  namespace e = fleet_event;
  std::visit(
      Visitor{
          [&](const e::Planned& planned) { Emit(RunEvent(planned.devices, file_)); },
          [&](const e::Started& started) { Emit(StartedEvent(started.device, started.part)); },
          [&](const e::StatusReport& status) {
            Emit(StatusEvent(status.device, status.status, status.text));
          },
          [&](const e::Progress& progress) {
            Emit(ProgressEvent(progress.device, progress.percent, progress.bytes,
                               progress.bytes_total));
          },
          [&](const e::Identified& identified) {
            Emit(IdentifiedEvent(identified.device, identified.name, identified.version,
                                 identified.value2, identified.name_raw, identified.version_raw));
          },
          [&](const e::Warning& warning) { Emit(WarningEvent(warning.device, warning.text)); },
          [&](const e::Retry& retry) { Emit(RetryEvent(retry.device, retry.retry)); },
          [&](const e::Result& result) { Emit(EndEvent(result.result)); },
          [&](const e::NoAnswer& no_answer) {
            Emit(NoAnswerEvent(no_answer.device, no_answer.reason));
          },
          [&](const e::Summary& summary) {
            const RunCounts counts = CountResults(summary.results);
            Emit(SummaryEvent(counts.ok, counts.failed, counts.skipped, file_));
          },
          [](const e::Verifying&) {},
          [](const e::Tried&) {},
      },
      event);
}

}  // namespace ostrel::cli
