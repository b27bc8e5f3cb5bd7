// Judges one received frame or reply packet; the verdict says what the engine is to do.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/status_codes.h"

namespace ostrel {

struct ReplyVerdict {
  // Give the connection up; done before the status is reported.
  bool close = false;
  std::optional<Status> status;
  // False when the reply stops the sequence: the step machine goes idle.
  bool go_on = true;
  // False when the step machine does not run at all for this frame.
  bool run_step = true;
  // What the reply told about the device, when it told something.
  std::optional<std::string> device_name;
  std::optional<std::string> device_version;
  std::optional<std::vector<uint8_t>> value2;  // value2_length + 1 bytes
};

// A reply packet, by its command_id and result.
ReplyVerdict InterpretReply(std::span<const uint8_t> reply, uint8_t value2_length);

// A received wire frame (both delimiters) outside a multi-frame request: the illegal-command
// frame, a lone acknowledgement, or a frame carrying a reply. A frame that does not unwrap, or
// carries no packet, passes as an accepted reply.
ReplyVerdict JudgeFrame(std::span<const uint8_t> wire_frame, uint8_t value2_length);

}  // namespace ostrel
