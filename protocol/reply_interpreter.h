// Judges one received frame or reply packet; the verdict says what the engine is to do.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/requests.h"
#include "protocol/status_codes.h"

namespace ostrel {

// Why a reply that tells nothing was taken as accepted, as the device protocol has it.
enum class LenientReason {
  kNoPacket,        // the frame does not unwrap, or carries an empty packet
  kUnknownCommand,  // its command_id is 0, above the table's highest, or of a request this program
                    // never sends
};

struct ReplyVerdict {
  // Give the connection up; done before the status is reported.
  bool close = false;
  std::optional<Status> status;
  // False when the reply stops the sequence: the step machine goes idle.
  bool go_on = true;
  // False when the step machine does not run at all for this frame.
  bool run_step = true;
  // What the reply told about the device, when it told something.
  // Up to the first zero byte, as the stored text always ends there; the raw ones hold every
  // byte of the field the reply carried.
  std::optional<std::string> device_name;
  std::optional<std::string> device_version;
  std::optional<std::string> device_name_raw;
  std::optional<std::string> device_version_raw;
  std::optional<std::vector<uint8_t>> value2;  // value2_length + 1 bytes
  // Set when the reply was accepted only because the device protocol takes such replies so;
  // whoever applies the verdict decides whether to go along.
  std::optional<LenientReason> lenient;
  uint8_t command_id = 0;  // the reply's own, with a lenient verdict
};

// What a failure result to `row` means for the sequence: a tolerated refusal goes on, any
// other ends the connection. Also what a reply taken leniently becomes under strict replies.
ReplyVerdict RefusalVerdict(const RequestRow& row);

// A reply packet, by its command_id and result.
ReplyVerdict InterpretReply(std::span<const uint8_t> reply, uint8_t value2_length);

// The empty frame a device sends after each frame of a multi-frame request (both delimiters).
bool IsAcknowledgement(std::span<const uint8_t> wire_frame);

// A received wire frame (both delimiters) outside a multi-frame request: the illegal-command
// frame, a lone acknowledgement, or a frame carrying a reply. A frame that does not unwrap, or
// carries no packet, passes as an accepted reply.
ReplyVerdict JudgeFrame(std::span<const uint8_t> wire_frame, uint8_t value2_length);

}  // namespace ostrel
