// The request packets the program sends, one builder per request; nullopt when one cannot be built.
#include "protocol/commands.h"

#include "protocol/key_texts.h"
#include "protocol/packet.h"

namespace ostrel {
namespace {

constexpr uint8_t kOpen = 1;
constexpr uint8_t kAcquire = 1;
constexpr uint8_t kRelease = 0;
constexpr uint8_t kClose = 0;

// The items become the packet with the request's header words.
Packet Finish(RequestId id, bool items_built, ByteBuffer& items) {
  const RequestRow& header = RowOf(id);
  if (!items_built || !BuildRequestPacket(items, header.item_count, header.operation, header.group,
                                          header.index, static_cast<uint16_t>(id))) {
    return std::nullopt;
  }
  return std::move(items);
}

// The pathway requests carry a flag byte and two empty octets items.
Packet PathwayRequest(RequestId id, uint8_t flag) {
  ByteBuffer items;
  const bool built =
      AppendByteItem(flag, items) && AppendTextItem({}, items) && AppendTextItem({}, items);
  return Finish(id, built, items);
}

Packet ByteRequest(RequestId id, uint8_t value) {
  ByteBuffer items;
  const bool built = AppendByteItem(value, items);
  return Finish(id, built, items);
}

Packet TextRequest(RequestId id, std::string_view text) {
  ByteBuffer items;
  const bool built = AppendTextItem(text, items);
  return Finish(id, built, items);
}

}  // namespace

Packet BuildOpenPathway() { return PathwayRequest(RequestId::REQ_OPEN_PATHWAY, kOpen); }
Packet BuildAcquireControl() { return ByteRequest(RequestId::REQ_ACQUIRE_CONTROL, kAcquire); }
Packet BuildReleaseControl() { return ByteRequest(RequestId::REQ_RELEASE_CONTROL, kRelease); }
Packet BuildUpdateChangeover(uint8_t mode) {
  return ByteRequest(RequestId::REQ_UPDATE_CHANGEOVER, mode);
}
Packet BuildGetVersion(std::string_view version_key) {
  return TextRequest(RequestId::REQ_GET_VERSION, version_key);
}
Packet BuildGetDeviceName() { return TextRequest(RequestId::REQ_GET_DEVICE_NAME, kDeviceNameKey); }
Packet BuildClosePathway() { return PathwayRequest(RequestId::REQ_CLOSE_PATHWAY, kClose); }
Packet BuildReadValue2() {
  ByteBuffer items;
  return Finish(RequestId::REQ_READ_VALUE2, true, items);
}

Packet BuildWriteFirmwarePacket(std::string_view part_command, std::span<const uint8_t> image) {
  ByteBuffer items;
  const bool built = AppendTextItem(part_command, items) && AppendOctetsItem(image, items);
  return Finish(RequestId::REQ_WRITE_FIRMWARE, built, items);
}

std::optional<RequestPacket> BuildWriteFirmwareRequest(std::string_view part_command,
                                                       std::span<const uint8_t> image,
                                                       uint8_t image_sum) {
  ByteBuffer items;
  if (!AppendTextItem(part_command, items) || !AppendOctetsItemHeader(image.size(), items)) {
    return std::nullopt;
  }
  const RequestRow& row = RowOf(RequestId::REQ_WRITE_FIRMWARE);
  return BuildRequestPacketAround(std::move(items), image, image_sum, row.item_count, row.operation,
                                  row.group, row.index, static_cast<uint16_t>(row.id));
}

}  // namespace ostrel
