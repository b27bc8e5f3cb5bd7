// Firmware image files: accepted sizes, send-size limits, the version and product inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image/firmware_part.h"

namespace ostrel {

// The information block is found by counting back from the end of the image.
inline constexpr uint32_t kVersionBack = 245;
inline constexpr uint32_t kProductBack = 225;
inline constexpr size_t kProductFieldLength = 16;
inline constexpr size_t kProductShownLength = 14;

struct ImageInfo {
  std::string version_text;  // FormatVersionText of the five version bytes
  std::string product_name;  // at most 14 bytes, up to the first zero
  uint32_t send_size_limit = 0;
  uint64_t file_size = 0;
};

// The limit for a file of this size and part, or nullopt when the size is not accepted.
std::optional<uint32_t> SendSizeLimitFor(uint64_t file_size, FirmwarePart part);
// E: the file size, lowered to the limit when the limit is not 0 and smaller.
uint32_t ImageLength(uint64_t file_size, uint32_t send_size_limit);
// nullopt when the file cannot be opened, has a size not accepted, or cannot be read.
std::optional<ImageInfo> InspectImageFile(const std::string& path, FirmwarePart part);
// The same for a file's bytes already read; nullopt for a size not accepted.
std::optional<ImageInfo> InspectImageBytes(std::span<const uint8_t> file, FirmwarePart part);
std::string FormatVersionText(std::span<const uint8_t, 5> version);
// What FormatVersionText shows for version bytes that are no text.
inline constexpr std::string_view kUnknownVersionText = "Unknown";

// Whether a product name read from an image is a name at all: at least one character, each
// printable (0x20 to 0x7E). An image of another part keeps other bytes where this part keeps
// its name, so this is what tells a boot file from a program file.
bool IsReadableProduct(std::string_view product_name);
// For a file refused for `part` by its product name: another part at whose image end the file
// holds a readable one, which is what the file likely is; nullopt when there is none.
std::optional<FirmwarePart> LikelyPartOf(std::span<const uint8_t> file, FirmwarePart part);
std::optional<FirmwarePart> LikelyPartOfFile(const std::string& path, FirmwarePart part);

}  // namespace ostrel
