// Cuts the device's received byte stream into wire frames, reporting what fits no frame.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "protocol/link_frame.h"

namespace ostrel {

// Unlike the program's own splitter, this one takes frames of a full 1024-byte piece,
// which with every byte escaped reach this many wire bytes.
inline constexpr size_t kMaxRequestWireFrame = 2 * (kMaxPiece + kLinkFrameOverhead) + 2;

class RequestFrameReader {
 public:
  // Returns false to stop reading; the rest of the bytes are then dropped.
  using FrameHandler = std::function<bool(std::span<const uint8_t> wire_frame)>;
  using ProblemHandler = std::function<void(std::string problem)>;

  // A partial frame is kept for the next call. False when a handler stopped the reading.
  bool Feed(std::span<const uint8_t> bytes, const FrameHandler& on_frame,
            const ProblemHandler& on_problem);

 private:
  enum class State { kOutside, kInside, kDiscarding };
  State state_ = State::kOutside;
  std::vector<uint8_t> frame_;
  size_t stray_bytes_ = 0;
};

}  // namespace ostrel
