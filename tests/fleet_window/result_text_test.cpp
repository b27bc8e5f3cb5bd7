// A result as the fleet window words it: the status's text in the window's language, why the
// connection failed beside it, and why a device was skipped from its cause.
#include <gtest/gtest.h>

#include "fleet_window/row_state.h"

namespace ostrel {
namespace {

DeviceResult Failed(ResultStatus status, ConnectionFailure reason) {
  DeviceResult result;
  result.outcome = DeviceOutcome::kFailed;
  result.status = status;
  result.reason = reason;
  result.text = "English words of the run";
  return result;
}

DeviceResult Skipped(SkipCause cause, std::string subject) {
  DeviceResult result;
  result.outcome = DeviceOutcome::kSkipped;
  result.skip_cause = cause;
  result.skip_subject = std::move(subject);
  result.text = "English words of the run";
  return result;
}

TEST(ResultText, WordsEveryResultInTheWindowsLanguageFromItsCause) {
  struct Case {
    DeviceResult result;
    Language language;
    const char* text;
  };
  const Case cases[] = {
      {Failed(Status::kOpenPathwayNotSent, ConnectionFailure::kRefused), Language::kJapanese,
       "[ERROR:001] 通信経路確保コマンド送信を失敗しました。 (接続が拒否されました)"},
      {Failed(Status::kOpenPathwayNotSent, ConnectionFailure::kRefused), Language::kEnglish,
       "[ERROR:001]  Command transmission was failed.  (Securement of communication pathway ) "
       "(connection refused)"},
      {Failed(Status::kWriteFirmwareFailed, ConnectionFailure::kStalled), Language::kJapanese,
       "[ERROR:107] ファイル書き込みができませんでした。 Update Program と "
       "実機を再起動して下さい。 "
       "(装置がイメージの受信確認を途中でやめました)"},
      // The device answered with a refusal: nothing to add.
      {Failed(Status::kAcquireControlFailed, ConnectionFailure::kNone), Language::kJapanese,
       "[ERROR:006] 制御権取得ができませんでした。"},
      {Skipped(SkipCause::kInterrupted, ""), Language::kJapanese, "未開始: 中断されました"},
      {Skipped(SkipCause::kMaxFailures, "3"), Language::kJapanese, "未開始: 3 台が失敗しました"},
      {Skipped(SkipCause::kAlreadyCurrent, "V3.002"), Language::kEnglish,
       "already runs version V3.002"},
      // Words without a cause are shown as they came.
      {Skipped(SkipCause::kNone, ""), Language::kJapanese, "English words of the run"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResultText(c.result, c.language), c.text);
}

}  // namespace
}  // namespace ostrel
