// What an update sends: the write requests for one image and one device model, planned once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/firmware_part.h"
#include "protocol/packet.h"

namespace ostrel {

// What names the part to the device and which version REQ_GET_VERSION asks for.
struct PartTexts {
  std::string_view command;      // "FIRM:BOOT", "FIRM:PROG", "FIRM:FONT"
  std::string_view version_key;  // "BVER", "PVER", "FVER"
};
PartTexts TextsOfPart(FirmwarePart part);

// One REQ_WRITE_FIRMWARE: the whole image, or one piece of it.
struct PlannedWrite {
  std::string command;  // the part command with the piece number appended, "FIRM:PROG03"
  std::string number;   // the piece number; empty for a whole image
  uint32_t offset = 0;
  uint32_t length = 0;
  uint8_t image_sum = 0;  // the 8-bit sum of the image bytes it carries
  uint64_t packet_bytes = 0;
  uint64_t frames = 0;  // link frames of at most 1024 packet bytes each
  // The share of the progress bar the write covers; the transfer fills 0 to 70.
  double progress_base = 0.0;
  double progress_span = 0.0;
};

struct TransferPlan {
  FirmwarePart part = FirmwarePart::kProgram;
  std::string model;  // the device name it was made for; empty when none was given
  bool pieces = false;
  uint32_t send_size_limit = 0;
  uint32_t image_length = 0;  // E: the image bytes that go out, from the start of the file
  std::vector<PlannedWrite> writes;
  uint64_t packet_bytes = 0;
  uint64_t frames = 0;
  uint64_t link_frame_bytes = 0;  // packets plus each frame's header and checksum, before SLIP
};

// The whole update of `image` (the file's bytes) for a device that reported `device_name`
// (absent: none reported). nullopt for an image whose size the rules do not accept.
std::optional<TransferPlan> PlanTransfer(std::span<const uint8_t> image, FirmwarePart part,
                                         const std::optional<std::string>& device_name);

// The packet of one planned write over the image it was planned from; the image bytes stay
// where they are. nullopt when the image is not the one planned for.
std::optional<RequestPacket> BuildPlannedWrite(const PlannedWrite& write,
                                               std::span<const uint8_t> image);

// The packet of one write request: header and checksums, the part command item, the image item.
uint64_t WritePacketBytes(uint64_t command_length, uint64_t image_length);

}  // namespace ostrel
