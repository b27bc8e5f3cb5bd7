// A written device waiting to be identified again for the verification: its row says so, with
// the seconds left counted down on the window's timer, in either language.
#include <QSignalSpy>
#include <chrono>

#include "fleet/device_list.h"
#include "fleet_window/fleet_table_model.h"
#include "support/qt_test_environment.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Takes one device's table row from the write through the verification and checks the state, the
// progress and the text shown at each step. SetUp adds the device, begins an update run and feeds
// in the start of the program part, which the tests build on. Apply wraps one change in a batch
// for that device and hands it to the model with a time the test chooses. Advance takes its time
// the same way, so the seconds pass without any sleeping.
class VerifyingState : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(model_.Add(target_));
    model_.BeginRun(RunKind::kUpdate, {target_});
    // A start that names a part is a write; the identification after the wait is fed in below as a
    // start without one.
    Apply([](DeviceUpdate& update) { update.started = FeedStart{FirmwarePart::kProgram}; }, start_);
  }

  template <typename Change>
  void Apply(Change change, Clock::time_point now) {
    DeviceUpdate update;
    update.device = target_.Label();
    change(update);
    FeedBatch batch;
    batch.devices.push_back(std::move(update));
    model_.Apply(batch, now);
  }

  QString StateCell() const { return model_.index(0, FleetTableModel::kState).data().toString(); }
  const FleetRow& Row() const { return model_.Row(0); }

  const DeviceTarget target_{0x7F000001, 12302, {}};
  // Read once for each test, so every later time is an exact offset from it.
  const Clock::time_point start_ = Clock::now();
  FleetTableModel model_;
};

TEST_F(VerifyingState, CountsTheSecondsDownUntilTheDeviceIsAskedThenWaitsForItsAnswer) {
  ASSERT_EQ(Row().state, RowState::kUpdating);
  Apply([&](DeviceUpdate& update) { update.verify_due = start_ + 5s; }, start_);
  EXPECT_EQ(Row().state, RowState::kVerifying);
  EXPECT_EQ(StateCell(), QStringLiteral("verifying in 5 s"));
  EXPECT_EQ(model_.index(0, FleetTableModel::kProgress).data().toString(), QStringLiteral("100 %"));

  // Made after the wait was fed in, so it counts only what Advance reports.
  QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
  // Of the 5 s, 1.8 s are left, shown as 2: the started second is not cut off.
  EXPECT_TRUE(model_.Advance(start_ + 3200ms));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.front().at(0).toModelIndex().column(), FleetTableModel::kState);
  EXPECT_EQ(StateCell(), QStringLiteral("verifying in 2 s"));
  model_.SetLanguage(Language::kJapanese);
  EXPECT_EQ(StateCell(), QStringLiteral("検証中 (あと 2 秒)"));
  model_.SetLanguage(Language::kEnglish);

  // The identification after the wait: still verifying, with nothing left to count.
  Apply([](DeviceUpdate& update) { update.started = FeedStart{}; }, start_ + 5s);
  EXPECT_EQ(Row().state, RowState::kVerifying);
  EXPECT_EQ(StateCell(), QStringLiteral("verifying"));
  EXPECT_FALSE(model_.Advance(start_ + 6s)) << "no countdown left to move";

  Apply(
      [&](DeviceUpdate& update) {
        DeviceResult result;
        result.device = target_.Label();
        result.outcome = DeviceOutcome::kCompleted;
        result.status = Status::kUpdated;
        update.result = result;
      },
      start_ + 6s);
  EXPECT_EQ(Row().state, RowState::kUpdated);
}

// A fast device's wait and its identification may reach the window in one batch.
TEST_F(VerifyingState, AWaitAndTheIdentificationAfterItInOneBatchShowVerifying) {
  Apply(
      [&](DeviceUpdate& update) {
        // Due at 50 ms but applied at 60 ms: the wait is already over, and the start after it
        // leaves no countdown to show.
        update.verify_due = start_ + 50ms;
        update.started = FeedStart{};
      },
      start_ + 60ms);
  EXPECT_EQ(Row().state, RowState::kVerifying);
  EXPECT_EQ(StateCell(), QStringLiteral("verifying"));
}

}  // namespace
}  // namespace ostrel
