// The dialogs the fleet window asks through unless it is given others (as tests give theirs).
#pragma once

#include <QString>

class QWidget;

namespace ostrel {

enum class FileDialogKind { kFirmware, kFirmwareLibrary, kOpenList, kSaveList, kExport };

// The chosen path, empty when cancelled; `filter` as QFileDialog takes it, and the filter
// chosen written back to it.
QString ChooseWithDialog(QWidget* owner, FileDialogKind kind, QString* filter);
// Whether to go on: Yes or No, No the default.
bool ConfirmWithQuestion(QWidget* owner, const QString& question);
void OpenWithDesktop(const QString& folder);

}  // namespace ostrel
