// A fleet update whose command line is killed outright (SIGKILL) at a chosen point: what it
// had written of its --json record is all there is, and --rerun of that record must bring
// every device to the file.
#include <unistd.h>

#include <set>

#include "cli_e2e/cli_site.h"

namespace ostrel {
namespace {

using support::json;

// Where the command line is killed: after it wrote the `count`th line of `event`.
struct KillPoint {
  const char* event;
  int count;
  // The record is cut in the middle of its last line, as a kill during a write to a file
  // leaves it.
  bool cut_last_line = false;
};

class KilledRun : public support::CliSite {
 protected:
  // Runs the update with its standard output on a pipe, kills it once `point` went by, and
  // returns everything it wrote before it died.
  std::string KilledRecord(const KillPoint& point) {
    int ends[2];
    if (::pipe(ends) != 0) {
      ADD_FAILURE() << "no pipe";
      return {};
    }
    auto head = DeviceArgs();
    head.insert(head.begin(), {"--json", "--parallel", "2"});
    auto process = Run(head, UpdateArgs(), {.out = ends[1]});
    ::close(ends[1]);
    std::string record;
    std::string line;
    int seen = 0;
    bool killed = false;
    char byte;
    // Read to the end: what the program wrote before the kill is in the pipe.
    while (::read(ends[0], &byte, 1) == 1) {
      record += byte;
      if (byte != '\n') {
        line += byte;
        continue;
      }
      const json event = json::parse(line, nullptr, false);
      line.clear();
      if (!killed && event.is_object() && event.value("event", "") == point.event &&
          ++seen == point.count) {
        process->Signal(SIGKILL);
        killed = true;
      }
    }
    ::close(ends[0]);
    EXPECT_TRUE(killed) << "the run ended before the point:\n" << record;
    EXPECT_FALSE(process->Wait()) << "ended on its own";
    if (point.cut_last_line && record.size() > 2) {
      const size_t last = record.rfind('\n', record.size() - 2);
      const size_t start = last == std::string::npos ? 0 : last + 1;
      record.resize(start + (record.size() - start) / 2);
    }
    return record;
  }

  // The image a device holds: the pieces it stored on the last connection that sent the
  // update changeover, put together in the order they came.
  std::vector<uint8_t> StoredImage(size_t device) {
    const auto requests = Device(device).Requests();
    uint32_t last = 0;
    for (const auto& request : requests) {
      if (request.name == "REQ_UPDATE_CHANGEOVER") last = request.connection;
    }
    std::vector<uint8_t> bytes;
    for (const auto& request : requests) {
      if (request.connection != last || request.name != "REQ_WRITE_FIRMWARE" ||
          request.stored_file.empty()) {
        continue;
      }
      const auto piece = support::ReadFile(Device(device).OutputDir() + "/" + request.stored_file);
      bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
  }
};

// The devices whose record holds a whole line saying they completed.
std::set<std::string> CompletedIn(const std::string& record) {
  std::set<std::string> completed;
  std::istringstream lines(record);
  for (std::string line; std::getline(lines, line);) {
    const json event = json::parse(line, nullptr, false);
    if (event.is_object() && event.value("event", "") == "result" && event.value("ok", false)) {
      completed.insert(event["device"].get<std::string>());
    }
  }
  return completed;
}

TEST_F(KilledRun, ARecordLeftByAKillBringsEveryDeviceNotKnownToHaveCompletedToTheFile) {
  // Three pieces an image, and a device that takes its time over each frame, so that the
  // points below fall while images are on their way.
  image_ = support::ProgramImage(0x400000);
  support::WriteFile(image_path_, image_);
  const KillPoint points[] = {
      {"run", 1},     {"started", 1},      {"progress", 4}, {"progress", 12, true},
      {"started", 3}, {"result", 1, true},
  };
  int net = 140;
  for (const auto& point : points) {
    SCOPED_TRACE(std::string(point.event) + " " + std::to_string(point.count) +
                 (point.cut_last_line ? ", last line cut" : ""));
    SimOptions slow;
    slow.frame_delay = std::chrono::microseconds(300);
    StartDevices(4, net++, slow);
    const std::string record = KilledRecord(point);
    const auto completed = CompletedIn(record);
    std::vector<uint32_t> connections;
    for (size_t i = 0; i < 4; ++i) connections.push_back(Device(i).Connections());

    auto rerun = Run({"--json", "--rerun", WriteText("killed.jsonl", record)}, UpdateArgs());
    const auto status = rerun->Wait();
    ASSERT_TRUE(status) << rerun->Err();
    EXPECT_EQ(*status, 0) << rerun->Err();
    const auto events = support::ParseEvents(rerun->Out());
    ASSERT_TRUE(events);
    std::set<std::string> taken;
    for (const auto& device : (*events)[0]["devices"]) taken.insert(device["device"]);
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(Label(i));
      const bool done = completed.contains(Label(i));
      // Only a whole line that says so counts as completed; every other device is taken up.
      EXPECT_NE(taken.contains(Label(i)), done);
      if (done) {
        EXPECT_EQ(Device(i).Connections(), connections[i]);
      }
      EXPECT_EQ(StoredImage(i), SentPart(image_));
    }
  }
}

}  // namespace
}  // namespace ostrel
