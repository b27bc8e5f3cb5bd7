// Checks every field of received link frames and joins their pieces into request packets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/link_frame.h"

namespace ostrel {

enum class PacketOutcome {
  kComplete,    // every byte of packet_length arrived
  kAbandoned,   // a new packet began before this one was complete
  kCutOff,      // the connection ended before it was complete
  kStray,       // a piece that belongs to no packet begun on this connection
  kUnreadable,  // a frame too short to hold the link-frame fields
};

struct AssembledPacket {
  PacketOutcome outcome = PacketOutcome::kComplete;
  std::vector<uint8_t> bytes;
  uint32_t frames = 0;
  uint32_t packet_length = 0;  // as the first frame declared it
  uint16_t bulk_flag = 0;      // of the first frame
  HardwareAddress source{};    // of the first frame; replies go back there
  std::vector<std::string> violations;
};

struct FrameResult {
  std::vector<AssembledPacket> finished;  // in the order they ended
  // The sender of a multi-frame packet waits for an acknowledgement after each of its frames.
  bool acknowledge = false;
};

class PacketAssembler {
 public:
  explicit PacketAssembler(HardwareAddress device_address) : device_address_(device_address) {}

  // One wire frame, both delimiters included. An acknowledgement, when asked for, belongs
  // before the reply to a packet that this frame completes.
  FrameResult AddFrame(std::span<const uint8_t> wire_frame);
  // The packet still being received, if any, as cut off.
  std::optional<AssembledPacket> TakePartial();
  // The packet still being received, if any; null otherwise.
  const AssembledPacket* Receiving() const { return partial_ ? &*partial_ : nullptr; }

  // Larger than any image the program sends whole; bounds what one peer can make us hold.
  static constexpr uint32_t kMaxPacketLength = 16u << 20;

 private:
  HardwareAddress device_address_;
  std::optional<AssembledPacket> partial_;
  // The latest frame decoded; its storage serves every frame of the connection.
  std::vector<uint8_t> decoded_;
};

}  // namespace ostrel
