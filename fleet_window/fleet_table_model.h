// The fleet window's table: one row per device, fed in batches from the run on the I/O thread.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fleet/device_list.h"
#include "fleet/device_result.h"
#include "fleet_window/fleet_feed.h"
#include "fleet_window/row_state.h"
#include "records/table_export.h"

namespace ostrel {

struct FleetRow {
  DeviceTarget target;
  std::string label;  // "ADDR:PORT"
  bool identified = false;
  std::string name;     // Latin-1, as the device sent it
  std::string version;  // Latin-1, as the device sent it
  std::vector<uint8_t> value2;
  bool fits = false;  // whether the chosen file may go to its model
  RowState state = RowState::kIdentifying;
  bool checked = false;
  // The write under way or last done.
  int percent = 0;
  uint64_t bytes = 0;
  uint64_t bytes_total = 0;
  std::optional<std::chrono::steady_clock::time_point> write_started;
  double rate = 0;  // image bytes a second since the write started
  // While verifying: when the device is to be identified again; none once that has begun.
  std::optional<std::chrono::steady_clock::time_point> verify_due;
  std::optional<DeviceResult> result;
  // What went through although it should not have, in the run under way or last done.
  std::vector<DeviceWarning> warnings;
  // (code, English text), oldest first; the last kRecentStatuses. A vector rather than a
  // deque, which allocates even when empty and cannot be moved without throwing.
  std::vector<std::pair<Status, std::string>> recent;
};
// Ten thousand rows are moved, not copied, whenever the list grows.
static_assert(std::is_nothrow_move_constructible_v<FleetRow>);

// What the chosen file says about the devices; `fits` is asked once per device name.
struct FileFacts {
  bool accepted = false;
  std::string version;  // Latin-1
  std::function<bool(const std::string& name)> fits;
  // From a firmware library: the version of the file a device of that name is given, in place
  // of `version`.
  std::function<std::string(const std::string& name)> version_for;
  // From a firmware library: whether it holds no file for a model the update would otherwise
  // take.
  std::function<bool(const std::string& name)> lacks_file;
};

enum class RunKind { kNone, kScan, kIdentify, kUpdate };

class FleetTableModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kDevice, kModel, kFirmware, kState, kProgress, kResult, kColumns };
  // What filtering reads, and what the progress column's painter reads.
  static constexpr int kPercentRole = Qt::UserRole + 2;
  static constexpr int kStateRole = Qt::UserRole + 3;
  static constexpr int kShowsBarRole = Qt::UserRole + 4;

  explicit FleetTableModel(QObject* parent = nullptr);

  void SetLanguage(Language language);
  Language CurrentLanguage() const { return language_; }

  // The list. A device already listed (same address and port) is not added twice.
  bool Add(const DeviceTarget& target) { return Append({&target, 1}) > 0; }
  // At the end, in one insertion; how many rows it added.
  int Append(std::span<const DeviceTarget> targets);
  void Replace(std::span<const DeviceTarget> targets);
  // Room for this many rows: a list put in a slice at a time is not moved as it grows.
  void Reserve(size_t rows);
  void RemoveRows(std::vector<int> rows);
  std::vector<DeviceTarget> Targets() const;
  std::vector<DeviceTarget> CheckedTargets() const;
  int CheckedCount() const;
  int RowOf(std::string_view label) const;
  const FleetRow& Row(int row) const { return rows_.at(static_cast<size_t>(row)); }
  int Rows() const { return static_cast<int>(rows_.size()); }

  // The chosen file: every identified row not in a run is classified again, and checked as
  // CheckedByDefault says.
  void SetFile(FileFacts facts);
  bool Checkable(const FleetRow& row) const;

  // A run begins for these devices: they show identifying (or waiting, for an update) and
  // cannot be checked or unchecked until it ends.
  void BeginRun(RunKind kind, const std::vector<DeviceTarget>& devices);
  // Applies one batch; a scan's devices that answered and are not listed become rows. One
  // dataChanged for all the rows touched.
  void Apply(const FeedBatch& batch, std::chrono::steady_clock::time_point now);
  void EndRun();
  RunKind Running() const { return run_; }
  // The window's timer: the countdowns of verifying rows move on. Whether any row counts down.
  bool Advance(std::chrono::steady_clock::time_point now);

  std::vector<records::TableRow> ExportRows() const;

  // Whether row `left` sorts before row `right` by `column`: the address and port, the texts as
  // shown, the state in the order of its table, the percent, the status number (none first).
  // Read from the rows themselves, as the proxy asks it some n log n times a sort.
  bool Less(int column, int left, int right) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // The text shown for a device's name or version: one character per byte, and control
  // characters as U+FFFD, so nothing a device sends is hidden, merged or taken as markup.
  static QString DeviceText(std::string_view bytes);
  // "42 %  1.8 MB/s  0:12 left" while writing, "100 %" when done.
  QString ProgressText(const FleetRow& row) const;
  // The state's word; while a written device is given time to start its image, with the
  // seconds left.
  QString StateCell(const FleetRow& row) const;
  QString ResultCell(const FleetRow& row) const;

 signals:
  void checksChanged();

 private:
  void Reclassify(FleetRow& row);
  // First and last of a run of rows or columns; empty while last < first.
  struct Span {
    int first = std::numeric_limits<int>::max();
    int last = -1;
    void Add(int first_added, int last_added) {
      first = std::min(first, first_added);
      last = std::max(last, last_added);
    }
    void Add(int one) { Add(one, one); }
  };
  // The columns whose cells the update changed.
  static Span ChangedColumns(const DeviceUpdate& update);
  void ApplyUpdate(FleetRow& row, const DeviceUpdate& update,
                   std::chrono::steady_clock::time_point now);
  void ChangedRows(int first, int last, int first_column = 0, int last_column = kColumns - 1);
  // Rows for the targets not listed yet, each entered in the index at the place it is to take
  // after the rows there are now.
  std::vector<FleetRow> NewRows(std::span<const DeviceTarget> targets);

  // Looked up by the label a report names, without making a string of it.
  struct LabelHash {
    using is_transparent = void;
    size_t operator()(std::string_view label) const { return std::hash<std::string_view>{}(label); }
  };

  std::vector<FleetRow> rows_;
  std::unordered_map<std::string, int, LabelHash, std::equal_to<>> index_;
  FileFacts file_;
  std::map<std::string, bool> fits_cache_;
  Language language_ = Language::kEnglish;
  RunKind run_ = RunKind::kNone;
  std::chrono::steady_clock::time_point now_;  // as of the last batch or tick
};

}  // namespace ostrel
