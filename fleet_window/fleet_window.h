// The fleet window: find devices, choose the firmware, update the checked devices at once,
// and keep a record of every run. It assembles the parts the operator sees and runs what
// their commands ask for.
#pragma once

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "fleet/hosted_run.h"
#include "fleet_window/device_list_panel.h"
#include "fleet_window/firmware_panel.h"
#include "fleet_window/fleet_feed.h"
#include "fleet_window/fleet_table_model.h"
#include "fleet_window/fleet_window_options.h"
#include "fleet_window/list_loader.h"
#include "fleet_window/run_controls.h"
#include "fleet_window/run_records.h"
#include "fleet_window/table_pane.h"
#include "fleet_window/window_dialogs.h"
#include "records/run_report.h"

class QTimer;

namespace ostrel {

class FleetWindow final : public QMainWindow {
  Q_OBJECT

 public:
  // Returns the chosen path, empty when cancelled; `filter` as QFileDialog takes it, and the
  // filter chosen written back to it.
  using FileChooser = std::function<QString(QWidget* owner, FileDialogKind kind, QString* filter)>;
  // Whether to go on; asked before closing while devices are being written.
  using Confirmer = std::function<bool(QWidget* owner, const QString& question)>;
  using FolderOpener = std::function<void(const QString& folder)>;

  explicit FleetWindow(FleetWindowOptions options, QWidget* parent = nullptr);
  ~FleetWindow() override;

  void SetLanguage(Language language);
  void SetFileChooser(FileChooser chooser) { choose_file_ = std::move(chooser); }
  void SetConfirmer(Confirmer confirmer) { confirm_ = std::move(confirmer); }
  void SetFolderOpener(FolderOpener opener) { open_folder_ = std::move(opener); }

  // The list, replaced and identified at once; a long one is put in over a few turns of the
  // loop, and identified once it is whole.
  void SetList(const std::vector<DeviceTarget>& devices);

  // The operator's commands, as the buttons and keys give them.
  void Find();
  void AddDevice();
  void ChooseFile();
  void ChooseLibraryFolder();
  void OpenList();
  void SaveList();
  void RemoveSelected();
  void UpdateChecked();
  // The devices of the last update that did not complete, as --rerun takes them from a record.
  void RetryFailed();
  void IdentifyAgain();
  void Stop();
  void Export();
  void OpenReportsFolder();
  // SIGTERM or Ctrl+C, never asking: the first is Stop once, for at most the stop grace, the
  // second (or the grace running out) Stop twice; closes once the run's record is written.
  void CloseForTermination();

  // The parts, each as the operator sees it.
  DeviceListPanel& Devices() const { return *devices_; }
  FirmwarePanel& Firmware() const { return *firmware_; }
  TablePane& Table() const { return *table_; }
  RunControls& Controls() const { return *controls_; }
  RunRecords& Records() const { return *records_; }

  // A list is being put in, a run goes on, or its record is still being written.
  bool Running() const {
    return loader_->Loading() || run_ != RunKind::kNone || records_->Pending();
  }
  // Batches applied so far, and reports they carried; the table repaints at most once a batch.
  uint64_t Batches() const { return batches_; }
  uint64_t Reports() const { return reports_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void LayOut();
  void ConnectCommands();
  void ApplyTexts();
  void ListLoaded();
  void StartRun(RunKind kind, std::vector<DeviceTarget> devices);
  void Tick();
  void RunEnded(std::vector<DeviceResult> results);
  std::optional<records::RunFile> UpdateRunFile() const;
  void RecordWritten(const records::WrittenReport& written);
  void UpdateControls();
  void ShowMessage(const QString& text) { controls_->ShowMessage(text); }
  QString Text(const LocalText& text) const;
  void RememberList() const { records_->RememberList(table_->Model().Targets()); }
  // Tells the table how each device stands against the chosen file, as the file and the
  // allowances are now.
  void ClassifyAgainstFile();

  FleetWindowOptions options_;
  Language language_ = Language::kEnglish;

  // Declared before the host: the run on the loop reports to it until the host is gone.
  FleetFeed feed_;
  HostedRun host_;
  QTimer* tick_;

  DeviceListPanel* devices_;
  FirmwarePanel* firmware_;
  TablePane* table_;
  RunControls* controls_;
  RunRecords* records_;
  ListLoader* loader_;

  RunKind run_ = RunKind::kNone;
  int terminations_ = 0;
  bool closing_ = false;
  uint64_t batches_ = 0;
  uint64_t reports_ = 0;

  FileChooser choose_file_;
  Confirmer confirm_;
  FolderOpener open_folder_;
};

}  // namespace ostrel
