// Firmware image files: accepted sizes, send-size limits, the version and product inside.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ostrel {

inline constexpr uint8_t kPartBoot = 0;
inline constexpr uint8_t kPartProgram = 1;
inline constexpr uint8_t kPartFont = 2;

struct ImageInfo {
  std::string version_text;  // FormatVersionText of the five version bytes
  std::string product_name;  // at most 14 bytes, up to the first zero
  uint32_t send_size_limit = 0;
};

// The limit for a file of this size and part, or nullopt when the size is not accepted.
std::optional<uint32_t> SendSizeLimitFor(uint64_t file_size, int part);
// E: the file size, lowered to the limit when the limit is not 0 and smaller.
uint32_t ImageLength(uint64_t file_size, uint32_t send_size_limit);
// nullopt when the file cannot be opened, has a size not accepted, or cannot be read.
std::optional<ImageInfo> InspectImageFile(const std::string& path, int part);
std::string FormatVersionText(std::span<const uint8_t, 5> version);

struct PieceDecision {
  bool pieces = false;
  uint32_t send_size_limit = 0;  // lowered for a model that takes no large program image
};
// Whether the image goes in pieces, and the limit the write then keeps to.
PieceDecision DecidePieces(const std::string& path, uint8_t part,
                           const std::optional<std::string>& device_name, uint32_t send_size_limit);

}  // namespace ostrel
