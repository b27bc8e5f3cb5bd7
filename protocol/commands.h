// One sending operation per request; each returns whether the request went out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/engine_state.h"
#include "protocol/requests.h"

namespace ostrel {

bool SendOpenPathway(TransactionContext& ctx);
bool SendAcquireControl(TransactionContext& ctx);
bool SendReleaseControl(TransactionContext& ctx);
bool SendUpdateChangeover(TransactionContext& ctx, uint8_t mode);
bool SendGetVersion(TransactionContext& ctx);
bool SendGetDeviceName(TransactionContext& ctx);
// Cancels its reply timer whatever SendRequest returned.
bool SendClosePathway(TransactionContext& ctx);
bool SendReadValue2(TransactionContext& ctx);

// The packet of REQ_WRITE_FIRMWARE: the part command text, then the image bytes.
std::optional<std::vector<uint8_t>> BuildWriteFirmwarePacket(std::string_view part_command,
                                                             std::span<const uint8_t> image);

}  // namespace ostrel
