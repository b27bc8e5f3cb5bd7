// The fleet window with a firmware library chosen: before anything is written the table and
// the details say which file each device will get, and an update gives each device its own
// model's file and records it.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>

#include "fleet_window/fleet_test_support.h"
#include "image/sha256.h"
#include "support/json_event_schema.h"

namespace ostrel::fleettest {
namespace {

class LibraryWindow : public FleetWindowFixture {
 protected:
  void SetUp() override {
    library_ = dir_.File("library");
    std::filesystem::create_directory(library_);
    vexo_ = MakeInLibrary("vexo.bin", "Vexo32-K", "V3002");
    m_family_ = MakeInLibrary("m.bin", "M-Family", "V1100");
    auto devices = Devices(4);
    const std::pair<const char*, const char*> models[] = {{"Vexo32-K", "V2.105"},
                                                          {"M-Family", "V1.000"},
                                                          {"Q-Family", "V2.000"},
                                                          {"M-Family", "V1.100"}};
    for (size_t i = 0; i < devices.size(); ++i) {
      devices[i].device_name = models[i].first;
      devices[i].versions.insert_or_assign("PVER", models[i].second);
    }
    StartSite(std::move(devices));
    FleetWindowOptions options = Options();
    options.ignored_model = 1;  // a mixed site: every model may be updated
    Open(std::move(options));
    window_->Firmware().ChooseLibrary(FirmwarePart::kProgram, QString::fromStdString(library_));
    IdentifySite();
  }

  std::vector<uint8_t> MakeInLibrary(const std::string& name, const std::string& product,
                                     const std::string& version) {
    MadeImage made = MakeFirmwareImage({FirmwarePart::kProgram, 0x100000, product, version});
    EXPECT_EQ(made.error, "");
    support::WriteFile(library_ + "/" + name, made.bytes);
    return made.bytes;
  }

  QString DetailsOf(size_t device) {
    const QModelIndex source = window_->Table().Model().index(
        window_->Table().Model().RowOf(site_.Endpoint(device)), FleetTableModel::kDevice);
    window_->Table().View()->setCurrentIndex(window_->Table().Filter().mapFromSource(source));
    return window_->Table().Details()->toPlainText();
  }

  QString StateCellOf(size_t device) const {
    const FleetTableModel& model = window_->Table().Model();
    return model.index(model.RowOf(site_.Endpoint(device)), FleetTableModel::kState)
        .data()
        .toString();
  }

  std::vector<uint8_t> Stored(size_t device) const {
    return support::ReadFile(site_.Device(device).OutputDir() + "/FIRM_PROG.bin");
  }

  std::string library_;
  std::vector<uint8_t> vexo_;
  std::vector<uint8_t> m_family_;
};

TEST_F(LibraryWindow, EachDeviceIsShownAndGivenItsOwnModelsFile) {
  // Before anything is written: the state against its own model's file, and which file.
  EXPECT_EQ(RowOf(0).state, RowState::kOlder);
  EXPECT_TRUE(RowOf(0).checked);
  EXPECT_EQ(RowOf(1).state, RowState::kOlder);
  EXPECT_EQ(RowOf(2).state, RowState::kNoFile);
  EXPECT_FALSE(RowOf(2).checked);
  EXPECT_EQ(RowOf(3).state, RowState::kCurrent);
  EXPECT_FALSE(RowOf(3).checked);
  EXPECT_TRUE(DetailsOf(0).contains(QStringLiteral("File: vexo.bin (version V3.002")))
      << DetailsOf(0).toStdString();
  EXPECT_TRUE(DetailsOf(2).contains(QStringLiteral("no file for this model")));
  // Its own state in both languages, and one the state filter picks out alone.
  EXPECT_EQ(StateCellOf(2), QStringLiteral("no file for this model"));
  window_->SetLanguage(Language::kJapanese);
  EXPECT_EQ(StateCellOf(2), QStringLiteral("この機種のファイルなし"));
  window_->SetLanguage(Language::kEnglish);
  window_->Table().StateFilter()->setCurrentIndex(static_cast<int>(RowState::kNoFile) + 1);
  ASSERT_EQ(window_->Table().Filter().rowCount(), 1);
  EXPECT_EQ(window_->Table().Filter().index(0, FleetTableModel::kModel).data().toString(),
            QStringLiteral("Q-Family"));
  window_->Table().StateFilter()->setCurrentIndex(0);

  window_->UpdateChecked();
  ASSERT_TRUE(window_->Running());
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Stored(0), vexo_);
  EXPECT_EQ(Stored(1), m_family_);
  EXPECT_TRUE(Stored(2).empty());
  EXPECT_TRUE(Stored(3).empty());

  std::map<std::string, json> ends;
  json summary;
  for (const auto& line : LastReport()) {
    EXPECT_TRUE(support::IsSchemaEvent(line)) << line;
    if (line["event"] == "result") ends[line["device"]] = line;
    if (line["event"] == "summary") summary = line;
  }
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[site_.Endpoint(0)]["file"], "vexo.bin");
  EXPECT_EQ(ends[site_.Endpoint(0)]["sha256"], Sha256Hex(vexo_));
  EXPECT_EQ(ends[site_.Endpoint(1)]["file"], "m.bin");
  EXPECT_EQ(ends[site_.Endpoint(1)]["sha256"], Sha256Hex(m_family_));
  EXPECT_EQ(summary["file"], library_);
  EXPECT_EQ(summary["library"].size(), 2u);
}

TEST_F(LibraryWindow, AModelNotAcceptedForUpdateIsOtherModelWithOrWithoutAFile) {
  // Without IgnoredModel only Vexo32-K may be updated: the M-Family rows have a file in the
  // library and the Q-Family row none, yet neither could be given one.
  FleetWindowOptions options = Options();
  options.ignored_model = 0;
  Open(std::move(options));
  IdentifySite();
  window_->Firmware().ChooseLibrary(FirmwarePart::kProgram, QString::fromStdString(library_));
  EXPECT_EQ(RowOf(0).state, RowState::kOlder);
  for (const size_t device : {1u, 2u, 3u}) EXPECT_EQ(RowOf(device).state, RowState::kOtherModel);
}

TEST_F(LibraryWindow, AFolderNobodyCouldChooseFromIsRefusedAndNothingIsChecked) {
  // A second Vexo32-K file of the same version with other bytes.
  auto other = vexo_;
  other[10] ^= 0xFF;
  support::WriteFile(library_ + "/vexo-again.bin", other);
  window_->Firmware().ChooseLibrary(FirmwarePart::kProgram, QString::fromStdString(library_));
  bool said = false;
  for (const QLabel* label : window_->findChildren<QLabel*>()) {
    said = said || (label->text().contains(QStringLiteral("firmware library not accepted")) &&
                    label->text().contains(QStringLiteral("vexo-again.bin")));
  }
  EXPECT_TRUE(said);
  EXPECT_EQ(window_->Table().Model().CheckedCount(), 0);
  window_->UpdateChecked();
  EXPECT_FALSE(window_->Running());
  EXPECT_TRUE(Stored(0).empty());
}

// In Japanese the window words why a folder is refused and why a file is left out of it, the
// folder's and files' names as they are; the command line keeps the English.
TEST_F(LibraryWindow, SaysWhyAFolderOrAFileIsNotTakenInTheWindowsLanguage) {
  MakeInLibrary("unknown.bin", "Zeta-9", "V1000");
  MakeInLibrary("old.bin", "Vexo32-K", "V2000");
  support::WriteFile(library_ + "/copy.bin", m_family_);
  std::filesystem::create_directory(library_ + "/sub");
  auto other = vexo_;
  other[10] ^= 0xFF;
  struct Case {
    const char* label;
    bool same_version_twice;
    std::vector<std::string> shown;  // each a line of the info or its tooltip
  };
  const Case cases[] = {
      {"left out",
       false,
       {"m.bin: copy.bin と同じイメージです", "old.bin  Vexo32-K  V2.000  ", "  (旧版)",
        "sub: フォルダです。ライブラリの中のフォルダは見ません",
        "unknown.bin: 製品「Zeta-9」は既知の機種を示しません"}},
      {"refused",
       true,
       {"ファームウェアライブラリを使用できません: " + library_ +
        ": vexo-again.bin と vexo.bin はどちらも Vexo32-K "
        "のプログラムイメージ、バージョン「V3.002」"
        "ですが内容が異なります。誤った方を取り除いてください"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.same_version_twice) support::WriteFile(library_ + "/vexo-again.bin", other);
    Open(Options(), Language::kJapanese);
    window_->Firmware().ChooseLibrary(FirmwarePart::kProgram, QString::fromStdString(library_));
    const QLabel* info = window_->Firmware().FileInfo();
    const QString said = info->text() + QLatin1Char('\n') + info->toolTip();
    for (const std::string& shown : c.shown) {
      EXPECT_TRUE(said.contains(QString::fromStdString(shown).toHtmlEscaped()))
          << shown << "\n"
          << said.toStdString();
    }
  }
}

}  // namespace
}  // namespace ostrel::fleettest
