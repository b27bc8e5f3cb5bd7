// Why an operation never heard the device out, as the front ends and the records name it.
#pragma once

namespace ostrel {

// The connection could not be made or did not last, or the device took it and answered
// nothing in time, or answered out of turn (a protocol fault: a reply or an acknowledgement
// that came before what it answers had gone out). kNone when the device answered (a refusal
// included), or all went well.
enum class ConnectionFailure {
  kNone,
  kRefused,
  kTimedOut,
  kUnreachable,
  kReset,
  kClosed,
  kNoAnswer,
  kProtocolFault,
  kStalled  // it acknowledged frames of the image, then fell silent
};

}  // namespace ostrel
