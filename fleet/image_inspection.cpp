// What the image rules say about a firmware file, and the plans an update with it would follow.
#include "fleet/image_inspection.h"

#include <cstdio>

#include "image/device_models.h"
#include "image/firmware_image.h"
#include "status/image_fit_texts.h"

namespace ostrel {

std::string HexNumber(uint64_t value) {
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

}  // namespace

InspectReport InspectFirmware(const std::string& path, FirmwarePart part) {
  InspectReport report;
  report.path = path;
  report.part = part;
  const ImageLoad load = LoadFirmwareImage(path, part);
  report.file_size = load.file_size;
  if (!load.image) {
    report.reason = ProblemText(load);
    if (load.problem == ImageProblem::kNotOfPart) {
      report.reason = NotOfPartText(part, load.likely_part, Language::kEnglish);
    }
    if (load.problem == ImageProblem::kSizeNotAccepted) {
      report.reason += " (" + AcceptedSizes(part) + ")";
    }
    return report;
  }
  report.accepted = true;
  report.product = load.image->info.product_name;
  report.version = load.image->info.version_text;
  if (report.version == kUnknownVersionText) {
    report.warnings.push_back(FileWarning::kVersionNotText);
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
