// Firmware image files: accepted sizes, send-size limits, the version and product inside.
#include "image/firmware_image.h"

#include <algorithm>
#include <array>
#include <limits>

#include "image/device_models.h"
#include "platform/raw_file.h"

namespace ostrel {
namespace {

constexpr uint32_t kBootLimit = 0xE0000;

struct AcceptedSize {
  uint64_t file_size;
  uint32_t program_limit;
};

constexpr std::array<AcceptedSize, 6> kAcceptedSizes{{
    {0x100000, 0x10F010},
    {0x200000, 0x10F010},
    {0x300000, 0x20F010},
    {0x400000, 0x30F010},
    {0x620000, 0x60F010},
    {0x700000, 0x60F010},
}};

bool IsPrintable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }
bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

std::string ProductNameText(std::span<const uint8_t, kProductFieldLength> field) {
  const auto shown = field.first<kProductShownLength>();
  const auto end = std::find(shown.begin(), shown.end(), uint8_t{0});
  return std::string(shown.begin(), end);
}

}  // namespace

std::optional<uint32_t> SendSizeLimitFor(uint64_t file_size, FirmwarePart part) {
  const auto row =
      std::find_if(kAcceptedSizes.begin(), kAcceptedSizes.end(),
                   [file_size](const AcceptedSize& s) { return s.file_size == file_size; });
  if (row == kAcceptedSizes.end()) {
    return std::nullopt;
  }
  // Only the boot part has a limit of its own; the font part is treated like the program
  // part, as the dialog only tells boot from the rest.
  return part == FirmwarePart::kBoot ? kBootLimit : row->program_limit;
}

uint32_t ImageLength(uint64_t file_size, uint32_t send_size_limit) {
  if (send_size_limit != 0 && send_size_limit < file_size) {
    return send_size_limit;
  }
  // Without a limit a file beyond 32 bits cannot be one image; the saturated length still
  // keeps every read inside the file.
  return static_cast<uint32_t>(std::min<uint64_t>(file_size, std::numeric_limits<uint32_t>::max()));
}

std::optional<ImageInfo> InspectImageFile(const std::string& path, FirmwarePart part) {
  const auto file = RawFile::Open(path);
  if (!file) {
    return std::nullopt;
  }
  const auto limit = SendSizeLimitFor(file->size(), part);
  if (!limit) {
    return std::nullopt;
  }
  const uint32_t image_length = ImageLength(file->size(), *limit);

  // Only the two fields are read, not the whole image; bytes that a short read leaves
  // untouched stay zero.
  std::array<uint8_t, 5> version{};
  std::array<uint8_t, kProductFieldLength> product{};
  if (!file->ReadAt(image_length - kVersionBack, version) ||
      !file->ReadAt(image_length - kProductBack, product)) {
    return std::nullopt;
  }
  return ImageInfo{FormatVersionText(version), ProductNameText(product), *limit, file->size()};
}

std::optional<ImageInfo> InspectImageBytes(std::span<const uint8_t> file, FirmwarePart part) {
  const auto limit = SendSizeLimitFor(file.size(), part);
  if (!limit) {
    return std::nullopt;
  }
  // Every accepted size is far larger than the information block.
  const uint32_t image_length = ImageLength(file.size(), *limit);
  const auto version = file.subspan(image_length - kVersionBack).first<5>();
  const auto product = file.subspan(image_length - kProductBack).first<kProductFieldLength>();
  return ImageInfo{FormatVersionText(version), ProductNameText(product), *limit, file.size()};
}

bool IsReadableProduct(std::string_view product_name) {
  return !product_name.empty() && std::all_of(product_name.begin(), product_name.end(), [](char c) {
    return IsPrintable(static_cast<uint8_t>(c));
  });
}

namespace {

// The parts whose images end elsewhere than `part`'s: the font part ends where the program
// part does, so only boot and program are told apart.
template <typename Inspect>
std::optional<FirmwarePart> LikelyPart(uint64_t file_size, FirmwarePart part, Inspect inspect) {
  for (const FirmwarePart other : {FirmwarePart::kBoot, FirmwarePart::kProgram}) {
    if (SendSizeLimitFor(file_size, other) == SendSizeLimitFor(file_size, part)) continue;
    const auto info = inspect(other);
    if (info && IsReadableProduct(info->product_name)) return other;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FirmwarePart> LikelyPartOf(std::span<const uint8_t> file, FirmwarePart part) {
  return LikelyPart(file.size(), part,
                    [file](FirmwarePart other) { return InspectImageBytes(file, other); });
}

std::optional<FirmwarePart> LikelyPartOfFile(const std::string& path, FirmwarePart part) {
  const auto file = RawFile::Open(path);
  if (!file) return std::nullopt;
  return LikelyPart(file->size(), part,
                    [&path](FirmwarePart other) { return InspectImageFile(path, other); });
}

std::string FormatVersionText(std::span<const uint8_t, 5> version) {
  if (!std::all_of(version.begin(), version.end(), IsPrintable)) {
    return std::string(kUnknownVersionText);
  }
  const auto formatted = [&version](char letter) {
    return std::string{letter,
                       static_cast<char>(version[1]),
                       '.',
                       static_cast<char>(version[2]),
                       static_cast<char>(version[3]),
                       static_cast<char>(version[4]),
                       ' '};
  };
  if ((version[0] == 'V' || version[0] == 'v') && IsDigit(version[1])) {
    return formatted('V');
  }
  if ((version[0] == 'R' || version[0] == 'r') && IsDigit(version[1])) {
    return formatted('R');
  }
  return std::string(version.begin(), version.end());
}

}  // namespace ostrel
