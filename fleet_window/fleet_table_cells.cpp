// What the fleet window's table shows: each cell's text, tooltip, colour and check box, the
// headers, and the order rows sort in.
#include <QBrush>
#include <QColor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "fleet/outcome_text.h"
#include "fleet_window/fleet_table_model.h"
#include "fleet_window/fleet_texts.h"
#include "fleet_window/window_text.h"

namespace ostrel {
namespace {

// Answers what a Qt view asks about the table: data picks by role and then by column, and builds
// texts from the row's stored values at each call, in the current language and at the time last
// stored in now_. Since no text is kept, a change of language or time needs only a repaint.
// Sorting through Less compares the stored values, not the texts made from them. The one write is
// setData, which changes a row's tick under the same Checkable rule that flags and the check box
// follow.
QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// Minutes and two-digit seconds, rounded up, with no hours: 59.2 becomes 60 and shows "1:00", and
// 3725 shows "62:05".
QString Duration(double seconds) {
  const auto whole = static_cast<long long>(std::ceil(seconds));
  return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// Decimal units: 1500000 shows "1.5 MB/s" and 48200 shows "48 kB/s". The limit is tested before
// rounding, so 999600 shows "1000 kB/s".
QString Rate(double bytes_per_second) {
  if (bytes_per_second >= 1e6)
    return QStringLiteral("%1 MB/s").arg(bytes_per_second / 1e6, 0, 'f', 1);
  return QStringLiteral("%1 kB/s").arg(bytes_per_second / 1e3, 0, 'f', 0);
}

// The character DeviceText shows for a byte.
char16_t ShownChar(char byte) {
  // Where char is signed, a byte such as 0xE9 is negative and would pass for a control character
  // without this cast.
  const auto u = static_cast<unsigned char>(byte);
  return u < 0x20 || (u >= 0x7F && u < 0xA0) ? char16_t{0xFFFD} : char16_t{u};
}

// As DeviceText(left) < DeviceText(right) compare, case and all, without making either.
bool ShownLess(std::string_view left, std::string_view right) {
  // Control bytes all compare as U+FFFD, so 0x07 and 0x85 are equal here and sort after every
  // printable Latin-1 character.
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                      [](char a, char b) { return ShownChar(a) < ShownChar(b); });
}

// The address fills the bits above the 16 of the port, so rows order by address and then by port:
// 0x0A000002 with port 69 gives 0x0A0000020045. The address is widened before the shift, or its
// upper half would be lost.
uint64_t DeviceKey(const FleetRow& row) {
  return (uint64_t{row.target.address} << 16) | row.target.port;
}

}  // namespace

// Replaces each control character, DEL included, with U+FFFD, one for one, so the text keeps its
// length and a device cannot break a line in a cell. ShownChar must follow the same ranges, or
// sorting would disagree with what is shown.
QString FleetTableModel::DeviceText(std::string_view bytes) {
  QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  for (QChar& c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u < 0xA0)) c = QChar(0xFFFD);
  }
  return text;
}

QString FleetTableModel::StateCell(const FleetRow& row) const {
  const QString word = Utf8(std::string(StateText(row.state, language_)));
  // Once the due time is reached, or without one, the word stands alone, so the count never shows
  // zero or less. With 2.1 s left it shows 3.
  if (row.state != RowState::kVerifying || !row.verify_due || *row.verify_due <= now_) return word;
  // Whole seconds, rounded up: "1 s" until the very moment the device is asked.
  const auto left = std::chrono::ceil<std::chrono::seconds>(*row.verify_due - now_);
  return Local(fleet_text::kVerifyingIn, language_).arg(left.count());
}

QString FleetTableModel::ProgressText(const FleetRow& row) const {
  if (row.state == RowState::kUpdated || row.state == RowState::kVerifying)
    return QStringLiteral("100 %");
  // Apart from rows being written, only a failed one that got past 0 % keeps its figure, to show
  // how far the write came; the rest stay blank.
  if (row.state != RowState::kUpdating && !(row.state == RowState::kFailed && row.percent > 0)) {
    return {};
  }
  QString text = QStringLiteral("%1 %").arg(row.percent);
  // A rate of zero means none has been measured yet; the test also keeps the division below from
  // dividing by it.
  if (row.state == RowState::kUpdating && row.rate > 0) {
    text += QStringLiteral("  ") + Rate(row.rate);
    // The counts are unsigned: without this test a total still at 0 would wrap to a huge
    // remainder. With 3000000 bytes left at 500000 a second, the time is "0:06".
    if (row.bytes_total > row.bytes) {
      const double left = static_cast<double>(row.bytes_total - row.bytes) / row.rate;
      text += QStringLiteral("  ") + Local(fleet_text::kTimeLeft, language_).arg(Duration(left));
    }
  }
  return text;
}

QString FleetTableModel::ResultCell(const FleetRow& row) const {
  if (!row.result) return {};
  const std::string text = ResultText(*row.result, language_);
  // A skipped device gets its text without an outcome number.
  if (row.result->outcome == DeviceOutcome::kSkipped) return Utf8(text);
  QString cell = QString::number(OutcomeNumber(row.result->status)) + QStringLiteral("  ");
  // A success that leaned on the lenient rule must not read as a plain one; ahead of the text,
  // which a narrow column cuts short.
  if (!row.warnings.empty()) {
    cell += QStringLiteral("(") +
            Local(fleet_text::kResultWarnings, language_).arg(row.warnings.size()) +
            QStringLiteral(")  ");
  }
  return cell + Utf8(text);
}

// Takes row numbers of this model, not of a sorted view. States order by their place in the enum.
bool FleetTableModel::Less(int column, int left, int right) const {
  const FleetRow& a = Row(left);
  const FleetRow& b = Row(right);
  switch (column) {
    case kDevice:
      return DeviceKey(a) < DeviceKey(b);
    case kModel:
      return ShownLess(a.name, b.name);
    case kFirmware:
      return ShownLess(a.version, b.version);
    case kState:
      return a.state < b.state;
    case kProgress:
      return a.percent < b.percent;
    case kResult:
      // A row without a result counts as -1, so it comes before one whose outcome number is 0.
      return (a.result ? OutcomeNumber(a.result->status) : -1) <
             (b.result ? OutcomeNumber(b.result->status) : -1);
  }
  return false;
}

int FleetTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : Rows();
}

int FleetTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant FleetTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Rows()) return {};
  const FleetRow& row = rows_[static_cast<size_t>(index.row())];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case kDevice:
          return QString::fromStdString(row.label);
        case kModel:
          return DeviceText(row.name);
        case kFirmware:
          return DeviceText(row.version);
        case kState:
          return StateCell(row);
        case kProgress:
          return ProgressText(row);
        case kResult:
          return ResultCell(row);
      }
      return {};
    case Qt::ToolTipRole: {
      // Rich text made from plain text: whatever a device sends is escaped, never markup.
      QString tip;
      if (column == kModel || column == kFirmware) {
        tip = column == kModel ? DeviceText(row.name) : DeviceText(row.version);
      } else if (column == kResult && row.result) {
        const std::string text = ResultText(*row.result, language_);
        tip = row.result->outcome == DeviceOutcome::kSkipped
                  ? Utf8(text)
                  : QString::number(OutcomeNumber(row.result->status)) + QStringLiteral("  ") +
                        Utf8(text);
        if (row.result->outcome != DeviceOutcome::kSkipped) {
          // The whole text with its line breaks, as the dialog's status line shows it.
          const auto engine = row.result->status.Engine();
          const auto whole = engine ? StatusText(*engine, language_) : std::nullopt;
          // Where the status has a full engine text, it replaces the shorter one set above;
          // otherwise that one stays.
          if (whole) {
            tip = QString::number(OutcomeNumber(row.result->status)) + QStringLiteral("  ") +
                  Utf8(std::string(*whole) + FailureReasonText(*row.result, language_));
          }
        }
      }
      // Added on the model and state cells. The state cell has no other tooltip, so there the line
      // break is left out.
      if (row.state == RowState::kOtherModel && (column == kModel || column == kState)) {
        tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) +
               Local(fleet_text::kDoesNotFit, language_);
      }
      // Tested before the conversion, which would wrap even an empty text in a paragraph and give
      // the view an empty tooltip to show.
      if (tip.isEmpty()) return {};
      return Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal);
    }
    case Qt::CheckStateRole:
      // No value at all means no check box, whereas Unchecked would draw an empty one in every
      // column.
      if (column != kDevice) return {};
      return row.checked && Checkable(row) ? Qt::Checked : Qt::Unchecked;
    case Qt::ForegroundRole:
      if (column != kState && column != kResult) return {};
      // The result cell takes its colour from the row's state too, not from the result.
      if (row.state == RowState::kFailed) return QBrush(QColor(0xB0, 0x00, 0x20));
      if (row.state == RowState::kUpdated) return QBrush(QColor(0x00, 0x70, 0x20));
      if (row.state == RowState::kOtherModel || row.state == RowState::kNoFile)
        return QBrush(QColor(0x70, 0x70, 0x70));
      return {};
    case kPercentRole:
      return row.percent;
    case kStateRole:
      return static_cast<int>(row.state);
    // Holds for exactly the rows where ProgressText gives a text; change the two together, or a
    // bar appears without its figure.
    case kShowsBarRole:
      return row.state == RowState::kUpdating || row.state == RowState::kVerifying ||
             row.state == RowState::kUpdated || (row.state == RowState::kFailed && row.percent > 0);
    default:
      return {};
  }
}

QVariant FleetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kDevice:
      return Local(fleet_text::kColumnDevice, language_);
    case kModel:
      return Local(fleet_text::kColumnModel, language_);
    case kFirmware:
      return Local(fleet_text::kColumnFirmware, language_);
    case kState:
      return Local(fleet_text::kColumnState, language_);
    case kProgress:
      return Local(fleet_text::kColumnProgress, language_);
    case kResult:
      return Local(fleet_text::kColumnResult, language_);
  }
  return {};
}

Qt::ItemFlags FleetTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Without this flag the view does not let a click change the box; setData tests the same rule
  // again for callers that go past the flags.
  if (index.column() == kDevice && Checkable(rows_[static_cast<size_t>(index.row())])) {
    flags |= Qt::ItemIsUserCheckable;
  }
  return flags;
}

bool FleetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != kDevice) return false;
  FleetRow& row = rows_[static_cast<size_t>(index.row())];
  if (!Checkable(row)) return false;
  // A partial check counts as unchecked.
  row.checked = value.toInt() == static_cast<int>(Qt::Checked);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit checksChanged();
  return true;
}

}  // namespace ostrel
