// The two dialog templates as data: every control's id, kind, text, place and size.
#pragma once

#include <array>
#include <string_view>

#include "ui/status/dialog_rules.h"

namespace ostrel {

enum class ControlKind {
  kStatic,
  kRadio,
  kPushButton,
  kDefaultPushButton,
  kReadOnlyEdit,
  kProgress,
  kGroupBox,
  kIcon,
};

enum class TextAlign { kLeft, kCenter };

// A control without a template number carries a readable name instead.
inline constexpr int kNoControlId = -1;

// One control of a dialog template: what it is, its text and its place in dialog units.
struct TemplateControl {
  int id;
  std::string_view name;
  ControlKind kind;
  std::string_view text;
  int x, y, width, height;  // dialog units
  TextAlign align = TextAlign::kLeft;
  bool vertically_centred = false;
  bool sunken = false;
  bool multi_line = false;
};

struct TemplateSize {
  int width, height;  // dialog units
};

// The status line holds four text lines of 8 units each and 2 units for its sunken frame. The
// longest texts take three lines by their own line breaks, and a fourth wherever a display's
// font size makes their first line wrap; the template's 25 units hold three at best. What lies
// below the status line moves down by what it grew, and the dialog grows with it.
inline constexpr int kStatusLineGrowth = 4 * 8 + 2 - 25;

inline constexpr TemplateSize kUpdateDialogSize{343, 282 + kStatusLineGrowth};

// Template 102, in template order, which is also the tab order.
inline constexpr std::array<TemplateControl, 24> kUpdateDialogTemplate{{
    {control::kPartLabel, "", ControlKind::kStatic, "Firmware :", 10, 55, 45, 15, TextAlign::kLeft,
     true},
    {control::kBootRadio, "", ControlKind::kRadio, "BOOT", 58, 55, 55, 15},
    {control::kProgramRadio, "", ControlKind::kRadio, "PROGRAM", 165, 54, 55, 15},
    {control::kFileLabel, "", ControlKind::kStatic, "Download File :", 10, 97, 45, 15,
     TextAlign::kLeft, true},
    {control::kFileField, "", ControlKind::kReadOnlyEdit, "", 60, 97, 191, 15},
    {control::kSelectButton, "", ControlKind::kPushButton, "Select...", 273, 97, 50, 15},
    // "product name :" needs more than 45 units in this font; the two product captions reach
    // up to the field beside them.
    {control::kFileProductLabel, "", ControlKind::kStatic, "Product :", 10, 117, 50, 15,
     TextAlign::kLeft, true},
    {control::kFileProductField, "", ControlKind::kStatic, "", 60, 117, 80, 15, TextAlign::kLeft,
     true, true},
    {control::kFileVersionLabel, "", ControlKind::kStatic, "Version :", 168, 117, 36, 15,
     TextAlign::kLeft, true},
    {control::kFileVersionField, "", ControlKind::kStatic, "", 211, 117, 40, 15, TextAlign::kCenter,
     true, true},
    {control::kStatusLine, "", ControlKind::kStatic, "", 58, 191, 217, 25 + kStatusLineGrowth,
     TextAlign::kCenter, false, true, true},
    {control::kProgressBar, "", ControlKind::kProgress, "", 58, 228 + kStatusLineGrowth, 217, 10},
    {control::kDeviceProductLabel, "", ControlKind::kStatic, "Product :", 10, 168, 48, 15,
     TextAlign::kLeft, true},
    {control::kDeviceProductField, "", ControlKind::kStatic, "", 58, 168, 82, 15, TextAlign::kLeft,
     true, true},
    {control::kDeviceVersionLabel, "", ControlKind::kStatic, "Version :", 167, 167, 37, 15,
     TextAlign::kLeft, true},
    {control::kDeviceVersionField, "", ControlKind::kStatic, "", 210, 165, 40, 15,
     TextAlign::kCenter, true, true},
    {control::kConnectButton, "", ControlKind::kPushButton, "Connect...", 274, 165, 50, 15},
    {control::kAddressLabel, "", ControlKind::kStatic, "IP Address :", 166, 28, 41, 11},
    {control::kAddressField, "", ControlKind::kStatic, "", 209, 24, 72, 17, TextAlign::kCenter,
     true, true},
    {control::kPortField, "", ControlKind::kStatic, "", 60, 24, 72, 17, TextAlign::kCenter, true,
     true},
    {control::kPortLabel, "", ControlKind::kStatic, "Prot Number :", 11, 27, 46, 15},
    {kNoControlId, "fileGroup", ControlKind::kGroupBox, "File", 7, 78, 329, 66},
    {kNoControlId, "connectGroup", ControlKind::kGroupBox, "Connect and Update", 7, 151, 329,
     124 + kStatusLineGrowth},
    {control::kUpdateButton, "", ControlKind::kPushButton, "Update...", 254,
     247 + kStatusLineGrowth, 72, 15, TextAlign::kCenter},
}};

// One line taller than the template, for the line that names the settings file read.
inline constexpr TemplateSize kAboutDialogSize{278, 73};

namespace control {
inline constexpr int kAboutTitleLine = 1049;
inline constexpr int kAboutCopyrightLine = 1050;
inline constexpr int kAboutOk = 1;
}  // namespace control

// Template 100.
inline constexpr std::array<TemplateControl, 6> kAboutDialogTemplate{{
    {kNoControlId, "aboutIcon", ControlKind::kIcon, "", 11, 17, 20, 20},
    {control::kAboutTitleLine, "", ControlKind::kStatic, "Update Program Vx.x.x.x", 40, 10, 176, 8},
    {control::kAboutCopyrightLine, "", ControlKind::kStatic, "Copyright (C)", 40, 25, 176, 8},
    {control::kAboutOk, "", ControlKind::kDefaultPushButton, "OK", 221, 7, 50, 14},
    {kNoControlId, "rightsLine", ControlKind::kStatic, "All Rights Reserved.", 40, 41, 176, 8},
    {kNoControlId, "settingsLine", ControlKind::kStatic, "", 11, 57, 260, 8},
}};

}  // namespace ostrel
