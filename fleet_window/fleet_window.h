// The fleet window: find devices, choose the firmware, update the checked devices at once,
// and keep a record of every run.
#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/update_engine.h"
#include "fleet/firmware_library.h"
#include "fleet/hosted_run.h"
#include "fleet/image_inspection.h"
#include "fleet/rerun.h"
#include "fleet_window/fleet_feed.h"
#include "fleet_window/fleet_table_model.h"
#include "fleet_window/fleet_views.h"
#include "fleet_window/record_writer.h"
#include "records/run_file.h"
#include "records/run_report.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QSpinBox;
class QTableView;
class QTimer;

namespace ostrel {

struct FleetWindowOptions {
  EngineOptions engine;  // reply time-out, interface address
  // MACaddress of update.ini: the hardware address of every device whose list gives none.
  std::array<uint8_t, 8> hardware_address = kDefaultHardwareAddress;
  int ignored_model = 0;
  uint16_t default_port = 12302;
  std::string reports_folder;   // every run's record goes here
  std::string remembered_list;  // the last list, kept between runs; empty: none
  QString range;                // the Find range shown at start
  std::chrono::milliseconds scan_connect_timeout{1000};
  // How often the window takes the run's reports and repaints: at most 10 times a second.
  std::chrono::milliseconds tick{100};
  // With "Verify after update": the pause before each updated device is identified again.
  std::chrono::milliseconds verify_delay{5000};
  // On SIGTERM or Ctrl+C: how long the devices in flight get to finish before they are
  // stopped at once.
  std::chrono::milliseconds stop_grace{std::chrono::seconds(60)};
};

enum class FileDialogKind { kFirmware, kFirmwareLibrary, kOpenList, kSaveList, kExport };

class PathField;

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

  // The list, replaced and identified at once.
  void SetList(const std::vector<DeviceTarget>& devices);
  // Reads a list in the command line's --devices format; false, with `error`, when refused.
  bool OpenListFile(const QString& path, QString* error);
  // The firmware: inspected as `inspect` does; the table is classified against it.
  void ChooseFirmware(uint8_t part, const QString& path);
  // A folder of firmware files in place of one file: each device is given its model's newest.
  void ChooseLibrary(uint8_t part, const QString& folder);
  void SetParallel(int parallel);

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

  // What tests and the benchmark read.
  FleetTableModel& Model() { return *model_; }
  FleetFilterModel& Filter() { return *filter_; }
  QTableView* Table() const { return table_; }
  QLineEdit* RangeField() const { return range_field_; }
  QSpinBox* PortField() const { return port_field_; }
  QLineEdit* AddField() const { return add_field_; }
  QSpinBox* ParallelField() const { return parallel_field_; }
  QSpinBox* CanaryField() const { return canary_field_; }
  QSpinBox* MaxFailuresField() const { return max_failures_field_; }
  QCheckBox* StrictBox() const { return strict_box_; }
  QCheckBox* VerifyBox() const { return verify_box_; }
  QCheckBox* AllowOtherModelBox() const { return allow_other_model_box_; }
  QCheckBox* AllowOlderBox() const { return allow_older_box_; }
  PathField* FileField() const { return file_field_; }
  QAction* RetryAction() const { return retry_action_; }
  QProgressBar* ScanBar() const { return scan_bar_; }
  QPlainTextEdit* Details() const { return details_; }
  QLabel* FileInfo() const { return file_info_; }
  QComboBox* ModelFilter() const { return model_filter_; }
  QComboBox* StateFilter() const { return state_filter_; }
  QAction* UpdateAction() const { return update_action_; }
  QAction* IdentifyAction() const { return identify_action_; }
  QAction* StopAction() const { return stop_action_; }
  QAction* ExportAction() const { return export_action_; }
  // A run goes on, or its record is still being written.
  bool Running() const { return run_ != RunKind::kNone || record_pending_; }
  RunKind CurrentRun() const { return run_; }
  QString LastReport() const { return last_report_; }
  QString Message() const;
  const InspectReport& Firmware() const { return firmware_; }
  // Batches applied so far, and reports they carried; the table repaints at most once a batch.
  uint64_t Batches() const { return batches_; }
  uint64_t Reports() const { return reports_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWidgets();
  void BuildActions();
  void ApplyTexts();
  void StartRun(RunKind kind, std::vector<DeviceTarget> devices);
  void Tick();
  void RunEnded(std::vector<DeviceResult> results);
  void RecordWritten(const records::WrittenReport& written);
  void RememberUpdate(const std::vector<DeviceResult>& results);
  std::vector<DeviceTarget> DevicesToRetry() const;
  // The chosen library's files by name and SHA-256, as a record names them.
  std::vector<std::pair<std::string, std::string>> LibraryFiles() const;
  void UpdateControls();
  void ShowDetails();
  void ShowChosen(uint8_t part, const QString& path);
  void ShowFileInfo();
  void RefreshModelFilter();
  void RememberList() const;
  void ShowMessage(const QString& text);
  QString Text(const LocalText& text) const;
  uint8_t ChosenPart() const;
  bool FitsModel(const std::string& name) const;
  // A file accepted, or a library chosen: an update has something to write.
  bool FirmwareReady() const { return library_chosen_ ? library_ != nullptr : firmware_.accepted; }
  // The part switched: the same file or folder, inspected again for the new part.
  void InspectAgain();
  // Tells the table how each device stands against the chosen file, as the file and the
  // allowances are now.
  void ClassifyAgainstFile();

  FleetWindowOptions options_;
  Language language_ = Language::kEnglish;

  // Declared before the host: the run on the loop reports to it until the host is gone.
  FleetFeed feed_;
  HostedRun host_;

  FleetTableModel* model_;
  FleetFilterModel* filter_;
  QTimer* tick_;

  QLineEdit* range_field_;
  QSpinBox* port_field_;
  QLineEdit* add_field_;
  QProgressBar* scan_bar_;
  QComboBox* part_field_;
  PathField* file_field_;
  QLabel* file_info_;
  QComboBox* model_filter_;
  QComboBox* state_filter_;
  QSpinBox* parallel_field_;
  QSpinBox* canary_field_;
  QSpinBox* max_failures_field_;
  QCheckBox* strict_box_;
  QCheckBox* verify_box_;
  QCheckBox* allow_other_model_box_;
  QCheckBox* allow_older_box_;
  QTableView* table_;
  QPlainTextEdit* details_;
  QLabel* counts_;
  QLabel* message_;
  std::vector<std::pair<QWidget*, const LocalText*>> captions_;
  std::vector<std::pair<QWidget*, const LocalText*>> tips_;

  QAction* find_action_;
  QAction* add_action_;
  QAction* open_list_action_;
  QAction* save_list_action_;
  QAction* remove_action_;
  QAction* choose_file_action_;
  QAction* choose_library_action_;
  QAction* update_action_;
  QAction* retry_action_;
  QAction* identify_action_;
  QAction* stop_action_;
  QAction* export_action_;
  QAction* reports_action_;

  InspectReport firmware_;
  // With a library chosen: the library, or why the folder was refused.
  bool library_chosen_ = false;
  std::shared_ptr<const FirmwareLibrary> library_;
  std::string library_error_;
  std::optional<records::RunFile> run_file_;
  // The devices of the update under way or last done, and how each of the last one ended.
  std::vector<DeviceTarget> update_devices_;
  std::vector<RecordedDevice> last_update_;
  // What the update under way or last done writes; Retry failed writes nothing else.
  std::optional<RecordedFile> update_file_;
  QString firmware_path_;

  RunKind run_ = RunKind::kNone;
  size_t scan_total_ = 0;
  size_t scan_tried_ = 0;
  size_t scan_found_ = 0;
  int terminations_ = 0;
  // Every run's record, the update's as it goes; written off the window's thread.
  RecordWriter records_;
  bool record_pending_ = false;
  bool closing_ = false;
  QString last_report_;
  uint64_t batches_ = 0;
  uint64_t reports_ = 0;

  FileChooser choose_file_;
  Confirmer confirm_;
  FolderOpener open_folder_;
};

}  // namespace ostrel
