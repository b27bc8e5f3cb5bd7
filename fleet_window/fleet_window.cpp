// The fleet window: find devices, choose the firmware, update the checked devices at once,
// and keep a record of every run. It assembles the parts the operator sees and runs what
// their commands ask for; a run's own course is in fleet_window_run.cpp.
#include "fleet_window/fleet_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "fleet/device_list.h"
#include "fleet_window/command_keys.h"
#include "fleet_window/fleet_app_icon.h"
#include "fleet_window/fleet_texts.h"
#include "fleet_window/text_file.h"
#include "fleet_window/window_dialogs.h"
#include "fleet_window/window_text.h"
#include "image/device_models.h"
#include "version_info.h"

namespace ostrel {

namespace text = fleet_text;

FleetWindow::FleetWindow(FleetWindowOptions options, QWidget* parent)
    : QMainWindow(parent),
      options_(std::move(options)),
      tick_(new QTimer(this)),
      choose_file_(ChooseWithDialog),
      confirm_(ConfirmWithQuestion),
      open_folder_(OpenWithDesktop) {
  setWindowIcon(FleetApplicationIcon());
  tick_->setInterval(options_.tick);
  connect(tick_, &QTimer::timeout, this, &FleetWindow::Tick);
  LayOut();
  ConnectCommands();
  ApplyTexts();
  resize(1180, 720);
}

// The timer and the run are stopped in the body, while feed_ and the other members still exist.
// Members are destroyed only after the body, and the host was given feed_ to report into.
FleetWindow::~FleetWindow() {
  tick_->stop();
  host_.Shutdown();
}

QString FleetWindow::Text(const LocalText& local) const { return Local(local, language_); }

void FleetWindow::LayOut() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  devices_ = new DeviceListPanel(options_.range, options_.default_port, central);
  firmware_ = new FirmwarePanel(central);
  auto* top = new QHBoxLayout;
  top->addWidget(devices_, 1);
  top->addWidget(firmware_, 1);
  layout->addLayout(top);

  table_ = new TablePane(central, central);
  controls_ = new RunControls(central, statusBar());
  records_ = new RunRecords(options_.reports_folder, options_.remembered_list, central);
  loader_ = new ListLoader(table_->Model(), this);
  // The filters, then the run's commands.
  auto* run_row = new QHBoxLayout;
  table_->AddFilters(run_row);
  run_row->addStretch(1);
  for (QWidget* button : controls_->Buttons()) run_row->addWidget(button);
  run_row->addSpacing(12);
  for (QWidget* button : records_->Buttons()) run_row->addWidget(button);
  layout->addLayout(run_row);
  layout->addLayout(controls_->GuardRow());
  layout->addWidget(table_, 1);
  setCentralWidget(central);

  // The focus moves through every field, top to bottom, before it reaches the commands.
  std::vector<QWidget*> order;
  for (const auto& widgets : {devices_->Fields(), firmware_->Fields(), table_->Filters(),
                              controls_->Fields(), table_->Panes(), devices_->Buttons(),
                              firmware_->Buttons(), controls_->Buttons(), records_->Buttons()}) {
    order.insert(order.end(), widgets.begin(), widgets.end());
  }
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void FleetWindow::ConnectCommands() {
  const auto command = [this](QAction* action, void (FleetWindow::*run)()) {
    connect(action, &QAction::triggered, this, run);
    addAction(action);
  };
  command(devices_->FindAction(), &FleetWindow::Find);
  command(devices_->AddAction(), &FleetWindow::AddDevice);
  command(devices_->OpenListAction(), &FleetWindow::OpenList);
  command(devices_->SaveListAction(), &FleetWindow::SaveList);
  command(devices_->RemoveAction(), &FleetWindow::RemoveSelected);
  command(firmware_->ChooseFileAction(), &FleetWindow::ChooseFile);
  command(firmware_->ChooseLibraryAction(), &FleetWindow::ChooseLibraryFolder);
  command(controls_->UpdateAction(), &FleetWindow::UpdateChecked);
  command(controls_->RetryAction(), &FleetWindow::RetryFailed);
  command(controls_->IdentifyAction(), &FleetWindow::IdentifyAgain);
  command(controls_->StopAction(), &FleetWindow::Stop);
  command(records_->ExportAction(), &FleetWindow::Export);
  command(records_->ReportsAction(), &FleetWindow::OpenReportsFolder);
  // Delete stays with a text field that has the focus: there it deletes a character, and
  // taking it would remove devices where the operator meant to edit an address.
  new CommandKeys(
      this, {devices_->OpenListAction(), devices_->SaveListAction(), controls_->UpdateAction(),
             controls_->RetryAction(), controls_->IdentifyAction(), controls_->StopAction(),
             records_->ExportAction()});

  connect(firmware_, &FirmwarePanel::chosen, this, [this] {
    table_->SetLibrary(firmware_->Library());
    ClassifyAgainstFile();
  });
  // Allowing another model changes which devices the file fits, and so their state.
  connect(controls_->AllowOtherModelBox(), &QCheckBox::toggled, this, [this] {
    if (firmware_->Chosen()) ClassifyAgainstFile();
  });
  connect(&table_->Model(), &FleetTableModel::checksChanged, this, &FleetWindow::UpdateControls);
  connect(&table_->Model(), &QAbstractItemModel::rowsInserted, this, &FleetWindow::UpdateControls);
}

void FleetWindow::SetLanguage(Language language) {
  language_ = language;
  ApplyTexts();
}

void FleetWindow::ApplyTexts() {
  setWindowTitle(QStringLiteral("%1 %2 V%3")
                     .arg(FromUtf8(TitleModelName()), Text(text::kTitle),
                          QString::fromLatin1(version::kFileVersion)));
  devices_->ApplyTexts(language_);
  firmware_->ApplyTexts(language_);
  table_->SetLanguage(language_);
  controls_->ApplyTexts(language_);
  records_->ApplyTexts(language_);
  UpdateControls();
  table_->ShowDetails();
}

void FleetWindow::UpdateControls() {
  const bool idle = !Running();
  const FleetTableModel& model = table_->Model();
  const bool ready = idle && firmware_->Ready();
  const int checked = model.CheckedCount();
  devices_->SetIdle(idle, model.Rows() > 0);
  firmware_->SetIdle(idle);
  controls_->Allow({.idle = idle,
                    .update = ready && checked > 0,
                    .retry = ready && !records_->DevicesToRetry(model).empty(),
                    .identify = model.Rows() > 0});
  controls_->ShowCounts(model.Rows(), checked);
}

void FleetWindow::ClassifyAgainstFile() {
  table_->Model().SetFile(firmware_->Facts(controls_->AllowOtherModel(), options_.ignored_model));
  UpdateControls();
  table_->ShowDetails();
}

void FleetWindow::ChooseLibraryFolder() {
  if (Running()) return;
  QString filter;
  const QString folder = choose_file_(this, FileDialogKind::kFirmwareLibrary, &filter);
  if (!folder.isEmpty()) firmware_->ChooseLibrary(firmware_->ChosenPart(), folder);
}

void FleetWindow::ChooseFile() {
  if (Running()) return;
  QString filter;
  const QString path = choose_file_(this, FileDialogKind::kFirmware, &filter);
  if (!path.isEmpty()) firmware_->ChooseFirmware(firmware_->ChosenPart(), path);
}

void FleetWindow::SetList(const std::vector<DeviceTarget>& devices) {
  if (!Running()) loader_->Load(devices, [this] { ListLoaded(); });
}

void FleetWindow::ListLoaded() {
  const FleetTableModel& model = table_->Model();
  RememberList();
  table_->RefreshModelFilter();
  if (model.Rows() > 0) StartRun(RunKind::kIdentify, model.Targets());
  UpdateControls();
  // With devices to act on, the operator's next step is in the table, not in the Find range.
  if (model.Rows() > 0) table_->View()->setFocus();
}

void FleetWindow::Find() {
  if (Running()) return;
  std::string error;
  auto devices = devices_->RangeTargets(&error);
  if (!error.empty()) {
    ShowMessage(QString::fromStdString(error));
    return;
  }
  devices_->BeginScan(devices.size());
  StartRun(RunKind::kScan, std::move(devices));
}

void FleetWindow::AddDevice() {
  if (Running()) return;
  std::string error;
  const auto added = devices_->AddTarget(&error);
  if (added.empty()) {
    ShowMessage(QString::fromStdString(error));
    return;
  }
  table_->Model().Add(added.front());
  devices_->AddField()->clear();
  RememberList();
  StartRun(RunKind::kIdentify, added);
}

void FleetWindow::OpenList() {
  if (Running()) return;
  QString filter = Text(text::kListFilter);
  const QString path = choose_file_(this, FileDialogKind::kOpenList, &filter);
  if (path.isEmpty()) return;
  QString error;
  const auto devices = devices_->ReadList(path, &error);
  if (!devices) {
    ShowMessage(Text(text::kListError) + QStringLiteral(": ") + error);
    return;
  }
  SetList(*devices);
}

void FleetWindow::SaveList() {
  QString filter = Text(text::kListFilter);
  const QString path = choose_file_(this, FileDialogKind::kSaveList, &filter);
  if (path.isEmpty()) return;
  if (!WriteTextFile(path,
                     FormatDeviceList(table_->Model().Targets(), {"ostrel-fleet device list"}))) {
    ShowMessage(Text(text::kWriteFailed).arg(path));
  }
}

void FleetWindow::RemoveSelected() {
  if (Running()) return;
  const std::vector<int> rows = table_->SelectedRows();
  if (rows.empty()) return;
  table_->Model().RemoveRows(rows);
  RememberList();
  table_->RefreshModelFilter();
  table_->ShowDetails();
}

void FleetWindow::UpdateChecked() {
  if (Running() || !firmware_->Ready()) return;
  auto devices = table_->Model().CheckedTargets();
  if (devices.empty()) return;
  StartRun(RunKind::kUpdate, std::move(devices));
}

void FleetWindow::RetryFailed() {
  if (Running() || !firmware_->Ready()) return;
  auto devices = records_->DevicesToRetry(table_->Model());
  if (devices.empty()) {
    ShowMessage(Text(text::kNothingToRetry));
    return;
  }
  // As a re-run from a record: the devices of that run, with the file that run wrote.
  const std::string difference = firmware_->DifferenceFrom(records_->UpdateFile());
  if (!difference.empty()) {
    ShowMessage(Text(text::kRetryOtherFile).arg(FromUtf8(difference)));
    return;
  }
  StartRun(RunKind::kUpdate, std::move(devices));
}

void FleetWindow::IdentifyAgain() {
  if (Running() || table_->Model().Rows() == 0) return;
  StartRun(RunKind::kIdentify, table_->Model().Targets());
}

void FleetWindow::Stop() {
  if (run_ == RunKind::kNone) return;
  const bool at_once = host_.Stop();
  ShowMessage(Text(at_once ? text::kStoppingNow : text::kStopping));
}

void FleetWindow::Export() {
  QString filter = Text(text::kExportFilter);
  QString path = choose_file_(this, FileDialogKind::kExport, &filter);
  if (path.isEmpty()) return;
  if (!records_->Export(&path, filter, table_->Model().ExportRows())) {
    ShowMessage(Text(text::kWriteFailed).arg(path));
    return;
  }
  ShowMessage(Text(text::kExported).arg(QDir::toNativeSeparators(path)));
}

void FleetWindow::OpenReportsFolder() { open_folder_(records_->ReportsFolder()); }

void FleetWindow::CloseForTermination() {
  // A file dialog or question open on top holds its own loop, and with it the window.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(window);
    if (dialog != nullptr && dialog->isVisible()) dialog->reject();
  }
  closing_ = true;
  loader_->Complete();
  // A service manager that asks the window to end gets what Stop gives: no device is left
  // holding part of an image unless it takes longer than the grace, or asks again.
  if (Running() && ++terminations_ == 1 && options_.stop_grace.count() > 0) {
    if (!host_.Stopped()) Stop();
    QTimer::singleShot(options_.stop_grace, this, [this] {
      if (Running()) close();
    });
    return;
  }
  close();
}

void FleetWindow::closeEvent(QCloseEvent* event) {
  // A list half put in is remembered whole, and not identified.
  loader_->Complete();
  if (!Running()) {
    RememberList();
    event->accept();
    return;
  }
  if (run_ == RunKind::kUpdate && !closing_ && !confirm_(this, Text(text::kCloseQuestion))) {
    event->ignore();
    return;
  }
  // As Stop twice; the window closes once the run has ended and its record is written.
  closing_ = true;
  host_.StopNow();
  ShowMessage(Text(text::kStoppingNow));
  event->ignore();
}

}  // namespace ostrel
