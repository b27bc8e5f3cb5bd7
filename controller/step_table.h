// The step machine of the connect and update sequences, as rows of a table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "controller/update_engine.h"
#include "protocol/commands.h"
#include "protocol/requests.h"
#include "protocol/status_codes.h"
#include "protocol/transfer_plan.h"

namespace ostrel {

enum class Step : uint16_t {
  STEP_IDLE = 0,
  STEP_ACQUIRE_CONTROL = 1,
  STEP_RELEASE_CONTROL = 2,
  STEP_CLOSE_PATHWAY = 3,
  STEP_ENTER_UPDATE = 4,
  STEP_WRITE_WHOLE = 5,
  STEP_WHOLE_DONE = 6,
  STEP_ENTER_UPDATE_PIECES = 7,
  STEP_WRITE_PIECE = 8,
  STEP_PIECES_DONE = 9,
  STEP_GET_DEVICE_NAME = 10,
  STEP_GET_VERSION = 11,
  STEP_READ_VALUE2 = 12,
};

// The successor of the step that acquires control: the first step of the running operation.
inline constexpr Step kOperationStart = static_cast<Step>(0xFFFF);

enum class StepAction {
  kRequest,       // send the row's request
  kClosePathway,  // send REQ_CLOSE_PATHWAY; once it is out the connect has ended
  kWriteWhole,    // send the whole image; its answer is awaited under the reply timer
  kWritePiece,    // send the next piece; likewise
  kFinish,        // the device took the image: the update has ended
};

struct StepRow {
  Step step;
  StepAction action;
  RequestId request;
  Packet (*build)(const EngineJob&);
  Step successor;
  // When the request does not go out, control and the pathway are given back first.
  bool cleanup;
};

namespace step_packets {
constexpr uint8_t kChangeoverToUpdateMode = 1;
inline Packet None(const EngineJob&) { return std::nullopt; }
inline Packet Acquire(const EngineJob&) { return BuildAcquireControl(); }
inline Packet Release(const EngineJob&) { return BuildReleaseControl(); }
inline Packet ClosePathway(const EngineJob&) { return BuildClosePathway(); }
inline Packet Changeover(const EngineJob&) {
  return BuildUpdateChangeover(kChangeoverToUpdateMode);
}
inline Packet DeviceName(const EngineJob&) { return BuildGetDeviceName(); }
inline Packet Version(const EngineJob& job) {
  const auto texts = TextsOfPart(job.part);
  return BuildGetVersion(texts ? texts->version_key : std::string_view{});
}
inline Packet Value2(const EngineJob&) { return BuildReadValue2(); }
}  // namespace step_packets

inline constexpr bool kCleanup = true;

// Connect: 1, 10, 11, 12, 2, 3. Update: 1, then 4, 5, 6 (whole) or 7, 8, 8 …, 9 (pieces).
inline constexpr std::array<StepRow, 12> kStepTable{{
    {Step::STEP_ACQUIRE_CONTROL, StepAction::kRequest, RequestId::REQ_ACQUIRE_CONTROL,
     step_packets::Acquire, kOperationStart, !kCleanup},
    {Step::STEP_RELEASE_CONTROL, StepAction::kRequest, RequestId::REQ_RELEASE_CONTROL,
     step_packets::Release, Step::STEP_CLOSE_PATHWAY, !kCleanup},
    {Step::STEP_CLOSE_PATHWAY, StepAction::kClosePathway, RequestId::REQ_CLOSE_PATHWAY,
     step_packets::ClosePathway, Step::STEP_CLOSE_PATHWAY, !kCleanup},
    {Step::STEP_ENTER_UPDATE, StepAction::kRequest, RequestId::REQ_UPDATE_CHANGEOVER,
     step_packets::Changeover, Step::STEP_WRITE_WHOLE, kCleanup},
    {Step::STEP_WRITE_WHOLE, StepAction::kWriteWhole, RequestId::REQ_WRITE_FIRMWARE,
     step_packets::None, Step::STEP_WHOLE_DONE, kCleanup},
    {Step::STEP_WHOLE_DONE, StepAction::kFinish, RequestId::REQ_WRITE_FIRMWARE, step_packets::None,
     Step::STEP_WHOLE_DONE, !kCleanup},
    {Step::STEP_ENTER_UPDATE_PIECES, StepAction::kRequest, RequestId::REQ_UPDATE_CHANGEOVER,
     step_packets::Changeover, Step::STEP_WRITE_PIECE, kCleanup},
    {Step::STEP_WRITE_PIECE, StepAction::kWritePiece, RequestId::REQ_WRITE_FIRMWARE,
     step_packets::None, Step::STEP_PIECES_DONE, kCleanup},
    {Step::STEP_PIECES_DONE, StepAction::kFinish, RequestId::REQ_WRITE_FIRMWARE, step_packets::None,
     Step::STEP_PIECES_DONE, !kCleanup},
    {Step::STEP_GET_DEVICE_NAME, StepAction::kRequest, RequestId::REQ_GET_DEVICE_NAME,
     step_packets::DeviceName, Step::STEP_GET_VERSION, kCleanup},
    {Step::STEP_GET_VERSION, StepAction::kRequest, RequestId::REQ_GET_VERSION,
     step_packets::Version, Step::STEP_READ_VALUE2, kCleanup},
    {Step::STEP_READ_VALUE2, StepAction::kRequest, RequestId::REQ_READ_VALUE2, step_packets::Value2,
     Step::STEP_RELEASE_CONTROL, kCleanup},
}};

// The status that stands for the step's request in flight: reported when it does not go out or
// its answer does not come.
constexpr Status FailureOf(const StepRow& row) { return RowOf(row.request).not_sent; }

constexpr const StepRow* FindStep(Step step) {
  for (const auto& row : kStepTable) {
    if (row.step == step) return &row;
  }
  return nullptr;
}

}  // namespace ostrel
