// Field checks of received link frames and request packets, and packet reassembly.
#include "sim/request_checker.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/commands.h"
#include "sim/packet_assembler.h"
#include "sim_client.h"

namespace ostrel {
namespace {

using namespace sim_test;

// Matches any part of a message, so callers can give just the telling words, such as "group
// 0x0002". It doesn't ask that the match be the only violation: a fault that sets off further
// messages still passes.
bool HasViolation(const std::vector<std::string>& violations, const std::string& text) {
  for (const std::string& violation : violations) {
    if (violation.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Puts each violation on its own indented line, to follow a test's failure message. An empty list
// gives an empty string.
std::string Listed(const std::vector<std::string>& violations) {
  std::string all;
  for (const std::string& violation : violations) {
    all += "\n  " + violation;
  }
  return all;
}

// The worked example: REQ_ACQUIRE_CONTROL with its byte item 1.
const Bytes kAcquire{0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x02,
                     0x00, 0x01, 0x85, 0x00, 0x01, 0x01, 0x01, 0x03, 0x10};

// Rewrites the three checksums so that only the intended fault remains.
Bytes Resummed(Bytes packet) {
  const size_t n = packet.size();
  // The header checksum covers bytes 0 to 10. For kAcquire that is 0x02 + 0x80 + 0x02 + 0x01 =
  // 0x85.
  packet[11] = Checksum8(std::span(packet).first(11));
  // The body checksum covers the item count and the items, from byte 12 up to the two trailing
  // checksums; in the 18-byte kAcquire that is four bytes adding up to 0x03. A packet under 14
  // bytes would make n - 14 wrap round, so none may be passed in.
  packet[n - 2] = Checksum8(std::span(packet).subspan(12, n - 14));
  // Must come last, since this sum takes in the two checksums just written. For kAcquire the total
  // is 0x110, of which the low byte 0x10 is kept.
  packet[n - 1] = Checksum8(std::span(packet).first(n - 1));
  return packet;
}

TEST(CheckRequestPacket, EveryRequestAsTheProgramBuildsItPasses) {
  Bytes key;
  AppendTextItem("PVER", key);
  Bytes name;
  AppendTextItem("DNAME", name);
  Bytes close_items = OpenPathwayItems();
  // In a byte item the value follows the tag, so index 1 is the value of a leading byte item. The
  // close request is the open request's items with that one byte cleared.
  close_items[1] = 0;
  const std::vector<std::tuple<RequestId, Bytes, uint16_t>> requests{
      {RequestId::REQ_OPEN_PATHWAY, OpenPathwayItems(), 3},
      {RequestId::REQ_ACQUIRE_CONTROL, ByteItems({1}), 1},
      {RequestId::REQ_RELEASE_CONTROL, ByteItems({0}), 1},
      {RequestId::REQ_UPDATE_CHANGEOVER, ByteItems({1}), 1},
      {RequestId::REQ_WRITE_FIRMWARE, WriteFirmwareItems("FIRM:PROG", Bytes(5, 0xC0)), 2},
      {RequestId::REQ_GET_VERSION, key, 1},
      {RequestId::REQ_GET_DEVICE_NAME, name, 1},
      {RequestId::REQ_CLOSE_PATHWAY, close_items, 3},
      {RequestId::REQ_READ_VALUE2, {}, 0},
  };
  for (const auto& [id, items, count] : requests) {
    // A copy, because BuildRequestPacket turns the items it is given into the whole packet in
    // place.
    Bytes packet = items;
    const RequestRow& header = RowOf(id);
    ASSERT_TRUE(BuildRequestPacket(packet, count, header.operation, header.group, header.index,
                                   static_cast<uint16_t>(id)));
    // The bulk flag travels in the link frame and not in the packet, so the checker has to be told
    // it separately; here it is the value the request's own row asks for.
    const CheckedRequest checked = CheckRequestPacket(packet, header.bulk_flag);
    EXPECT_TRUE(checked.violations.empty()) << header.name << Listed(checked.violations);
    ASSERT_TRUE(checked.request);
    EXPECT_EQ(checked.request->id, id);
    EXPECT_EQ(checked.items.size(), count);
  }
}

// Whatever a row says, the builder's packet passes the checker, and the checker reads the row's
// items back: kinds, fixed values, and the values the sender gave.
TEST(CheckRequestPacket, EveryRowAsTheBuilderMakesItPassesAndReadsBackAsTheRow) {
  for (const RequestRow& row : kRequestTable) {
    SCOPED_TRACE(row.name);
    // Reserved, so that the values given keep pointing at their texts.
    std::vector<std::string> texts;
    // A short string may hold its characters inside the string object, so if the vector grew and
    // moved its strings, the string_views in `given` would dangle. No row may therefore have more
    // given items than kMaxRequestItems.
    texts.reserve(kMaxRequestItems);
    std::vector<ItemValue> given;
    for (const ItemSpec& spec : row.items.View()) {
      if (!spec.Given()) continue;
      // Added for byte items too, although they don't use the text, so that texts[i] and given[i]
      // belong to the same item.
      texts.push_back("given " + std::to_string(texts.size()));
      if (spec.kind == ItemKind::kByte) {
        // The text has been added by now, so the first given item gets 0x41, the second 0x42 and
        // so on. Distinct values let the read-back below notice items that changed places.
        given.emplace_back(static_cast<uint8_t>(0x40 + texts.size()));
      } else {
        given.emplace_back(std::string_view(texts.back()));
      }
    }
    // Only the values left to the sender are passed; the fixed ones have to come from the row,
    // which the checks on spec.byte and spec.text below confirm.
    const Packet packet = BuildRequest(row.id, given);
    ASSERT_TRUE(packet);
    const CheckedRequest checked = CheckRequestPacket(*packet, row.bulk_flag);
    EXPECT_TRUE(checked.violations.empty()) << Listed(checked.violations);
    ASSERT_TRUE(checked.request);
    EXPECT_EQ(checked.request->id, row.id);
    ASSERT_EQ(checked.items.size(), row.items.count);
    // Counts given items only, while i counts all of them. In a row with a fixed item followed by
    // a given one, item 1 is compared with given[0].
    size_t next_given = 0;
    for (size_t i = 0; i < checked.items.size(); ++i) {
      const ItemSpec& spec = row.items.specs[i];
      const RequestItem& item = checked.items[i];
      EXPECT_EQ(item.tag, spec.kind == ItemKind::kByte ? kByteItemTag : kOctetsItemTag) << i;
      const std::string text(item.bytes.begin(), item.bytes.end());
      if (spec.byte) {
        EXPECT_EQ(item.value, *spec.byte) << i;
      }
      if (spec.text) {
        EXPECT_EQ(text, *spec.text) << i;
      }
      if (!spec.Given()) continue;
      if (spec.kind == ItemKind::kByte) {
        EXPECT_EQ(item.value, std::get<uint8_t>(given[next_given])) << i;
      } else {
        EXPECT_EQ(text, texts[next_given]) << i;
      }
      ++next_given;
    }
  }
}

// One way to spoil a packet. The packet comes from a function that runs when its row is tested,
// and bulk_flag is the link frame's flag passed beside it. `expected` need only be part of the
// message.
struct PacketFault {
  const char* what;
  std::function<Bytes()> packet;
  uint16_t bulk_flag;
  std::string expected;
};

// Applies one change to a copy of kAcquire. Rows that spoil a checksum pass false for `resum`,
// since recomputing would repair the very fault they test; the others keep it true, so that no
// checksum message comes along with theirs.
Bytes AcquireWith(const std::function<void(Bytes&)>& change, bool resum = true) {
  Bytes packet = kAcquire;
  change(packet);
  return resum ? Resummed(packet) : packet;
}

TEST(CheckRequestPacket, EachFaultIsNamed) {
  const PacketFault faults[] = {
      {"reserved byte", [] { return AcquireWith([](Bytes& p) { p[2] = 1; }); }, 0,
       "reserved packet byte 2 is 0x01"},
      {"constant word", [] { return AcquireWith([](Bytes& p) { p[10] = 2; }); }, 0,
       "packet bytes 9-10 are 0x0002"},
      {"header checksum", [] { return AcquireWith([](Bytes& p) { p[11] = 0x86; }, false); }, 0,
       "header_checksum 0x86, expected 0x85"},
      {"body checksum", [] { return AcquireWith([](Bytes& p) { p[16] = 0x04; }, false); }, 0,
       "body_checksum 0x04, expected 0x03"},
      {"packet checksum", [] { return AcquireWith([](Bytes& p) { p[17] = 0x11; }, false); }, 0,
       "packet_checksum 0x11, expected 0x10"},
      {"unknown request", [] { return AcquireWith([](Bytes& p) { p[1] = 3; }); }, 0,
       "command_id 3 is no known request"},
      {"operation", [] { return AcquireWith([](Bytes& p) { p[4] = 0x10; }); }, 0,
       "operation 0x8010 of REQ_ACQUIRE_CONTROL, expected 0x8000"},
      {"group", [] { return AcquireWith([](Bytes& p) { p[6] = 2; }); }, 0, "group 0x0002"},
      {"index", [] { return AcquireWith([](Bytes& p) { p[8] = 3; }); }, 0, "index 0x0003"},
      {"item count too high", [] { return AcquireWith([](Bytes& p) { p[13] = 2; }); }, 0,
       "item_count 2 but 1 items fit"},
      {"item count too low", [] { return AcquireWith([](Bytes& p) { p[13] = 0; }); }, 0,
       "2 bytes follow the last item"},
      {"fixed item value", [] { return AcquireWith([](Bytes& p) { p[15] = 0; }); }, 0,
       "item 1 of REQ_ACQUIRE_CONTROL holds 0, expected 1"},
      {"reply-only item tag", [] { return AcquireWith([](Bytes& p) { p[14] = 0x04; }); }, 0,
       "item tag 0x04 at byte 14 is no request item"},
      {"octets item past the end",
       [] {
         return AcquireWith([](Bytes& p) {
           // An octets item has a four-byte length after its tag. The three zeros go in front of
           // the old value 0x01 and make it the length 00 00 00 01, so the item claims one byte of
           // data where the items have already ended.
           p[14] = 0x80;
           p.insert(p.begin() + 15, {0x00, 0x00, 0x00});
         });
       },
       0, "octets item of 1 bytes at byte 14 runs past the items"},
      {"bulk flag", [] { return kAcquire; }, 1, "bulk_flag 0x0001 of REQ_ACQUIRE_CONTROL"},
      {"too short", [] { return Bytes(kAcquire.begin(), kAcquire.begin() + 12); }, 0,
       "a packet of 12 bytes is shorter"},
  };
  for (const PacketFault& fault : faults) {
    // The row for the bulk flag sends kAcquire unchanged and passes 1 here, so the mismatch with
    // the request's row is its only fault.
    const CheckedRequest checked = CheckRequestPacket(fault.packet(), fault.bulk_flag);
    EXPECT_TRUE(HasViolation(checked.violations, fault.expected))
        << fault.what << Listed(checked.violations);
  }
}

// A 1500-byte firmware packet in two link frames, not yet SLIP-encoded.
struct TwoFrames {
  Bytes packet;
  Bytes first;
  Bytes second;
};

// Builds the frames by hand so that tests can alter single bytes. In each frame, bytes 0-1 hold
// frame_length, 2-3 bulk_flag, 4-9 the destination, 10-15 the source, 16-17 the reserved bytes,
// 18-21 packet_length and 22-25 packet_offset. The piece starts at byte 26 and a one-byte checksum
// ends the frame.
TwoFrames FirmwareFrames() {
  TwoFrames frames;
  // 1465 data bytes give exactly 1500: two octets items add 5 bytes each for tag and length, the
  // name takes 9, and the packet adds 12 of header, 2 of item count and 2 of checksums. 0xDB is
  // SLIP's escape byte, so each data byte has to be escaped on the wire.
  frames.packet = WriteFirmwareItems("FIRM:BOOT", Bytes(1465, 0xDB));
  BuildRequestPacket(frames.packet, 2, 0x8000, 2, 1, 6);
  LinkFrameFields fields;
  fields.bulk_flag = 1;
  fields.destination = kBroadcast;
  fields.source = kClientAddress;
  // The length of the whole packet, not of the piece, so both frames carry 1500.
  fields.packet_length = static_cast<uint32_t>(frames.packet.size());
  frames.first = BuildLinkFrame(fields, std::span(frames.packet).first(1024));
  // The other fields stay as they were, as they must agree in all frames of a packet. The second
  // piece is the remaining 476 bytes.
  fields.packet_offset = 1024;
  frames.second = BuildLinkFrame(fields, std::span(frames.packet).subspan(1024));
  return frames;
}

// Turns a frame into what the assembler receives. By default it first renews the checksum, so that
// a byte changed by a test doesn't show up as a checksum fault too.
Bytes Wire(Bytes frame, bool fix_checksum = true) {
  if (fix_checksum) {
    // The sum leaves out the two bytes of frame_length at the front and the checksum itself at the
    // end.
    frame.back() = Checksum8(std::span(frame).subspan(2, frame.size() - 3));
  }
  return *SlipEncode(frame);
}

TEST(PacketAssembler, JoinsPiecesAndAsksForAnAcknowledgementOfEach) {
  const TwoFrames frames = FirmwareFrames();
  ASSERT_EQ(frames.packet.size(), 1500u);
  // The address given is the device's own; it equals the destination in FirmwareFrames, so no
  // address violation arises.
  PacketAssembler assembler(kBroadcast);
  const FrameResult first = assembler.AddFrame(Wire(frames.first));
  EXPECT_TRUE(first.acknowledge);
  EXPECT_TRUE(first.finished.empty());
  FrameResult second = assembler.AddFrame(Wire(frames.second));
  EXPECT_TRUE(second.acknowledge);
  ASSERT_EQ(second.finished.size(), 1u);
  const AssembledPacket& packet = second.finished[0];
  EXPECT_EQ(packet.outcome, PacketOutcome::kComplete);
  EXPECT_EQ(packet.bytes, frames.packet);
  EXPECT_EQ(packet.frames, 2u);
  EXPECT_EQ(packet.source, kClientAddress);
  EXPECT_TRUE(packet.violations.empty()) << Listed(packet.violations);
  // Once complete, the packet has been handed over and nothing of it stays behind.
  EXPECT_FALSE(assembler.TakePartial());
}

// `change` gets both frames, as some faults only show when the second is compared with the first.
// fix_checksum is false only where the checksum itself is the fault.
struct FrameFault {
  const char* what;
  std::function<void(Bytes& first, Bytes& second)> change;
  bool fix_checksum;
  std::string expected;
};

TEST(PacketAssembler, EachLinkFrameFaultIsNamed) {
  const FrameFault faults[] = {
      {"frame_length", [](Bytes& f, Bytes&) { f[1] += 1; }, true, "frame_length 1050 in a frame"},
      {"bulk flag", [](Bytes&, Bytes& s) { s[3] = 2; }, true, "bulk_flag 2 is neither 0 nor 1"},
      {"bulk flag changes", [](Bytes&, Bytes& s) { s[3] = 0; }, true,
       "bulk_flag changes within a packet"},
      {"destination", [](Bytes& f, Bytes&) { f[9] = 0xfe; }, true,
       "destination_address ff-ff-ff-ff-ff-fe is not the device's ff-ff-ff-ff-ff-ff"},
      {"source changes", [](Bytes&, Bytes& s) { s[15] = 0x56; }, true,
       "source_address changes within a packet"},
      {"reserved", [](Bytes& f, Bytes&) { f[17] = 1; }, true,
       "reserved link-frame bytes are 0x0001"},
      {"packet_length differs", [](Bytes&, Bytes& s) { s[21] += 1; }, true,
       "packet_length 1501 differs from the packet's 1500"},
      {"packet_offset", [](Bytes&, Bytes& s) { s[24] = 0x03; }, true,
       "packet_offset 768, expected 1024"},
      {"frame_checksum", [](Bytes& f, Bytes&) { f.back() += 1; }, false, "frame_checksum"},
      {"short piece",
       [](Bytes& f, Bytes&) {
         // Takes ten bytes from the end of the piece but leaves the checksum as the last byte.
         // Lowering frame_length by ten as well, from 1049 to 1039, keeps the frame consistent, so
         // it is the piece of 1014 bytes that stands out.
         f.erase(f.end() - 11, f.end() - 1);
         f[1] -= 10;
       },
       true, "piece of 1014 bytes at offset 0, expected 1024"},
  };
  for (const FrameFault& fault : faults) {
    TwoFrames frames = FirmwareFrames();
    fault.change(frames.first, frames.second);
    PacketAssembler assembler(kBroadcast);
    std::vector<AssembledPacket> finished =
        assembler.AddFrame(Wire(frames.first, fault.fix_checksum)).finished;
    for (AssembledPacket& packet :
         assembler.AddFrame(Wire(frames.second, fault.fix_checksum)).finished) {
      finished.push_back(std::move(packet));
    }
    // Violations are stored with the packet they belong to, and a fault may keep that packet from
    // being finished. Without taking the partial one, its messages would be missed.
    if (auto partial = assembler.TakePartial()) {
      finished.push_back(std::move(*partial));
    }
    std::vector<std::string> violations;
    for (const AssembledPacket& packet : finished) {
      violations.insert(violations.end(), packet.violations.begin(), packet.violations.end());
    }
    EXPECT_TRUE(HasViolation(violations, fault.expected)) << fault.what << Listed(violations);
  }
}

TEST(PacketAssembler, FramesThatFitNoPacketAreReportedAndNotJoined) {
  const TwoFrames frames = FirmwareFrames();
  PacketAssembler assembler(kBroadcast);

  // The second frame arrives with no packet begun, so its offset of 1024 has nothing to continue.
  FrameResult stray = assembler.AddFrame(Wire(frames.second));
  ASSERT_EQ(stray.finished.size(), 1u);
  EXPECT_EQ(stray.finished[0].outcome, PacketOutcome::kStray);
  EXPECT_TRUE(stray.acknowledge);  // its sender still waits for an acknowledgement

  assembler.AddFrame(Wire(frames.first));
  // A repeated first frame starts a new packet at offset 0. That closes the one in progress, which
  // is returned as abandoned, and the new one stays open for TakePartial below.
  FrameResult restart = assembler.AddFrame(Wire(frames.first));
  ASSERT_EQ(restart.finished.size(), 1u);
  EXPECT_EQ(restart.finished[0].outcome, PacketOutcome::kAbandoned);
  EXPECT_TRUE(
      HasViolation(restart.finished[0].violations, "a new packet began after 1024 of 1500 bytes"));

  const auto cut = assembler.TakePartial();
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->outcome, PacketOutcome::kCutOff);
  EXPECT_EQ(cut->bytes.size(), 1024u);

  // Properly delimited but only two bytes long, too short to hold a link frame's fields. There is
  // nothing to acknowledge.
  FrameResult unreadable = assembler.AddFrame(Bytes{0xC0, 0x01, 0x02, 0xC0});
  ASSERT_EQ(unreadable.finished.size(), 1u);
  EXPECT_EQ(unreadable.finished[0].outcome, PacketOutcome::kUnreadable);
  EXPECT_FALSE(unreadable.acknowledge);
}

TEST(PacketAssembler, LoneEscapeAndOversizedPacketLengthAreViolations) {
  PacketAssembler assembler(kBroadcast);
  Bytes wire = Wire(FirmwareFrames().first);
  // In SLIP, 0xDB may be followed only by 0xDC or 0xDD, so 0x41 makes the escape invalid. Index 5
  // lies past the opening delimiter and the four bytes of frame_length and bulk_flag.
  wire.insert(wire.begin() + 5, {0xDB, 0x41});
  FrameResult escaped = assembler.AddFrame(wire);
  // Clears anything the damaged frame may have left open, so that the next part starts without a
  // packet in progress.
  assembler.TakePartial();
  ASSERT_EQ(escaped.finished.size(), 1u);
  EXPECT_TRUE(HasViolation(escaped.finished[0].violations, "invalid SLIP escape at wire byte 5"));

  Bytes huge = FirmwareFrames().first;
  // Byte 18 is the highest byte of packet_length, so 1500 becomes 0x7F0005DC, over two thousand
  // million. The packet must be finished at once with the 1024 bytes that came, not kept open for
  // the rest.
  huge[18] = 0x7F;  // packet_length far beyond any image
  FrameResult oversized = assembler.AddFrame(Wire(huge));
  ASSERT_EQ(oversized.finished.size(), 1u);
  EXPECT_TRUE(HasViolation(oversized.finished[0].violations, "is outside 1 to"));
  EXPECT_EQ(oversized.finished[0].bytes.size(), 1024u);
  EXPECT_FALSE(assembler.TakePartial());
}

}  // namespace
}  // namespace ostrel
