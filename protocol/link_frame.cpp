// Link frames: one packet piece with both hardware addresses, and unwrapping received wire frames.
#include "protocol/link_frame.h"

#include <algorithm>

#include "link/slip.h"
#include "protocol/byte_order.h"
#include "protocol/packet.h"

namespace ostrel {

// Wraps a packet piece in a link frame and takes received frames apart again. BuildLinkFrame
// places the piece and leaves the fields around it to CompleteLinkFrame, which a caller with its
// own buffer can also use directly. On the way in, UnwrapFrame decodes the SLIP bytes, has
// AcceptLinkFrame check the lengths, and copies the packet out of the temporary decoded frame.
std::vector<uint8_t> BuildLinkFrame(const LinkFrameFields& fields, std::span<const uint8_t> piece) {
  if (piece.empty() || piece.size() > kMaxPiece) {
    return {};
  }
  std::vector<uint8_t> frame(piece.size() + kLinkFrameOverhead);
  std::copy(piece.begin(), piece.end(), frame.begin() + kLinkFrameHeader);
  CompleteLinkFrame(fields, frame);
  return frame;
}

void CompleteLinkFrame(const LinkFrameFields& fields, std::span<uint8_t> frame) {
  // The length field leaves out its own two bytes: a 1024-byte piece gives a 1051-byte frame and
  // the value 1049.
  WriteU16Be(static_cast<uint16_t>(frame.size() - 2), frame.subspan<0, 2>());
  WriteU16Be(fields.bulk_flag, frame.subspan<2, 2>());
  std::copy(fields.destination.begin(), fields.destination.end(), frame.begin() + 4);
  std::copy(fields.source.begin(), fields.source.end(), frame.begin() + 10);
  WriteU16Be(0, frame.subspan<16, 2>());  // reserved
  WriteU32Be(fields.packet_length, frame.subspan<18, 4>());
  WriteU32Be(fields.packet_offset, frame.subspan<22, 4>());
  // Summed last, since it covers the piece and every field after the length; the three bytes left
  // out are the length and the checksum itself.
  frame.back() = Checksum8(frame.subspan(2, frame.size() - 3));
}

std::optional<std::span<const uint8_t>> AcceptLinkFrame(std::span<const uint8_t> frame) {
  // A frame too short for its own header has no fields to read.
  if (frame.size() < kLinkFrameOverhead) {
    return std::nullopt;
  }
  const size_t frame_length = ReadU16Be(frame.subspan<0, 2>());
  const size_t packet_length = ReadU32Be(frame.subspan<18, 4>());
  // The size test above keeps this subtraction from wrapping. A packet shorter than the space in
  // the frame is accepted, and the bytes after it are dropped.
  if (frame.size() != frame_length + 2 || packet_length > frame.size() - kLinkFrameOverhead) {
    return std::nullopt;
  }
  return frame.subspan(kLinkFrameHeader, packet_length);
}

std::optional<std::vector<uint8_t>> UnwrapFrame(std::span<const uint8_t> wire) {
  if (wire.size() == 2) {
    return std::vector<uint8_t>{};
  }
  const std::optional<std::vector<uint8_t>> frame = SlipDecode(wire);
  if (!frame) {
    return std::nullopt;
  }
  const std::optional<std::span<const uint8_t>> packet = AcceptLinkFrame(*frame);
  if (!packet) {
    return std::nullopt;
  }
  return std::vector<uint8_t>(packet->begin(), packet->end());
}

}  // namespace ostrel
