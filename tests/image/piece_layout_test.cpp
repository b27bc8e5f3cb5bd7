// Piece layouts: where each piece of a piece-wise firmware write lies in the image.
#include "image/piece_layout.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// What one step of a walk should give. The number is the piece's two-digit text, counted from
// "00", and next_state is the state to ask for afterwards, which has no use once last is set.
struct Expected {
  uint32_t offset;
  uint32_t length;
  std::string number;
  int16_t next_state;
  bool last;
};

// Walks the layout the way the update sequence does, from state 0 until the last piece.
std::vector<Piece> Walk(uint32_t image_length, const std::optional<std::string>& name) {
  std::vector<Piece> pieces;
  int16_t state = 0;
  // More rows than either layout has, so a layout that never ends fails instead of hanging.
  for (int guard = 0; guard < 10; ++guard) {
    // The state alone picks the row; image length and name must stay the same for the whole walk,
    // or the offsets would come from different layouts.
    const auto piece = NextPiece(state, image_length, name);
    // A refusal ends the walk without a last piece, which callers notice through the number of
    // pieces or the last flag of the final one.
    if (!piece) {
      break;
    }
    pieces.push_back(*piece);
    // Checked before next_state is used: the second piece of the two-piece layout names state 1,
    // its own state, so going on would fetch the same piece until the guard ran out.
    if (piece->last) {
      break;
    }
    state = piece->next_state;
  }
  return pieces;
}

void ExpectPieces(const std::vector<Piece>& pieces, const std::vector<Expected>& expected) {
  // Fatal, because the loop indexes both lists by the same number.
  ASSERT_EQ(pieces.size(), expected.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "piece " << i);
    EXPECT_EQ(pieces[i].offset, expected[i].offset);
    EXPECT_EQ(pieces[i].length, expected[i].length);
    EXPECT_EQ(std::string(pieces[i].number), expected[i].number);
    EXPECT_EQ(pieces[i].next_state, expected[i].next_state);
    EXPECT_EQ(pieces[i].last, expected[i].last);
  }
}

// The first piece is 0x10F010 bytes and later ones 0x100000, so piece n from 1 on starts at
// 0x10F010 + (n - 1) * 0x100000; piece 3 starts at 0x30F010. Six full pieces reach 0x60F010. A
// missing name, "M-Family" and "Vexo32-K" all lead to this layout.
TEST(SixPieceLayout, CutsTheImagesThatGoInPieces) {
  const struct {
    uint32_t image_length;
    std::optional<std::string> name;
    std::vector<Expected> pieces;
  } cases[] = {
      {0x20F010,
       std::nullopt,
       {{0, 0x10F010, "00", 1, false}, {0x10F010, 0x100000, "01", 2, true}}},
      {0x30F010,
       "M-Family",
       {{0, 0x10F010, "00", 1, false},
        {0x10F010, 0x100000, "01", 2, false},
        {0x20F010, 0x100000, "02", 3, true}}},
      {0x60F010,
       "Vexo32-K",
       {{0, 0x10F010, "00", 1, false},
        {0x10F010, 0x100000, "01", 2, false},
        {0x20F010, 0x100000, "02", 3, false},
        {0x30F010, 0x100000, "03", 4, false},
        {0x40F010, 0x100000, "04", 5, false},
        {0x50F010, 0x100000, "05", 6, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "E " << c.image_length);
    ExpectPieces(Walk(c.image_length, c.name), c.pieces);
  }
}

// With no seventh row to follow, the last row takes all that is left: 0x700000 - 0x50F010 =
// 0x1F0FF0 bytes, nearly twice a normal piece.
TEST(SixPieceLayout, SixthPieceRunsToTheEndOfALongerImage) {
  const auto piece = NextPiece(5, 0x700000, std::nullopt);
  ASSERT_TRUE(piece.has_value());
  EXPECT_EQ(piece->offset, 0x50F010u);
  EXPECT_EQ(piece->length, 0x700000u - 0x50F010u);
  EXPECT_TRUE(piece->last);
}

TEST(SixPieceLayout, NeverReachesPastTheImage) {
  // Lengths the table was not drawn for: every piece must stay inside the image, follow on
  // from the one before, and the last must end exactly at E.
  for (const uint32_t image_length : {1u, 0x100000u, 0x10F010u, 0x10F011u, 0x200000u, 0x280000u,
                                      0x30F00Fu, 0x50F010u, 0x50F011u, 0x60F010u, 0x700000u}) {
    SCOPED_TRACE(testing::Message() << "E " << image_length);
    const auto pieces = Walk(image_length, std::nullopt);
    ASSERT_FALSE(pieces.empty());
    uint32_t expected_offset = 0;
    for (const auto& piece : pieces) {
      EXPECT_EQ(piece.offset, expected_offset);
      EXPECT_GT(piece.length, 0u);
      // Compared with the room left rather than as offset plus length, a sum that could wrap
      // around in 32 bits for a wildly wrong length.
      EXPECT_LE(piece.length, image_length - piece.offset);
      expected_offset = piece.offset + piece.length;
    }
    // Since each piece had to start where the one before ended, reaching the image length here
    // means the pieces cover it with no gap and no overlap.
    EXPECT_EQ(expected_offset, image_length);
    EXPECT_TRUE(pieces.back().last);
  }
}

TEST(SixPieceLayout, ClipsOrRefusesRowsOutsideTheImage) {
  // Row 2 would normally run to 0x30F010, but the image ends at 0x280000, so the piece shrinks to
  // 0x70FF0 bytes and becomes the last.
  const auto clipped = NextPiece(2, 0x280000, std::nullopt);
  ASSERT_TRUE(clipped.has_value());
  EXPECT_EQ(clipped->offset, 0x20F010u);
  EXPECT_EQ(clipped->length, 0x280000u - 0x20F010u);
  EXPECT_TRUE(clipped->last);

  // A row that starts exactly at the end has no bytes left and is refused instead of giving an
  // empty piece. In the next check the row starts beyond the end, where an unsigned subtraction
  // would wrap to a huge length.
  EXPECT_FALSE(NextPiece(5, 0x50F010, std::nullopt).has_value());
  EXPECT_FALSE(NextPiece(3, 0x20F010, std::nullopt).has_value());
  EXPECT_FALSE(NextPiece(0, 0, std::nullopt).has_value());
  // Rows exist for states 0 to 5 only; the values here are the neighbours on both sides, one far
  // above and the lowest 16-bit number.
  for (const int16_t state : {int16_t{-1}, int16_t{6}, int16_t{100}, int16_t{-32768}}) {
    SCOPED_TRACE(state);
    EXPECT_FALSE(NextPiece(state, 0x700000, std::nullopt).has_value());
  }
}

// The second piece starts at 0x18F010, 0x80000 bytes after a first piece of the usual 0x10F010. In
// these rows a piece takes all bytes from its start to the end of the image if they are at most
// 0x200000, and 0x10F010 otherwise. So 0x30F010 leaves 0x180000 for the second piece, while
// 0x700000 leaves 0x570FF0 and the piece is 0x10F010 long, still marked last.
TEST(TwoPieceLayout, SkipsTheGapAndEndsWithTheSecondPiece) {
  const struct {
    uint32_t image_length;
    std::vector<Expected> pieces;
  } cases[] = {
      {0x30F010, {{0, 0x10F010, "00", 1, false}, {0x18F010, 1572864, "01", 1, true}}},
      {0x700000, {{0, 0x10F010, "00", 1, false}, {0x18F010, 0x10F010, "01", 1, true}}},
      {0x38F010, {{0, 0x10F010, "00", 1, false}, {0x18F010, 0x200000, "01", 1, true}}},
      {0x200000, {{0, 0x200000, "00", 1, false}, {0x18F010, 0x200000 - 0x18F010, "01", 1, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "E " << c.image_length);
    ExpectPieces(Walk(c.image_length, "Q-Family 24"), c.pieces);
  }
}

TEST(TwoPieceLayout, RefusesRowsOutsideTheImageOrTheTable) {
  const std::optional<std::string> name = "Q-Family";
  // The second row starts at 0x18F010, so an image ending there, or earlier as in the next check,
  // has nothing for it.
  EXPECT_FALSE(NextPiece(1, 0x18F010, name).has_value());
  EXPECT_FALSE(NextPiece(1, 0x100000, name).has_value());
  EXPECT_FALSE(NextPiece(0, 0, name).has_value());
  EXPECT_FALSE(NextPiece(2, 0x30F010, name).has_value());
  EXPECT_FALSE(NextPiece(-1, 0x30F010, name).has_value());
}

// State 1 tells the layouts apart by offset alone: 0x10F010 in the six-piece one, 0x18F010 in the
// two-piece one. The names tried are absent, one letter short, in lower case and empty.
TEST(PieceLayout, OnlyANameBeginningWithQFamilyTakesTwoPieces) {
  for (const std::optional<std::string>& name :
       {std::optional<std::string>(), std::optional<std::string>("Q-Famil"),
        std::optional<std::string>("q-family"), std::optional<std::string>("")}) {
    const auto piece = NextPiece(1, 0x30F010, name);
    ASSERT_TRUE(piece.has_value());
    EXPECT_EQ(piece->offset, 0x10F010u);
  }
}

}  // namespace
}  // namespace ostrel
