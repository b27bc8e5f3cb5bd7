// A file or pipe written through the C runtime's descriptors, opened by its UTF-8 name.
#include "platform/nonblocking_sink.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/utf8_path.h"

namespace ostrel {

// Windows has no writes that give up on a pipe that is not read, nor an open that tells a
// pipe without a reader; what is opened is a file or a pipe that someone reads.
SinkOpen NonBlockingSink::Open(const std::string& path) {
  Close();
  fd_ = _wopen(PathFromUtf8(path).c_str(),
               _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd_ >= 0) return SinkOpen::kOpened;
  reason_ = std::strerror(errno);
  return SinkOpen::kFailed;
}

// The wait is the reader's: a write here ends only when it has taken the bytes.
SinkWrite NonBlockingSink::Write(std::string_view bytes, std::chrono::milliseconds) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    const int wrote =
        _write(fd_, bytes.data() + done, static_cast<unsigned>(std::min<size_t>(left, 1u << 30)));
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
      continue;
    }
    if (wrote == 0) return SinkWrite::kRefused;
    reason_ = std::strerror(errno);
    return SinkWrite::kFailed;
  }
  return SinkWrite::kWritten;
}

bool NonBlockingSink::Close() {
  if (fd_ < 0) return true;
  const bool closed = _close(fd_) == 0;
  if (!closed) reason_ = std::strerror(errno);
  fd_ = -1;
  return closed;
}

}  // namespace ostrel
