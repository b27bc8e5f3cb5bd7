// The records of the window's runs: every run's record written off the window's thread, the
// last update remembered for Retry failed, the list remembered between runs, the table's
// export, and the folder of reports.
#include "fleet_window/run_records.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "fleet_window/command_button.h"
#include "fleet_window/fleet_texts.h"
#include "fleet_window/text_file.h"
#include "fleet_window/window_text.h"

namespace ostrel {

// Members are set up in the order the class declares them, so the actions must stay declared
// before `buttons_`, which is built from them.
RunRecords::RunRecords(std::string reports_folder, std::string remembered_list,
                       QWidget* buttons_parent)
    : QObject(buttons_parent),
      reports_folder_(std::move(reports_folder)),
      remembered_list_(std::move(remembered_list)),
      export_action_(MakeCommand(this, QKeySequence(Qt::CTRL | Qt::Key_E))),
      reports_action_(MakeCommand(this)),
      buttons_{CommandButton(export_action_, "export", buttons_parent),
               CommandButton(reports_action_, "reports", buttons_parent)} {}

void RunRecords::ApplyTexts(Language language) {
  NameCommand(export_action_, Local(fleet_text::kExport, language));
  NameCommand(reports_action_, Local(fleet_text::kOpenReports, language));
}

void RunRecords::BeginUpdate(const std::vector<DeviceTarget>& devices,
                             std::optional<RecordedFile> recorded,
                             std::optional<records::RunFile> file) {
  update_devices_ = devices;
  // Should it fail, the whole record is still written at the end.
  writer_.Begin(reports_folder_, std::chrono::system_clock::now(), devices, std::move(file));
  update_file_ = std::move(recorded);
}

void RunRecords::Ended(const DeviceResult& result) { writer_.Ended(result); }

namespace {

// How each device of an update ended, as Retry failed reads it.
std::vector<RecordedDevice> LastUpdate(const std::vector<DeviceTarget>& devices,
                                       const std::vector<DeviceResult>& results) {
  std::unordered_map<std::string_view, const DeviceResult*> by_device;
  by_device.reserve(results.size());
  for (const auto& result : results) by_device.emplace(result.device, &result);
  std::vector<RecordedDevice> last;
  last.reserve(devices.size());
  for (const DeviceTarget& device : devices) {
    const auto found = by_device.find(device.Label());
    last.push_back(RecordedDeviceOf(device, found != by_device.end() ? found->second : nullptr));
  }
  return last;
}

}  // namespace

void RunRecords::Finish(RunKind kind, std::vector<DeviceResult> results,
                        std::optional<records::RunFile> file,
                        std::function<void(const records::WrittenReport&)> written) {
  pending_ = true;
  // Ten thousand results are worked through beside the record, not on the window's thread.
  std::optional<std::vector<DeviceTarget>> update;
  if (kind == RunKind::kUpdate) update = std::move(update_devices_);
  writer_.Finish(reports_folder_, std::chrono::system_clock::now(), std::move(results),
                 std::move(file),
                 [this, update = std::move(update), written = std::move(written)](
                     const records::WrittenReport& report, std::vector<DeviceResult> results) {
                   std::optional<std::vector<RecordedDevice>> last;
                   if (update) last = LastUpdate(*update, results);
                   QMetaObject::invokeMethod(
                       this,
                       [this, written, report, last = std::move(last)]() mutable {
                         pending_ = false;
                         if (last) last_update_ = std::move(*last);
                         if (report.error.empty())
                           last_report_ = QString::fromStdString(report.jsonl_path);
                         written(report);
                       },
                       Qt::QueuedConnection);
                 });
}

// Devices are matched by label and taken from the table. If A, B and C are to be rerun and B has
// been removed, RowOf gives a negative row for B, and A and C are returned with their present
// targets. Before the first update has finished the list is empty.
std::vector<DeviceTarget> RunRecords::DevicesToRetry(const FleetTableModel& model) const {
  std::vector<DeviceTarget> devices;
  for (const DeviceTarget& device : DevicesToRerun(last_update_, false)) {
    const int row = model.RowOf(device.Label());
    if (row >= 0) devices.push_back(model.Row(row).target);
  }
  return devices;
}

void RunRecords::RememberList(const std::vector<DeviceTarget>& devices) const {
  if (remembered_list_.empty()) return;
  std::error_code error;
  // The error_code form does not throw, so a folder that cannot be made does not end the program
  // here.
  std::filesystem::create_directories(std::filesystem::path(remembered_list_).parent_path(), error);
  WriteTextFile(QString::fromStdString(remembered_list_),
                FormatDeviceList(devices, {"ostrel-fleet: the last device list"}));
}

bool RunRecords::Export(QString* path, const QString& filter,
                        const std::vector<records::TableRow>& rows) const {
  // A known suffix beats the filter: "table.CSV" is written as CSV even under a JSON filter. Any
  // other name follows the filter, so "devices" under a JSON filter becomes "devices.json", while
  // "list.txt" gets JSON content and keeps its name.
  const bool json = path->endsWith(QStringLiteral(".json"), Qt::CaseInsensitive) ||
                    (!path->endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) &&
                     filter.contains(QStringLiteral("json"), Qt::CaseInsensitive));
  // The file's own name decides, not a dot in a folder above it.
  if (QFileInfo(*path).suffix().isEmpty()) {
    *path += json ? QStringLiteral(".json") : QStringLiteral(".csv");
  }
  return WriteTextFile(*path, json ? records::TableJson(rows) : records::TableCsv(rows));
}

QString RunRecords::ReportsFolder() const {
  const QString folder = QString::fromStdString(reports_folder_);
  // mkpath makes missing parent folders too and accepts a folder that already exists, so this can
  // be called each time.
  QDir().mkpath(folder);
  return folder;
}

}  // namespace ostrel
