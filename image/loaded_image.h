// A firmware file read and checked once, then shared read-only by every device of a run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/firmware_image.h"

namespace ostrel {

struct FirmwareImage {
  std::string path;
  uint8_t part = 1;
  std::vector<uint8_t> bytes;  // the whole file as it was read
  ImageInfo info;
};

enum class ImageProblem {
  kNone,
  kCannotOpen,
  kSizeNotAccepted,
  kCannotRead,
  kSizeChanged,
  kChangedWhileRead,
};

struct ImageLoad {
  std::shared_ptr<const FirmwareImage> image;  // null when the file is refused
  ImageProblem problem = ImageProblem::kNone;
  std::optional<uint64_t> file_size;  // absent when the file cannot be opened
};

// Reads the whole file once. With `chosen_size` the file must still have the size it had when
// it was chosen: a file being copied or rebuilt since is refused rather than sent in a shape
// the operator never saw. A file written to while it is read is refused as well.
ImageLoad LoadFirmwareImage(const std::string& path, uint8_t part,
                            std::optional<uint64_t> chosen_size = std::nullopt);

// Why a file was refused, in words for a log line: "the file cannot be opened" and the like.
std::string_view ProblemText(ImageProblem problem);

}  // namespace ostrel
