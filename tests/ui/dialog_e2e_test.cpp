// The real dialog, offscreen, against the simulated device on loopback.
#include <QProgressBar>

#include "ui_test_support.h"

namespace ostrel::uitest {
namespace {

class DialogE2e : public DialogFixture {
 protected:
  // A 1 MiB boot file with a readable version and product, chosen through Select.
  FirmwareFile ChooseBootFile() {
    FirmwareFile file =
        WriteFirmware(dir_, "boot.bin", kMiB, FirmwarePart::kBoot, "V1234", "VEXO-BOOT");
    Click(control::kBootRadio);
    Choose(file.path);
    EXPECT_EQ(Text(control::kFileProductField), QStringLiteral("VEXO-BOOT"));
    EXPECT_EQ(Text(control::kFileVersionField), QStringLiteral("V1.234 "));
    return file;
  }

  void StartAndShow(SimOptions options = {}) {
    StartSimulator(std::move(options));
    ShowDialog(LoopbackSettings());
  }

  void Connect() {
    ConnectToDevice();
    ASSERT_EQ(Text(control::kStatusLine), QStringLiteral("Connection was completed."));
  }

  bool UpdateEnds() {
    Click(control::kUpdateButton);
    return WaitUntil([&] { return Enabled(control::kConnectButton); });
  }

  std::vector<RequestRecord> Writes() const {
    std::vector<RequestRecord> writes;
    for (const auto& r : sim_->Requests()) {
      if (r.name == "REQ_WRITE_FIRMWARE") writes.push_back(r);
    }
    return writes;
  }
};

TEST_F(DialogE2e, ConnectShowsTheDeviceAndEnablesUpdate) {
  StartAndShow();
  Click(control::kBootRadio);
  Connect();
  EXPECT_EQ(Text(control::kDeviceProductField), QStringLiteral("Vexo32-K"));
  EXPECT_EQ(Text(control::kDeviceVersionField), QStringLiteral("V1.000"));
  EXPECT_TRUE(Enabled(control::kUpdateButton));
  EXPECT_TRUE(Enabled(control::kSelectButton));
  EXPECT_TRUE(sim_->Violations().empty());
}

TEST_F(DialogE2e, UpdateWritesTheBootImageAndFillsTheBar) {
  StartAndShow();
  const FirmwareFile file = ChooseBootFile();
  Connect();
  ASSERT_TRUE(UpdateEnds());
  EXPECT_EQ(Text(control::kStatusLine),
            QStringLiteral("Update was completed.\nClose this Update Program."));
  EXPECT_EQ(Control<QProgressBar>(control::kProgressBar)->value(), 100);
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 1u);
  const auto stored = support::ReadFile(sim_->OutputDir() + "/" + writes[0].stored_file);
  EXPECT_EQ(stored, std::vector<uint8_t>(file.bytes.begin(), file.bytes.begin() + 0xE0000));
  EXPECT_FALSE(Enabled(control::kUpdateButton)) << "no code enables Update but a connect";
  EXPECT_TRUE(sim_->Violations().empty());
}

// Nothing listens on the port: the status text stays exactly as it is, and the reason the
// command line gives follows it on a line of its own.
TEST_F(DialogE2e, AClosedPortKeepsTheStatusTextWholeAndSaysWhy) {
  StartSimulator();
  const UpdateSettings settings = LoopbackSettings();
  sim_.reset();
  ShowDialog(settings);
  ConnectToDevice();
  EXPECT_EQ(Text(control::kStatusLine),
            QStringLiteral("[ERROR:001]  Command transmission was failed.  (Securement of "
                           "communication pathway )\nconnection refused"));
}

TEST_F(DialogE2e, RefusedChangeoverShowsNotInUpdateMode) {
  SimOptions options;
  options.faults.push_back({FaultKind::kResult, 5, 0, static_cast<int32_t>(0x800000FFu)});
  StartAndShow(options);
  ChooseBootFile();
  Connect();
  ASSERT_TRUE(UpdateEnds());
  EXPECT_EQ(Text(control::kStatusLine),
            QStringLiteral("[ERROR:009]  Q Family is not an update mode."));
  EXPECT_TRUE(Writes().empty());
}

// The file was chosen at one size and has another when Update is pressed: a copy still being
// written, or a rebuild. The device is never touched; the operator gets the file-writing
// message.
TEST_F(DialogE2e, AFileThatChangedSizeSinceItWasChosenIsNeverSent) {
  struct Case {
    const char* name;
    uint32_t chosen;
    uint32_t later;
  };
  const Case cases[] = {{"grown", kMiB, 4 * kMiB}, {"shrunk", 4 * kMiB, kMiB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartAndShow();
    const FirmwareFile file =
        WriteFirmware(dir_, "program.bin", c.chosen, FirmwarePart::kProgram, "V3002", "Vexo32-K");
    Click(control::kProgramRadio);
    Choose(file.path);
    Connect();
    WriteFirmware(dir_, "program.bin", c.later, FirmwarePart::kProgram, "V3003", "Vexo32-K");
    ASSERT_TRUE(UpdateEnds());
    EXPECT_TRUE(Text(control::kStatusLine).startsWith(QStringLiteral("[ERROR:102]")))
        << Text(control::kStatusLine).toStdString();
    for (const auto& request : sim_->Requests()) {
      EXPECT_NE(request.name, "REQ_UPDATE_CHANGEOVER");
      EXPECT_NE(request.name, "REQ_WRITE_FIRMWARE");
    }
  }
}

// A program file chosen for the boot part, and an image of another model than the device just
// connected: Update sends nothing, and the status line says why.
TEST_F(DialogE2e, AFileOfAnotherPartOrModelSendsNothingAndTheStatusLineSaysWhy) {
  StartAndShow();
  const auto changeovers = [&] {
    int count = 0;
    for (const auto& request : sim_->Requests()) count += request.name == "REQ_UPDATE_CHANGEOVER";
    return count;
  };
  const QString not_boot = QStringLiteral(
      "not a boot image: no product name where a boot image keeps it; is it a program file?");
  const FirmwareFile program =
      WriteFirmware(dir_, "program.bin", 2 * kMiB, FirmwarePart::kProgram, "V3002", "Vexo32-K");
  Click(control::kBootRadio);
  Choose(program.path);
  EXPECT_EQ(Text(control::kStatusLine), not_boot);
  EXPECT_FALSE(Enabled(control::kUpdateButton));
  Connect();
  ASSERT_TRUE(Enabled(control::kUpdateButton)) << "a matching device enables Update";
  ASSERT_TRUE(UpdateEnds());
  EXPECT_EQ(Text(control::kStatusLine), not_boot);

  // The reason goes with the file that had it; the program part takes the same file.
  Click(control::kProgramRadio);
  EXPECT_EQ(Text(control::kStatusLine), QString());
  Choose(program.path);
  EXPECT_EQ(Text(control::kStatusLine), QString());
  EXPECT_TRUE(Enabled(control::kUpdateButton));

  const FirmwareFile other =
      WriteFirmware(dir_, "other.bin", kMiB, FirmwarePart::kProgram, "V3002", "M-Family");
  Choose(other.path);
  Connect();
  ASSERT_TRUE(UpdateEnds());
  EXPECT_EQ(Text(control::kStatusLine),
            QStringLiteral("the file's product \"M-Family\" names another model than the device "
                           "\"Vexo32-K\"; nothing is written"));
  EXPECT_FALSE(Enabled(control::kUpdateButton));
  EXPECT_EQ(changeovers(), 0);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(DialogE2e, TheReasonForAFileOfAnotherPartIsInTheDialogsLanguage) {
  ShowDialog(LoopbackSettings(), Language::kJapanese);
  const FirmwareFile boot =
      WriteFirmware(dir_, "boot.bin", 2 * kMiB, FirmwarePart::kBoot, "V1000", "Vexo");
  Click(control::kProgramRadio);
  Choose(boot.path);
  EXPECT_EQ(
      Text(control::kStatusLine),
      QStringLiteral("プログラムイメージではありません: プログラムイメージが製品名を持つ位置に"
                     "製品名がありません。ブートファイルではありませんか?"));
  EXPECT_FALSE(Enabled(control::kUpdateButton));
}

TEST_F(DialogE2e, ClosingWhileTheImageIsInFlightReturns) {
  SimOptions options;
  options.faults.push_back({FaultKind::kNoReply, 6, 0, 0});
  StartAndShow(options);
  ChooseBootFile();
  Connect();
  Click(control::kUpdateButton);
  ASSERT_TRUE(WaitUntil([&] { return !Writes().empty(); }));
  dialog_->close();
  EXPECT_TRUE(dialog_->isVisible()) << "the close box waits for the run";
  dialog_.reset();
  EXPECT_EQ(Writes().size(), 1u);
}

}  // namespace
}  // namespace ostrel::uitest
