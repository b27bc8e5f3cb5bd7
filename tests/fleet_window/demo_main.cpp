// ostrel-fleet-demo: the simulated site of tests/fleet_window/demo_site.h.
//   ostrel-fleet-demo --serve DIR      serves the site until SIGINT or SIGTERM, after writing
//                                      DIR/site.txt, DIR/demo-program.bin and DIR/update.ini
//                                      and printing "ready"  (what `scripts/run fleet` opens)
//   ostrel-fleet-demo --serve-mixed DIR  the same for the mixed site, with DIR/library in place
//                                      of the program file  (`scripts/run fleet --mixed`)
//   ostrel-fleet-demo --screenshot OUT identifies and updates the site in the fleet window and
//                                      saves a picture of it, in the locale's language
//                                      (what `scripts/screenshot fleet` makes)
#include <signal.h>

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "fleet/device_list.h"
#include "fleet_window/fleet_window.h"
#include "status/locale_language.h"
#include "tests/fleet_window/demo_site.h"
#include "tests/support/event_pump.h"

namespace ostrel {
namespace {

int Serve(const std::string& folder, bool mixed) {
  // Blocked before any thread starts, so that every thread leaves them to sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  SimFleet site;
  if (!site.Start(mixed ? demo::MixedSiteDevices(folder) : demo::SiteDevices(folder))) {
    std::fprintf(stderr, "ostrel-fleet-demo: %s\n", site.StartError().c_str());
    return 1;
  }
  if (mixed) {
    demo::WriteMixedLibrary(folder);
  } else {
    demo::WriteDemoFirmware(folder);
  }
  std::ofstream(folder + "/site.txt")
      << FormatDeviceList(demo::SiteList(site), {"the simulated site of scripts/run fleet"});
  // Only Vexo32-K is a model accepted for update unless every model is.
  std::ofstream(folder + "/update.ini") << "[UPDATE]\nTYPE=1\nIPaddress=127.0.0.1\n"
                                        << (mixed ? "IgnoredModel=1\n" : "");
  for (size_t i = 0; i < site.Size(); ++i) std::printf("device %s\n", site.Endpoint(i).c_str());
  std::printf("ready\n");
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop_signals, &received);
  site.Stop();
  return 0;
}

bool WaitFor(const std::function<bool()>& condition) {
  return support::PumpEventsUntil(condition, std::chrono::seconds(120));
}

int Screenshot(const QString& output) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  SimFleet site;
  if (!site.Start(demo::SiteDevices(folder))) {
    std::fprintf(stderr, "ostrel-fleet-demo: %s\n", site.StartError().c_str());
    return 1;
  }
  const std::string firmware = demo::WriteDemoFirmware(folder);
  FleetWindowOptions options;
  options.reports_folder = folder + "/reports";
  options.range = QStringLiteral("127.0.0.0/24");
  FleetWindow window(std::move(options));
  window.SetLanguage(
      LanguageForLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
  window.Firmware().ChooseFirmware(FirmwarePart::kProgram, QString::fromStdString(firmware));
  window.show();
  window.SetList(demo::SiteList(site));
  if (!WaitFor([&] { return !window.Running(); })) return 1;
  // The update's guards set as a careful operator would; the refusal comes after the canaries.
  window.Controls().CanaryField()->setValue(2);
  window.Controls().MaxFailuresField()->setValue(3);
  window.UpdateChecked();
  if (!WaitFor([&] { return !window.Running(); })) return 1;
  // The device whose reply said nothing, with its warning in the details pane; the one that
  // refused shows its error in the table.
  const int lenient = window.Table().Model().RowOf(site.Endpoint(demo::kLenientDevice));
  const QModelIndex shown =
      window.Table().Filter().mapFromSource(window.Table().Model().index(lenient, 0));
  window.Table().View()->selectionModel()->setCurrentIndex(
      shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QCoreApplication::processEvents();
  if (!window.grab().save(output, "PNG")) {
    std::fprintf(stderr, "ostrel-fleet-demo: cannot write %s\n", output.toStdString().c_str());
    return 1;
  }
  std::printf("%s\n", output.toStdString().c_str());
  return 0;
}

}  // namespace
}  // namespace ostrel

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "--serve" || mode == "--serve-mixed") {
    return ostrel::Serve(argv[2], mode == "--serve-mixed");
  }
  if (mode == "--screenshot") {
    QApplication app(argc, argv);
    return ostrel::Screenshot(QString::fromLocal8Bit(argv[2]));
  }
  std::fputs("usage: ostrel-fleet-demo --serve DIR | --serve-mixed DIR | --screenshot OUT.png\n",
             stderr);
  return 100;
}
