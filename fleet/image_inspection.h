// What the image rules say about a firmware file, and the plans an update with it would follow.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/loaded_image.h"
#include "protocol/transfer_plan.h"

namespace ostrel {

// What passes the image rules but deserves a word, worded in each language by run_texts.h.
enum class FileWarning {
  kVersionNotText,  // the version bytes are no text, so the version reads "Unknown"
};
inline constexpr int kFileWarnings = 1;

struct InspectReport {
  std::string path;
  FirmwarePart part = FirmwarePart::kProgram;
  std::optional<uint64_t> file_size;  // absent when the file cannot be opened
  bool accepted = false;
  std::string reason;  // why not, when not accepted
  std::string product;
  std::string version;
  std::vector<FileWarning> warnings;
  uint32_t send_size_limit = 0;
  std::vector<TransferPlan> plans;  // one per model accepted for update
  // The bytes that were checked, for the run that follows; null when not accepted.
  std::shared_ptr<const FirmwareImage> image;
};

// Reads the file once; the report's image is what a run sends.
InspectReport InspectFirmware(const std::string& path, FirmwarePart part);
// "3207184 image bytes in 3139 link frames (…), 4 pieces" and the like, for a line of output.
std::string DescribePlan(const TransferPlan& plan);
// 0x30F010: sizes and offsets as the image rules state them.
std::string HexNumber(uint64_t value);

}  // namespace ostrel
