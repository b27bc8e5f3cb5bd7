// Getting the firmware image ready for the device, whole or one piece at a time.
#include "protocol/firmware_transfer.h"

#include "image/firmware_image.h"
#include "image/piece_layout.h"
#include "image/raw_file.h"
#include "protocol/commands.h"
#include "protocol/key_texts.h"

namespace ostrel {
namespace {

// The firmware transfer fills the first 70 percent of the bar; the rest marks acceptance.
constexpr double kTransferShare = 70.0;

// The file must still be one that inspection accepts: a file that has shrunk or grown since it
// was chosen would otherwise go out cut short.
std::optional<RawFile> OpenImage(const ImageSource& source) {
  if (source.path.empty()) return std::nullopt;
  auto file = RawFile::Open(source.path);
  if (!file || !SendSizeLimitFor(file->size(), source.part)) return std::nullopt;
  return file;
}

// The bytes are read straight into the write request, so the image is held once.
std::optional<std::vector<uint8_t>> ReadPacket(const RawFile& file, uint64_t offset,
                                               uint32_t length, std::string_view part_command) {
  // A range past the file's end would leave its tail unread; that is a short read.
  if (offset > file.size() || length > file.size() - offset) return std::nullopt;
  return BuildWriteFirmwarePacket(
      part_command, length, [&](std::span<uint8_t> image) { return file.ReadAt(offset, image); });
}

}  // namespace

std::optional<PartTexts> TextsOfPart(uint8_t part) {
  switch (part) {
    case kPartBoot:
      return PartTexts{"FIRM:BOOT", kBootVersionKey};
    case kPartProgram:
      return PartTexts{"FIRM:PROG", kProgramVersionKey};
    case kPartFont:
      return PartTexts{"FIRM:FONT", kFontVersionKey};
    default:
      return std::nullopt;
  }
}

std::optional<FirmwarePacket> WholeImagePacket(const ImageSource& source) {
  const auto texts = TextsOfPart(source.part);
  const auto file = OpenImage(source);
  if (!texts || !file) return std::nullopt;
  const uint32_t length = ImageLength(file->size(), source.send_size_limit);
  auto packet = ReadPacket(*file, 0, length, texts->command);
  if (!packet) return std::nullopt;
  return FirmwarePacket{.packet = std::move(*packet),
                        .image_offset = 0,
                        .image_bytes = length,
                        .image_length = length,
                        .progress_base = 0.0,
                        .progress_span = kTransferShare,
                        .last = true};
}

std::optional<FirmwarePacket> ImagePiecePacket(const ImageSource& source, int16_t& piece_state,
                                               const std::optional<std::string>& device_name) {
  const auto texts = TextsOfPart(source.part);
  const auto file = OpenImage(source);
  if (!texts || !file) return std::nullopt;
  const uint32_t length = ImageLength(file->size(), source.send_size_limit);
  const auto piece = NextPiece(piece_state, length, device_name);
  if (!piece) return std::nullopt;
  piece_state = piece->next_state;
  const std::string command = std::string(texts->command) + std::string(piece->number, 2);
  auto packet = ReadPacket(*file, piece->offset, piece->length, command);
  if (!packet) return std::nullopt;
  const double image = static_cast<double>(length);
  return FirmwarePacket{
      .packet = std::move(*packet),
      .image_offset = piece->offset,
      .image_bytes = piece->length,
      .image_length = length,
      .progress_base = static_cast<double>(piece->offset) / image * kTransferShare,
      .progress_span = static_cast<double>(piece->length) / image * kTransferShare,
      .last = piece->last};
}

}  // namespace ostrel
