// ostrel-screenshot: shows the dialog after a whole update against the simulator and saves
// a picture of it, to check the layout by eye; in Japanese when the locale is, as the program.
// With --about it pictures the About box opened over that dialog instead; with --changed-file,
// the dialog after an update whose file was written to while it was read.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "image/firmware_image.h"
#include "platform/update_settings.h"
#include "sim/device_simulator.h"
#include "status/locale_language.h"
#include "tests/support/event_pump.h"
#include "ui/about_dialog.h"
#include "ui/template_layout.h"
#include "ui/update_dialog.h"

namespace ostrel {
namespace {

constexpr uint32_t kDemoFileSize = 0x100000;

// A boot image of 1 MiB whose information block names a product and a version.
std::string WriteDemoFirmware(const QTemporaryDir& dir) {
  std::vector<char> bytes(kDemoFileSize, '\0');
  const uint32_t end =
      ImageLength(kDemoFileSize, SendSizeLimitFor(kDemoFileSize, FirmwarePart::kBoot).value_or(0));
  const std::string version = "V1300";
  const std::string product = "VEXO32K-BOOT";
  std::copy(version.begin(), version.end(), bytes.begin() + end - 245);
  std::copy(product.begin(), product.end(), bytes.begin() + end - 225);
  const std::string path = dir.filePath(QStringLiteral("demo-boot.bin")).toStdString();
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

bool WaitFor(const std::function<bool()>& condition) {
  return support::PumpEventsUntil(condition, std::chrono::seconds(60));
}

// The About box as F1 opens it: its own loop runs until the picture is taken.
bool SaveAbout(CUpdateDlg& dialog, const QString& output) {
  bool saved = false;
  QTimer::singleShot(100, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* about = qobject_cast<CAboutDlg*>(widget); about && about->isVisible()) {
        saved = about->grab().save(output, "PNG");
        about->accept();
      }
    }
  });
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QCoreApplication::sendEvent(&dialog, &f1);
  return saved;
}

enum class Picture { kUpdated, kAbout, kChangedFile };

int Run(const QString& output, Picture picture) {
  QTemporaryDir dir;
  if (!dir.isValid()) {
    std::fprintf(stderr, "ostrel-screenshot: no temporary folder\n");
    return 1;
  }
  SimOptions sim_options;
  sim_options.port = 0;
  sim_options.out_dir = dir.filePath(QStringLiteral("device")).toStdString();
  DeviceSimulator simulator(sim_options);
  if (!simulator.Start()) {
    std::fprintf(stderr, "ostrel-screenshot: simulator: %s\n", simulator.StartError().c_str());
    return 1;
  }

  // Read as the program reads it, so that the About box names a file that was read.
  const std::string settings_path = dir.filePath(QStringLiteral("update.ini")).toStdString();
  const std::string firmware_path = WriteDemoFirmware(dir);
  std::ofstream(settings_path) << "[UPDATE]\nTYPE=0\nBOOT=" << firmware_path
                               << "\nIPaddress=127.0.0.1\nPortNumber=" << simulator.Port() << "\n";
  CUpdateDlg dialog(settings_path);
  dialog.ApplySettings(ReadUpdateSettings(settings_path));
  dialog.SetSettingsFile(settings_path);
  const Language language =
      LanguageForLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  dialog.SetLanguage(language);
  dialog.show();

  auto* connect = FindControl<QPushButton>(dialog, control::kConnectButton);
  auto* update = FindControl<QPushButton>(dialog, control::kUpdateButton);
  auto* status = FindControl<QLabel>(dialog, control::kStatusLine);
  connect->click();
  if (!WaitFor([&] { return connect->isEnabled(); }) || !update->isEnabled()) {
    std::fprintf(stderr, "ostrel-screenshot: connect ended with \"%s\"\n",
                 status->text().toStdString().c_str());
    return 1;
  }
  const Status ending =
      picture == Picture::kChangedFile ? Status::kWriteFirmwareNotSent : Status::kUpdated;
  if (picture == Picture::kChangedFile) {
    dialog.SetBeforeImageRead(
        [&] { std::filesystem::resize_file(firmware_path, kDemoFileSize / 2); });
  }
  update->click();
  if (!WaitFor([&] { return connect->isEnabled(); }) ||
      !status->text().startsWith(
          QString::fromUtf8(StatusText(ending, language).value_or(std::string_view())))) {
    std::fprintf(stderr, "ostrel-screenshot: update ended with \"%s\"\n",
                 status->text().toStdString().c_str());
    return 1;
  }
  if (!(picture == Picture::kAbout ? SaveAbout(dialog, output)
                                   : dialog.grab().save(output, "PNG"))) {
    std::fprintf(stderr, "ostrel-screenshot: cannot write %s\n", output.toStdString().c_str());
    return 1;
  }
  std::printf("%s\n", output.toStdString().c_str());
  return 0;
}

}  // namespace
}  // namespace ostrel

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  using ostrel::Picture;
  const Picture picture = args.removeAll(QStringLiteral("--about")) > 0 ? Picture::kAbout
                          : args.removeAll(QStringLiteral("--changed-file")) > 0
                              ? Picture::kChangedFile
                              : Picture::kUpdated;
  return ostrel::Run(args.value(0, QStringLiteral("screenshot.png")), picture);
}
