// What the fleet window says about each device: its state, and how a device's model and
// version stand against the chosen firmware file.
#include "fleet_window/row_state.h"

#include <array>

#include "fleet/outcome_text.h"
#include "fleet/run_texts.h"
#include "fleet/versions.h"
#include "platform/joined_text.h"

namespace ostrel {
namespace {

struct StateWords {
  std::string_view key;
  LocalText text;
};

constexpr std::array<StateWords, kRowStates> kStates{{
    {"identifying", {"identifying", "確認中"}},
    {"identified", {"identified", "確認済み"}},
    {"current", {"current", "最新"}},
    {"older", {"older", "旧版"}},
    // The file would take the device back: said the way the refusal says it.
    {"newer", {"older than the device", "装置より旧版"}},
    {"differs", {"differs", "版が異なる"}},
    {"other model", {"other model", "他の機種"}},
    {"no file for this model", {"no file for this model", "この機種のファイルなし"}},
    {"waiting", {"waiting", "待機中"}},
    {"updating", {"updating", "更新中"}},
    {"verifying", {"verifying", "検証中"}},
    {"updated", {"updated", "更新済み"}},
    {"failed", {"failed", "失敗"}},
    {"skipped", {"skipped", "スキップ"}},
}};

}  // namespace

std::string_view StateText(RowState state, Language language) {
  return TextIn(kStates[static_cast<size_t>(state)].text, language);
}

std::string_view StateKey(RowState state) { return kStates[static_cast<size_t>(state)].key; }

RowState Classify(bool file_accepted, bool fits, bool no_file, std::string_view device_version,
                  std::string_view file_version) {
  if (!file_accepted) return RowState::kIdentified;
  if (no_file) return RowState::kNoFile;
  if (!fits) return RowState::kOtherModel;
  switch (CompareVersions(device_version, file_version)) {
    case VersionOrder::kSame:
      return RowState::kCurrent;
    case VersionOrder::kOlder:
      return RowState::kOlder;
    case VersionOrder::kNewer:
      return RowState::kNewer;
    case VersionOrder::kUnordered:
      break;
  }
  return RowState::kDiffers;
}

bool CheckedByDefault(RowState state) {
  return state == RowState::kOlder || state == RowState::kDiffers;
}

std::optional<RowState> StateAfter(const DeviceResult& result, bool update) {
  switch (result.outcome) {
    case DeviceOutcome::kSkipped:
      return RowState::kSkipped;
    case DeviceOutcome::kFailed:
      if (result.status == RunOutcome::kMismatch || result.status == RunOutcome::kOtherModel) {
        return RowState::kOtherModel;
      }
      if (result.status == RunOutcome::kNoFile) return RowState::kNoFile;
      return result.status == RunOutcome::kOlder ? RowState::kNewer : RowState::kFailed;
    case DeviceOutcome::kCompleted:
      break;
  }
  if (update) return RowState::kUpdated;
  return std::nullopt;
}

std::string ResultText(const DeviceResult& result, Language language) {
  if (result.outcome == DeviceOutcome::kSkipped) {
    // A skip read back from elsewhere may carry words but no cause.
    if (result.skip_cause == SkipCause::kNone) return result.text;
    return SkipText(result.skip_cause, result.skip_subject, language);
  }
  const std::string text = OutcomeText(result.status, language);
  return text.empty() ? result.text : text + FailureReasonText(result, language);
}

// The numbered text says which request failed; why the connection did goes beside it.
std::string FailureReasonText(const DeviceResult& result, Language language) {
  if (result.outcome != DeviceOutcome::kFailed || result.reason == ConnectionFailure::kNone)
    return {};
  return JoinText({" (", ConnectionFailureText(result.reason, language), ")"});
}

}  // namespace ostrel
