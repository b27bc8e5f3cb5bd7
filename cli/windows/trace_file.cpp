// The --trace file through the C runtime's descriptors, opened by its UTF-8 name.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/trace_writer.h"
#include "platform/utf8_path.h"

namespace ostrel::cli {

// Windows has no writes that give up on a pipe that is not read; the trace is a file or a
// pipe that someone reads, and a write waits for it as a write to standard output does.
bool TraceWriter::Open(const std::string& path) {
  path_ = path;
  fd_ = _wopen(PathFromUtf8(path).c_str(),
               _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd_ < 0) {
    error_ = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void TraceWriter::Flush() {
  size_t done = 0;
  while (fd_ >= 0 && done < pending_.size()) {
    const size_t left = pending_.size() - done;
    const int wrote = _write(fd_, pending_.data() + done,
                             static_cast<unsigned>(std::min<size_t>(left, 1u << 30)));
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
      continue;
    }
    GiveUp(wrote < 0 ? std::strerror(errno) : "nothing was written");
  }
  pending_.clear();
}

// The run matters more than its trace: from here on frames are no longer written.
void TraceWriter::GiveUp(const std::string& why) {
  failed_ = true;
  if (error_.empty()) error_ = path_ + ": " + why;
  _close(fd_);
  fd_ = -1;
}

bool TraceWriter::Close() {
  if (fd_ < 0) return !failed_;
  Flush();
  if (fd_ >= 0) {
    if (_close(fd_) != 0) {
      failed_ = true;
      if (error_.empty()) error_ = path_ + ": " + std::strerror(errno);
    }
    fd_ = -1;
  }
  return !failed_;
}

}  // namespace ostrel::cli
