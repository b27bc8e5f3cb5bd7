// The operator's window: part and file choice, connect, update; what it says is in
// update_dialog_texts.cpp.
#include "ui/update_dialog.h"

#include <QByteArray>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <utility>

#include "controller/device_settings.h"
#include "image/firmware_image.h"
#include "image/loaded_image.h"
#include "link/device_address.h"
#include "protocol/transfer_plan.h"
#include "status/image_fit_texts.h"
#include "status/outside_text.h"
#include "ui/about_dialog.h"
#include "ui/app_icon.h"
#include "ui/program_title.h"
#include "ui/qt_text.h"
#include "ui/template_layout.h"

namespace ostrel {
namespace {

constexpr int kProgressMaximum = 100;
constexpr const char* kAboutCommandText = "About(&A)...";
constexpr const char* kTemplateCaption = "Update Program";

constexpr Qt::WindowFlags kDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

QString ChooseFirmwareFile(QWidget* owner) {
  QFileDialog dialog(owner);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QStringLiteral("binary files (*.bin);;All Files (*.*)"));
  dialog.setDefaultSuffix(QStringLiteral("sdy"));
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

QString FromSetting(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string EnginePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

CUpdateDlg::CUpdateDlg(std::string settings_path, EngineOptions engine_options, QWidget* parent)
    : QDialog(parent, kDialogFlags),
      settings_path_(std::move(settings_path)),
      view_({.status = [this](Status status,
                              const DeviceReport& device) { OnStatus(status, device); },
             .progress = [this](int position) { progress_->setValue(position); },
             .status_text = [this](const QString& text) { status_line_->setText(text); },
             .finished = [this](const OperationOutcome& outcome) { OnFinished(outcome); }}),
      engine_(io_.Context(), view_, std::move(engine_options)),
      choose_file_(ChooseFirmwareFile) {
  ApplyTemplate(*this, kUpdateDialogSize, kUpdateDialogTemplate);
  setWindowTitle(QString::fromLatin1(kTemplateCaption));
  boot_radio_ = FindControl<QRadioButton>(*this, control::kBootRadio);
  program_radio_ = FindControl<QRadioButton>(*this, control::kProgramRadio);
  file_field_ = FindControl<QLineEdit>(*this, control::kFileField);
  select_button_ = FindControl<QPushButton>(*this, control::kSelectButton);
  connect_button_ = FindControl<QPushButton>(*this, control::kConnectButton);
  update_button_ = FindControl<QPushButton>(*this, control::kUpdateButton);
  file_product_ = FindControl<QLabel>(*this, control::kFileProductField);
  file_version_ = FindControl<QLabel>(*this, control::kFileVersionField);
  status_line_ = FindControl<QLabel>(*this, control::kStatusLine);
  device_product_ = FindControl<QLabel>(*this, control::kDeviceProductField);
  device_version_ = FindControl<QLabel>(*this, control::kDeviceVersionField);
  address_field_ = FindControl<QLabel>(*this, control::kAddressField);
  port_field_ = FindControl<QLabel>(*this, control::kPortField);
  progress_ = FindControl<QProgressBar>(*this, control::kProgressBar);

  connect(connect_button_, &QPushButton::clicked, this, &CUpdateDlg::OnConnect);
  connect(select_button_, &QPushButton::clicked, this, &CUpdateDlg::OnSelect);
  connect(update_button_, &QPushButton::clicked, this, &CUpdateDlg::OnUpdate);
  connect(boot_radio_, &QRadioButton::clicked, this, [this] { OnPart(FirmwarePart::kBoot); });
  connect(program_radio_, &QRadioButton::clicked, this, [this] { OnPart(FirmwarePart::kProgram); });
}

CUpdateDlg::~CUpdateDlg() { ShutdownEngine(); }

void CUpdateDlg::ApplySettings(const UpdateSettings& settings) {
  ignored_model_ = settings.ignored_model;
  // TYPE may hold any number; only boot, program and font name a version to ask for and a
  // command to write with.
  part_ = PartNumbered(settings.type);
  remembered_boot_path_ = FromSetting(settings.boot);
  remembered_program_path_ = FromSetting(settings.program);
  address_text_ = settings.ip_address;
  port_text_ = settings.port_number;
}

void CUpdateDlg::SetLanguage(Language language) { language_ = language; }

void CUpdateDlg::SetFileChooser(FileChooser chooser) { choose_file_ = std::move(chooser); }

void CUpdateDlg::SetBeforeImageRead(BeforeImageRead before_read) {
  before_read_ = std::move(before_read);
}

void CUpdateDlg::SetSettingsFile(std::optional<std::string> path) {
  settings_file_ = std::move(path);
}

void CUpdateDlg::Initialise() {
  if (initialised_) return;
  initialised_ = true;

  setWindowIcon(ApplicationIcon());
  setWindowTitle(ProgramTitle());

  QString candidate;
  if (part_ == FirmwarePart::kBoot) {
    boot_radio_->setChecked(true);
    candidate = remembered_boot_path_;
  } else if (part_ == FirmwarePart::kProgram) {
    program_radio_->setChecked(true);
    candidate = remembered_program_path_;
  }
  if (!candidate.isEmpty()) current_path_ = candidate;
  // A preset file fixes part and file for the whole run.
  saved_select_state_ = current_path_.isEmpty();
  if (!saved_select_state_) {
    ShowCurrentPath();
    boot_radio_->setEnabled(false);
    program_radio_->setEnabled(false);
    select_button_->setEnabled(false);
  }

  address_field_->setText(ByteText(address_text_));
  port_field_->setText(ByteText(port_text_));
  progress_->setRange(0, kProgressMaximum);
  progress_->setValue(0);

  InspectCurrentFile();
  ApplyUpdateRule();
  ApplyCaptions();
  update_button_->setEnabled(false);
  value2_.clear();
}

void CUpdateDlg::ShutdownEngine() {
  view_.Close();
  engine_.Close();
  shut_down_ = true;
}

EngineJob CUpdateDlg::Job() const {
  EngineJob job;
  job.part = part_;
  // Connect and Update send nothing unless both read as what they say.
  job.device_address = ParseStrictAddress(address_text_).value_or(0);
  job.device_port = ParseStrictPort(port_text_).value_or(0);
  job.value2_length = kValue2Length;
  job.device_hardware_address = hardware_address_;
  return job;
}

void CUpdateDlg::reject() {
  // While a connect or an update runs both are disabled and the dialog stays.
  if (update_button_->isEnabled() || connect_button_->isEnabled()) QDialog::reject();
}

void CUpdateDlg::done(int result) {
  QDialog::done(result);
  ShutdownEngine();
}

void CUpdateDlg::showEvent(QShowEvent* event) {
  Initialise();
  QDialog::showEvent(event);
}

void CUpdateDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter neither closes the dialog nor presses a button.
      event->accept();
      return;
    case Qt::Key_F1:
      ShowAbout();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void CUpdateDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QString::fromLatin1(kAboutCommandText), this, &CUpdateDlg::ShowAbout);
  menu.exec(event->globalPos());
}

void CUpdateDlg::ShowAbout() {
  CAboutDlg about(this);
  about.SetSettingsLine(
      settings_file_
          ? Utf8Text(TextIn(kSettingsFileText, language_)).arg(FromSetting(*settings_file_))
          : Utf8Text(TextIn(kSettingsDefaultsText, language_)));
  about.exec();
}

void CUpdateDlg::OnConnect() {
  DisableForRun();
  status_line_->setText(Utf8Text(TextIn(kConnectPressedText, language_)));
  device_product_->clear();
  device_version_->clear();
  if (shut_down_) {
    RestoreAfterRun();
    return;
  }
  // Without a part the version request would go out with no version key: it counts as a
  // request that cannot be sent, and the device is never touched.
  if (!part_) {
    OnStatus(Status::kGetVersionNotSent, {});
    return;
  }
  if (!DeviceSettingsAccepted()) return;
  engine_.Connect(Job());
}

bool CUpdateDlg::DeviceSettingsAccepted() {
  // Address and port as they were read at start; the rest as the file holds it now.
  UpdateSettings read = ReadUpdateSettings(settings_path_);
  read.ip_address = address_text_;
  read.port_number = port_text_;
  const DeviceSettings checked = CheckDeviceSettings(settings_path_, read);
  std::string problem = checked.problem;
  if (problem.empty() && !checked.address) {
    problem = settings_path_ + ": IPaddress is empty and names no device";
  }
  if (problem.empty()) {
    hardware_address_ = checked.hardware_address;
    return true;
  }
  // The value is quoted as the file holds it: every character of it shows.
  status_line_->setText(Utf8Text(DisplayText(problem) + "; nothing was sent"));
  RestoreAfterRun();
  return false;
}

void CUpdateDlg::OnUpdate() {
  DisableForRun();
  status_line_->setText(Utf8Text(TextIn(kUpdatePressedText, language_)));
  const QString path = file_field_->text();
  // Read once, here: the engine sends these bytes and never opens the file itself. An update
  // without a part (TYPE other than boot, program or font) reads nothing: there is no file of
  // such a part.
  const ImageLoad load =
      part_ ? LoadFirmwareImage(EnginePath(path), *part_, chosen_size_, before_read_) : ImageLoad{};
  // A file that is gone, or no longer an accepted image, is refused before the device is
  // touched; the device would otherwise be left in its update mode.
  if (!part_ || path.isEmpty() || load.problem == ImageProblem::kCannotOpen ||
      load.problem == ImageProblem::kSizeNotAccepted || load.problem == ImageProblem::kCannotRead) {
    // The system's reason follows the message on a line of its own: "Permission denied" is
    // no missing file, and the message alone would send the operator looking for one.
    ShowWithReason(Utf8Text(TextIn(kDataFileNotFoundText, language_)), load.system_error);
    // Nothing else would ever enable a button again, and Cancel would keep the dialog open.
    RestoreAfterRun();
    return;
  }
  // An image of another part, or of another model than the device last connected, would be
  // written over what the device needs; the operator reads why, and nothing is sent.
  if (const QString refusal = UpdateRefusal(load, *part_); !refusal.isEmpty()) {
    status_line_->setText(refusal);
    RestoreAfterRun();
    return;
  }
  if (shut_down_) {
    RestoreAfterRun();
    return;
  }
  if (!DeviceSettingsAccepted()) return;
  // A file whose size changed since it was chosen, or bytes read while the file was being
  // written, are no image the operator saw; the engine would refuse them with the
  // file-writing status alone, before the device is touched, and the operator would not learn
  // why.
  if (load.problem == ImageProblem::kSizeChanged ||
      load.problem == ImageProblem::kChangedWhileRead) {
    RefuseChangedFile(load, *part_);
    return;
  }
  EngineJob job = Job();
  if (load.image) {
    job.image = load.image;
    if (auto plan = PlanTransfer(load.image->bytes, load.image->part, identified_name_)) {
      job.plan = std::make_shared<const TransferPlan>(std::move(*plan));
    }
  }
  engine_.Update(std::move(job));
}

void CUpdateDlg::OnSelect() {
  file_field_->setText(choose_file_(this));
  current_path_ = file_field_->text();
  InspectCurrentFile();
  ApplyUpdateRule();
  RememberedPath(part_) = current_path_;
}

void CUpdateDlg::OnPart(FirmwarePart part) {
  part_ = part;
  current_path_ = RememberedPath(part_);
  ShowCurrentPath();
  InspectCurrentFile();
  ApplyUpdateRule();
}

void CUpdateDlg::ShowCurrentPath() { file_field_->setText(current_path_); }

void CUpdateDlg::InspectCurrentFile() {
  file_product_->clear();
  file_version_->clear();
  chosen_size_.reset();
  // The reason for the previous file goes with it; any other message stays.
  if (!file_refusal_.isEmpty() && status_line_->text() == file_refusal_) status_line_->clear();
  file_refusal_.clear();
  // Without a part a file is read as the program part's, as the dialog tells only boot from
  // the rest.
  const FirmwarePart part = part_.value_or(FirmwarePart::kProgram);
  const auto info = InspectImageFile(EnginePath(current_path_), part);
  if (!info) return;
  chosen_size_ = info->file_size;
  file_product_->setText(ByteText(info->product_name));
  file_version_->setText(ByteText(info->version_text));
  if (!IsReadableProduct(info->product_name)) {
    const auto likely = LikelyPartOfFile(EnginePath(current_path_), part);
    file_refusal_ = Utf8Text(NotOfPartText(part, likely, language_));
    status_line_->setText(file_refusal_);
  }
}

// A product name that is no text marks a file of another part: it does not enable Update.
void CUpdateDlg::ApplyUpdateRule() {
  update_button_->setEnabled(!file_product_->text().isEmpty() && file_refusal_.isEmpty());
}

void CUpdateDlg::DisableForRun() {
  select_button_->setEnabled(false);
  connect_button_->setEnabled(false);
  update_button_->setEnabled(false);
  // The part buttons change the part and file of the run in progress.
  boot_radio_->setEnabled(false);
  program_radio_->setEnabled(false);
}

void CUpdateDlg::RestoreAfterRun() {
  select_button_->setEnabled(saved_select_state_);
  boot_radio_->setEnabled(saved_select_state_);
  program_radio_->setEnabled(saved_select_state_);
  connect_button_->setEnabled(true);
}

QString& CUpdateDlg::RememberedPath(std::optional<FirmwarePart> part) {
  return part == FirmwarePart::kBoot ? remembered_boot_path_ : remembered_program_path_;
}

}  // namespace ostrel
