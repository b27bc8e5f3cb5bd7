// The run's own outcomes beside the device's statuses, and the text shown for either.
#include "fleet/outcome_text.h"

#include "protocol/status_codes.h"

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

// Statuses the dialog leaves its status line alone for. A run's result still needs words: a
// device that refused to give control back after its image went in would otherwise fail with
// a number alone.
struct UntextedStatus {
  Status status;
  LocalText text;
};
constexpr UntextedStatus kUntexted[] = {
    {Status::kReleaseControlFailed,
     {"The device refused to give back control.", "装置が制御権の返却を拒否しました。"}},
    {Status::kClosePathwayFailed,
     {"The device refused to close the communication pathway.",
      "装置が通信経路の切断を拒否しました。"}},
    {Status::kConnectFailed,
     {"The connection to the device could not be started.",
      "装置への接続を開始できませんでした。"}},
    {Status::kReadValue2Failed,
     {"The device refused to read its value 2.", "装置が値 2 の読み出しを拒否しました。"}},
    {Status::kReadValue2NotSent,
     {"Reading the device's value 2 failed: no answer in time.",
      "装置の値 2 を読み出せませんでした: 時間内に応答がありません。"}},
};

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
      if (const auto text = StatusText(static_cast<uint32_t>(code), language)) {
        return OneLine(*text);
      }
      for (const UntextedStatus& untexted : kUntexted) {
        if (Code(untexted.status) == static_cast<uint32_t>(code)) {
          return std::string(TextIn(untexted.text, language));
        }
      }
      return {};
  }
}

}  // namespace ostrel
