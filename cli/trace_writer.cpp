// The --trace file: every wire frame sent and received, one line each, for support.
#include "cli/trace_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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

namespace {

// A block is written once this much has gathered; a support engineer reading along sees
// lines within a block or so.
constexpr size_t kBlockBytes = 64 * 1024;
// The longest a reader that takes nothing may hold the run.
constexpr int kStallMilliseconds = 2000;

}  // namespace

TraceWriter::~TraceWriter() { Close(); }

bool TraceWriter::Open(const std::string& path) {
  path_ = path;
  // Without waiting: a named pipe that nobody reads is refused at once instead of holding the
  // open forever. Writes to anything but a regular file keep from waiting too; Flush bounds
  // the wait for a slow reader itself.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd_ < 0) {
    error_ = path + ": " + (errno == ENXIO ? "a pipe that nobody reads" : std::strerror(errno));
    return false;
  }
  return true;
}

void TraceWriter::Frame(std::string_view device, WireDirection direction,
                        std::span<const uint8_t> frame) {
  if (fd_ < 0) return;
  pending_ += TraceLine(std::chrono::system_clock::now(), device, direction, frame);
  pending_ += '\n';
  if (pending_.size() >= kBlockBytes) Flush();
}

void TraceWriter::Flush() {
  size_t done = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStallMilliseconds);
  while (fd_ >= 0 && done < pending_.size()) {
    const ssize_t wrote = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      pollfd ready{fd_, POLLOUT, 0};
      if (left > 0 && ::poll(&ready, 1, static_cast<int>(left)) >= 0) continue;
      GiveUp("the reader took nothing for " + std::to_string(kStallMilliseconds / 1000) + " s");
      break;
    }
    GiveUp(wrote < 0 ? std::strerror(errno) : "nothing was written");
  }
  pending_.clear();
}

// The run matters more than its trace: from here on frames are no longer written.
void TraceWriter::GiveUp(const std::string& why) {
  failed_ = true;
  if (error_.empty()) error_ = path_ + ": " + why;
  ::close(fd_);
  fd_ = -1;
}

bool TraceWriter::Close() {
  if (fd_ < 0) return !failed_;
  Flush();
  if (fd_ >= 0) {
    if (::close(fd_) != 0) {
      failed_ = true;
      if (error_.empty()) error_ = path_ + ": " + std::strerror(errno);
    }
    fd_ = -1;
  }
  return !failed_;
}

}  // namespace ostrel::cli
