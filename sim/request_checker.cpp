// Header words, checksums, items and their fixed values of one request packet, as its row has them.
#include "sim/request_checker.h"

#include <array>
#include <string_view>

#include "protocol/byte_order.h"
#include "protocol/packet.h"
#include "sim/hex_text.h"

namespace ostrel {
namespace {

// Turns the raw bytes of a request packet into a command id, a list of items and a list of
// violation texts. CheckRequestPacket checks the length first, then the fixed bytes and three
// checksums, then reads the items, and last compares the packet with the table row its command id
// selects. Violations are collected rather than thrown, so one packet can yield several; only a
// packet too short for the fixed offsets or an unknown command id ends the check early. ReadItems,
// CheckWord and CheckItemValues append to the same CheckedRequest, whose octets items point into
// the caller's packet, so that packet must outlive them.
constexpr size_t kItemsStart = 14;

// ReadItems stops at a tag of neither kind before storing it, so a stored item gets one of the
// first two names.
std::string_view TagName(uint8_t tag) {
  return tag == kByteItemTag ? "byte item" : tag == kOctetsItemTag ? "octets item" : "item";
}

// Reads up to `count` items from `region`; any shortfall or leftover is a violation.
void ReadItems(std::span<const uint8_t> region, uint16_t count, CheckedRequest& checked) {
  size_t at = 0;
  // With item_count 3 and two byte items in a 4-byte region, the region ends first and the
  // shortfall is reported below. With item_count 1 the loop stops at offset 2 and the other 2
  // bytes are reported as leftover.
  while (checked.items.size() < count && at < region.size()) {
    RequestItem item;
    item.tag = region[at];
    const size_t packet_at = kItemsStart + at;
    if (item.tag == kByteItemTag) {
      if (region.size() - at < 2) {
        checked.violations.push_back("byte item at byte " + std::to_string(packet_at) +
                                     " runs past the items");
        // After a broken item the start of the next one is unknown, so reading ends. Items already
        // stored stay, and skipping the count check below keeps one cause to one violation.
        return;
      }
      item.value = region[at + 1];
      at += 2;
    } else if (item.tag == kOctetsItemTag) {
      if (region.size() - at < 5) {
        checked.violations.push_back("octets item at byte " + std::to_string(packet_at) +
                                     " runs past the items");
        return;
      }
      const uint32_t length = ReadU32Be(region.subspan(at + 1).first<4>());
      // The 5 bytes of tag and length are known to be there, so this subtraction cannot wrap,
      // however large the length read from the wire is.
      if (region.size() - at - 5 < length) {
        checked.violations.push_back("octets item of " + std::to_string(length) +
                                     " bytes at byte " + std::to_string(packet_at) +
                                     " runs past the items");
        return;
      }
      item.bytes = region.subspan(at + 5, length);
      // One tag byte, four length bytes, then the data: an item of 3 bytes advances by 8, an empty
      // one by 5.
      at += 5 + size_t{length};
    } else {
      checked.violations.push_back("item tag " + HexText(item.tag, 2) + " at byte " +
                                   std::to_string(packet_at) + " is no request item");
      return;
    }
    checked.items.push_back(item);
  }
  if (checked.items.size() < count) {
    checked.violations.push_back("item_count " + std::to_string(count) + " but " +
                                 std::to_string(checked.items.size()) + " items fit");
  } else if (at < region.size()) {
    checked.violations.push_back(std::to_string(region.size() - at) +
                                 " bytes follow the last item");
  }
}

uint8_t TagOf(ItemKind kind) { return kind == ItemKind::kByte ? kByteItemTag : kOctetsItemTag; }

// Each item as the request's row has the program send it: its kind, and its value where fixed.
void CheckItemValues(const RequestRow& request, CheckedRequest& checked) {
  const std::span<const ItemSpec> specs = request.items.View();
  // Items pair with specs by position up to the shorter list; a differing count is reported by the
  // item_count comparison instead.
  for (size_t i = 0; i < checked.items.size() && i < specs.size(); ++i) {
    const RequestItem& item = checked.items[i];
    const ItemSpec& spec = specs[i];
    const std::string where = "item " + std::to_string(i + 1) + " of " + std::string(request.name);
    const uint8_t tag = TagOf(spec.kind);
    if (item.tag != tag) {
      checked.violations.push_back(where + " is a " + std::string(TagName(item.tag)) +
                                   ", expected a " + std::string(TagName(tag)));
      // An item of the other kind never had this kind's field filled, so comparing its value would
      // only add a misleading second violation.
      continue;
    }
    if (spec.byte && item.value != *spec.byte) {
      checked.violations.push_back(where + " holds " + std::to_string(item.value) + ", expected " +
                                   std::to_string(*spec.byte));
    }
    // Length and content must both match, so a mere prefix of the expected text is a violation.
    if (spec.text && std::string_view(reinterpret_cast<const char*>(item.bytes.data()),
                                      item.bytes.size()) != *spec.text) {
      checked.violations.push_back(where + " holds " + std::to_string(item.bytes.size()) +
                                   " bytes, expected \"" + std::string(*spec.text) + "\"");
    }
  }
}

void CheckWord(std::string_view field, uint16_t actual, uint16_t expected,
               const RequestRow& request, CheckedRequest& checked) {
  if (actual != expected) {
    checked.violations.push_back(std::string(field) + " " + HexText(actual, 4) + " of " +
                                 std::string(request.name) + ", expected " + HexText(expected, 4));
  }
}

}  // namespace

CheckedRequest CheckRequestPacket(std::span<const uint8_t> packet, uint16_t bulk_flag) {
  CheckedRequest checked;
  // Read before the length check, so that even a packet cut off after 2 bytes is reported with its
  // command id.
  if (packet.size() >= 2) {
    checked.command_id = ReadU16Be(packet.first<2>());
  }
  // The fixed offsets below, and the subtraction that sizes the item region, rely on this minimum.
  if (packet.size() < kPacketOverhead) {
    checked.violations.push_back("a packet of " + std::to_string(packet.size()) +
                                 " bytes is shorter than its 16 bytes of header and checksums");
    return checked;
  }
  const size_t n = packet.size();
  if (packet[2] != 0) {
    checked.violations.push_back("reserved packet byte 2 is " + HexText(packet[2], 2));
  }
  if (packet[9] != 0x00 || packet[10] != 0x01) {
    checked.violations.push_back("packet bytes 9-10 are " +
                                 HexText(ReadU16Be(packet.subspan<9, 2>()), 4) +
                                 ", expected 0x0001");
  }
  // Each pair is the first byte covered and the position of the checksum itself, which is not
  // covered. In an 18-byte packet with one byte item, the body checksum at 16 covers bytes 12 to
  // 15 and the packet checksum at 17 covers bytes 0 to 16.
  const std::array<std::pair<std::string_view, std::pair<size_t, size_t>>, 3> sums{{
      {"header_checksum", {0, 11}},
      {"body_checksum", {12, n - 2}},
      {"packet_checksum", {0, n - 1}},
  }};
  for (const auto& [name, range] : sums) {
    const uint8_t expected = Checksum8(packet.subspan(range.first, range.second - range.first));
    if (packet[range.second] != expected) {
      checked.violations.push_back(std::string(name) + " " + HexText(packet[range.second], 2) +
                                   ", expected " + HexText(expected, 2));
    }
  }
  const uint16_t item_count = ReadU16Be(packet.subspan<12, 2>());
  // Done before the table lookup, so a packet with an unknown command id still lists its items.
  ReadItems(packet.subspan(kItemsStart, n - kPacketOverhead), item_count, checked);

  checked.request = FindRequest(checked.command_id);
  if (!checked.request) {
    checked.violations.push_back("command_id " + std::to_string(checked.command_id) +
                                 " is no known request");
    return checked;
  }
  const RequestRow& request = *checked.request;
  CheckWord("operation", ReadU16Be(packet.subspan<3, 2>()), request.operation, request, checked);
  CheckWord("group", ReadU16Be(packet.subspan<5, 2>()), request.group, request, checked);
  CheckWord("index", ReadU16Be(packet.subspan<7, 2>()), request.index, request, checked);
  CheckWord("item_count", item_count, request.items.count, request, checked);
  // This word is not in the packet, which is why the caller passes it in.
  CheckWord("bulk_flag", bulk_flag, request.bulk_flag, request, checked);
  CheckItemValues(request, checked);
  return checked;
}

}  // namespace ostrel
