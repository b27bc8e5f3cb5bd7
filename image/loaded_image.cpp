// A firmware file read and checked once, then shared read-only by every device of a run.
#include "image/loaded_image.h"

#include <new>
#include <span>

#include "platform/bulk_buffer.h"
#include "platform/raw_file.h"

namespace ostrel {

ImageLoad LoadFirmwareImage(const std::string& path, FirmwarePart part,
                            std::optional<uint64_t> chosen_size,
                            const BeforeImageRead& before_read) {
  ImageLoad load;
  const auto file = path.empty() ? std::nullopt : RawFile::Open(path);
  if (!file) {
    load.problem = ImageProblem::kCannotOpen;
    if (!path.empty()) load.system_error = LastFileError();
    return load;
  }
  load.file_size = file->size();
  if (!SendSizeLimitFor(file->size(), part)) {
    load.problem = ImageProblem::kSizeNotAccepted;
    return load;
  }
  if (chosen_size && *chosen_size != file->size()) {
    load.problem = ImageProblem::kSizeChanged;
    return load;
  }
  auto image = std::make_shared<FirmwareImage>();
  image->path = path;
  image->part = part;
  try {
    image->bytes.reserve(file->size());
    PrepareToFill(std::span(image->bytes.data(), file->size()));
    image->bytes.resize(file->size());
  } catch (const std::bad_alloc&) {
    load.problem = ImageProblem::kCannotRead;
    return load;
  }
  if (before_read) before_read();
  const std::optional<size_t> read = file->Read(0, image->bytes);
  if (!read) {
    load.problem = ImageProblem::kCannotRead;
    load.system_error = LastFileError();
    return load;
  }
  // A file that ends early, or whose size or time moved, is being changed under us: what
  // was read is not one image.
  if (*read != image->bytes.size() || !file->Unchanged()) {
    load.problem = ImageProblem::kChangedWhileRead;
    return load;
  }
  const auto info = InspectImageBytes(image->bytes, part);
  if (!info) {
    load.problem = ImageProblem::kCannotRead;
    return load;
  }
  if (!IsReadableProduct(info->product_name)) {
    load.problem = ImageProblem::kNotOfPart;
    load.likely_part = LikelyPartOf(image->bytes, part);
    return load;
  }
  image->info = *info;
  load.image = std::move(image);
  return load;
}

}  // namespace ostrel
