// The dialog's own rules around the status texts: its controls, captions and reaction to a status.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/status_codes.h"
#include "status/status_texts.h"

namespace ostrel {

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

// Texts the dialog shows on its own.
inline constexpr LocalText kConnectPressedText{"", ""};
inline constexpr LocalText kUpdatePressedText{" ", " "};
inline constexpr LocalText kDataFileNotFoundText{"[ERROR:111]  Data file not found.",
                                                 "[ERROR:111] ファイルが見つかりません。"};
// The About box's line on the settings file read at start-up.
inline constexpr LocalText kSettingsFileText{"Settings: %1", "設定ファイル: %1"};
inline constexpr LocalText kSettingsDefaultsText{"Settings: defaults (no update.ini found)",
                                                 "設定: 既定値 (update.ini がありません)"};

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

StatusReaction ReactToStatus(uint32_t code, bool saved_select_state, bool ignored_model,
                             const std::optional<std::string>& device_name,
                             const std::optional<std::string>& device_version, Language language);

}  // namespace ostrel
