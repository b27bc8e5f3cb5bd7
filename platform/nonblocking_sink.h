// A file, pipe or terminal written without its reader holding the writer up for long.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace ostrel {

enum class SinkOpen {
  kOpened,
  kNoReader,  // a named pipe that nobody reads
  kFailed,    // Reason() says why
};

enum class SinkWrite {
  kWritten,  // every byte
  kStalled,  // the reader took nothing for the whole wait
  kRefused,  // the system took none of the bytes and named no error
  kFailed,   // Reason() says why
};

// Where the system has no writes that give up (Windows' pipes), a write waits for its reader
// as a write to standard output does: the sink is then a file or a pipe that someone reads.
class NonBlockingSink {
 public:
  NonBlockingSink() = default;
  ~NonBlockingSink() { Close(); }
  NonBlockingSink(const NonBlockingSink&) = delete;
  NonBlockingSink& operator=(const NonBlockingSink&) = delete;

  // Creates the file at the UTF-8 `path`, or empties it.
  SinkOpen Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // All of `bytes`, waiting at most `stall` in all for a reader that takes none of them.
  SinkWrite Write(std::string_view bytes, std::chrono::milliseconds stall);
  // Closed either way; false when the system reports that the close failed.
  bool Close();
  // The system's words for the latest failure, as the C library words them.
  const std::string& Reason() const { return reason_; }

 private:
  int fd_ = -1;  // the C runtime's descriptor on every system
  std::string reason_;
};

}  // namespace ostrel
