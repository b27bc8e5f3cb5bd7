// Why an operation never heard the device out, in words.
#include "controller/connection_failure.h"

namespace ostrel {

// Maps each reason to a fixed phrase with no address or device name in it, so the caller has to
// say which device is meant.
std::string ConnectionFailureWords(ConnectionFailure reason) {
  switch (reason) {
    case ConnectionFailure::kNone:
      break;
    case ConnectionFailure::kRefused:
      return "connection refused";
    case ConnectionFailure::kTimedOut:
      return "no connection within the time-out";
    case ConnectionFailure::kUnreachable:
      return "address unreachable";
    case ConnectionFailure::kReset:
      return "connection reset";
    case ConnectionFailure::kClosed:
      return "the device closed the connection";
    case ConnectionFailure::kNoAnswer:
      return "the device took the connection but did not answer";
    case ConnectionFailure::kProtocolFault:
      return "protocol fault: the device answered before the request had gone out";
    case ConnectionFailure::kStalled:
      return "the device stopped acknowledging the image";
  }
  // Reached by kNone, and by a value outside the enumeration: empty text means there is no failure
  // to word. The switch has no default, so compilers that check enum switches can point out a new
  // reason left without words.
  return "";
}

}  // namespace ostrel
