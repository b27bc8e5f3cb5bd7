// Reading link frames field by field and reassembling the packets they carry.
#include "sim/packet_assembler.h"

#include <algorithm>
#include <cstring>

#include "link/slip.h"
#include "protocol/byte_order.h"
#include "protocol/packet.h"
#include "sim/hex_text.h"

namespace ostrel {
namespace {

// Takes wire frames one at a time, decodes them, checks their fields and joins their pieces into
// packets. Faults in the fields are gathered as texts and travel with the packet instead of
// stopping its assembly, so later stages decide what they mean. One packet at most is in progress,
// held in partial_: a frame at offset 0 begins a new one and other offsets continue it. Packets
// that end leave through FrameResult, and TakePartial hands over an unfinished one.
struct LinkFrameView {
  uint16_t frame_length = 0;
  uint16_t bulk_flag = 0;
  HardwareAddress destination{};
  HardwareAddress source{};
  uint16_t reserved = 0;
  uint32_t packet_length = 0;
  uint32_t packet_offset = 0;
  std::span<const uint8_t> piece;
  uint8_t frame_checksum = 0;
};

// The sender never writes a lone escape byte, so one means the stream is damaged. Escapes
// are rare in an image, so the search jumps from one to the next.
void CheckEscapes(std::span<const uint8_t> wire, std::vector<std::string>& violations) {
  // Two delimiters alone leave no content to search.
  if (wire.size() < 3) {
    return;
  }
  const uint8_t* const begin = wire.data();
  const uint8_t* const last = begin + wire.size() - 1;  // the closing delimiter
  const uint8_t* at = begin + 1;
  while (at < last) {
    at = static_cast<const uint8_t*>(std::memchr(at, kSlipEsc, static_cast<size_t>(last - at)));
    if (at == nullptr) {
      return;
    }
    // Both bytes of a pair must lie before the closing delimiter, so an escape as the last content
    // byte is reported. After a bad escape the search moves one byte, not two, because the next
    // byte may itself begin a valid pair.
    if (at + 1 < last && (at[1] == kSlipEscEnd || at[1] == kSlipEscEsc)) {
      at += 2;
    } else {
      violations.push_back("invalid SLIP escape at wire byte " + std::to_string(at - begin));
      ++at;
    }
  }
}

// The frame holds at least the 27 bytes of fields around its piece.
LinkFrameView ReadFields(std::span<const uint8_t> frame) {
  LinkFrameView view;
  view.frame_length = ReadU16Be(frame.subspan<0, 2>());
  view.bulk_flag = ReadU16Be(frame.subspan<2, 2>());
  std::copy_n(frame.begin() + 4, 6, view.destination.begin());
  std::copy_n(frame.begin() + 10, 6, view.source.begin());
  view.reserved = ReadU16Be(frame.subspan<16, 2>());
  view.packet_length = ReadU32Be(frame.subspan<18, 4>());
  view.packet_offset = ReadU32Be(frame.subspan<22, 4>());
  // The piece is what lies between the 26 header bytes and the final checksum: a 30-byte frame
  // carries 3. It is a view into the frame's storage, so it must be copied before the next frame
  // is decoded.
  view.piece = frame.subspan(kLinkFrameHeader, frame.size() - kLinkFrameOverhead);
  view.frame_checksum = frame.back();
  return view;
}

void CheckFrameFields(std::span<const uint8_t> frame, const LinkFrameView& view,
                      const HardwareAddress& device_address, std::vector<std::string>& violations) {
  // The length field does not count its own two bytes: a 30-byte frame declares 28.
  if (view.frame_length != frame.size() - 2) {
    violations.push_back("frame_length " + std::to_string(view.frame_length) + " in a frame of " +
                         std::to_string(frame.size()) + " bytes");
  }
  if (view.bulk_flag > 1) {
    violations.push_back("bulk_flag " + std::to_string(view.bulk_flag) + " is neither 0 nor 1");
  }
  if (view.destination != device_address) {
    violations.push_back("destination_address " + AddressText(view.destination) +
                         " is not the device's " + AddressText(device_address));
  }
  if (view.reserved != 0) {
    violations.push_back("reserved link-frame bytes are " + HexText(view.reserved, 4));
  }
  // Covers the bytes after the length field up to, but not including, the checksum itself: 27
  // bytes of a 30-byte frame.
  const uint8_t expected = Checksum8(frame.subspan(2, frame.size() - 3));
  if (view.frame_checksum != expected) {
    violations.push_back("frame_checksum " + HexText(view.frame_checksum, 2) + ", expected " +
                         HexText(expected, 2));
  }
}

void Append(std::vector<std::string>& to, std::vector<std::string>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

FrameResult PacketAssembler::AddFrame(std::span<const uint8_t> wire_frame) {
  FrameResult result;
  std::vector<std::string> violations;
  CheckEscapes(wire_frame, violations);
  // The size test must come before ReadFields, which takes its fields at fixed offsets and would
  // run past a shorter frame. This early return leaves partial_ untouched, so a packet in progress
  // can still be continued by the next frame.
  if (!SlipDecodeInto(wire_frame, decoded_) || decoded_.size() < kLinkFrameOverhead) {
    AssembledPacket unreadable;
    unreadable.outcome = PacketOutcome::kUnreadable;
    unreadable.frames = 1;
    unreadable.violations = std::move(violations);
    unreadable.violations.push_back("a frame of " + std::to_string(decoded_.size()) +
                                    " bytes cannot hold the link-frame fields");
    result.finished.push_back(std::move(unreadable));
    return result;
  }
  const std::span<const uint8_t> frame(decoded_);
  const LinkFrameView view = ReadFields(frame);
  CheckFrameFields(frame, view, device_address_, violations);
  // Decided from the length this frame declares, before the packet is looked at, so a stray frame
  // of a long packet is acknowledged as well.
  result.acknowledge = view.packet_length > kMaxPiece;

  // Offset 0 can only start a packet, so the unfinished one is closed first and precedes the new
  // one in `finished`.
  if (partial_ && view.packet_offset == 0) {
    partial_->outcome = PacketOutcome::kAbandoned;
    partial_->violations.push_back("a new packet began after " +
                                   std::to_string(partial_->bytes.size()) + " of " +
                                   std::to_string(partial_->packet_length) + " bytes");
    result.finished.push_back(std::move(*partial_));
    partial_.reset();
  }
  if (!partial_) {
    AssembledPacket packet;
    packet.packet_length = view.packet_length;
    packet.bulk_flag = view.bulk_flag;
    packet.source = view.source;
    const bool stray = view.packet_offset != 0;
    const bool unusable_length = view.packet_length == 0 || view.packet_length > kMaxPacketLength;
    // Neither case is stored in partial_, so the next frame is judged afresh. A length of 0 or
    // above the maximum must stop here, before it reaches the reserve below.
    if (stray || unusable_length) {
      if (stray) {
        packet.outcome = PacketOutcome::kStray;
        violations.push_back("packet_offset " + std::to_string(view.packet_offset) +
                             " continues no packet");
      } else {
        // Taken as a packet of its own piece, so that it is answered once and not held.
        violations.push_back("packet_length " + std::to_string(view.packet_length) +
                             " is outside 1 to " + std::to_string(kMaxPacketLength));
        packet.bytes.assign(view.piece.begin(), view.piece.end());
      }
      packet.frames = 1;
      Append(packet.violations, std::move(violations));
      result.finished.push_back(std::move(packet));
      return result;
    }
    // Bounded by kMaxPacketLength; saves growing and copying the image frame by frame.
    packet.bytes.reserve(packet.packet_length);
    partial_ = std::move(packet);
  } else {
    // Differences are only recorded: the first frame's values stay in force, and a piece with an
    // unexpected offset is still appended in order of arrival.
    AssembledPacket& packet = *partial_;
    if (view.packet_length != packet.packet_length) {
      violations.push_back("packet_length " + std::to_string(view.packet_length) +
                           " differs from the packet's " + std::to_string(packet.packet_length));
    }
    if (view.bulk_flag != packet.bulk_flag) {
      violations.push_back("bulk_flag changes within a packet");
    }
    if (view.source != packet.source) {
      violations.push_back("source_address changes within a packet");
    }
    if (view.packet_offset != packet.bytes.size()) {
      violations.push_back("packet_offset " + std::to_string(view.packet_offset) + ", expected " +
                           std::to_string(packet.bytes.size()));
    }
  }

  AssembledPacket& packet = *partial_;
  // Cannot wrap below zero: a packet starts with a length of at least 1, takes no more than what
  // remains, and leaves partial_ as soon as it is full.
  const size_t remaining = packet.packet_length - packet.bytes.size();
  // Every piece but the last must be full. A packet of kMaxPiece + 10 bytes expects kMaxPiece
  // bytes first and then 10.
  const size_t expected_piece = std::min(remaining, kMaxPiece);
  if (view.piece.size() != expected_piece) {
    violations.push_back("piece of " + std::to_string(view.piece.size()) + " bytes at offset " +
                         std::to_string(packet.bytes.size()) + ", expected " +
                         std::to_string(expected_piece));
  }
  // Bytes beyond the declared packet length are dropped; the size violation above is their trace.
  const size_t taken = std::min(view.piece.size(), remaining);
  packet.bytes.insert(packet.bytes.end(), view.piece.begin(), view.piece.begin() + taken);
  ++packet.frames;
  Append(packet.violations, std::move(violations));
  // The reset is needed because moving the packet out leaves the optional engaged with an emptied
  // value, which the next frame would take for a packet in progress. `packet` refers into partial_
  // and must not be used after it.
  if (packet.bytes.size() == packet.packet_length) {
    result.finished.push_back(std::move(packet));
    partial_.reset();
  }
  return result;
}

std::optional<AssembledPacket> PacketAssembler::TakePartial() {
  std::optional<AssembledPacket> partial = std::move(partial_);
  // A moved-from optional still counts as holding a value, so without this Receiving() would go on
  // pointing at an emptied packet.
  partial_.reset();
  if (partial) {
    partial->outcome = PacketOutcome::kCutOff;
  }
  return partial;
}

}  // namespace ostrel
