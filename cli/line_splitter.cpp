// Lines of a text that arrives in pieces, each held to a cap.
#include "cli/line_splitter.h"

#include <utility>

namespace ostrel::cli {

LineSplitter::LineSplitter(size_t cap, std::function<bool(std::string_view)> take)
    : cap_(cap), take_(std::move(take)) {}

bool LineSplitter::Feed(std::string_view bytes) {
  while (!stopped_) {
    const size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      pending_.append(bytes);
      if (HoldsTooMuch()) {
        overlong_ = lines_ + 1;
        stopped_ = true;
      }
      break;
    }
    // Whole lines within one piece are handed over where they lie; only a line split across
    // pieces is copied.
    if (pending_.empty()) {
      if (!Hand(bytes.substr(0, end))) break;
    } else {
      pending_.append(bytes.substr(0, end));
      const std::string line = std::exchange(pending_, std::string());
      if (!Hand(line)) break;
    }
    bytes.remove_prefix(end + 1);
  }
  return !stopped_;
}

bool LineSplitter::Finish() {
  if (stopped_) return false;
  if (pending_.empty()) return true;
  const std::string line = std::exchange(pending_, std::string());
  return Hand(line);
}

bool LineSplitter::Hand(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  ++lines_;
  if (line.size() > cap_) {
    overlong_ = lines_;
    stopped_ = true;
  } else if (!take_(line)) {
    stopped_ = true;
  }
  return !stopped_;
}

// One byte past the cap may still be the CR of a CR LF.
bool LineSplitter::HoldsTooMuch() const {
  return pending_.size() > cap_ && (pending_.size() > cap_ + 1 || pending_.back() != '\r');
}

}  // namespace ostrel::cli
