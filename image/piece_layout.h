// Where each piece of a piece-wise firmware write lies in the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

struct Piece {
  uint32_t offset = 0;
  uint32_t length = 0;
  char number[3] = "00";   // appended to the part command text
  int16_t next_state = 0;  // piece state afterwards
  bool last = false;
};

// The piece for `piece_state` of an image of E bytes for this device, in the layout of its
// model's piece family. nullopt for a state the layout has no row for, or a piece that would
// lie outside the image.
std::optional<Piece> NextPiece(int16_t piece_state, uint32_t image_length,
                               const std::optional<std::string>& device_name);

}  // namespace ostrel
