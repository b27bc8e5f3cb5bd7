// Reading an earlier run's record back, and which of its devices a re-run takes.
#include "cli/run_record.h"

#include <gtest/gtest.h>

#include "fleet/rerun.h"

namespace ostrel::cli {
namespace {

std::vector<std::string> Labels(const std::vector<DeviceTarget>& devices) {
  std::vector<std::string> labels;
  for (const auto& device : devices) labels.push_back(device.Label());
  return labels;
}

TEST(RunRecord, ARerunTakesWhatFailedWasNotStartedOrNeverEnded) {
  struct Case {
    const char* name;
    std::string record;
    std::vector<std::string> rerun;
    std::vector<std::string> all;
  };
  const std::string run =
      R"({"event":"run","device":null,"devices":[{"device":"127.0.0.1:1","mac":null},)"
      R"({"device":"127.0.0.2:1","mac":null},{"device":"127.0.0.3:1","mac":null},)"
      R"({"device":"127.0.0.4:1","mac":null},{"device":"127.0.0.5:1","mac":null},)"
      R"({"device":"127.0.0.6:1","mac":null}]})"
      "\n";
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
    const auto read = ReadRunRecord(c.record, "last.jsonl");
    ASSERT_TRUE(read.error.empty()) << read.error;
    EXPECT_EQ(Labels(DevicesToRerun(read.devices, false)), c.rerun);
    EXPECT_EQ(Labels(DevicesToRerun(read.devices, true)), c.all);
  }
}

TEST(RunRecord, RefusesWhatIsNoRecordOrNamesADeviceWrongly) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const auto read = ReadRunRecord(c.record, "last.jsonl");
    EXPECT_TRUE(read.devices.empty());
    EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
  }
}

}  // namespace
}  // namespace ostrel::cli
