// The records of the window's runs: every run's record written off the window's thread, the
// last update remembered for Retry failed, the list remembered between runs, the table's
// export, and the folder of reports.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fleet/device_list.h"
#include "fleet/device_result.h"
#include "fleet/rerun.h"
#include "fleet_window/fleet_table_model.h"
#include "fleet_window/record_writer.h"
#include "records/run_file.h"
#include "records/run_report.h"
#include "records/table_export.h"

class QAction;
class QWidget;

namespace ostrel {

class RunRecords final : public QObject {
 public:
  // `remembered_list` empty: the list is not kept between runs. The buttons are made in
  // `buttons_parent`.
  RunRecords(std::string reports_folder, std::string remembered_list, QWidget* buttons_parent);

  void ApplyTexts(Language language);

  // An update begins: its record as it goes, naming `file`, and what it writes (`recorded`),
  // for a retry to compare.
  void BeginUpdate(const std::vector<DeviceTarget>& devices, std::optional<RecordedFile> recorded,
                   std::optional<records::RunFile> file);
  void Ended(const DeviceResult& result);
  // The whole record of a run that ended; `written` is called on the window's thread once
  // it is in place (or could not be). Until then Pending(), and what an update left for Retry
  // failed is taken in only then.
  void Finish(RunKind kind, std::vector<DeviceResult> results, std::optional<records::RunFile> file,
              std::function<void(const records::WrittenReport&)> written);
  bool Pending() const { return pending_; }
  QString LastReport() const { return last_report_; }

  // The devices of the last update that did not complete, as listed now: a device removed
  // since is left out, one listed again is taken as listed now.
  std::vector<DeviceTarget> DevicesToRetry(const FleetTableModel& model) const;
  // What the last update wrote.
  const std::optional<RecordedFile>& UpdateFile() const { return update_file_; }

  // The list, kept for the next start.
  void RememberList(const std::vector<DeviceTarget>& devices) const;
  // The table as CSV or JSON: by the file's own suffix, else by the filter chosen, `path`
  // then given the suffix. False when it could not be written.
  bool Export(QString* path, const QString& filter,
              const std::vector<records::TableRow>& rows) const;
  // Made if missing.
  QString ReportsFolder() const;

  QAction* ExportAction() const { return export_action_; }
  QAction* ReportsAction() const { return reports_action_; }
  std::vector<QWidget*> Buttons() const { return buttons_; }

 private:
  std::string reports_folder_;
  std::string remembered_list_;
  QAction* export_action_;
  QAction* reports_action_;
  std::vector<QWidget*> buttons_;
  // The devices of the update under way, and how each device of the last one ended.
  std::vector<DeviceTarget> update_devices_;
  std::vector<RecordedDevice> last_update_;
  // What the update under way or last done writes; Retry failed writes nothing else.
  std::optional<RecordedFile> update_file_;
  bool pending_ = false;
  QString last_report_;
  // Last: written out whole before anything it reports to is gone.
  RecordWriter writer_;
};

}  // namespace ostrel
