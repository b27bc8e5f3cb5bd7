// The run's own outcomes beside the device's statuses, and the text shown for either.
#include "fleet/outcome_text.h"

namespace ostrel {
namespace {

constexpr LocalText kFileRefusedText{"The file is not an accepted firmware image.",
                                     "ファームウェアファイルとして受け付けられません。"};
constexpr LocalText kInterruptedText{"Interrupted.", "中断しました。"};
constexpr LocalText kNotVerifiedText{
    "After the update the device does not report the file's version.",
    "更新後の装置がファイルのバージョンを報告しません。"};
constexpr LocalText kOtherModelText{"The file is for another device model; nothing was written.",
                                    "ファイルは別の機種用です。書き込みませんでした。"};
constexpr LocalText kOlderText{
    "The file's version is older than the device's; nothing was written.",
    "ファイルのバージョンが装置より古いため、書き込みませんでした。"};
constexpr LocalText kNoFileText{"No file for this model; nothing was written.",
                                "この機種用のファイルがありません。書き込みませんでした。"};

}  // namespace

std::string OutcomeText(int code, Language language) {
  switch (code) {
    case kOutcomeFileRefused:
      return OneLine(TextIn(kFileRefusedText, language));
    case kOutcomeMismatch:
      return OneLine(TextIn(kMismatchText, language));
    case kOutcomeInterrupted:
      return OneLine(TextIn(kInterruptedText, language));
    case kOutcomeNotVerified:
      return OneLine(TextIn(kNotVerifiedText, language));
    case kOutcomeOtherModel:
      return OneLine(TextIn(kOtherModelText, language));
    case kOutcomeOlder:
      return OneLine(TextIn(kOlderText, language));
    case kOutcomeNoFile:
      return OneLine(TextIn(kNoFileText, language));
    case static_cast<int>(Code(Status::kConnected)):
      return OneLine(TextIn(kConnectionCompletedText, language));
    default:
      if (code < 0) return {};
      return OneLine(StatusText(static_cast<uint32_t>(code), language).value_or(""));
  }
}

}  // namespace ostrel
