// Getting the firmware image to the device, whole or one piece at a time.
#pragma once

#include <cstdint>

#include "protocol/engine_state.h"

namespace ostrel {

// Part command text and version key from the firmware part; other parts change nothing.
void SelectFirmwarePart(EngineState& state);
// Sends the image in one request and starts the reply timer for the device's answer.
bool WriteFirmwareWhole(TransactionContext& ctx);
// Sends the next piece; `last` becomes 1 for the last piece, else 0. The answer is awaited
// with the reply timer like the whole form's.
bool WriteFirmwarePiece(TransactionContext& ctx, uint16_t& last);

}  // namespace ostrel
