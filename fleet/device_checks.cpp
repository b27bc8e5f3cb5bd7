// One device's checks before its update is written: the library's file for its model, and
// whether that file's model and version fit the device.
#include "fleet/device_run.h"

#include <string>

#include "fleet/device_text.h"
#include "fleet/versions.h"
#include "image/device_models.h"
#include "status/image_fit_texts.h"

namespace ostrel {

// The library's newest file for the model the device just reported; every later check holds
// that file against the device as it would the run's one file.
bool DeviceRun::FileChosen() {
  if (!settings_.library) return true;
  const LibraryFile* file = settings_.library->For(result_.name);
  if (file == nullptr) {
    Finish(DeviceOutcome::kFailed, RunOutcome::kNoFile,
           NoFileForModelText(Latin1ToUtf8(WithoutTrailingBlanks(result_.name)),
                              settings_.library->folder, settings_.language));
    return false;
  }
  image_ = file->image;
  result_.file = file->name;
  result_.file_sha256 = file->sha256;
  result_.file_version = file->version;
  return true;
}

// Decided before the update changeover: until then the device has taken nothing.
bool DeviceRun::ProductFits() {
  const std::string& product = image_->info.product_name;
  const std::string product_text = Latin1ToUtf8(product);
  const std::string device_text = Latin1ToUtf8(WithoutTrailingBlanks(result_.name));
  const ProductFit fit = FitOf(product, result_.name);
  switch (fit) {
    case ProductFit::kThisModel:
      return true;
    case ProductFit::kOtherModel:
      if (settings_.allow_other_model) {
        Warn({WarningCause::kOtherModelAllowed, product_text, device_text});
        return true;
      }
      Finish(DeviceOutcome::kFailed, RunOutcome::kOtherModel,
             OtherModelText(product_text, device_text, settings_.language) +
                 std::string(NothingWrittenText(settings_.language)));
      return false;
    case ProductFit::kNoKnownModel:
    case ProductFit::kUnknownDevice:
      break;
  }
  // Nothing to compare: the operator hears both names, and strict replies refuse a guess.
  const std::string text =
      fit == ProductFit::kNoKnownModel
          ? NoKnownModelText(product_text, device_text, settings_.language)
          : UnknownDeviceModelText(product_text, device_text, settings_.language);
  if (settings_.engine.strict_replies && !settings_.allow_other_model) {
    Finish(DeviceOutcome::kFailed, RunOutcome::kOtherModel,
           text + std::string(NothingWrittenText(settings_.language)));
    return false;
  }
  Warn({fit == ProductFit::kNoKnownModel ? WarningCause::kNoKnownModel
                                         : WarningCause::kUnknownDeviceModel,
        product_text, device_text});
  return true;
}

bool DeviceRun::VersionGoesForward() {
  const std::string& file_version = image_->info.version_text;
  const std::string file_text = Latin1ToUtf8(WithoutTrailingBlanks(file_version));
  const std::string device_text = Latin1ToUtf8(WithoutTrailingBlanks(result_.version_before));
  switch (CompareVersions(result_.version_before, file_version)) {
    case VersionOrder::kNewer:
      break;
    case VersionOrder::kUnordered:
      // Versions that do not parse never block; the operator is told they were not compared.
      if (!VersionsComparable(result_.version_before, file_version)) {
        Warn({WarningCause::kVersionsNotCompared, file_text, device_text});
      }
      return true;
    case VersionOrder::kSame:
    case VersionOrder::kOlder:
      return true;
  }
  const std::string text = OlderThanDeviceText(file_text, device_text, settings_.language);
  if (settings_.allow_older) {
    Warn({WarningCause::kOlderAllowed, file_text, device_text});
    return true;
  }
  Finish(DeviceOutcome::kFailed, RunOutcome::kOlder,
         text + std::string(NothingWrittenText(settings_.language)));
  return false;
}

}  // namespace ostrel
