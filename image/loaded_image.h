// A firmware file read and checked once, then shared read-only by every device of a run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/firmware_image.h"

namespace ostrel {

struct FirmwareImage {
  std::string path;
  FirmwarePart part = FirmwarePart::kProgram;
  std::vector<uint8_t> bytes;  // the whole file as it was read
  ImageInfo info;
};

enum class ImageProblem {
  kNone,
  kCannotOpen,
  kSizeNotAccepted,
  kCannotRead,
  kSizeChanged,
  // Its size or time changed between opening and the end of the read, or it ended early:
  // most likely it is still being copied or written.
  kChangedWhileRead,
  // No readable product name where this part's image keeps it: most likely an image of
  // another part, which would be written over this one.
  kNotOfPart,
};

struct ImageLoad {
  std::shared_ptr<const FirmwareImage> image;  // null when the file is refused
  ImageProblem problem = ImageProblem::kNone;
  std::optional<uint64_t> file_size;  // absent when the file cannot be opened
  // With kCannotOpen and kCannotRead: the system's words for why ("Permission denied").
  std::string system_error;
  // With kNotOfPart: the part whose image end holds a readable product name, if any.
  std::optional<FirmwarePart> likely_part;
};

// Runs between taking the file's size and reading its bytes; a test changes the file there.
using BeforeImageRead = std::function<void()>;

// Reads the whole file once. With `chosen_size` the file must still have the size it had when
// it was chosen: a file being copied or rebuilt since is refused rather than sent in a shape
// the operator never saw. A file written to while it is read is refused as well.
ImageLoad LoadFirmwareImage(const std::string& path, FirmwarePart part,
                            std::optional<uint64_t> chosen_size = std::nullopt,
                            const BeforeImageRead& before_read = {});

}  // namespace ostrel
