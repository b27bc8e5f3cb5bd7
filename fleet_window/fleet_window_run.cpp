// The fleet window's run: started with what its parts ask for, fed to the table on each
// tick, and ended with its record written.
#include "fleet_window/fleet_window.h"

#include <QTimer>

#include "fleet_window/fleet_texts.h"
#include "fleet_window/run_settings.h"

namespace ostrel {

namespace text = fleet_text;

void FleetWindow::StartRun(RunKind kind, std::vector<DeviceTarget> devices) {
  if (Running() || devices.empty() || kind == RunKind::kNone) return;
  FleetSettings settings = RunSettings(kind, options_, *firmware_, *controls_);
  feed_.Take();  // nothing of an earlier run is left, but nothing must be mistaken for this one
  run_ = kind;
  table_->Model().BeginRun(kind, devices);
  if (kind == RunKind::kUpdate) {
    records_->BeginUpdate(devices, firmware_->Recorded(), UpdateRunFile());
  }
  host_.Start(std::move(settings), std::move(devices), feed_);
  tick_->start();
  ShowMessage({});
  UpdateControls();
}

void FleetWindow::Tick() {
  const auto now = std::chrono::steady_clock::now();
  FleetTableModel& model = table_->Model();
  const bool counting = model.Advance(now);
  FeedBatch batch = feed_.Take();
  if (batch.Empty()) {
    if (counting) table_->ShowDetails();
    return;
  }
  ++batches_;
  reports_ += batch.reports;
  model.Apply(batch, now);
  if (run_ == RunKind::kUpdate) {
    for (const auto& device : batch.devices) {
      if (device.result) records_->Ended(*device.result);
    }
  }
  if (run_ == RunKind::kScan) {
    size_t found = 0;
    for (const auto& device : batch.devices) found += device.identified ? 1 : 0;
    devices_->ScanReported(batch.tried, found);
  }
  if (batch.summary) {
    RunEnded(std::move(*batch.summary));
  } else {
    table_->ShowDetails();
    UpdateControls();
  }
}

// What an update's record says it writes: the file or library, and what the operator allowed.
std::optional<records::RunFile> FleetWindow::UpdateRunFile() const {
  std::optional<records::RunFile> file = firmware_->RunFile();
  if (file) {
    file->allow_other_model = controls_->AllowOtherModel();
    file->allow_older = controls_->AllowOlder();
  }
  return file;
}

void FleetWindow::RunEnded(std::vector<DeviceResult> results) {
  tick_->stop();
  const RunKind kind = run_;
  run_ = RunKind::kNone;
  table_->Model().EndRun();
  if (kind == RunKind::kScan) {
    devices_->EndScan();
    RememberList();
  }
  // The record of every run, written without asking; the window goes on meanwhile, and takes
  // no new run until it is in place.
  records_->Finish(kind, std::move(results),
                   kind == RunKind::kUpdate ? UpdateRunFile() : std::nullopt,
                   [this](const records::WrittenReport& written) { RecordWritten(written); });
  table_->RefreshModelFilter();
  table_->ShowDetails();
  UpdateControls();
}

void FleetWindow::RecordWritten(const records::WrittenReport& written) {
  if (written.error.empty()) {
    ShowMessage(Text(text::kReportWritten).arg(records_->LastReport()));
  } else {
    ShowMessage(Text(text::kReportFailed).arg(QString::fromStdString(written.error)));
  }
  UpdateControls();
  if (closing_) close();
}

}  // namespace ostrel
