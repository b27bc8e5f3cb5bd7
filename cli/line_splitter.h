// Lines of a text that arrives in pieces, each held to a cap.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ostrel::cli {

// LF or CR LF ends a line; the line is handed over without its end. A line longer than the cap
// is refused as soon as it passes the cap: it is never held whole, however long it is, and
// nothing after it is taken.
class LineSplitter {
 public:
  // `take` returning false stops the splitting, as a refused line does.
  LineSplitter(size_t cap, std::function<bool(std::string_view)> take);

  // False once the splitting has stopped.
  bool Feed(std::string_view bytes);
  // The last line, when the text does not end with a line end.
  bool Finish();

  // The number of the line that passed the cap, counted from 1; 0 while none did.
  size_t Overlong() const { return overlong_; }

 private:
  bool Hand(std::string_view line);
  bool HoldsTooMuch() const;

  size_t cap_;
  std::function<bool(std::string_view)> take_;
  std::string pending_;  // the start of a line whose end has not arrived
  size_t lines_ = 0;
  size_t overlong_ = 0;
  bool stopped_ = false;
};

}  // namespace ostrel::cli
