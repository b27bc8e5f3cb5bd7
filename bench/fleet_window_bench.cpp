// The fleet window while 256 simulated devices are updated at once: how long the window's
// event loop is ever kept from turning, the GUI thread's CPU time a second, and how often the
// table repaints. Goal: no gap over 50 ms.
//
//   fleet_window_bench [path-to-ostrel-devsim]
//
// The devices are one simulator process of their own (ostrel-devsim --devices 256), so that the
// GUI thread shares the machine with them as it would with a real site's network, and none of
// their CPU time is this process's. The simulator here answers every frame at once: this is
// the window under the heaviest stream of reports the I/O thread can produce.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/child_simulator.h"
#include "bench/process_usage.h"
#include "fleet_window/fleet_window.h"
#include "image/firmware_image.h"
#include "tests/support/engine_harness.h"

namespace ostrel::bench {
namespace {

constexpr size_t kDevices = 256;
constexpr uint32_t kImageSize = 0x100000;  // one request per device

std::string WriteFirmware(const QTemporaryDir& dir) {
  const std::string path = dir.filePath(QStringLiteral("program.bin")).toStdString();
  support::WriteFile(path, support::ProgramImage(kImageSize));
  return path;
}

// Runs the event loop as the program does, blocking between events, until the condition holds:
// a busy loop of processEvents() would itself be the GUI thread's CPU time.
bool PumpUntil(const std::function<bool()>& condition, int limit_ms) {
  QEventLoop loop;
  QTimer check;
  check.setInterval(50);
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (condition()) loop.quit();
  });
  QTimer::singleShot(limit_ms, &loop, [&] { loop.exit(1); });
  check.start();
  return condition() || loop.exec() == 0;
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

int Run(const std::string& simulator_path) {
  QTemporaryDir dir;
  const ChildSimulator sims(simulator_path, dir.filePath(QStringLiteral("devices")).toStdString(),
                            kDevices);
  std::vector<DeviceTarget> targets;
  for (const uint16_t port : sims.ports()) targets.push_back({support::kLoopback, port, {}});

  FleetWindowOptions options;
  options.reports_folder = dir.filePath(QStringLiteral("reports")).toStdString();
  FleetWindow window(std::move(options));
  window.ChooseFirmware(kPartProgram, QString::fromStdString(WriteFirmware(dir)));
  window.SetParallel(static_cast<int>(kDevices));
  window.show();
  window.SetList(targets);
  if (!PumpUntil([&] { return !window.Running(); }, 120000))
    throw std::runtime_error("identify hung");
  if (window.Model().CheckedCount() != static_cast<int>(kDevices)) {
    throw std::runtime_error("not every device was identified and checked");
  }

  // The measures: a 5 ms heartbeat's longest gap, the longest stretch the loop was awake.
  double longest_gap_ms = 0;
  double longest_busy_ms = 0;
  QElapsedTimer clock;
  clock.start();
  qint64 last_beat = -1;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  heartbeat.setInterval(5);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (last_beat >= 0) longest_gap_ms = std::max(longest_gap_ms, (now - last_beat) / 1e6);
    last_beat = now;
  });
  qint64 awake_at = -1;
  auto* dispatcher = QAbstractEventDispatcher::instance();
  QObject::connect(dispatcher, &QAbstractEventDispatcher::awake,
                   [&] { awake_at = clock.nsecsElapsed(); });
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
    if (awake_at >= 0)
      longest_busy_ms = std::max(longest_busy_ms, (clock.nsecsElapsed() - awake_at) / 1e6);
    awake_at = -1;
  });
  PaintCounter counter;
  window.Table()->viewport()->installEventFilter(&counter);

  const uint64_t batches_before = window.Batches();
  const uint64_t reports_before = window.Reports();
  const double cpu_before = ThreadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  heartbeat.start();
  window.UpdateChecked();
  if (!PumpUntil([&] { return !window.Running(); }, 600000))
    throw std::runtime_error("update hung");
  heartbeat.stop();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = ThreadCpuSeconds() - cpu_before;

  int updated = 0;
  for (int i = 0; i < window.Model().Rows(); ++i)
    updated += window.Model().Row(i).state == RowState::kUpdated;
  const uint64_t batches = window.Batches() - batches_before;
  const uint64_t reports = window.Reports() - reports_before;
  std::printf("fleet window: %zu simulated devices updating at once, %u bytes each\n", kDevices,
              kImageSize);
  std::printf("  run                      %.2f s, %d of %zu updated\n", seconds, updated, kDevices);
  std::printf("  reports from the run     %llu, taken in %llu batches (%.1f a second)\n",
              static_cast<unsigned long long>(reports), static_cast<unsigned long long>(batches),
              static_cast<double>(batches) / seconds);
  std::printf("  table repaints           %d (%.1f a second)\n", counter.paints,
              counter.paints / seconds);
  std::printf("  GUI thread CPU           %.3f s, %.1f ms a second\n", cpu, cpu / seconds * 1000.0);
  std::printf("  longest heartbeat gap    %.1f ms (a 5 ms timer)\n", longest_gap_ms);
  std::printf("  longest loop turn        %.1f ms (awake to about to block)\n", longest_busy_ms);
  std::printf("  goal, no gap over 50 ms  %s\n", longest_gap_ms <= 50.0 ? "met" : "MISSED");
  return updated == static_cast<int>(kDevices) ? 0 : 1;
}

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  try {
    return ostrel::bench::Run(argc > 1 ? argv[1] : ostrel::bench::DefaultSimulatorPath());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fleet_window_bench: %s\n", error.what());
    return 1;
  }
}
