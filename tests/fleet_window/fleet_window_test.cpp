// The fleet window against simulated fleets on loopback, offscreen: finding a range, updating
// the checked rows, Stop once and twice, closing while writing, the reports, the model rules
// and device texts that stay text.
#include <unistd.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableView>

#include <cerrno>
#include <cstring>
#include <regex>
#include <set>

#include "cli/run_record.h"
#include "fleet_window/fleet_test_support.h"
#include "image/sha256.h"
#include "support/json_event_schema.h"

namespace ostrel::fleettest {
namespace {

using Fleet = FleetWindowFixture;

// Eight devices on 127.77.0.1 to .8, all on one port, in a range of sixteen addresses.
TEST_F(Fleet, FindsARangeThatHoldsEightDevicesAndNothingElse) {
  // All eight devices need one port, because the window scans a range with a single port field.
  // The candidate comes from the process id, so parallel test processes tend to differ, and each
  // retry moves on by 131: with process id 1000 the tries are 27000, 27131 and so on. The modulus
  // keeps every candidate between 20000 and 49999.
  bool started = false;
  for (int attempt = 0; attempt < 8 && !started; ++attempt) {
    const auto port = static_cast<uint16_t>(20000 + (::getpid() * 7 + attempt * 131) % 30000);
    // Built anew on each attempt, because Start is handed the vector by move.
    std::vector<SimOptions> devices = Devices(8);
    for (size_t i = 0; i < devices.size(); ++i) {
      devices[i].listen_address = "127.77.0." + std::to_string(i + 1);
      devices[i].port = port;
    }
    started = site_.Start(std::move(devices));
  }
  ASSERT_TRUE(started) << site_.StartError();
  Open();
  window_->Devices().RangeField()->setText(QStringLiteral("127.77.0.0/28"));
  window_->Devices().PortField()->setValue(site_.Device(0).Port());
  window_->Find();
  EXPECT_TRUE(window_->Devices().ScanBar()->isVisible());
  ASSERT_TRUE(WaitIdle());
  EXPECT_FALSE(window_->Devices().ScanBar()->isVisible());
  // The bar counts addresses tried, not devices found, so it ends at 16 while the table holds 8
  // rows.
  EXPECT_EQ(window_->Devices().ScanBar()->value(), 16);
  ASSERT_EQ(window_->Table().Model().Rows(), 8);
  for (size_t i = 0; i < 8; ++i) {
    const FleetRow& row = RowOf(i);
    EXPECT_TRUE(row.identified);
    EXPECT_EQ(row.name, "Vexo32-K");
    EXPECT_EQ(row.version, "V2.105");
    EXPECT_EQ(row.state, RowState::kIdentified);  // no file chosen yet
  }
  // The scan's record: the eight that answered, identified, and the summary.
  const auto lines = LastReport();
  ASSERT_FALSE(lines.empty());
  // The silent addresses of the range are not failures: of sixteen tried, eight count as ok and
  // none as failed.
  EXPECT_EQ(lines.back()["ok"], 8);
  EXPECT_EQ(lines.back()["failed"], 0);
  // The list is remembered for the next start.
  std::ifstream remembered(Options().remembered_list);
  std::string text((std::istreambuf_iterator<char>(remembered)), {});
  EXPECT_NE(text.find(site_.Endpoint(7)), std::string::npos) << text;
}

TEST_F(Fleet, UpdatesTheCheckedRowsAndOneDeviceThatRefusesShowsItsError) {
  auto devices = Devices(8);
  devices[3].faults.push_back({FaultKind::kResult, Id(RequestId::REQ_WRITE_FIRMWARE), 0, -1});
  StartSite(std::move(devices));
  Open();
  const std::string file = Firmware();
  window_->Firmware().ChooseFirmware(FirmwarePart::kProgram, QString::fromStdString(file));
  IdentifySite();
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(RowOf(i).state, RowState::kOlder);
    EXPECT_TRUE(RowOf(i).checked);
  }
  EXPECT_TRUE(window_->Controls().UpdateAction()->isEnabled());
  window_->Table().View()->setFocus();
  QTest::keyClick(window_.get(), Qt::Key_U, Qt::ControlModifier);
  EXPECT_TRUE(window_->Running());
  ASSERT_TRUE(WaitIdle());

  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const FleetRow& row = RowOf(i);
    ASSERT_TRUE(row.result);
    if (i == 3) {
      EXPECT_EQ(row.state, RowState::kFailed);
      EXPECT_EQ(row.result->status, Status::kWriteFirmwareFailed);
      const QModelIndex cell = window_->Table().Model().index(
          window_->Table().Model().RowOf(row.label), FleetTableModel::kResult);
      EXPECT_TRUE(cell.data().toString().startsWith(QStringLiteral("16  [ERROR:107]")))
          << cell.data().toString().toStdString();
      EXPECT_TRUE(row.checked);  // left for another try
    } else {
      EXPECT_EQ(row.state, RowState::kUpdated);
      EXPECT_EQ(row.percent, 100);
      EXPECT_EQ(row.result->status, Status::kUpdated);
      EXPECT_FALSE(row.checked);
      EXPECT_EQ(support::ReadFile(site_.Device(i).OutputDir() + "/FIRM_PROG.bin"), image_);
    }
  }

  // The report: the --json schema, a result per device, the file in the summary; and the CSV.
  const auto lines = LastReport();
  std::map<std::string, json> results;
  for (const auto& line : lines) {
    EXPECT_TRUE(support::IsSchemaEvent(line)) << line;
    if (line["event"] == "result") results[line["device"]] = line;
  }
  ASSERT_EQ(results.size(), 8u);
  EXPECT_EQ(results[site_.Endpoint(3)]["status"], 16);
  EXPECT_EQ(results[site_.Endpoint(3)]["ok"], false);
  EXPECT_EQ(results[site_.Endpoint(0)]["status"], 26);
  const json& summary = lines.back();
  EXPECT_EQ(summary["event"], "summary");
  EXPECT_EQ(summary["ok"], 7);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["part"], "program");
  EXPECT_EQ(summary["file"], file);
  EXPECT_EQ(summary["size"], image_.size());
  EXPECT_EQ(summary["version"], "V3.002 ");
  EXPECT_EQ(summary["sha256"], Sha256Hex(image_));
  // Named by the UTC time, a CSV beside it with the summary table's columns.
  const std::string name =
      std::filesystem::path(window_->Records().LastReport().toStdString()).stem();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{8}T\d{6}Z(-\d+)?)"))) << name;
  std::ifstream csv(std::filesystem::path(window_->Records().LastReport().toStdString())
                        .replace_extension(".csv"));
  std::vector<std::string> rows;
  for (std::string row; std::getline(csv, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0], "device,name,version before,result,time,warnings\r");
  // Two runs, two reports: the identification and the update.
  EXPECT_EQ(Reports(".jsonl").size(), 2u);
  EXPECT_EQ(Reports(".csv").size(), 2u);
}

// Six devices, two at a time, each write answered late so that the run is caught in flight.
class FleetStop : public Fleet {
 protected:
  void StartSlowSite(int64_t write_delay_ms,
                     std::chrono::milliseconds stop_grace = std::chrono::seconds(60)) {
    auto devices = Devices(6);
    for (auto& device : devices) {
      device.faults.push_back(
          {FaultKind::kDelay, Id(RequestId::REQ_WRITE_FIRMWARE), 0, write_delay_ms});
    }
    StartSite(std::move(devices));
    FleetWindowOptions options = Options();
    options.stop_grace = stop_grace;
    Open(std::move(options));
    window_->Firmware().ChooseFirmware(FirmwarePart::kProgram, QString::fromStdString(Firmware()));
    window_->Controls().SetParallel(2);
    IdentifySite();
    window_->UpdateChecked();
    ASSERT_TRUE(WaitUntil([&] { return Count(RowState::kUpdating) == 2; }));
  }
  // The devices in flight closed at once, each left in update mode, and the record says so.
  void ExpectClosedAtOnce() {
    ASSERT_TRUE(WaitUntil([&] { return !window_->isVisible(); }, 10s));
    EXPECT_EQ(Count(RowState::kFailed), 2);
    EXPECT_EQ(Count(RowState::kSkipped), 4);
    int left = 0;
    for (const auto& line : LastReport()) {
      if (line["event"] == "result") {
        EXPECT_EQ(line["status"], 130);
        left += line["left_in_update_mode"] == true;
      }
    }
    EXPECT_EQ(left, 2);
  }
  int Count(RowState state) const {
    int count = 0;
    for (int i = 0; i < window_->Table().Model().Rows(); ++i)
      count += window_->Table().Model().Row(i).state == state;
    return count;
  }
};

// The write delay of about 600 ms is long enough for the key press to find two devices writing and
// short enough for both to finish. The four others end as skipped, which the summary counts apart
// from failed.
TEST_F(FleetStop, OnceStartsNoFurtherDeviceAndLetsThoseInFlightFinish) {
  StartSlowSite(support::Stretched(600ms).count());
  QTest::keyClick(window_->Table().View(), Qt::Key_Escape);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Count(RowState::kUpdated), 2);
  EXPECT_EQ(Count(RowState::kSkipped), 4);
  const auto lines = LastReport();
  EXPECT_EQ(lines.back()["ok"], 2);
  EXPECT_EQ(lines.back()["skipped"], 4);
}

// The second Escape gives up the waiting that the first one began. With writes held for 30 s, a
// run that ends within about 5 s must have dropped its devices rather than let them finish.
TEST_F(FleetStop, TwiceClosesEveryDeviceAtOnce) {
  StartSlowSite(30000);
  const auto pressed = std::chrono::steady_clock::now();
  QTest::keyClick(window_->Table().View(), Qt::Key_Escape);
  QTest::keyClick(window_->Table().View(), Qt::Key_Escape);
  ASSERT_TRUE(WaitIdle(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, support::Stretched(5s));
  EXPECT_EQ(Count(RowState::kFailed), 2);
  EXPECT_EQ(Count(RowState::kSkipped), 4);
  for (int i = 0; i < window_->Table().Model().Rows(); ++i) {
    const FleetRow& row = window_->Table().Model().Row(i);
    if (row.state == RowState::kFailed) {
      // The rows are failed, but their status is that of an interruption, which tells a stopped
      // device from one that refused the file.
      EXPECT_EQ(row.result->status, RunOutcome::kInterrupted);
    }
  }
  EXPECT_EQ(LastReport().back()["failed"], 2);
}

// Closing is tried twice: the first answer is no and must leave the window open and the run going,
// the second is yes and must stop the devices without waiting for their 30 s writes.
TEST_F(FleetStop, ClosingWhileWritingAsksFirstThenStopsEverythingAndKeepsTheRecord) {
  StartSlowSite(30000);
  confirm_ = false;
  EXPECT_FALSE(window_->close());
  EXPECT_EQ(questions_, 1);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(window_->Running());
  confirm_ = true;
  const auto asked = std::chrono::steady_clock::now();
  window_->close();
  EXPECT_EQ(questions_, 2);
  // The window goes away only after the run has been wound up, so its visibility is polled and the
  // return value of the second close is not looked at.
  ASSERT_TRUE(WaitUntil([&] { return !window_->isVisible(); }, 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, support::Stretched(5s));
  EXPECT_FALSE(window_->Running());
  EXPECT_EQ(Count(RowState::kFailed), 2);
  // Read after the window has gone, which shows that the record was completed before it closed.
  const auto lines = LastReport();
  EXPECT_EQ(lines.back()["failed"], 2);
  EXPECT_EQ(lines.back()["skipped"], 4);
}

// SIGTERM or Ctrl+C: what Stop once does, then the window closes with the record written.
TEST_F(FleetStop, ASignalLetsThoseInFlightFinishThenClosesWithTheRecord) {
  StartSlowSite(support::Stretched(600ms).count());
  window_->CloseForTermination();
  ASSERT_TRUE(WaitUntil([&] { return !window_->isVisible(); }, 30s));
  // Closing on a signal must not put up the question that closing by hand does, since there may be
  // nobody to answer it.
  EXPECT_EQ(questions_, 0);
  EXPECT_EQ(Count(RowState::kUpdated), 2);
  EXPECT_EQ(Count(RowState::kSkipped), 4);
  const auto lines = LastReport();
  EXPECT_EQ(lines.back()["ok"], 2);
  EXPECT_EQ(lines.back()["skipped"], 4);
}

// The second call acts on a window already waiting for its two devices, just as the second Escape
// does, and ends that wait.
TEST_F(FleetStop, ASecondSignalStopsAtOnce) {
  StartSlowSite(30000);
  window_->CloseForTermination();
  window_->CloseForTermination();
  ExpectClosedAtOnce();
}

// One call is enough here: the grace of 300 ms is over long before the 30 s writes are, and its
// end has the effect of a second signal.
TEST_F(FleetStop, TheGraceRunningOutStopsAtOnce) {
  StartSlowSite(30000, 300ms);
  window_->CloseForTermination();
  ExpectClosedAtOnce();
}

// The update's record is on disk while it runs: a window killed at this moment leaves one
// that --rerun reads, taking up every device without a line saying it completed.
TEST_F(FleetStop, AnUpdateKilledMidwayLeavesARecordThatARerunTakesUp) {
  StartSlowSite(support::Stretched(600ms).count());
  // Six devices at two a time take three rounds, so after the first round there are completed
  // devices and others still to do. The condition is at least two because the poll may come a
  // little late.
  ASSERT_TRUE(WaitUntil([&] { return Count(RowState::kUpdated) >= 2; }));
  std::string left;
  // Two records exist by now, the identification's and the update's. The one wanted is known by
  // its first event, and its text is a snapshot: the run goes on, but all that follows works on
  // these same bytes.
  for (const auto& path : Reports(".jsonl")) {
    const auto bytes = support::ReadFile(path.string());
    const std::string text(bytes.begin(), bytes.end());
    if (text.starts_with("{\"event\":\"run\"")) left = text;
  }
  ASSERT_FALSE(left.empty()) << "no record of the update in flight";
  std::set<std::string> completed;
  cli::RunRecordReader reader("left.jsonl");
  std::istringstream lines(left);
  for (std::string line; std::getline(lines, line);) {
    reader.Line(line);
    // parse throws on a half-written line, so this loop also holds the unfinished record to whole
    // lines.
    const json event = json::parse(line);
    if (event["event"] == "result" && event["ok"] == true) completed.insert(event["device"]);
  }
  EXPECT_GE(completed.size(), 2u);
  const auto record = std::move(reader).Finish();
  ASSERT_EQ(record.error, "");
  std::set<std::string> taken;
  for (const auto& device : DevicesToRerun(record.devices, false)) taken.insert(device.Label());
  for (size_t i = 0; i < site_.Size(); ++i) {
    // Comparing the two answers for inequality means exactly one is true: a device is either
    // completed or taken up again. One with an ok result must not be in the rerun, and one with no
    // result line yet must be.
    EXPECT_NE(taken.contains(site_.Endpoint(i)), completed.contains(site_.Endpoint(i)))
        << site_.Endpoint(i);
  }
  // The whole record replaces it at the end.
  ASSERT_TRUE(WaitIdle());
  const auto whole = LastReport();
  EXPECT_EQ(whole.back()["ok"], 6);
  // Still two files, so the finished record took the place of the one in flight and did not become
  // a third.
  EXPECT_EQ(Reports(".jsonl").size(), 2u);
}

TEST_F(Fleet, AFileThatDoesNotFitAModelLeavesItsRowsUncheckable) {
  auto devices = Devices(4);
  devices[1].device_name = "M-Family 16";
  devices[2].versions["PVER"] = "V3.002";  // already current
  devices[3].versions["PVER"] = "V3.100";  // newer than the file
  StartSite(std::move(devices));
  Open();
  IdentifySite();
  window_->Firmware().ChooseFirmware(FirmwarePart::kProgram, QString::fromStdString(Firmware()));
  FleetTableModel& model = window_->Table().Model();
  const auto cell = [&](size_t device) {
    return model.index(model.RowOf(site_.Endpoint(device)), FleetTableModel::kDevice);
  };
  EXPECT_EQ(RowOf(0).state, RowState::kOlder);
  EXPECT_TRUE(model.flags(cell(0)) & Qt::ItemIsUserCheckable);
  EXPECT_EQ(RowOf(1).state, RowState::kOtherModel);
  EXPECT_FALSE(model.flags(cell(1)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(model.setData(cell(1), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(cell(1).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(RowOf(2).state, RowState::kCurrent);
  EXPECT_FALSE(RowOf(2).checked);
  EXPECT_EQ(RowOf(3).state, RowState::kNewer);
  EXPECT_FALSE(RowOf(3).checked);
  // Current and newer rows may still be checked by hand; the other model's never.
  EXPECT_TRUE(model.setData(cell(2), Qt::Checked, Qt::CheckStateRole));
  const auto checked = model.CheckedTargets();
  EXPECT_EQ(checked.size(), 2u);
  EXPECT_TRUE(std::none_of(checked.begin(), checked.end(),
                           [&](const DeviceTarget& t) { return t.Label() == site_.Endpoint(1); }));
  // The state filter shows only the other model's row.
  window_->Table().StateFilter()->setCurrentIndex(static_cast<int>(RowState::kOtherModel) + 1);
  ASSERT_EQ(window_->Table().Filter().rowCount(), 1);
  EXPECT_EQ(window_->Table().Filter().index(0, FleetTableModel::kModel).data().toString(),
            QStringLiteral("M-Family 16"));
  window_->Table().StateFilter()->setCurrentIndex(0);
  window_->Table().ModelFilter()->setCurrentIndex(
      window_->Table().ModelFilter()->findText(QStringLiteral("Vexo32-K")));
  EXPECT_EQ(window_->Table().Filter().rowCount(), 3);
}

TEST_F(Fleet, IgnoredModelLetsAnyModelBeChecked) {
  auto devices = Devices(2);
  devices[1].device_name = "M-Family 16";
  StartSite(std::move(devices));
  auto options = Options();
  options.ignored_model = 1;
  Open(std::move(options));
  // The model check of the device is waived; the file still names the model it is for.
  window_->Firmware().ChooseFirmware(FirmwarePart::kProgram,
                                     QString::fromStdString(Firmware("V3002", "M-Family")));
  IdentifySite();
  EXPECT_EQ(RowOf(1).state, RowState::kOlder);
  EXPECT_TRUE(RowOf(1).checked);
  EXPECT_EQ(RowOf(0).state, RowState::kOtherModel);
  EXPECT_EQ(window_->Table().Model().CheckedTargets().size(), 1u);
  window_->Controls().AllowOtherModelBox()->setChecked(true);
  EXPECT_EQ(RowOf(0).state, RowState::kOlder);
  EXPECT_EQ(window_->Table().Model().CheckedTargets().size(), 2u);
}

TEST_F(Fleet, DeviceTextsAreShownAsTextNeverAsMarkup) {
  auto devices = Devices(1);
  devices[0].device_name = "<b>Vexo</b>&amp;<img src=x>\x01";
  devices[0].versions["PVER"] = "<i>V9</i>";
  StartSite(std::move(devices));
  Open();
  window_->Firmware().ChooseFirmware(FirmwarePart::kProgram,
                                     QString::fromStdString(Firmware("V3002", "<u>P</u>")));
  IdentifySite();
  const FleetTableModel& model = window_->Table().Model();
  const QModelIndex name = model.index(0, FleetTableModel::kModel);
  EXPECT_EQ(name.data().toString(), QStringLiteral("<b>Vexo</b>&amp;<img src=x>\uFFFD"));
  EXPECT_EQ(model.index(0, FleetTableModel::kFirmware).data().toString(),
            QStringLiteral("<i>V9</i>"));
  // The tooltip is rich text made from the plain text: the markup is escaped.
  const QString tip = name.data(Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Vexo&lt;/b&gt;&amp;amp;&lt;img")))
      << tip.toStdString();
  EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
  window_->Table().View()->selectionModel()->setCurrentIndex(window_->Table().Filter().index(0, 0),
                                                             QItemSelectionModel::Select);
  EXPECT_TRUE(window_->Table().Details()->toPlainText().contains(
      QStringLiteral("<b>Vexo</b>&amp;<img src=x>")));
  EXPECT_EQ(window_->Firmware().FileInfo()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(window_->Firmware().FileInfo()->text().contains(QStringLiteral("<u>P</u>")));
}

// However many reports the devices send, the table takes them in batches, one repaint each.
TEST_F(Fleet, ReportsFromTheIoThreadAreCoalescedIntoAFewBatchesASecond) {
  StartSite(Devices(16));
  Open();
  window_->Firmware().ChooseFirmware(FirmwarePart::kProgram, QString::fromStdString(Firmware()));
  IdentifySite();
  window_->Controls().SetParallel(16);
  int changes = 0;
  QObject::connect(&window_->Table().Model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
  window_->Table().View()->selectionModel()->clearCurrentIndex();
  int details_set = 0;
  QObject::connect(window_->Table().Details(), &QPlainTextEdit::textChanged,
                   [&] { ++details_set; });
  const uint64_t batches = window_->Batches();
  const uint64_t reports = window_->Reports();
  const auto start = std::chrono::steady_clock::now();
  window_->UpdateChecked();
  ASSERT_TRUE(WaitIdle());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t run_batches = window_->Batches() - batches;
  const uint64_t run_reports = window_->Reports() - reports;
  EXPECT_GT(run_reports, 16u * 20);  // statuses and progress of sixteen devices
  EXPECT_LE(run_batches, static_cast<uint64_t>(seconds * 10) + 2);
  // One change for the run's start, one per batch, and the end's.
  EXPECT_LE(changes, static_cast<int>(run_batches) + 3);
  // With no row current the details pane says so, and is not laid out again for every batch.
  EXPECT_FALSE(window_->Table().View()->selectionModel()->currentIndex().isValid());
  EXPECT_EQ(window_->Table().Details()->toPlainText(),
            QStringLiteral("Select a device to see its details."));
  EXPECT_EQ(details_set, 0);
}

TEST_F(Fleet, ExportWritesTheTableAsCsvOrJson) {
  StartSite(Devices(2));
  Open();
  IdentifySite();
  next_choice_ = dir_.File("table.csv");
  QTest::keyClick(window_.get(), Qt::Key_E, Qt::ControlModifier);
  // next_choice_ stands in for the file dialog's answer, so the export is read back from the path
  // just chosen.
  std::ifstream csv(next_choice_);
  std::vector<std::string> rows;
  for (std::string row; std::getline(csv, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "device,mac,name,version,state,checked,percent,status,text\r");
  next_choice_ = dir_.File("table");
  chosen_filter_ = QStringLiteral("JSON (*.json)");
  // The name chosen has no suffix, so the selected filter decides both the format and the suffix:
  // table becomes table.json.
  window_->Export();
  std::ifstream in(dir_.File("table.json"));
  const json table = json::parse(in);
  ASSERT_EQ(table["rows"].size(), 2u);
  EXPECT_EQ(table["rows"][0]["name"], "Vexo32-K");
  EXPECT_EQ(table["rows"][0]["state"], "identified");
  EXPECT_EQ(table["rows"][0]["status"], 25);
  EXPECT_EQ(window_->Controls().Message(),
            "Table exported to " + QString::fromStdString(dir_.File("table.json")));
  // A dot in a folder's name is no suffix of the file.
  std::filesystem::create_directory(dir_.File("site.exports"));
  next_choice_ = dir_.File("site.exports/table");
  chosen_filter_ = QStringLiteral("CSV (*.csv)");
  // Looking for the last dot in the whole path would find the one in site.exports and take the
  // name as already having a suffix. Only the file name counts, so .csv is added.
  window_->Export();
  EXPECT_TRUE(std::filesystem::exists(dir_.File("site.exports/table.csv")));
  EXPECT_EQ(window_->Controls().Message(),
            "Table exported to " + QString::fromStdString(dir_.File("site.exports/table.csv")));
}

TEST_F(Fleet, AddOpenListAndIdentifyAgain) {
  StartSite(Devices(3));
  Open();
  window_->Devices().AddField()->setText(QString::fromStdString(site_.Endpoint(0)));
  window_->AddDevice();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(window_->Table().Model().Rows(), 1);
  EXPECT_TRUE(window_->Table().Model().Row(0).identified);

  const std::string list = dir_.File("site.txt");
  // A list holds one device a line, optionally followed by its MAC, and lines starting with # are
  // skipped. The stream is a temporary, so the file is closed and complete by the end of this
  // statement, before the window reads it.
  std::ofstream(list) << "# three\n"
                      << site_.Endpoint(0) << "\n"
                      << site_.Endpoint(1) << " 00-1d-c1-0e-32-4b\n"
                      << site_.Endpoint(2) << "\n";
  next_choice_ = list;
  window_->OpenList();
  ASSERT_TRUE(WaitIdle());
  // The first device was added by hand and is in the list too, yet it has one row: three rows, not
  // four.
  ASSERT_EQ(window_->Table().Model().Rows(), 3);
  // The device with its own MAC: the simulator takes only requests addressed to it, which
  // this one is not; the others answer.
  EXPECT_TRUE(RowOf(0).identified);
  EXPECT_TRUE(RowOf(2).identified);
  EXPECT_TRUE(RowOf(1).target.hardware_address);
  // Its refusal keeps the status text whole and says where to look.
  const QModelIndex refused = window_->Table().Model().index(
      window_->Table().Model().RowOf(site_.Endpoint(1)), FleetTableModel::kDevice);
  // The index comes from the table's model and must be mapped to the filter's before the view can
  // use it.
  window_->Table().View()->setCurrentIndex(window_->Table().Filter().mapFromSource(refused));
  const QString details = window_->Table().Details()->toPlainText();
  EXPECT_TRUE(
      details.contains(QStringLiteral("11  [ERROR:005]  Communication pathway couldn't be "
                                      "secured.\n  check the MAC the device list gives it "
                                      "against the device's own hardware address")))
      << details.toStdString();

  const size_t reports = Reports(".jsonl").size();
  QTest::keyClick(window_.get(), Qt::Key_F5);
  EXPECT_TRUE(window_->Running());
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Reports(".jsonl").size(), reports + 1);

  // A list that names a device wrongly is refused with its line.
  std::ofstream(list) << site_.Endpoint(0) << "\nnot-an-address\n";
  window_->OpenList();
  EXPECT_FALSE(window_->Running());
  EXPECT_TRUE(window_->Controls().Message().contains(QStringLiteral("site.txt:2")))
      << window_->Controls().Message().toStdString();
  EXPECT_EQ(window_->Table().Model().Rows(), 3);

  // Addresses no device can have are refused with the reason, in the field as in a list.
  for (const auto& [address, reason] :
       {std::pair{"0.0.0.0", "unspecified"}, std::pair{"255.255.255.255", "broadcast"},
        std::pair{"224.0.0.1:12302", "multicast"}}) {
    window_->Devices().AddField()->setText(QString::fromLatin1(address));
    window_->AddDevice();
    EXPECT_FALSE(window_->Running());
    EXPECT_TRUE(window_->Controls().Message().contains(QString::fromLatin1(reason)))
        << window_->Controls().Message().toStdString();
  }
  std::ofstream(list) << site_.Endpoint(0) << "\n239.0.0.9\n";
  window_->OpenList();
  EXPECT_TRUE(window_->Controls().Message().contains(
      QStringLiteral("site.txt:2: \"239.0.0.9\" is a multicast")))
      << window_->Controls().Message().toStdString();
  EXPECT_EQ(window_->Table().Model().Rows(), 3);

  // A mark that shows as nothing, as where two lists saved by an editor were joined, is
  // quoted visibly: the operator sees why the address is not one.
  std::ofstream(list) << site_.Endpoint(0) << "\n\xEF\xBB\xBF" << site_.Endpoint(1) << "\n";
  // The three bytes EF BB BF are U+FEFF in UTF-8, which has no visible shape. The message is
  // expected to spell it out as a backslash and ufeff in front of the address.
  window_->OpenList();
  EXPECT_TRUE(window_->Controls().Message().contains(
      QString::fromStdString("site.txt:2: \"\\ufeff" + site_.Endpoint(1) + "\" is not")))
      << window_->Controls().Message().toStdString();
  EXPECT_EQ(window_->Table().Model().Rows(), 3);
}

// The labels of a device list file, in its order.
std::vector<std::string> ListedLabels(const std::string& path) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> labels;
  for (const auto& device : ParseDeviceList(text, path, 0).devices)
    labels.push_back(device.Label());
  return labels;
}

// A list longer than a slice is put in over a few turns of the loop; the run waits for it.
TEST_F(Fleet, ALongListIsPutInSliceBySliceThenRememberedAndIdentifiedWhole) {
  constexpr size_t kDevices = ListLoader::kSlice + 60;
  StartSite(Devices(kDevices));
  Open();
  std::vector<DeviceTarget> list = SiteList();
  list.push_back(list.front());  // listed twice, in another slice: one row all the same
  window_->SetList(list);
  const FleetTableModel& model = window_->Table().Model();
  EXPECT_EQ(model.Rows(), static_cast<int>(ListLoader::kSlice));
  EXPECT_TRUE(window_->Running());
  EXPECT_EQ(model.Running(), RunKind::kNone);
  EXPECT_FALSE(window_->Controls().IdentifyAction()->isEnabled());
  ASSERT_TRUE(WaitIdle());

  ASSERT_EQ(model.Rows(), static_cast<int>(kDevices));
  std::vector<std::string> expected;
  for (size_t i = 0; i < kDevices; ++i) {
    expected.push_back(site_.Endpoint(i));
    EXPECT_EQ(model.Row(static_cast<int>(i)).label, site_.Endpoint(i));
    EXPECT_TRUE(model.Row(static_cast<int>(i)).identified) << i;
  }
  EXPECT_EQ(ListedLabels(Options().remembered_list), expected);
  EXPECT_EQ(Reports(".jsonl").size(), 1u);
  EXPECT_EQ(LastReport().back()["ok"], static_cast<int>(kDevices));
}

// Closed, or told to end, before the list is all in: it is remembered whole, and no device is
// asked anything.
TEST_F(Fleet, ClosingWhileALongListIsPutInRemembersItWholeAndIdentifiesNothing) {
  std::vector<DeviceTarget> list;
  for (uint16_t i = 0; i < 2 * ListLoader::kSlice + 1; ++i)
    list.push_back({0x7F000001, static_cast<uint16_t>(20000 + i), {}});
  std::vector<std::string> expected;
  for (const auto& device : list) expected.push_back(device.Label());
  for (const bool signalled : {false, true}) {
    std::filesystem::remove(Options().remembered_list);
    Open();
    window_->SetList(list);
    ASSERT_TRUE(window_->Running());
    if (signalled) {
      window_->CloseForTermination();
    } else {
      window_->close();
    }
    EXPECT_FALSE(window_->isVisible()) << signalled;
    EXPECT_FALSE(window_->Running()) << signalled;
    EXPECT_EQ(window_->Table().Model().Rows(), static_cast<int>(list.size())) << signalled;
    EXPECT_EQ(ListedLabels(Options().remembered_list), expected) << signalled;
    EXPECT_TRUE(Reports(".jsonl").empty()) << signalled;
  }
}

TEST_F(Fleet, JapaneseLocaleShowsJapaneseTexts) {
  auto devices = Devices(1);
  devices[0].faults.push_back({FaultKind::kResult, Id(RequestId::REQ_WRITE_FIRMWARE), 0, -1});
  StartSite(std::move(devices));
  Open(Options(), Language::kJapanese);
  window_->Firmware().ChooseFirmware(FirmwarePart::kProgram, QString::fromStdString(Firmware()));
  IdentifySite();
  EXPECT_EQ(
      window_->Table().Model().headerData(FleetTableModel::kState, Qt::Horizontal, Qt::DisplayRole),
      QStringLiteral("状態"));
  EXPECT_EQ(window_->Table().Model().index(0, FleetTableModel::kState).data().toString(),
            QStringLiteral("旧版"));
  window_->UpdateChecked();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(window_->Table()
                  .Model()
                  .index(0, FleetTableModel::kResult)
                  .data()
                  .toString()
                  .contains(QStringLiteral("ファイル書き込みができませんでした")));
  // The record stays in English, as the command line's.
  std::string record;
  for (const auto& line : LastReport()) record += line.dump();
  EXPECT_NE(record.find("File writing was failed"), std::string::npos) << record;
}

// A file the rules take but that deserves a word: the info line under it words the warning in
// the window's language, while the inspection keeps its cause for the command line's English.
TEST_F(Fleet, TheFileInfoLineWordsItsWarningsInTheWindowsLanguage) {
  struct Case {
    Language language;
    const char* info;
  };
  const Case cases[] = {
      {Language::kEnglish,
       "product Vexo32-K, version Unknown, 1048576 bytes: accepted; the file's version is "
       "unknown: its version bytes are not text"},
      {Language::kJapanese,
       "プロダクト Vexo32-K、バージョン 不明、1048576 バイト: 使用できます; "
       "ファイルのバージョンが不明です: バージョンの位置が文字ではありません"},
  };
  // Version bytes that are no text, where a 1 MiB program image keeps them.
  const std::string path = Firmware();
  const std::vector<uint8_t> version{'V', 0x01, '0', '0', '0'};
  std::copy(version.begin(), version.end(), image_.end() - 245);
  support::WriteFile(path, image_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    Open(Options(), c.language);
    window_->Firmware().ChooseFirmware(FirmwarePart::kProgram, QString::fromStdString(path));
    EXPECT_EQ(window_->Firmware().Report().warnings,
              std::vector<FileCause>{FileCause::kVersionNotText});
    EXPECT_EQ(window_->Firmware().FileInfo()->text(), QString::fromUtf8(c.info));
  }
}

// A file the rules refuse: the info line says why in the window's language, the system's own
// words as it gives them; the inspection keeps the cause, and the command line its English.
TEST_F(Fleet, TheFileInfoLineSaysWhyAFileIsRefusedInTheWindowsLanguage) {
  const std::string accepted = Firmware();
  const std::string sizes = "0x100000, 0x200000, 0x300000, 0x400000, 0x620000, 0x700000";
  const std::string odd_size = dir_.File("odd.bin");
  support::WriteFile(odd_size, std::vector<uint8_t>(1000, 0xFF));
  const std::string missing = dir_.File("absent.bin");
  const std::string system = std::strerror(ENOENT);
  struct Case {
    const char* label;
    std::string path;
    FirmwarePart part;
    FileCause cause;
    Language language;
    std::string info;
  };
  const Case cases[] = {
      {"size, English", odd_size, FirmwarePart::kProgram, FileCause::kSizeNotAccepted,
       Language::kEnglish,
       "1000 bytes: not accepted: the size is not an accepted image size (" + sizes + ")"},
      {"size, Japanese", odd_size, FirmwarePart::kProgram, FileCause::kSizeNotAccepted,
       Language::kJapanese,
       "1000 バイト: 使用できません: イメージとして使用できるサイズではありません (" + sizes + ")"},
      {"gone, English", missing, FirmwarePart::kProgram, FileCause::kCannotOpen, Language::kEnglish,
       "not accepted: the file cannot be opened (" + system + ")"},
      {"gone, Japanese", missing, FirmwarePart::kProgram, FileCause::kCannotOpen,
       Language::kJapanese, "使用できません: ファイルを開けません (" + system + ")"},
      {"a program file as boot, Japanese", accepted, FirmwarePart::kBoot, FileCause::kNotOfPart,
       Language::kJapanese,
       "1048576 バイト: 使用できません: ブートイメージではありません: "
       "ブートイメージが製品名を持つ位置に製品名がありません。プログラムファイルではありませんか?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Open(Options(), c.language);
    window_->Firmware().ChooseFirmware(c.part, QString::fromStdString(c.path));
    const InspectReport& report = window_->Firmware().Report();
    ASSERT_TRUE(report.refusal);
    EXPECT_EQ(report.refusal->cause, c.cause);
    EXPECT_EQ(window_->Firmware().FileInfo()->text(), QString::fromStdString(c.info));
    EXPECT_FALSE(window_->Firmware().Ready());
  }
}

TEST_F(Fleet, OpenReportsFolderMakesAndOpensIt) {
  Open();
  QString opened;
  // Replaces the opener, so the test sees which folder would be shown without starting a file
  // manager.
  window_->SetFolderOpener([&](const QString& folder) { opened = folder; });
  window_->OpenReportsFolder();
  EXPECT_EQ(opened.toStdString(), Options().reports_folder);
  // No run has taken place and no report has been written, so the folder must have been made by
  // the request to open it.
  EXPECT_TRUE(std::filesystem::is_directory(Options().reports_folder));
}

}  // namespace
}  // namespace ostrel::fleettest
