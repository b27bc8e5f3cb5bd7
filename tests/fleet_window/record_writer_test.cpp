// The window's records written on a thread of their own: in the order asked, whole, and all
// of them even when the window goes away at once.
#include "fleet_window/record_writer.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "records/json_events.h"
#include "records/run_report.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

using Clock = std::chrono::system_clock;

// Opened in binary so line endings are compared exactly as written. A file that cannot be opened
// reads as an empty string, which then fails the comparison with the expected text.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<DeviceTarget> Devices(int count) {
  std::vector<DeviceTarget> devices;
  for (int i = 0; i < count; ++i)
    devices.push_back({0x7F000001, static_cast<uint16_t>(20000 + i), {}});
  return devices;
}

// One result per device, in the same order, with every third one failed starting from the first:
// of 4 devices, 0 and 3 fail. The records compared thus hold both outcomes.
std::vector<DeviceResult> Results(const std::vector<DeviceTarget>& devices) {
  std::vector<DeviceResult> results;
  for (size_t i = 0; i < devices.size(); ++i) {
    DeviceResult result;
    result.device = devices[i].Label();
    result.name = "Vexo32-K";
    result.version_before = "V2.105";
    result.outcome = i % 3 == 0 ? DeviceOutcome::kFailed : DeviceOutcome::kCompleted;
    result.status = i % 3 == 0 ? Status::kWriteFirmwareFailed : Status::kUpdated;
    result.text = i % 3 == 0 ? "refused" : "Update was completed.";
    result.seconds = 1.5;
    results.push_back(result);
  }
  return results;
}

// What the writer reported, and on which thread.
struct Outcome {
  std::mutex mutex;
  std::vector<records::WrittenReport> written;
  std::vector<std::thread::id> threads;
  std::vector<std::vector<std::string>> handed_back;  // the devices of the results, in order

  RecordWriter::Written Callback() {
    return [this](const records::WrittenReport& report, std::vector<DeviceResult> results) {
      std::lock_guard lock(mutex);
      written.push_back(report);
      threads.push_back(std::this_thread::get_id());
      std::vector<std::string> devices;
      for (const auto& result : results) devices.push_back(result.device);
      handed_back.push_back(std::move(devices));
    };
  }
};

class RecordWriterTest : public ::testing::Test {
 protected:
  std::string Folder() const { return dir_.File("reports"); }
  support::TempDir dir_;
  // Taken once per test, because the expected file names come from ReportStem(when_); a second
  // now() could give another stem than the one the writer was handed.
  const Clock::time_point when_ = Clock::now();
};

TEST_F(RecordWriterTest, AnUpdatesRecordIsWrittenWholeOffTheCallersThread) {
  const auto devices = Devices(300);
  const auto results = Results(devices);
  Outcome outcome;
  {
    RecordWriter writer;
    writer.Begin(Folder(), when_, devices, std::nullopt);
    for (const auto& result : results) writer.Ended(result);
    writer.Finish(Folder(), when_, results, std::nullopt, outcome.Callback());
  }
  ASSERT_EQ(outcome.written.size(), 1u);
  const records::WrittenReport& written = outcome.written.front();
  EXPECT_EQ(written.error, "");
  EXPECT_NE(outcome.threads.front(), std::this_thread::get_id());
  // The results come back whole with it, for the caller to work through off its own thread.
  std::vector<std::string> given;
  for (const auto& result : results) given.push_back(result.device);
  EXPECT_EQ(outcome.handed_back.front(), given);
  // The whole record, in place of the journal it began, under the journal's own name.
  EXPECT_EQ(written.jsonl_path,
            (std::filesystem::path(Folder()) / (records::ReportStem(when_) + ".jsonl")).string());
  EXPECT_EQ(Content(written.jsonl_path), records::ReportJsonLines(results, std::nullopt));
  EXPECT_EQ(Content(written.csv_path), records::ReportCsv(results));
}

TEST_F(RecordWriterTest, AJournalGoneWithTheWindowNamesEveryDeviceTheFileAndEachEndAsked) {
  const auto devices = Devices(50);
  const auto results = Results(devices);
  records::RunFile file;
  file.path = "program.bin";
  file.size = 4096;
  file.version = "V3.002";
  file.sha256 = std::string(64, 'a');
  {
    RecordWriter writer;
    writer.Begin(Folder(), when_, devices, file);
    for (size_t i = 0; i < 20; ++i) writer.Ended(results[i]);
  }  // closed before the run ended: what was asked is written all the same
  const std::string jsonl =
      (std::filesystem::path(Folder()) / (records::ReportStem(when_) + ".jsonl")).string();
  std::istringstream lines(Content(jsonl));
  std::vector<std::string> read;
  for (std::string line; std::getline(lines, line);) read.push_back(line);
  ASSERT_EQ(read.size(), 21u);
  // The run line says what was being written, so that a re-run of a record cut short can
  // tell whether it writes the same file.
  EXPECT_EQ(read.front(), records::RunEvent(devices, file));
  EXPECT_NE(read.front().find(R"("sha256":")" + file.sha256 + '"'), std::string::npos);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(read[i + 1], records::EndEvent(results[i])) << i;
}

TEST_F(RecordWriterTest, RunsWithoutAJournalGetRecordsOfTheirOwnEachUnderItsOwnName) {
  const auto results = Results(Devices(4));
  Outcome outcome;
  {
    RecordWriter writer;
    // An identification, then an update whose journal could be begun, then another
    // identification in the same second.
    writer.Finish(Folder(), when_, results, std::nullopt, outcome.Callback());
    writer.Begin(Folder(), when_, Devices(4), std::nullopt);
    writer.Finish(Folder(), when_, results, std::nullopt, outcome.Callback());
    writer.Finish(Folder(), when_, results, std::nullopt, outcome.Callback());
  }
  ASSERT_EQ(outcome.written.size(), 3u);
  const std::string stem = records::ReportStem(when_);
  const std::vector<std::string> names{stem + ".jsonl", stem + "-2.jsonl", stem + "-3.jsonl"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(outcome.written[i].error, "");
    EXPECT_EQ(std::filesystem::path(outcome.written[i].jsonl_path).filename(), names[i]);
    EXPECT_EQ(Content(outcome.written[i].jsonl_path),
              records::ReportJsonLines(results, std::nullopt));
  }
}

TEST_F(RecordWriterTest, AFolderThatCannotBeMadeIsReportedNotLost) {
  support::WriteFile(dir_.File("reports"), std::vector<uint8_t>{'x'});
  Outcome outcome;
  {
    RecordWriter writer;
    writer.Begin(Folder(), when_, Devices(2), std::nullopt);
    writer.Finish(Folder(), when_, Results(Devices(2)), std::nullopt, outcome.Callback());
  }
  ASSERT_EQ(outcome.written.size(), 1u);
  EXPECT_NE(outcome.written.front().error, "");
}

}  // namespace
}  // namespace ostrel
