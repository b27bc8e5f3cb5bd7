// Lookups in the table of device models.
#include "image/device_models.h"

#include <algorithm>
#include <string>

namespace ostrel {

// The match is case-sensitive and ignores whatever follows the model name, so "Vexo32-K/2" finds
// the "Vexo32-K" row while "vexo32-k" finds none.
const DeviceModel* FindModel(std::string_view device_name) {
  const auto row = std::find_if(
      kDeviceModels.begin(), kDeviceModels.end(),
      [device_name](const DeviceModel& model) { return device_name.starts_with(model.name); });
  // The pointer leads into the constant table itself, so it stays valid for the whole run and two
  // results can be compared by address.
  return row == kDeviceModels.end() ? nullptr : &*row;
}

bool TakesLargeProgramImages(std::string_view device_name) {
  const DeviceModel* model = FindModel(device_name);
  return model != nullptr && model->takes_large_program_images;
}

PieceFamily PieceFamilyOf(const std::optional<std::string>& device_name) {
  const DeviceModel* model = device_name ? FindModel(*device_name) : nullptr;
  return model != nullptr ? model->piece_family : PieceFamily::kSixPiece;
}

bool AcceptedForUpdate(std::string_view device_name) {
  return std::any_of(kDeviceModels.begin(), kDeviceModels.end(),
                     [device_name](const DeviceModel& model) {
                       // Equality rather than a prefix: a device called "Vexo32-K/2" has a model
                       // for the image rules but is not accepted here.
                       return model.accepted_for_update && model.name == device_name;
                     });
}

namespace {

// The letters and digits of a name in lower case: products spell a model in either case,
// with or without its hyphen.
std::string Folded(std::string_view text) {
  std::string folded;
  for (const char c : text) {
    if (c == ' ' || c == '-' || c == '\t') continue;
    // Only ASCII capitals are lowered, independent of locale; other bytes pass through as they
    // are.
    folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return folded;
}

}  // namespace

const DeviceModel* ModelNamedBy(std::string_view text) {
  // The row names are folded as well, so "VEXO32K-BOOT" becomes "vexo32kboot" and begins with
  // "vexo32k".
  const std::string folded = Folded(text);
  const auto row = std::find_if(
      kDeviceModels.begin(), kDeviceModels.end(),
      [&folded](const DeviceModel& model) { return folded.starts_with(Folded(model.name)); });
  return row == kDeviceModels.end() ? nullptr : &*row;
}

ProductFit FitOf(std::string_view file_product, std::string_view device_name) {
  const DeviceModel* named = ModelNamedBy(file_product);
  // The file is judged first, so a file naming no model gives this answer even when the device is
  // unknown too.
  if (named == nullptr) return ProductFit::kNoKnownModel;
  const DeviceModel* device = ModelNamedBy(device_name);
  if (device == nullptr) return ProductFit::kUnknownDevice;
  // Both pointers come from the same table, so equal addresses mean the same row.
  return named == device ? ProductFit::kThisModel : ProductFit::kOtherModel;
}

std::string_view TitleModelName() {
  // The result is used without an end check because a static_assert in the header guarantees
  // exactly one title row.
  return std::find_if(kDeviceModels.begin(), kDeviceModels.end(),
                      [](const DeviceModel& model) { return model.shown_in_title; })
      ->name;
}

bool DeviceMatches(bool ignored_model, const std::optional<std::string>& device_name) {
  if (ignored_model) {
    return true;
  }
  // An absent name turns into an empty one, which equals no row's name, so the answer is then
  // false.
  const std::string_view name = device_name ? std::string_view(*device_name) : std::string_view();
  return AcceptedForUpdate(name);
}

}  // namespace ostrel
