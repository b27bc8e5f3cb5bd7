// The real engine against the real simulator on loopback: connect and update end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <future>
#include <thread>

#include "image/firmware_image.h"
#include "link/io_thread.h"
#include "protocol/commands.h"
#include "protocol/link_frame.h"
#include "support/engine_harness.h"

namespace ostrel::support {
namespace {

using ::testing::ElementsAre;
using Clock = std::chrono::steady_clock;

class EngineE2e : public ::testing::Test {
 protected:
  void StartAll(SimOptions sim_options = {},
                std::chrono::milliseconds reply_timeout = std::chrono::seconds(3)) {
    harness_ = std::make_unique<EngineHarness>(std::move(sim_options), reply_timeout);
    ASSERT_TRUE(harness_->Started()) << harness_->StartError();
  }

  DeviceSimulator& sim() { return harness_->sim(); }
  RecordingEvents& events() { return harness_->events(); }
  UpdateEngine& engine() { return harness_->engine(); }

  // A whole connect: status 25 and the seven requests, the last of which the engine does
  // not wait for; the connection is closed by then.
  void Connect(FirmwarePart part = FirmwarePart::kProgram) {
    const size_t before = sim().Requests().size();
    const size_t idles = events().Idles();
    const auto statuses = events().Statuses();
    const auto connects = static_cast<size_t>(std::count(statuses.begin(), statuses.end(), 25u));
    engine().Connect(harness_->Connect(part));
    ASSERT_TRUE(events().WaitFor(25, connects + 1));
    ASSERT_TRUE(events().WaitIdle(idles + 1));
    ASSERT_TRUE(sim().WaitForRequests(before + 7, std::chrono::seconds(5)));
  }

  // Starts an update of `path` and waits until it has ended.
  void UpdateAndWait(FirmwarePart part, const std::string& path,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const size_t idles = events().Idles();
    engine().Update(harness_->Update(part, path));
    ASSERT_TRUE(events().WaitIdle(idles + 1, limit));
  }

  std::vector<RequestRecord> Writes() const {
    std::vector<RequestRecord> writes;
    for (const auto& r : harness_->sim().Requests()) {
      if (r.name == "REQ_WRITE_FIRMWARE") writes.push_back(r);
    }
    return writes;
  }

  std::vector<uint8_t> Stored(const RequestRecord& write) const {
    return ReadFile(harness_->sim().OutputDir() + "/" + write.stored_file);
  }

  // Until the device has logged `count` requests on its connection number `connection`.
  bool WaitForRequestsOn(uint32_t connection, size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      const auto requests = sim().Requests();
      const auto logged = std::count_if(requests.begin(), requests.end(),
                                        [&](const auto& r) { return r.connection == connection; });
      if (static_cast<size_t>(logged) >= count) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      sim().WaitForRequests(requests.size() + 1, left);
    }
  }

  std::vector<std::string> NamesFrom(size_t first) const {
    const auto names = harness_->RequestNames();
    return {names.begin() + static_cast<long>(first), names.end()};
  }

  static std::vector<uint8_t> Range(const std::vector<uint8_t>& bytes, size_t offset, size_t n) {
    return {bytes.begin() + static_cast<long>(offset),
            bytes.begin() + static_cast<long>(offset + n)};
  }

  std::unique_ptr<EngineHarness> harness_;
};

struct PartKey {
  FirmwarePart part;
  const char* key;
  const char* version;
};

class ConnectAsksVersionOfPart : public EngineE2e, public ::testing::WithParamInterface<PartKey> {};

TEST_P(ConnectAsksVersionOfPart, SevenRequestsInOrderThenStatus25) {
  StartAll();
  Connect(GetParam().part);
  EXPECT_THAT(harness_->RequestNames(),
              ElementsAre("REQ_OPEN_PATHWAY", "REQ_ACQUIRE_CONTROL", "REQ_GET_DEVICE_NAME",
                          "REQ_GET_VERSION", "REQ_READ_VALUE2", "REQ_RELEASE_CONTROL",
                          "REQ_CLOSE_PATHWAY"));
  const auto requests = sim().Requests();
  ASSERT_EQ(requests[3].items.size(), 1u);
  EXPECT_EQ(requests[3].items[0].text, GetParam().key);
  EXPECT_THAT(events().Statuses(), ElementsAre(25));
  const DeviceReport device = events().Device();
  EXPECT_EQ(device.name, "Vexo32-K");
  EXPECT_EQ(device.version, GetParam().version);
  ASSERT_EQ(device.value2.size(), 30u);
  EXPECT_TRUE(std::any_of(device.value2.begin(), device.value2.end(), [](uint8_t b) {
    return b != 0;
  })) << "value 2 comes with status 25";
  EXPECT_TRUE(sim().Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Parts, ConnectAsksVersionOfPart,
                         ::testing::Values(PartKey{FirmwarePart::kBoot, "BVER", "V1.000"},
                                           PartKey{FirmwarePart::kProgram, "PVER", "V2.105"},
                                           PartKey{FirmwarePart::kFont, "FVER", "V1.002"}));

TEST_F(EngineE2e, RefusedValue2IsToleratedAndTheConnectStillCompletes) {
  SimOptions options;
  options.faults.push_back({FaultKind::kResult, 22, 0, -1});
  StartAll(options);
  Connect();
  EXPECT_THAT(events().Statuses(), ElementsAre(38, 25));
  EXPECT_TRUE(events().Device().value2.empty()) << "a refused value 2 is not handed over";
  EXPECT_EQ(harness_->RequestNames().size(), 7u);
}

TEST_F(EngineE2e, SecondConnectRepeatsTheWholeSequence) {
  StartAll();
  Connect();
  Connect();
  EXPECT_EQ(harness_->RequestNames().size(), 14u);
  EXPECT_EQ(sim().Connections(), 2u);
  EXPECT_THAT(events().Statuses(), ElementsAre(25, 25));
}

TEST_F(EngineE2e, WholeBootUpdateSendsExactlyTheBootImage) {
  StartAll();
  std::vector<uint8_t> file;
  const std::string path = harness_->Image("image.bin", 4 * kMiB, &file);
  Connect(FirmwarePart::kBoot);
  const size_t before = sim().Requests().size();
  UpdateAndWait(FirmwarePart::kBoot, path);
  ASSERT_TRUE(sim().WaitForRequests(before + 4, std::chrono::seconds(5)));
  EXPECT_THAT(NamesFrom(before), ElementsAre("REQ_OPEN_PATHWAY", "REQ_ACQUIRE_CONTROL",
                                             "REQ_UPDATE_CHANGEOVER", "REQ_WRITE_FIRMWARE"));
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(Stored(writes[0]), Range(file, 0, 0xE0000));

  // The bar rises over the first 70 percent while the image goes out, then jumps to 100.
  auto positions = events().Positions();
  ASSERT_GE(positions.size(), 3u);
  EXPECT_EQ(positions.back(), 100);
  positions.pop_back();
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_GE(positions.back(), 69);
  EXPECT_LE(positions.back(), 71);
  // Every move is a whole position, each reported once.
  EXPECT_EQ(std::adjacent_find(positions.begin(), positions.end()), positions.end());
  const auto progress = events().Progress();
  EXPECT_EQ(progress.back().bytes_total, 0xE0000u);
  EXPECT_EQ(progress.back().bytes_sent, 0xE0000u);
  EXPECT_THAT(events().Statuses(), ElementsAre(25, 26));
}

TEST_F(EngineE2e, SevenMegabyteProgramGoesInSixPieces) {
  StartAll();
  std::vector<uint8_t> file;
  const std::string path = harness_->Image("image.bin", 7 * kMiB, &file);
  Connect();
  UpdateAndWait(FirmwarePart::kProgram, path, std::chrono::seconds(60));
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 6u);
  const uint32_t offsets[] = {0, 0x10F010, 0x20F010, 0x30F010, 0x40F010, 0x50F010};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(writes[i].items.at(0).text, "FIRM:PROG0" + std::to_string(i));
    const uint32_t end = i == 5 ? 0x60F010 : offsets[i + 1];
    EXPECT_EQ(Stored(writes[i]), Range(file, offsets[i], end - offsets[i])) << "piece " << i;
  }
  EXPECT_THAT(events().Statuses(), ElementsAre(25, 26));
  EXPECT_EQ(events().Positions().back(), 100);
}

TEST_F(EngineE2e, UnknownModelGetsTheProgramImageWholeWithTheLowerLimit) {
  SimOptions options;
  options.device_name = "Other-Dev";
  StartAll(options);
  std::vector<uint8_t> file;
  const std::string path = harness_->Image("image.bin", 4 * kMiB, &file);
  Connect();
  UpdateAndWait(FirmwarePart::kProgram, path);
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].items.at(0).text, "FIRM:PROG");
  EXPECT_EQ(Stored(writes[0]), Range(file, 0, 0x10F010));
  EXPECT_EQ(events().Progress().back().bytes_total, 0x10F010u);
  EXPECT_THAT(events().Statuses(), ElementsAre(25, 26));
}

// A second update starts again from the first piece: nothing of the first one's place is
// kept.
TEST_F(EngineE2e, QFamilyGetsTwoPiecesAroundTheGapEveryTime) {
  SimOptions options;
  options.device_name = "Q-Family-8";
  StartAll(options);
  std::vector<uint8_t> file;
  const std::string path = harness_->Image("image.bin", 4 * kMiB, &file);
  Connect();
  UpdateAndWait(FirmwarePart::kProgram, path);
  UpdateAndWait(FirmwarePart::kProgram, path);
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 4u);
  for (size_t i = 0; i < 4; i += 2) {
    EXPECT_EQ(writes[i].items.at(0).text, "FIRM:PROG00");
    EXPECT_EQ(Stored(writes[i]), Range(file, 0, 0x10F010));
    EXPECT_EQ(writes[i + 1].items.at(0).text, "FIRM:PROG01");
    EXPECT_EQ(Stored(writes[i + 1]), Range(file, 0x18F010, 0x30F010 - 0x18F010));
  }
  EXPECT_THAT(events().Statuses(), ElementsAre(25, 26, 26));
}

struct Refusal {
  const char* name;
  uint16_t command_id;
  int64_t result;
  uint32_t status;
  bool image_sent;
};

class UpdateRefused : public EngineE2e, public ::testing::WithParamInterface<Refusal> {};

TEST_P(UpdateRefused, EndsWithItsStatusAndNothingMoreIsSent) {
  SimOptions options;
  options.faults.push_back({FaultKind::kResult, GetParam().command_id, 0, GetParam().result});
  StartAll(options);
  const std::string path = harness_->Image("image.bin", kMiB);
  Connect(FirmwarePart::kBoot);
  const size_t before = sim().Requests().size();
  UpdateAndWait(FirmwarePart::kBoot, path);
  // Idle: the connection is closed, so whatever the device logged is all it will get.
  ASSERT_TRUE(
      sim().WaitForRequests(before + (GetParam().image_sent ? 4 : 3), std::chrono::seconds(5)));
  const auto names = harness_->RequestNames();
  EXPECT_EQ(names.back(), GetParam().image_sent ? "REQ_WRITE_FIRMWARE" : "REQ_UPDATE_CHANGEOVER");
  EXPECT_EQ(names.size() - before, GetParam().image_sent ? 4u : 3u);
  EXPECT_THAT(events().Statuses(), ElementsAre(25, GetParam().status));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, UpdateRefused,
    ::testing::Values(Refusal{"NotInUpdateMode", 5, static_cast<int32_t>(0x800000FF), 67, false},
                      Refusal{"ChangeoverRefused", 5, -1, 15, false},
                      Refusal{"ModelMismatch", 6, static_cast<int32_t>(0x8000020A), 68, true},
                      Refusal{"ImageRefused", 6, -3, 16, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Refused before the device is touched: found only at the write step, the device would be
// left in its update mode.
TEST_F(EngineE2e, FileGoneWhenTheUpdateIsAskedForReports6WithoutAConnection) {
  StartAll();
  const std::string path = harness_->Image("image.bin", kMiB);
  Connect(FirmwarePart::kBoot);
  std::filesystem::remove(path);
  const auto job = harness_->Update(FirmwarePart::kBoot, path);
  const size_t idles = events().Idles();
  engine().Update(job);
  ASSERT_TRUE(events().WaitIdle(idles + 1));
  EXPECT_THAT(events().Statuses(), ElementsAre(25, 6));
  EXPECT_EQ(sim().Connections(), 1u);
  EXPECT_EQ(sim().Requests().size(), 7u);
}

// A file whose size inspection does not accept never reaches the device, whatever the part.
TEST_F(EngineE2e, FileOfASizeNotAcceptedReports6AndTheDeviceSeesNoConnection) {
  struct Case {
    const char* name;
    size_t size;
    FirmwarePart part;
  };
  const Case cases[] = {{"empty", 0, FirmwarePart::kBoot},
                        {"tiny", 1000, FirmwarePart::kProgram},
                        {"one byte over", kMiB + 1, FirmwarePart::kBoot},
                        {"one byte short", 4 * kMiB - 1, FirmwarePart::kProgram},
                        {"between sizes", 5 * kMiB, FirmwarePart::kFont}};
  StartAll();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = harness_->Image(std::string(c.name) + ".bin", c.size);
    ASSERT_FALSE(SendSizeLimitFor(c.size, c.part).has_value());
    const size_t statuses = events().Statuses().size();
    const size_t idles = events().Idles();
    engine().Update(harness_->Update(c.part, path));
    ASSERT_TRUE(events().WaitIdle(idles + 1));
    const auto seen = events().Statuses();
    EXPECT_EQ(std::vector<uint32_t>(seen.begin() + static_cast<long>(statuses), seen.end()),
              std::vector<uint32_t>{6});
  }
  EXPECT_EQ(sim().Connections(), 0u);
  EXPECT_EQ(sim().FramesReceived(), 0u);
}

TEST_F(EngineE2e, LateAnswerToTheImageReportsTheTimeOutThenCompletes) {
  SimOptions options;
  options.faults.push_back({FaultKind::kDelay, 6, 0, 1500 * kTimeScale});
  StartAll(options, Stretched(std::chrono::milliseconds(400)));
  const std::string path = harness_->Image("image.bin", kMiB);
  Connect(FirmwarePart::kBoot);
  UpdateAndWait(FirmwarePart::kBoot, path);
  EXPECT_THAT(events().Statuses(), ElementsAre(25, 6, 26));
}

// The reply timer reports the silent request, and the engine keeps the connection for a late
// answer: it is not idle until told otherwise.
TEST_F(EngineE2e, SilentDeviceNameRequestReportsStatus9AndWaits) {
  SimOptions options;
  options.faults.push_back({FaultKind::kNoReply, 9, 0, 0});
  StartAll(options, std::chrono::milliseconds(300));
  engine().Connect(harness_->Connect());
  ASSERT_TRUE(events().WaitFor(9));
  EXPECT_THAT(events().Statuses(), ElementsAre(9));
  EXPECT_EQ(events().Idles(), 0u);
  EXPECT_EQ(harness_->RequestNames().back(), "REQ_GET_DEVICE_NAME");
  engine().Close();
  EXPECT_THAT(events().Statuses(), ElementsAre(9));
}

// A device that stops acknowledging halfway through the image: the update ends with status 6
// once one reply time-out has passed, and not one frame more goes out; its reason is
// "stalled", with the frames it acknowledged.
TEST_F(EngineE2e, DeviceThatStopsAcknowledgingMidImageEndsTheUpdateWithStatus6AsStalled) {
  const auto reply_timeout = Stretched(std::chrono::milliseconds(500));
  const uint32_t image_frames = WriteFrames("FIRM:BOOT", 0xE0000);
  // The three requests before the image, then half of the image's frames are acknowledged;
  // the device keeps the connection open and goes on reading, silent.
  const uint32_t last_frame = 3 + image_frames / 2;
  SimOptions options;
  options.stop_ack_after = last_frame - 1;
  StartAll(options, reply_timeout);
  const std::string path = harness_->Image("image.bin", kMiB);
  engine().Update(harness_->Update(FirmwarePart::kBoot, path));
  ASSERT_TRUE(events().WaitForFramesSent(last_frame));
  const auto silent_since = Clock::now();
  ASSERT_TRUE(events().WaitFor(6));
  const auto waited = Clock::now() - silent_since;
  ASSERT_TRUE(events().WaitIdle(1));
  EXPECT_LT(waited, reply_timeout + Stretched(std::chrono::milliseconds(500)));
  EXPECT_THAT(events().Statuses(), ElementsAre(6));
  EXPECT_EQ(events().FramesSent(), last_frame) << "no frame after the unacknowledged one";
  EXPECT_LT(events().Positions().back(), 70);
  // Named for what happened: the device stalled after acknowledging part of the image, which
  // is not a device that never answered.
  ASSERT_FALSE(events().Outcomes().empty());
  EXPECT_EQ(events().Outcomes().back().connection_failure, ConnectionFailure::kStalled);
  EXPECT_EQ(events().Outcomes().back().frames_acknowledged, image_frames / 2 - 1);

  // The device takes a new connection only once the engine has closed the silent one.
  engine().Connect(harness_->Connect());
  ASSERT_TRUE(events().WaitIdle(2));
  EXPECT_THAT(events().Statuses(), ElementsAre(6, 25));
}

// Close() during every kind of wait: it returns within a second, nothing is reported after
// it, and the device gets no frame more. The device serves one connection at a time, so once
// it has logged a fresh connect in full, whatever the closed connection carried has arrived.
struct CloseCase {
  const char* name;
  std::vector<FaultRule> faults;
  bool update;
};

class CloseDuring : public EngineE2e, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuring, ReturnsAtOnceAndTheDeviceGetsNothingMore) {
  SimOptions options;
  options.faults = GetParam().faults;
  StartAll(options, std::chrono::seconds(5));
  const std::string path = harness_->Image("image.bin", 4 * kMiB);
  const EngineJob job =
      GetParam().update ? harness_->Update(FirmwarePart::kProgram, path) : harness_->Connect();
  const auto begin = [&] {
    if (GetParam().update) {
      engine().Update(job);
    } else {
      engine().Connect(job);
    }
  };
  const std::string name = GetParam().name;

  auto start = Clock::now();
  if (name == "Connecting") {
    // Both on the loop, back to back: the connect cannot have completed in between.
    std::promise<void> closed;
    asio::post(harness_->io().Context(), [&] {
      begin();
      asio::post(harness_->io().Context(), [&] {
        engine().Close();
        closed.set_value();
      });
    });
    closed.get_future().wait();
  } else {
    begin();
    if (name == "AwaitingAReply") {
      ASSERT_TRUE(sim().WaitForRequests(3, std::chrono::seconds(5)));
    } else if (name == "MidTransfer") {
      ASSERT_TRUE(events().WaitForPosition(20));
    } else {
      ASSERT_TRUE(events().WaitForFramesSent(4));
    }
    start = Clock::now();
    engine().Close();
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  const auto statuses = events().Statuses();
  const uint64_t sent = events().FramesSent();
  EXPECT_EQ(events().Idles(), 0u);

  // A delayed answer holds the device until its delay has passed; the faults hit only the
  // first occurrence, so this connect meets none.
  engine().Connect(harness_->Connect());
  ASSERT_TRUE(events().WaitIdle(1));
  ASSERT_TRUE(WaitForRequestsOn(sim().Connections(), 7));
  EXPECT_EQ(events().FramesSent(), sent + 7);
  EXPECT_LE(sim().FramesReceived(), sent + 7) << "a frame went out after Close()";
  auto after = events().Statuses();
  ASSERT_EQ(after.size(), statuses.size() + 1) << "nothing but the new connect's status";
  EXPECT_EQ(after.back(), 25u);
  after.pop_back();
  EXPECT_EQ(after, statuses);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, CloseDuring,
    ::testing::Values(CloseCase{"Connecting", {}, false},
                      CloseCase{"AwaitingAReply", {{FaultKind::kNoReply, 9, 1, 0}}, false},
                      CloseCase{"MidTransfer", {}, true},
                      CloseCase{"DelayedReply", {{FaultKind::kDelay, 8, 1, 1500}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A peer that answers the first request with a lone acknowledgement and then says nothing:
// the wake-up that finds no frame (64) means nothing to a front end and never reaches one,
// and the operation ends once, with the code of the unanswered request.
TEST(EngineOutcome, ALoneAcknowledgementIsNoReportAndTheSilenceEndsTheOperationOnce) {
  asio::io_context peer_io;
  asio::ip::tcp::acceptor acceptor(peer_io, {asio::ip::address_v4::loopback(), 0});
  std::thread peer([&] {
    asio::ip::tcp::socket socket(peer_io);
    acceptor.accept(socket);
    // The first frame ends at its second delimiter.
    std::vector<uint8_t> seen;
    uint8_t byte = 0;
    asio::error_code error;
    while (std::count(seen.begin(), seen.end(), uint8_t{0xC0}) < 2 &&
           asio::read(socket, asio::buffer(&byte, 1), error) == 1) {
      seen.push_back(byte);
    }
    const uint8_t lone_ack[] = {0xC0, 0xC0};
    asio::write(socket, asio::buffer(lone_ack), error);
    // Held open and silent until the engine lets go.
    asio::read(socket, asio::buffer(&byte, 1), error);
  });
  TempDir dir;
  RecordingEvents events;
  IoThread io;
  UpdateEngine engine(io.Context(), events,
                      TestEngineOptions(Stretched(std::chrono::milliseconds(300))));
  engine.Connect(ConnectJob(acceptor.local_endpoint().port()));
  ASSERT_TRUE(events.WaitForOutcomes(1));
  engine.Close();
  peer.join();
  EXPECT_EQ(events.Statuses(), std::vector<uint32_t>{1});
  ASSERT_EQ(events.Outcomes().size(), 1u);
  EXPECT_FALSE(events.Outcomes()[0].completed);
  EXPECT_EQ(events.Outcomes()[0].status, Status::kOpenPathwayNotSent);
}

}  // namespace
}  // namespace ostrel::support
