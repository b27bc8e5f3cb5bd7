// The "Firmware" group: the part, the file or firmware library chosen, what it holds, and
// which device models it fits.
#pragma once

#include <QGroupBox>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fleet/firmware_library.h"
#include "fleet/image_inspection.h"
#include "fleet/rerun.h"
#include "fleet_window/captions.h"
#include "fleet_window/fleet_table_model.h"
#include "records/run_file.h"

class QAction;
class QComboBox;
class QLabel;

namespace ostrel {

class PathField;

class FirmwarePanel final : public QGroupBox {
  Q_OBJECT

 public:
  explicit FirmwarePanel(QWidget* parent);

  void ApplyTexts(Language language);
  void SetIdle(bool idle);

  // The file, inspected as `inspect` does.
  void ChooseFirmware(FirmwarePart part, const QString& path);
  // A folder of firmware files in place of one file: each device is given its model's newest.
  void ChooseLibrary(FirmwarePart part, const QString& folder);

  FirmwarePart ChosenPart() const;
  // A file or folder chosen, whether or not accepted.
  bool Chosen() const { return !path_.isEmpty(); }
  // A file accepted, or a library chosen: an update has something to write.
  bool Ready() const { return library_chosen_ ? library_ != nullptr : firmware_.accepted; }
  const InspectReport& Report() const { return firmware_; }
  const std::shared_ptr<const FirmwareLibrary>& Library() const { return library_; }
  // How a record names what is chosen; none while nothing is accepted.
  const std::optional<records::RunFile>& RunFile() const { return run_file_; }
  // What an update begun now writes, as a re-run from its record compares it.
  std::optional<RecordedFile> Recorded() const;
  // Why a re-run of an update that wrote `recorded` would write something else; empty if not.
  std::string DifferenceFrom(const std::optional<RecordedFile>& recorded) const;
  // How the table classifies each device against what is chosen.
  FileFacts Facts(bool allow_other_model, bool ignored_model) const;

  PathField* FileField() const { return file_field_; }
  QLabel* FileInfo() const { return file_info_; }
  QAction* ChooseFileAction() const { return choose_file_action_; }
  QAction* ChooseLibraryAction() const { return choose_library_action_; }
  // In the order the focus moves through them.
  std::vector<QWidget*> Fields() const;
  std::vector<QWidget*> Buttons() const { return buttons_; }

 signals:
  // A file or folder chosen, or inspected again for another part.
  void chosen();

 private:
  // The chosen library's files by name and SHA-256, as a record names them.
  std::vector<std::pair<std::string, std::string>> LibraryFiles() const;
  bool FitsModel(const std::string& name, bool allow_other_model, bool ignored_model) const;
  void ShowChosen(FirmwarePart part, const QString& path);
  void ShowFileInfo();
  void ShowLibraryInfo();
  // The part switched: the same file or folder, inspected again for the new part.
  void InspectAgain();

  Captions captions_;
  Language language_ = Language::kEnglish;
  QComboBox* part_field_;
  PathField* file_field_;
  QLabel* file_info_;
  QAction* choose_file_action_;
  QAction* choose_library_action_;
  std::vector<QWidget*> buttons_;

  QString path_;
  InspectReport firmware_;
  // With a library chosen: the library, or why the folder was refused.
  bool library_chosen_ = false;
  std::shared_ptr<const FirmwareLibrary> library_;
  std::optional<FileReason> library_refusal_;
  std::optional<records::RunFile> run_file_;
};

}  // namespace ostrel
