// Reading an earlier run's record back, and which of its devices a re-run takes.
#include "cli/run_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <tuple>

#include "cli/line_splitter.h"
#include "fleet/rerun.h"

namespace ostrel::cli {
namespace {

// The record's text split at its line ends, unbounded, in small pieces as a pipe may give it.
RunRecordResult Read(std::string_view text) {
  // The reader knows the file only by this name, which the messages and notes expected below begin
  // with.
  RunRecordReader reader("last.jsonl");
  // Line's answer is passed on through the splitter, so a reader that gives up at a line also
  // stops the feeding below.
  LineSplitter lines(SIZE_MAX, [&reader](std::string_view line) { return reader.Line(line); });
  bool going = true;
  // Seven characters at a time leaves nearly every record line spread over several pieces; substr
  // shortens the last piece at the end of the text.
  for (size_t at = 0; going && at < text.size(); at += 7) going = lines.Feed(text.substr(at, 7));
  // Hands over a last line without a line end, as in the cut-off record and some refused ones
  // below. It is left out once the reader has given up.
  if (going) lines.Finish();
  // Called after a stop as well, since the result is what carries the error. The reader is moved
  // from and must not be used again.
  return std::move(reader).Finish();
}

// Keeps the devices' order, so comparing with a list of labels checks the order of the re-run as
// well as its members.
std::vector<std::string> Labels(const std::vector<DeviceTarget>& devices) {
  std::vector<std::string> labels;
  for (const auto& device : devices) labels.push_back(device.Label());
  return labels;
}

// Each record is read once and asked twice: with false for the devices still to be done, with true
// for every device of the run. In the first case .1 succeeded and .3 was already current, so both
// stay out; .2 failed, .4 and .5 were skipped before their turn, and .6 has no end at all, so
// those four are taken.
TEST(RunRecord, ARerunTakesWhatFailedWasNotStartedOrNeverEnded) {
  struct Case {
    const char* name;
    std::string record;
    std::vector<std::string> rerun;
    std::vector<std::string> all;
  };
  // One run line naming six devices, put before the lines of the first two cases. A device in this
  // list that gets no end line must still turn up in the re-run.
  const std::string run =
      R"({"event":"run","device":null,"devices":[{"device":"127.0.0.1:1","mac":null},)"
      R"({"device":"127.0.0.2:1","mac":null},{"device":"127.0.0.3:1","mac":null},)"
      R"({"device":"127.0.0.4:1","mac":null},{"device":"127.0.0.5:1","mac":null},)"
      R"({"device":"127.0.0.6:1","mac":null}]})"
      "\n";
  // In the older record neither skip has a cause, so only the reason's words tell .9, already on
  // the version, from .8, not started. Without a run line the devices come in the order in which
  // they are first named: .9, .8, .7. Among the odd fields, an "ok" of "yes" does not count as
  // success and a cause of 7 does not count as already current, so both devices are taken again.
  const Case cases[] = {
      {"every kind of end",
       run + R"({"event":"result","device":"127.0.0.1:1","ok":true,"status":26})"
             "\n"
             R"({"event":"result","device":"127.0.0.2:1","ok":false,"status":16})"
             "\n"
             R"({"event":"skipped","device":"127.0.0.3:1","reason":"x","cause":"already_current"})"
             "\n"
             R"({"event":"skipped","device":"127.0.0.4:1","reason":"x","cause":"max_failures"})"
             "\n"
             R"({"event":"skipped","device":"127.0.0.5:1","reason":"x","cause":"interrupted"})"
             "\n"
             R"({"event":"summary","device":null,"ok":1,"failed":1,"skipped":3})"
             "\n",
       {"127.0.0.2:1", "127.0.0.4:1", "127.0.0.5:1", "127.0.0.6:1"},
       {"127.0.0.1:1", "127.0.0.2:1", "127.0.0.3:1", "127.0.0.4:1", "127.0.0.5:1", "127.0.0.6:1"}},
      // Cut off in the middle of a line by an interrupted run.
      {"cut short",
       run + R"({"event":"result","device":"127.0.0.1:1","ok":true})"
             "\n"
             R"({"event":"status","device":"127.0.0.2:1","code":1)",
       {"127.0.0.2:1", "127.0.0.3:1", "127.0.0.4:1", "127.0.0.5:1", "127.0.0.6:1"},
       {"127.0.0.1:1", "127.0.0.2:1", "127.0.0.3:1", "127.0.0.4:1", "127.0.0.5:1", "127.0.0.6:1"}},
      // Written before skips carried a cause, and without the run's list of devices.
      {"older record",
       R"({"event":"identified","device":"127.0.0.9:2","name":"Vexo32-K"})"
       "\n"
       R"({"event":"skipped","device":"127.0.0.9:2","reason":"already runs version V3.002"})"
       "\n"
       R"({"event":"skipped","device":"127.0.0.8:2","reason":"not started: interrupted"})"
       "\n"
       R"({"event":"result","device":"127.0.0.7:2","ok":false})"
       "\n",
       {"127.0.0.8:2", "127.0.0.7:2"},
       {"127.0.0.9:2", "127.0.0.8:2", "127.0.0.7:2"}},
      // Fields of the wrong kind are outside text too; they never end the program.
      {"odd fields",
       R"({"event":"result","device":"127.0.0.1:3","ok":"yes"})"
       "\n"
       R"({"event":"skipped","device":"127.0.0.2:3","cause":7,"reason":null})"
       "\n"
       R"([1,2,3])"
       "\n"
       R"({"event":5})"
       "\n",
       {"127.0.0.1:3", "127.0.0.2:3"},
       {"127.0.0.1:3", "127.0.0.2:3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = Read(c.record);
    // The cut-off line, the array and the numeric event must all pass without an error, not merely
    // leave the device list right.
    ASSERT_TRUE(read.error.empty()) << read.error;
    EXPECT_EQ(Labels(DevicesToRerun(read.devices, false)), c.rerun);
    EXPECT_EQ(Labels(DevicesToRerun(read.devices, true)), c.all);
  }
}

// A device that only a result line names was never part of the run: it is noted and left out,
// however it is spelt; the run's own devices keep their ends.
// A device's bytes after a zero byte go into the record as escapes; the record reads back.
TEST(RunRecord, ReadsAnIdentifiedLineHoldingEveryByteTheDeviceSent) {
  // The raw string keeps the backslashes, so the reader gets JSON escapes to decode and no actual
  // zero byte in the line.
  const auto read = Read(
      R"({"event":"identified","device":"127.0.0.1:1","name":"Vexo","name_raw":"Vexo\u0000\u009b"})"
      "\n"
      R"({"event":"result","device":"127.0.0.1:1","ok":false,"status":16})"
      "\n");
  ASSERT_TRUE(read.error.empty()) << read.error;
  // There is no run line here: the device is known from its own events, and its failed result
  // makes it one to take again.
  EXPECT_EQ(Labels(DevicesToRerun(read.devices, false)), std::vector<std::string>{"127.0.0.1:1"});
}

TEST(RunRecord, OnlyTheDevicesOfTheRunsListAreTaken) {
  const std::string record =
      R"({"event":"run","device":null,"devices":[{"device":"127.0.0.1:1","mac":null},)"
      R"({"device":"127.0.0.2:1","mac":null}]})"
      "\n"
      R"({"event":"result","device":"127.0.0.9:1","ok":false,"status":16})"
      "\n"
      R"({"event":"status","device":"127.0.0.9:1","code":1,"text":"x"})"
      "\n"
      R"({"event":"result","device":"127.000.0.02:1","ok":true,"status":26})"
      "\n"
      R"({"event":"skipped","device":"127.0.0.8:1","reason":"x","cause":"interrupted"})"
      "\n";
  const auto read = Read(record);
  ASSERT_TRUE(read.error.empty()) << read.error;
  // The first device has no end and is taken; the second is done, although under its other
  // spelling.
  EXPECT_EQ(Labels(DevicesToRerun(read.devices, false)), std::vector<std::string>{"127.0.0.1:1"});
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(Labels(DevicesToRerun(read.devices, true)),
            (std::vector<std::string>{"127.0.0.1:1", "127.0.0.2:1"}));
  ASSERT_EQ(read.notes.size(), 2u);
  EXPECT_EQ(read.notes[0],
            "last.jsonl:2: 127.0.0.9:1 is not a device of the record's run; its lines are "
            "passed over");
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the note open.
  EXPECT_EQ(read.notes[1].rfind("last.jsonl:5: 127.0.0.8:1 ", 0), 0u) << read.notes[1];
}

TEST(RunRecord, SaysWhichFileItsRunWroteFromItsRunLineOrItsSummary) {
  const std::string sha(64, 'b');
  // A piece of a JSON object without braces, so that the same fields can be put into a run line or
  // a summary line. The raw part ends with the opening quote of the hash, and the last piece
  // closes it.
  const std::string file_fields =
      R"("part":"boot","file":"b.bin","size":917504,"version":"V1","sha256":")" + sha + "\"";
  // Fields that are present but null say that the run had no file; a record without these fields
  // says nothing about it.
  const std::string no_file = R"("part":null,"file":null,"size":null,"version":null,"sha256":null)";
  struct Case {
    const char* name;
    std::string record;
    // Empty when the record does not say, a default RecordedFile when it says there was none. In
    // the table {} gives the first and RecordedFile{} the second.
    std::optional<RecordedFile> file;
  } cases[] = {
      {"cut short after its run line",
       R"({"event":"run","device":null,"devices":[{"device":"127.0.0.1:1","mac":null}],)" +
           file_fields + "}\n",
       RecordedFile{FirmwarePart::kBoot, 917504, sha}},
      {"a fleet window report: the summary only",
       R"({"event":"result","device":"127.0.0.1:1","ok":false})"
       "\n"
       R"({"event":"summary","device":null,"ok":0,"failed":1,"skipped":0,)" +
           file_fields + "}\n",
       RecordedFile{FirmwarePart::kBoot, 917504, sha}},
      {"a run without a file", R"({"event":"run","device":null,"devices":[],)" + no_file + "}\n",
       RecordedFile{}},
      {"an older record that does not say",
       R"({"event":"run","device":null,"devices":[{"device":"127.0.0.1:1","mac":null}]})",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = Read(c.record);
    ASSERT_TRUE(read.error.empty()) << read.error;
    // Must stop the test on a mismatch, since the lines below dereference both values.
    ASSERT_EQ(read.file.has_value(), c.file.has_value());
    if (!c.file) continue;
    EXPECT_EQ(read.file->part, c.file->part);
    EXPECT_EQ(read.file->size, c.file->size);
    EXPECT_EQ(read.file->sha256, c.file->sha256);
  }
}

TEST(RunRecord, AnotherFileIsADifferenceInWords) {
  const RecordedFile boot{FirmwarePart::kBoot, 917504, std::string(64, 'b')};
  // An empty text means that the re-run would write the same file.
  EXPECT_EQ(RecordedFileDifference(boot, FirmwarePart::kBoot, 917504, std::string(64, 'b')), "");
  // Each entry changes one value only, the part, the size by one byte, or the hash, so each must
  // be enough on its own to count as another file.
  for (const auto& [part, size, sha] : {std::tuple{FirmwarePart::kProgram, 917504, 'b'},
                                        std::tuple{FirmwarePart::kBoot, 917505, 'b'},
                                        std::tuple{FirmwarePart::kBoot, 917504, 'c'}}) {
    const std::string difference =
        RecordedFileDifference(boot, part, static_cast<uint64_t>(size), std::string(64, sha));
    // Whichever value differs, the sentence starts with the recorded file in full, and the
    // re-run's own part follows later in it.
    EXPECT_EQ(
        difference.rfind("the record's run wrote a boot file of 917504 bytes, SHA-256 bbbb", 0), 0u)
        << difference;
    EXPECT_NE(difference.find("this run writes a " + PartName(part)), std::string::npos);
  }
  // A run known to have had no file and a record that is silent about it both differ from any
  // file, but in different words.
  EXPECT_EQ(RecordedFileDifference(RecordedFile{}, FirmwarePart::kBoot, 1, "x")
                .rfind("the record's run wrote no file", 0),
            0u);
  EXPECT_EQ(RecordedFileDifference(std::nullopt, FirmwarePart::kBoot, 1, "x")
                .rfind("the record does not say which file", 0),
            0u);
}

TEST(RunRecord, ALibraryRunIsReadWithItsFilesAndEveryChangeNamed) {
  // For a library run "file" holds the folder, and size, version and hash are null; the files
  // stand in "library", each with its own hash.
  const std::string record =
      R"({"event":"run","device":null,"devices":[{"device":"127.0.0.1:1","mac":null}],)"
      R"("part":"program","file":"/srv/fw","size":null,"version":null,"sha256":null,)"
      R"("library":[{"file":"a.bin","sha256":"aa"},{"file":"b.bin","sha256":"bb"}]})"
      "\n";
  const auto read = Read(record);
  ASSERT_TRUE(read.error.empty()) << read.error;
  ASSERT_TRUE(read.file);
  EXPECT_TRUE(read.file->from_library);
  EXPECT_EQ(read.file->library_folder, "/srv/fw");
  using Files = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(read.file->library, (Files{{"a.bin", "aa"}, {"b.bin", "bb"}}));

  // The same part, folder and files give no difference, which is the base for the changes below.
  EXPECT_EQ(
      RecordedLibraryDifference(read.file, FirmwarePart::kProgram, "/srv/fw", read.file->library),
      "");
  // Compared with the recorded a.bin and b.bin, the three lists in turn change a hash, lose a file
  // and gain one; the message must name the very file concerned.
  const struct {
    Files now;
    std::string words;
  } cases[] = {
      {{{"a.bin", "aa"}, {"b.bin", "b2"}}, "b.bin has changed since the record's run"},
      {{{"a.bin", "aa"}}, "b.bin of the record's run is no longer there"},
      {{{"a.bin", "aa"}, {"b.bin", "bb"}, {"c.bin", "cc"}}, "c.bin is new since the record's run"},
  };
  for (const auto& c : cases) {
    const std::string difference =
        RecordedLibraryDifference(read.file, FirmwarePart::kProgram, "/srv/fw", c.now);
    EXPECT_NE(difference.find(c.words), std::string::npos) << difference;
  }
  // The files are the same here, so the part alone must be enough to make a difference.
  EXPECT_NE(RecordedLibraryDifference(read.file, FirmwarePart::kBoot, "/srv/fw", read.file->library)
                .find("wrote program files"),
            std::string::npos);
  // A library's record against one file, and one file's record against a library.
  EXPECT_NE(RecordedFileDifference(read.file, FirmwarePart::kProgram, 1, "x")
                .find("from the firmware library"),
            std::string::npos);
  const RecordedFile one{FirmwarePart::kProgram, 1, "x"};
  EXPECT_NE(RecordedLibraryDifference(one, FirmwarePart::kProgram, "/srv/fw", {})
                .find("wrote one program file"),
            std::string::npos);
}

TEST(RunRecord, RefusesWhatIsNoRecordOrNamesADeviceOrAPartWrongly) {
  struct Case {
    std::string record;
    std::string error;
  };
  const Case cases[] = {
      {"", "last.jsonl: holds no run record"},
      {"127.0.0.1\n127.0.0.2\n", "last.jsonl: holds no run record"},
      {R"({"event":"result","device":"127.0.0.1","ok":true})", "last.jsonl:1: \"127.0.0.1\""},
      {"\n"
       R"({"event":"result","device":"383.0.0.1:1"})",
       "last.jsonl:2: \"383.0.0.1:1\""},
      {R"({"event":"result","device":12})", "last.jsonl:1: an event names no device"},
      {R"({"event":"run","devices":[{"device":"127.0.0.1:1","mac":"junk"}]})",
       "last.jsonl:1: \"\"junk\"\" is not a hardware address"},
      {R"({"event":"run","devices":[{"device":"224.0.0.1:1","mac":null}]})",
       "last.jsonl:1: \"224.0.0.1\" is a multicast address"},
      {R"({"event":"result","device":"0.0.0.0:12302","ok":false})",
       "last.jsonl:1: \"0.0.0.0\" is the unspecified address"},
      {R"({"event":"run","devices":[],"part":"Program","file":"p.bin","size":1,"sha256":"x"})",
       "last.jsonl:1: \"Program\" is not a firmware part (boot, program or font)"},
      {"\n"
       R"({"event":"summary","device":null,"part":"flash","file":"/srv/fw","library":[]})",
       "last.jsonl:2: \"flash\" is not a firmware part"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const auto read = Read(c.record);
    // A refused record gives no devices at all, so none can be re-run from the part read before
    // the error.
    EXPECT_TRUE(read.devices.empty());
    EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
  }
}

}  // namespace
}  // namespace ostrel::cli
