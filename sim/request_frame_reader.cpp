// Splitting requests at their 0xC0 delimiters across reads.
#include "sim/request_frame_reader.h"

#include <cstring>
#include <optional>

#include "link/slip.h"

namespace ostrel {

// Scans for the delimiter and moves between three states: outside a frame, inside one, and
// skipping one that grew too long. A frame goes to on_frame with both delimiters; if it began in
// an earlier call its bytes are gathered in frame_, otherwise it is a view of the caller's bytes.
// Either view ends with the handler's return, so a handler must copy what it keeps. State, partial
// frame and stray byte count carry over between calls.
bool RequestFrameReader::Feed(std::span<const uint8_t> bytes, const FrameHandler& on_frame,
                              const ProblemHandler& on_problem) {
  // Where this call's bytes hold the opening delimiter of the frame in progress; a frame
  // that opens and closes within one read is handed over from `bytes` without a copy.
  std::optional<size_t> opened_here;
  size_t at = 0;
  while (at < bytes.size()) {
    const std::span<const uint8_t> rest = bytes.subspan(at);
    const void* found = std::memchr(rest.data(), kSlipEnd, rest.size());
    const size_t run = found != nullptr
                           ? static_cast<size_t>(static_cast<const uint8_t*>(found) - rest.data())
                           : rest.size();
    switch (state_) {
      case State::kOutside:
        stray_bytes_ += run;
        if (found == nullptr) {
          return true;
        }
        if (stray_bytes_ != 0) {
          on_problem(std::to_string(stray_bytes_) + " bytes outside any frame");
          stray_bytes_ = 0;
        }
        frame_.clear();
        opened_here = at + run;
        state_ = State::kInside;
        at += run + 1;
        break;
      case State::kInside: {
        const size_t so_far = opened_here ? at - *opened_here : frame_.size();
        // The closing delimiter would add one more byte, so a frame of exactly the maximum still
        // passes.
        if (so_far + run >= kMaxRequestWireFrame) {
          on_problem("a frame runs past " + std::to_string(kMaxRequestWireFrame) +
                     " bytes; skipped to its end");
          frame_.clear();
          opened_here.reset();
          state_ = State::kDiscarding;
          // Nothing is consumed here: the next pass scans the same bytes again and finds the
          // delimiter that ends the skipped frame.
          break;
        }
        const size_t taken = found != nullptr ? run + 1 : run;
        if (!opened_here) {
          frame_.insert(frame_.end(), rest.begin(), rest.begin() + static_cast<ptrdiff_t>(taken));
        } else if (found == nullptr) {
          frame_.assign(bytes.begin() + static_cast<ptrdiff_t>(*opened_here), bytes.end());
        }
        at += taken;
        if (found == nullptr) {
          return true;
        }
        state_ = State::kOutside;
        const std::span<const uint8_t> frame =
            opened_here ? bytes.subspan(*opened_here, at - *opened_here) : std::span(frame_);
        opened_here.reset();
        const bool go_on = on_frame(frame);
        // Cleared only after the handler returns, since its view may be of this buffer.
        frame_.clear();
        if (!go_on) {
          return false;
        }
        break;
      }
      case State::kDiscarding:
        if (found == nullptr) {
          return true;
        }
        state_ = State::kOutside;
        at += run + 1;
        break;
    }
  }
  // Reached with a frame open when its opening delimiter was the last byte of this call.
  if (opened_here) {
    frame_.assign(bytes.begin() + static_cast<ptrdiff_t>(*opened_here), bytes.end());
  }
  return true;
}

}  // namespace ostrel
