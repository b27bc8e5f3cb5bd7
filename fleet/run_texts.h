// What a run says beside the statuses — warnings, why a device was skipped, why its connection
// failed — in English and Japanese, each from its cause. The records and the command line keep
// the English; the fleet window shows its own language. The same for what is said of a chosen
// file or firmware library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fleet/device_result.h"
#include "fleet/image_inspection.h"
#include "status/status_texts.h"

namespace ostrel {

std::string WarningText(const DeviceWarning& warning, Language language);

// `subject` is the result's skip_subject; empty for kNone.
std::string SkipText(SkipCause cause, std::string_view subject, Language language);

// Empty for kNone.
std::string_view ConnectionFailureText(ConnectionFailure reason, Language language);

// The same with how far the image got when the device stopped acknowledging it ("the device
// stopped acknowledging the image after 1500 frames"); for any other reason the count is not
// said.
std::string ConnectionFailureText(ConnectionFailure reason, uint64_t frames_acknowledged,
                                  Language language);

// The English words ("connection refused"), as the command line and the records say it beside
// the status text; empty for kNone.
std::string ConnectionFailureWords(ConnectionFailure reason);

// What is said of a chosen file or library, from its cause: "the file cannot be opened (No such
// file or directory)"; the system's words stay as it gave them. The command line and the
// records keep the English.
std::string FileReasonText(const FileReason& reason, Language language);
// The English words, as the command line and the records say them; empty for nullopt.
std::string FileReasonWords(const std::optional<FileReason>& reason);

}  // namespace ostrel
