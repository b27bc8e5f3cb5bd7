// The fleet window while simulated devices are listed, identified and updated: how long the
// window's event loop is ever kept from turning (target: no gap over 50 ms), while the list is
// loaded and identified, while the devices are written and while the record is written; how
// long sorting by each column and filtering take (target: under 100 ms each); the GUI thread's
// CPU time a second, and how often the table repaints.
//
//   fleet_window_bench [devices] [path-to-ostrel-devsim] [--no-update]
//
// Default 256 devices; --no-update stops after sorting and filtering, for repeating the
// shorter measures. 10000 is the largest site the window is measured for. The devices are
// simulator processes of their own, at most 5000 devices each (a device holds two
// descriptors), on 127.0.0.1, 127.0.0.2 and so on, so that the GUI thread shares the machine
// with them as it would with a real site's network, and none of their CPU time is this
// process's. The simulators answer every frame at once: this is the window under the heaviest
// stream of reports the I/O thread can produce. The machine's other work shows in every
// figure, so run it a few times and take the median.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/child_simulator.h"
#include "bench/process_usage.h"
#include "fleet_window/fleet_window.h"
#include "image/firmware_image.h"
#include "tests/support/engine_harness.h"

namespace ostrel::bench {
namespace {

constexpr size_t kDefaultDevices = 256;
constexpr size_t kDevicesPerSimulator = 5000;
constexpr uint32_t kImageSize = 0x100000;  // one request per device
constexpr int kMostAtOnce = 256;           // the window's own bound of its "At most" box
constexpr double kGapTargetMs = 50.0;
constexpr double kSortTargetMs = 100.0;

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

// Every event the window's thread handles passes here, timers' and socket notifiers' among them.
class WatchedApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  std::function<void()> handling;
  bool notify(QObject* receiver, QEvent* event) override {
    if (handling && QThread::currentThread() == thread()) handling();
    return QApplication::notify(receiver, event);
  }
};

// A 5 ms heartbeat on the window's thread: the longest gap between its beats, each gap counted
// for the phase the beat that ends it finds, and the longest turn of the loop, from the first
// thing it does after waking to its next wait, counted for the phase its end finds. The
// dispatcher's own "awake" does not mark the start: a Unix dispatcher runs timers and socket
// notifiers (the window's batches) after its wait, and the glib one says "about to block"
// before it dispatches anything.
class LoopWatch {
 public:
  LoopWatch(WatchedApplication& app, std::function<int()> phase)
      : app_(app), phase_(std::move(phase)) {
    clock_.start();
    beat_.setTimerType(Qt::PreciseTimer);
    beat_.setInterval(5);
    QObject::connect(&beat_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (last_ >= 0) {
        double& longest = gaps_[static_cast<size_t>(phase_())];
        longest = std::max(longest, (now - last_) / 1e6);
      }
      last_ = now;
    });
    auto* dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &beat_, [this] { Turning(); });
    app_.handling = [this] { Turning(); };
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &beat_, [this] {
      if (turn_at_ >= 0 && beat_.isActive()) {
        double& longest = busy_[static_cast<size_t>(phase_())];
        longest = std::max(longest, (clock_.nsecsElapsed() - turn_at_) / 1e6);
      }
      turn_at_ = -1;
    });
  }
  ~LoopWatch() { app_.handling = nullptr; }
  LoopWatch(const LoopWatch&) = delete;
  LoopWatch& operator=(const LoopWatch&) = delete;

  // The first gap counts from here, so that what the caller does next on this thread is in it.
  void Start() {
    gaps_ = {};
    busy_ = {};
    last_ = clock_.nsecsElapsed();
    turn_at_ = last_;
    beat_.start();
  }
  void Stop() { beat_.stop(); }
  double Gap(int phase) const { return gaps_[static_cast<size_t>(phase)]; }
  double Busy(int phase) const { return busy_[static_cast<size_t>(phase)]; }

 private:
  void Turning() {
    if (turn_at_ < 0) turn_at_ = clock_.nsecsElapsed();
  }

  WatchedApplication& app_;
  std::function<int()> phase_;
  QElapsedTimer clock_;
  QTimer beat_;
  std::array<double, 3> gaps_{};
  std::array<double, 3> busy_{};
  qint64 last_ = -1;
  qint64 turn_at_ = -1;
};

// The time from the call until the view has taken in its result: what the operator waits for.
double TimedMs(const std::function<void()>& action) {
  QElapsedTimer timer;
  timer.start();
  action();
  QCoreApplication::sendPostedEvents();
  return timer.nsecsElapsed() / 1e6;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// Sorting by each column both ways, then choosing each entry of each filter box and going back
// to all: the worst of each, with what it was.
void MeasureSortAndFilter(FleetWindow& window, double* worst_sort, double* worst_filter,
                          std::string* worst_sort_what, std::string* worst_filter_what) {
  for (int column = 0; column < FleetTableModel::kColumns; ++column) {
    for (const Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
      const double ms = TimedMs([&] { window.Table().View()->sortByColumn(column, order); });
      if (ms > *worst_sort) {
        *worst_sort = ms;
        *worst_sort_what = window.Table()
                               .Model()
                               .headerData(column, Qt::Horizontal, Qt::DisplayRole)
                               .toString()
                               .toStdString() +
                           (order == Qt::AscendingOrder ? " ascending" : " descending");
      }
    }
  }
  window.Table().View()->sortByColumn(FleetTableModel::kDevice, Qt::AscendingOrder);
  for (QComboBox* box : {window.Table().ModelFilter(), window.Table().StateFilter()}) {
    for (int entry = 1; entry <= box->count(); ++entry) {
      const int index = entry % box->count();  // the last round goes back to all
      const double ms = TimedMs([&] { box->setCurrentIndex(index); });
      if (ms > *worst_filter) {
        *worst_filter = ms;
        *worst_filter_what = box->itemText(index).toStdString();
      }
    }
  }
}

int Run(WatchedApplication& app, size_t devices, const std::string& simulator_path, bool update) {
  QTemporaryDir dir;
  std::vector<std::unique_ptr<ChildSimulator>> sims;
  std::vector<DeviceTarget> targets;
  for (size_t first = 0; first < devices; first += kDevicesPerSimulator) {
    const size_t count = std::min(kDevicesPerSimulator, devices - first);
    const uint32_t address = support::kLoopback + static_cast<uint32_t>(sims.size());
    const std::string dotted = "127.0.0." + std::to_string(address & 0xFF);
    sims.push_back(std::make_unique<ChildSimulator>(
        simulator_path, dir.filePath(QStringLiteral("devices-%1").arg(sims.size())).toStdString(),
        count, std::vector<std::string>{}, dotted));
    for (const uint16_t port : sims.back()->ports()) targets.push_back({address, port, {}});
  }

  FleetWindowOptions options;
  options.reports_folder = dir.filePath(QStringLiteral("reports")).toStdString();
  FleetWindow window(std::move(options));
  window.Firmware().ChooseFirmware(FirmwarePart::kProgram,
                                   QString::fromStdString(WriteFirmware(dir)));
  const int at_once = static_cast<int>(std::min<size_t>(devices, kMostAtOnce));
  window.Controls().SetParallel(at_once);
  window.show();
  // Shown and painted once before anything is measured: the first paint of the whole window
  // is not the list's, nor identifying's.
  if (!PumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                 10000)) {
    throw std::runtime_error("the window was never shown");
  }
  QCoreApplication::sendPostedEvents();

  // Phase 2 while the list is being put in, phase 1 once the model has ended the run: what the
  // window does after the last device, the record written among it.
  const FleetTableModel& model = window.Table().Model();
  const int listed = static_cast<int>(devices);
  LoopWatch watch(app, [&] {
    if (model.Rows() < listed) return 2;
    return model.Running() == RunKind::kNone ? 1 : 0;
  });

  // Loading the list: its first rows on this turn, a long list's others on later ones (each an
  // insertion); then identifying it. The turn that puts the last rows in starts the
  // identification, and counts with it.
  int slices = 1;
  double whole_ms = -1;
  QElapsedTimer load;
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, [&] {
    ++slices;
    if (model.Rows() == listed) whole_ms = load.nsecsElapsed() / 1e6;
  });
  watch.Start();
  load.start();
  window.SetList(targets);
  const double load_ms = load.nsecsElapsed() / 1e6;
  if (whole_ms < 0 && model.Rows() == listed) whole_ms = load_ms;
  if (!PumpUntil([&] { return !window.Running(); }, 600000))
    throw std::runtime_error("identify hung");
  watch.Stop();
  const double identify_s = load.nsecsElapsed() / 1e9;
  const double load_gap = std::max(load_ms, watch.Gap(2));
  const double identify_gap = std::max(watch.Gap(0), watch.Gap(1));
  const double identify_busy = std::max(watch.Busy(0), watch.Busy(1));
  if (model.CheckedCount() != listed) {
    throw std::runtime_error("not every device was identified and checked");
  }

  std::printf(
      "fleet window: %zu simulated devices (%zu simulator processes), %d written at once,"
      " %u bytes each\n",
      devices, sims.size(), at_once, kImageSize);
  std::printf(
      "  load the list            %.1f ms on its first turn, whole after %.1f ms in %d turn%s;"
      " longest gap %.1f ms, longest loop turn %.1f ms (target %.0f ms: %s)\n",
      load_ms, whole_ms, slices, slices == 1 ? "" : "s", load_gap, std::max(load_ms, watch.Busy(2)),
      kGapTargetMs, Verdict(load_gap <= kGapTargetMs));
  std::printf(
      "  identify                 %.2f s, longest gap %.1f ms, longest loop turn %.1f ms"
      " (target %.0f ms: %s)\n",
      identify_s, identify_gap, identify_busy, kGapTargetMs, Verdict(identify_gap <= kGapTargetMs));
  std::fflush(stdout);

  double worst_sort = 0;
  double worst_filter = 0;
  std::string worst_sort_what;
  std::string worst_filter_what;
  MeasureSortAndFilter(window, &worst_sort, &worst_filter, &worst_sort_what, &worst_filter_what);
  std::printf("  sort, worst              %.1f ms (%s; target %.0f ms: %s)\n", worst_sort,
              worst_sort_what.c_str(), kSortTargetMs, Verdict(worst_sort < kSortTargetMs));
  std::printf("  filter, worst            %.1f ms (%s; target %.0f ms: %s)\n", worst_filter,
              worst_filter_what.c_str(), kSortTargetMs, Verdict(worst_filter < kSortTargetMs));
  std::fflush(stdout);

  if (!update) return 0;

  PaintCounter counter;
  window.Table().View()->viewport()->installEventFilter(&counter);
  const uint64_t batches_before = window.Batches();
  const uint64_t reports_before = window.Reports();
  const double cpu_before = ThreadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  watch.Start();
  window.UpdateChecked();
  if (!PumpUntil([&] { return !window.Running(); }, 3600000))
    throw std::runtime_error("update hung");
  watch.Stop();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = ThreadCpuSeconds() - cpu_before;
  const auto record_bytes = std::filesystem::file_size(window.Records().LastReport().toStdString());

  int updated = 0;
  for (int i = 0; i < model.Rows(); ++i) updated += model.Row(i).state == RowState::kUpdated;
  const uint64_t batches = window.Batches() - batches_before;
  const uint64_t reports = window.Reports() - reports_before;
  const double update_gap = watch.Gap(0);
  const double record_gap = watch.Gap(1);
  std::printf("  update                   %.2f s, %d of %zu updated\n", seconds, updated, devices);
  std::printf("  reports from the run     %llu, taken in %llu batches (%.1f a second)\n",
              static_cast<unsigned long long>(reports), static_cast<unsigned long long>(batches),
              static_cast<double>(batches) / seconds);
  std::printf("  table repaints           %d (%.1f a second)\n", counter.paints,
              counter.paints / seconds);
  std::printf("  GUI thread CPU           %.3f s, %.1f ms a second\n", cpu, cpu / seconds * 1000.0);
  std::printf("  longest loop turn        %.1f ms (from waking to the next wait)\n",
              std::max(watch.Busy(0), watch.Busy(1)));
  std::printf("  longest gap, updating    %.1f ms (a 5 ms heartbeat; target %.0f ms: %s)\n",
              update_gap, kGapTargetMs, Verdict(update_gap <= kGapTargetMs));
  std::printf(
      "  longest gap, run's end   %.1f ms (the record, %llu bytes, written; target %.0f"
      " ms: %s)\n",
      record_gap, static_cast<unsigned long long>(record_bytes), kGapTargetMs,
      Verdict(record_gap <= kGapTargetMs));
  return updated == static_cast<int>(devices) ? 0 : 1;
}

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  ostrel::bench::WatchedApplication app(argc, argv);
  try {
    std::vector<std::string> positional;
    bool update = true;
    for (int i = 1; i < argc; ++i) {
      const std::string argument = argv[i];
      if (argument == "--no-update") {
        update = false;
      } else {
        positional.push_back(argument);
      }
    }
    const size_t devices =
        positional.size() > 0 ? std::stoul(positional[0]) : ostrel::bench::kDefaultDevices;
    if (devices == 0) throw std::invalid_argument("no devices");
    return ostrel::bench::Run(
        app, devices, positional.size() > 1 ? positional[1] : ostrel::bench::DefaultSimulatorPath(),
        update);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fleet_window_bench: %s\n", error.what());
    return 1;
  }
}
