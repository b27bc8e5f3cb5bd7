// Where each piece of a piece-wise firmware write lies in the image.
#include "image/piece_layout.h"

#include <algorithm>

namespace ostrel {
namespace {

constexpr uint32_t kFirstPieceLength = 0x10F010;
constexpr uint32_t kLaterPieceLength = 0x100000;
constexpr int16_t kLastSixPieceState = 5;

constexpr uint32_t kTwoPieceSecondOffset = 0x18F010;
constexpr uint32_t kTwoPieceFullLength = 0x10F010;
constexpr uint32_t kTwoPieceThreshold = 0x200000;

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
  if (state < 0 || state > kLastSixPieceState) {
    return std::nullopt;
  }
  const uint32_t offset =
      state == 0 ? 0 : kFirstPieceLength + static_cast<uint32_t>(state - 1) * kLaterPieceLength;
  if (offset >= image_length) {
    return std::nullopt;
  }
  const uint32_t rest = image_length - offset;
  uint32_t length = rest;
  if (state != kLastSixPieceState) {
    length = std::min(state == 0 ? kFirstPieceLength : kLaterPieceLength, rest);
  }
  const bool last = state == kLastSixPieceState || length == rest;
  return MakePiece(state, offset, length, static_cast<int16_t>(state + 1), last);
}

// The bytes from 0x10F010 to 0x18F010 are not part of what this model takes.
std::optional<Piece> TwoPieceRow(int16_t state, uint32_t image_length) {
  if (state == 0) {
    if (image_length == 0) {
      return std::nullopt;
    }
    const uint32_t length = kTwoPieceThreshold < image_length ? kTwoPieceFullLength : image_length;
    return MakePiece(0, 0, length, 1, false);
  }
  if (state == 1) {
    if (image_length <= kTwoPieceSecondOffset) {
      return std::nullopt;
    }
    const uint32_t length = kTwoPieceSecondOffset + kTwoPieceThreshold < image_length
                                ? kTwoPieceFullLength
                                : image_length - kTwoPieceSecondOffset;
    return MakePiece(1, kTwoPieceSecondOffset, length, 1, true);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Piece> NextPiece(int16_t piece_state, uint32_t image_length,
                               const std::optional<std::string>& device_name) {
  if (device_name && device_name->starts_with("Q-Family")) {
    return TwoPieceRow(piece_state, image_length);
  }
  return SixPieceRow(piece_state, image_length);
}

}  // namespace ostrel
