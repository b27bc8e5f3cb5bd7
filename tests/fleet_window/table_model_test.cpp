// The table fed in batches: each batch leaves every row in its last reported state, tells the
// views of it in a few ranges, and a sorted view keeps its order as rows change.
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fleet/device_list.h"
#include "fleet_window/fleet_table_model.h"
#include "fleet_window/fleet_views.h"
#include "fleet_window/list_loader.h"
#include "support/qt_test_environment.h"

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;

// The port differs per row, so each row has its own label to be found by.
DeviceTarget Target(int i) { return {0x7F000001, static_cast<uint16_t>(20000 + i), {}}; }

DeviceResult Completed(const std::string& device) {
  DeviceResult result;
  result.device = device;
  result.outcome = DeviceOutcome::kCompleted;
  result.status = Status::kUpdated;
  result.text = "Update was completed.";
  return result;
}

class TableModel : public ::testing::Test {
 protected:
  // Leaves the model as a window has it before an update: rows listed, a file accepted that fits
  // every device, and each row identified with V2.105 against the file's V3.002. The identify run
  // is ended so that a test can begin its own.
  void List(int rows) {
    for (int i = 0; i < rows; ++i) targets_.push_back(Target(i));
    model_.Replace(targets_);
    FileFacts facts;
    facts.accepted = true;
    facts.version = "V3.002";
    facts.fits = [](const std::string&) { return true; };
    model_.SetFile(std::move(facts));
    FeedBatch identified;
    for (int i = 0; i < rows; ++i) {
      DeviceUpdate update;
      update.device = targets_[static_cast<size_t>(i)].Label();
      update.identified = FeedIdentity{"Vexo32-K", "V2.105", {}};
      identified.devices.push_back(update);
    }
    model_.BeginRun(RunKind::kIdentify, targets_);
    model_.Apply(identified, now_);
    model_.EndRun();
    // Attached last, so the proxy starts from rows already identified.
    proxy_.setSourceModel(&model_);
  }

  // Numbers devices as they were listed, not as they stand now: after a removal, Label(3) is still
  // the fourth device listed, whatever row it has moved to.
  std::string Label(int row) const { return targets_[static_cast<size_t>(row)].Label(); }

  // The source rows in the proxy's order.
  std::vector<int> Shown() const {
    std::vector<int> rows;
    for (int i = 0; i < proxy_.rowCount(); ++i)
      rows.push_back(proxy_.mapToSource(proxy_.index(i, 0)).row());
    return rows;
  }

  // Whether the proxy shows the rows in `column`'s order.
  ::testing::AssertionResult SortedBy(int column) const {
    // Compares neighbours only, and fails only when the later row is strictly less than the
    // earlier one. Rows with equal values may stand in either order.
    const std::vector<int> shown = Shown();
    for (size_t i = 1; i < shown.size(); ++i) {
      const int a = shown[i - 1];
      const int b = shown[i];
      if (model_.Less(column, b, a)) {
        return ::testing::AssertionFailure() << "rows " << a << " and " << b << " out of order";
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::vector<DeviceTarget> targets_;
  // Declared before the proxy that reads it, so the proxy is destroyed first.
  FleetTableModel model_;
  FleetFilterModel proxy_;
  Clock::time_point now_ = Clock::now();
};

// Batches as a busy run gives them: each row's reports folded into one entry, rows touched all
// over the list, some rows in several batches; the expected state kept beside the model.
TEST_F(TableModel, ScatteredBatchesLeaveEveryRowAsLastReportedAndASortedViewInOrder) {
  constexpr int kRows = 600;
  List(kRows);
  model_.BeginRun(RunKind::kUpdate, targets_);
  proxy_.sort(FleetTableModel::kProgress, Qt::AscendingOrder);

  std::mt19937 random(7);
  std::vector<int> percent(kRows, 0);
  std::vector<RowState> state(kRows, RowState::kWaiting);
  for (int round = 0; round < 40; ++round) {
    FeedBatch batch;
    std::vector<int> rows(kRows);
    for (int i = 0; i < kRows; ++i) rows[static_cast<size_t>(i)] = i;
    std::shuffle(rows.begin(), rows.end(), random);
    rows.resize(60);
    for (const int row : rows) {
      auto& expected = state[static_cast<size_t>(row)];
      if (expected == RowState::kUpdated) continue;
      DeviceUpdate update;
      update.device = Label(row);
      if (expected == RowState::kWaiting) {
        update.started = FeedStart{FirmwarePart::kProgram};
        expected = RowState::kUpdating;
      }
      auto& done = percent[static_cast<size_t>(row)];
      done = std::min(100, done + 1 + static_cast<int>(random() % 40));
      update.progress = FeedProgress{done, 0, 0};
      if (done == 100) {
        update.result = Completed(Label(row));
        expected = RowState::kUpdated;
      }
      batch.devices.push_back(update);
    }
    model_.Apply(batch, now_);
    ASSERT_TRUE(SortedBy(FleetTableModel::kProgress)) << "round " << round;
  }
  for (int row = 0; row < kRows; ++row) {
    EXPECT_EQ(model_.Row(row).state, state[static_cast<size_t>(row)]) << row;
    EXPECT_EQ(model_.Row(row).percent, percent[static_cast<size_t>(row)]) << row;
  }
  EXPECT_EQ(proxy_.rowCount(), kRows);
}

TEST_F(TableModel, ABatchIsOneRangeOverTheColumnsItChangedAndProgressAloneLeavesOtherSortsAlone) {
  List(100);
  model_.BeginRun(RunKind::kUpdate, targets_);
  FeedBatch started;
  for (const int row : {3, 50, 97}) {
    DeviceUpdate update;
    update.device = Label(row);
    update.started = FeedStart{FirmwarePart::kProgram};
    started.devices.push_back(update);
  }
  model_.Apply(started, now_);
  proxy_.sort(FleetTableModel::kState, Qt::AscendingOrder);

  QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
  QSignalSpy resorted(&proxy_, &QAbstractItemModel::layoutChanged);
  const auto apply_progress = [&](int percent, bool with_result) {
    FeedBatch batch;
    for (const int row : {97, 3, 50}) {
      DeviceUpdate update;
      update.device = Label(row);
      update.progress = FeedProgress{percent, static_cast<uint64_t>(percent) * 10, 1000};
      batch.devices.push_back(update);
    }
    if (with_result) {
      DeviceUpdate finished;
      finished.device = Label(60);
      finished.result = Completed(Label(60));
      batch.devices.push_back(finished);
    }
    model_.Apply(batch, now_);
  };
  const auto range = [&](int signal) {
    const auto& arguments = changed.at(signal);
    return std::vector<int>{
        arguments.at(0).toModelIndex().row(), arguments.at(0).toModelIndex().column(),
        arguments.at(1).toModelIndex().row(), arguments.at(1).toModelIndex().column()};
  };

  apply_progress(40, true);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(range(0),
            (std::vector<int>{3, FleetTableModel::kDevice, 97, FleetTableModel::kResult}));
  EXPECT_EQ(resorted.count(), 1);  // the finished row's new state
  EXPECT_TRUE(SortedBy(FleetTableModel::kState));
  EXPECT_EQ(model_.Row(60).state, RowState::kUpdated);

  apply_progress(70, false);
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(range(1),
            (std::vector<int>{3, FleetTableModel::kProgress, 97, FleetTableModel::kProgress}));
  EXPECT_EQ(resorted.count(), 1);  // progress alone: the table sorted by state stays as it is
  EXPECT_EQ(model_.Row(50).percent, 70);
  EXPECT_EQ(model_.index(50, FleetTableModel::kProgress).data(FleetTableModel::kPercentRole), 70);
}

TEST_F(TableModel, CountdownsOfManyVerifyingRowsAreOneRange) {
  List(50);
  model_.BeginRun(RunKind::kUpdate, targets_);
  FeedBatch verifying;
  for (const int row : {4, 18, 33}) {
    DeviceUpdate update;
    update.device = Label(row);
    // Due in 5 s and advanced by 2 s below, which leaves the 3 s the cells must show.
    update.verify_due = now_ + std::chrono::seconds(5);
    verifying.devices.push_back(update);
  }
  model_.Apply(verifying, now_);
  QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
  EXPECT_TRUE(model_.Advance(now_ + std::chrono::seconds(2)));
  // One signal from row 4 to row 33, though the rows between the three are not verifying: a wider
  // range costs less than a signal per row.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.front().at(0).toModelIndex(), model_.index(4, FleetTableModel::kState));
  EXPECT_EQ(changed.front().at(1).toModelIndex(), model_.index(33, FleetTableModel::kState));
  for (const int row : {4, 18, 33}) {
    EXPECT_EQ(model_.index(row, FleetTableModel::kState).data().toString(),
              QStringLiteral("verifying in 3 s"));
  }
}

// The count the status bar shows is the targets an update would take: checked rows that may be
// checked, and none while a run holds every row.
TEST_F(TableModel, CheckedCountIsTheTargetsAnUpdateWouldTake) {
  List(10);
  for (const int row : {1, 4, 5}) {
    ASSERT_TRUE(model_.setData(model_.index(row, FleetTableModel::kDevice), Qt::Unchecked,
                               Qt::CheckStateRole));
  }
  // Ten rows less the three unchecked. The run below only hides the count; the checks themselves
  // must survive it, giving 7 again.
  EXPECT_EQ(model_.CheckedCount(), 7);
  EXPECT_EQ(model_.CheckedCount(), static_cast<int>(model_.CheckedTargets().size()));
  model_.BeginRun(RunKind::kIdentify, targets_);
  EXPECT_EQ(model_.CheckedCount(), 0);
  model_.EndRun();
  EXPECT_EQ(model_.CheckedCount(), 7);
}

TEST_F(TableModel, RemovingScatteredRowsTakesEachRunOfNeighboursAtOnce) {
  List(12);
  QSignalSpy removed(&model_, &QAbstractItemModel::rowsRemoved);
  // Unsorted, with 2 given twice and 40 and -1 outside the table. Seven distinct rows are real, so
  // five of the twelve stay.
  model_.RemoveRows({9, 0, 2, 1, 7, 8, 5, 2, 40, -1});
  EXPECT_EQ(removed.count(), 3);  // 7-9, 5, 0-2
  std::vector<std::string> left;
  for (int row = 0; row < model_.Rows(); ++row) left.push_back(model_.Row(row).label);
  EXPECT_EQ(left, (std::vector<std::string>{Label(3), Label(4), Label(6), Label(10), Label(11)}));
  // The lookup by label must follow the rows as they move up: Label(10) is now found at row 3.
  for (int row = 0; row < model_.Rows(); ++row) EXPECT_EQ(model_.RowOf(left[row]), row);
  EXPECT_EQ(model_.RowOf(Label(0)), -1);
  EXPECT_EQ(proxy_.rowCount(), 5);
}

// The model and firmware columns sort as their cells read: a byte shown as U+FFFD after every
// other character, capitals before small letters, a prefix before what it begins.
TEST_F(TableModel, TextColumnsSortAsTheirCellsRead) {
  // Holds the awkward cases: a control character in front, a byte that is not valid UTF-8, an
  // empty name, and one name twice.
  const std::vector<std::string> names{"vexo", "Vexo32-K", "Vexo",     "\x01Vexo", "Vex\xe9",
                                       "",     "Vexo\x7f", "M-Family", "Vexo32-K"};
  List(static_cast<int>(names.size()));
  FeedBatch batch;
  for (size_t i = 0; i < names.size(); ++i) {
    DeviceUpdate update;
    update.device = Label(static_cast<int>(i));
    // The firmware column takes the names in reverse, so the two columns need different row orders
    // and a sort by the wrong one shows up.
    update.identified = FeedIdentity{names[i], names[names.size() - 1 - i], {}};
    batch.devices.push_back(update);
  }
  model_.BeginRun(RunKind::kIdentify, targets_);
  model_.Apply(batch, now_);
  model_.EndRun();
  for (const int column : {FleetTableModel::kModel, FleetTableModel::kFirmware}) {
    proxy_.sort(column, Qt::AscendingOrder);
    std::vector<QString> expected;
    for (int row = 0; row < model_.Rows(); ++row)
      expected.push_back(model_.index(row, column).data().toString());
    // QString's own comparison goes by character code, not by locale. Comparing texts rather than
    // row numbers lets the two equal names stand in either order.
    std::sort(expected.begin(), expected.end());
    std::vector<QString> shown;
    for (const int row : Shown()) shown.push_back(model_.index(row, column).data().toString());
    EXPECT_EQ(shown, expected) << column;
  }
}

// A long list goes in a slice a turn, each slice one insertion at the end, the list's order
// kept and a device listed twice one row; Complete puts the rest in at once and says nothing.
TEST(ListLoader, PutsTheListInASliceATurnAndSaysOnceWhenItIsWhole) {
  const int kListed = static_cast<int>(2 * ListLoader::kSlice + 7);
  std::vector<DeviceTarget> list;
  for (int i = 0; i < kListed; ++i) list.push_back(Target(i));
  list.push_back(Target(3));
  for (const bool completed : {false, true}) {
    FleetTableModel model;
    ASSERT_EQ(model.Append(std::vector<DeviceTarget>{Target(kListed + 1)}), 1);  // replaced
    ListLoader loader(model, nullptr);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    int loaded = 0;
    loader.Load(list, [&] { ++loaded; });
    EXPECT_EQ(model.Rows(), static_cast<int>(ListLoader::kSlice));
    EXPECT_TRUE(loader.Loading());
    if (completed) {
      loader.Complete();
    } else {
      ASSERT_TRUE(support::WaitUntil([&] { return loaded > 0; }, std::chrono::seconds(10)));
      EXPECT_EQ(inserted.count(), 2);  // the first slice replaced the rows, each other is one
    }
    EXPECT_FALSE(loader.Loading());
    EXPECT_EQ(loaded, completed ? 0 : 1);
    ASSERT_EQ(model.Rows(), kListed);
    for (int i = 0; i < kListed; ++i) {
      EXPECT_EQ(model.Row(i).label, Target(i).Label());
      EXPECT_EQ(model.RowOf(Target(i).Label()), i);
    }
  }
  // A short list is in, and said to be, before Load returns.
  FleetTableModel model;
  ListLoader loader(model, nullptr);
  int loaded = 0;
  loader.Load({Target(1), Target(2), Target(1)}, [&] { ++loaded; });
  EXPECT_EQ(loaded, 1);
  EXPECT_FALSE(loader.Loading());
  EXPECT_EQ(model.Rows(), 2);
}

}  // namespace
}  // namespace ostrel
