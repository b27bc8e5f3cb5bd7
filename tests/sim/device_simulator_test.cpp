// The simulator on loopback: reply bytes, checks, acknowledgements, state, faults and its log.
#include "sim/device_simulator.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sim/reply_builder.h"
#include "sim/result_codes.h"
#include "sim_client.h"

#include "support/temp_dir.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using namespace sim_test;

// Hand-written wire frames from the client 00-11-22-33-44-55 to ff-ff-ff-ff-ff-ff.
const Bytes kOpenPathwayRequest{
    0xc0, 0x00, 0x35, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x11, 0x22, 0x33,
    0x44, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x82, 0x00, 0x03, 0x01, 0x01, 0x80, 0x00,
    0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0e, 0x31, 0xc0};
// The request on which the scripted fault cases below are tried. Its command id is 9, the number
// those cases use in place of its name.
const Bytes kGetDeviceNameRequest{0xc0, 0x00, 0x33, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                  0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0x1a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x80, 0x10, 0x00,
                                  0xf1, 0x00, 0x00, 0x00, 0x01, 0x8b, 0x00, 0x01, 0x80, 0x00, 0x00,
                                  0x00, 0x05, 0x44, 0x4e, 0x41, 0x4d, 0x45, 0xeb, 0xec, 0xeb, 0xc0};
// The worked-example REQ_ACQUIRE_CONTROL, its frame_checksum 0x2b changed to 0x2c.
const Bytes kAcquireWithBadFrameChecksum{
    0xc0, 0x00, 0x2b, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x11, 0x22, 0x33, 0x44,
    0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x80, 0x00,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x85, 0x00, 0x01, 0x01, 0x01, 0x03, 0x10, 0x2c, 0xc0};
// Also serves as a probe: where a test expects silence, this request goes out next, and its reply
// must be the first thing to arrive.
const Bytes kReadValue2Request{
    0xc0, 0x00, 0x29, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x11, 0x22, 0x33,
    0x44, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0x00,
    0x80, 0x10, 0x00, 0xff, 0x00, 0x02, 0x00, 0x01, 0xa8, 0x00, 0x00, 0x00, 0x50, 0xa9, 0xc0};

// Replies from the device 00-1d-c1-0e-32-4b back to the client.
const Bytes kOpenPathwayReply{0xc0, 0x00, 0x2e, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44,
                              0x55, 0x00, 0x1d, 0xc1, 0x0e, 0x32, 0x4b, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                              0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x82, 0x00,
                              0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0e, 0x99, 0xc0};
// The fault cases compare against this whole frame, and the truncation case against ten bytes cut
// from its packet.
const Bytes kDeviceNameReply{0xc0, 0x00, 0x41, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00,
                             0x1d, 0xc1, 0x0e, 0x32, 0x4b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x80, 0x10, 0x00, 0xf1, 0x00, 0x00,
                             0x00, 0x01, 0x8b, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00,
                             0x00, 0x00, 0x0e, 0x44, 0x4e, 0x41, 0x4d, 0x45, 0x3d, 0x56, 0x65, 0x78,
                             0x6f, 0x33, 0x32, 0x2d, 0x4b, 0xb5, 0x80, 0x90, 0xc0};
// REQ_ACQUIRE_CONTROL answered with 0x80000101, the malformed-request result.
const Bytes kAcquireMalformedReply{0xc0, 0x00, 0x2e, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44,
                                   0x55, 0x00, 0x1d, 0xc1, 0x0e, 0x32, 0x4b, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
                                   0x80, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x85, 0x00,
                                   0x01, 0x04, 0x80, 0x00, 0x01, 0x01, 0x87, 0x18, 0xad, 0xc0};
const Bytes kValue2Reply{
    0xc0, 0x00, 0x51, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x1d, 0xc1, 0x0e,
    0x32, 0x4b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0x00,
    0x80, 0x10, 0x00, 0xff, 0x00, 0x02, 0x00, 0x01, 0xa8, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00,
    0x00, 0x80, 0x00, 0x00, 0x00, 0x1e, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4a, 0x4b, 0x4c, 0x4d, 0x4e, 0x4f, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57,
    0x58, 0x59, 0x5a, 0x5b, 0x5c, 0x5d, 0xd7, 0xfe, 0x9c, 0xc0};

// Two delimiters with nothing between them. A request of several frames gets one of these per
// frame, a request of one frame gets none.
const Bytes kAck{0xC0, 0xC0};
const Bytes kIllegal{0xC0, 0x00, 0x00, 0xC0};

// Runs one simulator per test on a free loopback port, with its output and log in a temporary
// folder. A test calls Start first, because Connect asks the running simulator for its port.
class DeviceSimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }
  // The device stops before its folder goes.
  void TearDown() override { sim_.reset(); }

  // Starts on a free loopback port with the given command-line options.
  DeviceSimulator& Start(std::vector<std::string_view> args = {}) {
    // The same parser as the command line's, so a test names options just as a user would type
    // them.
    const ParsedCommandLine parsed = ParseCommandLine(args);
    EXPECT_TRUE(parsed.options) << parsed.error;
    // A function that returns a value cannot use ASSERT, so a refused command line is reported
    // above and the test goes on with default options.
    SimOptions options = parsed.options.value_or(SimOptions{});
    // Port 0 lets the system pick a free port, which Port() reports after the start, so tests
    // running side by side do not collide.
    options.port = 0;
    // Stored images get a folder of their own below the scratch folder. The log lies next to it,
    // so a test can check that the output folder is empty.
    options.out_dir = (dir_ / "out").string();
    options.log_path = (dir_ / "requests.jsonl").string();
    // The new simulator is built before the assignment destroys the old one. A test that starts
    // several in a row therefore resets sim_ itself, as they share one folder and one log.
    sim_ = std::make_unique<DeviceSimulator>(options);
    EXPECT_TRUE(sim_->Start()) << sim_->StartError();
    return *sim_;
  }

  std::unique_ptr<SimClient> Connect() {
    auto client = std::make_unique<SimClient>(sim_->Port());
    EXPECT_TRUE(client->connected());
    return client;
  }

  // Sends one request frame set and returns the next frame that arrives.
  static Bytes Ask(SimClient& client, const Bytes& wire) {
    // Returns a single frame. For a request of one frame that is the reply; for one frame out of
    // several it is the acknowledgement, and the reply has to be read separately.
    EXPECT_TRUE(client.Send(wire));
    return client.ReadFrame();
  }

  // Opens the pathway, takes control and enters update mode.
  static void EnterUpdateMode(SimClient& client) {
    // The order is fixed, since the simulator answers a step taken too early with
    // kResultWrongState. The sequence takes three requests of one frame each, which the tests that
    // count frames or requests rely on.
    EXPECT_EQ(Ask(client, kOpenPathwayRequest), kOpenPathwayReply);
    EXPECT_EQ(ResultOf(Ask(client, Joined(RequestFrames(RequestId::REQ_ACQUIRE_CONTROL,
                                                        ByteItems({1}), 1)))),
              kResultOk);
    EXPECT_EQ(ResultOf(Ask(client, Joined(RequestFrames(RequestId::REQ_UPDATE_CHANGEOVER,
                                                        ByteItems({1}), 1)))),
              kResultOk);
  }

  // Must stay above dir_, which is initialised from it. Members are destroyed in reverse order, so
  // the simulator declared last also goes before the folder.
  support::TempDir scratch_;
  const std::filesystem::path dir_{scratch_.path()};
  std::unique_ptr<DeviceSimulator> sim_;
};

TEST_F(DeviceSimulatorTest, AnswersOpenNameAndValue2ByteForByte) {
  Start();
  auto client = Connect();
  EXPECT_EQ(Ask(*client, kOpenPathwayRequest), kOpenPathwayReply);
  EXPECT_EQ(Ask(*client, kGetDeviceNameRequest), kDeviceNameReply);
  EXPECT_EQ(Ask(*client, kReadValue2Request), kValue2Reply);
  EXPECT_TRUE(sim_->Violations().empty());
  // Each of the three requests fits in one frame.
  EXPECT_EQ(sim_->FramesReceived(), 3u);
}

TEST_F(DeviceSimulatorTest, VersionReplyCarriesKeySeparatorAndConfiguredVersion) {
  // The option's value holds a key and its version, separated by the first equals sign; the reply
  // must carry both again in one text item.
  Start({"--version", "PVER=V9.876"});
  auto client = Connect();
  Ask(*client, kOpenPathwayRequest);
  Bytes key;
  AppendTextItem("PVER", key);
  const auto packet =
      UnwrapFrame(Ask(*client, Joined(RequestFrames(RequestId::REQ_GET_VERSION, key, 1))));
  ASSERT_TRUE(packet);
  const Bytes expected_item{0x80, 0x00, 0x00, 0x00, 0x0b, 'P', 'V', 'E',
                            'R',  '=',  'V',  '9',  '.',  '8', '7', '6'};
  // The item starts after 14 header bytes and the 5 bytes of the result, and two bytes follow it.
  // With 5 bytes of tag and length plus 11 of text the item is 16 bytes, so the packet has 37.
  ASSERT_EQ(packet->size(), 19u + expected_item.size() + 2);
  EXPECT_EQ(Bytes(packet->begin() + 19, packet->end() - 2), expected_item);
}

TEST_F(DeviceSimulatorTest, WrongFrameChecksumIsAViolationAnsweredNegatively) {
  Start();
  auto client = Connect();
  // With the pathway open, acquiring control would be in order, so the refusal below can come only
  // from the checksum.
  Ask(*client, kOpenPathwayRequest);
  EXPECT_EQ(Ask(*client, kAcquireWithBadFrameChecksum), kAcquireMalformedReply);
  const auto violations = sim_->Violations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_NE(violations[0].find("frame_checksum 0x2C, expected 0x2B"), std::string::npos);
  // Nothing was done: control is still not held.
  EXPECT_EQ(ResultOf(Ask(*client, Joined(RequestFrames(RequestId::REQ_UPDATE_CHANGEOVER,
                                                       ByteItems({1}), 1)))),
            kResultWrongState);
}

TEST_F(DeviceSimulatorTest, RequestToAnotherDeviceAddressIsAViolation) {
  Start({"--mac", "02-00-00-00-00-07"});
  auto client = Connect();
  // The request is addressed to ff-ff-ff-ff-ff-ff, which a simulator without --mac accepts. With
  // an address set, it is refused as malformed, and the same request sent to that address
  // succeeds.
  EXPECT_EQ(ResultOf(Ask(*client, kOpenPathwayRequest)), kResultMalformed);
  EXPECT_EQ(
      ResultOf(Ask(*client, Joined(RequestFrames(RequestId::REQ_OPEN_PATHWAY, OpenPathwayItems(), 3,
                                                 {0x02, 0, 0, 0, 0, 0x07})))),
      kResultOk);
  // One violation in total: the correctly addressed request added none.
  ASSERT_EQ(sim_->Violations().size(), 1u);
  EXPECT_NE(sim_->Violations()[0].find("destination_address"), std::string::npos);
}

TEST_F(DeviceSimulatorTest, MultiFrameWriteIsAcknowledgedPerFrameAndStored) {
  Start();
  auto client = Connect();
  EnterUpdateMode(*client);
  Bytes image(3000);
  for (size_t i = 0; i < image.size(); ++i) {
    // Example: i = 64 gives 448, which is 0xC0 in eight bits, the byte that delimits frames; i =
    // 141 gives 987, or 0xDB. The image arrives intact only if such bytes are escaped when sent
    // and restored when read.
    image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));  // includes 0xC0 and 0xDB
  }
  const auto frames =
      RequestFrames(RequestId::REQ_WRITE_FIRMWARE, WriteFirmwareItems("FIRM:PROG03", image), 2);
  ASSERT_EQ(frames.size(), 3u);  // 3000 + 16 + 14 + 5 packet bytes
  // The last frame is acknowledged like the others, so the result comes as a separate frame after
  // the loop.
  for (const Bytes& frame : frames) {
    ASSERT_TRUE(client->Send(frame));
    EXPECT_EQ(client->ReadFrame(), kAck);
  }
  EXPECT_EQ(ResultOf(client->ReadFrame()), kResultOk);

  // The colon of the part text becomes an underscore in the file name. Binary mode keeps Windows
  // from translating bytes of the image.
  std::ifstream stored(dir_ / "out" / "FIRM_PROG03.bin", std::ios::binary);
  // The extra parentheses keep the compiler from reading this line as a function declaration.
  const Bytes content((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, image);
  const auto requests = sim_->Requests();
  EXPECT_EQ(requests.back().frames, 3u);
  EXPECT_EQ(requests.back().stored_file, "FIRM_PROG03.bin");
  EXPECT_TRUE(sim_->Violations().empty());
}

// With --no-store an image is checked and answered as ever, and nothing is written anywhere.
TEST_F(DeviceSimulatorTest, NoStoreAnswersAWriteAndKeepsNoFolderAndNoFile) {
  // Does not use Start, which would set an output folder and a log path.
  const ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string_view>{"--no-store"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  SimOptions options = *parsed.options;
  options.port = 0;
  sim_ = std::make_unique<DeviceSimulator>(options);
  ASSERT_TRUE(sim_->Start()) << sim_->StartError();
  EXPECT_EQ(sim_->OutputDir(), "");
  auto client = Connect();
  EnterUpdateMode(*client);
  const auto frames = RequestFrames(RequestId::REQ_WRITE_FIRMWARE,
                                    WriteFirmwareItems("FIRM:PROG03", Bytes(3000, 0x5a)), 2);
  for (const Bytes& frame : frames) {
    ASSERT_TRUE(client->Send(frame));
    EXPECT_EQ(client->ReadFrame(), kAck);
  }
  // The answer is the same as for a stored image, so a client cannot tell the difference.
  EXPECT_EQ(ResultOf(client->ReadFrame()), kResultOk);
  const auto requests = sim_->Requests();
  EXPECT_EQ(requests.back().frames, 3u);
  EXPECT_EQ(requests.back().stored_file, "");
  EXPECT_TRUE(sim_->Violations().empty());
  // No folder is no path either: nothing lands at the file system's root.
  EXPECT_FALSE(std::filesystem::exists("/FIRM_PROG03.bin"));
}

// A folder the simulator made for itself goes with it; a folder it was given stays.
TEST_F(DeviceSimulatorTest, RemovesOnlyTheTemporaryFolderItMadeItself) {
  // No output folder is set, so the simulator makes a temporary one when it starts.
  SimOptions options;
  options.port = 0;
  auto own = std::make_unique<DeviceSimulator>(options);
  ASSERT_TRUE(own->Start()) << own->StartError();
  const std::filesystem::path temporary = own->OutputDir();
  EXPECT_TRUE(std::filesystem::is_directory(temporary));
  // With a file inside, the folder can go only if its contents are removed along with it. The
  // unnamed stream closes at the end of the statement, before the simulator is destroyed.
  std::ofstream(temporary / "FIRM_PROG.bin") << "stored";
  own.reset();
  EXPECT_FALSE(std::filesystem::exists(temporary));

  Start();
  // Copied before the reset, because the simulator cannot be asked for its folder afterwards.
  const std::filesystem::path given = sim_->OutputDir();
  sim_.reset();
  EXPECT_TRUE(std::filesystem::is_directory(given));
}

TEST_F(DeviceSimulatorTest, SingleFrameWriteGetsNoAcknowledgement) {
  Start();
  auto client = Connect();
  EnterUpdateMode(*client);
  const Bytes image{1, 2, 3, 0xC0, 0xDB};
  // Ask returns the first frame that arrives, so reading a result here shows that no
  // acknowledgement came before it.
  const Bytes reply =
      Ask(*client, Joined(RequestFrames(RequestId::REQ_WRITE_FIRMWARE,
                                        WriteFirmwareItems("FIRM:BOOT", image), 2)));
  EXPECT_EQ(ResultOf(reply), kResultOk);
  std::ifstream stored(dir_ / "out" / "FIRM_BOOT.bin", std::ios::binary);
  EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>()),
            image);
}

TEST_F(DeviceSimulatorTest, PartTextThatCouldEscapeTheFolderIsRefusedAndNotStored) {
  Start();
  auto client = Connect();
  EnterUpdateMode(*client);
  const Bytes image{9, 9, 9};
  const Bytes reply =
      Ask(*client, Joined(RequestFrames(RequestId::REQ_WRITE_FIRMWARE,
                                        WriteFirmwareItems("../../FIRM", image), 2)));
  // Refused as malformed and noted as a violation, although the client is in update mode and could
  // otherwise write.
  EXPECT_EQ(ResultOf(reply), kResultMalformed);
  EXPECT_FALSE(sim_->Violations().empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "out"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "FIRM.bin"));
}

TEST_F(DeviceSimulatorTest, OutOfOrderRequestsAreRefused) {
  Start();
  auto client = Connect();
  const auto ask = [&](RequestId id, Bytes items, uint16_t count) {
    return ResultOf(Ask(*client, Joined(RequestFrames(id, std::move(items), count))));
  };
  // The calls climb the states one at a time and try a step too early at each: control before the
  // pathway, changeover and write before control, then write before the changeover.
  EXPECT_EQ(ask(RequestId::REQ_ACQUIRE_CONTROL, ByteItems({1}), 1), kResultWrongState);
  EXPECT_EQ(ask(RequestId::REQ_OPEN_PATHWAY, OpenPathwayItems(), 3), kResultOk);
  EXPECT_EQ(ask(RequestId::REQ_UPDATE_CHANGEOVER, ByteItems({1}), 1), kResultWrongState);
  EXPECT_EQ(ask(RequestId::REQ_WRITE_FIRMWARE, WriteFirmwareItems("FIRM:PROG", Bytes{1}), 2),
            kResultWrongState);
  EXPECT_EQ(ask(RequestId::REQ_ACQUIRE_CONTROL, ByteItems({1}), 1), kResultOk);
  EXPECT_EQ(ask(RequestId::REQ_WRITE_FIRMWARE, WriteFirmwareItems("FIRM:PROG", Bytes{1}), 2),
            kResultWrongState);
  // A request at the wrong time is refused but well formed, so it does not count as a violation.
  EXPECT_TRUE(sim_->Violations().empty());
}

TEST_F(DeviceSimulatorTest, StateResetsWhenTheConnectionCloses) {
  Start();
  {
    // The client is destroyed at the end of this block, which closes its connection. The next one
    // has to open the pathway again before it may take control.
    auto client = Connect();
    EXPECT_EQ(Ask(*client, kOpenPathwayRequest), kOpenPathwayReply);
  }
  auto client = Connect();
  EXPECT_EQ(ResultOf(Ask(*client,
                         Joined(RequestFrames(RequestId::REQ_ACQUIRE_CONTROL, ByteItems({1}), 1)))),
            kResultWrongState);
  EXPECT_EQ(sim_->Connections(), 2u);
}

TEST_F(DeviceSimulatorTest, RequestSplitAcrossManyReadsIsReassembled) {
  Start();
  auto client = Connect();
  // Sends the frame in 57 separate calls. The simulator must collect bytes until the frame is
  // complete and cannot take one read for one frame.
  for (const uint8_t byte : kOpenPathwayRequest) {
    ASSERT_TRUE(client->Send({byte}));
  }
  EXPECT_EQ(client->ReadFrame(), kOpenPathwayReply);
}

TEST_F(DeviceSimulatorTest, JsonLogHasOneParseableLinePerRequest) {
  Start();
  {
    auto client = Connect();
    Ask(*client, kOpenPathwayRequest);
    Ask(*client, kGetDeviceNameRequest);
    Ask(*client, kAcquireWithBadFrameChecksum);
  }
  // Stops the simulator before the log is read, so that no line is still being written.
  sim_->Stop();
  std::ifstream log(dir_ / "requests.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
    EXPECT_NE(line.find("\"time\":\""), std::string::npos);
    EXPECT_NE(line.find("\"connection\":1,"), std::string::npos);
  }
  EXPECT_NE(lines[0].find("\"request\":\"REQ_OPEN_PATHWAY\""), std::string::npos);
  // Tags are logged in decimal, so 128 is the tag 0x80.
  EXPECT_NE(lines[0].find("\"items\":[{\"tag\":1,\"value\":1},{\"tag\":128,\"length\":0,"),
            std::string::npos);
  EXPECT_NE(lines[1].find("\"command_id\":9,"), std::string::npos);
  EXPECT_NE(lines[1].find("\"text\":\"DNAME\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"result\":0,\"reply\":\"reply\",\"violations\":[]"), std::string::npos);
  // The log shows results as signed 32-bit numbers: 0x80000101 is 257 above the lowest value,
  // -2147483648, which gives -2147483391.
  EXPECT_NE(lines[2].find("\"result\":-2147483391"), std::string::npos);
  EXPECT_NE(lines[2].find("\"violations\":[\"frame_checksum 0x2C, expected 0x2B\"]"),
            std::string::npos);
}

// Each scripted fault changes what comes back to REQ_GET_DEVICE_NAME, and only that.
struct FaultCase {
  const char* name;
  std::vector<std::string_view> args;
  // Called once the device name request has been sent and before anything is read, so the check
  // sees whatever comes back first. A plain function pointer will do, because the lambdas in the
  // table capture nothing.
  void (*check)(SimClient& client);
};

void ExpectResult(SimClient& client, int32_t result) {
  EXPECT_EQ(ResultOf(client.ReadFrame()), result);
}

// The options take a request by its name or by its number, and a result in hex or as a signed
// decimal: -2147483126 is 0x8000020A. Both spellings appear in the table.
const FaultCase kFaultCases[] = {
    {"ResultNumber",
     {"--result", "REQ_GET_DEVICE_NAME=0x800000FF"},
     [](SimClient& client) { ExpectResult(client, static_cast<int32_t>(0x800000FFu)); }},
    {"NegativeDecimalResult",
     {"--result", "9=-2147483126"},
     [](SimClient& client) { ExpectResult(client, static_cast<int32_t>(0x8000020Au)); }},
    {"BadFirstItem",
     {"--bad-first-item", "9"},
     [](SimClient& client) {
       const auto packet = UnwrapFrame(client.ReadFrame());
       ASSERT_TRUE(packet);
       ASSERT_GT(packet->size(), 14u);
       // Index 14 is the first byte after the packet header, where the first item's tag stands.
       // The size check above keeps the access in range.
       EXPECT_EQ((*packet)[14], 0x80);
     }},
    {"Illegal",
     {"--illegal", "REQ_GET_DEVICE_NAME"},
     [](SimClient& client) { EXPECT_EQ(client.ReadFrame(), kIllegal); }},
    {"Truncate",
     {"--truncate", "9=10"},
     [](SimClient& client) {
       const auto packet = UnwrapFrame(client.ReadFrame());
       ASSERT_TRUE(packet);
       // The packet starts 27 bytes into the frame, so bytes 27 to 36 are its first ten. It is
       // still wrapped in a frame that unwraps, so the client meets a short packet and not a
       // broken frame.
       EXPECT_EQ(*packet, Bytes(kDeviceNameReply.begin() + 27, kDeviceNameReply.begin() + 37));
     }},
    {"Garbage",
     {"--garbage"},
     [](SimClient& client) {
       // Read as raw bytes, since they belong to no frame; the untouched reply follows right
       // behind.
       const Bytes garbage = client.Read(kGarbageBytes.size());
       EXPECT_EQ(garbage, Bytes(kGarbageBytes.begin(), kGarbageBytes.end()));
       EXPECT_EQ(client.ReadFrame(), kDeviceNameReply);
     }},
    {"ByteByByte",
     {"--byte-by-byte"},
     [](SimClient& client) { EXPECT_EQ(client.ReadFrame(), kDeviceNameReply); }},
    {"NoReply",
     {"--no-reply", "9"},
     [](SimClient& client) {
       // The next request's reply is the first thing to come back.
       ASSERT_TRUE(client.Send(kReadValue2Request));
       EXPECT_EQ(client.ReadFrame(), kValue2Reply);
     }},
    {"SecondOccurrenceOnly",
     {"--no-reply", "9@2"},
     [](SimClient& client) {
       // The test has already sent the first name request, which is answered. Of the two sent here
       // the second occurrence stays silent and the third is answered, so one reply arrives before
       // that of the value2 request.
       EXPECT_EQ(client.ReadFrame(), kDeviceNameReply);
       ASSERT_TRUE(client.Send(kGetDeviceNameRequest));
       ASSERT_TRUE(client.Send(kGetDeviceNameRequest));
       EXPECT_EQ(client.ReadFrame(), kDeviceNameReply);
       ASSERT_TRUE(client.Send(kReadValue2Request));
       EXPECT_EQ(client.ReadFrame(), kValue2Reply);
     }},
    {"CloseAfterFrames",
     {"--close-after-frames", "2"},
     [](SimClient& client) { EXPECT_TRUE(client.PeerClosed()); }},
};

class ScriptedFaultTest : public DeviceSimulatorTest,
                          public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ScriptedFaultTest, ChangesTheReplyToTheNamedRequest) {
  Start(GetParam().args);
  auto client = Connect();
  ASSERT_TRUE(client->Send(kOpenPathwayRequest));
  // The pathway is opened under the same options and must be answered as usual, which shows that
  // the fault waits for the request it names.
  ASSERT_EQ(client->ReadFrame(), kOpenPathwayReply);
  ASSERT_TRUE(client->Send(kGetDeviceNameRequest));
  GetParam().check(*client);
  // Scripted faults alter what the device sends; the client's requests were correct, so nothing is
  // noted against them.
  EXPECT_TRUE(sim_->Violations().empty());
}

// The case's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Faults, ScriptedFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceSimulatorTest, DelayHoldsTheReplyBackAtLeastThatLong) {
  Start({"--delay", "REQ_GET_DEVICE_NAME=200"});
  auto client = Connect();
  Ask(*client, kOpenPathwayRequest);
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(Ask(*client, kGetDeviceNameRequest), kDeviceNameReply);
  // Checks a lower bound only, since a busy machine may deliver the reply later.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 200ms);
}

// A device on a network: every acknowledgement and every reply comes no sooner than the
// frame delay after what it answers, and a scripted reply delay comes on top.
TEST_F(DeviceSimulatorTest, FrameDelayHoldsEveryAcknowledgementAndReplyBack) {
  // The frame delays are in microseconds and the scripted one in milliseconds. In the last case
  // the reply takes 80 + 100 = 180 ms, while acknowledgements keep to 80. Jitter is added to the
  // delay, so 60 ms stays the lower bound in the second case.
  const struct {
    const char* what;
    std::vector<std::string_view> args;
    std::chrono::milliseconds reply_at_least;
    std::chrono::milliseconds acknowledgement_at_least;
  } cases[] = {
      {"delay", {"--frame-delay-us", "120000"}, 120ms, 120ms},
      {"delay and jitter", {"--frame-delay-us", "60000", "--frame-jitter-us", "40000"}, 60ms, 60ms},
      {"scripted reply delay on top",
       {"--frame-delay-us", "80000", "--delay", "REQ_WRITE_FIRMWARE=100"},
       180ms,
       80ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.args);
    auto client = Connect();
    const auto timed = [](auto exchange) {
      const auto sent = std::chrono::steady_clock::now();
      exchange();
      return std::chrono::steady_clock::now() - sent;
    };
    // The scripted delay names the write alone, so the reply to this request is held back by just
    // the frame delay, the same bound as for an acknowledgement.
    EXPECT_GE(timed([&] { EXPECT_EQ(Ask(*client, kOpenPathwayRequest), kOpenPathwayReply); }),
              c.acknowledgement_at_least);
    EXPECT_EQ(ResultOf(Ask(*client, Joined(RequestFrames(RequestId::REQ_ACQUIRE_CONTROL,
                                                         ByteItems({1}), 1)))),
              kResultOk);
    EXPECT_EQ(ResultOf(Ask(*client, Joined(RequestFrames(RequestId::REQ_UPDATE_CHANGEOVER,
                                                         ByteItems({1}), 1)))),
              kResultOk);
    const auto frames = RequestFrames(RequestId::REQ_WRITE_FIRMWARE,
                                      WriteFirmwareItems("FIRM:PROG", Bytes(2500, 0x3C)), 2);
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 0; i < frames.size(); ++i) {
      // Taken before the frame is sent. For the last frame, both the acknowledgement and the reply
      // are measured from this one moment.
      const auto sent = std::chrono::steady_clock::now();
      EXPECT_EQ(Ask(*client, frames[i]), kAck);
      EXPECT_GE(std::chrono::steady_clock::now() - sent, c.acknowledgement_at_least) << i;
      if (i + 1 == frames.size()) {
        EXPECT_EQ(ResultOf(client->ReadFrame()), kResultOk);
        EXPECT_GE(std::chrono::steady_clock::now() - sent, c.reply_at_least);
      }
    }
    EXPECT_TRUE(sim_->Violations().empty());
    // Both go before the next case starts, as its simulator uses the same output folder and log.
    client.reset();
    sim_.reset();
  }
}

TEST_F(DeviceSimulatorTest, StopEndsALongDelayPromptly) {
  // 600000 ms are ten minutes, so Stop has to break off the wait rather than sit it out.
  Start({"--delay", "9=600000"});
  auto client = Connect();
  Ask(*client, kOpenPathwayRequest);
  ASSERT_TRUE(client->Send(kGetDeviceNameRequest));
  ASSERT_TRUE(sim_->WaitForRequests(1, 5s));
  sim_->Stop();  // a hang here is the failure
  EXPECT_TRUE(client->PeerClosed());
}

TEST_F(DeviceSimulatorTest, NoReplyStillAcknowledgesEveryFrame) {
  Start({"--no-reply", "REQ_WRITE_FIRMWARE"});
  auto client = Connect();
  EnterUpdateMode(*client);
  const auto frames = RequestFrames(RequestId::REQ_WRITE_FIRMWARE,
                                    WriteFirmwareItems("FIRM:PROG", Bytes(1500, 0x5A)), 2);
  // Two frames are needed: a write that fits in one gets no acknowledgement, and there would be
  // nothing to check.
  ASSERT_EQ(frames.size(), 2u);
  for (const Bytes& frame : frames) {
    ASSERT_TRUE(client->Send(frame));
    EXPECT_EQ(client->ReadFrame(), kAck);
  }
  ASSERT_TRUE(client->Send(kReadValue2Request));
  // The next frame to arrive answers the later request, so the write itself got its
  // acknowledgements and no reply.
  EXPECT_EQ(client->ReadFrame(), kValue2Reply);
}

// Frames 1-3 enter the update mode; frames 4 and 5 are the first two of a three-frame image.
TEST_F(DeviceSimulatorTest, StopAckAfterFallsSilentButKeepsReadingAndChecking) {
  Start({"--stop-ack-after", "5"});
  auto client = Connect();
  EnterUpdateMode(*client);
  Bytes image(3000);
  for (size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<uint8_t>(i * 13);
  }
  const auto frames =
      RequestFrames(RequestId::REQ_WRITE_FIRMWARE, WriteFirmwareItems("FIRM:PROG01", image), 2);
  ASSERT_EQ(frames.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(client->Send(frames[i]));
    EXPECT_EQ(client->ReadFrame(), kAck) << "frame " << i + 4;
  }
  // Unanswered from here on, yet every frame is still read, checked and acted on.
  ASSERT_TRUE(client->Send(frames[2]));
  // Sent while the device is silent, to show that checksums are still checked.
  ASSERT_TRUE(client->Send(kAcquireWithBadFrameChecksum));
  // Three requests to enter the mode, the write and the bad acquire make five. No reply will come
  // to wait for, so the test waits for the simulator's own record.
  ASSERT_TRUE(sim_->WaitForRequests(5, 5s));
  // Three frames to enter the mode, three for the image and one for the bad request.
  EXPECT_EQ(sim_->FramesReceived(), 7u);
  const auto requests = sim_->Requests();
  EXPECT_EQ(requests[3].name, "REQ_WRITE_FIRMWARE");
  EXPECT_EQ(requests[3].reply, "none");
  // No reply was sent, so no result is recorded, although the image was stored.
  EXPECT_FALSE(requests[3].result);
  EXPECT_EQ(requests[3].stored_file, "FIRM_PROG01.bin");
  std::ifstream stored(dir_ / "out" / "FIRM_PROG01.bin", std::ios::binary);
  EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>()),
            image);
  EXPECT_EQ(requests[4].reply, "none");
  ASSERT_EQ(sim_->Violations().size(), 1u);
  EXPECT_NE(sim_->Violations()[0].find("frame_checksum"), std::string::npos);
  EXPECT_EQ(sim_->Connections(), 1u);

  // Once the simulator has stopped, all it ever sent has arrived: nothing after frame 5.
  sim_->Stop();
  EXPECT_TRUE(client->PeerClosed());
}

TEST_F(DeviceSimulatorTest, StopAckAfterCountsEachConnectionAfresh) {
  Start({"--stop-ack-after", "1"});
  {
    auto client = Connect();
    EXPECT_EQ(Ask(*client, kOpenPathwayRequest), kOpenPathwayReply);
    // This is the second frame on a connection that falls silent after one, so no reply is read
    // for it.
    ASSERT_TRUE(client->Send(kGetDeviceNameRequest));
    // Waits until the simulator has taken the request in, so that closing the client cannot cut it
    // off.
    ASSERT_TRUE(sim_->WaitForRequests(2, 5s));
  }
  auto client = Connect();
  // The new connection's first frame is answered again; a count kept across connections would have
  // left it silent.
  EXPECT_EQ(Ask(*client, kOpenPathwayRequest), kOpenPathwayReply);
  EXPECT_EQ(sim_->Connections(), 2u);
}

}  // namespace
}  // namespace ostrel
