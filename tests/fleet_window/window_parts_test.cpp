// The window's parts on their own, without a window or a device: what the device list takes
// and refuses, what a run of each kind asks of the fleet layer, and where an export goes.
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QWidget>

#include "fleet_window/device_list_panel.h"
#include "fleet_window/firmware_panel.h"
#include "fleet_window/fleet_test_support.h"
#include "fleet_window/fleet_window.h"
#include "fleet_window/path_field.h"
#include "fleet_window/run_controls.h"
#include "fleet_window/run_records.h"
#include "fleet_window/run_settings.h"

namespace ostrel::fleettest {
namespace {

// Builds the parts under a bare QWidget, sets their fields from code and compares what their
// methods return; only the focus test constructs a whole FleetWindow. Labels turns targets into
// address:port text, so one expectation covers the addresses, the ports and their order. Lists to
// read and exports to write lie in a TempDir of the test's own.
std::vector<std::string> Labels(const std::vector<DeviceTarget>& devices) {
  std::vector<std::string> labels;
  for (const auto& device : devices) labels.push_back(device.Label());
  return labels;
}

TEST(DeviceListPanel, TakesRangeDeviceAndListAtThePortGivenAndSaysWhyItRefuses) {
  TempDir dir;
  QWidget owner;
  // Port 0 means that none was stored, and the panel falls back to its default.
  DeviceListPanel panel(QStringLiteral("127.0.0.8-127.0.0.10"), 0, &owner);
  EXPECT_EQ(panel.Port(), 12302);  // a settings file without a port
  // Differs from the default, so the labels below show that the field's present value is used and
  // not the one from construction.
  panel.PortField()->setValue(4000);

  std::string error;
  EXPECT_EQ(Labels(panel.RangeTargets(&error)),
            (std::vector<std::string>{"127.0.0.8:4000", "127.0.0.9:4000", "127.0.0.10:4000"}));
  EXPECT_EQ(error, "");
  // A range whose end lies before its start is refused, not turned round.
  panel.RangeField()->setText(QStringLiteral("127.0.0.10-127.0.0.8"));
  EXPECT_TRUE(panel.RangeTargets(&error).empty());
  EXPECT_NE(error, "");

  // A port written with the address wins over the port field; the address alone, next, takes the
  // field's 4000.
  panel.AddField()->setText(QStringLiteral("127.0.0.9:5000"));
  EXPECT_EQ(Labels(panel.AddTarget(&error)), std::vector<std::string>{"127.0.0.9:5000"});
  panel.AddField()->setText(QStringLiteral("127.0.0.9"));
  EXPECT_EQ(Labels(panel.AddTarget(&error)), std::vector<std::string>{"127.0.0.9:4000"});
  // 300 is over the 255 that a part of an IPv4 address can hold.
  panel.AddField()->setText(QStringLiteral("127.0.0.300"));
  EXPECT_TRUE(panel.AddTarget(&error).empty());
  EXPECT_NE(error, "");

  QString list_error;
  const std::string good = dir.File("good.txt");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before ReadList opens it.
  std::ofstream(good) << "# two devices\n127.0.0.5\n127.0.0.6:4100\n";
  const auto listed = panel.ReadList(QString::fromStdString(good), &list_error);
  ASSERT_TRUE(listed.has_value()) << list_error.toStdString();
  EXPECT_EQ(Labels(*listed), (std::vector<std::string>{"127.0.0.5:4000", "127.0.0.6:4100"}));
  // An empty list is a list, not a refusal.
  const std::string empty = dir.File("empty.txt");
  std::ofstream(empty) << "# none yet\n";
  const auto none = panel.ReadList(QString::fromStdString(empty), &list_error);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  const std::string twice = dir.File("twice.txt");
  std::ofstream(twice) << "127.0.0.5\n127.0.0.5:4000\n";
  EXPECT_FALSE(panel.ReadList(QString::fromStdString(twice), &list_error).has_value());
  EXPECT_EQ(list_error.toStdString(), twice + ": 127.0.0.5:4000 is listed twice");
  const QString missing = QString::fromStdString(dir.File("missing.txt"));
  EXPECT_FALSE(panel.ReadList(missing, &list_error).has_value());
  EXPECT_EQ(list_error, missing + QStringLiteral(": cannot be read"));
}

TEST(RunSettings, AnUpdateTakesTheOperatorsLimitsAndAnIdentificationOnlyTheStrictRule) {
  QWidget owner;
  QStatusBar bar(&owner);
  FirmwarePanel firmware(&owner);
  RunControls controls(&owner, &bar);
  // Each control gets a value that a scan or an identification must not take over, so one that
  // leaks into the wrong kind of run shows below.
  controls.SetParallel(5);
  controls.CanaryField()->setValue(2);
  controls.MaxFailuresField()->setValue(3);
  controls.StrictBox()->setChecked(true);
  controls.VerifyBox()->setChecked(true);
  controls.AllowOtherModelBox()->setChecked(true);
  controls.AllowOlderBox()->setChecked(true);
  FleetWindowOptions options;
  options.ignored_model = 1;
  options.hardware_address = {1, 2, 3, 4, 5, 6, 0, 0};
  options.scan_connect_timeout = 250ms;
  options.verify_delay = 700ms;

  for (const RunKind kind : {RunKind::kScan, RunKind::kIdentify, RunKind::kUpdate}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const FleetSettings settings = RunSettings(kind, options, firmware, controls);
    const bool update = kind == RunKind::kUpdate;
    EXPECT_EQ(settings.mode, kind == RunKind::kScan ? RunMode::kScan
                             : update               ? RunMode::kUpdate
                                                    : RunMode::kIdentify);
    // Of the controls set above, only the strict box shows in all three kinds of run.
    EXPECT_TRUE(settings.engine.strict_replies);
    EXPECT_EQ(settings.ignored_model, 1);
    EXPECT_EQ(settings.hardware_address, options.hardware_address);
    EXPECT_EQ(settings.language, Language::kEnglish);
    EXPECT_EQ(settings.part, FirmwarePart::kProgram);
    // The short connect timeout belongs to the scan alone; the other two kinds keep the engine's
    // own.
    EXPECT_EQ(settings.engine.connect_timeout, kind == RunKind::kScan
                                                   ? options.scan_connect_timeout
                                                   : options.engine.connect_timeout);
    // A scan or an identification costs each device only the connect sequence.
    EXPECT_EQ(settings.parallel, update ? 5 : 64);
    // The 2 and 3 entered above reach an update only; the other kinds get 0 for both.
    EXPECT_EQ(settings.canary, update ? 2 : 0);
    EXPECT_EQ(settings.max_failures, update ? 3 : 0);
    // The three boxes are checked, so the expected value is simply whether this run is an update.
    EXPECT_EQ(settings.verify, update);
    EXPECT_EQ(settings.allow_other_model, update);
    EXPECT_EQ(settings.allow_older, update);
    // Nothing is asked of the delay for the other kinds, which do not verify.
    if (update) {
      EXPECT_EQ(settings.verify_delay, options.verify_delay);
    }
  }
}

TEST(RunRecords, AnExportIsJsonOrCsvByTheFilesOwnNameElseByTheFilterChosen) {
  TempDir dir;
  QWidget owner;
  RunRecords records(dir.File("reports"), {}, &owner);
  // A folder with a dot in its name: the ending must be looked for in the file's name, not in the
  // whole path.
  std::filesystem::create_directories(dir.File("folder.json"));
  const std::vector<records::TableRow> rows(1);
  const QString csv = QStringLiteral("CSV (*.csv)");
  const QString json = QStringLiteral("JSON (*.json)");
  // `written` is the name expected on disk, `as_json` the format expected inside it.
  struct Case {
    std::string name;
    QString filter;
    std::string written;
    bool as_json;
  };
  // A name without an ending gets the filter's: plain with the JSON filter becomes plain.json. An
  // ending of .csv or .json, in either case, overrules the filter, so named.JSON holds JSON
  // although CSV was chosen. Another ending stays as it is and the filter decides the format, as
  // for table.txt.
  for (const Case& c : std::vector<Case>{{"plain", json, "plain.json", true},
                                         {"plain", csv, "plain.csv", false},
                                         {"named.csv", json, "named.csv", false},
                                         {"named.JSON", csv, "named.JSON", true},
                                         {"folder.json/table", csv, "folder.json/table.csv", false},
                                         {"table.txt", json, "table.txt", true}}) {
    SCOPED_TRACE(c.name);
    // Export changes this path to the name it really used, which the caller can then show.
    QString path = QString::fromStdString(dir.File(c.name));
    ASSERT_TRUE(records.Export(&path, c.filter, rows));
    EXPECT_EQ(path.toStdString(), dir.File(c.written));
    // Binary, so the bytes are compared without any translation of line ends.
    std::ifstream in(dir.File(c.written), std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(content, c.as_json ? records::TableJson(rows) : records::TableCsv(rows));
  }
  // A file that cannot be written is said to be, by the name it was to have.
  QString path = QString::fromStdString(dir.File("no-such-folder/table"));
  // The parent folder does not exist, and Export fails rather than creating it.
  EXPECT_FALSE(records.Export(&path, csv, rows));
  EXPECT_EQ(path.toStdString(), dir.File("no-such-folder/table.csv"));
}

// The parts are made one after another, each with its buttons, but the focus still moves
// through every field of the window, top to bottom, before it reaches the first command.
TEST(FleetWindowParts, TheFocusMovesThroughTheFieldsThenTheCommands) {
  TempDir dir;
  FleetWindowOptions options;
  options.reports_folder = dir.File("reports");
  FleetWindow window(std::move(options));
  std::vector<QString> order;
  // Qt's focus chain is a ring through all the window's widgets, so the walk starts after the
  // window and ends on coming back to it.
  for (QWidget* widget = window.nextInFocusChain(); widget != &window;
       widget = widget->nextInFocusChain()) {
    // A spin box's own line edit takes the focus for it.
    if ((widget->focusPolicy() & Qt::TabFocus) == 0 ||
        qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr) {
      continue;
    }
    // Takes a plain QWidget pointer, so fields of different classes can all be compared with the
    // current widget.
    const auto is = [widget](const QWidget* part) { return widget == part; };
    // The commands are known by their object names, the fields by the comparisons below. A widget
    // that has neither adds an empty name and fails the final comparison.
    QString name = widget->objectName();
    if (is(window.Devices().RangeField())) name = QStringLiteral("range");
    if (is(window.Devices().PortField())) name = QStringLiteral("port");
    if (is(window.Devices().AddField())) name = QStringLiteral("device");
    // Recognised by its class and its parent, the firmware panel, instead of through an accessor.
    if (qobject_cast<QComboBox*>(widget) && widget->parentWidget() == &window.Firmware())
      name = QStringLiteral("part");
    if (is(window.Firmware().FileField())) name = QStringLiteral("file");
    if (is(window.Table().ModelFilter())) name = QStringLiteral("model");
    if (is(window.Table().StateFilter())) name = QStringLiteral("state");
    if (is(window.Controls().ParallelField())) name = QStringLiteral("parallel");
    if (is(window.Controls().CanaryField())) name = QStringLiteral("canary");
    if (is(window.Controls().MaxFailuresField())) name = QStringLiteral("max_failures");
    if (is(window.Controls().StrictBox())) name = QStringLiteral("strict");
    if (is(window.Controls().VerifyBox())) name = QStringLiteral("verify");
    if (is(window.Controls().AllowOtherModelBox())) name = QStringLiteral("allow_other_model");
    if (is(window.Controls().AllowOlderBox())) name = QStringLiteral("allow_older");
    if (is(window.Table().View())) name = QStringLiteral("table");
    if (is(window.Table().Details())) name = QStringLiteral("details");
    order.push_back(name);
  }
  // The literals join into one string split at single spaces, so each line but the last must end
  // in a space.
  const QStringList expected = QStringLiteral(
                                   "range port device part file model state parallel canary "
                                   "max_failures strict verify allow_other_model allow_older "
                                   "table details find add open_list save_list remove "
                                   "choose_file choose_library update retry_failed identify "
                                   "stop export reports")
                                   .split(QLatin1Char(' '));
  EXPECT_EQ(order, std::vector<QString>(expected.begin(), expected.end()));
}

}  // namespace
}  // namespace ostrel::fleettest
