// The step machine of the connect and update sequences, as rows of a table.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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

// Where the values of the items a request's row leaves open come from (GivenValues below).
enum class Given {
  kNothing,     // the row leaves no item open
  kChangeover,  // the mode to change over to
  kVersion,     // the version key of the job's part
};

struct StepRow {
  Step step;
  StepAction action;
  RequestId request;
  Given given;
  Step successor;
  // When the request does not go out, control and the pathway are given back first.
  bool cleanup;
};

constexpr uint8_t kChangeoverToUpdateMode = 1;

inline std::vector<ItemValue> GivenValues(Given given, const EngineJob& job) {
  switch (given) {
    case Given::kChangeover:
      return {kChangeoverToUpdateMode};
    case Given::kVersion:
      return {job.part ? TextsOfPart(*job.part).version_key : std::string_view{}};
    case Given::kNothing:
      break;
  }
  return {};
}

inline constexpr bool kCleanup = true;

// Connect: 1, 10, 11, 12, 2, 3. Update: 1, then 4, 5, 6 (whole) or 7, 8, 8 …, 9 (pieces).
inline constexpr std::array<StepRow, 12> kStepTable{{
    {Step::STEP_ACQUIRE_CONTROL, StepAction::kRequest, RequestId::REQ_ACQUIRE_CONTROL,
     Given::kNothing, kOperationStart, !kCleanup},
    {Step::STEP_RELEASE_CONTROL, StepAction::kRequest, RequestId::REQ_RELEASE_CONTROL,
     Given::kNothing, Step::STEP_CLOSE_PATHWAY, !kCleanup},
    {Step::STEP_CLOSE_PATHWAY, StepAction::kClosePathway, RequestId::REQ_CLOSE_PATHWAY,
     Given::kNothing, Step::STEP_CLOSE_PATHWAY, !kCleanup},
    {Step::STEP_ENTER_UPDATE, StepAction::kRequest, RequestId::REQ_UPDATE_CHANGEOVER,
     Given::kChangeover, Step::STEP_WRITE_WHOLE, kCleanup},
    {Step::STEP_WRITE_WHOLE, StepAction::kWriteWhole, RequestId::REQ_WRITE_FIRMWARE,
     Given::kNothing, Step::STEP_WHOLE_DONE, kCleanup},
    {Step::STEP_WHOLE_DONE, StepAction::kFinish, RequestId::REQ_WRITE_FIRMWARE, Given::kNothing,
     Step::STEP_WHOLE_DONE, !kCleanup},
    {Step::STEP_ENTER_UPDATE_PIECES, StepAction::kRequest, RequestId::REQ_UPDATE_CHANGEOVER,
     Given::kChangeover, Step::STEP_WRITE_PIECE, kCleanup},
    {Step::STEP_WRITE_PIECE, StepAction::kWritePiece, RequestId::REQ_WRITE_FIRMWARE,
     Given::kNothing, Step::STEP_PIECES_DONE, kCleanup},
    {Step::STEP_PIECES_DONE, StepAction::kFinish, RequestId::REQ_WRITE_FIRMWARE, Given::kNothing,
     Step::STEP_PIECES_DONE, !kCleanup},
    {Step::STEP_GET_DEVICE_NAME, StepAction::kRequest, RequestId::REQ_GET_DEVICE_NAME,
     Given::kNothing, Step::STEP_GET_VERSION, kCleanup},
    {Step::STEP_GET_VERSION, StepAction::kRequest, RequestId::REQ_GET_VERSION, Given::kVersion,
     Step::STEP_READ_VALUE2, kCleanup},
    {Step::STEP_READ_VALUE2, StepAction::kRequest, RequestId::REQ_READ_VALUE2, Given::kNothing,
     Step::STEP_RELEASE_CONTROL, kCleanup},
}};

// The status that stands for the step's request in flight: reported when it does not go out or
// its answer does not come.
constexpr Status FailureOf(const StepRow& row) { return RowOf(row.request).not_sent; }

// A row that sends a request leaving items open says where their values come from, and only then.
static_assert(std::ranges::all_of(kStepTable, [](const StepRow& row) {
  const bool sends = row.action == StepAction::kRequest || row.action == StepAction::kClosePathway;
  return !sends || (row.given != Given::kNothing) == HasGivenItems(RowOf(row.request));
}));

// The packet of a row that sends a request of its own; the write rows take theirs from the
// transfer plan.
inline Packet BuildStepRequest(const StepRow& row, const EngineJob& job) {
  if (row.action != StepAction::kRequest && row.action != StepAction::kClosePathway) {
    return std::nullopt;
  }
  return BuildRequest(row.request, GivenValues(row.given, job));
}

constexpr const StepRow* FindStep(Step step) {
  for (const auto& row : kStepTable) {
    if (row.step == step) return &row;
  }
  return nullptr;
}

}  // namespace ostrel
