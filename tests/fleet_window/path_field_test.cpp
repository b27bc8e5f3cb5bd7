// The firmware file's field keeps the file name in view however long the path and however
// narrow the window, in either language; the whole path is one hover or one click away.
#include <QFocusEvent>

#include "fleet_window/fleet_test_support.h"
#include "fleet_window/path_field.h"

namespace ostrel::fleettest {
namespace {

const QString kName = QStringLiteral("vexo32-program-V3.002.bin");

QString LongPath() {
  return QStringLiteral(
             "/srv/firmware/a-rather-long-folder-for-firmware-files/releases-2026/"
             "site-north/building-7/") +
         kName;
}

TEST(PathTail, KeepsWholeFoldersAndTheWholeFileNameAsFarAsTheyFit) {
  const QFontMetrics metrics(QApplication::font());
  const QString path = LongPath();
  EXPECT_EQ(PathTail(path, metrics, metrics.horizontalAdvance(path)), path);
  const QString tail = QStringLiteral("…/building-7/") + kName;
  EXPECT_EQ(PathTail(path, metrics, metrics.horizontalAdvance(tail)), tail);
  EXPECT_EQ(PathTail(path, metrics, metrics.horizontalAdvance(tail) - 1),
            QStringLiteral("…/") + kName);
  // Narrower than the file name: its end still shows.
  const QString cut = PathTail(path, metrics, metrics.horizontalAdvance(kName) / 2);
  EXPECT_TRUE(cut.startsWith(QStringLiteral("…"))) << cut.toStdString();
  EXPECT_TRUE(kName.endsWith(cut.mid(1))) << cut.toStdString();
}

class FileField : public FleetWindowFixture {};

TEST_F(FileField, ShowsTheFileNameInANarrowWindowInBothLanguages) {
  const QString path = LongPath();
  for (const Language language : {Language::kEnglish, Language::kJapanese}) {
    SCOPED_TRACE(static_cast<int>(language));
    Open(Options(), language);
    window_->Firmware().ChooseFirmware(FirmwarePart::kProgram, path);
    window_->resize(window_->minimumSizeHint().width(), 700);
    ASSERT_TRUE(WaitUntil([&] { return window_->Firmware().FileField()->text() != path; }));

    PathField& field = *window_->Firmware().FileField();
    EXPECT_EQ(field.Path(), path);
    EXPECT_EQ(field.toolTip(), path);
    EXPECT_TRUE(field.text().startsWith(QStringLiteral("…"))) << field.text().toStdString();
    EXPECT_TRUE(field.text().endsWith(QStringLiteral("/") + kName)) << field.text().toStdString();
    EXPECT_LE(field.fontMetrics().horizontalAdvance(field.text()), field.width());

    // With the focus the whole path is there to select; without it, its end again.
    QFocusEvent focus_in(QEvent::FocusIn);
    QApplication::sendEvent(&field, &focus_in);
    EXPECT_EQ(field.text(), path);
    QFocusEvent focus_out(QEvent::FocusOut);
    QApplication::sendEvent(&field, &focus_out);
    EXPECT_TRUE(field.text().endsWith(QStringLiteral("/") + kName)) << field.text().toStdString();
  }
}

}  // namespace
}  // namespace ostrel::fleettest
