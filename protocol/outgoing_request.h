// One request packet as the link frames that carry it, each SLIP-encoded when it is due.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/link_frame.h"
#include "protocol/packet.h"

namespace ostrel {

// Both ends' hardware addresses as the caller read them for this request; only the first six
// bytes of each go on the wire.
struct HardwareAddresses {
  std::array<uint8_t, 8> device{};
  std::array<uint8_t, 8> source{};
};

class OutgoingRequest {
 public:
  // The packet's body is not copied: it must outlive the request.
  OutgoingRequest(RequestPacket packet, uint16_t bulk_flag, const HardwareAddresses& addresses);

  // Link frames of at most kMaxPiece packet bytes; 0 for an empty packet, and for one whose
  // length the 32-bit packet_length field cannot describe.
  size_t FrameCount() const { return frames_; }
  // The wire frame of link frame `index`; nullopt when it cannot be encoded.
  std::optional<std::vector<uint8_t>> WireFrame(size_t index) const;
  // The same into `wire`, whose storage is reused frame after frame; false where WireFrame
  // gives nullopt.
  bool WireFrameInto(size_t index, std::vector<uint8_t>& wire) const;
  // The link frame's size before encoding: its piece plus the 27 framing bytes.
  size_t LinkFrameSize(size_t index) const;
  size_t PacketLength() const { return packet_.size(); }

 private:
  // Copies packet bytes from `offset` into `out`, across head, body and tail.
  void CopyPacket(size_t offset, std::span<uint8_t> out) const;

  RequestPacket packet_;
  LinkFrameFields fields_;
  size_t frames_ = 0;
};

// The progress bar's position after `count` link-frame bytes of a packet of `packet_length`
// bytes, mapped onto span percent from base. The count includes each frame's 27 framing
// bytes, so the bar may pass base + span a little; it stops at its maximum.
int ProgressPosition(double count, size_t packet_length, double base, double span);

}  // namespace ostrel
