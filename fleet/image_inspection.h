// What the image rules say about a firmware file, and the plans an update with it would follow.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/loaded_image.h"
#include "protocol/transfer_plan.h"

namespace ostrel {

// What is said of a chosen file or firmware library: what in an accepted file deserves a word,
// why a file is refused or left out of a library, why a library is refused. run_texts.h words
// each in either language from one table; the command line and the records keep the English.
enum class FileCause {
  kVersionNotText,  // the version bytes are no text, so the version reads "Unknown"
  // Why a file is refused, as the image rules found it; %1: the system's words, if any.
  kCannotOpen,
  kSizeNotAccepted,  // %1: the sizes accepted
  kCannotRead,       // %1: the system's words, if any
  kSizeChanged,
  kChangedWhileRead,
  kNotOfPart,  // the part and the likely part
  // Why a library leaves a file out.
  kFolderInLibrary,
  kNotRegularFile,
  kNoKnownModel,         // %1: the product
  kVersionWithoutOrder,  // %1: the version
  kSameImage,            // %1: the file it repeats
  // Why a library is refused; %1: the folder.
  kCannotList,          // %2: the system's words
  kTooManyEntries,      // %2: how many a library may hold
  kSameVersionDiffers,  // %2, %3: the files, %4: their model, %5: their version
  kVersionsUnordered,   // %2, %3: a file and its version, %4, %5: another, %6: their model
};
inline constexpr int kFileCauses = 16;

struct FileReason {
  FileReason() = default;
  explicit FileReason(FileCause said, std::vector<std::string> names = {},
                      FirmwarePart of = FirmwarePart::kProgram)
      : cause(said), named(std::move(names)), part(of) {}

  FileCause cause = FileCause::kCannotOpen;
  // What the words name, UTF-8 and as shown (a version without its trailing blank), in the
  // order of the English.
  std::vector<std::string> named;
  FirmwarePart part = FirmwarePart::kProgram;
  std::optional<FirmwarePart> likely_part;  // with kNotOfPart: what the image more likely is
};

struct InspectReport {
  std::string path;
  FirmwarePart part = FirmwarePart::kProgram;
  std::optional<uint64_t> file_size;  // absent when the file cannot be opened
  bool accepted = false;
  std::optional<FileReason> refusal;  // why not, when not accepted
  std::string product;
  std::string version;
  std::vector<FileCause> warnings;
  uint32_t send_size_limit = 0;
  std::vector<TransferPlan> plans;  // one per model accepted for update
  // The bytes that were checked, for the run that follows; null when not accepted.
  std::shared_ptr<const FirmwareImage> image;
};

// Reads the file once; the report's image is what a run sends.
InspectReport InspectFirmware(const std::string& path, FirmwarePart part);
// Why the image rules refused `load` for `part`; nullopt when they accepted it.
std::optional<FileReason> RefusalOf(const ImageLoad& load, FirmwarePart part);
// "3207184 image bytes in 3139 link frames (…), 4 pieces" and the like, for a line of output.
std::string DescribePlan(const TransferPlan& plan);
// 0x30F010: sizes and offsets as the image rules state them.
std::string HexNumber(uint64_t value);

}  // namespace ostrel
