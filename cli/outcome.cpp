// How a reported status bears on the operation in progress, and the text shown for a result.
#include "cli/outcome.h"

#include "cli/exit_codes.h"
#include "ui/status/status_table.h"

namespace ostrel::cli {

StatusEffect EffectOf(uint32_t code, Operation operation) {
  if (code == Code(Status::kReadValue2Failed) || code == Code(Status::kNoFrameQueued)) {
    return StatusEffect::kGoesOn;
  }
  const Status wanted = operation == Operation::kConnect ? Status::kConnected : Status::kUpdated;
  return code == Code(wanted) ? StatusEffect::kSucceeded : StatusEffect::kFailed;
}

std::string OutcomeText(int code) {
  std::string text;
  switch (code) {
    case kExitSilent:
      text = "The device went silent; it was given up.";
      break;
    case kExitFileRefused:
      text = "The file is not an accepted firmware image.";
      break;
    case kExitMismatch:
      text = kMismatchText.english;
      break;
    case kExitInterrupted:
      text = "Interrupted.";
      break;
    case static_cast<int>(kStatusConnectionResult):
      text = kConnectionCompletedText.english;
      break;
    default:
      if (code >= 0) {
        if (const auto found = StatusText(static_cast<uint32_t>(code), Language::kEnglish)) {
          text = *found;
        }
      }
      break;
  }
  // The dialog's texts break lines where its status line is narrow; one line reads better here.
  for (auto& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

}  // namespace ostrel::cli
