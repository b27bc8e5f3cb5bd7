// The run's own outcomes beside the device's statuses, and the text shown for either.
#pragma once

#include <string>

#include "status/status_texts.h"

namespace ostrel {

// Device status codes all lie below 100; the run's own outcomes lie above, so a script that
// reads a result's number can tell the two kinds apart.
inline constexpr int kOutcomeFileRefused = 103;
inline constexpr int kOutcomeMismatch = 112;
// Strict verification: after the update the device does not read as the file's version.
inline constexpr int kOutcomeNotVerified = 113;
// The file's product names another model than the device's (or, with strict replies, no known
// model at all); nothing was written.
inline constexpr int kOutcomeOtherModel = 114;
// The file's version is older than the device's; nothing was written.
inline constexpr int kOutcomeOlder = 115;
// A run from a firmware library: the library holds no file for the device's model; nothing was
// written.
inline constexpr int kOutcomeNoFile = 116;
inline constexpr int kOutcomeInterrupted = 130;

// The operator's text for a status code or one of the run's own outcomes, on one line, also for
// the statuses the dialog shows no text for; empty for a code no part of the program sends.
std::string OutcomeText(int code, Language language);

}  // namespace ostrel
