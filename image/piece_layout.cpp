// Where each piece of a piece-wise firmware write lies in the image.
#include "image/piece_layout.h"

#include <algorithm>

#include "image/device_models.h"

namespace ostrel {
namespace {

Piece MakePiece(int16_t state, uint32_t offset, uint32_t length, int16_t next_state, bool last) {
  Piece piece;
  piece.offset = offset;
  piece.length = length;
  piece.number[0] = static_cast<char>('0' + state / 10);
  piece.number[1] = static_cast<char>('0' + state % 10);
  piece.next_state = next_state;
  piece.last = last;
  return piece;
}

// The table assumes an image of 0x10F010 + n * 0x100000 bytes. For any other length its rows
// would reach past the end of the image, so a row is cut at E and a row beginning at or
// after E does not exist; nothing beyond the image is ever read or sent.
std::optional<Piece> SixPieceRow(int16_t state, uint32_t image_length) {
  if (state < 0 || state > six_piece::kLastState) {
    return std::nullopt;
  }
  const uint32_t offset = state == 0 ? 0
                                     : six_piece::kFirstLength + static_cast<uint32_t>(state - 1) *
                                                                     six_piece::kLaterLength;
  if (offset >= image_length) {
    return std::nullopt;
  }
  const uint32_t rest = image_length - offset;
  uint32_t length = rest;
  if (state != six_piece::kLastState) {
    length = std::min(state == 0 ? six_piece::kFirstLength : six_piece::kLaterLength, rest);
  }
  const bool last = state == six_piece::kLastState || length == rest;
  return MakePiece(state, offset, length, static_cast<int16_t>(state + 1), last);
}

// The bytes from 0x10F010 to 0x18F010 are not part of what these models take.
std::optional<Piece> TwoPieceRow(int16_t state, uint32_t image_length) {
  if (state == 0) {
    if (image_length == 0) {
      return std::nullopt;
    }
    const uint32_t length =
        two_piece::kCutAbove < image_length ? two_piece::kFullLength : image_length;
    return MakePiece(0, 0, length, 1, false);
  }
  if (state == 1) {
    if (image_length <= two_piece::kSecondOffset) {
      return std::nullopt;
    }
    const uint32_t length = two_piece::kSecondOffset + two_piece::kCutAbove < image_length
                                ? two_piece::kFullLength
                                : image_length - two_piece::kSecondOffset;
    return MakePiece(1, two_piece::kSecondOffset, length, 1, true);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Piece> NextPiece(int16_t piece_state, uint32_t image_length,
                               const std::optional<std::string>& device_name) {
  if (PieceFamilyOf(device_name) == PieceFamily::kTwoPiece) {
    return TwoPieceRow(piece_state, image_length);
  }
  return SixPieceRow(piece_state, image_length);
}

}  // namespace ostrel
