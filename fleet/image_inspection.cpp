// What the image rules say about a firmware file, and the plans an update with it would follow.
#include "fleet/image_inspection.h"

#include <cstdio>

#include "image/device_models.h"
#include "image/firmware_image.h"

namespace ostrel {

// Turns one firmware file into a report a front end can show before a run. InspectFirmware loads
// the file once and either words the refusal or fills in product, version, send limit and transfer
// plans. AcceptedSizes and HexNumber serve the refusal wording, DescribePlan puts one plan on a
// line, and nothing here keeps state between calls.
std::string HexNumber(uint64_t value) {
  // The longest result is 19 characters with its terminator: "0x", sixteen digits and the null.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

namespace {

// Every size the image rules accept, found by asking them, so that the list in a refusal
// never drifts from the rules themselves.
std::string AcceptedSizes(FirmwarePart part) {
  std::string sizes;
  constexpr uint64_t kStep = 0x10000;
  for (uint64_t size = kStep; size <= 0x1000000; size += kStep) {
    if (SendSizeLimitFor(size, part)) sizes += (sizes.empty() ? "" : ", ") + HexNumber(size);
  }
  return sizes;
}

// What the words of a refusal name: the system's words where it gave some.
std::vector<std::string> SystemWords(const ImageLoad& load) {
  if (load.system_error.empty()) return {};
  return {load.system_error};
}

}  // namespace

std::optional<FileReason> RefusalOf(const ImageLoad& load, FirmwarePart part) {
  if (load.image) return std::nullopt;
  FileReason reason;
  reason.part = part;
  // Every load without an image names its problem; one that did not could not be read.
  reason.cause = FileCause::kCannotRead;
  switch (load.problem) {
    case ImageProblem::kNone:
      return reason;
    case ImageProblem::kCannotOpen:
      reason.cause = FileCause::kCannotOpen;
      reason.named = SystemWords(load);
      return reason;
    case ImageProblem::kSizeNotAccepted:
      reason.cause = FileCause::kSizeNotAccepted;
      reason.named = {AcceptedSizes(part)};
      return reason;
    case ImageProblem::kCannotRead:
      reason.cause = FileCause::kCannotRead;
      reason.named = SystemWords(load);
      return reason;
    case ImageProblem::kSizeChanged:
      reason.cause = FileCause::kSizeChanged;
      return reason;
    case ImageProblem::kChangedWhileRead:
      reason.cause = FileCause::kChangedWhileRead;
      return reason;
    case ImageProblem::kNotOfPart:
      reason.cause = FileCause::kNotOfPart;
      reason.likely_part = load.likely_part;
      return reason;
  }
  return reason;
}

InspectReport InspectFirmware(const std::string& path, FirmwarePart part) {
  InspectReport report;
  report.path = path;
  report.part = part;
  const ImageLoad load = LoadFirmwareImage(path, part);
  report.file_size = load.file_size;
  report.refusal = RefusalOf(load, part);
  if (!load.image) return report;
  report.accepted = true;
  report.product = load.image->info.product_name;
  report.version = load.image->info.version_text;
  if (report.version == kUnknownVersionText) {
    report.warnings.push_back(FileCause::kVersionNotText);
  }
  report.send_size_limit = load.image->info.send_size_limit;
  report.image = load.image;
  for (const DeviceModel& model : kDeviceModels) {
    if (!model.accepted_for_update) continue;
    if (auto plan = PlanTransfer(load.image->bytes, part, std::string(model.name))) {
      report.plans.push_back(std::move(*plan));
    }
  }
  return report;
}

std::string DescribePlan(const TransferPlan& plan) {
  std::string text = std::to_string(plan.image_length) + " image bytes in " +
                     std::to_string(plan.frames) + " link frames (" +
                     std::to_string(plan.link_frame_bytes) + " bytes), ";
  text += plan.pieces ? std::to_string(plan.writes.size()) + " pieces" : "one request";
  return text;
}

}  // namespace ostrel
