// The --trace file: every wire frame sent and received, one line each, for support.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "fleet/fleet_observer.h"
#include "platform/nonblocking_sink.h"

namespace ostrel::cli {

// "TIME DEVICE sent|recv LENGTH HEX": UTC time to the microsecond, the frame's length in
// bytes (both delimiters included) and its bytes in lowercase hex.
std::string TraceLine(std::chrono::system_clock::time_point when, std::string_view device,
                      WireDirection direction, std::span<const uint8_t> frame);

// Lines are gathered and written a block at a time. A pipe or a terminal that stops taking
// them never holds the run up for long: after a short wait the trace is given up and the
// run goes on.
class TraceWriter : public WireTap {
 public:
  TraceWriter() = default;
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // False, with the reason in Error(), when the file cannot be created, or is a named pipe
  // that nobody reads.
  bool Open(const std::string& path);
  bool IsOpen() const { return sink_.IsOpen(); }
  void Frame(std::string_view device, WireDirection direction,
             std::span<const uint8_t> frame) override;
  // Writes what is left and closes; false when any line could not be written.
  bool Close();
  const std::string& Error() const { return error_; }

 private:
  void Flush();
  void GiveUp(const std::string& why);

  NonBlockingSink sink_;
  std::string path_;
  std::string pending_;
  bool failed_ = false;
  std::string error_;
};

}  // namespace ostrel::cli
