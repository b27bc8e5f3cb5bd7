// Sending one request as link frames, the reply path and the reply time-out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/engine_state.h"
#include "protocol/status_codes.h"

namespace ostrel {

inline constexpr std::string_view kUpdatingText = " updating firmware.... ";

// Cuts the packet into link frames of at most 1024 packet bytes, encodes and sends each
// under a reply timer, and between frames of a multi-frame packet waits for one message.
bool SendRequest(TransactionContext& ctx, std::span<const uint8_t> packet, uint16_t bulk_flag);

// The reply timer: its expiry posts WM_REPLY_TIMEOUT with the timer's identity in lParam.
bool StartReplyTimer(TransactionContext& ctx);
void StopReplyTimer(TransactionContext& ctx);

// The MACaddress text: eight groups, each parsed like strtol(…, 16), low 8 bits kept.
std::array<uint8_t, 8> ParseDeviceHardwareAddress(std::string_view text);

// Close order (WM_LINK_CONTROL 1 to the receive thread) and a synchronous status report.
void PostCloseOrder(TransactionContext& ctx);
void ReportStatus(TransactionContext& ctx, uint32_t code);

enum class ReplyPath {
  kNoFrame,         // status 64 was reported; the step machine does not run
  kIllegalCommand,  // status 28 was reported; the step machine does not run
  kHandOver,        // the step machine runs
};
// Runs on WM_LINK_EVENT with the frame TakeFrame gave (nullopt for an empty queue).
ReplyPath RunReplyPath(TransactionContext& ctx, std::optional<std::vector<uint8_t>> wire_frame);

// Runs on WM_REPLY_TIMEOUT: reports the failure code, unless the message belongs to a timer
// that has been stopped or replaced since (a stale expiry is dropped).
void HandleReplyTimeout(TransactionContext& ctx, const Message& message);

}  // namespace ostrel
