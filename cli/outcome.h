// How a reported status bears on the operation in progress, and the text shown for a result.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel::cli {

enum class Operation { kConnect, kUpdate };
enum class StatusEffect { kGoesOn, kSucceeded, kFailed };

// 25 ends a connect and 26 an update; 38 (value 2 refused) and 64 (a wake-up without a
// frame) let the sequence go on; every other code ends the operation as failed.
StatusEffect EffectOf(uint32_t code, Operation operation);

// The operator's English text for a status code or one of the command line's own outcomes
// (102, 103, 112, 130), on one line; empty for a code without a text.
std::string OutcomeText(int code);

}  // namespace ostrel::cli
