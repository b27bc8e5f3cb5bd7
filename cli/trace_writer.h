// The --trace file: every wire frame sent and received, one line each, for support.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "fleet/fleet_observer.h"

namespace ostrel::cli {

// "TIME DEVICE sent|recv LENGTH HEX": UTC time to the microsecond, the frame's length in
// bytes (both delimiters included) and its bytes in lowercase hex.
std::string TraceLine(std::chrono::system_clock::time_point when, std::string_view device,
                      WireDirection direction, std::span<const uint8_t> frame);

class TraceWriter : public WireTap {
 public:
  // False, with errno's text in Error(), when the file cannot be created.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  void Frame(std::string_view device, WireDirection direction,
             std::span<const uint8_t> frame) override;
  // Flushes and closes; false when any line could not be written.
  bool Close();
  const std::string& Error() const { return error_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, FileCloser> file_;
  bool failed_ = false;
  std::string error_;
};

}  // namespace ostrel::cli
