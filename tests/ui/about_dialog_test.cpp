// The About box: its lines, its closing, and how the update dialog opens it.
#include "ui/about_dialog.h"

#include <QTimer>

#include "ui_test_support.h"
#include "version_info.h"

namespace ostrel::uitest {
namespace {

// Never aimed at the default device address, though nothing here connects.
void ApplyLoopback(CUpdateDlg& dialog) {
  UpdateSettings settings;
  settings.ip_address = "127.0.0.1";
  dialog.ApplySettings(settings);
}

QString LineText(const CAboutDlg& about, int id) {
  auto* label = FindControl<QLabel>(about, id);
  return label ? label->text() : QString();
}

TEST(AboutDialog, ShowsTheWindowTitleTheCopyrightAndTheRightsLine) {
  CUpdateDlg dialog;
  ApplyLoopback(dialog);
  dialog.Initialise();
  CAboutDlg about(&dialog);
  EXPECT_EQ(LineText(about, control::kAboutTitleLine), dialog.windowTitle());
  EXPECT_EQ(LineText(about, control::kAboutCopyrightLine),
            QString::fromUtf8(version::kLegalCopyright));
  auto* rights = about.findChild<QLabel*>("rightsLine");
  ASSERT_NE(rights, nullptr);
  EXPECT_EQ(rights->text(), QStringLiteral("All Rights Reserved."));
  EXPECT_EQ(about.minimumSize(), about.maximumSize());
  EXPECT_FALSE(about.windowIcon().isNull());
}

TEST(AboutDialog, OkIsTheDefaultButtonAndCloses) {
  CAboutDlg about;
  about.show();
  auto* ok = FindControl<QPushButton>(about, control::kAboutOk);
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->isDefault());
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
  EXPECT_EQ(about.result(), QDialog::Accepted);
}

// F1 stands in for the system menu's About command; the box opens modally over the dialog.
TEST(AboutDialog, F1OnTheUpdateDialogOpensItModally) {
  CUpdateDlg dialog;
  ApplyLoopback(dialog);
  dialog.Initialise();
  QString seen_title;
  bool modal = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* about = qobject_cast<CAboutDlg*>(widget); about && about->isVisible()) {
        seen_title = LineText(*about, control::kAboutTitleLine);
        modal = about->isModal();
        about->accept();
      }
    }
  });
  QTest::keyClick(&dialog, Qt::Key_F1);
  EXPECT_EQ(seen_title, dialog.windowTitle());
  EXPECT_TRUE(modal);
}

}  // namespace
}  // namespace ostrel::uitest
