// A device that answers what it cannot have had yet: a reply to an image before its last frame
// went out, or more acknowledgements than frames. Neither is believed: the update ends as a
// protocol fault with the write's own failure status, never as completed.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "protocol/requests.h"
#include "support/engine_harness.h"

namespace ostrel::support {
namespace {

// Connects and then updates against a device that replies too early or acknowledges too much, and
// repeats the sequence with an ordinary device for comparison. The misbehaviour travels in
// SimOptions from the parameter to the harness, and each kind meets both a whole and a piece-wise
// image. The connect's outcome is awaited before the update is issued, so the second outcome
// belongs to the update.
constexpr uint16_t kWriteId = static_cast<uint16_t>(RequestId::REQ_WRITE_FIRMWARE);
// Statuses are spelled out as numbers here, so a renumbering of Status makes these tests fail.
constexpr uint32_t kWriteNotSent = 6;
constexpr uint32_t kUpdated = 26;

struct OutOfTurnCase {
  const char* name;
  SimOptions device;
  uint32_t image_size;  // 1 MiB goes whole, 4 MiB in three pieces
  int pieces_total;
  friend void PrintTo(const OutOfTurnCase& c, std::ostream* out) { *out << c.name; }
};

SimOptions EarlyReply() {
  SimOptions options;
  // Bound to the write request, so the connect and the steps before the image are answered in
  // turn.
  options.faults.push_back({FaultKind::kEarlyReply, kWriteId, 0, 0});
  return options;
}

SimOptions ExtraAcks(uint32_t extra) {
  SimOptions options;
  options.extra_acks = extra;
  return options;
}

class OutOfTurn : public ::testing::TestWithParam<OutOfTurnCase> {};

TEST_P(OutOfTurn, EndsTheUpdateAsAProtocolFaultAndNeverAsCompleted) {
  const OutOfTurnCase& c = GetParam();
  EngineHarness h(c.device);
  ASSERT_TRUE(h.Started()) << h.StartError();
  h.engine().Connect(h.Connect());
  ASSERT_TRUE(h.events().WaitForOutcomes(1));

  ImageRecipe recipe;
  recipe.size = c.image_size;
  const std::string path = h.dir().File("program.bin");
  WriteFile(path, MakeFirmwareImage(recipe).bytes);
  h.engine().Update(h.Update(FirmwarePart::kProgram, path));
  ASSERT_TRUE(h.events().WaitForOutcomes(2));
  ASSERT_TRUE(h.events().WaitIdle(2));

  const OperationOutcome outcome = h.events().Outcomes().back();
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(Code(outcome.status), kWriteNotSent);
  EXPECT_EQ(outcome.connection_failure, ConnectionFailure::kProtocolFault);
  EXPECT_TRUE(outcome.changeover_sent);
  EXPECT_EQ(outcome.pieces_written, 0);
  EXPECT_EQ(outcome.pieces_total, c.pieces_total);
  const auto statuses = h.events().Statuses();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kUpdated), 0);
  EXPECT_EQ(statuses.back(), kWriteNotSent);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, OutOfTurn,
    ::testing::Values(OutOfTurnCase{"early_reply_whole", EarlyReply(), 0x100000, 1},
                      OutOfTurnCase{"early_reply_pieces", EarlyReply(), 0x400000, 3},
                      OutOfTurnCase{"one_extra_ack_whole", ExtraAcks(1), 0x100000, 1},
                      OutOfTurnCase{"extra_acks_pieces", ExtraAcks(3), 0x400000, 3}),
    [](const ::testing::TestParamInfo<OutOfTurnCase>& info) {
      return std::string(info.param.name);
    });

TEST(OutOfTurn, ASoundDeviceIsTakenAtItsWordAndEveryPieceCounts) {
  EngineHarness h;
  ASSERT_TRUE(h.Started()) << h.StartError();
  h.engine().Connect(h.Connect());
  ASSERT_TRUE(h.events().WaitForOutcomes(1));
  ImageRecipe recipe;
  recipe.size = 0x400000;
  const std::string path = h.dir().File("program.bin");
  WriteFile(path, MakeFirmwareImage(recipe).bytes);
  h.engine().Update(h.Update(FirmwarePart::kProgram, path));
  ASSERT_TRUE(h.events().WaitForOutcomes(2));
  const OperationOutcome outcome = h.events().Outcomes().back();
  EXPECT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.connection_failure, ConnectionFailure::kNone);
  EXPECT_EQ(outcome.pieces_written, 3);
  EXPECT_EQ(outcome.pieces_total, 3);
}

}  // namespace
}  // namespace ostrel::support
