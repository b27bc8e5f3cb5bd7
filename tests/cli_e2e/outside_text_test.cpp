// Devices and firmware files whose texts hold escape sequences: the bytes that reach standard
// output, a file, a pipe or a terminal, hold nothing a terminal acts on; JSON keeps them exact.
#include <regex>

#include "cli_e2e/cli_site.h"
#include "fleet/device_text.h"
#include "support/inert_text.h"

namespace ostrel {
namespace {

using support::Inert;
using support::json;

struct HostileText {
  const char* name;
  std::string bytes;
  std::string shown;  // how the plain lines show it
};

std::vector<HostileText> HostileTexts() {
  std::string c1;
  for (int byte = 0x80; byte < 0xa0; ++byte) c1 += static_cast<char>(byte);
  return {
      {"clear screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"clipboard write", "\x1b]52;c;aGVsbG8=\x07", "\\x1b]52;c;aGVsbG8=\\x07"},
      {"window title", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"carriage return", "Vexo\rOWNED", "Vexo\\x0dOWNED"},
      {"C1 bytes", c1, "\\x80\\x81\\x82"},
      {"long", std::string(900, 'K') + "\x1b[2J", std::string(900, 'K') + "\\x1b[2J"},
  };
}

class OutsideText : public support::CliSite {};

TEST_F(OutsideText, ADevicesNameAndVersionReachEveryOutputOnlyAsVisibleEscapes) {
  const std::regex nothing("$^");
  const std::regex redraw("\r?\x1b\\[(\\d+A\x1b\\[J|J|2K)");
  int net = 60;
  for (const auto& text : HostileTexts()) {
    SCOPED_TRACE(text.name);
    SimOptions device;
    device.device_name = text.bytes;
    device.versions["PVER"] = text.bytes;
    device.keep_versions = true;  // the hostile version, also after the updates
    StartDevices(1, net++, device);
    const std::vector<std::string> head{"--ignore-model", "--device", Label(0)};

    // Plain lines into a file: each line, and the summary table.
    auto plain = Run(head, UpdateArgs());
    ASSERT_EQ(plain->Wait(), 0) << plain->Err();
    EXPECT_TRUE(Inert(plain->Out(), nothing));
    EXPECT_NE(plain->Out().find("device \"" + text.shown), std::string::npos) << plain->Out();
    EXPECT_NE(plain->Out().find("  " + text.shown), std::string::npos) << "the summary";

    // A terminal: live lines, scrolling lines and the summary.
    support::Terminal terminal;
    ASSERT_TRUE(terminal.Opened());
    auto live = Run(head, UpdateArgs(), {.in = -1, .out = terminal.Program()});
    terminal.ProgramStarted();
    ASSERT_EQ(live->Wait(), 0) << live->Err();
    ASSERT_TRUE(terminal.AwaitShown("1 completed, 0 failed, 0 skipped"));
    const std::string shown = std::regex_replace(terminal.HangUp(), std::regex("\r\n"), "\n");
    EXPECT_TRUE(Inert(shown, redraw));
    // Cut to the terminal's width there: a long name shows its start.
    EXPECT_NE(shown.find(text.shown.substr(0, 20)), std::string::npos);

    // JSON: every byte kept, as an escape on a line of ASCII.
    auto events_run = Run({"--json", "--ignore-model", "--device", Label(0)}, {"identify"});
    ASSERT_EQ(events_run->Wait(), 0) << events_run->Err();
    for (const char c : events_run->Out()) {
      ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int{static_cast<uint8_t>(c)};
    }
    const auto events = support::ParseEvents(events_run->Out());
    ASSERT_TRUE(events);
    int identified = 0;
    for (const auto& event : *events) {
      if (event["event"] != "identified") continue;
      ++identified;
      EXPECT_EQ(event["name"], Latin1ToUtf8(text.bytes));
      EXPECT_EQ(event["version"], Latin1ToUtf8(text.bytes));
    }
    EXPECT_EQ(identified, 1);
  }
}

// A product of control bytes is no product name: the file is refused, and its bytes never
// reach the terminal.
TEST_F(OutsideText, AFilesProductOfControlBytesIsRefusedAndNeverShownRaw) {
  const std::string product = "\x1b[2J\x1b]0;X\x07\x9b";  // within the 14 bytes a product has
  auto bytes = support::ProgramImage();
  std::copy(product.begin(), product.end(), bytes.end() - 225);
  const std::string path = dir_.File("hostile.bin");
  support::WriteFile(path, bytes);

  auto inspect = RunAsIs({"inspect", path});
  ASSERT_EQ(inspect->Wait(), 103) << inspect->Err();
  EXPECT_TRUE(Inert(inspect->Out(), std::regex("$^")));
  EXPECT_NE(inspect->Out().find("accepted: no: not a program image"), std::string::npos)
      << inspect->Out();

  auto inspected = RunAsIs({"inspect", "--json", path});
  ASSERT_EQ(inspected->Wait(), 103);
  EXPECT_EQ(json::parse(inspected->Out())["accepted"], false);

  StartDevices(1, 70);
  auto update = Run({"--device", Label(0)}, {"update", "--part", "program", "--file", path});
  ASSERT_EQ(update->Wait(), 103) << update->Err();
  EXPECT_TRUE(Inert(update->Out(), std::regex("$^")));
  EXPECT_TRUE(Inert(update->Err(), std::regex("$^")));
}

}  // namespace
}  // namespace ostrel
