// The details pane's text for one device: everything the table's row cuts short.
#include "fleet_window/row_details.h"

#include <QStringList>

#include "fleet/device_list.h"
#include "fleet/outcome_text.h"
#include "fleet/run_texts.h"
#include "fleet_window/fleet_texts.h"
#include "fleet_window/window_text.h"
#include "records/json_events.h"

namespace ostrel {
namespace {

namespace text = fleet_text;

QString Hex(std::span<const uint8_t> bytes) {
  return QString::fromStdString(records::HexBytes(bytes));
}

}  // namespace

// Each section below is added only when the row holds its data, so the pane grows as a device is
// identified, run and checked. The sections collect in `lines` and are joined at the end, which
// leaves no trailing line break.
QString RowDetails(const FleetTableModel& model, const FleetRow& row,
                   const FirmwareLibrary* library, Language language) {
  const auto Text = [language](const LocalText& local) { return Local(local, language); };
  QStringList lines;
  const auto line = [&](const LocalText& name, const QString& value) {
    lines << Text(name) + QStringLiteral(": ") + value;
  };
  QString mac = Text(text::kDetailsMacDefault);
  // The address comes out of the device list's own line for this one target: what follows the
  // first space, trimmed of the line's end. From "a b" plus a line break, find gives 1 and
  // substr(2) leaves "b". Without a space, npos + 1 wraps to 0 and the whole text is kept.
  if (row.target.hardware_address) {
    const std::string listed = FormatDeviceList({row.target});
    mac = QString::fromStdString(listed.substr(listed.find(' ') + 1)).trimmed();
  }
  line(text::kDetailsDevice, QString::fromStdString(row.label) + QStringLiteral("    ") +
                                 Text(text::kDetailsMac) + QStringLiteral(": ") + mac);
  if (row.identified) {
    line(text::kDetailsModel, FleetTableModel::DeviceText(row.name) + QStringLiteral("    ") +
                                  Text(text::kDetailsVersion) + QStringLiteral(": ") +
                                  FleetTableModel::DeviceText(row.version));
    line(text::kDetailsValue2, Hex(row.value2));
  }
  // The library is searched by the model name the device reported, so this waits for
  // identification. A null library means that none is chosen and the line is left out; a library
  // without a match still gets a line that says so.
  if (row.identified && library != nullptr) {
    // Which file the update gives this device, and why that one, before anything is written.
    const LibraryFile* file = library->For(row.name);
    // The three values go in through one arg call, which fills the places in a single pass. A file
    // name that holds "%2" is therefore shown as it is, where chained calls would replace it.
    line(text::kDetailsFile,
         file == nullptr
             ? Text(text::kDetailsNoFileForModel)
             : Text(text::kDetailsFileGiven)
                   .arg(FromUtf8(file->name), FleetTableModel::DeviceText(file->version).trimmed(),
                        QString::fromStdString(file->sha256)));
  }
  QString state = model.StateCell(row);
  // The state alone does not say that the file is what fails to fit, so the words in brackets add
  // it.
  if (row.state == RowState::kOtherModel)
    state += QStringLiteral(" (") + Text(text::kDoesNotFit) + QStringLiteral(")");
  const QString progress = model.ProgressText(row);
  if (!progress.isEmpty()) state += QStringLiteral("    ") + progress;
  line(text::kDetailsState, state);
  if (row.result) {
    // The whole text, its line breaks included, as the dialog's status line shows it.
    QString whole;
    // The full status text is preferred, and the failure reason is added to it here. ResultText
    // below adds that reason itself, so it serves only as the fallback while `whole` is empty;
    // appending to it as well would show the reason twice.
    if (const auto engine = row.result->status.Engine()) {
      if (const auto full = StatusText(*engine, language)) {
        whole = FromUtf8(std::string(*full) + FailureReasonText(*row.result, language));
      }
    }
    if (whole.isEmpty()) whole = QString::fromStdString(ResultText(*row.result, language));
    // A skipped device shows words alone, with no outcome number before them.
    line(text::kDetailsResult,
         (row.result->outcome == DeviceOutcome::kSkipped
              ? QString()
              : QString::number(OutcomeNumber(row.result->status)) + QStringLiteral("  ")) +
             whole);
    // The fleet layer words it in English, as the records keep it.
    if (!row.result->hint.empty()) lines << QStringLiteral("  ") + FromUtf8(row.result->hint);
  }
  if (row.result && row.result->left_in_update_mode) {
    line(text::kDetailsLeftBehind, Text(text::kDetailsLeftInUpdateMode)
                                       .arg(row.result->pieces_written)
                                       .arg(row.result->pieces_total));
  }
  // The line appears only when a check was asked for. Without a version read afterwards it keeps
  // the "not identified" text, and `verified` is read only beside a version.
  if (row.result && row.result->verify_asked) {
    QString after = Text(text::kDetailsNotIdentified);
    if (row.result->version_after) {
      after = FleetTableModel::DeviceText(*row.result->version_after) + QStringLiteral("  (") +
              Text(row.result->verified ? text::kDetailsVerified : text::kDetailsNotVerified) +
              QStringLiteral(")");
    }
    line(text::kDetailsVersionAfter, after);
  }
  if (!row.warnings.empty()) {
    lines << Text(text::kDetailsWarnings) + QStringLiteral(":");
    for (const auto& warning : row.warnings)
      lines << QStringLiteral("  ") + FromUtf8(WarningText(warning, language));
  }
  if (!row.recent.empty()) {
    lines << Text(text::kDetailsRecent) + QStringLiteral(":");
    // Number and words both come from the status, so the words follow the window's language rather
    // than the English kept with it.
    for (const auto& [status, english] : row.recent) {
      const std::string local = OutcomeText(status, language);
      // The number fills %1 first and the text fills %2 last, so a percent sign in the text is not
      // taken for a place to fill.
      lines << QStringLiteral("  %1  %2").arg(OutcomeNumber(status)).arg(FromUtf8(local));
    }
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace ostrel
