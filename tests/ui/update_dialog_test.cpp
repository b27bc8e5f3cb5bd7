// The update dialog: initialisation, enabling rules, file and part choice, the status
// reaction through the engine-side adapter, captions and closing.
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "protocol/transfer_plan.h"
#include "ui/status/dialog_rules.h"
#include "ui_test_support.h"

namespace ostrel::uitest {
namespace {

// These two must equal the product names that BootFile and ProgramFile write into their images.
const QString kBootProduct = QStringLiteral("BOOT-IMG");
const QString kProgramProduct = QStringLiteral("PROG-IMG");

class UpdateDialog : public DialogFixture {
 protected:
  FirmwareFile BootFile() {
    return WriteFirmware(dir_, "boot.bin", kMiB, FirmwarePart::kBoot, "V1234", "BOOT-IMG");
  }
  FirmwareFile ProgramFile() {
    return WriteFirmware(dir_, "program.bin", 2 * kMiB, FirmwarePart::kProgram, "r0105",
                         "PROG-IMG");
  }

  // The defaulted comparison lets one EXPECT_EQ check all five at once. The braces in the tests
  // rely on this order: boot, program, select, connect, update.
  struct Buttons {
    bool boot, program, select, connect, update;
    bool operator==(const Buttons&) const = default;
  };
  Buttons EnabledButtons() const {
    return {Enabled(control::kBootRadio), Enabled(control::kProgramRadio),
            Enabled(control::kSelectButton), Enabled(control::kConnectButton),
            Enabled(control::kUpdateButton)};
  }
  // The state between a press of Connect or Update and the status that ends it.
  void ExpectEverythingDisabled() const {
    EXPECT_EQ(EnabledButtons(), (Buttons{false, false, false, false, false}));
  }

  // A device that takes every request but never answers the first, so a press stays
  // pending until the test reports a status itself.
  void StartSilentSimulator() {
    SimOptions options;
    options.faults.push_back({FaultKind::kNoReply, 1, 0, 0});
    StartSimulator(options);
  }
  // The simulator has to start first: LoopbackSettings takes its port, and without one falls back
  // to port 9.
  void ShowWithSilentDevice() {
    StartSilentSimulator();
    ShowDialog(LoopbackSettings());
  }

  // Makes the attempt, lets pending events run once, and tells whether the dialog is gone. False
  // means that the dialog refused to close.
  bool Closes(const std::function<void()>& attempt) {
    attempt();
    QTest::qWait(0);
    return !dialog_->isVisible();
  }

  using FileChange = std::function<void(const std::string&)>;
  // Chooses the program file, changes it once it was chosen or while Update reads it, presses
  // Update, and checks that the file-writing status stays whole, `reason` follows on its own
  // line and the device is never touched.
  void ExpectAChangedFileRefused(Language language, const FileChange& after_choosing,
                                 const FileChange& while_read, std::string_view reason) {
    ShowDialog(LoopbackSettings(), language);
    const FirmwareFile program = ProgramFile();
    Choose(program.path);
    ASSERT_TRUE(Enabled(control::kUpdateButton));
    if (after_choosing) after_choosing(program.path);
    if (while_read) dialog_->SetBeforeImageRead([&] { while_read(program.path); });
    Click(control::kUpdateButton);
    ASSERT_TRUE(WaitUntil([&] { return Enabled(control::kConnectButton); }));
    EXPECT_EQ(Text(control::kStatusLine),
              Utf8(*StatusText(Status::kWriteFirmwareNotSent, language)) + QLatin1Char('\n') +
                  Utf8(reason));
    EXPECT_EQ(sim_->Connections(), 0u);
  }
};

// ---- Initialisation ----

struct InitRow {
  // Also becomes the last part of the test's name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  int type;
  bool boot_preset, program_preset;
  bool boot_checked, program_checked;
  const char* shown;  // "boot", "program" or "" for the file field
};

class Initialisation : public UpdateDialog, public ::testing::WithParamInterface<InitRow> {};

// Both files are written for every row, but only the presets the row asks for reach the settings.
// A row can thus show that a preset of the other part is ignored.
TEST_P(Initialisation, ChecksThePartShowsThePresetAndFixesIt) {
  const InitRow& row = GetParam();
  const FirmwareFile boot = BootFile();
  const FirmwareFile program = ProgramFile();
  StartSilentSimulator();
  UpdateSettings settings = LoopbackSettings();
  settings.type = row.type;
  if (row.boot_preset) settings.boot = boot.path;
  if (row.program_preset) settings.program = program.path;
  ShowDialog(settings);

  EXPECT_EQ(Control<QRadioButton>(control::kBootRadio)->isChecked(), row.boot_checked);
  EXPECT_EQ(Control<QRadioButton>(control::kProgramRadio)->isChecked(), row.program_checked);
  const std::string shown = row.shown == std::string("boot")      ? boot.path
                            : row.shown == std::string("program") ? program.path
                                                                  : std::string();
  EXPECT_EQ(Control<QLineEdit>(control::kFileField)->text().toStdString(), shown);
  // A shown preset locks both radio buttons and Select. BootPreset expects {false, false, false,
  // true, false}; NoSettings has an empty field and expects {true, true, true, true, false}.
  const bool fixed = !shown.empty();
  const QString product = shown.empty()        ? QString()
                          : shown == boot.path ? kBootProduct
                                               : kProgramProduct;
  EXPECT_EQ(Text(control::kFileProductField), product);
  EXPECT_EQ(EnabledButtons(), (Buttons{!fixed, !fixed, !fixed, true, false}))
      << "Update stays disabled at start even for an accepted preset";

  // The saved Select state is what every status code gives back, for the whole run.
  Click(control::kConnectButton);
  // The press disabled everything and the silent device keeps it so. This status ends the run and
  // must bring back the state from before, not simply enable all buttons.
  Report(27);
  EXPECT_EQ(EnabledButtons(), (Buttons{!fixed, !fixed, !fixed, true, false}));
}

// Type 0 checks Boot and 1 checks Program; 2 and 7 check neither and show no file, even with both
// presets given. In ProgramWithOnlyABootPreset the field stays empty, so the choice stays open.
INSTANTIATE_TEST_SUITE_P(
    Rows, Initialisation,
    ::testing::Values(InitRow{"NoSettings", 1, false, false, false, true, ""},
                      InitRow{"BootWithoutPreset", 0, false, true, true, false, ""},
                      InitRow{"BootPreset", 0, true, true, true, false, "boot"},
                      InitRow{"ProgramPreset", 1, true, true, false, true, "program"},
                      InitRow{"ProgramWithOnlyABootPreset", 1, true, false, false, true, ""},
                      InitRow{"FontPartTakesNoPreset", 2, true, true, false, false, ""},
                      InitRow{"UnknownPartTakesNoPreset", 7, true, true, false, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct AddressRow {
  const char* address;
  const char* port;
  uint32_t expected_address;
  uint16_t expected_port;
};

class AddressAndPort : public UpdateDialog, public ::testing::WithParamInterface<AddressRow> {};

// The fields must show the text exactly as given, blanks and leading zeros included, while Job()
// holds the numbers. Nothing is pressed, so no simulator is needed.
TEST_P(AddressAndPort, ShownUnchangedAndConvertedForTheEngine) {
  UpdateSettings settings = LoopbackSettings();
  settings.ip_address = GetParam().address;
  settings.port_number = GetParam().port;
  ShowDialog(settings);
  EXPECT_EQ(Text(control::kAddressField).toStdString(), GetParam().address);
  EXPECT_EQ(Text(control::kPortField).toStdString(), GetParam().port);
  EXPECT_EQ(dialog_->Job().device_address, GetParam().expected_address);
  EXPECT_EQ(dialog_->Job().device_port, GetParam().expected_port);
}

INSTANTIATE_TEST_SUITE_P(Texts, AddressAndPort,
                         ::testing::Values(AddressRow{"127.0.0.1", "12302", 0x7F000001u, 12302},
                                           AddressRow{"010.000.001.002", "00080", 0x0A000102u, 80},
                                           AddressRow{" 10.0.0.1 ", "65535", 0x0A000001u, 65535}));

// Each value would reach the simulated device, or another host, if read with the device
// protocol's arithmetic; Connect and Update show which key is wrong instead and send nothing.
TEST_F(UpdateDialog, SettingsThatDoNotSayWhatTheyMeanSendNothing) {
  // Started although nothing may reach it: its connection count, read after the last row, is the
  // proof that no press sent anything.
  StartSimulator();
  const FirmwareFile program = ProgramFile();
  const std::string port = std::to_string(sim_->Port());
  struct Case {
    std::string address, port, mac;
    std::string named;
  } cases[] = {
      {"127.0.0.1.5", port, "", "IPaddress=\"127.0.0.1.5\""},
      {"127.0.0.1x", port, "", "IPaddress=\"127.0.0.1x\""},
      {"2130706433", port, "", "IPaddress=\"2130706433\""},
      {"0.0.0.0", port, "", "IPaddress=\"0.0.0.0\" is the unspecified address"},
      {"224.0.0.1", port, "", "IPaddress=\"224.0.0.1\" is a multicast address"},
      {"", port, "", "IPaddress is empty"},
      {"127.0.0.1", port + "abc", "", "PortNumber=\"" + port + "abc\""},
      {"127.0.0.1", std::to_string(65536 + sim_->Port()), "",
       "PortNumber=\"" + std::to_string(65536 + sim_->Port()) + "\""},
      {"127.0.0.1", port, "1-2-3", "MACaddress=\"1-2-3\""},
      // A mark an editor left in the value shows, so the value reads as what it holds.
      {"\xEF\xBB\xBF"
       "127.0.0.1",
       port, "", "IPaddress=\"\\ufeff127.0.0.1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    // The hardware address comes from the file, the other two values from the settings. Truncating
    // the file for each row removes the bad address of an earlier one.
    std::ofstream(dir_.File("update.ini"), std::ios::trunc)
        << (c.mac.empty() ? "" : "[Qan]\nMACaddress=" + c.mac + "\n");
    UpdateSettings settings = LoopbackSettings();
    settings.ip_address = c.address;
    settings.port_number = c.port;
    // With an accepted file in place, a refused Update can only be due to the settings, not to a
    // missing file.
    settings.program = program.path;
    ShowDialog(settings);
    for (const int button : {control::kConnectButton, control::kUpdateButton}) {
      // Update is disabled at start even with a preset, and a click on a disabled button does
      // nothing, so it is enabled by hand.
      if (button == control::kUpdateButton) Control(button)->setEnabled(true);
      Click(button);
      const std::string shown = Text(control::kStatusLine).toStdString();
      EXPECT_NE(shown.find(c.named), std::string::npos) << shown;
      EXPECT_NE(shown.find("nothing was sent"), std::string::npos) << shown;
      EXPECT_TRUE(Enabled(control::kConnectButton));
    }
  }
  EXPECT_EQ(sim_->Connections(), 0u);
}

TEST_F(UpdateDialog, TitleIconAndFrame) {
  ShowDialog(LoopbackSettings());
  EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Vexo32-K Update Program V3.0.0.2"));
  EXPECT_FALSE(dialog_->windowIcon().isNull());
  const Qt::WindowFlags flags = dialog_->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  // Equal minimum and maximum sizes mean that the window cannot be resized.
  EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize());
  auto* progress = Control<QProgressBar>(control::kProgressBar);
  EXPECT_EQ(progress->minimum(), 0);
  EXPECT_EQ(progress->maximum(), 100);
  EXPECT_EQ(progress->value(), 0);
  EXPECT_TRUE(Control<QLineEdit>(control::kFileField)->isReadOnly());
}

// The template table is the reference here: each entry must have a widget with its id, lie within
// the window and, if it takes Tab, come in the table's order.
TEST_F(UpdateDialog, EveryTemplateControlIsThereInsideTheWindowInTabOrder) {
  ShowDialog(LoopbackSettings());
  const QRect client = dialog_->rect();
  std::vector<QWidget*> focusable;
  for (const TemplateControl& spec : kUpdateDialogTemplate) {
    // Controls without an id of their own are found by their name, the others by their id written
    // as a number.
    const QString name = spec.id == kNoControlId ? Utf8(spec.name) : QString::number(spec.id);
    auto* widget = dialog_->findChild<QWidget*>(name);
    ASSERT_NE(widget, nullptr) << name.toStdString();
    EXPECT_EQ(widget->property("controlId").toInt(), spec.id);
    EXPECT_TRUE(client.contains(widget->geometry())) << name.toStdString();
    // Collected in template order, which is the tab order expected below.
    if (widget->focusPolicy() & Qt::TabFocus) focusable.push_back(widget);
  }
  // Guards the loop below, which would pass without checking anything if fewer than two widgets
  // took Tab.
  ASSERT_GE(focusable.size(), 5u);
  for (size_t i = 0; i + 1 < focusable.size(); ++i) {
    // Qt's focus chain also holds widgets that Tab passes over, so these are skipped. The chain is
    // a ring, so the search ends at the latest at the widget it started from.
    QWidget* next = focusable[i]->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    EXPECT_EQ(next, focusable[i + 1]) << focusable[i]->objectName().toStdString();
  }
}

// ---- Presses, status codes and closing ----

TEST_F(UpdateDialog, ConnectPressEmptiesStatusAndDeviceFieldsButKeepsTheFile) {
  // The file is chosen and status 26 puts a text in the line before the press; otherwise an empty
  // status line afterwards would prove nothing.
  ShowWithSilentDevice();
  const FirmwareFile program = ProgramFile();
  Choose(program.path);
  Report(26);
  Click(control::kConnectButton);
  ExpectEverythingDisabled();
  EXPECT_EQ(Text(control::kStatusLine), QString());
  EXPECT_EQ(Text(control::kDeviceProductField), QString());
  EXPECT_EQ(Text(control::kFileProductField), kProgramProduct);
  EXPECT_EQ(Control<QLineEdit>(control::kFileField)->text().toStdString(), program.path);
}

enum class Press { kConnect, kUpdate };

class PressPending : public UpdateDialog, public ::testing::WithParamInterface<Press> {};

// Runs once for Connect and once for Update. Escape, close() and Return must all fail while the
// request is unanswered, and close() must work once a status has arrived.
TEST_P(PressPending, NothingClosesTheDialogUntilTheNextStatus) {
  ShowWithSilentDevice();
  // Choosing a file is what enables Update without a connect; the Connect case does not depend on
  // it.
  Choose(ProgramFile().path);
  ASSERT_TRUE(Enabled(control::kUpdateButton));
  Click(GetParam() == Press::kConnect ? control::kConnectButton : control::kUpdateButton);
  ExpectEverythingDisabled();
  // Update leaves a single blank in the status line, whereas Connect leaves it empty.
  if (GetParam() == Press::kUpdate) {
    EXPECT_EQ(Text(control::kStatusLine), QStringLiteral(" "));
  }
  // Without this wait the attempts to close could come before the request had gone out.
  ASSERT_TRUE(sim_->WaitForRequests(1, std::chrono::seconds(30))) << "the request went out";

  EXPECT_FALSE(Closes([&] { QTest::keyClick(dialog_.get(), Qt::Key_Escape); }));
  EXPECT_FALSE(Closes([&] { dialog_->close(); }));
  EXPECT_FALSE(Closes([&] { QTest::keyClick(dialog_.get(), Qt::Key_Return); }));

  // Code 100 has no text, yet it ends the run. Update is not given back with the others, although
  // a file is still chosen.
  Report(100);
  EXPECT_EQ(EnabledButtons(), (Buttons{true, true, true, true, false}));
  EXPECT_TRUE(Closes([&] { dialog_->close(); }));
}

INSTANTIATE_TEST_SUITE_P(Presses, PressPending, ::testing::Values(Press::kConnect, Press::kUpdate));

// Covers Return and the keypad's Enter, on a button and on the dialog itself. A press would have
// disabled Connect, so finding it enabled shows there was none. Escape still closes, as nothing is
// pending.
TEST_F(UpdateDialog, EnterNeverClosesNorPressesTheFocusedButton) {
  ShowDialog(LoopbackSettings());
  QTest::keyClick(Control(control::kConnectButton), Qt::Key_Return);
  QTest::keyClick(Control(control::kSelectButton), Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(dialog_.get(), Qt::Key_Return);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_TRUE(Enabled(control::kConnectButton)) << "Connect was not pressed";
  EXPECT_TRUE(Closes([&] { QTest::keyClick(dialog_.get(), Qt::Key_Escape); }));
}

// No text means that the code must leave the status line as it is.
struct CodeRow {
  uint32_t code;
  std::optional<std::string_view> text;
};

class StatusAfterPress : public UpdateDialog, public ::testing::WithParamInterface<CodeRow> {};

// Whatever the code, even one outside the known values, the run ends with the same buttons; only
// the status line depends on whether the code has a text.
TEST_P(StatusAfterPress, GivesSelectAndConnectBackAndShowsItsText) {
  ShowWithSilentDevice();
  Report(27);  // a text the codes without one must keep
  Click(control::kConnectButton);
  Report(26);
  Click(control::kConnectButton);
  // Read after the second press, which emptied the line, so a code without a text has to leave it
  // empty.
  const QString before = Text(control::kStatusLine);
  Report(GetParam().code);
  EXPECT_EQ(EnabledButtons(), (Buttons{true, true, true, true, false}));
  EXPECT_EQ(Text(control::kStatusLine), GetParam().text ? Utf8(*GetParam().text) : before);
}

// The expected texts come from StatusText itself, so these rows check that the right text is
// shown, not how it is worded.
INSTANTIATE_TEST_SUITE_P(Codes, StatusAfterPress,
                         ::testing::Values(CodeRow{0, std::nullopt}, CodeRow{3, std::nullopt},
                                           CodeRow{14, std::nullopt}, CodeRow{38, std::nullopt},
                                           CodeRow{0xFFFFFFFFu, std::nullopt},
                                           CodeRow{1, StatusText(1, Language::kEnglish)},
                                           CodeRow{16, StatusText(16, Language::kEnglish)},
                                           CodeRow{67, StatusText(67, Language::kEnglish)},
                                           CodeRow{68, StatusText(68, Language::kEnglish)}));

// No press comes between the reports, so the text of status 26 has to survive all five codes, one
// after another.
TEST_F(UpdateDialog, CodesWithoutATextKeepTheStatusLine) {
  ShowWithSilentDevice();
  Report(26);
  for (uint32_t code : {0u, 3u, 23u, 40u, 100u}) {
    Report(code);
    EXPECT_EQ(Text(control::kStatusLine),
              QStringLiteral("Update was completed.\nClose this Update Program."))
        << code;
  }
}

// ---- Connection result against the simulator ----

struct MatchRow {
  // Names the test, while device_name is both what the simulator answers and what the dialog must
  // show unchanged.
  const char* name;
  const char* device_name;
  bool ignored_model;
  bool match;
};

class ConnectionResult : public UpdateDialog, public ::testing::WithParamInterface<MatchRow> {};

// Runs a whole connect for each name. A mismatch still fills in the device's product and version,
// so the operator can see what answered; it only changes the message and keeps Update disabled.
TEST_P(ConnectionResult, MatchEnablesUpdateAndBothFillTheDeviceFields) {
  SimOptions options;
  options.device_name = GetParam().device_name;
  StartSimulator(options);
  UpdateSettings settings = LoopbackSettings();
  settings.ignored_model = GetParam().ignored_model;
  ShowDialog(settings);
  ConnectToDevice();
  EXPECT_EQ(Text(control::kStatusLine), GetParam().match
                                            ? QStringLiteral("Connection was completed.")
                                            : QStringLiteral("[ERROR:112] Device was mismatched."));
  EXPECT_EQ(Enabled(control::kUpdateButton), GetParam().match) << "even without a file";
  EXPECT_EQ(Text(control::kDeviceProductField).toStdString(), GetParam().device_name);
  EXPECT_EQ(Control<QLabel>(control::kDeviceProductField)->textFormat(), Qt::PlainText)
      << "a device's text is never taken as markup";
  EXPECT_EQ(Text(control::kDeviceVersionField), QStringLiteral("V2.105"));
}

// The comparison is exact: other capitals or one blank at the end make a mismatch. With
// ignored_model set, any of these names is accepted, and markup or control characters must appear
// as they were received.
INSTANTIATE_TEST_SUITE_P(
    Names, ConnectionResult,
    ::testing::Values(MatchRow{"Accepted", "Vexo32-K", 0, true},
                      MatchRow{"Capitals", "VEXO32-K", 0, false},
                      MatchRow{"TrailingBlank", "Vexo32-K ", 0, false},
                      MatchRow{"IgnoredModel", "Other-1", 1, true},
                      MatchRow{"MarkupShownAsItCame", "<b>Vexo</b>&amp;", 1, true},
                      MatchRow{"EscapesShownAsItCame", "\x1b[2J\x1b]0;owned\x07\x1b]52;c;eA==\x07",
                               1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The connect comes first so that the fields and Update hold something that could be lost;
// comparing empty fields would show little.
TEST_F(UpdateDialog, Status64ChangesNothingAtAll) {
  StartSimulator();
  ShowDialog(LoopbackSettings());
  ConnectToDevice();
  const Buttons buttons = EnabledButtons();
  const QStringList texts{Text(control::kStatusLine), Text(control::kDeviceProductField),
                          Text(control::kDeviceVersionField)};
  Report(kStatusNoFrameQueued);
  EXPECT_EQ(EnabledButtons(), buttons);
  EXPECT_EQ((QStringList{Text(control::kStatusLine), Text(control::kDeviceProductField),
                         Text(control::kDeviceVersionField)}),
            texts);
}

// The same code during a run: the buttons stay disabled and the line stays empty, where other
// codes, such as 27, would give the buttons back.
TEST_F(UpdateDialog, Status64DoesNotEndARun) {
  ShowWithSilentDevice();
  Report(26);
  Click(control::kConnectButton);
  Report(kStatusNoFrameQueued);
  ExpectEverythingDisabled();
  EXPECT_EQ(Text(control::kStatusLine), QString());
}

// A matching device enables Update even with no file chosen, so the press itself has to refuse.
// The count of 1 is the connect made before it, which shows that the refusal opened no second
// connection.
TEST_F(UpdateDialog, UpdateWithoutAFileRefusesAndLetsTheOperatorGoOn) {
  StartSimulator();
  ShowDialog(LoopbackSettings());
  ConnectToDevice();
  ASSERT_TRUE(Enabled(control::kUpdateButton));
  Click(control::kUpdateButton);
  EXPECT_EQ(Text(control::kStatusLine), QStringLiteral("[ERROR:111]  Data file not found."));
  EXPECT_EQ(EnabledButtons(), (Buttons{true, true, true, true, false}));
  EXPECT_EQ(sim_->Connections(), 1u) << "nothing was posted";
  EXPECT_TRUE(Closes([&] { QTest::keyClick(dialog_.get(), Qt::Key_Escape); }));
}

// Status 36 (no connection could be started) gives Connect back, and the next Connect runs a
// whole connect, even while the first one still waits for its answer.
TEST_F(UpdateDialog, ConnectWorksAgainAfterAFailedConnectionStart) {
  SimOptions options;
  options.faults.push_back({FaultKind::kNoReply, 1, 1, 0});  // only the first connect hangs
  StartSimulator(options);
  ShowDialog(LoopbackSettings());
  Click(control::kConnectButton);
  ASSERT_TRUE(sim_->WaitForRequests(1, std::chrono::seconds(30)));
  // Reported by the test while the device still holds back its answer, so the next Connect starts
  // with the first one unfinished.
  Report(36);
  EXPECT_EQ(EnabledButtons(), (Buttons{true, true, true, true, false}));

  // Returns once Connect is enabled again, which the press had disabled; the text below then tells
  // a full connect from a failed one.
  ConnectToDevice();
  EXPECT_EQ(Text(control::kStatusLine), QStringLiteral("Connection was completed."));
}

// The device opens the pathway only to its own hardware address; each press sends the one
// the file holds when it is pressed.
TEST_F(UpdateDialog, EachPressSendsTheHardwareAddressTheFileHoldsThen) {
  // The simulated device's address ends in 07. The file first names that address and then one
  // ending in 99, with the same dialog open throughout.
  SimOptions options;
  options.device_address = {0x02, 0x00, 0x00, 0x00, 0x00, 0x07};
  StartSimulator(options);
  ShowDialog(LoopbackSettings());
  // Written after the dialog is shown, so an address read only at start-up could not make this
  // connect succeed.
  std::ofstream(dir_.File("update.ini"), std::ios::trunc)
      << "[Qan]\nMACaddress=02-00-00-00-00-07\n";
  ConnectToDevice();
  EXPECT_EQ(Text(control::kStatusLine), QStringLiteral("Connection was completed."));
  std::ofstream(dir_.File("update.ini"), std::ios::trunc)
      << "[Qan]\nMACaddress=02-00-00-00-00-99\n";
  ConnectToDevice();
  // Only the start is compared, as the error number is what tells this refusal from others.
  EXPECT_TRUE(Text(control::kStatusLine).startsWith(QStringLiteral("[ERROR:005]")))
      << Text(control::kStatusLine).toStdString();
}

// ---- File and part choice ----

TEST_F(UpdateDialog, ChoosingAReadableFileEnablesUpdateBeforeAnyConnect) {
  ShowDialog(LoopbackSettings());
  Choose(ProgramFile().path);
  EXPECT_EQ(Text(control::kFileProductField), kProgramProduct);
  EXPECT_EQ(Text(control::kFileVersionField), QStringLiteral("R0.105 "));
  EXPECT_TRUE(Enabled(control::kUpdateButton));

  Choose(WriteFirmware(dir_, "blank.bin", kMiB, FirmwarePart::kProgram, "V1000", "").path);
  EXPECT_FALSE(Enabled(control::kUpdateButton)) << "a product name starting with zero";
  Choose(dir_.File("missing.bin"));
  EXPECT_FALSE(Enabled(control::kUpdateButton));
  EXPECT_EQ(Text(control::kFileVersionField), QString());
}

TEST_F(UpdateDialog, CancelledSelectEmptiesTheFieldsAndForgetsThePartsFile) {
  ShowDialog(LoopbackSettings());
  Choose(ProgramFile().path);
  Choose("");
  EXPECT_EQ(Control<QLineEdit>(control::kFileField)->text(), QString());
  EXPECT_EQ(Text(control::kFileProductField), QString());
  EXPECT_EQ(Text(control::kFileVersionField), QString());
  EXPECT_FALSE(Enabled(control::kUpdateButton));
  // Going to Boot and back would bring the file up again if the part still remembered it after the
  // cancelled choice.
  Click(control::kBootRadio);
  Click(control::kProgramRadio);
  EXPECT_EQ(Control<QLineEdit>(control::kFileField)->text(), QString());
}

TEST_F(UpdateDialog, EachPartShowsItsRememberedFileProductAndVersion) {
  ShowDialog(LoopbackSettings());
  const FirmwareFile boot = BootFile();
  const FirmwareFile program = ProgramFile();
  Click(control::kBootRadio);
  Choose(boot.path);
  Click(control::kProgramRadio);
  EXPECT_EQ(Control<QLineEdit>(control::kFileField)->text(), QString());
  EXPECT_FALSE(Enabled(control::kUpdateButton));
  Choose(program.path);

  struct Expect {
    int radio;
    const FirmwareFile& file;
    QString product, version;
    const char* key;
  };
  for (const Expect& e :
       {Expect{control::kBootRadio, boot, kBootProduct, "V1.234 ", "BVER"},
        Expect{control::kProgramRadio, program, kProgramProduct, "R0.105 ", "PVER"},
        Expect{control::kBootRadio, boot, kBootProduct, "V1.234 ", "BVER"}}) {
    Click(e.radio);
    EXPECT_EQ(Control<QLineEdit>(control::kFileField)->text().toStdString(), e.file.path);
    EXPECT_EQ(Text(control::kFileProductField), e.product);
    EXPECT_EQ(Text(control::kFileVersionField), e.version);
    EXPECT_TRUE(Enabled(control::kUpdateButton));
    ASSERT_TRUE(dialog_->Job().part);
    EXPECT_EQ(TextsOfPart(*dialog_->Job().part).version_key, e.key);
  }
}

// A file cut short after it was chosen (a copy still being written) never reaches the device:
// Update refuses it before connecting, and the device would otherwise be left in update mode.
TEST_F(UpdateDialog, AFileNoLongerAcceptedIsRefusedBeforeTheDeviceIsTouched) {
  StartSimulator();
  ShowDialog(LoopbackSettings());
  const FirmwareFile program = ProgramFile();
  Choose(program.path);
  ASSERT_TRUE(Enabled(control::kUpdateButton));
  // Cuts the accepted 2 MiB file to 1000 bytes. The dialog is not told, so Update stays enabled
  // and the press has to check the file anew.
  std::filesystem::resize_file(program.path, 1000);
  Click(control::kUpdateButton);
  EXPECT_EQ(Text(control::kStatusLine), QStringLiteral("[ERROR:111]  Data file not found."));
  EXPECT_TRUE(Enabled(control::kConnectButton));
  // Zero connections prove that the check came before any contact with the device, not after it.
  EXPECT_EQ(sim_->Connections(), 0u);
}

// A file gone since it was chosen: the message stays, the system's reason follows it.
TEST_F(UpdateDialog, AFileThatCannotBeOpenedSaysTheSystemsReason) {
  StartSimulator();
  ShowDialog(LoopbackSettings());
  const FirmwareFile program = ProgramFile();
  Choose(program.path);
  ASSERT_TRUE(Enabled(control::kUpdateButton));
  std::filesystem::remove(program.path);
  Click(control::kUpdateButton);
  // The reason stands on a second line. The cut file above could still be opened, so its message
  // has no such line.
  EXPECT_EQ(Text(control::kStatusLine),
            QStringLiteral("[ERROR:111]  Data file not found.\n") + Utf8(std::strerror(ENOENT)));
  EXPECT_EQ(sim_->Connections(), 0u);
}

// A file still being written when Update reads it (cut short, grown, or written to at the same
// size): the file-writing status stays whole and why follows on its own line in the dialog's
// language, in the words the command line uses. The device is never touched.
TEST_F(UpdateDialog, AFileThatChangedWhileItWasReadSaysSo) {
  const std::string_view english = "the file changed while it was read; is it still being written?";
  const std::string_view japanese =
      "読み込み中にファイルが変わりました。まだ書き込み中ではありませんか?";
  const FileChange cut_short = [](const std::string& path) {
    std::filesystem::resize_file(path, kMiB);
  };
  const FileChange grown = [](const std::string& path) {
    std::filesystem::resize_file(path, 5 * kMiB);
  };
  const FileChange touched = [](const std::string& path) {
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) + std::chrono::hours(1));
  };
  struct Case {
    const char* label;
    Language language;
    FileChange change;
    std::string_view reason;
  };
  const Case cases[] = {
      {"cut short", Language::kEnglish, cut_short, english},
      {"grown", Language::kEnglish, grown, english},
      {"written at the same size", Language::kEnglish, touched, english},
      {"cut short, Japanese", Language::kJapanese, cut_short, japanese},
      {"written at the same size, Japanese", Language::kJapanese, touched, japanese},
  };
  StartSimulator();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectAChangedFileRefused(c.language, {}, c.change, c.reason);
  }
}

// A file given another accepted size between being chosen and Update is no image the operator
// saw: the file-writing status stays whole, why follows on its own line in the dialog's
// language, and the device is never touched.
TEST_F(UpdateDialog, AFileWhoseSizeChangedSinceItWasChosenSaysSo) {
  struct Case {
    const char* label;
    Language language;
    uint64_t size;
    std::string_view reason;
  };
  const Case cases[] = {
      {"cut to 1 MiB", Language::kEnglish, kMiB, "the file has changed size since it was chosen"},
      {"grown to 4 MiB", Language::kEnglish, 4 * kMiB,
       "the file has changed size since it was chosen"},
      {"cut to 1 MiB, Japanese", Language::kJapanese, kMiB,
       "選択した後にファイルのサイズが変わりました"},
  };
  StartSimulator();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectAChangedFileRefused(
        c.language, [&c](const std::string& path) { std::filesystem::resize_file(path, c.size); },
        {}, c.reason);
  }
}

// A transfer the device stopped acknowledging: the status stays whole, and why, with how many
// frames it took, follows in the dialog's language; other reasons say no count.
TEST_F(UpdateDialog, AStalledTransferSaysHowFarItGotInTheDialogsLanguage) {
  struct Case {
    Language language;
    ConnectionFailure reason;
    const char* shown;
  };
  const Case cases[] = {
      {Language::kEnglish, ConnectionFailure::kStalled,
       "the device stopped acknowledging the image after 1500 frames"},
      {Language::kJapanese, ConnectionFailure::kStalled,
       "装置がイメージの受信確認を 1500 フレーム後にやめました"},
      {Language::kJapanese, ConnectionFailure::kReset, "接続がリセットされました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ShowDialog(LoopbackSettings(), c.language);
    Report(Code(Status::kWriteFirmwareNotSent));
    OperationOutcome outcome;
    outcome.operation = Operation::kUpdate;
    outcome.status = Status::kWriteFirmwareNotSent;
    outcome.connection_failure = c.reason;
    outcome.frames_acknowledged = 1500;
    std::thread io([&] { dialog_->View().OnFinished(outcome, {}); });
    io.join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Text(control::kStatusLine),
              Utf8(*StatusText(Status::kWriteFirmwareNotSent, c.language)) + QLatin1Char('\n') +
                  Utf8(c.shown));
  }
}

TEST_F(UpdateDialog, FontPartKeepsItsChoiceAsTheProgramFile) {
  UpdateSettings settings = LoopbackSettings();
  settings.type = 2;  // font
  ShowDialog(settings);
  const FirmwareFile program = ProgramFile();
  Choose(program.path);
  Click(control::kBootRadio);
  EXPECT_EQ(Control<QLineEdit>(control::kFileField)->text(), QString());
  Click(control::kProgramRadio);
  EXPECT_EQ(Control<QLineEdit>(control::kFileField)->text().toStdString(), program.path);
}

// TYPE outside boot, program and font selects no part; the version request would name no
// version key, and no request naming none ever leaves: Connect ends as a version request that
// cannot be sent, Update as one with no file of the part, and the device is never touched.
// 256 would read as boot if the part were only cut to a byte.
TEST_F(UpdateDialog, ATypeThatNamesNoPartNeverTouchesTheDeviceUntilAPartIsPicked) {
  // One simulator serves all the rows, so a connection made by any of them would show in each
  // later count.
  StartSimulator();
  const FirmwareFile program = ProgramFile();
  const QString cannot_send =
      QString::fromUtf8(StatusText(Code(Status::kGetVersionNotSent), Language::kEnglish).value());
  for (const int type : {99, 3, -1, 256}) {
    SCOPED_TRACE(type);
    UpdateSettings settings = LoopbackSettings();
    settings.type = type;
    // Replaces the dialog of the row before, so no chosen file or part carries over.
    ShowDialog(settings);
    EXPECT_FALSE(Control<QRadioButton>(control::kBootRadio)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(control::kProgramRadio)->isChecked());

    Click(control::kConnectButton);
    EXPECT_EQ(Text(control::kStatusLine), cannot_send);
    EXPECT_TRUE(Enabled(control::kConnectButton));
    EXPECT_TRUE(Enabled(control::kSelectButton));

    // A file enables Update even when no part is selected, so the press must find out for itself
    // that the file belongs to none.
    Choose(program.path);
    ASSERT_TRUE(Enabled(control::kUpdateButton));
    Click(control::kUpdateButton);
    EXPECT_EQ(Text(control::kStatusLine), QStringLiteral("[ERROR:111]  Data file not found."));
    EXPECT_TRUE(Enabled(control::kConnectButton));
    EXPECT_EQ(sim_->Connections(), 0u);
  }

  // Once a part is picked everything goes as usual, the version request with its key.
  Click(control::kProgramRadio);
  // The dialog of the last row, type 256, is still open, and the click on Program has given it a
  // part. The single connection counted below is therefore the first one of the whole test.
  ConnectToDevice();
  EXPECT_EQ(Text(control::kStatusLine), QStringLiteral("Connection was completed."));
  EXPECT_EQ(sim_->Connections(), 1u);
}

// ---- Language ----

class Captions : public UpdateDialog, public ::testing::WithParamInterface<Language> {};

// Each caption is compared with the table's text for the language, then a status text and the
// mismatch message, which come from two different tables.
TEST_P(Captions, ThirteenCaptionsAndTheTextsFollowTheLanguage) {
  StartSilentSimulator();
  ShowDialog(LoopbackSettings(), GetParam());
  for (const Caption& caption : kCaptions) {
    QWidget* widget = Control(caption.control_id);
    // Captions sit on labels or on buttons, and Qt gives these no common text(), so the label is
    // tried first. A captioned control of any other kind would need its own branch here.
    const QString shown = qobject_cast<QLabel*>(widget)
                              ? qobject_cast<QLabel*>(widget)->text()
                              : qobject_cast<QAbstractButton*>(widget)->text();
    EXPECT_EQ(shown, Utf8(CaptionText(caption, GetParam()))) << caption.control_id;
  }
  // The group titles and the window title are the same in both languages, so they are compared
  // with fixed texts.
  EXPECT_EQ(dialog_->findChild<QGroupBox*>("fileGroup")->title(), QStringLiteral("File"));
  EXPECT_EQ(dialog_->findChild<QGroupBox*>("connectGroup")->title(),
            QStringLiteral("Connect and Update"));
  EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Vexo32-K Update Program V3.0.0.2"));

  Report(16);
  EXPECT_EQ(Text(control::kStatusLine), Utf8(*StatusText(16, GetParam())));
  Report(kStatusConnectionResult);  // a device name was never received: a mismatch
  EXPECT_EQ(Text(control::kStatusLine), Utf8(TextIn(kMismatchText, GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Languages, Captions,
                         ::testing::Values(Language::kEnglish, Language::kJapanese));

// The comparison is exact, and the spacing differs by language: one blank follows the bracket
// here, two in the English message.
TEST_F(UpdateDialog, JapaneseRefusalOfAnEmptyFileField) {
  StartSimulator();
  ShowDialog(LoopbackSettings(), Language::kJapanese);
  ConnectToDevice();
  EXPECT_EQ(Text(control::kStatusLine), QStringLiteral("接続完了しました。"));
  Click(control::kUpdateButton);
  EXPECT_EQ(Text(control::kStatusLine), QStringLiteral("[ERROR:111] ファイルが見つかりません。"));
}

// ---- The engine's side ----

TEST_F(UpdateDialog, ProgressAndStatusTextFromTheIoThreadArriveInOrder) {
  ShowDialog(LoopbackSettings());
  // The view is called from a second thread, as the engine does, and the changes reach the widgets
  // only when this thread runs its events.
  std::thread io([&] {
    dialog_->View().OnStatusText("Updating...");
    dialog_->View().OnProgress({35, 0, 0});
    dialog_->View().OnProgress({70, 0, 0});
  });
  io.join();
  auto* progress = Control<QProgressBar>(control::kProgressBar);
  // 70 is the last thing sent, so with the order kept, the text sent first has been applied by the
  // time it shows.
  ASSERT_TRUE(WaitUntil([&] { return progress->value() == 70; }));
  EXPECT_EQ(Text(control::kStatusLine), QStringLiteral("Updating..."));
}

TEST_F(UpdateDialog, ReportsStillOnTheirWayWhenTheDialogClosesAreDropped) {
  ShowDialog(LoopbackSettings());
  // Calls the view directly because the fixture's Report would deliver the event at once, and here
  // it has to be waiting still when the dialog closes.
  std::thread io([&] { dialog_->View().OnStatus(Status::kUpdated, {}); });
  io.join();
  // No events were pumped, so the report still waits in the queue.
  dialog_->close();
  EXPECT_FALSE(dialog_->isVisible());
  // Delivers what was waiting; the dialog object still exists, so its status line can be read
  // afterwards.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Text(control::kStatusLine), QString()) << "nothing is applied after the close";
}

// Here the dialog is destroyed, not just closed, with a connect unanswered and a report from
// another thread around the same time.
TEST_F(UpdateDialog, DestroyingTheDialogWithAReportOnItsWayDoesNotHang) {
  ShowWithSilentDevice();
  Click(control::kConnectButton);
  ASSERT_TRUE(sim_->WaitForRequests(1, std::chrono::seconds(30)));
  std::thread io([&] { dialog_->View().OnStatus(Status::kOpenPathwayNotSent, {}); });
  // close() is tried before Closes lets events run, so the queued report has not ended the run at
  // that moment.
  EXPECT_FALSE(Closes([&] { dialog_->close(); })) << "a connect is in flight";
  // The thread uses the dialog's view, so it has to finish before the dialog is destroyed.
  io.join();
  dialog_.reset();
  // Any event still queued for the destroyed dialog must do no harm when the queue is emptied.
  QCoreApplication::sendPostedEvents();
}

}  // namespace
}  // namespace ostrel::uitest
