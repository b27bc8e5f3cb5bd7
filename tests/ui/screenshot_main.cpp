// ostrel-screenshot: shows the dialog after a whole update against the simulator and saves
// a picture of it, to check the layout by eye; in Japanese when the locale is, as the program.
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "image/firmware_image.h"
#include "platform/update_settings.h"
#include "sim/device_simulator.h"
#include "status/locale_language.h"
#include "ui/template_layout.h"
#include "ui/update_dialog.h"

namespace ostrel {
namespace {

constexpr uint32_t kDemoFileSize = 0x100000;

// A boot image of 1 MiB whose information block names a product and a version.
std::string WriteDemoFirmware(const QTemporaryDir& dir) {
  std::vector<char> bytes(kDemoFileSize, '\0');
  const uint32_t end =
      ImageLength(kDemoFileSize, SendSizeLimitFor(kDemoFileSize, kPartBoot).value_or(0));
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
  QDeadlineTimer deadline(60000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

int Run(const QString& output) {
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

  UpdateSettings settings;
  settings.type = kPartBoot;
  settings.boot = WriteDemoFirmware(dir);
  settings.ip_address = "127.0.0.1";
  settings.port_number = std::to_string(simulator.Port());
  EngineOptions engine_options;
  engine_options.settings_path = dir.filePath(QStringLiteral("update.ini")).toStdString();
  CUpdateDlg dialog(std::move(engine_options));
  dialog.ApplySettings(settings);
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
  update->click();
  if (!WaitFor([&] { return connect->isEnabled(); }) ||
      status->text() !=
          QString::fromUtf8(
              StatusText(Code(Status::kUpdated), language).value_or(std::string_view()))) {
    std::fprintf(stderr, "ostrel-screenshot: update ended with \"%s\"\n",
                 status->text().toStdString().c_str());
    return 1;
  }
  if (!dialog.grab().save(output, "PNG")) {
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
  const QStringList args = QCoreApplication::arguments();
  return ostrel::Run(args.size() > 1 ? args.at(1) : QStringLiteral("screenshot.png"));
}
