// What a run says beside the statuses — warnings, why a device was skipped, why its connection
// failed — in English and Japanese, each from its cause. The records and the command line keep
// the English; the fleet window shows its own language.
#pragma once

#include <string>
#include <string_view>

#include "fleet/device_result.h"
#include "status/status_texts.h"

namespace ostrel {

std::string WarningText(const DeviceWarning& warning, Language language);

// `subject` is the result's skip_subject; empty for kNone.
std::string SkipText(SkipCause cause, std::string_view subject, Language language);

// Empty for kNone.
std::string_view ConnectionFailureText(ConnectionFailure reason, Language language);

// The English words ("connection refused"), as the command line and the records say it beside
// the status text; empty for kNone.
std::string ConnectionFailureWords(ConnectionFailure reason);

}  // namespace ostrel
