// The dialogs the fleet window asks through unless it is given others (as tests give theirs).
#include "fleet_window/window_dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace ostrel {

QString ChooseWithDialog(QWidget* owner, FileDialogKind kind, QString* filter) {
  switch (kind) {
    case FileDialogKind::kFirmware:
      return QFileDialog::getOpenFileName(owner, {}, {}, *filter, filter);
    case FileDialogKind::kFirmwareLibrary:
      return QFileDialog::getExistingDirectory(owner);
    case FileDialogKind::kOpenList:
      return QFileDialog::getOpenFileName(owner, {}, {}, *filter, filter);
    case FileDialogKind::kSaveList:
    case FileDialogKind::kExport:
      return QFileDialog::getSaveFileName(owner, {}, {}, *filter, filter);
  }
  return {};
}

bool ConfirmWithQuestion(QWidget* owner, const QString& question) {
  // Plain text: the question names no device, but a message box guesses at markup otherwise.
  QMessageBox box(QMessageBox::Warning, owner->windowTitle(), question,
                  QMessageBox::Yes | QMessageBox::No, owner);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void OpenWithDesktop(const QString& folder) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace ostrel
