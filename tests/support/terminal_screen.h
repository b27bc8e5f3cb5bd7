// A terminal emulated just far enough for tests of what a program leaves on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::support {

// Just enough of a terminal to tell what stays on it: text, carriage return, line feed,
// cursor up, erase below and erase line, wrapping at the right edge; what scrolls off the top
// goes to the history, and so does a screen erased whole (as tmux keeps it).
class Screen {
 public:
  Screen(size_t rows, size_t columns) : rows_(rows), columns_(columns) {}

  void Feed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = i + 2;
        while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0)) {
          ++end;
        }
        if (end == bytes.size()) return;
        const std::string number(bytes.substr(i + 2, end - i - 2));
        Control(bytes[end], number.empty() ? 0 : std::stoul(number));
        i = end;
      } else if (c == '\r') {
        column_ = 0;
      } else if (c == '\n') {
        LineFeed();
      } else {
        Put(c);
      }
    }
  }

  // How often a line ran past the right edge onto the next row.
  size_t Wraps() const { return wraps_; }

  // The history, then every row of the screen, without trailing blanks.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines = history_;
    lines.insert(lines.end(), screen_.begin(), screen_.end());
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

 private:
  void Control(char command, size_t number) {
    switch (command) {
      case 'A':
        row_ -= std::min(row_, std::max<size_t>(number, 1));
        break;
      case 'J':
        // From the top left corner it clears the whole screen, which a terminal such as tmux
        // keeps in its history.
        if (row_ == 0 && column_ == 0) {
          history_.insert(history_.end(), screen_.begin(), screen_.end());
          screen_.clear();
        }
        Row().resize(std::min(Row().size(), column_));
        for (size_t r = row_ + 1; r < screen_.size(); ++r) screen_[r].clear();
        break;
      case 'K':
        Row().clear();
        break;
      default:
        ADD_FAILURE() << "an escape the view should not send: " << command;
    }
  }
  void LineFeed() {
    ++row_;
    if (row_ == rows_) {
      history_.push_back(screen_.front());
      screen_.erase(screen_.begin());
      --row_;
    }
  }
  std::string& Row() {
    if (screen_.size() <= row_) screen_.resize(row_ + 1);
    return screen_[row_];
  }
  void Put(char c) {
    const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    if (!continuation && column_ == columns_) {
      LineFeed();
      column_ = 0;
      ++wraps_;
    }
    Row() += c;
    if (!continuation) ++column_;
  }

  size_t rows_;
  size_t columns_;
  size_t wraps_ = 0;
  size_t row_ = 0;
  size_t column_ = 0;
  std::vector<std::string> screen_;
  std::vector<std::string> history_;
};

}  // namespace ostrel::support
