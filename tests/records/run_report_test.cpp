// The record of a run: the --json schema line by line, the summary's file fields, the CSV of
// the summary table's columns, the file names, and CSV that a spreadsheet never evaluates.
#include "records/run_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "image/sha256.h"
#include "records/csv.h"
#include "records/table_export.h"
#include "support/json_event_schema.h"
#include "support/temp_dir.h"

namespace ostrel::records {
namespace {

using nlohmann::json;

// A result as a run leaves it; what a test leaves out stays as a run starts it.
DeviceResult Result(std::string device, std::string name, std::string version,
                    std::vector<uint8_t> value2, DeviceOutcome outcome, ResultStatus status,
                    std::string text, double seconds) {
  // A field without a parameter here, such as warnings, name_raw, skip_cause or file, keeps
  // DeviceResult's own default, so a test sets it on the value it gets back.
  DeviceResult result;
  result.device = std::move(device);
  result.name = std::move(name);
  result.version_before = std::move(version);
  result.value2 = std::move(value2);
  result.outcome = outcome;
  result.status = status;
  result.text = std::move(text);
  result.seconds = seconds;
  return result;
}

std::vector<DeviceResult> Results() {
  const DeviceResult updated =
      Result("127.0.0.1:1", "Vexo32-K", "V2.105", {1, 2, 0}, DeviceOutcome::kCompleted,
             Status::kUpdated, "Update was completed. Close this Update Program.", 12.34);
  // The name holds the single byte E9, which is not valid UTF-8 by itself. The tests expect it as
  // the character U+00E9 in both JSON and CSV, so the report has to convert the text before
  // writing it.
  DeviceResult failed =
      Result("127.0.0.1:2", "Vexo\xe9", "V2.105", {}, DeviceOutcome::kFailed,
             Status::kWriteFirmwareFailed, "[ERROR:107]  File writing was failed.", 3.0);
  // The length is given because the NUL inside would otherwise end the string. Eight bytes are
  // four letters, E9, the NUL and "ol"; the last letter of the literal is left out.
  failed.name_raw = std::string("Vexo\xe9\0old", 8);
  failed.version_raw = "V2.105";
  // With no name and no version this device counts as never identified, so it yields a result
  // event without an identified event before it.
  const DeviceResult silent = Result("127.0.0.1:3", "", "", {}, DeviceOutcome::kFailed,
                                     Status::kOpenPathwayFailed, "[ERROR:005] x", 1.0);
  DeviceResult skipped =
      Result("127.0.0.1:4", "", "", {}, DeviceOutcome::kSkipped, {}, "not started: interrupted", 0);
  skipped.skip_cause = SkipCause::kInterrupted;
  DeviceResult lenient = Result("127.0.0.1:5", "Vexo32-K", "V2.105", {}, DeviceOutcome::kCompleted,
                                Status::kUpdated, "Update was completed.", 2.0);
  // The first warning starts with an equals sign, so the joined CSV field would begin like a
  // formula. That makes this device the one that exercises the leading apostrophe together with
  // the " | " separator.
  lenient.warnings = {"=version still V2.105",
                      "reply to REQ_WRITE_FIRMWARE does not unwrap; taken as accepted"};
  return {updated, failed, silent, skipped, lenient};
}

RunFile File() {
  FirmwareImage image;
  image.path = "/tmp/program.bin";
  image.part = FirmwarePart::kProgram;
  image.bytes = std::vector<uint8_t>(0x100000, 0x5A);
  image.info.version_text = "V3.002 ";
  return DescribeRunFile(image);
}

// json::parse throws on a line that is not JSON, an empty one included, which fails the test. A
// newline after the last event is fine, because getline yields no further line for it.
std::vector<json> Parse(const std::string& lines) {
  std::vector<json> events;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) events.push_back(json::parse(line));
  return events;
}

TEST(RunReport, JsonLinesFollowTheCommandLinesSchemaWithTheFileInTheSummary) {
  const auto events = Parse(ReportJsonLines(Results(), File()));
  ASSERT_EQ(events.size(), 9u);  // three identified, four results, one skipped, the summary
  for (const auto& event : events) EXPECT_TRUE(support::IsSchemaEvent(event)) << event;
  EXPECT_EQ(events[0]["event"], "identified");
  // Each byte becomes two hex digits with its leading zero kept: {1, 2, 0} gives 010200.
  EXPECT_EQ(events[0]["value2"], "010200");
  EXPECT_EQ(events[1]["event"], "result");
  EXPECT_EQ(events[1]["status"], 26);
  EXPECT_EQ(events[2]["event"], "identified");
  EXPECT_EQ(events[2]["name"], "Vexo\u00e9");
  // U+00E9 takes two bytes in UTF-8, so the eight raw bytes become nine: four letters, two for the
  // accent, the NUL and "ol". Without the length the comparison would stop at the NUL.
  EXPECT_EQ(events[2]["name_raw"], std::string("Vexo\u00e9\0old", 9)) << "every byte it sent";
  EXPECT_EQ(events[4]["event"], "result");  // never identified: no identified line
  EXPECT_EQ(events[4]["status"], 11);
  EXPECT_EQ(events[5]["event"], "skipped");
  EXPECT_EQ(events[7]["event"], "result");
  EXPECT_EQ(events[7]["warnings"], json(Results().back().warnings));
  const json& summary = events.back();
  EXPECT_EQ(summary["event"], "summary");
  // The updated and the lenient device count as ok, since warnings do not turn a completed run
  // into a failure. The failed and the silent one count as failed, and the skipped one has a
  // counter of its own.
  EXPECT_EQ(summary["ok"], 2);
  EXPECT_EQ(summary["failed"], 2);
  EXPECT_EQ(summary["skipped"], 1);
  EXPECT_EQ(summary["part"], "program");
  EXPECT_EQ(summary["file"], "/tmp/program.bin");
  EXPECT_EQ(summary["size"], 0x100000);
  EXPECT_EQ(summary["version"], "V3.002 ");
  EXPECT_EQ(summary["sha256"], Sha256Hex(std::vector<uint8_t>(0x100000, 0x5A)));
  // The line above compares two results of the same hash code; this one checks the form by itself,
  // 32 bytes written as 64 hex digits.
  EXPECT_EQ(summary["sha256"].get<std::string>().size(), 64u);
}

TEST(RunReport, ARunWithoutAFileHasNullFileFields) {
  const auto events = Parse(ReportJsonLines({}, std::nullopt));
  // A run without devices still writes its summary, which is then the single line.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(support::IsSchemaEvent(events[0]));
  for (const char* field : {"part", "file", "size", "version", "sha256"}) {
    // The events are const, so the lookup cannot insert a missing key as null. The field has to be
    // present in the summary with the value null.
    EXPECT_TRUE(events[0][field].is_null()) << field;
  }
}

TEST(RunReport, CsvHasTheSummaryTablesColumnsAndEveryWarning) {
  const std::string csv = ReportCsv(Results());
  std::istringstream in(csv);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u);
  // Lines end in CRLF; getline removes the line feed and leaves the carriage return, hence the \r
  // in each full-line comparison.
  EXPECT_EQ(lines[0], "device,name,version before,result,time,warnings\r");
  // The time is cut to one decimal, 12.34 to 12.3 s, and a device without warnings ends in an
  // empty field, so a comma stands right before the line end.
  EXPECT_EQ(lines[1],
            "127.0.0.1:1,Vexo32-K,V2.105,ok 26 Update was completed. Close this Update "
            "Program.,12.3 s,\r");
  EXPECT_EQ(
      lines[2],
      "127.0.0.1:2,Vexo\u00e9,V2.105,FAILED 16 [ERROR:107]  File writing was failed.,3.0 s,\r");
  EXPECT_NE(lines[4].find("skipped: not started: interrupted"), std::string::npos);
  // Both warnings in one field, which a spreadsheet still never takes for a formula.
  EXPECT_EQ(lines[5],
            "127.0.0.1:5,Vexo32-K,V2.105,ok 26 Update was completed.,2.0 s,'=version still "
            "V2.105 | reply to REQ_WRITE_FIRMWARE does not unwrap; taken as accepted\r");
}

// A library run: each device names its own file, the run names the folder and lists every
// file; a run of one file keeps its columns (above).
TEST(RunReport, ALibraryRunNamesEachDevicesFileInJsonAndCsv) {
  auto results = Results();
  results[0].file = "Vexo32-K_V3.002.bin";
  results[0].file_sha256 = std::string(64, 'a');
  results[0].file_version = "V3.002 ";
  results[3].file = "M-Family_V1.000.bin";
  results[3].file_sha256 = std::string(64, 'c');
  results[3].file_version = "V1.000 ";
  RunFile library;
  library.part = FirmwarePart::kProgram;
  library.path = "/srv/firmware";
  library.from_library = true;
  library.library = {
      {"Vexo32-K_V3.002.bin", "Vexo32-K", "V3.002 ", 0x100000, std::string(64, 'a'), true},
      {"M-Family_V1.000.bin", "M-Family", "V1.000 ", 0x100000, std::string(64, 'c'), true}};
  const auto events = Parse(ReportJsonLines(results, library));
  for (const auto& event : events) EXPECT_TRUE(support::IsSchemaEvent(event)) << event;
  EXPECT_EQ(events[1]["file"], "Vexo32-K_V3.002.bin");
  EXPECT_EQ(events[1]["sha256"], std::string(64, 'a'));
  EXPECT_EQ(events[1]["file_version"], "V3.002");
  EXPECT_EQ(events[5]["event"], "skipped");
  EXPECT_EQ(events[5]["file"], "M-Family_V1.000.bin");
  EXPECT_FALSE(events[3].contains("file"));  // a device given no file
  const json& summary = events.back();
  EXPECT_EQ(summary["file"], "/srv/firmware");
  EXPECT_TRUE(summary["sha256"].is_null());
  EXPECT_TRUE(summary["size"].is_null());
  ASSERT_EQ(summary["library"].size(), 2u);
  EXPECT_EQ(summary["library"][1]["model"], "M-Family");
  EXPECT_EQ(summary["library"][1]["version"], "V1.000");

  std::istringstream csv(ReportCsv(results));
  std::vector<std::string> lines;
  for (std::string line; std::getline(csv, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "device,name,version before,result,time,warnings,file,sha256,file version\r");
  EXPECT_NE(lines[1].find(",Vexo32-K_V3.002.bin," + std::string(64, 'a') + ",V3.002\r"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find(",,,\r"), std::string::npos) << lines[2];
}

TEST(RunReport, WritesBothFilesUnderTheUtcTimeAndNeverOverwrites) {
  support::TempDir dir;
  const std::string folder = dir.File("reports/deep");
  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + std::chrono::hours(9) +
                    std::chrono::minutes(8) + std::chrono::seconds(7);
  EXPECT_EQ(ReportStem(when), "20260102T090807Z");
  const auto first = WriteRunReport(folder, when, Results(), File());
  ASSERT_EQ(first.error, "");
  // Compared as paths: Windows joins with either separator.
  using std::filesystem::path;
  EXPECT_EQ(path(first.jsonl_path), path(folder + "/20260102T090807Z.jsonl"));
  EXPECT_EQ(path(first.csv_path), path(folder + "/20260102T090807Z.csv"));
  // Same folder and same second as the first report, so the name is taken and the new one gets the
  // suffix -2.
  const auto second = WriteRunReport(folder, when, {}, std::nullopt);
  ASSERT_EQ(second.error, "");
  EXPECT_EQ(path(second.jsonl_path), path(folder + "/20260102T090807Z-2.jsonl"));
  // Read after the second report was written. That one holds just a summary, so had it replaced
  // the first file, the comparison would fail.
  const auto bytes = support::ReadFile(first.jsonl_path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ReportJsonLines(Results(), File()));
}

TEST(Csv, QuotesWhatNeedsItAndNeverLetsASpreadsheetEvaluateADeviceText) {
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
  // Two rules meet here: the apostrophe goes in front of the equals sign first, then the quotes
  // inside are doubled and the whole field is quoted, so the apostrophe ends up inside the quotes.
  EXPECT_EQ(CsvField("=HYPERLINK(\"x\")"), "\"'=HYPERLINK(\"\"x\"\")\"");
  // A plus sign gets the apostrophe but no quotes, since nothing in the field would break the CSV.
  EXPECT_EQ(CsvField("+1"), "'+1");
  EXPECT_EQ(CsvField("@SUM(A1)"), "'@SUM(A1)");
  EXPECT_EQ(CsvField(" padded "), "\" padded \"");
  EXPECT_EQ(CsvLine({"a", "", "c"}), "a,,c\r\n");
}

TEST(TableExport, CsvAndJsonCarryEveryColumn) {
  // Filled by position, in the order of the CSV header expected below.
  TableRow row{"127.0.0.1:1",
               "00-1d-c1-0e-32-4b",
               "<b>Vexo</b>",
               "V2.105",
               "failed",
               true,
               24,
               Status::kWriteFirmwareFailed,
               "[ERROR:107]  File writing was failed."};
  TableRow fresh{"127.0.0.1:2", "", "", "", "identifying", false, 0, std::nullopt, ""};
  const std::string csv = TableCsv({row, fresh});
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "device,mac,name,version,state,checked,percent,status,text\r");
  // Markup in a device name passes through unchanged, true is written as yes, and the status
  // appears as its number, 16.
  EXPECT_NE(csv.find("127.0.0.1:1,00-1d-c1-0e-32-4b,<b>Vexo</b>,V2.105,failed,yes,24,16,"),
            std::string::npos);
  const json table = json::parse(TableJson({row, fresh}));
  ASSERT_EQ(table["rows"].size(), 2u);
  EXPECT_EQ(table["rows"][0]["name"], "<b>Vexo</b>");
  EXPECT_EQ(table["rows"][0]["status"], 16);
  // Missing values become null in JSON: an unset status as well as an empty MAC text.
  EXPECT_TRUE(table["rows"][1]["status"].is_null());
  EXPECT_TRUE(table["rows"][1]["mac"].is_null());
}

}  // namespace
}  // namespace ostrel::records
