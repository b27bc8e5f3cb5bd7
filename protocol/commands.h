// The request packets the program sends, one builder per request; nullopt when one cannot be built.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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
// The same with `length` image bytes that `fill` writes straight into the packet, so a
// firmware-sized image is held once; nullopt when `fill` fails.
Packet BuildWriteFirmwarePacket(std::string_view part_command, size_t length,
                                const std::function<bool(std::span<uint8_t>)>& fill);

}  // namespace ostrel
