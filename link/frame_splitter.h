// Cuts a received byte stream into wire frames; keeps a partial frame across reads.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ostrel {

class FrameSplitter {
 public:
  using FrameHandler = std::function<void(std::span<const uint8_t> wire_frame)>;

  // Hands every completed wire frame (both delimiters, C0 C0 included) to `on_frame`, in
  // order. A frame that grows past kMaxWireFrame without its closing 0xC0 is dropped, and
  // bytes are skipped up to the 0xC0 that closes it.
  void Feed(std::span<const uint8_t> bytes, const FrameHandler& on_frame);
  // Forgets any partial frame (a new connection begins outside a frame).
  void Reset();
  // Part of a frame has come and its end has not.
  bool InFrame() const { return state_ != State::kOutside; }

  static constexpr size_t kMaxWireFrame = 1024;

 private:
  enum class State { kOutside, kInside, kDiscarding };
  State state_ = State::kOutside;
  std::vector<uint8_t> frame_;
};

}  // namespace ostrel
