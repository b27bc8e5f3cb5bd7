// The step table: the sequences its successors make, and what each row does when it fails.
#include "controller/step_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using Steps = std::vector<uint16_t>;

// The steps an operation goes through, found by following successors from the step that
// acquires control; a piece-wise write repeats its row until the last of `pieces`.
Steps Walk(Step operation_start, int pieces = 1) {
  Steps steps;
  Step step = Step::STEP_ACQUIRE_CONTROL;
  int pieces_left = pieces;
  for (;;) {
    const StepRow* row = FindStep(step);
    if (row == nullptr || steps.size() > 32) {
      ADD_FAILURE() << "no row, or no end, after step " << static_cast<int>(step);
      return steps;
    }
    steps.push_back(static_cast<uint16_t>(step));
    if (row->action == StepAction::kClosePathway || row->action == StepAction::kFinish) {
      EXPECT_EQ(row->successor, step) << "an ending row leads nowhere else";
      return steps;
    }
    if (row->action == StepAction::kWritePiece && --pieces_left > 0) continue;
    step = row->successor == kOperationStart ? operation_start : row->successor;
  }
}

uint16_t CommandIdOf(const Packet& packet) {
  if (!packet || packet->size() < 2) return 0;
  return static_cast<uint16_t>((*packet)[0] << 8 | (*packet)[1]);
}

const std::map<std::string, Steps> kSequences{
    {"connect", {1, 10, 11, 12, 2, 3}},
    {"whole update", {1, 4, 5, 6}},
    {"update in one piece", {1, 7, 8, 9}},
    {"update in three pieces", {1, 7, 8, 8, 8, 9}},
};

TEST(StepTable, SuccessorsMakeTheConnectAndBothUpdateSequences) {
  const std::map<std::string, Steps> walked{
      {"connect", Walk(Step::STEP_GET_DEVICE_NAME)},
      {"whole update", Walk(Step::STEP_ENTER_UPDATE)},
      {"update in one piece", Walk(Step::STEP_ENTER_UPDATE_PIECES, 1)},
      {"update in three pieces", Walk(Step::STEP_ENTER_UPDATE_PIECES, 3)},
  };
  EXPECT_EQ(walked, kSequences);

  // Every row belongs to some sequence, and every step has exactly one row.
  std::set<uint16_t> reached;
  for (const auto& [name, steps] : kSequences) reached.insert(steps.begin(), steps.end());
  std::set<uint16_t> rows;
  for (const StepRow& row : kStepTable) {
    EXPECT_TRUE(rows.insert(static_cast<uint16_t>(row.step)).second)
        << "two rows for step " << static_cast<int>(row.step);
  }
  EXPECT_EQ(rows, reached);
  EXPECT_EQ(FindStep(Step::STEP_IDLE), nullptr);
  EXPECT_EQ(FindStep(static_cast<Step>(13)), nullptr);
}

TEST(StepTable, EachRowSendsItsRequestAndFailsWithThatRequestsCode) {
  // The status that says a request did not go out or was not answered.
  const std::map<RequestId, Status> not_sent{
      {RequestId::REQ_ACQUIRE_CONTROL, Status::kAcquireControlNotSent},
      {RequestId::REQ_RELEASE_CONTROL, Status::kReleaseControlNotSent},
      {RequestId::REQ_UPDATE_CHANGEOVER, Status::kChangeoverNotSent},
      {RequestId::REQ_WRITE_FIRMWARE, Status::kWriteFirmwareNotSent},
      {RequestId::REQ_GET_VERSION, Status::kGetVersionNotSent},
      {RequestId::REQ_GET_DEVICE_NAME, Status::kGetDeviceNameNotSent},
      {RequestId::REQ_CLOSE_PATHWAY, Status::kClosePathwayNotSent},
      {RequestId::REQ_READ_VALUE2, Status::kReadValue2NotSent},
  };
  const EngineJob job;
  for (const StepRow& row : kStepTable) {
    SCOPED_TRACE(static_cast<int>(row.step));
    ASSERT_TRUE(not_sent.contains(row.request));
    EXPECT_EQ(Code(FailureOf(row)), Code(not_sent.at(row.request)));
    const Packet packet = BuildStepRequest(row, job);
    const bool builds_own_packet =
        row.action == StepAction::kRequest || row.action == StepAction::kClosePathway;
    // The write rows read their packet from the image; the others build the row's request.
    EXPECT_EQ(packet.has_value(), builds_own_packet);
    if (builds_own_packet) {
      EXPECT_EQ(CommandIdOf(packet), static_cast<uint16_t>(row.request));
    } else {
      EXPECT_EQ(row.request, RequestId::REQ_WRITE_FIRMWARE);
    }
  }
}

TEST(StepTable, OnlyRequestsSentWhileControlIsHeldGiveItBackWhenTheyFail) {
  // Control is held from the step after acquiring it until releasing it, closing the pathway
  // or finishing the update; a request failing in between gives control and pathway back.
  for (const auto& [name, steps] : kSequences) {
    SCOPED_TRACE(name);
    for (size_t i = 0; i < steps.size(); ++i) {
      const StepRow* row = FindStep(static_cast<Step>(steps[i]));
      ASSERT_NE(row, nullptr);
      const bool releases = row->request == RequestId::REQ_RELEASE_CONTROL ||
                            row->request == RequestId::REQ_CLOSE_PATHWAY ||
                            row->action == StepAction::kFinish;
      EXPECT_EQ(row->cleanup, i > 0 && !releases) << "step " << steps[i];
    }
  }
}

TEST(StepTable, VersionRequestAsksForTheJobsPart) {
  struct Case {
    std::optional<FirmwarePart> part;
    std::string key;
  };
  const Case cases[] = {{FirmwarePart::kBoot, "BVER"},
                        {FirmwarePart::kProgram, "PVER"},
                        {FirmwarePart::kFont, "FVER"},
                        {std::nullopt, ""}};
  const StepRow* row = FindStep(Step::STEP_GET_VERSION);
  ASSERT_NE(row, nullptr);
  for (const Case& c : cases) {
    EngineJob job;
    job.part = c.part;
    const Packet packet = BuildStepRequest(*row, job);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet, BuildRequest(RequestId::REQ_GET_VERSION, {std::string_view(c.key)}))
        << (c.part ? PartName(*c.part) : "no part");
  }
}

}  // namespace
}  // namespace ostrel
