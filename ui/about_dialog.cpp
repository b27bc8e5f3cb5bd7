/*
 * Builds a fixed-size About box from a layout template, then fills in its texts and makes OK close
 * it as accepted. The settings line is filled separately, through SetSettingsLine.
 */
#include "ui/about_dialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "ui/app_icon.h"
#include "ui/program_title.h"
#include "ui/template_layout.h"
#include "version_info.h"

namespace ostrel {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  ApplyTemplate(*this, kAboutDialogSize, kAboutDialogTemplate);
  setWindowTitle(QStringLiteral("About Update Program"));
  setWindowIcon(ApplicationIcon());
  // The controls are looked up by identifier, so this must follow ApplyTemplate.
  FindControl<QLabel>(*this, control::kAboutTitleLine)->setText(ProgramTitle());
  FindControl<QLabel>(*this, control::kAboutCopyrightLine)
      ->setText(QString::fromUtf8(version::kLegalCopyright));
  auto* ok = FindControl<QPushButton>(*this, control::kAboutOk);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  ok->setFocus();
}

void CAboutDlg::SetSettingsLine(const QString& text) {
  // A direct child label with this object name must already exist, as the result is used
  // unchecked.
  auto* line = findChild<QLabel*>(QStringLiteral("settingsLine"), Qt::FindDirectChildrenOnly);
  // Shortening uses the label's width at this moment; a later change of width or font needs
  // another call.
  line->setText(line->fontMetrics().elidedText(text, Qt::ElideMiddle, line->width()));
  line->setToolTip(text);
}

}  // namespace ostrel
