// The request packets the program sends, built from their rows; nullopt when one cannot be built.
#include "protocol/commands.h"

#include <type_traits>

#include "protocol/packet.h"

namespace ostrel {
namespace {

// Turns a request's row into packet bytes: fixed items come from the row, open ones from the
// caller's values in order, and the first value of the wrong kind stops the build. BuildRequest
// gathers the items in one buffer and has it framed in place. The firmware write shares
// AppendItems for what precedes the image, then adds only the image's item header and hands the
// image on as a view.
bool AppendGiven(ItemKind kind, const ItemValue& value, ByteBuffer& items) {
  return std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, uint8_t>) {
          return kind == ItemKind::kByte && AppendByteItem(v, items);
        } else if constexpr (std::is_same_v<V, std::string_view>) {
          return kind == ItemKind::kOctets && AppendTextItem(v, items);
        } else {
          return kind == ItemKind::kOctets && AppendOctetsItem(v, items);
        }
      },
      value);
}

bool AppendItem(const ItemSpec& spec, std::span<const ItemValue>& given, ByteBuffer& items) {
  // Fixed content is tried first and takes nothing from `given`, so the caller's values line up
  // with the open items alone.
  if (spec.byte) return AppendByteItem(*spec.byte, items);
  if (spec.text) return AppendTextItem(*spec.text, items);
  if (given.empty()) return false;
  const ItemValue& value = given.front();
  // Only the view narrows here; `value` still refers to the caller's element. The shortened view
  // is what AppendItems later tests for leftovers.
  given = given.subspan(1);
  return AppendGiven(spec.kind, value, items);
}

// The items of `specs`, every open one taken from `given`, which must be used up.
bool AppendItems(std::span<const ItemSpec> specs, std::span<const ItemValue> given,
                 ByteBuffer& items) {
  for (const ItemSpec& spec : specs) {
    if (!AppendItem(spec, given, items)) return false;
  }
  return given.empty();
}

}  // namespace

Packet BuildRequest(RequestId id, std::span<const ItemValue> given) {
  const RequestRow& row = RowOf(id);
  ByteBuffer items;
  if (!AppendItems(row.items.View(), given, items) ||
      !BuildRequestPacket(items, row.items.count, row.operation, row.group, row.index,
                          static_cast<uint16_t>(id))) {
    return std::nullopt;
  }
  return items;
}

std::optional<RequestPacket> BuildWriteFirmwareRequest(std::string_view part_command,
                                                       std::span<const uint8_t> image,
                                                       uint8_t image_sum) {
  constexpr const RequestRow& row = RowOf(RequestId::REQ_WRITE_FIRMWARE);
  static_assert(row.items.count > 0 && row.items.specs[row.items.count - 1].Given() &&
                    row.items.specs[row.items.count - 1].kind == ItemKind::kOctets,
                "the image is the write's last item, given by the sender");
  const ItemValue before[] = {part_command};
  ByteBuffer items;
  // The image's own row entry is held back, so the part command must fill the only open item
  // before it. The header goes in last because the image's bytes follow it directly.
  if (!AppendItems(row.items.View().first(row.items.count - 1u), before, items) ||
      !AppendOctetsItemHeader(image.size(), items)) {
    return std::nullopt;
  }
  // The item count still includes the image, although only its header is in `items`.
  return BuildRequestPacketAround(std::move(items), image, image_sum, row.items.count,
                                  row.operation, row.group, row.index,
                                  static_cast<uint16_t>(row.id));
}

}  // namespace ostrel
