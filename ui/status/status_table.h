// Status codes as the operator sees them: texts, control captions and the dialog's reaction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/status_codes.h"

namespace ostrel {

enum class Language { kEnglish = 0, kJapanese = 1 };

// Dialog controls by their template numbers.
namespace control {
inline constexpr int kBootRadio = 1000;
inline constexpr int kProgramRadio = 1001;
inline constexpr int kFileField = 1002;
inline constexpr int kSelectButton = 1003;
inline constexpr int kFileProductLabel = 1007;
inline constexpr int kFileVersionLabel = 1008;
inline constexpr int kDeviceProductLabel = 1009;
inline constexpr int kFileProductField = 1010;
inline constexpr int kFileVersionField = 1011;
inline constexpr int kDeviceVersionLabel = 1012;
inline constexpr int kDeviceProductField = 1013;
inline constexpr int kDeviceVersionField = 1014;
inline constexpr int kConnectButton = 1015;
inline constexpr int kProgressBar = 1016;
inline constexpr int kUpdateButton = 1017;
inline constexpr int kStatusLine = 1018;
inline constexpr int kFileLabel = 1019;
inline constexpr int kPartLabel = 1029;
inline constexpr int kAddressField = 1039;
inline constexpr int kPortField = 1043;
inline constexpr int kPortLabel = 1044;
inline constexpr int kAddressLabel = 1045;
}  // namespace control

// The two status codes with a rule of their own instead of a text.
inline constexpr uint32_t kStatusConnectionResult = Code(Status::kConnected);
inline constexpr uint32_t kStatusNoFrameQueued = Code(Status::kNoFrameQueued);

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

// Texts the dialog shows on its own.
inline constexpr LocalText kConnectPressedText{"", ""};
inline constexpr LocalText kUpdatePressedText{" ", " "};
inline constexpr LocalText kDataFileNotFoundText{"[ERROR:111]  Data file not found.",
                                                 "[ERROR:111] ファイルが見つかりません。"};

struct StatusEntry {
  uint32_t code;
  LocalText text;
};

inline constexpr std::array<StatusEntry, 19> kStatusTable{{
    {1,
     {"[ERROR:001]  Command transmission was failed.  (Securement of communication pathway )",
      "[ERROR:001] 通信経路確保コマンド送信を失敗しました。"}},
    {2,
     {"[ERROR:002]  Command transmission was failed.  (Acquisition of communication control "
      "authority)",
      "[ERROR:002] 通信制御権取得コマンド送信に失敗しました。"}},
    {4,
     {"[ERROR:003]  Command transmission was failed.  (Control authority open)",
      "[ERROR:003] 制御権開放コマンド送信に失敗しました。"}},
    {5,
     {"[ERROR:101]  Command transmission was failed.  (Update changeover)",
      "[ERROR:101] update切り替えコマンド送信に失敗しました。"}},
    {6,
     {"[ERROR:102]  Command transmission was failed.  (File writing)\nPlease power off and power "
      "on.\nand Restart this Update Program.",
      "[ERROR:102] ファイル書き込みコマンド送信に失敗しました。\nUpdate Program と "
      "実機を再起動して下さい。"}},
    {8,
     {"[ERROR:104]  Command transmission was failed.  (Version acquisition)",
      "[ERROR:104] バージョン取得コマンド送信に失敗しました。"}},
    {9,
     {"[ERROR:105]  Command transmission was failed.  (Acquisition of device name)",
      "[ERROR:105] デバイス名取得コマンド送信に失敗しました。"}},
    {10,
     {"[ERROR:004]  Command transmission was failed.  (Disconnection of communication pathway )",
      "[ERROR:004] 通信経路切断コマンド送信を失敗しました。 "}},
    {11,
     {"[ERROR:005]  Communication pathway couldn't be secured.",
      "[ERROR:005] 通信経路確保できませんでした。"}},
    {12,
     {"[ERROR:006]  Control authority couldn't be obtained.",
      "[ERROR:006] 制御権取得ができませんでした。"}},
    {15,
     {"[ERROR:106]  Update changeover was failed.",
      "[ERROR:106] update切り替えができませんでした。"}},
    {16,
     {"[ERROR:107]  File writing was failed.\nPlease power off and power on.\nand Restart this "
      "Update Program.",
      "[ERROR:107] ファイル書き込みができませんでした。\nUpdate Program と "
      "実機を再起動して下さい。"}},
    {18,
     {"[ERROR:108]  Version acquisition was failed.",
      "[ERROR:108] バージョンの取得ができませんでした。"}},
    {19,
     {"[ERROR:109]  Obtaining device name was failed.",
      "[ERROR:109] デバイス名の取得ができませんでした。"}},
    {26,
     {"Update was completed.\nClose this Update Program.",
      "更新完了しました。\nUpdate Program を終了して下さい。"}},
    {27, {"[ERROR:110]  The command is wrong.", "[ERROR:110] コマンドが間違っています。"}},
    {28,
     {"[ERROR:008]  An illegal command has been being transmitted.",
      "[ERROR:008] 不正なコマンドを送信しています。"}},
    {67,
     {"[ERROR:009]  Q Family is not an update mode.",
      "[ERROR:009] Qan がアップデートモードではありません。"}},
    {68, kMismatchText},
}};

// The status line's text for a code; nullopt for codes without one, 25 among them.
std::optional<std::string_view> StatusText(uint32_t code, Language language);

struct Caption {
  int control_id;
  std::string_view template_text, english, japanese;
};

// Set at dialog start-up, in this order; the group boxes keep their template captions.
inline constexpr std::array<Caption, 13> kCaptions{{
    {control::kPartLabel, "Firmware :", "firmware :", "ファーム :"},
    {control::kFileLabel, "Download File :", "file name :", "ファイル名 :"},
    {control::kFileProductLabel, "Product :", "product name :", "プロダクト名 :"},
    {control::kFileVersionLabel, "Version :", "version :", "バージョン :"},
    {control::kDeviceProductLabel, "Product :", "product name :", "プロダクト名 :"},
    {control::kDeviceVersionLabel, "Version :", "version :", "バージョン :"},
    {control::kSelectButton, "Select...", "selection", "選択"},
    {control::kConnectButton, "Connect...", "connection", "接続"},
    {control::kUpdateButton, "Update...", "update", "更新"},
    {control::kBootRadio, "BOOT", "boot", "ブート部"},
    {control::kProgramRadio, "PROGRAM", "program", "プログラム部"},
    {control::kPortLabel, "Prot Number :", "TCP port :", "TCPポート :"},
    {control::kAddressLabel, "IP Address :", "IP address :", "IPアドレス :"},
}};

constexpr std::string_view CaptionText(const Caption& caption, Language language) {
  return TextIn({caption.english, caption.japanese}, language);
}

// Whole-text, case-sensitive equality with the name of a model accepted for update; an absent
// name counts as empty.
// A non-zero IgnoredModel accepts any device.
bool DeviceMatches(int ignored_model, const std::optional<std::string>& device_name);

// What the dialog does with one status code. Every nullopt means "leave it as it is".
struct StatusReaction {
  std::optional<bool> select_enabled;
  std::optional<bool> connect_enabled;
  std::optional<bool> update_enabled;
  std::optional<std::string_view> status_text;
  std::optional<std::string> device_product;
  std::optional<std::string> device_version;
  // Byte 29, the last byte of the dialog's value-2 buffer.
  bool zero_value2_last_byte = false;
};

StatusReaction ReactToStatus(uint32_t code, bool saved_select_state, int ignored_model,
                             const std::optional<std::string>& device_name,
                             const std::optional<std::string>& device_version, Language language);

}  // namespace ostrel
