// The --trace file: every wire frame sent and received, one line each, for support.
#include "cli/trace_writer.h"

#include <ctime>

#include "cli/json_events.h"
#include "platform/utc_time.h"

namespace ostrel::cli {

std::string TraceLine(std::chrono::system_clock::time_point when, std::string_view device,
                      WireDirection direction, std::span<const uint8_t> frame) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  const std::tm utc = UtcCalendarTime(seconds);
  char stamp[48];
  const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(stamp + n, sizeof stamp - n, ".%06lldZ", static_cast<long long>(micros % 1000000));
  std::string line = stamp;
  line += ' ';
  line += device;
  line += direction == WireDirection::kSent ? " sent " : " recv ";
  line += std::to_string(frame.size());
  line += ' ';
  line += HexBytes(frame);
  return line;
}

namespace {

// A block is written once this much has gathered; a support engineer reading along sees
// lines within a block or so.
constexpr size_t kBlockBytes = 64 * 1024;
// The longest a reader that takes nothing may hold the run.
constexpr std::chrono::seconds kStall{2};

}  // namespace

TraceWriter::~TraceWriter() { Close(); }

bool TraceWriter::Open(const std::string& path) {
  path_ = path;
  switch (sink_.Open(path)) {
    case SinkOpen::kOpened:
      return true;
    case SinkOpen::kNoReader:
      error_ = path + ": a pipe that nobody reads";
      return false;
    case SinkOpen::kFailed:
      error_ = path + ": " + sink_.Reason();
      return false;
  }
  return false;
}

void TraceWriter::Frame(std::string_view device, WireDirection direction,
                        std::span<const uint8_t> frame) {
  if (!sink_.IsOpen()) return;
  pending_ += TraceLine(std::chrono::system_clock::now(), device, direction, frame);
  pending_ += '\n';
  if (pending_.size() >= kBlockBytes) Flush();
}

void TraceWriter::Flush() {
  if (sink_.IsOpen() && !pending_.empty()) {
    switch (sink_.Write(pending_, kStall)) {
      case SinkWrite::kWritten:
        break;
      case SinkWrite::kStalled:
        GiveUp("the reader took nothing for " + std::to_string(kStall.count()) + " s");
        break;
      case SinkWrite::kRefused:
        GiveUp("nothing was written");
        break;
      case SinkWrite::kFailed:
        GiveUp(sink_.Reason());
        break;
    }
  }
  pending_.clear();
}

// The run matters more than its trace: from here on frames are no longer written.
void TraceWriter::GiveUp(const std::string& why) {
  failed_ = true;
  if (error_.empty()) error_ = path_ + ": " + why;
  sink_.Close();
}

bool TraceWriter::Close() {
  if (!sink_.IsOpen()) return !failed_;
  Flush();
  if (sink_.IsOpen() && !sink_.Close()) {
    failed_ = true;
    if (error_.empty()) error_ = path_ + ": " + sink_.Reason();
  }
  return !failed_;
}

}  // namespace ostrel::cli
