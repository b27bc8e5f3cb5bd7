// One request packet as the link frames that carry it, each SLIP-encoded when it is due.
#include "protocol/outgoing_request.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "link/slip.h"

namespace ostrel {

// Cuts one request packet into link frames and encodes each on demand, so no complete set of wire
// frames is ever held. The constructor fixes the frame count and the fields all frames share;
// WireFrameInto then needs just an index, which sets the packet offset and the piece to copy. The
// frames can be built in any order, or again, because building one changes nothing in the object.
OutgoingRequest::OutgoingRequest(RequestPacket packet, uint16_t bulk_flag,
                                 const HardwareAddresses& addresses)
    : packet_(std::move(packet)) {
  fields_.bulk_flag = bulk_flag;
  std::copy_n(addresses.device.begin(), fields_.destination.size(), fields_.destination.begin());
  std::copy_n(addresses.source.begin(), fields_.source.size(), fields_.source.begin());
  fields_.packet_length = static_cast<uint32_t>(packet_.size());
  if (packet_.size() <= UINT32_MAX) {
    // Rounds up, so 1025 bytes need two frames and an empty packet none. A packet too long for the
    // length field keeps the count at 0, which makes WireFrameInto refuse every index.
    frames_ = (packet_.size() + kMaxPiece - 1) / kMaxPiece;
  }
}

std::optional<std::vector<uint8_t>> OutgoingRequest::WireFrame(size_t index) const {
  std::vector<uint8_t> wire;
  if (!WireFrameInto(index, wire)) return std::nullopt;
  return wire;
}

bool OutgoingRequest::WireFrameInto(size_t index, std::vector<uint8_t>& wire) const {
  if (index >= frames_) {
    wire.clear();
    return false;
  }
  const size_t offset = kMaxPiece * index;
  // Built in place on the stack: the piece once from the packet, the fields around it.
  std::array<uint8_t, kMaxPiece + kLinkFrameOverhead> bytes;
  // The last frame may be short: of a 2500-byte packet, frame 2 carries 452 bytes and measures
  // 479.
  const auto frame = std::span(bytes).first(LinkFrameSize(index));
  CopyPacket(offset, frame.subspan(kLinkFrameHeader, frame.size() - kLinkFrameOverhead));
  LinkFrameFields fields = fields_;
  fields.packet_offset = static_cast<uint32_t>(offset);
  CompleteLinkFrame(fields, frame);
  return SlipEncodeInto(frame, wire);
}

void OutgoingRequest::CopyPacket(size_t offset, std::span<uint8_t> out) const {
  const std::span<const uint8_t> runs[] = {packet_.head, packet_.body, packet_.tail};
  for (const auto run : runs) {
    if (out.empty()) return;
    if (offset >= run.size()) {
      // Makes the offset relative to the next run: with a 30-byte head, packet offset 1024 becomes
      // 994 in the body.
      offset -= run.size();
      continue;
    }
    const size_t n = std::min(out.size(), run.size() - offset);
    std::copy_n(run.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
    out = out.subspan(n);
    // Once one run has supplied bytes, the copy continues at the start of the next.
    offset = 0;
  }
}

size_t OutgoingRequest::LinkFrameSize(size_t index) const {
  if (index >= frames_) return 0;
  return std::min(kMaxPiece, packet_.size() - kMaxPiece * index) + kLinkFrameOverhead;
}

int ProgressPosition(double count, size_t packet_length, double base, double span) {
  if (packet_length == 0) return 0;
  const double position =
      std::trunc((count / static_cast<double>(packet_length)) * 100.0 * span / 100.0 + base);
  // Clamped before the cast because converting a double outside int's range is undefined.
  return static_cast<int>(std::clamp(position, double{INT_MIN}, double{INT_MAX}));
}

}  // namespace ostrel
