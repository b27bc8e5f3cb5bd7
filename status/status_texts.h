// The operator's texts for every status, in English and Japanese: one table for every front end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/status_codes.h"

namespace ostrel {

enum class Language { kEnglish = 0, kJapanese = 1 };

// One operator text and its Japanese twin, both UTF-8.
struct LocalText {
  std::string_view english;
  std::string_view japanese;
};

// Any flag value other than Japanese shows English, so a stray value never mixes languages.
constexpr std::string_view TextIn(const LocalText& text, Language language) {
  return language == Language::kJapanese ? text.japanese : text.english;
}

inline constexpr LocalText kConnectionCompletedText{"Connection was completed.",
                                                    "接続完了しました。"};
inline constexpr LocalText kMismatchText{"[ERROR:112] Device was mismatched.",
                                         "[ERROR:112] モデル情報が一致しません。"};

struct StatusEntry {
  Status status;
  LocalText text;
};

inline constexpr std::array<StatusEntry, 19> kStatusTable{{
    {Status::kOpenPathwayNotSent,
     {"[ERROR:001]  Command transmission was failed.  (Securement of communication pathway )",
      "[ERROR:001] 通信経路確保コマンド送信を失敗しました。"}},
    {Status::kAcquireControlNotSent,
     {"[ERROR:002]  Command transmission was failed.  (Acquisition of communication control "
      "authority)",
      "[ERROR:002] 通信制御権取得コマンド送信に失敗しました。"}},
    {Status::kReleaseControlNotSent,
     {"[ERROR:003]  Command transmission was failed.  (Control authority open)",
      "[ERROR:003] 制御権開放コマンド送信に失敗しました。"}},
    {Status::kChangeoverNotSent,
     {"[ERROR:101]  Command transmission was failed.  (Update changeover)",
      "[ERROR:101] update切り替えコマンド送信に失敗しました。"}},
    {Status::kWriteFirmwareNotSent,
     {"[ERROR:102]  Command transmission was failed.  (File writing)\nPlease power off and power "
      "on.\nand Restart this Update Program.",
      "[ERROR:102] ファイル書き込みコマンド送信に失敗しました。\nUpdate Program と "
      "実機を再起動して下さい。"}},
    {Status::kGetVersionNotSent,
     {"[ERROR:104]  Command transmission was failed.  (Version acquisition)",
      "[ERROR:104] バージョン取得コマンド送信に失敗しました。"}},
    {Status::kGetDeviceNameNotSent,
     {"[ERROR:105]  Command transmission was failed.  (Acquisition of device name)",
      "[ERROR:105] デバイス名取得コマンド送信に失敗しました。"}},
    {Status::kClosePathwayNotSent,
     {"[ERROR:004]  Command transmission was failed.  (Disconnection of communication pathway )",
      "[ERROR:004] 通信経路切断コマンド送信を失敗しました。 "}},
    {Status::kOpenPathwayFailed,
     {"[ERROR:005]  Communication pathway couldn't be secured.",
      "[ERROR:005] 通信経路確保できませんでした。"}},
    {Status::kAcquireControlFailed,
     {"[ERROR:006]  Control authority couldn't be obtained.",
      "[ERROR:006] 制御権取得ができませんでした。"}},
    {Status::kChangeoverFailed,
     {"[ERROR:106]  Update changeover was failed.",
      "[ERROR:106] update切り替えができませんでした。"}},
    {Status::kWriteFirmwareFailed,
     {"[ERROR:107]  File writing was failed.\nPlease power off and power on.\nand Restart this "
      "Update Program.",
      "[ERROR:107] ファイル書き込みができませんでした。\nUpdate Program と "
      "実機を再起動して下さい。"}},
    {Status::kGetVersionFailed,
     {"[ERROR:108]  Version acquisition was failed.",
      "[ERROR:108] バージョンの取得ができませんでした。"}},
    {Status::kGetDeviceNameFailed,
     {"[ERROR:109]  Obtaining device name was failed.",
      "[ERROR:109] デバイス名の取得ができませんでした。"}},
    {Status::kUpdated,
     {"Update was completed.\nClose this Update Program.",
      "更新完了しました。\nUpdate Program を終了して下さい。"}},
    {Status::kNotIntegerItem,
     {"[ERROR:110]  The command is wrong.", "[ERROR:110] コマンドが間違っています。"}},
    {Status::kIllegalCommand,
     {"[ERROR:008]  An illegal command has been being transmitted.",
      "[ERROR:008] 不正なコマンドを送信しています。"}},
    {Status::kNotInUpdateMode,
     {"[ERROR:009]  Q Family is not an update mode.",
      "[ERROR:009] Qan がアップデートモードではありません。"}},
    {Status::kFirmwareMismatch, kMismatchText},
}};

// The status line's text for a code; nullopt for codes without one, 25 among them.
std::optional<std::string_view> StatusText(uint32_t code, Language language);
std::optional<std::string_view> StatusText(Status status, Language language);

// The same text on one line, for a log line or a table cell: the dialog breaks its texts
// where its status line is narrow.
std::string OneLine(std::string_view text);

}  // namespace ostrel
