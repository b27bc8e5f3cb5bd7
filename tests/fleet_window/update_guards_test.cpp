// The fleet window's guards on an update against simulated fleets on loopback: lenient replies
// shown as warnings or, with "Strict replies", failed; a canary group and a most of failures
// that keep a bad image from spreading; "Retry failed" taking up what did not complete; and
// the version read again after the update.
#include <QAction>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableView>
#include <set>

#include "fleet/run_texts.h"
#include "fleet_window/fleet_test_support.h"

namespace ostrel::fleettest {
namespace {

class UpdateGuards : public FleetWindowFixture {
 protected:
  // Opens the window on the site with the program file chosen and the site identified.
  void OpenOnSite(FleetWindowOptions options) {
    Open(std::move(options));
    window_->Firmware().ChooseFirmware(FirmwarePart::kProgram, QString::fromStdString(Firmware()));
    IdentifySite();
  }

  void RunUpdate(void (FleetWindow::*command)()) {
    (window_.get()->*command)();
    ASSERT_TRUE(window_->Running());
    ASSERT_TRUE(WaitIdle());
  }

  QString DetailsOf(size_t device) {
    const QModelIndex source = window_->Table().Model().index(
        window_->Table().Model().RowOf(site_.Endpoint(device)), FleetTableModel::kDevice);
    window_->Table().View()->setCurrentIndex(window_->Table().Filter().mapFromSource(source));
    return window_->Table().Details()->toPlainText();
  }

  QString ResultCellOf(size_t device) const {
    return window_->Table()
        .Model()
        .index(window_->Table().Model().RowOf(site_.Endpoint(device)), FleetTableModel::kResult)
        .data()
        .toString();
  }

  void Check(size_t device) {
    const QModelIndex cell = window_->Table().Model().index(
        window_->Table().Model().RowOf(site_.Endpoint(device)), FleetTableModel::kDevice);
    ASSERT_TRUE(window_->Table().Model().setData(cell, Qt::Checked, Qt::CheckStateRole));
  }

  // The last record's device lines: device -> its result or skipped event.
  std::map<std::string, json> Ends() const {
    std::map<std::string, json> ends;
    for (const auto& line : LastReport()) {
      if (line["event"] == "result" || line["event"] == "skipped") ends[line["device"]] = line;
    }
    return ends;
  }

  std::set<std::string> Endpoints(std::initializer_list<size_t> devices) const {
    std::set<std::string> endpoints;
    for (const size_t device : devices) endpoints.insert(site_.Endpoint(device));
    return endpoints;
  }

  static std::set<std::string> Keys(const std::map<std::string, json>& ends) {
    std::set<std::string> keys;
    for (const auto& [device, line] : ends) keys.insert(device);
    return keys;
  }

  bool Written(size_t device) const {
    return std::filesystem::exists(site_.Device(device).OutputDir() + "/FIRM_PROG.bin");
  }
};

// Device 0 answers the image with an empty reply: accepted on the lenient rule, unless strict.
TEST_F(UpdateGuards, ALenientReplyIsAWarningEverywhereAndAFailureWithStrictReplies) {
  auto devices = Devices(2);
  devices[0].faults.push_back({FaultKind::kTruncate, Id(RequestId::REQ_WRITE_FIRMWARE), 0, 0});
  StartSite(std::move(devices));
  OpenOnSite(Options());
  EXPECT_FALSE(window_->Controls().StrictBox()->isChecked());
  RunUpdate(&FleetWindow::UpdateChecked);

  const FleetRow& lenient = RowOf(0);
  EXPECT_EQ(lenient.state, RowState::kUpdated);
  EXPECT_EQ(lenient.result->status, Status::kUpdated);
  ASSERT_EQ(lenient.warnings.size(), 1u);
  EXPECT_EQ(lenient.warnings.front().cause, WarningCause::kNoReadablePacket);
  ASSERT_EQ(lenient.result->warnings.size(), 1u);
  const QString warning = QString::fromStdString(lenient.result->warnings.front());
  EXPECT_TRUE(warning.contains(QStringLiteral("REQ_WRITE_FIRMWARE"))) << warning.toStdString();
  EXPECT_TRUE(
      ResultCellOf(0).startsWith(QStringLiteral("26  (warnings: 1)  Update was completed.")))
      << ResultCellOf(0).toStdString();
  const QString details = DetailsOf(0);
  EXPECT_TRUE(details.contains(QStringLiteral("Warnings:\n  ") + warning)) << details.toStdString();
  EXPECT_TRUE(RowOf(1).warnings.empty());
  EXPECT_FALSE(ResultCellOf(1).contains(QStringLiteral("warnings")));
  EXPECT_FALSE(DetailsOf(1).contains(QStringLiteral("Warnings")));

  // The record and the CSV beside it carry the warning.
  auto ends = Ends();
  EXPECT_EQ(ends[site_.Endpoint(0)]["warnings"], json::array({lenient.result->warnings.front()}));
  EXPECT_EQ(ends[site_.Endpoint(1)]["warnings"], json::array());
  std::ifstream csv(std::filesystem::path(window_->Records().LastReport().toStdString())
                        .replace_extension(".csv"));
  const std::string csv_text((std::istreambuf_iterator<char>(csv)), {});
  EXPECT_NE(csv_text.find(lenient.result->warnings.front()), std::string::npos) << csv_text;
  EXPECT_FALSE(window_->Controls().RetryAction()->isEnabled()) << "every device completed";

  // The same update once more, strict: the empty reply fails the write with its own status.
  Check(0);
  Check(1);
  window_->Controls().StrictBox()->setChecked(true);
  RunUpdate(&FleetWindow::UpdateChecked);
  EXPECT_EQ(RowOf(0).state, RowState::kFailed);
  EXPECT_EQ(RowOf(0).result->status, Status::kWriteFirmwareFailed);
  EXPECT_TRUE(RowOf(0).warnings.empty());
  EXPECT_EQ(RowOf(1).state, RowState::kUpdated);
  ends = Ends();
  EXPECT_EQ(ends[site_.Endpoint(0)]["ok"], false);
  EXPECT_EQ(ends[site_.Endpoint(0)]["status"], 16);
  EXPECT_TRUE(window_->Controls().RetryAction()->isEnabled());
}

// The Japanese window words a warning and a skip from their causes; the record keeps English.
// Device 0 answers the image with an empty reply, device 1 refuses it: with a canary group of
// two, device 2 never starts.
TEST_F(UpdateGuards, TheJapaneseWindowShowsWarningsAndSkipReasonsInJapanese) {
  auto devices = Devices(3);
  devices[0].faults.push_back({FaultKind::kTruncate, Id(RequestId::REQ_WRITE_FIRMWARE), 0, 0});
  devices[1].faults.push_back({FaultKind::kResult, Id(RequestId::REQ_WRITE_FIRMWARE), 0, -1});
  StartSite(std::move(devices));
  Open(Options(), Language::kJapanese);
  window_->Firmware().ChooseFirmware(FirmwarePart::kProgram, QString::fromStdString(Firmware()));
  IdentifySite();
  window_->Controls().CanaryField()->setValue(2);
  RunUpdate(&FleetWindow::UpdateChecked);

  ASSERT_EQ(RowOf(0).state, RowState::kUpdated);
  const QString details = DetailsOf(0);
  EXPECT_TRUE(details.contains(
      QStringLiteral("警告:\n  REQ_WRITE_FIRMWARE への応答に読み取れるパケットがありません")))
      << details.toStdString();
  EXPECT_FALSE(details.contains(QStringLiteral("taken as accepted"))) << details.toStdString();
  EXPECT_TRUE(ResultCellOf(0).startsWith(QStringLiteral("26  (警告 1 件)  更新完了しました。")))
      << ResultCellOf(0).toStdString();

  ASSERT_EQ(RowOf(2).state, RowState::kSkipped);
  EXPECT_EQ(ResultCellOf(2), QStringLiteral("未開始: 先行更新の %1 が失敗しました")
                                 .arg(QString::fromStdString(site_.Endpoint(1))));

  auto ends = Ends();
  EXPECT_EQ(ends[site_.Endpoint(0)]["warnings"],
            json::array({"the reply to REQ_WRITE_FIRMWARE carried no readable packet; it was "
                         "taken as accepted"}));
  EXPECT_EQ(ends[site_.Endpoint(2)]["reason"],
            "not started: " + site_.Endpoint(1) + " of the first group failed");
}

// Two Vexo32-K devices, one running a newer program than the file's. A file of another part is
// refused as the file is chosen; a file of another model fits no device until that is allowed,
// and an older one goes only when that is allowed too; the record keeps both decisions.
TEST_F(UpdateGuards, AnotherPartModelOrOlderVersionIsShownBeforehandAndWrittenOnlyWhenAllowed) {
  auto devices = Devices(2);
  devices[1].versions["PVER"] = "V3.100";
  StartSite(std::move(devices));
  Open();
  IdentifySite();

  const MadeImage boot = MakeFirmwareImage({FirmwarePart::kBoot, 0x200000, "Vexo32-K", "V3002"});
  support::WriteFile(dir_.File("boot.bin"), boot.bytes);
  window_->Firmware().ChooseFirmware(FirmwarePart::kProgram,
                                     QString::fromStdString(dir_.File("boot.bin")));
  EXPECT_FALSE(window_->Firmware().Report().accepted);
  EXPECT_EQ(FileReasonWords(window_->Firmware().Report().refusal),
            "not a program image: no product name where a program image keeps it; is it a boot "
            "file?");
  EXPECT_EQ(RowOf(0).state, RowState::kIdentified);
  EXPECT_FALSE(window_->Controls().UpdateAction()->isEnabled());

  window_->Firmware().ChooseFirmware(FirmwarePart::kProgram,
                                     QString::fromStdString(Firmware("V3002", "M-Family")));
  EXPECT_EQ(RowOf(0).state, RowState::kOtherModel);
  EXPECT_EQ(RowOf(1).state, RowState::kOtherModel);
  EXPECT_EQ(window_->Table().Model().CheckedCount(), 0);
  window_->Controls().AllowOtherModelBox()->setChecked(true);
  EXPECT_EQ(RowOf(0).state, RowState::kOlder);
  EXPECT_TRUE(RowOf(0).checked);
  EXPECT_EQ(RowOf(1).state, RowState::kNewer);
  EXPECT_EQ(StateText(RowOf(1).state, Language::kEnglish), "older than the device");
  EXPECT_FALSE(RowOf(1).checked);
  RunUpdate(&FleetWindow::UpdateChecked);
  EXPECT_EQ(RowOf(0).state, RowState::kUpdated);
  ASSERT_EQ(RowOf(0).warnings.size(), 1u);
  EXPECT_EQ(RowOf(0).warnings.front().cause, WarningCause::kOtherModelAllowed);
  EXPECT_EQ(RowOf(0).result->warnings.front(),
            "allowed by the operator: the file's product \"M-Family\" names another model than the "
            "device \"Vexo32-K\"");
  EXPECT_TRUE(Written(0));
  EXPECT_EQ(LastReport().back()["allow_other_model"], true);
  EXPECT_EQ(LastReport().back()["allow_older"], false);

  // The older file goes to the newer device only once that is allowed.
  Check(1);
  RunUpdate(&FleetWindow::UpdateChecked);
  EXPECT_EQ(RowOf(1).state, RowState::kNewer);
  EXPECT_EQ(RowOf(1).result->status, RunOutcome::kOlder);
  EXPECT_FALSE(Written(1));
  window_->Controls().AllowOlderBox()->setChecked(true);
  Check(1);
  RunUpdate(&FleetWindow::UpdateChecked);
  EXPECT_EQ(RowOf(1).state, RowState::kUpdated);
  EXPECT_TRUE(Written(1));
  EXPECT_EQ(LastReport().back()["allow_older"], true);
}

// Five devices, the first refuses the image: with a canary group of two the other three never
// start; "Retry failed" takes up the failed and the skipped, then only what failed again.
TEST_F(UpdateGuards, ACanaryThatFailsStopsTheRestAndRetryFailedTakesUpWhatDidNotComplete) {
  auto devices = Devices(5);
  devices[0].faults.push_back({FaultKind::kResult, Id(RequestId::REQ_WRITE_FIRMWARE), 0, -1});
  StartSite(std::move(devices));
  OpenOnSite(Options());
  EXPECT_FALSE(window_->Controls().RetryAction()->isEnabled()) << "no update yet";
  window_->Controls().CanaryField()->setValue(2);
  RunUpdate(&FleetWindow::UpdateChecked);

  EXPECT_EQ(RowOf(0).state, RowState::kFailed);
  EXPECT_EQ(RowOf(1).state, RowState::kUpdated);
  for (size_t i = 2; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(RowOf(i).state, RowState::kSkipped);
    EXPECT_EQ(RowOf(i).result->skip_cause, SkipCause::kCanaryFailed);
    EXPECT_FALSE(Written(i));
    EXPECT_EQ(Ends()[site_.Endpoint(i)]["cause"], "canary_failed");
  }

  ASSERT_TRUE(window_->Controls().RetryAction()->isEnabled());
  window_->Controls().CanaryField()->setValue(0);
  window_->RetryFailed();
  EXPECT_FALSE(window_->Controls().RetryAction()->isEnabled());
  EXPECT_FALSE(window_->Controls().CanaryField()->isEnabled());
  EXPECT_FALSE(window_->Controls().StrictBox()->isEnabled());
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Keys(Ends()), Endpoints({0, 2, 3, 4}));
  EXPECT_EQ(RowOf(0).state, RowState::kFailed);
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(RowOf(i).state, RowState::kUpdated) << i;
    EXPECT_TRUE(Written(i)) << i;
  }

  // What the retry left failed is all the next one takes.
  RunUpdate(&FleetWindow::RetryFailed);
  EXPECT_EQ(Keys(Ends()), Endpoints({0}));
}

// "Retry failed" writes the file of the update it retries, as a re-run from a record does:
// with another file chosen since, it starts nothing and says how the two differ.
TEST_F(UpdateGuards, RetryFailedWritesNoOtherFileThanTheUpdateItRetries) {
  auto devices = Devices(2);
  devices[0].faults.push_back({FaultKind::kResult, Id(RequestId::REQ_WRITE_FIRMWARE), 0, -1});
  StartSite(std::move(devices));
  OpenOnSite(Options());
  RunUpdate(&FleetWindow::UpdateChecked);
  EXPECT_EQ(RowOf(0).state, RowState::kFailed);
  const auto first_report = window_->Records().LastReport();

  window_->Firmware().ChooseFirmware(FirmwarePart::kProgram,
                                     QString::fromStdString(Firmware("V3003")));
  ASSERT_TRUE(window_->Controls().RetryAction()->isEnabled());
  window_->RetryFailed();
  EXPECT_FALSE(window_->Running());
  EXPECT_TRUE(window_->Controls().Message().contains(QStringLiteral("another one is chosen")))
      << window_->Controls().Message().toStdString();
  EXPECT_TRUE(window_->Controls().Message().contains(
      QStringLiteral("the record's run wrote a program file")))
      << window_->Controls().Message().toStdString();
  EXPECT_EQ(window_->Records().LastReport(), first_report);

  // The same file again: the retry goes ahead.
  window_->Firmware().ChooseFirmware(FirmwarePart::kProgram, QString::fromStdString(Firmware()));
  RunUpdate(&FleetWindow::RetryFailed);
  EXPECT_EQ(Keys(Ends()), Endpoints({0}));
}

// One at a time, the first two refuse: after the second failure no further device starts.
TEST_F(UpdateGuards, MaxFailuresStartsNoFurtherDeviceOnceReached) {
  auto devices = Devices(5);
  for (size_t i = 0; i < 2; ++i) {
    devices[i].faults.push_back({FaultKind::kResult, Id(RequestId::REQ_WRITE_FIRMWARE), 0, -1});
  }
  StartSite(std::move(devices));
  OpenOnSite(Options());
  EXPECT_EQ(window_->Controls().MaxFailuresField()->text(), QStringLiteral("off"));
  window_->Controls().SetParallel(1);
  window_->Controls().MaxFailuresField()->setValue(2);
  RunUpdate(&FleetWindow::UpdateChecked);

  const auto ends = Ends();
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    if (i < 2) {
      EXPECT_EQ(RowOf(i).state, RowState::kFailed);
    } else {
      EXPECT_EQ(RowOf(i).state, RowState::kSkipped);
      EXPECT_EQ(ends.at(site_.Endpoint(i))["cause"], "max_failures");
      EXPECT_FALSE(Written(i));
    }
  }
  const auto lines = LastReport();
  const json& summary = lines.back();
  EXPECT_EQ(summary["failed"], 2);
  EXPECT_EQ(summary["skipped"], 3);
}

// The simulated device keeps reporting its old version after a write, as a device that needs
// a power cycle does: a warning, or with strict replies a failure.
TEST_F(UpdateGuards, VerifyShowsTheVersionAfterTheUpdateAndWarnsWhileItIsStillTheOldOne) {
  auto devices = Devices(1);
  devices[0].keep_versions = true;
  StartSite(std::move(devices));
  FleetWindowOptions options = Options();
  options.verify_delay = 50ms;
  OpenOnSite(std::move(options));
  window_->Controls().VerifyBox()->setChecked(true);
  RunUpdate(&FleetWindow::UpdateChecked);

  const FleetRow& row = RowOf(0);
  EXPECT_EQ(row.state, RowState::kUpdated);
  ASSERT_TRUE(row.result->verify_asked);
  EXPECT_EQ(row.result->version_after, "V2.105");
  EXPECT_FALSE(row.result->verified);
  EXPECT_EQ(row.warnings.size(), 1u);
  const QString details = DetailsOf(0);
  EXPECT_TRUE(
      details.contains(QStringLiteral("Version after the update: V2.105  (not the file's yet)")))
      << details.toStdString();
  EXPECT_TRUE(details.contains(QStringLiteral("Warnings:"))) << details.toStdString();
  auto ends = Ends();
  EXPECT_EQ(ends[site_.Endpoint(0)]["version_after"], "V2.105");
  EXPECT_EQ(ends[site_.Endpoint(0)]["verified"], false);

  Check(0);
  window_->Controls().StrictBox()->setChecked(true);
  RunUpdate(&FleetWindow::UpdateChecked);
  EXPECT_EQ(RowOf(0).state, RowState::kFailed);
  EXPECT_EQ(Ends()[site_.Endpoint(0)]["ok"], false);
}

// While the device is given time to start its image, its row says it is verifying, not
// still updating.
TEST_F(UpdateGuards, AWrittenDeviceShowsVerifyingWhileItIsGivenTimeToStartTheImage) {
  StartSite(Devices(1));
  FleetWindowOptions options = Options();
  options.verify_delay = 2s;
  OpenOnSite(std::move(options));
  window_->Controls().VerifyBox()->setChecked(true);
  window_->UpdateChecked();
  ASSERT_TRUE(WaitUntil([&] { return RowOf(0).state == RowState::kVerifying; }));
  EXPECT_TRUE(window_->Table()
                  .Model()
                  .index(window_->Table().Model().RowOf(site_.Endpoint(0)), FleetTableModel::kState)
                  .data()
                  .toString()
                  .startsWith(QStringLiteral("verifying")));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(RowOf(0).state, RowState::kUpdated);
  EXPECT_TRUE(RowOf(0).result->verified);
}

// A device answers the version of the image it took: Verify reads it, and Identify again
// shows the row as current instead of turning it back to older.
TEST_F(UpdateGuards, VerifyAndIdentifyAgainShowTheVersionTheDeviceWasGiven) {
  StartSite(Devices(1));
  FleetWindowOptions options = Options();
  options.verify_delay = 50ms;
  OpenOnSite(std::move(options));
  ASSERT_EQ(RowOf(0).state, RowState::kOlder);
  window_->Controls().VerifyBox()->setChecked(true);
  RunUpdate(&FleetWindow::UpdateChecked);

  ASSERT_TRUE(RowOf(0).result);
  EXPECT_EQ(RowOf(0).result->version_after, "V3.002");
  EXPECT_TRUE(RowOf(0).result->verified);
  EXPECT_TRUE(RowOf(0).warnings.empty());

  RunUpdate(&FleetWindow::IdentifyAgain);
  EXPECT_EQ(RowOf(0).state, RowState::kCurrent);
  EXPECT_TRUE(RowOf(0).version.starts_with("V3.002")) << RowOf(0).version;
}

}  // namespace
}  // namespace ostrel::fleettest
