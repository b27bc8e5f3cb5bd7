// Many simulated devices in one process: layouts, per-device paths, and devices that serve
// side by side on loopback, each with its own state, log, folder and faults.
#include "sim/sim_fleet.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim/device_paths.h"
#include "sim/result_codes.h"
#include "sim_client.h"

#include "support/poll_until.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using namespace sim_test;
using support::kSanitized;

// Runs simulated devices inside the test process and talks to them over real loopback sockets. The
// fixture hands out options with port 0, so a test starts the fleet first and only then asks each
// device for its address and port, from which its connection, folder and log name follow. Requests
// go out as wire frames and the result number is read from the reply, then compared with what the
// device recorded. Log files are counted after Stop(). Threads are counted from /proc/self/task,
// which has one entry per thread of this process.
size_t ThreadsHere() {
  size_t threads = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++threads;
  }
  return threads;
}

TEST(FleetOptions, CountsPortsOrAddressesUp) {
  const struct {
    const char* what;
    std::string address;
    uint16_t port;
    size_t count;
    FleetLayout layout;
    std::vector<std::string> expected;  // "ADDR:PORT" of each; empty when refused
  } cases[] = {
      {"ports",
       "127.0.0.1",
       12302,
       3,
       FleetLayout::kPorts,
       {"127.0.0.1:12302", "127.0.0.1:12303", "127.0.0.1:12304"}},
      {"system-chosen ports",
       "127.0.0.1",
       0,
       2,
       FleetLayout::kPorts,
       {"127.0.0.1:0", "127.0.0.1:0"}},
      {"last port",
       "127.0.0.1",
       65534,
       2,
       FleetLayout::kPorts,
       {"127.0.0.1:65534", "127.0.0.1:65535"}},
      {"past the last port", "127.0.0.1", 65535, 2, FleetLayout::kPorts, {}},
      {"addresses carry into the next byte",
       "127.0.0.254",
       7,
       3,
       FleetLayout::kAddresses,
       {"127.0.0.254:7", "127.0.0.255:7", "127.0.1.0:7"}},
      {"past the last address", "255.255.255.255", 7, 2, FleetLayout::kAddresses, {}},
      {"no devices", "127.0.0.1", 0, 0, FleetLayout::kPorts, {}},
      {"too many devices", "127.0.0.1", 0, kMaxFleetDevices + 1, FleetLayout::kPorts, {}},
      {"unreadable address", "localhost", 0, 1, FleetLayout::kPorts, {}},
  };
  for (const auto& c : cases) {
    SimOptions base;
    base.listen_address = c.address;
    base.port = c.port;
    base.device_name = "Kept";
    const auto devices = FleetOptions(base, c.count, c.layout);
    std::vector<std::string> endpoints;
    // A refusal holds no value, so an empty list stands in and no endpoint is added. The
    // has_value() check below then tells a refusal from an accepted but empty list.
    for (const SimOptions& device : devices.value_or(std::vector<SimOptions>{})) {
      endpoints.push_back(device.listen_address + ":" + std::to_string(device.port));
      EXPECT_EQ(device.device_name, "Kept") << c.what;
    }
    EXPECT_EQ(endpoints, c.expected) << c.what;
    EXPECT_EQ(devices.has_value(), !c.expected.empty()) << c.what;
  }
}

TEST(DevicePaths, TagGoesIntoTheFolderAndBeforeTheLogExtension) {
  const std::string tag = DeviceTag("127.0.0.2", 12302);
  EXPECT_EQ(tag, "127.0.0.2_12302");
  EXPECT_EQ(DeviceOutDir("out", tag), "out/127.0.0.2_12302");
  // Only a dot in the file name itself starts an extension, and only the last one: the dot in
  // "logs.d" is left alone, and "a.b.log" is split before ".log".
  const struct {
    std::string path;
    std::string expected;
  } logs[] = {
      {"requests.jsonl", "requests_127.0.0.2_12302.jsonl"},
      {"/var/tmp/logs/requests.jsonl", "/var/tmp/logs/requests_127.0.0.2_12302.jsonl"},
      {"logs.d/requests", "logs.d/requests_127.0.0.2_12302"},
      {"a.b.log", "a.b_127.0.0.2_12302.log"},
  };
  for (const auto& log : logs) {
    EXPECT_EQ(DeviceLogPath(log.path, tag), log.expected) << log.path;
  }
}

class SimFleetTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no device is started with paths
  // built on an empty folder name.
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }
  // The devices stop before their folders go.
  void TearDown() override { fleet_.reset(); }

  // Devices can share these options: the folder and log given here are only bases, and each
  // device's own carry its address and port.
  SimOptions Base(const std::string& address = "127.0.0.1") const {
    SimOptions options;
    options.listen_address = address;
    options.port = 0;
    options.out_dir = (dir_ / "out").string();
    options.log_path = (dir_ / "requests.jsonl").string();
    return options;
  }

  // Needs a started fleet, since the port is known only then. A failed connection is reported but
  // the client is still returned, so a test that cannot go on without it checks connected()
  // itself.
  std::unique_ptr<SimClient> Connect(size_t device) {
    const DeviceSimulator& simulator = fleet_->Device(device);
    auto client = std::make_unique<SimClient>(simulator.Port(), simulator.Address());
    EXPECT_TRUE(client->connected()) << fleet_->Endpoint(device);
    return client;
  }

  // Reads a single frame, so it fits requests whose first answer is the reply itself. The firmware
  // write below gets an empty frame for each frame sent and is read step by step instead. The
  // result is nullopt when no reply came in time.
  static std::optional<int32_t> Ask(SimClient& client, RequestId id, Bytes items, uint16_t count) {
    EXPECT_TRUE(client.Send(Joined(RequestFrames(id, std::move(items), count))));
    return ResultOf(client.ReadFrame());
  }

  std::filesystem::path DeviceDir(size_t device) const {
    const DeviceSimulator& simulator = fleet_->Device(device);
    return dir_ / "out" / DeviceTag(simulator.Address(), simulator.Port());
  }

  // A log that cannot be opened counts as 0 lines, so expecting one or more also proves that the
  // file exists under its tagged name.
  size_t LogLines(size_t device) const {
    const DeviceSimulator& simulator = fleet_->Device(device);
    std::ifstream log(DeviceLogPath((dir_ / "requests.jsonl").string(),
                                    DeviceTag(simulator.Address(), simulator.Port())));
    size_t lines = 0;
    for (std::string line; std::getline(log, line);) {
      ++lines;
    }
    return lines;
  }

  support::TempDir scratch_;
  // Must stay below scratch_, because members are initialized in order of declaration and this one
  // reads its path.
  const std::filesystem::path dir_{scratch_.path()};
  std::unique_ptr<SimFleet> fleet_ = std::make_unique<SimFleet>();
};

TEST_F(SimFleetTest, DevicesServeSideBySideEachWithItsOwnStateLogAndFolder) {
  ASSERT_TRUE(fleet_->Start(Base(), 3)) << fleet_->StartError();
  ASSERT_EQ(fleet_->Size(), 3u);
  std::vector<std::unique_ptr<SimClient>> clients;
  for (size_t i = 0; i < 3; ++i) {
    clients.push_back(Connect(i));
  }
  // All three connections are open at once; only devices 0 and 2 enter the update mode.
  for (const size_t i : {0u, 2u}) {
    EXPECT_EQ(Ask(*clients[i], RequestId::REQ_OPEN_PATHWAY, OpenPathwayItems(), 3), kResultOk);
    EXPECT_EQ(Ask(*clients[i], RequestId::REQ_ACQUIRE_CONTROL, ByteItems({1}), 1), kResultOk);
    EXPECT_EQ(Ask(*clients[i], RequestId::REQ_UPDATE_CHANGEOVER, ByteItems({1}), 1), kResultOk);
  }
  // Device 1 was never asked to open a pathway, so it refuses what devices 0 and 2 have just
  // accepted. State shared between devices would let this through.
  EXPECT_EQ(Ask(*clients[1], RequestId::REQ_ACQUIRE_CONTROL, ByteItems({1}), 1), kResultWrongState);

  // Two images go out frame by frame in turn, to two devices at once.
  const Bytes images[2] = {Bytes(2500, 0x11), Bytes(2500, 0x22)};
  // The 2500 image bytes alone need three pieces of at most 1024. Both images have the same
  // length, so both lists have the same number of frames and one loop can walk them together.
  const std::vector<Bytes> frames[2] = {
      RequestFrames(RequestId::REQ_WRITE_FIRMWARE, WriteFirmwareItems("FIRM:PROG", images[0]), 2),
      RequestFrames(RequestId::REQ_WRITE_FIRMWARE, WriteFirmwareItems("FIRM:PROG", images[1]), 2)};
  for (size_t f = 0; f < frames[0].size(); ++f) {
    for (size_t k = 0; k < 2; ++k) {
      ASSERT_TRUE(clients[2 * k]->Send(frames[k][f]));
      // An empty frame, two 0xC0 with nothing between, answers each frame sent. Waiting for it
      // before the next send keeps the two transfers in step; the result comes in a frame of its
      // own after the last one.
      EXPECT_EQ(clients[2 * k]->ReadFrame(), (Bytes{0xC0, 0xC0}));
    }
  }
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(ResultOf(clients[2 * k]->ReadFrame()), kResultOk);
    // The colon of the part name FIRM:PROG becomes an underscore in the file name.
    std::ifstream stored(DeviceDir(2 * k) / "FIRM_PROG.bin", std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>()),
              images[k]);
  }
  // is_empty() throws when the path does not exist, so this also shows that device 1 has a folder
  // of its own.
  EXPECT_TRUE(std::filesystem::is_empty(DeviceDir(1)));

  fleet_->Stop();
  // Devices 0 and 2 count open, control, changeover and the write, whose frames together make one
  // request. Device 1 counts its refused request too.
  const size_t expected_requests[] = {4, 1, 4};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fleet_->Device(i).Requests().size(), expected_requests[i]) << i;
    EXPECT_EQ(LogLines(i), expected_requests[i]) << i;
    EXPECT_EQ(fleet_->Device(i).Connections(), 1u);
    EXPECT_TRUE(fleet_->Device(i).Violations().empty());
  }
}

TEST_F(SimFleetTest, ConsecutiveLoopbackAddressesEachReachTheirOwnDevice) {
  ASSERT_TRUE(fleet_->Start(Base("127.0.0.2"), 3, FleetLayout::kAddresses)) << fleet_->StartError();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fleet_->Device(i).Address(), "127.0.0." + std::to_string(2 + i));
    EXPECT_EQ(fleet_->Endpoint(i),
              fleet_->Device(i).Address() + ":" + std::to_string(fleet_->Device(i).Port()));
  }
  auto client = Connect(2);
  EXPECT_EQ(Ask(*client, RequestId::REQ_OPEN_PATHWAY, OpenPathwayItems(), 3), kResultOk);
  EXPECT_EQ(fleet_->Device(0).Requests().size(), 0u);
  EXPECT_EQ(fleet_->Device(1).Requests().size(), 0u);
  // The fleet is still running, so this relies on a request being recorded before its reply can be
  // read.
  EXPECT_EQ(fleet_->Device(2).Requests().size(), 1u);
}

TEST_F(SimFleetTest, AFleetThatCannotStartStopsTheDevicesItStarted) {
  uint16_t free_port = 0;
  {
    // Finds a port for the fleet: the system picks it, and the probe is destroyed at the end of
    // the block, which frees the port again.
    SimOptions probe = Base();
    DeviceSimulator simulator(probe);
    ASSERT_TRUE(simulator.Start()) << simulator.StartError();
    free_port = simulator.Port();
  }
  std::ofstream(dir_ / "a-file") << "not a folder";
  std::vector<SimOptions> devices(2, Base());
  // The port must be known beforehand, because a failed fleet has no devices left to ask for it.
  // The last check connects to it to show that the first device no longer listens.
  devices[0].port = free_port;
  devices[1].out_dir = (dir_ / "a-file").string();

  EXPECT_FALSE(fleet_->Start(devices));
  // The message counts devices from 1, so devices[1] is "device 2 of 2".
  EXPECT_NE(fleet_->StartError().find("device 2 of 2: cannot use output folder"), std::string::npos)
      << fleet_->StartError();
  EXPECT_EQ(fleet_->Size(), 0u);
  EXPECT_FALSE(SimClient(free_port).connected());
}

TEST_F(SimFleetTest, CommandLineFaultsHitOnlyTheFaultyDevice) {
  // Two --listen options make two devices, and --faulty picks the second by its address alone.
  const std::vector<std::string_view> args{
      "--listen", "127.0.0.2:0", "--listen", "127.0.0.3:0",
      "--faulty", "127.0.0.3",   "--result", "REQ_GET_DEVICE_NAME=0x800000FF",
  };
  const ParsedCommandLine parsed = ParseCommandLine(args);
  ASSERT_EQ(parsed.devices.size(), 2u) << parsed.error;
  std::vector<SimOptions> devices = parsed.devices;
  for (SimOptions& device : devices) {
    device.out_dir = (dir_ / "out").string();
  }
  ASSERT_TRUE(fleet_->Start(devices)) << fleet_->StartError();
  Bytes name;
  AppendTextItem("DNAME", name);
  // 0x800000FF is above the int32_t range and becomes -2147483393, the same conversion ResultOf()
  // makes on the reply.
  const int32_t expected[] = {kResultOk, static_cast<int32_t>(0x800000FFu)};
  for (size_t i = 0; i < 2; ++i) {
    auto client = Connect(i);
    // The faulty device answers this one normally too; the fault changes only the request it
    // names.
    EXPECT_EQ(Ask(*client, RequestId::REQ_OPEN_PATHWAY, OpenPathwayItems(), 3), kResultOk);
    EXPECT_EQ(Ask(*client, RequestId::REQ_GET_DEVICE_NAME, name, 1), expected[i]) << i;
  }
}

// Every device of the fleet has a connection open and a request answered at the same time,
// and the fleet holds one thread for all of them.
TEST_F(SimFleetTest, TwoThousandDevicesAnswerOnOneThread) {
  constexpr size_t kDevices = 2000;
  // Per device a listening socket, its connection and its log, and this test's client.
  constexpr rlim_t kNeeded = 4 * kDevices + 64;
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Only the hard limit decides, since a process may raise its soft limit up to it without
  // privileges. The need is 4 * 2000 + 64 = 8064 descriptors.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kNeeded) {
    GTEST_SKIP() << "the hard open-file limit " << limit.rlim_max << " is below the " << kNeeded
                 << " descriptors this test holds";
  }
  // Taken before Start(), so that the difference is what the fleet itself adds.
  const size_t before = ThreadsHere();
  ASSERT_TRUE(fleet_->Start(Base(), kDevices)) << fleet_->StartError();
  const size_t serving = ThreadsHere();
  // ThreadSanitizer's runtime starts a thread of its own beside the first one a program starts.
  if (!kSanitized) {
    EXPECT_EQ(serving, before + 1);
  }
  std::vector<std::unique_ptr<SimClient>> clients;
  for (size_t i = 0; i < kDevices; ++i) {
    clients.push_back(Connect(i));
    ASSERT_TRUE(clients.back()->connected()) << i;
  }
  const Bytes open = Joined(RequestFrames(RequestId::REQ_OPEN_PATHWAY, OpenPathwayItems(), 3));
  // All requests are sent before any reply is read, so the devices have work waiting side by side.
  for (const auto& client : clients) {
    ASSERT_TRUE(client->Send(open));
  }
  for (size_t i = 0; i < kDevices; ++i) {
    ASSERT_EQ(ResultOf(clients[i]->ReadFrame()), kResultOk) << fleet_->Endpoint(i);
  }
  // The same count as before the first client connected: neither connections nor requests add a
  // thread.
  EXPECT_EQ(ThreadsHere(), serving);
  for (size_t i = 0; i < kDevices; ++i) {
    ASSERT_EQ(fleet_->Device(i).Connections(), 1u) << i;
    ASSERT_EQ(fleet_->Device(i).Requests().size(), 1u) << i;
  }
  fleet_->Stop();
  for (const size_t i : {size_t{0}, kDevices / 2, kDevices - 1}) {
    EXPECT_EQ(LogLines(i), 1u) << i;
    // Holds only because each client has already read its one reply; PeerClosed() is false while
    // bytes are left.
    EXPECT_TRUE(clients[i]->PeerClosed()) << i;
  }
}

// The delays are timers on the one loop: a device that holds its answer back holds no other
// device up, and stopping does not wait for it.
TEST_F(SimFleetTest, ADelayedDeviceHoldsNoOtherDeviceBack) {
  std::vector<SimOptions> devices(2, Base());
  // Far longer than the 5 seconds a client waits for a frame, so a delay that blocked the loop
  // would make the quick device's read fail.
  devices[0].frame_delay = 60s;
  ASSERT_TRUE(fleet_->Start(devices)) << fleet_->StartError();
  auto slow = Connect(0);
  auto quick = Connect(1);
  const Bytes open = Joined(RequestFrames(RequestId::REQ_OPEN_PATHWAY, OpenPathwayItems(), 3));
  ASSERT_TRUE(slow->Send(open));
  // Sent second on purpose: the slow device's request is already on its way when this one must be
  // answered.
  ASSERT_TRUE(quick->Send(open));
  EXPECT_EQ(ResultOf(quick->ReadFrame()), kResultOk);
  EXPECT_EQ(fleet_->Device(1).Requests().size(), 1u);
  // The slow device has the request too; its reply, and its record, wait for their time.
  support::PollUntil([&] { return fleet_->Device(0).FramesReceived() > 0; }, 5s);
  // Also catches a poll that ran out of time, whose outcome is not looked at above.
  EXPECT_EQ(fleet_->Device(0).FramesReceived(), 1u);
  EXPECT_TRUE(fleet_->Device(0).Requests().empty());

  const auto stopping = std::chrono::steady_clock::now();
  fleet_->Stop();
  // Waiting out the held answer would take close to 60 seconds, twice this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 30s);
  EXPECT_TRUE(slow->PeerClosed());  // closed, and nothing was ever sent
  // Stopping drops the held answer, and its request is never recorded.
  EXPECT_TRUE(fleet_->Device(0).Requests().empty());
}

}  // namespace
}  // namespace ostrel
