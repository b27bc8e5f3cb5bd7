// Cutting the received byte stream into wire frames, however TCP happens to split it.
#include "sim/request_frame_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

// Frames and problems in the order the reader reported them.
using Events = std::vector<std::string>;

// Renders each byte as a space and two uppercase hex digits, so {0xC0, 0x01, 0xC0} becomes "frame
// C0 01 C0" and a failed comparison prints readable text.
std::string FrameEvent(std::span<const uint8_t> frame) {
  std::string text = "frame";
  for (const uint8_t byte : frame) {
    // A space, two digits and the terminating null fill the four chars exactly.
    char hex[4];
    std::snprintf(hex, sizeof(hex), " %02X", byte);
    text += hex;
  }
  return text;
}

// Feeds `stream` cut at `cuts`; the frame handler stops the reading after `stop_after` frames.
Events Feed(const Bytes& stream, const std::vector<size_t>& cuts, size_t stop_after = SIZE_MAX) {
  RequestFrameReader reader;
  Events events;
  size_t frames = 0;
  size_t from = 0;
  // Runs one time more than there are cuts, the last piece reaching to the end of the stream, so
  // empty `cuts` hand everything over in one call. The cuts must ascend and stay within the
  // stream, because `to - from` is unsigned.
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t to = i < cuts.size() ? cuts[i] : stream.size();
    const bool go_on = reader.Feed(
        std::span(stream).subspan(from, to - from),
        [&](std::span<const uint8_t> frame) {
          events.push_back(FrameEvent(frame));
          // Returning false asks the reader to stop: with `stop_after` 1 the first frame already
          // makes 1 < 1 false.
          return ++frames < stop_after;
        },
        [&](std::string problem) { events.push_back("problem " + problem); });
    if (!go_on) {
      events.push_back("stopped");
      break;
    }
    from = to;
  }
  return events;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// A frame whose bytes between the delimiters are `inner` bytes of 0x5A.
Bytes FrameOf(size_t inner) { return Concat({{0xC0}, Bytes(inner, 0x5A), {0xC0}}); }

struct StreamCase {
  const char* what;
  Bytes stream;
  Events expected;
  size_t stop_after = SIZE_MAX;
};

TEST(RequestFrameReader, SameFramesAndProblemsWhereverTheStreamIsCut) {
  // Both 0xC0 delimiters count towards the limit, so FrameOf(longest_inner) is exactly
  // kMaxRequestWireFrame bytes long.
  const size_t longest_inner = kMaxRequestWireFrame - 2;
  const std::string runaway = "problem a frame runs past " + std::to_string(kMaxRequestWireFrame) +
                              " bytes; skipped to its end";
  const StreamCase cases[] = {
      {"one frame", {0xC0, 0x01, 0xDB, 0xDC, 0xC0}, {"frame C0 01 DB DC C0"}},
      {"back to back", {0xC0, 0x01, 0xC0, 0xC0, 0x02, 0xC0}, {"frame C0 01 C0", "frame C0 02 C0"}},
      {"empty frame", {0xC0, 0xC0}, {"frame C0 C0"}},
      {"stray bytes before a frame",
       {0x41, 0x42, 0xC0, 0x01, 0xC0},
       {"problem 2 bytes outside any frame", "frame C0 01 C0"}},
      {"stray bytes are reported only when the next frame opens",
       {0xC0, 0x01, 0xC0, 0x41, 0x42, 0x43},
       {"frame C0 01 C0"}},
      {"the longest frame taken", FrameOf(longest_inner), {FrameEvent(FrameOf(longest_inner))}},
      {"one byte more runs away and its end opens nothing",
       Concat({FrameOf(longest_inner + 1), {0xC0, 0x07, 0xC0}}),
       {runaway, "frame C0 07 C0"}},
      {"an unending frame is dropped",
       Concat({{0xC0}, Bytes(3 * kMaxRequestWireFrame, 1)}),
       {runaway}},
      {"a handler that stops the reading drops the rest",
       {0xC0, 0x01, 0xC0, 0xC0, 0x02, 0xC0},
       {"frame C0 01 C0", "stopped"},
       1},
  };
  for (const StreamCase& c : cases) {
    EXPECT_EQ(Feed(c.stream, {}, c.stop_after), c.expected) << c.what << ", in one read";
    std::vector<size_t> every_byte;
    // A 5-byte stream gets the cuts 1, 2, 3 and 4, hence five reads of one byte, and the reader
    // has to carry its state across each of them.
    for (size_t at = 1; at < c.stream.size(); ++at) {
      every_byte.push_back(at);
    }
    EXPECT_EQ(Feed(c.stream, every_byte, c.stop_after), c.expected) << c.what << ", byte by byte";
    // Cutting at 0 and at the full size adds an empty first or last read, which must change
    // nothing.
    for (size_t at = 0; at <= c.stream.size(); ++at) {
      // Fatal, so a broken case ends at its first bad cut instead of failing once per position of
      // a long stream.
      ASSERT_EQ(Feed(c.stream, {at}, c.stop_after), c.expected) << c.what << ", cut at " << at;
    }
  }
}

}  // namespace
}  // namespace ostrel
