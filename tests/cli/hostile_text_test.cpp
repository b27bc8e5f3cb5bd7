// Texts from outside (device names and versions, a file's product and version) on their way to
// a terminal: whatever bytes they hold, what comes out holds nothing a terminal acts on, and
// JSON keeps every byte as an escape.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "cli/display_text.h"
#include "cli/inspect.h"
#include "cli/json_events.h"
#include "cli/json_output.h"
#include "cli/plain_output.h"
#include "cli/summary_table.h"
#include "cli/terminal_output.h"
#include "support/inert_text.h"
#include "support/memory_file.h"

namespace ostrel::cli {
namespace {

using nlohmann::json;

// Sends texts full of terminal control sequences through the run outputs, the summary table, live
// lines, JSON events and the inspect report, and checks what comes out. HostileTexts pairs raw
// bytes with the escaped form expected; PlayHostileRun puts one such text into the events of a
// small run, whose output lands in a MemoryFile. Inert then judges the captured text for control
// characters and bad UTF-8, and a search for the escaped form shows that the text was not just
// dropped. The first two tests pin the escaping functions themselves.
TEST(DisplayText, ControlsBecomeVisibleEscapesAndBadSequencesAReplacement) {
  // U+FFFD in UTF-8. The cases below expect one for each bad byte, not one for a whole bad
  // sequence: the three bytes ED A0 80 give three.
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string in;
    std::string shown;
  };
  // Literals are split after some hex escapes because such an escape takes in as many hex digits
  // as follow: "\x9b31m" in one piece would not read as the byte 9B and then "31m". The zero-byte
  // case gives its length, since a string built from the bare literal would end at the zero. A
  // backslash is doubled so that a typed \x1b cannot pass for an escaped ESC.
  const Case cases[] = {
      {"plain text", "Vexo32-K V3.002", "Vexo32-K V3.002"},
      {"clear screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"clipboard write", "\x1b]52;c;aGVsbG8=\x07", "\\x1b]52;c;aGVsbG8=\\x07"},
      {"carriage return and tab", "a\rb\tc\n", "a\\x0db\\x09c\\x0a"},
      {"zero byte", std::string("a\0b", 3), "a\\x00b"},
      {"delete", "\x7f", "\\x7f"},
      {"C1 control in UTF-8",
       "\xc2\x9b"
       "31m",
       "\\x9b31m"},
      {"C1 range ends", "\xc2\x80\xc2\x9f\xc2\xa0", "\\x80\\x9f\xc2\xa0"},
      {"reordering mark",
       "abc\xe2\x80\xae"
       "def",
       "abc\\u202edef"},
      {"line separator",
       "a\xe2\x80\xa8"
       "b",
       "a\\u2028b"},
      {"byte-order mark before a line",
       "\xEF\xBB\xBF"
       "10.0.0.1",
       "\\ufeff10.0.0.1"},
      {"zero-width space and joiner",
       "a\xe2\x80\x8b"
       "b\xe2\x80\x8d",
       "a\\u200bb\\u200d"},
      {"backslash stays readable", "a\\x1b", "a\\\\x1b"},
      {"Latin-1 letter in UTF-8", "Vexo\xc3\xa9", "Vexo\xc3\xa9"},
      {"Japanese", "\xe6\x9b\xb4\xe6\x96\xb0", "\xe6\x9b\xb4\xe6\x96\xb0"},
      {"stray byte",
       "a\xff"
       "b",
       "a" + kReplacement + "b"},
      {"overlong slash", "\xc0\xaf", kReplacement + kReplacement},
      {"surrogate", "\xed\xa0\x80", kReplacement + kReplacement + kReplacement},
      {"past U+10FFFF", "\xf4\x90\x80\x80",
       std::string() + kReplacement + kReplacement + kReplacement + kReplacement},
      {"cut short at the end", "ab\xe6\x97", "ab" + kReplacement + kReplacement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DisplayText(c.in), c.shown);
  }
}

TEST(DisplayLatin1, EveryByteIsOneCharacterAndTheControlsAmongThemAreEscaped) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  // Here 0x9B alone is a C1 control; in the UTF-8 of the test above the same character is C2 9B.
  const std::string shown = DisplayLatin1(all);
  for (int byte = 0; byte < 0x20; ++byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    EXPECT_NE(shown.find(escape), std::string::npos) << escape;
  }
  for (int byte = 0x7f; byte < 0xa0; ++byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    EXPECT_NE(shown.find(escape), std::string::npos) << escape;
  }
  EXPECT_NE(shown.find("\xc3\xa9"), std::string::npos);  // 0xE9 is é
  EXPECT_NE(shown.find("\xc3\xbf"), std::string::npos);  // 0xFF is ÿ
}

using support::Inert;
using support::MemoryFile;

struct HostileText {
  const char* name;
  // One byte per character, as in Latin-1: the C1 CSI case is 9B alone, not C2 9B.
  std::string bytes;
  std::string shown;  // how a line shows it
};

std::vector<HostileText> HostileTexts() {
  std::string c1;
  for (int byte = 0x80; byte < 0xa0; ++byte) c1 += static_cast<char>(byte);
  return {
      {"clear screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"clipboard write", "\x1b]52;c;aGVsbG8=\x07", "\\x1b]52;c;aGVsbG8=\\x07"},
      {"window title", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"carriage return", "Vexo\rOWNED", "Vexo\\x0dOWNED"},
      {"zero byte", std::string("Ve\0xo", 5), "Ve\\x00xo"},
      {"C1 bytes", c1, "\\x80\\x81"},
      {"C1 CSI",
       "\x9b"
       "2J",
       "\\x9b2J"},
      {"1 KiB long", std::string(1024, 'K') + "\x1b[2J", std::string(1024, 'K') + "\\x1b[2J"},
  };
}

const uint8_t kHostileValue2[] = {0x01, 0x00};

// The name and both versions get the raw bytes, while the free texts get them turned into UTF-8,
// so an output has to handle both kinds.
DeviceResult HostileResult(const std::string& device, const std::string& text,
                           DeviceOutcome outcome) {
  DeviceResult result;
  result.device = device;
  result.name = text;
  result.version_before = text;
  result.outcome = outcome;
  result.status =
      outcome == DeviceOutcome::kCompleted ? Status::kUpdated : Status::kWriteFirmwareFailed;
  result.text = outcome == DeviceOutcome::kSkipped ? "already runs version " + Latin1ToUtf8(text)
                                                   : "Update was completed.";
  // Without this the result event leaves out version_after, and the text would not be tried there.
  result.verify_asked = true;
  result.version_after = text;
  result.warnings = {"after the update it reports version \"" + Latin1ToUtf8(text) + "\""};
  return result;
}

// What a run reports about one device that names itself `text` everywhere it can.
void PlayHostileRun(FleetObserver& output, const std::string& text) {
  const std::string device = "127.0.0.1:12302";
  output.On(fleet_event::Started{device, std::nullopt});
  output.On(fleet_event::Identified{device, text, text, kHostileValue2, text, text});
  output.On(fleet_event::Started{device, FirmwarePart::kProgram});
  output.On(fleet_event::Progress{device, 50, 500, 1000});
  output.On(
      fleet_event::Warning{device,
                           {WarningCause::kNotVerified, Latin1ToUtf8(text), "V3.002"},
                           "after the update it reports version \"" + Latin1ToUtf8(text) + "\""});
  const std::vector<DeviceResult> results{
      HostileResult(device, text, DeviceOutcome::kCompleted),
      HostileResult("127.0.0.2:12302", text, DeviceOutcome::kSkipped)};
  for (const auto& result : results) output.On(fleet_event::Result{result});
  output.On(fleet_event::Summary{results});
}

TEST(HostileDeviceTexts, ReachPlainAndTerminalOutputOnlyAsVisibleEscapes) {
  const std::regex nothing("$^");
  const std::regex redraw("\r?\x1b\\[(\\d+A\x1b\\[J|J|2K)");
  for (const auto& text : HostileTexts()) {
    SCOPED_TRACE(text.name);
    MemoryFile plain_out;
    PlainOutput plain(plain_out.get());
    PlayHostileRun(plain, text.bytes);
    const std::string plain_text = plain_out.Text();
    EXPECT_TRUE(Inert(plain_text, nothing)) << plain_text;
    EXPECT_NE(plain_text.find(text.shown), std::string::npos) << plain_text;

    MemoryFile terminal_out;
    TerminalOutput terminal(terminal_out.get());
    PlayHostileRun(terminal, text.bytes);
    const std::string terminal_text = terminal_out.Text();
    EXPECT_TRUE(Inert(terminal_text, redraw)) << terminal_text;
    // Cut to the terminal's width there (whole in the plain output above): its start shows.
    EXPECT_NE(terminal_text.find(text.shown.substr(0, 20)), std::string::npos);

    const std::string table =
        FormatSummaryTable({HostileResult("127.0.0.1:12302", text.bytes, DeviceOutcome::kFailed)});
    EXPECT_TRUE(Inert(table, nothing)) << table;
    // Three cells carry the text: name, version before, and the version after in the result.
    size_t found = 0;
    for (size_t at = 0; (at = table.find(text.shown, at)) != std::string::npos; ++at) ++found;
    EXPECT_EQ(found, 3u) << table;

    LiveLine live{"127.0.0.1:12302", text.bytes, FirmwarePart::kProgram, 500, 1000, {}, text.bytes};
    EXPECT_TRUE(Inert(FormatLiveLine(live, live.started, 4096), nothing));
  }
}

TEST(HostileDeviceTexts, JsonKeepsEveryByteAsAnEscapeOnAnAsciiLine) {
  for (const auto& text : HostileTexts()) {
    SCOPED_TRACE(text.name);
    MemoryFile out;
    JsonOutput output(out.get());
    PlayHostileRun(output, text.bytes);
    std::istringstream lines(out.Text());
    int identified = 0;
    for (std::string line; std::getline(lines, line);) {
      for (const char c : line) {
        // Whether char is signed or not, one of the two comparisons refuses bytes from 0x80 up;
        // DEL is refused too.
        ASSERT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int{static_cast<uint8_t>(c)};
      }
      const json event = json::parse(line);
      if (event["event"] == "identified") {
        ++identified;
        // Parsing turns the escapes back into characters, so equality shows that no byte was lost
        // or changed.
        EXPECT_EQ(event["name"], Latin1ToUtf8(text.bytes));
        EXPECT_EQ(event["version"], Latin1ToUtf8(text.bytes));
      }
      if (event["event"] == "result") {
        EXPECT_EQ(event["version_after"], Latin1ToUtf8(text.bytes));
      }
    }
    // Without this count a run that wrote no such event would pass unnoticed.
    EXPECT_EQ(identified, 1);
  }
}

TEST(HostileFileTexts, InspectShowsProductAndVersionAsVisibleEscapes) {
  for (const auto& text : HostileTexts()) {
    SCOPED_TRACE(text.name);
    InspectReport report;
    report.path = "fw\x1b[2J.bin";
    report.accepted = true;
    report.product = text.bytes;
    report.version = text.bytes;
    const std::string shown = FormatInspectReport(report);
    EXPECT_TRUE(Inert(shown, std::regex("$^"))) << shown;
    EXPECT_NE(shown.find("product:  " + text.shown), std::string::npos) << shown;
    EXPECT_NE(shown.find("file:     fw\\x1b[2J.bin"), std::string::npos);

    const json event = json::parse(InspectedEvent(report));
    EXPECT_EQ(event["product"], Latin1ToUtf8(text.bytes));
  }
}

}  // namespace
}  // namespace ostrel::cli
