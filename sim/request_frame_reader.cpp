// Splitting requests at their 0xC0 delimiters across reads.
#include "sim/request_frame_reader.h"

#include "link/slip.h"

namespace ostrel {

bool RequestFrameReader::Feed(std::span<const uint8_t> bytes, const FrameHandler& on_frame,
                              const ProblemHandler& on_problem) {
  for (const uint8_t byte : bytes) {
    switch (state_) {
      case State::kOutside:
        if (byte != kSlipEnd) {
          ++stray_bytes_;
          break;
        }
        if (stray_bytes_ != 0) {
          on_problem(std::to_string(stray_bytes_) + " bytes outside any frame");
          stray_bytes_ = 0;
        }
        frame_.assign(1, kSlipEnd);
        state_ = State::kInside;
        break;
      case State::kInside:
        frame_.push_back(byte);
        if (byte == kSlipEnd) {
          state_ = State::kOutside;
          const bool go_on = on_frame(frame_);
          frame_.clear();
          if (!go_on) {
            return false;
          }
        } else if (frame_.size() >= kMaxRequestWireFrame) {
          on_problem("a frame runs past " + std::to_string(kMaxRequestWireFrame) +
                     " bytes; skipped to its end");
          frame_.clear();
          state_ = State::kDiscarding;
        }
        break;
      case State::kDiscarding:
        if (byte == kSlipEnd) {
          state_ = State::kOutside;
        }
        break;
    }
  }
  return true;
}

}  // namespace ostrel
