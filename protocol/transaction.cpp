// Sending one request as link frames, the reply path and the reply time-out.
#include "protocol/transaction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "link/slip.h"
#include "platform/interface_address.h"
#include "platform/messages.h"
#include "platform/update_settings.h"
#include "protocol/link_frame.h"
#include "protocol/reply_interpreter.h"

namespace ostrel {
namespace {

constexpr size_t kAddressGroups = 8;
// A group without a '-' after it is read up to this many characters.
constexpr size_t kUndelimitedGroup = 255;
constexpr std::array<uint8_t, 4> kIllegalCommandFrame{kSlipEnd, 0x00, 0x00, kSlipEnd};

void RefreshAddresses(TransactionContext& ctx) {
  const auto source =
      ctx.read_interface_address ? ctx.read_interface_address() : ReadFirstInterfaceAddress();
  if (source) {
    ctx.state.source_address = *source;
  }
  ctx.state.device_hardware_address =
      ParseDeviceHardwareAddress(ReadMacAddressSetting(ctx.settings_path));
}

// The bar may pass base + span a little, since the count includes each frame's 27 framing
// bytes; the dialog's bar stops at its maximum. Only a position outside int is cut here.
int ProgressPosition(double count, size_t packet_length, const EngineState& state) {
  const double position = std::trunc((count / static_cast<double>(packet_length)) * 100.0 *
                                         state.progress_span / 100.0 +
                                     state.progress_base);
  return static_cast<int>(std::clamp(position, double{INT_MIN}, double{INT_MAX}));
}

// A multi-frame request waits for one message after each frame, whatever it is. The dialog's
// closing is the one message that must not be lost, or the controller would never end.
void WaitBetweenFrames(TransactionContext& ctx, double count, size_t packet_length) {
  if (ctx.dialog != nullptr) {
    ctx.dialog->SetProgress(ProgressPosition(count, packet_length, ctx.state));
  }
  if (ctx.controller.Get().message == WM_DIALOG_CLOSED) {
    ctx.dialog_closed = true;
  }
  StopReplyTimer(ctx);
  if (ctx.dialog != nullptr) {
    ctx.dialog->SetStatusText(kUpdatingText);
  }
}

bool SendFrames(TransactionContext& ctx, std::span<const uint8_t> packet, uint16_t bulk_flag) {
  const size_t n = packet.size();
  const size_t frames = (n + kMaxPiece - 1) / kMaxPiece;
  LinkFrameFields fields;
  fields.bulk_flag = bulk_flag;
  std::copy_n(ctx.state.device_hardware_address.begin(), fields.destination.size(),
              fields.destination.begin());
  std::copy_n(ctx.state.source_address.begin(), fields.source.size(), fields.source.begin());
  fields.packet_length = static_cast<uint32_t>(n);

  double count = 0.0;
  for (size_t i = 0; i < frames; ++i) {
    const size_t offset = kMaxPiece * i;
    const auto piece = packet.subspan(offset, std::min(kMaxPiece, n - offset));
    fields.packet_offset = static_cast<uint32_t>(offset);
    const auto wire = SlipEncode(BuildLinkFrame(fields, piece));
    if (!wire || !StartReplyTimer(ctx)) {
      return false;
    }
    if (!ctx.socket || !ctx.socket->SendAll(*wire)) {
      return false;
    }
    if (frames >= 2) {
      count += static_cast<double>(piece.size() + kLinkFrameOverhead);
      WaitBetweenFrames(ctx, count, n);
    }
  }
  return true;
}

// Like strtol(…, 16) on the group's text, low 8 bits kept; strtol saturates on overflow.
uint8_t ParseGroup(const std::string& group) {
  return static_cast<uint8_t>(std::strtol(group.c_str(), nullptr, 16));
}

}  // namespace

bool SendRequest(TransactionContext& ctx, std::span<const uint8_t> packet, uint16_t bulk_flag) {
  ctx.state.reply_timer = 0;
  ctx.state.reply_timer_armed = false;
  RefreshAddresses(ctx);
  // packet_length is a 32-bit field; a longer packet cannot be described on the wire.
  const bool sent = packet.size() <= UINT32_MAX && SendFrames(ctx, packet, bulk_flag);
  const auto step = static_cast<Step>(ctx.state.step);
  if (ctx.dialog != nullptr && step != Step::STEP_WRITE_WHOLE && step != Step::STEP_WRITE_PIECE) {
    ctx.dialog->SetProgress(0);
  }
  return sent;
}

bool StartReplyTimer(TransactionContext& ctx) {
  Mailbox* controller = &ctx.controller;
  const TimerId id = ctx.timers.Start(ctx.reply_timeout, [controller](TimerId fired) {
    controller->Post({WM_REPLY_TIMEOUT, 0, static_cast<intptr_t>(fired)});
  });
  if (id == 0) {
    return false;
  }
  ctx.state.reply_timer = id;
  ctx.state.reply_timer_armed = true;
  return true;
}

void StopReplyTimer(TransactionContext& ctx) {
  ctx.timers.Kill(ctx.state.reply_timer);
  ctx.state.reply_timer_armed = false;
}

std::array<uint8_t, 8> ParseDeviceHardwareAddress(std::string_view text) {
  std::array<uint8_t, 8> address{};
  std::string rest(text);
  for (size_t i = 0; i < kAddressGroups; ++i) {
    const size_t dash = rest.find('-');
    const size_t p = dash == std::string::npos ? kUndelimitedGroup : dash;
    address[i] = ParseGroup(rest.substr(0, std::min(p, rest.size())));
    rest.erase(0, std::min(p + 1, rest.size()));
  }
  return address;
}

void PostCloseOrder(TransactionContext& ctx) {
  if (ctx.receive != nullptr) {
    ctx.receive->Post({WM_LINK_CONTROL, static_cast<uintptr_t>(LinkControl::kClose), 0});
  }
}

void ReportStatus(TransactionContext& ctx, uint32_t code) {
  if (ctx.dialog != nullptr) {
    ctx.dialog->ReportStatus(code);
  }
}

ReplyPath RunReplyPath(TransactionContext& ctx, std::optional<std::vector<uint8_t>> wire_frame) {
  if (!wire_frame) {
    ReportStatus(ctx, Code(Status::kNoFrameQueued));
    return ReplyPath::kNoFrame;
  }
  if (std::ranges::equal(*wire_frame, kIllegalCommandFrame)) {
    ReportStatus(ctx, Code(Status::kIllegalCommand));
    return ReplyPath::kIllegalCommand;
  }
  // A frame that does not unwrap, or carries no packet, passes as an accepted reply.
  const auto reply = UnwrapFrame(*wire_frame);
  if (reply && !reply->empty() && !InterpretReply(ctx, *reply)) {
    ctx.state.step = static_cast<uint16_t>(Step::STEP_IDLE);
  }
  StopReplyTimer(ctx);
  return ReplyPath::kHandOver;
}

void HandleReplyTimeout(TransactionContext& ctx, const Message& message) {
  if (!ctx.state.reply_timer_armed ||
      message.lParam != static_cast<intptr_t>(ctx.state.reply_timer)) {
    return;
  }
  ctx.state.reply_timer_armed = false;
  ReportStatus(ctx, ctx.state.failure_code);
}

}  // namespace ostrel
