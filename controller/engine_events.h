// What an engine tells its front end: statuses in order, progress, the status text, frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "controller/connection_failure.h"
#include "protocol/reply_interpreter.h"
#include "protocol/requests.h"
#include "protocol/status_codes.h"

namespace ostrel {

enum class Operation { kConnect, kUpdate };

// How an operation ended: completed (25 for a connect, 26 for an update), or failed with the
// status that ended it.
struct OperationOutcome {
  Operation operation = Operation::kConnect;
  bool completed = false;
  Status status = Status::kConnectFailed;
  // Whether REQ_UPDATE_CHANGEOVER went out in this operation: from then on the device may be
  // in its update mode, and trying the operation again is no longer harmless.
  bool changeover_sent = false;
  // Of an update: the image's writes (1 for a whole image, else its pieces) and how many of
  // them the device took.
  int pieces_written = 0;
  int pieces_total = 0;
  ConnectionFailure connection_failure = ConnectionFailure::kNone;
  // The system's report of the failure, when it gave one.
  std::error_code system_error{};
  // Whether the TCP connection was made at all in this operation.
  bool connection_made = false;
  // Frames of long requests (the image's) the device acknowledged in this operation.
  uint64_t frames_acknowledged = 0;
};

// A reply that told nothing and was taken as accepted, as the device protocol has it.
struct LenientReply {
  RequestId request = RequestId::REQ_OPEN_PATHWAY;  // the request it was taken to answer
  LenientReason reason = LenientReason::kNoPacket;
  uint8_t command_id = 0;  // the reply's own, for kUnknownCommand
};

// What the device said about itself in the last connect; handed over with every status, so
// that a front end reads name, version and value 2 together with status 25.
struct DeviceReport {
  std::optional<std::string> name;
  std::optional<std::string> version;
  // Every byte of those fields, bytes after the first zero included; name and version end there.
  std::optional<std::string> name_raw;
  std::optional<std::string> version_raw;
  // value2_length + 1 bytes once REQ_READ_VALUE2 was answered well; empty before.
  std::vector<uint8_t> value2;
};

struct TransferProgress {
  int position = 0;  // the progress bar, 0 to 100 (the image fills 0 to 70)
  // Image bytes that went out in this update. A frame goes only once the one before it was
  // acknowledged, so all but the latest frame's are acknowledged too.
  uint64_t bytes_sent = 0;
  uint64_t bytes_total = 0;  // image bytes this update sends, from its first report on
};

enum class WireDirection { kSent, kReceived };

// Called on the I/O thread, never two at once for one engine, never after Close() returned.
// A front end that shows them elsewhere marshals them; the engine never waits for it.
class EngineEvents {
 public:
  virtual ~EngineEvents() = default;
  // Every status in order but the wake-up without a frame (64), which means nothing to anyone.
  virtual void OnStatus(Status status, const DeviceReport& device) = 0;
  // Once for every operation that the front end neither closed nor replaced, right after the
  // status that ended it. A late reply may still move a failed operation's sequence on, as the
  // device expects; its statuses follow, but no second outcome.
  virtual void OnFinished(const OperationOutcome& outcome, const DeviceReport& device) = 0;
  // Before the statuses of that reply; never with strict replies, which refuse it instead.
  virtual void OnLenientReply(const LenientReply& /*reply*/) {}
  // Only when the whole position changes.
  virtual void OnProgress(const TransferProgress& progress) = 0;
  // Only when the text changes.
  virtual void OnStatusText(std::string_view /*text*/) {}
  // Every wire frame, both delimiters included, for a trace.
  virtual void OnWireFrame(WireDirection /*direction*/, std::span<const uint8_t> /*frame*/) {}
  // The operation's connection is closed and no timer of it runs: nothing more will be
  // reported until the next request.
  virtual void OnIdle() {}
};

}  // namespace ostrel
