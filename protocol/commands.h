// The request packets the program sends, one builder per request; nullopt when one cannot be built.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/packet.h"
#include "protocol/requests.h"

namespace ostrel {

using Packet = std::optional<std::vector<uint8_t>>;

Packet BuildOpenPathway();
Packet BuildAcquireControl();
Packet BuildReleaseControl();
Packet BuildUpdateChangeover(uint8_t mode);
Packet BuildGetVersion(std::string_view version_key);
Packet BuildGetDeviceName();
Packet BuildClosePathway();
Packet BuildReadValue2();
// The packet of REQ_WRITE_FIRMWARE: the part command text, then the image bytes.
Packet BuildWriteFirmwarePacket(std::string_view part_command, std::span<const uint8_t> image);
// The same packet with the image left where it lies, `image_sum` being its 8-bit sum, so that
// one image serves every device it goes to.
std::optional<RequestPacket> BuildWriteFirmwareRequest(std::string_view part_command,
                                                       std::span<const uint8_t> image,
                                                       uint8_t image_sum);

}  // namespace ostrel
