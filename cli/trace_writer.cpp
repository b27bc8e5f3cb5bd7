// The --trace file: every wire frame sent and received, one line each, for support.
#include "cli/trace_writer.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "cli/json_events.h"

namespace ostrel::cli {

std::string TraceLine(std::chrono::system_clock::time_point when, std::string_view device,
                      WireDirection direction, std::span<const uint8_t> frame) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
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

bool TraceWriter::Open(const std::string& path) {
  file_.reset(std::fopen(path.c_str(), "w"));
  if (!file_) {
    error_ = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void TraceWriter::Frame(std::string_view device, WireDirection direction,
                        std::span<const uint8_t> frame) {
  if (!file_) return;
  const std::string line = TraceLine(std::chrono::system_clock::now(), device, direction, frame);
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() ||
      std::fputc('\n', file_.get()) == EOF) {
    failed_ = true;
  }
}

bool TraceWriter::Close() {
  if (!file_) return !failed_;
  if (std::fflush(file_.get()) != 0) failed_ = true;
  file_.reset();
  return !failed_;
}

}  // namespace ostrel::cli
