// Every form of run output: JSON events, plain lines, live lines, the summary and the trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "cli/guarded_output.h"
#include "cli/json_events.h"
#include "cli/json_output.h"
#include "cli/plain_output.h"
#include "cli/summary_table.h"
#include "cli/terminal_output.h"
#include "cli/trace_writer.h"
#include "fleet/outcome_text.h"
#include "support/json_event_schema.h"
#include "support/memory_file.h"
#include "support/temp_dir.h"
#include "support/terminal_screen.h"

namespace ostrel::cli {
namespace {

using nlohmann::json;

using support::MemoryFile;

// Feeds run events to each kind of output and checks the text that comes out. PlayRun is the
// script shared by the JSON, plain and terminal tests, so the counts and lines they expect change
// with it. The outputs write to a MemoryFile, whose text is then split by Lines, searched
// directly, or drawn on a Screen to see what a terminal would show. The formatting functions
// beneath them, for events, table rows, live lines and trace lines, are also called directly with
// fixed figures, so that no clock decides the result.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first byte needs a leading zero in hex and the last byte is zero, so the expected "01ab00"
// shows that neither is dropped.
const uint8_t kValue2[] = {0x01, 0xab, 0x00};

// Builds a result with a fixed name, version and duration, so that a test states only what it is
// about. The 1.23456 seconds appear as "1.2 s" in the plain line and the table.
DeviceResult Result(std::string device, DeviceOutcome outcome, ResultStatus status,
                    std::string text) {
  DeviceResult result;
  result.device = std::move(device);
  result.name = "Vexo32-K";
  result.version_before = "V2.105";
  result.outcome = outcome;
  result.status = status;
  result.text = std::move(text);
  result.seconds = 1.23456;
  return result;
}

// Drives one output through what a run of two devices reports.
void PlayRun(FleetObserver& output) {
  output.On(fleet_event::Planned{{DeviceTarget{0x7F000001, 12302, {}},
                                  DeviceTarget{0x7F000002, 12302, {}},
                                  DeviceTarget{0x7F000003, 12302, {}}}});
  // A start without a part means the device is only being identified; the second start below names
  // the part being written.
  output.On(fleet_event::Started{"127.0.0.1:12302", std::nullopt});
  output.On(fleet_event::Retry{"127.0.0.1:12302", RetryNote{1, 1, std::chrono::milliseconds(1000),
                                                            Status::kOpenPathwayNotSent, "x"}});
  output.On(fleet_event::StatusReport{"127.0.0.1:12302", Status::kConnected,
                                      "Connection was completed."});
  // The byte 0xe9 is é in Latin-1 but no valid UTF-8 on its own, so each output has to convert the
  // name before writing it. The last two fields are the raw texts, kept beside the ones to show.
  output.On(fleet_event::Identified{"127.0.0.1:12302", "Vexo\xe9", "V2.105", kValue2, "Vexo\xe9",
                                    "V2.105"});
  output.On(fleet_event::Started{"127.0.0.1:12302", FirmwarePart::kProgram});
  // The bar's position is the dialog's, where the image fills 0 to 70.
  for (uint64_t bytes = 0; bytes < 70000; bytes += 2100) {
    // The loop reports 0, 2100 and so on up to 69300, which is 34 reports. The position is a whole
    // number: 8400 bytes give 8400 * 70 / 70000 = 8, although 12% of the image is out.
    output.On(fleet_event::Progress{"127.0.0.1:12302", static_cast<int>(bytes * 70 / 70000), bytes,
                                    70000});
  }
  // The 35th report, with the whole image sent and the position at its end.
  output.On(fleet_event::Progress{"127.0.0.1:12302", 100, 70000, 70000});
  output.On(fleet_event::Warning{"127.0.0.1:12302",
                                 {WarningCause::kUnknownCommand, "REQ_WRITE_FIRMWARE", "0"},
                                 "the reply to REQ_WRITE_FIRMWARE named command 0"});
  output.On(fleet_event::StatusReport{"127.0.0.1:12302", Status::kUpdated,
                                      "Update was completed. Close this Update Program."});
  // One result for each outcome. The skipped one has an empty status, because no exchange with the
  // device ended it.
  const std::vector<DeviceResult> results{
      Result("127.0.0.1:12302", DeviceOutcome::kCompleted, Status::kUpdated,
             "Update was completed."),
      Result("127.0.0.2:12302", DeviceOutcome::kSkipped, {}, "already runs V3.002"),
      Result("127.0.0.3:12302", DeviceOutcome::kFailed, Status::kWriteFirmwareFailed,
             "File writing was failed."),
  };
  // The results go out one by one before the summary, which carries the same list again.
  for (const auto& result : results) output.On(fleet_event::Result{result});
  output.On(fleet_event::Summary{results});
}

TEST(JsonOutput, EveryLineIsOneObjectOfTheDocumentedSchema) {
  MemoryFile out;
  JsonOutput output(out.get());
  PlayRun(output);
  std::map<std::string, int> seen;
  for (const auto& line : Lines(out.Text())) {
    SCOPED_TRACE(line);
    // A line that is not complete JSON makes parse throw, which fails the test; this is what holds
    // each event to one line.
    const json event = json::parse(line);
    ASSERT_TRUE(support::IsSchemaEvent(event));
    const std::string name = event.at("event");
    ++seen[name];
  }
  EXPECT_EQ(seen["summary"], 1);
  // The three results split by outcome: the skipped device gets an event of its own kind, and the
  // completed and the failed one make the two "result" events below.
  EXPECT_EQ(seen["skipped"], 1);
  EXPECT_EQ(seen["result"], 2);
  EXPECT_EQ(seen["progress"], 35);  // every report; a reader chooses what to show
  EXPECT_EQ(seen["run"], 1);
  EXPECT_EQ(seen["warning"], 1);
  EXPECT_EQ(seen["retry"], 1);
  EXPECT_EQ(seen["started"], 2);  // identified, then updated
}

TEST(JsonEvents, CarryTheValuesAndTypesAScriptReads) {
  // The name holds a Latin-1 byte and a line feed. The byte must come out as U+00E9, and the line
  // feed must be escaped, or it would cut the event in two.
  auto event = json::parse(
      IdentifiedEvent("127.0.0.1:1", "Vexo\xe9\n", "V2.105", kValue2, "Vexo\xe9\n", "V2.105"));
  EXPECT_EQ(event["name"], "Vexo\u00e9\n");
  EXPECT_EQ(event["value2"], "01ab00");
  // A device pads its texts with blanks: shown without, kept exactly beside.
  event = json::parse(
      IdentifiedEvent("127.0.0.1:1", "Vexo32-K  ", "V3.002 ", kValue2, "Vexo32-K  ", "V3.002 "));
  EXPECT_EQ(event["name"], "Vexo32-K");
  EXPECT_EQ(event["name_raw"], "Vexo32-K  ");
  EXPECT_EQ(event["version"], "V3.002");
  EXPECT_EQ(event["version_raw"], "V3.002 ");
  // Bytes after a zero byte are the device's too: the line stays ASCII, each byte one escape.
  const std::string raw_name("Vexo\0\x9b\xff", 7);
  // The length is passed along with the text because a string built from a bare literal would end
  // at the zero byte.
  const std::string line =
      IdentifiedEvent("127.0.0.1:1", "Vexo", "V1", kValue2, raw_name, std::string("V1\0", 3));
  EXPECT_NE(line.find(R"("name_raw":"Vexo\u0000\u009b\u00ff")"), std::string::npos) << line;
  event = json::parse(line);
  EXPECT_EQ(event["name"], "Vexo");
  // Nine bytes for the seven sent: in UTF-8, U+009B and U+00FF take two bytes each, and the other
  // five characters one each.
  EXPECT_EQ(event["name_raw"], std::string("Vexo\0\u009b\u00ff", 9));
  EXPECT_EQ(event["version_raw"], std::string("V1\0", 3));
  DeviceResult failed =
      Result("127.0.0.1:1", DeviceOutcome::kFailed, Status::kWriteFirmwareNotSent, "[ERROR:102] x");
  // Comes out as 2.0 below, so the seconds are rounded before they are written.
  failed.seconds = 2.0004;
  failed.warnings = {"the reply to REQ_GET_VERSION carried no readable packet"};
  event = json::parse(ResultEvent(failed));
  EXPECT_EQ(event["ok"], false);
  // Scripts get the status as its number, the same 6 that the summary table prints after FAILED.
  EXPECT_EQ(event["status"], 6);
  EXPECT_DOUBLE_EQ(event["seconds"].get<double>(), 2.0);
  EXPECT_EQ(event["warnings"], json::array({failed.warnings[0]}));
  // Absent and null mean different things here: without a verification the key is missing, while
  // with one that could not identify the device again it is there and null, as checked further
  // down.
  EXPECT_FALSE(event.contains("version_after")) << "only when verification was asked";
  EXPECT_TRUE(event["reason"].is_null()) << "the device answered";
  EXPECT_TRUE(event["error"].is_null());
  // The reason is one of a fixed set of causes, written as a short word; the error is the free
  // text that goes with it.
  failed.reason = ConnectionFailure::kRefused;
  failed.error = "Connection refused";
  event = json::parse(ResultEvent(failed));
  EXPECT_EQ(event["reason"], "refused");
  EXPECT_EQ(event["error"], "Connection refused");
  EXPECT_TRUE(json::parse(StartedEvent("127.0.0.1:1", std::nullopt))["part"].is_null());
  EXPECT_EQ(json::parse(StartedEvent("127.0.0.1:1", FirmwarePart::kProgram))["part"], "program");
  event = json::parse(NoAnswerEvent("127.0.0.1:1", ConnectionFailure::kNoAnswer));
  EXPECT_TRUE(support::IsSchemaEvent(event));
  EXPECT_EQ(event["reason"], "no answer");
  DeviceResult verified =
      Result("127.0.0.1:1", DeviceOutcome::kCompleted, Status::kUpdated, "done");
  // Asking for verification is a flag apart from its outcome. With only this set, the event
  // already carries verified as false; the version and the true value follow once the device has
  // been read again.
  verified.verify_asked = true;
  event = json::parse(ResultEvent(verified));
  EXPECT_TRUE(event["version_after"].is_null()) << "not identified again";
  EXPECT_EQ(event["verified"], false);
  verified.version_after = "V3.002";
  verified.verified = true;
  event = json::parse(ResultEvent(verified));
  EXPECT_EQ(event["version_after"], "V3.002");
  EXPECT_EQ(event["verified"], true);
  event =
      json::parse(SkippedEvent("127.0.0.1:1", "already runs version V3.002", "already_current"));
  EXPECT_EQ(event["cause"], "already_current");
  // Attempt 1 of 3 after a pause of 2000 ms, which the event gives in seconds as 2.0.
  RetryNote retry{1, 3, std::chrono::milliseconds(2000), Status::kOpenPathwayNotSent,
                  "[ERROR:...]"};
  event = json::parse(RetryEvent("127.0.0.1:1", retry));
  EXPECT_EQ(event["attempt"], 1);
  EXPECT_EQ(event["retries"], 3);
  EXPECT_DOUBLE_EQ(event["pause_seconds"].get<double>(), 2.0);
  EXPECT_TRUE(event["reason"].is_null());
  retry.reason = ConnectionFailure::kTimedOut;
  EXPECT_EQ(json::parse(RetryEvent("127.0.0.1:1", retry))["reason"], "timed out");
  // The array has room for eight bytes and the six given here are the ones printed, as lower-case
  // hex pairs joined by dashes. The second device below has none, and its "mac" is null.
  DeviceTarget listed{0x7F000001, 12302, std::array<uint8_t, 8>{0x02, 0, 0, 0, 0xab, 0x52}};
  event = json::parse(RunEvent({listed, DeviceTarget{0x7F000002, 4000, {}}}));
  // The event speaks for the whole run, so no single device is named; the summary event does the
  // same.
  EXPECT_TRUE(event["device"].is_null());
  // Both sides are parsed values, so the order of the keys and the spacing do not matter, but the
  // order of the devices does.
  EXPECT_EQ(event["devices"],
            json::parse(R"([{"device":"127.0.0.1:12302","mac":"02-00-00-00-ab-52"},)"
                        R"({"device":"127.0.0.2:4000","mac":null}])"));
  EXPECT_TRUE(event["sha256"].is_null());
  // The file goes in the first line too, so that a record cut short still says what it wrote.
  const records::RunFile file{FirmwarePart::kBoot, "boot.bin", 917504, "V1.001",
                              std::string(64, 'a')};
  event = json::parse(RunEvent({listed}, file));
  EXPECT_EQ(event["part"], "boot");
  EXPECT_EQ(event["size"], 917504);
  EXPECT_EQ(event["sha256"], file.sha256);
  event = json::parse(SummaryEvent(3, 1, 2));
  EXPECT_TRUE(event["device"].is_null());
  EXPECT_EQ(event["ok"], 3);
  EXPECT_EQ(event["failed"], 1);
  EXPECT_EQ(event["skipped"], 2);
  // Both counts lie above 4294967295, the largest value of 32 bits; a narrower type on the way
  // would change the number read back.
  event = json::parse(ProgressEvent("127.0.0.1:1", 42, 5000000000ull, 6000000000ull));
  EXPECT_EQ(event["bytes"].get<uint64_t>(), 5000000000ull);
  // A text that is no UTF-8 still gives a line that parses.
  EXPECT_NO_THROW(
      json::parse(StatusEvent("127.0.0.1:1", Status::kOpenPathwayNotSent, "bad \xff byte")));
}

// A stream that takes no write, as a closed pipe: what the operator must still learn goes to
// standard error, the rest of the run's chatter nowhere.
TEST(GuardedOutput, OnceTheStreamIsLostOnlyWarningsResultsAndTheSummaryGoOn) {
  // An existing file opened only for reading gives a stream on which writes fail, without needing
  // a real broken pipe.
  support::TempDir dir;
  const std::string path = dir.File("read-only");
  support::WriteFile(path, {});
  std::FILE* stream = std::fopen(path.c_str(), "r");
  ASSERT_NE(stream, nullptr);
  int lost = 0;
  // The guard owns the plain output, while the stream stays with the test, which closes it. The
  // callback counts how often the loss is announced.
  GuardedOutput output(std::make_unique<PlainOutput>(stream), stream, [&](int) { ++lost; });
  const std::string device = "127.0.0.1:12302";
  const DeviceResult result =
      Result(device, DeviceOutcome::kCompleted, Status::kUpdated, "Update was completed.");
  const DeviceWarning warning{WarningCause::kNotVerified, "V2.105", "V3.002"};
  // Capturing has to start before the first event, since the loss can already show when that one
  // is written.
  testing::internal::CaptureStderr();
  output.On(fleet_event::Started{device, std::nullopt});
  output.On(fleet_event::StatusReport{device, Status::kConnected, "Connection was completed."});
  output.On(fleet_event::Progress{device, 35, 500, 1000});
  output.On(fleet_event::Warning{device, warning, "still V2.105"});
  output.On(fleet_event::Retry{device, RetryNote{}});
  output.On(fleet_event::Result{result});
  output.On(fleet_event::NoAnswer{"127.0.0.9:1", ConnectionFailure::kNoAnswer});
  output.On(fleet_event::Summary{{result}});
  const std::string err = testing::internal::GetCapturedStderr();
  std::fclose(stream);
  EXPECT_TRUE(output.IsLost());
  // Eight events meet the broken stream, yet the loss is announced once.
  EXPECT_EQ(lost, 1);
  // Each of these four fragments belongs to one kind of event that is dropped: the start, the
  // status, the progress and the retry.
  EXPECT_EQ(err.find("identifying"), std::string::npos) << err;
  EXPECT_EQ(err.find("status 25"), std::string::npos) << err;
  EXPECT_EQ(err.find("progress"), std::string::npos) << err;
  EXPECT_EQ(err.find("retry"), std::string::npos) << err;
  EXPECT_NE(err.find(device + " warning: still V2.105\n"), std::string::npos) << err;
  EXPECT_NE(err.find(device + " completed with 26: Update was completed."), std::string::npos)
      << err;
  // A device that did not answer counts as a result too, so it still reaches standard error.
  EXPECT_NE(err.find("127.0.0.9:1 no answer"), std::string::npos) << err;
  EXPECT_NE(err.find("1 completed, 0 failed, 0 skipped"), std::string::npos) << err;
}

TEST(PlainOutput, WholeLinesOnlyWithProgressByTenths) {
  MemoryFile out;
  PlainOutput output(out.get());
  PlayRun(output);
  const std::string text = out.Text();
  // Neither a carriage return nor an escape character may appear, so that the text reads the same
  // in a log file or through a pipe.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  std::vector<std::string> progress;
  for (const auto& line : Lines(text)) {
    if (line.find(" progress ") != std::string::npos) progress.push_back(line);
  }
  // Of the 35 reports only those that reach a new tenth are written, from 10% to 100%.
  ASSERT_EQ(progress.size(), 10u);
  // The share is reckoned from the bytes, not from the position in the event: 6300 bytes are 9%,
  // and 8400 are 12%, the first past a tenth. The line names the tenth, 10%.
  EXPECT_EQ(progress.front(), "127.0.0.1:12302 progress 10% (8400 of 70000 bytes sent)");
  // The seventh line: 48300 bytes are still 69%, and the next report, 50400, is 72%, shown as 70%.
  EXPECT_EQ(progress[6], "127.0.0.1:12302 progress 70% (50400 of 70000 bytes sent)");
  EXPECT_EQ(progress.back(), "127.0.0.1:12302 progress 100% (70000 of 70000 bytes sent)");
  EXPECT_NE(text.find("127.0.0.1:12302 status 25: Connection was completed.\n"), std::string::npos);
  EXPECT_NE(text.find("device \"Vexo\u00e9\", version \"V2.105\", value 2 01ab00"),
            std::string::npos);
  EXPECT_NE(text.find("127.0.0.2:12302 skipped: already runs V3.002\n"), std::string::npos);
  EXPECT_NE(text.find("127.0.0.3:12302 FAILED with 16: File writing was failed. (1.2 s)"),
            std::string::npos);
  // The retry shows its number of all retries, the pause of 1000 ms as 1.0 s, and the number of
  // the status that caused it.
  EXPECT_NE(text.find("127.0.0.1:12302 retry 1 of 1 in 1.0 s after status 1: x\n"),
            std::string::npos);
  EXPECT_NE(text.find("127.0.0.1:12302 warning: the reply to REQ_WRITE_FIRMWARE named command 0\n"),
            std::string::npos);
}

TEST(SummaryTable, OneAlignedRowPerDeviceAndTheCounts) {
  const auto table = FormatSummaryTable({
      Result("127.0.0.1:12302", DeviceOutcome::kCompleted, Status::kUpdated,
             "Update was completed."),
      Result("127.0.0.10:4000", DeviceOutcome::kFailed, RunOutcome::kMismatch,
             "[ERROR:112] Device was mismatched."),
      Result("127.0.0.2:12302", DeviceOutcome::kSkipped, {}, "already runs V3.002"),
  });
  const auto lines = Lines(table);
  // The heading, three device rows and the line of counts.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].rfind("device", 0), 0u);
  const size_t result_column = lines[0].find("result");
  // Comparing with the heading's column checks two things at once: that the text is there, and
  // that it starts right below "result" whatever the width of the cells before it.
  EXPECT_EQ(lines[1].find("ok 26 Update was completed."), result_column);
  // The run's own outcomes show their number in the same place as a device status, here 112.
  EXPECT_EQ(lines[2].find("FAILED 112 [ERROR:112]"), result_column);
  EXPECT_EQ(lines[3].find("skipped: already runs V3.002"), result_column);
  EXPECT_NE(lines[1].find("V2.105"), std::string::npos);
  EXPECT_NE(lines[1].find("1.2 s"), std::string::npos);
  EXPECT_EQ(lines[4], "1 completed, 1 failed, 1 skipped");

  DeviceResult checked =
      Result("127.0.0.1:12302", DeviceOutcome::kCompleted, Status::kUpdated, "Done.");
  // Verified stays false while a version was read, which gives the words "not the file's". The
  // warnings are only counted in the row, not repeated.
  checked.verify_asked = true;
  checked.version_after = "V2.105";
  checked.warnings = {"after the update it reports version \"V2.105\""};
  EXPECT_NE(FormatSummaryTable({checked}).find(
                "ok 26 Done., version after \"V2.105\" (not the file's), 1 warning"),
            std::string::npos);

  DeviceResult stalled = Result("127.0.0.1:12302", DeviceOutcome::kFailed,
                                Status::kWriteFirmwareNotSent, "Update failed.");
  // A stall adds how far the image got, taken from the count of acknowledged frames.
  stalled.reason = ConnectionFailure::kStalled;
  stalled.frames_acknowledged = 1500;
  EXPECT_NE(FormatSummaryTable({stalled}).find(
                "FAILED 6 Update failed., the device stopped acknowledging the image after 1500 "
                "frames"),
            std::string::npos);
}

// Characters, not bytes: the ellipsis and Latin-1 names take one column each.
size_t Columns(const std::string& line) {
  // In UTF-8 every byte after the first of a character has the form 10xxxxxx, so counting the
  // others counts characters. The ellipsis takes three bytes, E2 80 A6, and counts as one.
  return static_cast<size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

TEST(SummaryTable, ANarrowTerminalWrapsTheResultBelowItsColumnAndThenDropsColumns) {
  const std::vector<DeviceResult> results{
      Result("127.0.150.12:41234", DeviceOutcome::kCompleted, Status::kUpdated,
             "Update was completed. Close this Update Program."),
      Result("127.0.150.13:41235", DeviceOutcome::kFailed, Status::kOpenPathwayNotSent,
             "[ERROR:001] Communication pathway couldn't be secured. (Securement of "
             "communication pathway )"),
  };
  // Without a width nothing is wrapped. The check below makes sure that a row really is longer
  // than 80 columns, or the case of 80 would prove nothing.
  const auto whole = Lines(FormatSummaryTable(results));
  ASSERT_GT(Columns(whole[1]), 80u);
  struct Case {
    size_t width;
    bool version_shown;
  };
  // At 80 and 100 columns wrapping is enough and the version stays; at 50 its column is given up
  // to leave room for the result.
  for (const Case& c : {Case{80, true}, Case{100, true}, Case{50, false}}) {
    SCOPED_TRACE(c.width);
    const auto lines = Lines(FormatSummaryTable(results, c.width));
    for (const auto& line : lines) EXPECT_LE(Columns(line), c.width) << line;
    const size_t result_column = lines[0].find("result");
    // Each row's result, whole once its pieces are joined; every piece in the result column.
    std::vector<std::string> rows;
    // Starts past the heading and stops before the counts, so only device rows and their
    // continuations are read.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
      // A line that begins with an address opens a row; any other continues the row above it.
      if (lines[i].rfind("127.0.150.", 0) == 0) {
        rows.push_back(lines[i].substr(result_column));
        // The first line of a row may end in the duration, such as "1.2 s". It is cut off at the
        // last pair of blanks, and then the padding left before it goes, so that only the result's
        // words remain to be joined.
        if (rows.back().find(" s") == rows.back().size() - 2) {
          rows.back().erase(rows.back().rfind("  "));
          while (rows.back().back() == ' ') rows.back().pop_back();
        }
      } else {
        ASSERT_FALSE(rows.empty()) << lines[i];
        // A continuation has nothing but blanks up to the result column.
        EXPECT_EQ(lines[i].find_first_not_of(' '), result_column) << lines[i];
        // Joined with one blank, because a line is broken between words. The comparison with the
        // full text below then shows that no word was lost or doubled.
        rows.back() += " " + lines[i].substr(result_column);
      }
    }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "ok 26 Update was completed. Close this Update Program.");
    EXPECT_EQ(rows[1],
              "FAILED 1 [ERROR:001] Communication pathway couldn't be secured. (Securement of "
              "communication pathway )");
    EXPECT_EQ(lines[1].find("V2.105") != std::string::npos, c.version_shown) << lines[1];
    EXPECT_EQ(lines.back(), "1 completed, 1 failed, 0 skipped");
  }
}

// With the line feed a terminal's driver makes a carriage return and a line feed.
std::string AsATerminalGetsIt(const std::string& text) {
  // On a terminal a bare line feed only moves the cursor down; without the carriage return each
  // line would start in the column where the last one ended.
  return std::regex_replace(text, std::regex("\n"), "\r\n");
}

// The kernel echoes ^C where the cursor rests, below the live area; the notice still starts
// a line of its own.
TEST(TerminalOutput, TheInterruptNoticeStartsAFreshLineAfterTheEchoedCtrlC) {
  MemoryFile out;
  // Stands for what the shell has already put on the screen, so the live area does not begin in
  // the top row.
  std::fputs("$ ostrel-update-cli --devices site.txt update\n", out.get());
  TerminalOutput output(out.get(), {}, TerminalSize{80, 25});
  std::vector<DeviceTarget> devices;
  for (uint32_t i = 1; i <= 3; ++i) devices.push_back({0x7F000000 + i, 12302, {}});
  output.On(fleet_event::Planned{devices});
  for (const auto& device : devices)
    output.On(fleet_event::Started{device.Label(), FirmwarePart::kProgram});
  // Written to the same file after the last drawing, so it lands where the cursor rests, just as
  // the kernel's echo would.
  std::fputs("^C", out.get());
  output.Notice("interrupted; starting no further device");
  // The screen takes rows first and then columns, the reverse of TerminalSize above.
  support::Screen screen(25, 80);
  screen.Feed(AsATerminalGetsIt(out.Text()));
  const auto lines = screen.Lines();
  // Looks for a whole screen line equal to the notice, so anything left in front of it would fail
  // the test.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "ostrel-update-cli: interrupted; starting no further device"),
            lines.end());
  // Redrawing erases the row with the echo as well.
  for (const auto& line : lines) EXPECT_EQ(line.find("^C"), std::string::npos) << line;
}

TEST(TerminalOutput, LinesAboveTheLiveAreaAreCutToTheWidthWithAnEllipsis) {
  MemoryFile out;
  TerminalOutput output(out.get(), {}, TerminalSize{40, 25});
  const DeviceTarget device{0x7F000001, 12302, {}};
  output.On(fleet_event::Planned{{device}});
  output.On(fleet_event::Started{device.Label(), FirmwarePart::kProgram});
  output.On(fleet_event::Warning{device.Label(),
                                 {WarningCause::kNoReadablePacket, "REQ_WRITE_FIRMWARE", ""},
                                 "the reply to REQ_WRITE_FIRMWARE carried no readable packet"});
  output.On(fleet_event::Result{Result(device.Label(), DeviceOutcome::kCompleted, Status::kUpdated,
                                       "Update was completed.")});
  support::Screen screen(25, 40);
  screen.Feed(AsATerminalGetsIt(out.Text()));
  // A wrapped line would take two rows on the screen, and the cursor-up that erases the live area,
  // which counts lines, would then fall short.
  EXPECT_EQ(screen.Wraps(), 0u);
  const auto lines = screen.Lines();
  // This line and the one below are 39 characters long with the ellipsis, one less than the
  // terminal's 40, so the last column stays free.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "127.0.0.1:12302 warning: the reply to …"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "127.0.0.1:12302  Vexo32-K  V2.105  com…"),
            lines.end());
}

TEST(TerminalOutput, LiveLinesCountTheImagesBytesAndFitTheWidth) {
  // The name is padded with blanks, as a device sends it, and they must not reach the line.
  LiveLine line{"127.0.0.1:12302", "Vexo32-K  ", FirmwarePart::kProgram, 2000000, 6000000, {}, ""};
  // Reckoned from the line's own start, so exactly two seconds have passed whatever the clock
  // says.
  const auto now = line.started + std::chrono::seconds(2);
  // 2000000 bytes in 2 s are 1.0 MB/s; the 4000000 left take 4 s at that rate, and 2000000 of
  // 6000000 is 33%.
  EXPECT_EQ(FormatLiveLine(line, now, 200),
            "127.0.0.1:12302  Vexo32-K  program   33%  1.0 MB/s  0:04 left");
  // The ellipsis counts towards the width: 19 characters of the line and the ellipsis make 20.
  EXPECT_EQ(FormatLiveLine(line, now, 20), "127.0.0.1:12302  Ve…");
  // Every byte out: what is left is the device's, which has no rate to reckon with.
  line.bytes = line.bytes_total;
  EXPECT_EQ(FormatLiveLine(line, now, 200),
            "127.0.0.1:12302  Vexo32-K  program  100%  3.0 MB/s  writing…");
  // With no name yet a question mark holds its place, no part reads as "identify", and the latest
  // status text stands where the percentage would be.
  line = LiveLine{"127.0.0.1:12302", "", std::nullopt, 0, 0, {}, "Connection was completed."};
  EXPECT_EQ(FormatLiveLine(line, now, 200),
            "127.0.0.1:12302  ?  identify  Connection was completed.");
}

TEST(TerminalOutput, TheTotalLineCountsTheRunAndReckonsItsTimeLeft) {
  // The figures are, in order, done, failed, skipped, in flight, queued, bytes per second and
  // seconds left; 130 seconds are written 2:10.
  RunTotals totals{3, 1, 2, 8, 26, 4.0e6, 130.0};
  EXPECT_EQ(FormatTotalLine(totals, 200),
            "3 done, 1 failed, 2 skipped, 8 in flight, 26 queued  4.0 MB/s  2:10 left");
  // An unset count of queued devices leaves its words out entirely, as do a rate of zero and an
  // unknown time left.
  totals.queued.reset();
  totals.bytes_per_second = 0;
  totals.seconds_left.reset();
  EXPECT_EQ(FormatTotalLine(totals, 200), "3 done, 1 failed, 2 skipped, 8 in flight");
  EXPECT_EQ(FormatTotalLine(totals, 10), "3 done, 1…");
}

// Ten thousand devices at 80 columns: the counts give way before the rate and the time left.
TEST(TerminalOutput, ALargeRunsTotalLineKeepsItsRateAndTimeLeftAt80Columns) {
  struct Case {
    RunTotals totals;
    std::string line;
  };
  // In the first row the full line would take 80 columns, one too many, so the zero counts go. The
  // third row has zeros too but fits, and keeps them. The fourth has no zero to drop: its counts
  // take 64 columns, 75 with the time left and 86 with the rate as well, so the rate goes.
  const Case cases[] = {
      {{4123, 0, 0, 5000, 877, 35.2e6, 252.0},
       "4123 done, 5000 in flight, 877 queued  35.2 MB/s  4:12 left"},
      {{4123, 12, 0, 5000, 3322, 35.2e6, 252.0},
       "4123 done, 12 failed, 5000 in flight, 3322 queued  35.2 MB/s  4:12 left"},
      {{0, 0, 0, 10000, 0, 0, std::nullopt},
       "0 done, 0 failed, 0 skipped, 10000 in flight, 0 queued"},
      {{4123, 1234, 321, 5000, 3322, 35.2e6, 252.0},
       "4123 done, 1234 failed, 321 skipped, 5000 in flight, 3322 queued  4:12 left"},
  };
  // 79 is the room on a terminal of 80 columns when the last one is kept free.
  for (const auto& c : cases) EXPECT_EQ(FormatTotalLine(c.totals, 79), c.line);
}

// With more devices in flight than rows, the rows show those furthest behind: one still
// identifying, then the least of the image sent, whatever their place in the list.
TEST(TerminalOutput, TheLiveAreaShowsTheDevicesFurthestBehind) {
  constexpr size_t kDevices = 10000;
  MemoryFile out;
  // Six rows leave four for the live area: three devices and the total.
  TerminalOutput output(out.get(), {}, TerminalSize{80, 6});
  std::vector<DeviceTarget> devices;
  for (uint32_t i = 0; i < kDevices; ++i) {
    devices.push_back({0x7F000001 + i / 5000, static_cast<uint16_t>(20000 + i % 5000), {}});
  }
  output.On(fleet_event::Planned{devices});
  // Spread over the list, so that neither the first nor the last devices started would give the
  // expected rows by chance.
  const std::set<size_t> behind{7, 9000, 4321};
  for (size_t i = 0; i < kDevices; ++i) {
    const std::string device = devices[i].Label();
    output.On(fleet_event::Started{
        device, i == 4321 ? std::nullopt : std::optional(FirmwarePart::kProgram)});
    // This device gets no progress, so it remains in the identifying stage and has to come first.
    if (i == 4321) continue;
    // Those behind have 1000 of 1048576 bytes out, shown as 0%, against 57% for the rest.
    output.On(fleet_event::Progress{device, 0, behind.contains(i) ? 1000u : 600000u, 1048576});
  }
  // A notice has the live area drawn again below it, so the rows read next include the last
  // progress reported.
  output.Notice("drawn");
  support::Screen screen(6, 80);
  screen.Feed(AsATerminalGetsIt(out.Text()));
  EXPECT_EQ(screen.Wraps(), 0u);
  auto lines = screen.Lines();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  ASSERT_GE(lines.size(), 4u);
  // The last four lines that are not empty are the area itself; the check above keeps the
  // subtraction inside the vector.
  const std::vector<std::string> area(lines.end() - 4, lines.end());
  EXPECT_EQ(area[0].rfind(devices[4321].Label() + "  ?  identify", 0), 0u) << area[0];
  // Devices 7 and 9000 have sent equally much, and the one earlier in the list comes first.
  EXPECT_EQ(area[1].rfind(devices[7].Label() + "  ?  program    0%", 0), 0u) << area[1];
  EXPECT_EQ(area[2].rfind(devices[9000].Label() + "  ?  program    0%", 0), 0u) << area[2];
  // Which zero counts give way depends on how long the rate and time left are, which the
  // clock decides; the fitting itself is checked above with fixed figures.
  EXPECT_EQ(area[3].rfind("0 done, ", 0), 0u) << area[3];
  EXPECT_NE(area[3].find("10000 in flight"), std::string::npos) << area[3];
  EXPECT_NE(area[3].find(" left"), std::string::npos) << area[3];
}

// The size of each live area drawn, read from the cursor-up that erases it next.
std::vector<size_t> ErasedHeights(const std::string& text) {
  std::vector<size_t> heights;
  // Matches the escape codes for "cursor up by n rows" followed by "erase to the end of the
  // screen". The captured n is the height of the area that was drawn before.
  const std::regex erase("\x1b\\[(\\d+)A\x1b\\[J");
  for (std::sregex_iterator it(text.begin(), text.end(), erase), end; it != end; ++it) {
    heights.push_back(std::stoul((*it)[1]));
  }
  return heights;
}

TEST(TerminalOutput, RedrawsTheLiveAreaAroundLinesThatStay) {
  MemoryFile out;
  TerminalOutput output(out.get());
  PlayRun(output);
  const std::string text = out.Text();
  EXPECT_NE(text.find("\x1b[2A\x1b[J"), std::string::npos);  // one device and the total
  EXPECT_NE(text.find("127.0.0.1:12302 retry 1 of 1"), std::string::npos);
  // The name and version in this line come from the result, where the name is "Vexo32-K", not from
  // the earlier identification.
  EXPECT_NE(text.find("127.0.0.1:12302  Vexo32-K  V2.105  completed with 26: "), std::string::npos);
  EXPECT_NE(text.find("1 completed, 1 failed, 1 skipped"), std::string::npos);
  // Statuses show in the live line, not as lines of their own.
  EXPECT_EQ(text.find("status 25"), std::string::npos);
}

TEST(TerminalOutput, TheLiveAreaLeavesTheTopRowAndTheCursorsRow) {
  constexpr int kRows = 6;
  MemoryFile out;
  TerminalOutput output(out.get(), {}, TerminalSize{80, kRows});
  std::vector<DeviceTarget> devices;
  for (uint32_t i = 1; i <= 12; ++i) devices.push_back({0x7F000000 + i, 12302, {}});
  output.On(fleet_event::Planned{devices});
  for (const auto& device : devices) output.On(fleet_event::Started{device.Label(), std::nullopt});
  output.Notice("interrupted; starting no further device");
  for (const auto& device : devices) {
    // Only the device and the outcome are filled in, which is enough to take each device out of
    // the live area.
    DeviceResult result;
    result.device = device.Label();
    result.outcome = DeviceOutcome::kCompleted;
    output.On(fleet_event::Result{result});
  }
  const std::string text = out.Text();
  const auto heights = ErasedHeights(text);
  ASSERT_FALSE(heights.empty());
  // Twelve devices would need thirteen lines with the total, but the area may not grow past four
  // of the six rows: a taller one would scroll its first line out of reach of the cursor-up that
  // erases it.
  EXPECT_EQ(*std::max_element(heights.begin(), heights.end()), size_t{kRows - 2});
  // The total line is last of the area: twelve in flight, though only three of them show.
  const size_t total = text.rfind("0 done, 0 failed, 0 skipped, 12 in flight, 0 queued");
  ASSERT_NE(total, std::string::npos);
  // The erasing code must follow directly after the total line's line feed. One more line feed
  // there would put the cursor a row lower, and moving up by 4 would leave the area's first line
  // standing.
  EXPECT_EQ(text.find("\r\x1b[4A\x1b[J", total) - text.find('\n', total), 1u);
  // The notice is written where the area was, and the area follows it.
  const size_t notice = text.find("ostrel-update-cli: interrupted; starting no further device\n");
  ASSERT_NE(notice, std::string::npos);
  // The erase code is three characters long, so its end is exactly where the notice begins, with
  // nothing written between them.
  EXPECT_EQ(text.rfind("\x1b[J", notice) + 3, notice);
}

TEST(OutcomeText, OneLineInTheOperatorsLanguageForStatusesAndTheRunsOwnOutcomes) {
  EXPECT_EQ(OutcomeText(Status::kWriteFirmwareNotSent, Language::kEnglish).find('\n'),
            std::string::npos);
  EXPECT_EQ(OutcomeText(Status::kConnected, Language::kEnglish), "Connection was completed.");
  EXPECT_EQ(OutcomeText(Status::kConnected, Language::kJapanese), "接続完了しました。");
  // The same function takes a device status or an outcome of the run itself, since a ResultStatus
  // can hold either.
  EXPECT_EQ(OutcomeText(RunOutcome::kMismatch, Language::kEnglish),
            "[ERROR:112] Device was mismatched.");
  EXPECT_EQ(OutcomeText(RunOutcome::kFileRefused, Language::kEnglish),
            "The file is not an accepted firmware image.");
  EXPECT_EQ(OutcomeText(RunOutcome::kInterrupted, Language::kEnglish), "Interrupted.");
  // The statuses the dialog shows nothing for still say what happened in a run's result.
  for (const Status status :
       {Status::kReleaseControlFailed, Status::kClosePathwayFailed, Status::kConnectFailed,
        Status::kReadValue2Failed, Status::kReadValue2NotSent}) {
    EXPECT_FALSE(OutcomeText(status, Language::kEnglish).empty()) << Code(status);
    EXPECT_FALSE(OutcomeText(status, Language::kJapanese).empty()) << Code(status);
  }
  EXPECT_EQ(OutcomeText(Status::kReleaseControlFailed, Language::kEnglish),
            "The device refused to give back control.");
  EXPECT_EQ(OutcomeText(Status::kNoFrameQueued, Language::kEnglish), "");
  // An empty ResultStatus gives an empty text, so a caller can pass on the status of a skipped
  // device without a check of its own.
  EXPECT_EQ(OutcomeText(ResultStatus(), Language::kEnglish), "");
}

// The numbers records, exit statuses and texts give each end: scripts read them.
TEST(OutcomeNumber, DeviceStatusesBelow100TheRunsOwnAboveNoneAsZero) {
  // The numbers are written out instead of being taken from the enumerations, so that moving or
  // inserting an entry there is noticed. The two mismatches have separate numbers, 68 for the
  // device's status and 112 for the run's outcome.
  const std::pair<ResultStatus, int> cases[] = {
      {Status::kOpenPathwayNotSent, 1},
      {Status::kUpdated, 26},
      {Status::kFirmwareMismatch, 68},
      {RunOutcome::kFileRefused, 103},
      {RunOutcome::kMismatch, 112},
      {RunOutcome::kNotVerified, 113},
      {RunOutcome::kOtherModel, 114},
      {RunOutcome::kOlder, 115},
      {RunOutcome::kNoFile, 116},
      {RunOutcome::kInterrupted, 130},
      {ResultStatus(), 0},
  };
  for (const auto& [status, number] : cases) {
    EXPECT_EQ(OutcomeNumber(status), number);
    // Every outcome has words in both languages.
    if (status.Run()) {
      EXPECT_FALSE(OutcomeText(status, Language::kEnglish).empty()) << number;
      EXPECT_FALSE(OutcomeText(status, Language::kJapanese).empty()) << number;
    }
  }
}

TEST(Trace, OneLinePerFrameWithTimeDeviceDirectionLengthAndHex) {
  const uint8_t frame[] = {0xc0, 0x01, 0xdb, 0xdc, 0xc0};
  // The LL suffix makes the product 64 bits wide, as the microseconds since 1970 do not fit 32.
  // The 42 on top checks that the fraction is padded to six digits.
  const auto when = std::chrono::system_clock::time_point(
      std::chrono::microseconds(1767225600LL * 1000000 + 42));  // 2026-01-01T00:00:00.000042Z
  // The length is given in decimal and the bytes as hex without separators, two digits each, so
  // 0x01 appears as "01".
  EXPECT_EQ(TraceLine(when, "127.0.0.1:12302", WireDirection::kSent, frame),
            "2026-01-01T00:00:00.000042Z 127.0.0.1:12302 sent 5 c001dbdcc0");
  // An empty frame still gives a line, with length 0 and the blank before the missing hex, so the
  // number of fields before it stays the same.
  EXPECT_EQ(TraceLine(when, "127.0.0.1:12302", WireDirection::kReceived, {}),
            "2026-01-01T00:00:00.000042Z 127.0.0.1:12302 recv 0 ");

  TraceWriter refused;
  // A file that cannot be opened is reported by the return value, and the error text names the
  // path, so that the operator can see which one was meant.
  EXPECT_FALSE(refused.Open("/nonexistent-folder/trace.txt"));
  EXPECT_NE(refused.Error().find("/nonexistent-folder/trace.txt"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::cli
