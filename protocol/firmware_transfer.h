// Getting the firmware image ready for the device, whole or one piece at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// What names the part to the device and which version REQ_GET_VERSION asks for.
struct PartTexts {
  std::string_view command;      // "FIRM:BOOT", "FIRM:PROG", "FIRM:FONT"
  std::string_view version_key;  // "BVER", "PVER", "FVER"
};
std::optional<PartTexts> TextsOfPart(uint8_t part);

// One REQ_WRITE_FIRMWARE packet and where its image bytes lie.
struct FirmwarePacket {
  std::vector<uint8_t> packet;
  uint32_t image_offset = 0;
  uint32_t image_bytes = 0;
  uint32_t image_length = 0;  // E, the whole image
  // The share of the progress bar this packet covers.
  double progress_base = 0.0;
  double progress_span = 0.0;
  bool last = true;
};

struct ImageSource {
  std::string path;
  uint8_t part = 0;
  uint32_t send_size_limit = 0;
};

// The whole image in one packet; nullopt when the file cannot be opened or read, or its size
// is no longer one that inspection accepts (a copy still being written, say).
std::optional<FirmwarePacket> WholeImagePacket(const ImageSource& source);

// The piece for `piece_state` of a piece-wise write; the state moves on to the next piece
// before the piece is read, so a failed read still leaves it advanced.
std::optional<FirmwarePacket> ImagePiecePacket(const ImageSource& source, int16_t& piece_state,
                                               const std::optional<std::string>& device_name);

}  // namespace ostrel
