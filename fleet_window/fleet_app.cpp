// ostrel-fleet's start: options, update.ini, the folders of its records and its last list.
#include "fleet_window/fleet_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "controller/device_settings.h"
#include "fleet/device_list.h"
#include "fleet_window/fleet_window.h"
#include "fleet_window/scan_range.h"
#include "fleet_window/startup_options.h"
#include "image/firmware_image.h"
#include "platform/single_instance.h"
#include "platform/termination_watch.h"
#include "platform/update_settings.h"
#include "status/locale_language.h"
#include "status/outside_text.h"
#include "version_info.h"

namespace ostrel {
namespace {

// Turns the command line, update.ini and a device list into the options of one FleetWindow and
// runs it until it closes. Arguments, settings and a list named on the command line are checked
// before QApplication exists, so a mistake in them ends on stderr with an exit status and opens no
// window. The list remembered from an earlier session goes through the same ReadList, but a
// failure there only leaves the table empty. The window is then given its language, part and
// firmware before it is shown, and its devices after.
std::string AppFolder(QStandardPaths::StandardLocation location) {
  // Generic locations follow XDG_DATA_HOME and XDG_CONFIG_HOME; the folder is the one the
  // whole program family shares.
  return (QStandardPaths::writableLocation(location) + QStringLiteral("/ostrel-update"))
      .toStdString();
}

// Takes the overload that reports through an error code instead of throwing; on failure "." still
// gives SettingsPathIn a relative folder to work with.
std::string CurrentDirectory() {
  std::error_code error;
  const auto directory = std::filesystem::current_path(error);
  return error ? std::string(".") : directory.string();
}

int UsageError(const std::string& problem) {
  // The problem may quote a list line or an option as given: every character of it shows.
  std::fprintf(stderr, "ostrel-fleet: %s\nRun with --help for more information.\n",
               DisplayText(problem).c_str());
  return kFleetUsageExit;
}

// Either returns the devices and leaves *error alone, or returns nothing and sets *error to a
// message that begins with the path when reading fails or a device is repeated.
std::optional<std::vector<DeviceTarget>> ReadList(const std::string& path, uint16_t port,
                                                  std::string* error) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    *error = path + ": cannot be read";
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  auto list = ParseDeviceList(
      std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), path, port);
  // Duplicates are looked for only in a list that parsed, so a parse error is the one reported.
  if (list.error.empty()) {
    const std::string duplicate = FindDuplicate(list.devices);
    if (!duplicate.empty()) list.error = path + ": " + duplicate + " is listed twice";
  }
  if (!list.error.empty()) {
    *error = list.error;
    return std::nullopt;
  }
  return list.devices;
}

}  // namespace

std::string ReportsFolder() { return AppFolder(QStandardPaths::GenericDataLocation) + "/reports"; }

std::string RememberedListPath() {
  return AppFolder(QStandardPaths::GenericConfigLocation) + "/fleet-devices.txt";
}

QString GuessScanRange() {
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    const auto flags = interface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack)) {
      continue;
    }
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
      if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
      return QString::fromStdString(ScanRangeFor(entry.ip().toIPv4Address(), entry.prefixLength()));
    }
  }
  return {};
}

int RunFleetApp(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const FleetStartup startup = ParseFleetStartup(args);
  if (startup.help) {
    std::fputs(FleetUsage().c_str(), stdout);
    return EXIT_SUCCESS;
  }
  if (startup.version) {
    std::printf("ostrel-fleet %s\n", version::kFileVersion);
    return EXIT_SUCCESS;
  }
  if (!startup.error.empty()) return UsageError(startup.error);

  const std::string settings_path = SettingsPathIn(CurrentDirectory());
  // Checked before any window opens, as a list is: every request takes these values.
  const UpdateSettings settings = ReadUpdateSettings(settings_path);
  const DeviceSettings device_settings = CheckDeviceSettings(settings_path, settings);
  if (!device_settings.problem.empty()) {
    return UsageError(device_settings.problem + "; nothing was sent");
  }
  const uint16_t port = device_settings.port;

  // The list is checked before any window opens: a script that names a wrong one learns so.
  std::vector<DeviceTarget> devices;
  if (startup.devices_file) {
    std::string error;
    auto list = ReadList(*startup.devices_file, port, &error);
    if (!list) return UsageError(error);
    devices = std::move(*list);
  }

  ProvideRuntimeDirectory("ostrel-fleet");
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ostrel-fleet"));
  QApplication::setDesktopFileName(QStringLiteral("ostrel-fleet"));

  FleetWindowOptions options;
  options.hardware_address = device_settings.hardware_address;
  options.settings_file = settings_path;
  options.ignored_model = settings.ignored_model;
  options.default_port = port;
  options.reports_folder = ReportsFolder();
  options.remembered_list = RememberedListPath();
  options.range = startup.range ? QString::fromStdString(*startup.range) : GuessScanRange();
  if (startup.stop_grace_s) options.stop_grace = std::chrono::seconds(*startup.stop_grace_s);
  if (!startup.devices_file && std::filesystem::exists(options.remembered_list)) {
    std::string ignored;
    if (auto list = ReadList(options.remembered_list, port, &ignored)) devices = std::move(*list);
  }

  FleetWindow window(std::move(options));
  window.SetLanguage(
      LanguageForLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
  if (startup.parallel) window.Controls().SetParallel(*startup.parallel);
  // A TYPE that names no part starts on the program part, as the window has no empty choice.
  const FirmwarePart part =
      startup.part.value_or(PartNumbered(settings.type).value_or(FirmwarePart::kProgram));
  if (startup.firmware_dir) {
    window.Firmware().ChooseLibrary(part, QString::fromStdString(*startup.firmware_dir));
  } else {
    std::string file = startup.file.value_or("");
    if (file.empty())
      file = part == FirmwarePart::kBoot      ? settings.boot
             : part == FirmwarePart::kProgram ? settings.program
                                              : "";
    if (!file.empty()) window.Firmware().ChooseFirmware(part, QString::fromStdString(file));
  }
  // Stops the run as Stop does, writes its record and closes, without asking.
  const TerminationWatch termination([&window] {
    QMetaObject::invokeMethod(&window, [&window] { window.CloseForTermination(); });
  });
  window.show();
  if (!devices.empty()) window.SetList(devices);
  return application.exec();
}

}  // namespace ostrel
