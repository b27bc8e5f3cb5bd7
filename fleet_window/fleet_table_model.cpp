// The fleet window's table: one row per device, fed in batches from the run on the I/O thread.
// The rows and how runs change them; what the cells show is in fleet_table_cells.cpp.
#include "fleet_window/fleet_table_model.h"

#include <algorithm>
#include <cstdio>

#include "records/json_events.h"

namespace ostrel {
namespace {

// True for states worked out by comparing a device with the chosen firmware, which may be worked
// out again when that changes. The others tell what a run did or is doing, and SetFile must not
// overwrite them.
bool Classifiable(RowState state) {
  switch (state) {
    case RowState::kIdentified:
    case RowState::kCurrent:
    case RowState::kOlder:
    case RowState::kNewer:
    case RowState::kDiffers:
    case RowState::kOtherModel:
    case RowState::kNoFile:
      return true;
    default:
      return false;
  }
}

// Empty without a hardware address. Six pairs of digits, five dashes and the terminator fill the
// 18 characters exactly.
std::string MacText(const DeviceTarget& target) {
  if (!target.hardware_address) return {};
  char text[18];
  const auto& a = *target.hardware_address;
  std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", a[0], a[1], a[2], a[3], a[4],
                a[5]);
  return text;
}

}  // namespace

FleetTableModel::FleetTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void FleetTableModel::SetLanguage(Language language) {
  language_ = language;
  emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
  // Cells are worded when asked for, so a repaint is enough. An empty table has no last row to
  // name, hence the test here and before similar calls.
  if (!rows_.empty()) ChangedRows(0, Rows() - 1);
}

std::vector<FleetRow> FleetTableModel::NewRows(std::span<const DeviceTarget> targets) {
  std::vector<FleetRow> added;
  added.reserve(targets.size());
  for (const auto& target : targets) {
    std::string label = target.Label();
    if (!index_.try_emplace(label, Rows() + static_cast<int>(added.size())).second) continue;
    FleetRow row;
    row.target = target;
    row.label = std::move(label);
    added.push_back(std::move(row));
  }
  return added;
}

int FleetTableModel::Append(std::span<const DeviceTarget> targets) {
  std::vector<FleetRow> added = NewRows(targets);
  if (added.empty()) return 0;
  const int at = Rows();
  const int count = static_cast<int>(added.size());
  beginInsertRows({}, at, at + count - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(added.begin()),
               std::make_move_iterator(added.end()));
  endInsertRows();
  return count;
}

void FleetTableModel::Replace(std::span<const DeviceTarget> targets) {
  beginResetModel();
  rows_.clear();
  index_.clear();
  rows_ = NewRows(targets);
  endResetModel();
  emit checksChanged();
}

void FleetTableModel::Reserve(size_t rows) {
  rows_.reserve(rows);
  index_.reserve(rows);
}

// Accepts positions in any order, with repeats and out of range. They are sorted downwards, so
// removing one block does not shift the blocks still to be removed.
void FleetTableModel::RemoveRows(std::vector<int> rows) {
  std::sort(rows.begin(), rows.end(), std::greater<>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::erase_if(rows, [this](int row) { return row < 0 || row >= Rows(); });
  // A run of neighbouring rows goes at once, from the last: removing thousands of selected
  // rows one by one would move the rest of the list, and the proxy's map of it, each time.
  for (size_t i = 0; i < rows.size();) {
    // i and j bound one block. For 9, 8, 7, 3 the first pass removes 7 to 9 and the second removes
    // 3 alone.
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] - 1) ++j;
    const int first = rows[j];
    const int last = rows[i];
    beginRemoveRows({}, first, last);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    endRemoveRows();
    i = j + 1;
  }
  // Rows behind a removed block have moved up, so every position is entered anew, once after the
  // last block.
  index_.clear();
  for (int i = 0; i < Rows(); ++i) index_.emplace(rows_[static_cast<size_t>(i)].label, i);
  emit checksChanged();
}

std::vector<DeviceTarget> FleetTableModel::Targets() const {
  std::vector<DeviceTarget> targets;
  for (const auto& row : rows_) targets.push_back(row.target);
  return targets;
}

// Checkable is false while a run is on, so this gives an empty list then: take the targets before
// calling BeginRun.
std::vector<DeviceTarget> FleetTableModel::CheckedTargets() const {
  std::vector<DeviceTarget> targets;
  for (const auto& row : rows_) {
    if (row.checked && Checkable(row)) targets.push_back(row.target);
  }
  return targets;
}

// Asked after every batch of a run: counted in place rather than by copying every target.
int FleetTableModel::CheckedCount() const {
  // Must count by the same test as CheckedTargets, or the number would differ from the devices
  // returned.
  return static_cast<int>(std::ranges::count_if(
      rows_, [this](const FleetRow& row) { return row.checked && Checkable(row); }));
}

int FleetTableModel::RowOf(std::string_view label) const {
  const auto found = index_.find(label);
  return found == index_.end() ? -1 : found->second;
}

// A tick counts only with firmware accepted, the device identified and fitting, and no run on. The
// stored tick is not cleared when a run begins; it is merely hidden, and shows again after EndRun
// if the run left it set.
bool FleetTableModel::Checkable(const FleetRow& row) const {
  return file_.accepted && row.identified && row.fits && run_ == RunKind::kNone;
}

// Works out fit, state and tick afresh from the row's name and version. A tick set or cleared by
// hand is replaced by the default for the new state, so call it only when the firmware or the
// identity has changed. Does nothing for a device not yet identified.
void FleetTableModel::Reclassify(FleetRow& row) {
  if (!row.identified) return;
  // Devices of one model share a name, so the firmware is asked once per name. With nothing
  // accepted the answer is false.
  if (!fits_cache_.contains(row.name)) {
    fits_cache_[row.name] = file_.accepted && file_.fits && file_.fits(row.name);
  }
  row.fits = fits_cache_[row.name];
  // version_for, where set, gives the version to compare with for this device's name; otherwise
  // one version serves all devices.
  row.state =
      Classify(file_.accepted, row.fits, file_.lacks_file && file_.lacks_file(row.name),
               row.version, file_.version_for ? file_.version_for(row.name) : file_.version);
  row.checked = row.fits && file_.accepted && CheckedByDefault(row.state);
}

void FleetTableModel::SetFile(FileFacts facts) {
  file_ = std::move(facts);
  // Must come before the loop, which would otherwise reuse answers about the previous firmware.
  fits_cache_.clear();
  for (auto& row : rows_) {
    if (Classifiable(row.state)) {
      Reclassify(row);
    } else if (row.identified) {
      fits_cache_.try_emplace(row.name, file_.accepted && file_.fits && file_.fits(row.name));
      // A row that shows what a run did keeps its state. Its tick may be taken away here when the
      // new firmware does not fit, but is not set.
      row.fits = fits_cache_[row.name];
      if (!row.fits) row.checked = false;
    }
  }
  if (!rows_.empty()) ChangedRows(0, Rows() - 1);
  emit checksChanged();
}

void FleetTableModel::BeginRun(RunKind kind, const std::vector<DeviceTarget>& devices) {
  run_ = kind;
  // A scan reports only the addresses that answer: a listed device keeps its state until it does.
  if (kind == RunKind::kScan) return;
  for (const auto& device : devices) {
    const int at = RowOf(device.Label());
    // A device in the run but not in the table is passed over.
    if (at < 0) continue;
    FleetRow& row = rows_[static_cast<size_t>(at)];
    row.state = kind == RunKind::kUpdate ? RowState::kWaiting : RowState::kIdentifying;
    row.warnings.clear();
    row.verify_due.reset();
    // An identification leaves the figures of the last write alone; a new write starts from zero.
    if (kind == RunKind::kUpdate) {
      row.percent = 0;
      row.bytes = 0;
      row.bytes_total = 0;
      row.rate = 0;
      // Without this, progress could be timed from an earlier write and give far too low a rate.
      row.write_started.reset();
    }
  }
  // The whole table, not only the devices of the run: with run_ set, no row is checkable, so every
  // check box may change.
  if (!rows_.empty()) ChangedRows(0, Rows() - 1);
}

void FleetTableModel::EndRun() {
  run_ = RunKind::kNone;
  // The check boxes come back; no other cell reads whether a run goes on.
  if (!rows_.empty()) ChangedRows(0, Rows() - 1, kDevice, kDevice);
  emit checksChanged();
}

void FleetTableModel::ApplyUpdate(FleetRow& row, const DeviceUpdate& update,
                                  std::chrono::steady_clock::time_point now) {
  const bool writing_run = run_ == RunKind::kUpdate;
  if (update.started) {
    if (!update.started->part) {
      // Identified again to verify the write: the wait is over, the state stays.
      if (row.state == RowState::kVerifying) {
        row.verify_due.reset();
      } else {
        row.state = RowState::kIdentifying;
      }
    } else {
      row.state = RowState::kUpdating;
      row.write_started = now;
      row.percent = 0;
      row.bytes = 0;
    }
  }
  if (update.verify_due) {
    row.state = RowState::kVerifying;
    row.verify_due = update.verify_due;
    row.percent = 100;
  }
  for (const auto& status : update.statuses) {
    if (row.recent.size() == kRecentStatuses) row.recent.erase(row.recent.begin());
    row.recent.push_back(status);
  }
  if (update.identified) {
    row.identified = true;
    row.name = update.identified->name;
    row.version = update.identified->version;
    row.value2 = update.identified->value2;
    if (!writing_run) {
      Reclassify(row);
    } else {
      if (!fits_cache_.contains(row.name)) {
        fits_cache_[row.name] = file_.accepted && file_.fits && file_.fits(row.name);
      }
      row.fits = fits_cache_[row.name];
    }
  }
  row.warnings.insert(row.warnings.end(), update.warnings.begin(), update.warnings.end());
  if (update.progress) {
    row.percent = update.progress->percent;
    row.bytes = update.progress->bytes;
    row.bytes_total = update.progress->bytes_total;
    if (row.write_started) {
      const double seconds = std::chrono::duration<double>(now - *row.write_started).count();
      if (seconds > 0.05) row.rate = static_cast<double>(row.bytes) / seconds;
    }
  }
  if (update.result) {
    row.result = update.result;
    row.verify_due.reset();
    // The result's own list is the whole of them, also those of a batch not yet taken.
    row.warnings = update.result->warning_causes;
    const auto after = StateAfter(*update.result, writing_run);
    if (after) {
      row.state = *after;
    } else if (row.identified) {
      Reclassify(row);
    }
    if (row.state == RowState::kUpdated) {
      row.percent = 100;
      row.checked = false;
    }
    if (row.state == RowState::kOtherModel || row.state == RowState::kNoFile) row.checked = false;
  }
}

// Names the columns an update may change, and must keep up with ApplyUpdate, or a cell stays stale
// and a sorted view out of order. The spans join up: an identity with progress covers kDevice to
// kProgress. Statuses alone give an empty span, since no column shows them.
FleetTableModel::Span FleetTableModel::ChangedColumns(const DeviceUpdate& update) {
  Span columns;
  if (update.result) columns.Add(kDevice, kResult);     // the check box, state, bar and result
  if (update.identified) columns.Add(kDevice, kState);  // texts, and the state and check box
  if (update.started || update.verify_due) columns.Add(kState, kProgress);
  if (update.progress) columns.Add(kProgress);
  if (!update.warnings.empty()) columns.Add(kResult);  // counted in the result cell
  return columns;
}

void FleetTableModel::Apply(const FeedBatch& batch, std::chrono::steady_clock::time_point now) {
  // Kept for StateCell, which counts the seconds of a verification down from it.
  now_ = now;
  // One range for the whole batch, however many devices it carries: from the first row touched
  // to the last, over the columns any of them changed. A sorting proxy looks again at the rows
  // of the range and re-sorts them only when the range holds the column it sorts by, so while
  // devices are written, a table sorted by device is never re-sorted. The one range also keeps
  // the proxy right: every row whose sort key moved is in it, and no row outside it moved.
  Span rows;
  Span columns;
  for (const auto& update : batch.devices) {
    int at = RowOf(update.device);
    if (at < 0) {
      // A scan's find, or a device the operator removed while it ran.
      if (run_ != RunKind::kScan || !(update.identified || update.result)) continue;
      const auto parsed = ParseDeviceAddressPort(update.device, 0);
      if (parsed.devices.empty()) continue;
      Add(parsed.devices.front());
      // Looked up again because Add does not return the position.
      at = RowOf(update.device);
    }
    // The row is reached only now, since Add may have moved the whole vector.
    ApplyUpdate(rows_[static_cast<size_t>(at)], update, now);
    const Span changed = ChangedColumns(update);
    if (changed.last < 0) continue;
    // Changes in rows 3 and 40, one to the progress and one to the result, become one range of
    // rows 3 to 40 over all columns.
    rows.Add(at);
    columns.Add(changed.first, changed.last);
  }
  if (rows.last >= 0) ChangedRows(rows.first, rows.last, columns.first, columns.last);
}

// Both ends are inclusive and must exist, so callers make sure there is a row first.
void FleetTableModel::ChangedRows(int first, int last, int first_column, int last_column) {
  emit dataChanged(index(first, first_column), index(last, last_column));
}

// Moves the countdowns on between batches. Returns false, with nothing repainted, when no row has
// a due time. A row past its due time is still included, so that its last second disappears from
// the cell.
bool FleetTableModel::Advance(std::chrono::steady_clock::time_point now) {
  now_ = now;
  Span counting;
  for (int at = 0; at < Rows(); ++at) {
    if (rows_[static_cast<size_t>(at)].verify_due) counting.Add(at);
  }
  if (counting.last < 0) return false;
  ChangedRows(counting.first, counting.last, kState, kState);
  return true;
}

// The rows in the table's own order, not that of a sorted view. State and text are taken as
// stored, not in the window's language, so a record reads the same whichever language is set.
std::vector<records::TableRow> FleetTableModel::ExportRows() const {
  std::vector<records::TableRow> rows;
  for (const auto& row : rows_) {
    records::TableRow out;
    out.device = row.label;
    out.mac = MacText(row.target);
    out.name = Latin1ToUtf8(row.name);
    out.version = Latin1ToUtf8(row.version);
    out.state = std::string(StateKey(row.state));
    // As the check box shows it: a tick hidden by Checkable is exported as unchecked.
    out.checked = row.checked && Checkable(row);
    out.percent = row.percent;
    if (row.result) {
      out.status = row.result->status;
      out.text = row.result->text;
    }
    rows.push_back(std::move(out));
  }
  return rows;
}

}  // namespace ostrel
