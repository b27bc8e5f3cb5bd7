// Judges one reply packet by its command_id and result; true lets the sequence go on.
#pragma once

#include <cstdint>
#include <span>

#include "protocol/engine_state.h"

namespace ostrel {

bool InterpretReply(TransactionContext& ctx, std::span<const uint8_t> reply);

}  // namespace ostrel
