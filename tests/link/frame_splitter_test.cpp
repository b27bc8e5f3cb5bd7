// FrameSplitter: frames across reads, empty frames, stray bytes, the length bound.
#include "link/frame_splitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;

// Keeps one splitter and the frames it has handed over, so a test can feed several reads in a row
// and look at the result after each.
class FrameSplitterTest : public ::testing::Test {
 protected:
  void Feed(const Bytes& bytes) {
    // The handler gets a view, whose bytes are copied here so that later reads cannot alter what a
    // test compares. Frames arrive with both 0xC0 delimiters and with their escape pairs still
    // undecoded.
    splitter_.Feed(bytes, [this](std::span<const uint8_t> frame) {
      frames_.emplace_back(frame.begin(), frame.end());
    });
  }

  FrameSplitter splitter_;
  Frames frames_;
};

// The two 0xC0 in the middle close one frame and open the next; they are not an empty frame of
// their own.
TEST_F(FrameSplitterTest, TwoFramesInOneRead) {
  Feed({0xC0, 0x0A, 0x0B, 0xC0, 0xC0, 0x0D, 0x0E, 0xC0});
  EXPECT_EQ(frames_, (Frames{{0xC0, 0x0A, 0x0B, 0xC0}, {0xC0, 0x0D, 0x0E, 0xC0}}));
}

TEST_F(FrameSplitterTest, EmptyFrameIsHandedOver) {
  Feed({0xC0, 0xC0});
  EXPECT_EQ(frames_, (Frames{{0xC0, 0xC0}}));
}

TEST_F(FrameSplitterTest, BytesOutsideFramesAreIgnored) {
  Feed({0x01, 0x02, 0xDB, 0xC0, 0x33, 0xC0, 0x44, 0x55});
  EXPECT_EQ(frames_, (Frames{{0xC0, 0x33, 0xC0}}));
  // 0x44 0x55 lay outside a frame, so the next 0xC0 opens one rather than closing one.
  Feed({0xC0, 0x66, 0xC0});
  EXPECT_EQ(frames_.back(), (Bytes{0xC0, 0x66, 0xC0}));
}

TEST_F(FrameSplitterTest, FrameCutAcrossTwoReadsArrivesWhole) {
  Feed({0xC0, 0x01, 0x02});
  EXPECT_TRUE(frames_.empty());
  Feed({0x03, 0xC0});
  EXPECT_EQ(frames_, (Frames{{0xC0, 0x01, 0x02, 0x03, 0xC0}}));
}

// After the reset 0x03 is a stray byte and the 0xC0 behind it opens a frame. Had the partial frame
// been kept, that 0xC0 would have closed it and 0x04 would have been the stray.
TEST_F(FrameSplitterTest, ResetForgetsAPartialFrame) {
  Feed({0xC0, 0x01, 0x02});
  splitter_.Reset();
  Feed({0x03, 0xC0, 0x04, 0xC0});
  EXPECT_EQ(frames_, (Frames{{0xC0, 0x04, 0xC0}}));
}

TEST(FrameSplitterCutTest, EveryCutOfAStreamGivesTheSameFrames) {
  // Stray byte, frame with an escape pair, empty frame, frame, stray byte, frame, unfinished frame.
  const Bytes stream = {0x7F, 0xC0, 0x01, 0xDB, 0xDC, 0x02, 0xC0, 0xC0, 0xC0, 0xC0, 0x10,
                        0x11, 0x12, 0x13, 0xC0, 0x55, 0xC0, 0x20, 0xC0, 0xC0, 0x30};
  const Frames expected = {{0xC0, 0x01, 0xDB, 0xDC, 0x02, 0xC0},
                           {0xC0, 0xC0},
                           {0xC0, 0x10, 0x11, 0x12, 0x13, 0xC0},
                           {0xC0, 0x20, 0xC0}};
  auto collect = [](Frames& out) {
    return [&out](std::span<const uint8_t> frame) { out.emplace_back(frame.begin(), frame.end()); };
  };
  // Both ends are included, so the first or the second read is empty once; an empty read must
  // change nothing.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    FrameSplitter splitter;
    Frames frames;
    const auto handler = collect(frames);
    splitter.Feed(std::span(stream).first(cut), handler);
    splitter.Feed(std::span(stream).subspan(cut), handler);
    EXPECT_EQ(frames, expected) << "cut at " << cut;
  }
  FrameSplitter splitter;
  Frames frames;
  const auto handler = collect(frames);
  // Here state has to survive a read boundary after each byte, where a single cut tests just one.
  // The final 0xC0 0x30 stays undelivered in both ways of feeding.
  for (const uint8_t byte : stream) {
    splitter.Feed(std::span(&byte, 1), handler);
  }
  EXPECT_EQ(frames, expected) << "one byte at a time";
}

struct LengthCase {
  // Counts the bytes between the delimiters, so the whole frame is two longer.
  size_t body;
  bool delivered;
};

class FrameSplitterLengthTest : public FrameSplitterTest,
                                public ::testing::WithParamInterface<LengthCase> {};

// The dropped frame's closing 0xC0 must still count as its end. Taken as an opening one, it would
// pair with the next frame's first 0xC0 into an empty frame and leave 0x01 0x02 outside.
TEST_P(FrameSplitterLengthTest, FrameLongerThanTheBufferIsDroppedAndTheNextArrives) {
  const LengthCase c = GetParam();
  Bytes stream = {0xC0};
  stream.insert(stream.end(), c.body, 0x5A);
  stream.push_back(0xC0);
  const Bytes next = {0xC0, 0x01, 0x02, 0xC0};
  stream.insert(stream.end(), next.begin(), next.end());
  // Fed in two uneven reads, so the bound holds across reads too.
  Feed(Bytes(stream.begin(), stream.begin() + 700));
  Feed(Bytes(stream.begin() + 700, stream.end()));

  ASSERT_FALSE(frames_.empty());
  EXPECT_EQ(frames_.back(), next);
  if (c.delivered) {
    ASSERT_EQ(frames_.size(), 2u);
    EXPECT_EQ(frames_.front().size(), c.body + 2);
  } else {
    EXPECT_EQ(frames_.size(), 1u);
  }
}

// The bound is 1024 bytes with delimiters: a body of 1022 just fits and 1023 is one too many.
INSTANTIATE_TEST_SUITE_P(Bounds, FrameSplitterLengthTest,
                         ::testing::Values(LengthCase{1021, true}, LengthCase{1022, true},
                                           LengthCase{1023, false}, LengthCase{5000, false}));

}  // namespace
}  // namespace ostrel
