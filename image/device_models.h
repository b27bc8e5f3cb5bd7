// The device models this program knows, and the piece layouts their program images use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

enum class PieceFamily { kTwoPiece, kSixPiece };

struct DeviceModel {
  // Matched as a prefix by the image rules, as the whole name by the update check.
  std::string_view name;
  bool takes_large_program_images;  // more than kSmallProgramImageLimit bytes
  PieceFamily piece_family;
  bool accepted_for_update;  // the dialog enables Update after connecting to it
  bool shown_in_title;
};

inline constexpr std::array<DeviceModel, 3> kDeviceModels{{
    {"Q-Family", true, PieceFamily::kTwoPiece, false, false},
    {"Vexo32-K", true, PieceFamily::kSixPiece, true, true},
    {"M-Family", true, PieceFamily::kSixPiece, false, false},
}};

// A program image is cut down to this for a model not known to take a larger one.
inline constexpr uint32_t kSmallProgramImageLimit = 0x10F010;
// An image of at least this many bytes goes in pieces.
inline constexpr uint64_t kPiecewiseImageLength = 0x200000;

// Six-piece family: a first piece, then pieces of a fixed length; the last piece takes the rest.
namespace six_piece {
inline constexpr uint32_t kFirstLength = 0x10F010;
inline constexpr uint32_t kLaterLength = 0x100000;
inline constexpr int16_t kLastState = 5;
}  // namespace six_piece

// Two-piece family: the bytes between the first piece's end and kSecondOffset are skipped.
namespace two_piece {
inline constexpr uint32_t kFullLength = 0x10F010;
inline constexpr uint32_t kSecondOffset = 0x18F010;
// A piece with more than this many bytes left is cut to kFullLength.
inline constexpr uint32_t kCutAbove = 0x200000;
}  // namespace two_piece

// The first row whose name begins the device name; nullptr for a model not in the table.
const DeviceModel* FindModel(std::string_view device_name);
bool TakesLargeProgramImages(std::string_view device_name);
// A model not in the table, or a device not yet named, uses the six-piece layout.
PieceFamily PieceFamilyOf(const std::optional<std::string>& device_name);
// Whole-text, case-sensitive equality with the name of a row accepted for update.
bool AcceptedForUpdate(std::string_view device_name);
// Whether Update may follow a connect to this device: a model accepted for update, or any
// device when the settings say IgnoredModel (any number but 0). An absent name counts as empty.
bool DeviceMatches(bool ignored_model, const std::optional<std::string>& device_name);
// The model a text names, compared as a prefix with case, blanks and hyphens left out, so that
// a file's product "VEXO32K-BOOT" names "Vexo32-K"; nullptr when it names none.
const DeviceModel* ModelNamedBy(std::string_view text);

// How a file's product stands against the device it would go to.
enum class ProductFit {
  kThisModel,     // it names the device's model
  kOtherModel,    // it names a known model, and the device is of another known model
  kNoKnownModel,  // it names no known model
  // It names a known model, and the device names none (a check of the device's name waived):
  // nothing to hold the file against.
  kUnknownDevice
};
ProductFit FitOf(std::string_view file_product, std::string_view device_name);

// The product the program's title names.
std::string_view TitleModelName();

namespace device_models_detail {
constexpr bool NoNameBeginsAnother() {
  for (const auto& a : kDeviceModels) {
    for (const auto& b : kDeviceModels) {
      if (&a != &b && b.name.starts_with(a.name)) return false;
    }
  }
  return true;
}
constexpr int TitleRows() {
  int rows = 0;
  for (const auto& model : kDeviceModels) rows += model.shown_in_title ? 1 : 0;
  return rows;
}
}  // namespace device_models_detail

// Prefix matching would otherwise depend on the order of the rows.
static_assert(device_models_detail::NoNameBeginsAnother());
static_assert(device_models_detail::TitleRows() == 1);

}  // namespace ostrel
