// What an update sends: the write requests for one image and one device model, planned once.
#include "protocol/transfer_plan.h"

#include "image/device_models.h"
#include "image/firmware_image.h"
#include "image/piece_layout.h"
#include "protocol/commands.h"
#include "protocol/key_texts.h"
#include "protocol/link_frame.h"

namespace ostrel {
namespace {

// The firmware transfer fills the first 70 percent of the bar; the rest marks acceptance.
constexpr double kTransferShare = 70.0;
// A layout has six rows at most; the bound only guards against a layout that never ends.
constexpr int kMaxPieces = 16;

// The range offset to offset + length must lie inside image, since subspan does not check it. The
// progress shares are measured against image_length, the whole of what goes out, so writes that
// cover it without gaps add up to 70.
PlannedWrite PlanWrite(std::string_view part_command, std::string number, uint32_t offset,
                       uint32_t length, std::span<const uint8_t> image, uint32_t image_length) {
  PlannedWrite write;
  // Built before number is moved from in the next statement; the other way round the piece number
  // would be lost from the command.
  write.command = std::string(part_command) + number;
  write.number = std::move(number);
  write.offset = offset;
  write.length = length;
  write.image_sum = Checksum8(image.subspan(offset, length));
  write.packet_bytes = WritePacketBytes(write.command.size(), length);
  // Rounds up, as SendFrames does when it cuts the packet: 1024 bytes take one frame, 1025 take
  // two.
  write.frames = (write.packet_bytes + kMaxPiece - 1) / kMaxPiece;
  const double whole = static_cast<double>(image_length);
  // A write starting halfway through the image gets base 35; if it carries a quarter of the image,
  // its span is 17.5.
  write.progress_base = static_cast<double>(offset) / whole * kTransferShare;
  write.progress_span = static_cast<double>(length) / whole * kTransferShare;
  return write;
}

}  // namespace

PartTexts TextsOfPart(FirmwarePart part) {
  switch (part) {
    case FirmwarePart::kBoot:
      return {"FIRM:BOOT", kBootVersionKey};
    case FirmwarePart::kFont:
      return {"FIRM:FONT", kFontVersionKey};
    case FirmwarePart::kProgram:
      break;
  }
  return {"FIRM:PROG", kProgramVersionKey};
}

uint64_t WritePacketBytes(uint64_t command_length, uint64_t image_length) {
  return kPacketOverhead + kItemHeader + command_length + kItemHeader + image_length;
}

std::optional<TransferPlan> PlanTransfer(std::span<const uint8_t> image, FirmwarePart part,
                                         const std::optional<std::string>& device_name) {
  const PartTexts texts = TextsOfPart(part);
  const auto accepted_limit = SendSizeLimitFor(image.size(), part);
  if (!accepted_limit) return std::nullopt;
  TransferPlan plan;
  plan.part = part;
  plan.model = device_name.value_or("");
  plan.send_size_limit = *accepted_limit;
  // A model not known to take a large program image gets a smaller one.
  if (device_name && part == FirmwarePart::kProgram && !TakesLargeProgramImages(*device_name)) {
    plan.send_size_limit = kSmallProgramImageLimit;
  }
  plan.image_length = ImageLength(image.size(), plan.send_size_limit);
  plan.pieces = plan.image_length >= kPiecewiseImageLength;
  if (plan.pieces) {
    int16_t state = 0;
    for (int i = 0; i < kMaxPieces; ++i) {
      const auto piece = NextPiece(state, plan.image_length, device_name);
      if (!piece) break;
      plan.writes.push_back(PlanWrite(texts.command, std::string(piece->number, 2), piece->offset,
                                      piece->length, image, plan.image_length));
      if (piece->last) break;
      state = piece->next_state;
    }
  } else {
    plan.writes.push_back(
        PlanWrite(texts.command, "", 0, plan.image_length, image, plan.image_length));
  }
  if (plan.writes.empty()) return std::nullopt;
  for (const auto& write : plan.writes) {
    plan.packet_bytes += write.packet_bytes;
    plan.frames += write.frames;
  }
  plan.link_frame_bytes = plan.packet_bytes + plan.frames * kLinkFrameOverhead;
  return plan;
}

std::optional<RequestPacket> BuildPlannedWrite(const PlannedWrite& write,
                                               std::span<const uint8_t> image) {
  // The subtraction cannot go below zero once the first test has passed, and it avoids offset +
  // length, which could wrap in 32 bits.
  if (write.offset > image.size() || write.length > image.size() - write.offset) {
    return std::nullopt;
  }
  // The sum is the one taken at planning and only the range is checked here, so image must still
  // hold the same bytes.
  return BuildWriteFirmwareRequest(write.command, image.subspan(write.offset, write.length),
                                   write.image_sum);
}

}  // namespace ostrel
