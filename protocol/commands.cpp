// One sending operation per request; each returns whether the request went out.
#include "protocol/commands.h"

#include "protocol/key_texts.h"
#include "protocol/packet.h"
#include "protocol/transaction.h"

namespace ostrel {
namespace {

constexpr uint8_t kOpen = 1;
constexpr uint8_t kAcquire = 1;
constexpr uint8_t kRelease = 0;
constexpr uint8_t kClose = 0;

// The items become the packet with the request's header words; nothing is sent when either
// step fails.
bool BuildPacket(RequestId id, ByteBuffer& items) {
  const RequestHeader& header = HeaderOf(id);
  return BuildRequestPacket(items, header.item_count, header.operation, header.group, header.index,
                            static_cast<uint16_t>(id));
}

bool BuildAndSend(TransactionContext& ctx, RequestId id, ByteBuffer& items) {
  return BuildPacket(id, items) && SendRequest(ctx, items, HeaderOf(id).bulk_flag);
}

// The pathway requests carry a flag byte and two empty octets items.
bool PathwayItems(uint8_t flag, ByteBuffer& items) {
  return AppendByteItem(flag, items) && AppendTextItem({}, items) && AppendTextItem({}, items);
}

bool SendByteRequest(TransactionContext& ctx, RequestId id, uint8_t value) {
  ByteBuffer items;
  return AppendByteItem(value, items) && BuildAndSend(ctx, id, items);
}

bool SendTextRequest(TransactionContext& ctx, RequestId id, std::string_view text) {
  ByteBuffer items;
  return AppendTextItem(text, items) && BuildAndSend(ctx, id, items);
}

}  // namespace

bool SendOpenPathway(TransactionContext& ctx) {
  ByteBuffer items;
  return PathwayItems(kOpen, items) && BuildAndSend(ctx, RequestId::REQ_OPEN_PATHWAY, items);
}

bool SendAcquireControl(TransactionContext& ctx) {
  return SendByteRequest(ctx, RequestId::REQ_ACQUIRE_CONTROL, kAcquire);
}

bool SendReleaseControl(TransactionContext& ctx) {
  return SendByteRequest(ctx, RequestId::REQ_RELEASE_CONTROL, kRelease);
}

bool SendUpdateChangeover(TransactionContext& ctx, uint8_t mode) {
  return SendByteRequest(ctx, RequestId::REQ_UPDATE_CHANGEOVER, mode);
}

bool SendGetVersion(TransactionContext& ctx) {
  return SendTextRequest(ctx, RequestId::REQ_GET_VERSION, ctx.state.version_key);
}

bool SendGetDeviceName(TransactionContext& ctx) {
  return SendTextRequest(ctx, RequestId::REQ_GET_DEVICE_NAME, kDeviceNameKey);
}

// The answer to closing the pathway is never awaited, so a missing one is no time-out.
bool SendClosePathway(TransactionContext& ctx) {
  ByteBuffer items;
  if (!PathwayItems(kClose, items) || !BuildPacket(RequestId::REQ_CLOSE_PATHWAY, items)) {
    return false;
  }
  const bool sent = SendRequest(ctx, items, HeaderOf(RequestId::REQ_CLOSE_PATHWAY).bulk_flag);
  StopReplyTimer(ctx);
  return sent;
}

bool SendReadValue2(TransactionContext& ctx) {
  ByteBuffer items;
  return BuildAndSend(ctx, RequestId::REQ_READ_VALUE2, items);
}

std::optional<std::vector<uint8_t>> BuildWriteFirmwarePacket(std::string_view part_command,
                                                             std::span<const uint8_t> image) {
  ByteBuffer items;
  if (!AppendTextItem(part_command, items) || !AppendOctetsItem(image, items) ||
      !BuildPacket(RequestId::REQ_WRITE_FIRMWARE, items)) {
    return std::nullopt;
  }
  return items;
}

}  // namespace ostrel
