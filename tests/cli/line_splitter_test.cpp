// Lines of a text that arrives in pieces of any size, each held to a cap.
#include "cli/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::cli {
namespace {

struct Split {
  std::vector<std::string> lines;
  bool finished = false;
  size_t overlong = 0;
};

// The text fed in pieces of `piece` bytes, as a read or a pipe may cut it.
Split SplitText(const std::string& text, size_t cap, size_t piece) {
  Split split;
  LineSplitter splitter(cap, [&split](std::string_view line) {
    split.lines.emplace_back(line);
    return true;
  });
  bool going = true;
  for (size_t at = 0; going && at < text.size(); at += piece) {
    going = splitter.Feed(std::string_view(text).substr(at, piece));
  }
  split.finished = going && splitter.Finish();
  split.overlong = splitter.Overlong();
  return split;
}

TEST(LineSplitter, LinesAreTheSameHoweverTheTextIsCut) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty", "", {}},
      {"LF", "a\nbc\n", {"a", "bc"}},
      {"CR LF", "a\r\nbc\r\n", {"a", "bc"}},
      {"both, and empty lines", "a\r\n\n\r\nb\n", {"a", "", "", "b"}},
      {"a last line without its end", "a\nlast", {"a", "last"}},
      {"a last line cut after its CR", "a\nlast\r", {"a", "last"}},
      {"a lone CR within a line stays", "a\rb\n", {"a\rb"}},
  };
  for (const auto& c : cases) {
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{1000}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Split split = SplitText(c.text, 100, piece);
      EXPECT_TRUE(split.finished);
      EXPECT_EQ(split.lines, c.lines);
      EXPECT_EQ(split.overlong, 0u);
    }
  }
}

// The cap counts the line without its end; the line past it is named by its number and nothing
// after it is taken.
TEST(LineSplitter, ALinePastTheCapStopsTheSplittingAtItsNumber) {
  const std::string four(4, 'x');
  const std::string five(5, 'x');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  // taken before the splitting stopped
    size_t overlong;
  } cases[] = {
      {"at the cap with LF", four + "\n" + four, {four, four}, 0},
      {"at the cap with CR LF", four + "\r\n" + four + "\r\n", {four, four}, 0},
      {"one byte past, with its end", "a\n" + five + "\nb\n", {"a"}, 2},
      {"one byte past, CR LF", "a\n" + five + "\r\nb\n", {"a"}, 2},
      {"one byte past, the last line", "a\nb\n" + five, {"a", "b"}, 3},
      {"far past, never ended", "a\n" + std::string(1000, 'x'), {"a"}, 2},
  };
  for (const auto& c : cases) {
    for (const size_t piece : {size_t{1}, size_t{3}, size_t{1000}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Split split = SplitText(c.text, 4, piece);
      EXPECT_EQ(split.finished, c.overlong == 0);
      EXPECT_EQ(split.lines, c.lines);
      EXPECT_EQ(split.overlong, c.overlong);
    }
  }
}

// Once the line past the cap is found, the pieces that follow are not even kept.
TEST(LineSplitter, AnOverlongLineIsFoundBeforeItEnds) {
  std::vector<std::string> lines;
  LineSplitter splitter(8, [&lines](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  EXPECT_TRUE(splitter.Feed("ok\n12345"));
  EXPECT_FALSE(splitter.Feed("6789"));
  EXPECT_EQ(splitter.Overlong(), 2u);
  EXPECT_FALSE(splitter.Feed("\nmore\n"));
  EXPECT_FALSE(splitter.Finish());
  EXPECT_EQ(lines, std::vector<std::string>{"ok"});
}

TEST(LineSplitter, TheTakerStopsTheSplitting) {
  std::vector<std::string> lines;
  LineSplitter splitter(100, [&lines](std::string_view line) {
    lines.emplace_back(line);
    return line != "stop";
  });
  EXPECT_FALSE(splitter.Feed("a\nstop\nb\n"));
  EXPECT_FALSE(splitter.Feed("c\n"));
  EXPECT_FALSE(splitter.Finish());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "stop"}));
  EXPECT_EQ(splitter.Overlong(), 0u);
}

}  // namespace
}  // namespace ostrel::cli
