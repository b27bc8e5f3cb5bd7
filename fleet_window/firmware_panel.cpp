// The "Firmware" group: the part, the file or firmware library chosen, what it holds, and
// which device models it fits.
#include "fleet_window/firmware_panel.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <set>

#include "fleet/run_texts.h"
#include "fleet_window/command_button.h"
#include "fleet_window/fleet_texts.h"
#include "fleet_window/path_field.h"
#include "fleet_window/window_text.h"
#include "image/device_models.h"
#include "protocol/transfer_plan.h"

namespace ostrel {

namespace text = fleet_text;

namespace {

// The part field's items, in this order.
struct PartItem {
  FirmwarePart part;
  LocalText text;
};
constexpr std::array<PartItem, kFirmwareParts.size()> kPartItems{{
    {FirmwarePart::kBoot, text::kPartBoot},
    {FirmwarePart::kProgram, text::kPartProgram},
    {FirmwarePart::kFont, text::kPartFont},
}};

int ItemOf(FirmwarePart part) {
  return static_cast<int>(std::ranges::find(kPartItems, part, &PartItem::part) -
                          kPartItems.begin());
}

}  // namespace

FirmwarePanel::FirmwarePanel(QWidget* parent)
    : QGroupBox(parent),
      choose_file_action_(MakeCommand(this)),
      choose_library_action_(MakeCommand(this)) {
  captions_.Caption(this, text::kFirmwareGroup);
  auto* layout = new QVBoxLayout(this);
  auto* file_row = new QHBoxLayout;
  auto* part_label = new QLabel(this);
  captions_.Caption(part_label, text::kPartLabel);
  part_field_ = new QComboBox(this);
  for (size_t item = 0; item < kPartItems.size(); ++item) part_field_->addItem(QString());
  part_field_->setCurrentIndex(ItemOf(FirmwarePart::kProgram));
  auto* file_label = new QLabel(this);
  captions_.Caption(file_label, text::kFileLabel);
  file_field_ = new PathField(this);
  file_row->addWidget(part_label);
  file_row->addWidget(part_field_);
  file_row->addWidget(file_label);
  file_row->addWidget(file_field_, 1);
  layout->addLayout(file_row);
  file_info_ = new QLabel(this);
  file_info_->setTextFormat(Qt::PlainText);
  file_info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(file_info_);
  buttons_ = {CommandButton(choose_file_action_, "choose_file", this),
              CommandButton(choose_library_action_, "choose_library", this)};
  for (QWidget* button : buttons_) file_row->addWidget(button);
  connect(part_field_, &QComboBox::currentIndexChanged, this, [this](int) { InspectAgain(); });
}

void FirmwarePanel::ApplyTexts(Language language) {
  language_ = language;
  captions_.Apply(language);
  for (const PartItem& item : kPartItems) {
    part_field_->setItemText(ItemOf(item.part), Local(item.text, language));
  }
  NameCommand(choose_file_action_, Local(text::kChooseFile, language));
  NameCommand(choose_library_action_, Local(text::kChooseLibrary, language));
  ShowFileInfo();
}

// The part is locked along with the two commands because changing it reloads the firmware and
// replaces the current choice.
void FirmwarePanel::SetIdle(bool idle) {
  choose_file_action_->setEnabled(idle);
  choose_library_action_->setEnabled(idle);
  part_field_->setEnabled(idle);
}

std::vector<QWidget*> FirmwarePanel::Fields() const { return {part_field_, file_field_}; }

FirmwarePart FirmwarePanel::ChosenPart() const {
  // The field always holds its items, and one of them is current.
  const int item =
      std::clamp(part_field_->currentIndex(), 0, static_cast<int>(kPartItems.size()) - 1);
  return kPartItems[static_cast<size_t>(item)].part;
}

void FirmwarePanel::ChooseFirmware(FirmwarePart part, const QString& path) {
  ShowChosen(part, path);
  firmware_ = InspectFirmware(path.toStdString(), part);
  library_chosen_ = false;
  library_.reset();
  run_file_.reset();
  if (firmware_.accepted) run_file_ = records::DescribeRunFile(*firmware_.image);
  ShowFileInfo();
  emit chosen();
}

void FirmwarePanel::ChooseLibrary(FirmwarePart part, const QString& folder) {
  ShowChosen(part, folder);
  firmware_ = {};
  const LibraryLoad load = LoadFirmwareLibrary(folder.toStdString(), part);
  library_chosen_ = true;
  library_ = load.library;
  library_refusal_ = load.refusal;
  run_file_.reset();
  if (library_) run_file_ = records::DescribeRunLibrary(*library_);
  ShowFileInfo();
  emit chosen();
}

// Inspection depends on the part, so the same path is read afresh for the new one. Before anything
// has been chosen there is nothing to read.
void FirmwarePanel::InspectAgain() {
  if (path_.isEmpty()) return;
  if (library_chosen_) {
    ChooseLibrary(ChosenPart(), path_);
  } else {
    // path_ is passed by reference and assigned to itself in ShowChosen, which QString allows.
    ChooseFirmware(ChosenPart(), path_);
  }
}

// The part field follows a file or folder chosen for a part, without the choice it would set off.
void FirmwarePanel::ShowChosen(FirmwarePart part, const QString& path) {
  if (part_field_->currentIndex() != ItemOf(part)) {
    const QSignalBlocker quiet(part_field_);
    part_field_->setCurrentIndex(ItemOf(part));
  }
  path_ = path;
  file_field_->SetPath(path);
}

std::optional<RecordedFile> FirmwarePanel::Recorded() const {
  if (!run_file_) return std::nullopt;
  RecordedFile file{run_file_->part, run_file_->size, run_file_->sha256};
  if (library_) {
    file.from_library = true;
    file.library_folder = run_file_->path;
    file.library = LibraryFiles();
  }
  return file;
}

std::string FirmwarePanel::DifferenceFrom(const std::optional<RecordedFile>& recorded) const {
  if (!run_file_) return {};
  return library_
             ? RecordedLibraryDifference(recorded, run_file_->part, run_file_->path, LibraryFiles())
             : RecordedFileDifference(recorded, run_file_->part, run_file_->size,
                                      run_file_->sha256);
}

std::vector<std::pair<std::string, std::string>> FirmwarePanel::LibraryFiles() const {
  std::vector<std::pair<std::string, std::string>> files;
  if (library_) {
    for (const LibraryFile& file : library_->files) files.emplace_back(file.name, file.sha256);
  }
  return files;
}

bool FirmwarePanel::FitsModel(const std::string& name, bool allow_other_model,
                              bool ignored_model) const {
  if (library_chosen_) {
    // A library that failed to load has no file for any model. allow_other_model plays no part in
    // this branch, since the file is looked up by the model's name.
    const LibraryFile* file = library_ ? library_->For(name) : nullptr;
    return file != nullptr && DeviceMatches(ignored_model, name) &&
           PlanTransfer(file->image->bytes, library_->part, name).has_value();
  }
  if (!firmware_.accepted || !firmware_.image) return false;
  if (!DeviceMatches(ignored_model, name)) return false;
  // Allowing another model lifts only this check; the device match above and the transfer plan
  // below still have to pass.
  if (!allow_other_model && FitOf(firmware_.product, name) == ProductFit::kOtherModel) {
    return false;
  }
  // The same question the run asks before it writes: is there a plan for this model at all.
  return PlanTransfer(firmware_.image->bytes, firmware_.part, name).has_value();
}

// The facts are partly live: `fits` reads the panel when it is called, so it must not outlive the
// panel and follows a later choice. The library lookups below hold their own copy of library_ and
// keep answering for the library chosen now.
FileFacts FirmwarePanel::Facts(bool allow_other_model, bool ignored_model) const {
  FileFacts facts;
  facts.accepted = Ready();
  // ChooseLibrary resets firmware_, so for a library the versions come from version_for, model by
  // model.
  facts.version = firmware_.version;
  facts.fits = [this, allow_other_model, ignored_model](const std::string& name) {
    return FitsModel(name, allow_other_model, ignored_model);
  };
  if (library_) {
    facts.version_for = [library = library_](const std::string& name) {
      // A model without a file gets an empty version.
      const LibraryFile* file = library->For(name);
      return file != nullptr ? file->version : std::string();
    };
    // A model the update never takes stays "other model", whatever the library holds.
    facts.lacks_file = [library = library_, ignored_model](const std::string& name) {
      return library->For(name) == nullptr && DeviceMatches(ignored_model, name);
    };
  }
  return facts;
}

void FirmwarePanel::ShowFileInfo() {
  if (path_.isEmpty()) {
    file_info_->setText(Local(text::kNoFile, language_));
    file_info_->setToolTip({});
    return;
  }
  if (library_chosen_) {
    ShowLibraryInfo();
    return;
  }
  const QString size =
      firmware_.file_size ? QString::number(*firmware_.file_size) : QStringLiteral("?");
  if (firmware_.accepted) {
    // The version's trailing blank is part of how the file spells it, not of what it says; a
    // version that is no text is said in the window's language.
    const bool unknown = std::ranges::find(firmware_.warnings, FileCause::kVersionNotText) !=
                         firmware_.warnings.end();
    QString info = Local(text::kFileAccepted, language_)
                       .arg(FleetTableModel::DeviceText(firmware_.product),
                            unknown ? Local(text::kUnknownVersion, language_)
                                    : FleetTableModel::DeviceText(firmware_.version).trimmed(),
                            size);
    for (const FileCause warning : firmware_.warnings)
      info += QStringLiteral("; ") + FromUtf8(FileReasonText(FileReason(warning), language_));
    file_info_->setText(info);
  } else {
    const QString reason =
        firmware_.refusal ? FromUtf8(FileReasonText(*firmware_.refusal, language_)) : QString();
    file_info_->setText(firmware_.file_size ? Local(text::kFileRefused, language_).arg(size, reason)
                                            : Local(text::kFileUnreadable, language_).arg(reason));
  }
  file_info_->setToolTip(run_file_ ? QStringLiteral("SHA-256 ") +
                                         QString::fromStdString(run_file_->sha256)
                                   : QString());
}

void FirmwarePanel::ShowLibraryInfo() {
  if (!library_) {
    const QString reason =
        library_refusal_ ? FromUtf8(FileReasonText(*library_refusal_, language_)) : QString();
    file_info_->setText(Local(text::kLibraryRefused, language_).arg(reason));
    file_info_->setToolTip({});
    return;
  }
  std::set<std::string> models;
  QStringList files;
  for (const LibraryFile& file : library_->files) {
    models.insert(file.model);
    files << FromUtf8(file.name) + QStringLiteral("  ") + FromUtf8(file.model) +
                 QStringLiteral("  ") + FleetTableModel::DeviceText(file.version).trimmed() +
                 QStringLiteral("  ") + QString::fromStdString(file.sha256) +
                 (library_->IsNewest(file) ? QString() : Local(text::kOlderFile, language_));
  }
  for (const LeftOutFile& left : library_->left_out) {
    files << FromUtf8(left.name) + QStringLiteral(": ") +
                 FromUtf8(FileReasonText(left.reason, language_));
  }
  file_info_->setText(Local(text::kLibraryAccepted, language_)
                          .arg(library_->files.size())
                          .arg(models.size())
                          .arg(library_->left_out.size()));
  file_info_->setToolTip(files.join(QLatin1Char('\n')).toHtmlEscaped());
}

}  // namespace ostrel
