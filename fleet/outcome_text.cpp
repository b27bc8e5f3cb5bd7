// The run's own outcomes beside the device's statuses, and the text shown for either.
#include "fleet/outcome_text.h"

#include "protocol/status_codes.h"

namespace ostrel {
namespace {

struct RunOutcomeText {
  RunOutcome outcome;
  LocalText text;
};
constexpr RunOutcomeText kRunOutcomeTexts[] = {
    {RunOutcome::kFileRefused,
     {"The file is not an accepted firmware image.",
      "ファームウェアファイルとして受け付けられません。"}},
    {RunOutcome::kMismatch, kMismatchText},
    {RunOutcome::kNotVerified,
     {"After the update the device does not report the file's version.",
      "更新後の装置がファイルのバージョンを報告しません。"}},
    {RunOutcome::kOtherModel,
     {"The file is for another device model; nothing was written.",
      "ファイルは別の機種用です。書き込みませんでした。"}},
    {RunOutcome::kOlder,
     {"The file's version is older than the device's; nothing was written.",
      "ファイルのバージョンが装置より古いため、書き込みませんでした。"}},
    {RunOutcome::kNoFile,
     {"No file for this model; nothing was written.",
      "この機種用のファイルがありません。書き込みませんでした。"}},
    {RunOutcome::kInterrupted, {"Interrupted.", "中断しました。"}},
};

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

std::string OutcomeText(ResultStatus status, Language language) {
  if (const auto outcome = status.Run()) {
    for (const RunOutcomeText& row : kRunOutcomeTexts) {
      if (row.outcome == *outcome) return OneLine(TextIn(row.text, language));
    }
    return {};
  }
  const auto engine = status.Engine();
  if (!engine) return {};
  if (*engine == Status::kConnected) return OneLine(TextIn(kConnectionCompletedText, language));
  if (const auto text = StatusText(*engine, language)) return OneLine(*text);
  for (const UntextedStatus& untexted : kUntexted) {
    if (untexted.status == *engine) return std::string(TextIn(untexted.text, language));
  }
  return {};
}

}  // namespace ostrel
