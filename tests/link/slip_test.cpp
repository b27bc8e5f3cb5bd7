// SLIP encoder and decoder against hand-written wire frames.
#include "link/slip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

// Each of the two bytes becomes a pair, 0xDB 0xDC for 0xC0 and 0xDB 0xDD for 0xDB, so two
// delimiters and four bytes make six.
TEST(SlipEncode, EscapesEndAndEscBetweenDelimiters) {
  const Bytes frame{0xC0, 0xDB};
  EXPECT_EQ(SlipEncodedLength(frame), 6u);
  EXPECT_EQ(SlipEncode(frame), (Bytes{0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}));
}

// 0xDC and 0xDD have a meaning only right after 0xDB, so on their own they pass unescaped.
TEST(SlipEncode, PlainBytesStandForThemselves) {
  const Bytes frame{0x00, 0x41, 0xDC, 0xDD, 0xFF};
  EXPECT_EQ(SlipEncodedLength(frame), 7u);
  EXPECT_EQ(SlipEncode(frame), (Bytes{0xC0, 0x00, 0x41, 0xDC, 0xDD, 0xFF, 0xC0}));
}

// An empty frame is a failure, not a pair of bare delimiters, and the length 0 says the same.
TEST(SlipEncode, NothingToEncodeFails) {
  EXPECT_EQ(SlipEncodedLength({}), 0u);
  EXPECT_EQ(SlipEncode({}), std::nullopt);
}

// The bound is the number of bytes between first and last, with each escape pair counted once. A
// lone escape byte counts too although it yields nothing, so the bound can exceed the frame: 0x41
// 0xDB 0x42 has bound 3 and decodes to 2 bytes. A frame without a value means decoding fails,
// which differs from succeeding with no bytes.
struct DecodeCase {
  const char* name;
  Bytes wire;
  std::ptrdiff_t bound;
  std::optional<Bytes> frame;
};

class SlipDecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(SlipDecodeTable, BoundAndResult) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(SlipDecodedLength(c.wire), c.bound);
  EXPECT_EQ(SlipDecode(c.wire), c.frame);
}

// The generator at the end puts each row's name into the test name, so the names must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlipDecodeTable,
    testing::Values(
        DecodeCase{"Escapes", {0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}, 2, Bytes{0xC0, 0xDB}},
        DecodeCase{"LoneEscDropped", {0xC0, 0x41, 0xDB, 0x42, 0xC0}, 3, Bytes{0x41, 0x42}},
        DecodeCase{"EscBeforeEscKeepsSecondPair", {0xC0, 0xDB, 0xDB, 0xDC, 0xC0}, 2, Bytes{0xC0}},
        DecodeCase{"EscBeforeLastDelimiterDropped", {0xC0, 0x41, 0xDB, 0xC0}, 2, Bytes{0x41}},
        DecodeCase{"EscPairedWithLastByteIsNotAPair", {0xC0, 0x41, 0xDB, 0xDC}, 2, Bytes{0x41}},
        DecodeCase{"OnlyLoneEscSucceedsEmpty", {0xC0, 0xDB, 0xC0}, 1, Bytes{}},
        DecodeCase{"DelimitersNotChecked", {0x00, 0x41, 0x42, 0xFF}, 2, Bytes{0x41, 0x42}},
        // The first byte is skipped unseen, so it cannot pair with the second: the bound has
        // to cover both interior bytes the decoder outputs.
        DecodeCase{"EscAsFirstByteNotPaired", {0xDB, 0xDC, 0x41, 0xC0}, 2, Bytes{0xDC, 0x41}},
        DecodeCase{"EmptyFrame", {0xC0, 0xC0}, 0, std::nullopt},
        DecodeCase{"OneByte", {0xC0}, -1, std::nullopt},
        DecodeCase{"NoBytes", {}, 0, std::nullopt}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// Long runs are decoded in words; an escape must come out the same wherever it falls.
TEST(SlipDecode, EscapesAtEveryOffsetWithinLongFrames) {
  struct Escape {
    Bytes wire;
    Bytes frame;
    // How much the escape adds to the decoded bound. A broken pair such as 0xDB 0x42 adds 2 but
    // yields one byte.
    std::ptrdiff_t symbols;
  };
  const Escape escapes[] = {
      {{0xDB, 0xDC}, {0xC0}, 1},       {{0xDB, 0xDD}, {0xDB}, 1}, {{0xDB, 0x42}, {0x42}, 2},
      {{0xDB, 0xDB, 0xDD}, {0xDB}, 2}, {{0xC0}, {0xC0}, 1},
  };
  for (const Escape& escape : escapes) {
    // The plain bytes before and after add up to 19 each time, so only the place of the escape
    // changes. For 0xDB 0x42 the bound is 19 + 2 = 21 while the frame has 20 bytes.
    for (size_t before = 0; before <= 17; ++before) {
      SCOPED_TRACE(testing::PrintToString(escape.wire) + " after " + std::to_string(before));
      const size_t after = 19 - before;
      Bytes wire{0xC0};
      wire.insert(wire.end(), before, 'a');
      wire.insert(wire.end(), escape.wire.begin(), escape.wire.end());
      wire.insert(wire.end(), after, 'b');
      wire.push_back(0xC0);
      Bytes frame(before, 'a');
      frame.insert(frame.end(), escape.frame.begin(), escape.frame.end());
      frame.insert(frame.end(), after, 'b');
      EXPECT_EQ(SlipDecodedLength(wire),
                static_cast<std::ptrdiff_t>(before + after) + escape.symbols);
      EXPECT_EQ(SlipDecode(wire), frame);
    }
  }
}

TEST(SlipDecode, LoneEscAtTheEndOfLongFramesIsDropped) {
  for (size_t length = 1; length <= 20; ++length) {
    Bytes wire{0xC0};
    wire.insert(wire.end(), length, 'a');
    wire.push_back(0xDB);
    wire.push_back(0xDC);  // the closing delimiter's place: never paired
    // The extra 1 is the escape byte, which counts towards the bound but yields nothing.
    EXPECT_EQ(SlipDecodedLength(wire), static_cast<std::ptrdiff_t>(length + 1));
    EXPECT_EQ(SlipDecode(wire), Bytes(length, 'a'));
  }
}

TEST(SlipEncode, SpecialsAtEveryOffsetWithinLongFrames) {
  for (const uint8_t special : {kSlipEnd, kSlipEsc}) {
    for (size_t at = 0; at < 20; ++at) {
      Bytes frame(20, 'x');
      frame[at] = special;
      Bytes wire{0xC0};
      wire.insert(wire.end(), at, 'x');
      wire.push_back(0xDB);
      wire.push_back(special == kSlipEnd ? 0xDC : 0xDD);
      wire.insert(wire.end(), 19 - at, 'x');
      wire.push_back(0xC0);
      // Twenty bytes, one more for the escaped one and two delimiters make 23, wherever the
      // special byte stands.
      EXPECT_EQ(SlipEncodedLength(frame), 23u);
      EXPECT_EQ(SlipEncode(frame), wire) << "special at " << at;
    }
  }
}

// The encoder writes no lone escape bytes, so here the bound equals the frame size exactly. Inputs
// such as 0xDB 0xDC look like escape pairs already; they must come back as two bytes and not be
// collapsed into one.
TEST(SlipRoundTrip, DecodeUndoesEncode) {
  Bytes every_value(256);
  std::iota(every_value.begin(), every_value.end(), 0);
  Bytes reversed(every_value.rbegin(), every_value.rend());
  const std::vector<Bytes> inputs{
      {0x00},
      {0xC0},
      {0xDB},
      {0xDB, 0xDC},
      {0xDB, 0xDD},
      {0xC0, 0xC0, 0xDB, 0xDB},
      {0xDC, 0xDD, 0xDB},
      every_value,
      reversed,
      Bytes(1000, 0xC0),
  };
  for (const Bytes& input : inputs) {
    SCOPED_TRACE(testing::PrintToString(input));
    const std::optional<Bytes> wire = SlipEncode(input);
    ASSERT_TRUE(wire.has_value());
    EXPECT_EQ(wire->size(), SlipEncodedLength(input));
    EXPECT_EQ(SlipDecodedLength(*wire), static_cast<std::ptrdiff_t>(input.size()));
    EXPECT_EQ(SlipDecode(*wire), input);
  }
}

// The codec byte by byte, as the protocol describes it, for frames that the fast paths take in
// blocks and words.
Bytes ReferenceEncode(const Bytes& frame) {
  Bytes wire{kSlipEnd};
  for (const uint8_t b : frame) {
    if (b == kSlipEnd) {
      wire.insert(wire.end(), {kSlipEsc, kSlipEscEnd});
    } else if (b == kSlipEsc) {
      wire.insert(wire.end(), {kSlipEsc, kSlipEscEsc});
    } else {
      wire.push_back(b);
    }
  }
  wire.push_back(kSlipEnd);
  return wire;
}

Bytes ReferenceDecode(const Bytes& wire) {
  Bytes frame;
  for (size_t i = 1; i + 1 < wire.size(); ++i) {
    if (wire[i] != kSlipEsc) {
      frame.push_back(wire[i]);
    } else if (i + 2 < wire.size() && wire[i + 1] == kSlipEscEnd) {
      frame.push_back(kSlipEnd);
      ++i;
    } else if (i + 2 < wire.size() && wire[i + 1] == kSlipEscEsc) {
      frame.push_back(kSlipEsc);
      ++i;
    }
  }
  return frame;
}

// Frames of every length up to a few blocks and a full link frame's, from sparse to dense in
// the bytes that matter (END, ESC and both escape codes), encoded and decoded in one reused
// buffer each; the decoder also meets wire bytes that no encoder writes (lone and trailing
// escapes).
TEST(SlipCodec, AgreesWithTheByteByByteCodecAtEveryLengthAndDensity) {
  std::mt19937 random(1051);
  const uint8_t specials[] = {kSlipEnd, kSlipEsc, kSlipEscEnd, kSlipEscEsc};
  Bytes wire;
  Bytes frame;
  for (const int per_256 : {0, 2, 16, 128, 256}) {
    std::vector<size_t> lengths(70);
    std::iota(lengths.begin(), lengths.end(), 1);
    lengths.insert(lengths.end(), {255, 1051, 4100});
    for (const size_t length : lengths) {
      Bytes input(length);
      for (uint8_t& b : input) {
        b = static_cast<int>(random() % 256) < per_256 ? specials[random() % 4]
                                                       : static_cast<uint8_t>(random() % 192);
      }
      SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(per_256) + "/256");
      const Bytes expected = ReferenceEncode(input);
      EXPECT_EQ(SlipEncodedLength(input), expected.size());
      ASSERT_TRUE(SlipEncodeInto(input, wire));
      EXPECT_EQ(wire, expected);
      ASSERT_TRUE(SlipDecodeInto(wire, frame));
      EXPECT_EQ(frame, input);
      // The input itself as wire bytes: escapes paired with anything, and one last escape
      // before a last byte that is no delimiter but an escape code, which is never paired.
      Bytes raw{kSlipEnd};
      raw.insert(raw.end(), input.begin(), input.end());
      raw.insert(raw.end(), {kSlipEsc, kSlipEscEnd});
      ASSERT_TRUE(SlipDecodeInto(raw, frame));
      EXPECT_EQ(frame, ReferenceDecode(raw));
    }
  }
}

// One buffer encodes frame after frame: a shorter frame after a longer one, and an empty one
// that has nothing to encode.
TEST(SlipEncodeInto, ReusedBufferHoldsOnlyTheLatestFrame) {
  const std::vector<Bytes> frames{{'l', 'o', 'n', 'g', 0xC0, 'e', 'r'}, {0xDB}, {}, {'x'}};
  Bytes wire;
  for (const Bytes& frame : frames) {
    SCOPED_TRACE(testing::PrintToString(frame));
    const std::optional<Bytes> expected = SlipEncode(frame);
    EXPECT_EQ(SlipEncodeInto(frame, wire), expected.has_value());
    EXPECT_EQ(wire, expected.value_or(Bytes{}));
  }
}

// One buffer decodes frame after frame: nothing of a longer frame before stays behind a shorter
// one, and a frame with nothing between its delimiters leaves the buffer empty.
TEST(SlipDecodeInto, ReusedBufferHoldsOnlyTheLatestFrame) {
  const std::vector<Bytes> wires{
      {0xC0, 'l', 'o', 'n', 'g', 'e', 'r', 0xDB, 0xDC, 0xC0},
      {0xC0, 's', 0xDB, 0xDD, 0xC0},
      {0xC0, 0xC0},
      {0xC0, 'a', 'g', 'a', 'i', 'n', 0xC0},
  };
  Bytes frame;
  for (const Bytes& wire : wires) {
    SCOPED_TRACE(testing::PrintToString(wire));
    const std::optional<Bytes> expected = SlipDecode(wire);
    EXPECT_EQ(SlipDecodeInto(wire, frame), expected.has_value());
    EXPECT_EQ(frame, expected.value_or(Bytes{}));
  }
}

}  // namespace
}  // namespace ostrel
