// Cutting the received byte stream into wire frames between 0xC0 delimiters.
#include "link/frame_splitter.h"

#include "link/slip.h"

namespace ostrel {

void FrameSplitter::Feed(std::span<const uint8_t> bytes, const FrameHandler& on_frame) {
  for (const uint8_t byte : bytes) {
    switch (state_) {
      case State::kOutside:
        if (byte == kSlipEnd) {
          frame_.assign(1, kSlipEnd);
          state_ = State::kInside;
        }
        break;
      case State::kInside:
        if (byte == kSlipEnd) {
          frame_.push_back(kSlipEnd);
          state_ = State::kOutside;
          on_frame(frame_);
          frame_.clear();
        } else if (frame_.size() + 1 >= kMaxWireFrame) {
          // With its closing 0xC0 still to come this frame can no longer fit in a frame
          // buffer; the rest of it up to that 0xC0 is skipped.
          frame_.clear();
          state_ = State::kDiscarding;
        } else {
          frame_.push_back(byte);
        }
        break;
      case State::kDiscarding:
        if (byte == kSlipEnd) {
          state_ = State::kOutside;
        }
        break;
    }
  }
}

void FrameSplitter::Reset() {
  frame_.clear();
  state_ = State::kOutside;
}

}  // namespace ostrel
