// A simulator with chaos meets each connection with the fault drawn for it, that connection
// only, and notes it in its log with the options that replay it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "protocol/requests.h"
#include "sim/chaos_faults.h"
#include "sim/device_simulator.h"
#include "sim_client.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

using namespace sim_test;

constexpr uint16_t kOpen = static_cast<uint16_t>(RequestId::REQ_OPEN_PATHWAY);

// The first seed whose first connection refuses the pathway and whose second has a fault that
// leaves opening the pathway alone.
uint64_t SeedRefusingOnlyTheFirstOpen() {
  for (uint64_t seed = 0;; ++seed) {
    const ChaosFault first = DrawChaosFault(seed, 0, 1, 1.0);
    const ChaosFault second = DrawChaosFault(seed, 0, 2, 1.0);
    if (first.kind == ChaosKind::kRefusal && first.command_id == kOpen && first.nth == 1 &&
        second.command_id != kOpen &&
        (second.kind == ChaosKind::kDelay || second.kind == ChaosKind::kNoReply)) {
      return seed;
    }
  }
}

TEST(ChaoticSimulator, EachConnectionMeetsItsOwnFaultWhichTheLogNotes) {
  support::TempDir scratch;
  const std::filesystem::path dir(scratch.path());
  const uint64_t seed = SeedRefusingOnlyTheFirstOpen();
  SimOptions options;
  options.port = 0;
  options.out_dir = (dir / "out").string();
  options.log_path = (dir / "requests.jsonl").string();
  options.chaos = ChaosSettings{seed, 1.0, 0, false};
  auto sim = std::make_unique<DeviceSimulator>(options);
  ASSERT_TRUE(sim->Start()) << sim->StartError();
  const Bytes open = Joined(RequestFrames(RequestId::REQ_OPEN_PATHWAY, OpenPathwayItems(), 3));
  const ChaosFault refusal = DrawChaosFault(seed, 0, 1, 1.0);
  {
    SimClient client(sim->Port());
    ASSERT_TRUE(client.Send(open));
    EXPECT_EQ(ResultOf(client.ReadFrame()), static_cast<int32_t>(refusal.value));
  }
  ASSERT_TRUE(sim->WaitForRequests(1, std::chrono::seconds(5)));
  {
    // The refusal was the first connection's alone.
    SimClient client(sim->Port());
    ASSERT_TRUE(client.Send(open));
    EXPECT_EQ(ResultOf(client.ReadFrame()), 0);
  }
  ASSERT_TRUE(sim->WaitForRequests(2, std::chrono::seconds(5)));
  sim.reset();
  std::ifstream log(dir / "requests.jsonl");
  std::vector<std::string> notes;
  for (std::string line; std::getline(log, line);) {
    if (line.find("\"chaos\":") != std::string::npos) notes.push_back(line);
  }
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("\"connection\":1,\"chaos\":\"" + ChaosFaultText(refusal) +
                          "\",\"replay\":\"--result REQ_OPEN_PATHWAY@1=" +
                          std::to_string(refusal.value) + "\""),
            std::string::npos)
      << notes[0];
  // The second connection's requests are counted after the first's.
  const ChaosFault second = DrawChaosFault(seed, 0, 2, 1.0);
  EXPECT_NE(notes[1].find(ChaosReplayOptions(second, {{kOpen, 1}})), std::string::npos) << notes[1];
}

}  // namespace
}  // namespace ostrel
