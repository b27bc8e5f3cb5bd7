// Getting the firmware image to the device, whole or one piece at a time.
#include "protocol/firmware_transfer.h"

#include <new>
#include <string_view>
#include <vector>

#include "image/firmware_image.h"
#include "image/piece_layout.h"
#include "image/raw_file.h"
#include "protocol/commands.h"
#include "protocol/key_texts.h"
#include "protocol/requests.h"
#include "protocol/transaction.h"

namespace ostrel {
namespace {

constexpr std::string_view kBootCommand = "FIRM:BOOT";
constexpr std::string_view kProgramCommand = "FIRM:PROG";
constexpr std::string_view kFontCommand = "FIRM:FONT";

// The firmware transfer fills the first 70 percent of the bar; the rest marks acceptance.
constexpr double kTransferShare = 70.0;

// Reads `length` bytes from `offset` and wraps them into the write request. The bytes are
// released before the packet is sent, so the image is never held more than twice.
std::optional<std::vector<uint8_t>> ReadPacket(const RawFile& file, uint64_t offset,
                                               uint32_t length, std::string_view part_command) {
  // A range past the file's end would leave its tail unread; that is a short read.
  if (offset > file.size() || length > file.size() - offset) {
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(length);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!file.ReadAt(offset, bytes)) {
    return std::nullopt;
  }
  return BuildWriteFirmwarePacket(part_command, bytes);
}

// The file must still be one that inspection accepts: a file that has shrunk or grown since it
// was chosen (a copy still being written, say) would otherwise go out cut short.
std::optional<RawFile> OpenImage(const EngineState& state) {
  auto file = RawFile::Open(state.firmware_path);
  if (!file || !SendSizeLimitFor(file->size(), state.firmware_part)) {
    return std::nullopt;
  }
  return file;
}

bool SendFirmwarePacket(TransactionContext& ctx, std::optional<std::vector<uint8_t>> packet) {
  if (!packet || !SendRequest(ctx, *packet, HeaderOf(RequestId::REQ_WRITE_FIRMWARE).bulk_flag)) {
    return false;
  }
  // The frames' own timers are stopped by now; the device's answer to the whole request is
  // awaited for at most one more reply time-out.
  return StartReplyTimer(ctx);
}

// The file is open only while the packet is made; it is closed before anything is sent.
std::optional<std::vector<uint8_t>> WholePacket(EngineState& state) {
  if (state.firmware_path.empty()) {
    return std::nullopt;
  }
  const auto file = OpenImage(state);
  if (!file) {
    return std::nullopt;
  }
  const uint32_t image_length = ImageLength(file->size(), state.send_size_limit);
  return ReadPacket(*file, 0, image_length, state.part_command_text);
}

// Moves the piece state, the progress values and the part command text on to the piece
// before it is read, so a failed read still leaves them advanced.
std::optional<std::vector<uint8_t>> PiecePacket(EngineState& state, uint16_t& last) {
  if (state.firmware_path.empty()) {
    return std::nullopt;
  }
  const auto file = OpenImage(state);
  if (!file) {
    return std::nullopt;
  }
  const uint32_t image_length = ImageLength(file->size(), state.send_size_limit);
  const auto piece = NextPiece(state.piece_state, image_length, state.device_name);
  if (!piece) {
    return std::nullopt;
  }
  state.progress_base =
      static_cast<double>(piece->offset) / static_cast<double>(image_length) * kTransferShare;
  state.progress_span =
      static_cast<double>(piece->length) / static_cast<double>(image_length) * kTransferShare;
  state.part_command_text += std::string_view(piece->number, 2);
  state.piece_state = piece->next_state;
  last = piece->last ? 1 : 0;
  return ReadPacket(*file, piece->offset, piece->length, state.part_command_text);
}

}  // namespace

void SelectFirmwarePart(EngineState& state) {
  switch (state.firmware_part) {
    case kPartBoot:
      state.part_command_text = kBootCommand;
      state.version_key = kBootVersionKey;
      break;
    case kPartProgram:
      state.part_command_text = kProgramCommand;
      state.version_key = kProgramVersionKey;
      break;
    case kPartFont:
      state.part_command_text = kFontCommand;
      state.version_key = kFontVersionKey;
      break;
    default:
      break;
  }
}

bool WriteFirmwareWhole(TransactionContext& ctx) {
  SelectFirmwarePart(ctx.state);
  return SendFirmwarePacket(ctx, WholePacket(ctx.state));
}

// Like the whole form, the piece's answer is awaited under the reply timer, so a device that
// never answers a piece is reported rather than waited for without end.
bool WriteFirmwarePiece(TransactionContext& ctx, uint16_t& last) {
  SelectFirmwarePart(ctx.state);
  return SendFirmwarePacket(ctx, PiecePacket(ctx.state, last));
}

}  // namespace ostrel
