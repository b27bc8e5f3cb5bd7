// The real engine against the real simulator on loopback: connect and update end to end.
#include <algorithm>

#include "e2e_support.h"
#include "image/firmware_image.h"

namespace ostrel::e2e {
namespace {

using ::testing::ElementsAre;

constexpr uint32_t kMiB = 0x100000;

class EngineE2e : public EngineAgainstSimulator {
 protected:
  // A whole connect: status 25 and the seven requests, the last of which the engine does
  // not wait for.
  void Connect() {
    const size_t before = sim_->Requests().size();
    const auto statuses = view_.Statuses();
    const auto connects = static_cast<size_t>(std::count(statuses.begin(), statuses.end(), 25u));
    ASSERT_TRUE(engine_->RequestConnect());
    ASSERT_TRUE(view_.WaitFor(25, std::chrono::seconds(30), connects + 1));
    ASSERT_TRUE(sim_->WaitForRequests(before + 7, std::chrono::seconds(5)));
  }

  // Chooses the file the way the dialog does: inspection sets the send-size limit.
  std::vector<uint8_t> ChooseFile(uint8_t part, uint32_t size) {
    auto bytes = Pattern(size);
    const std::string path = dir_.File("image.bin");
    WriteFile(path, bytes);
    SetPart(part);
    const auto info = InspectImageFile(path, part);
    EXPECT_TRUE(info.has_value());
    engine_->SetSendSizeLimit(info ? info->send_size_limit : 0);
    engine_->SetFirmwarePath(path);
    return bytes;
  }

  std::vector<RequestRecord> Writes() const {
    std::vector<RequestRecord> writes;
    for (const auto& r : sim_->Requests()) {
      if (r.name == "REQ_WRITE_FIRMWARE") writes.push_back(r);
    }
    return writes;
  }

  std::vector<uint8_t> Stored(const RequestRecord& write) const {
    return ReadFile(sim_->OutputDir() + "/" + write.stored_file);
  }

  static std::vector<uint8_t> Range(const std::vector<uint8_t>& bytes, size_t offset, size_t n) {
    return {bytes.begin() + static_cast<long>(offset),
            bytes.begin() + static_cast<long>(offset + n)};
  }
};

struct PartKey {
  uint8_t part;
  const char* key;
  const char* version;
};

class ConnectAsksVersionOfPart : public EngineE2e, public ::testing::WithParamInterface<PartKey> {};

TEST_P(ConnectAsksVersionOfPart, SevenRequestsInOrderThenStatus25) {
  StartAll();
  SetPart(GetParam().part);
  Connect();
  EXPECT_THAT(RequestNames(),
              ElementsAre("REQ_OPEN_PATHWAY", "REQ_ACQUIRE_CONTROL", "REQ_GET_DEVICE_NAME",
                          "REQ_GET_VERSION", "REQ_READ_VALUE2", "REQ_RELEASE_CONTROL",
                          "REQ_CLOSE_PATHWAY"));
  const auto requests = sim_->Requests();
  ASSERT_EQ(requests[3].items.size(), 1u);
  EXPECT_EQ(requests[3].items[0].text, GetParam().key);
  EXPECT_THAT(view_.Statuses(), ElementsAre(25));
  EXPECT_EQ(engine_->DeviceName(), "Vexo32-K");
  EXPECT_EQ(engine_->DeviceVersion(), GetParam().version);
  EXPECT_EQ(engine_->State().step, static_cast<uint16_t>(Step::STEP_CLOSE_PATHWAY));
  EXPECT_TRUE(std::any_of(value2_.begin(), value2_.end(), [](uint8_t b) { return b != 0; }))
      << "value 2 arrives in the lent buffer";
  EXPECT_TRUE(sim_->Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Parts, ConnectAsksVersionOfPart,
                         ::testing::Values(PartKey{kPartBoot, "BVER", "V1.000"},
                                           PartKey{kPartProgram, "PVER", "V2.105"},
                                           PartKey{kPartFont, "FVER", "V1.002"}));

TEST_F(EngineE2e, RefusedValue2IsToleratedAndTheConnectStillCompletes) {
  SimOptions options;
  options.faults.push_back({FaultKind::kResult, 22, 0, -1});
  StartAll(options);
  Connect();
  EXPECT_THAT(view_.Statuses(), ElementsAre(38, 25));
  EXPECT_EQ(RequestNames().size(), 7u);
}

TEST_F(EngineE2e, SecondConnectRepeatsTheWholeSequence) {
  StartAll();
  Connect();
  Connect();
  EXPECT_EQ(RequestNames().size(), 14u);
  EXPECT_EQ(sim_->Connections(), 2u);
}

TEST_F(EngineE2e, WholeBootUpdateSendsExactlyTheBootImage) {
  StartAll();
  const auto file = ChooseFile(kPartBoot, 4 * kMiB);
  Connect();
  const size_t before = sim_->Requests().size();
  ASSERT_TRUE(engine_->RequestUpdate());
  ASSERT_TRUE(view_.WaitFor(26));
  ASSERT_TRUE(sim_->WaitForRequests(before + 4, std::chrono::seconds(5)));
  const auto names = RequestNames();
  EXPECT_THAT(std::vector<std::string>(names.begin() + static_cast<long>(before), names.end()),
              ElementsAre("REQ_OPEN_PATHWAY", "REQ_ACQUIRE_CONTROL", "REQ_UPDATE_CHANGEOVER",
                          "REQ_WRITE_FIRMWARE"));
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(Stored(writes[0]), Range(file, 0, 0xE0000));

  // The bar rises over the first 70 percent while the image goes out, then jumps to 100.
  auto progress = view_.Progress();
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.back(), 100);
  progress.pop_back();
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GE(progress.back(), 69);
  EXPECT_LE(progress.back(), 71);
  EXPECT_THAT(view_.Statuses(), ElementsAre(25, 26));
  EXPECT_EQ(engine_->State().piece_state, -1);
  EXPECT_EQ(engine_->State().progress_span, 100.0);
}

TEST_F(EngineE2e, SevenMegabyteProgramGoesInSixPieces) {
  StartAll();
  const auto file = ChooseFile(kPartProgram, 7 * kMiB);
  Connect();
  ASSERT_TRUE(engine_->RequestUpdate());
  ASSERT_TRUE(view_.WaitFor(26, std::chrono::seconds(60)));
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 6u);
  const uint32_t offsets[] = {0, 0x10F010, 0x20F010, 0x30F010, 0x40F010, 0x50F010};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(writes[i].items.at(0).text, "FIRM:PROG0" + std::to_string(i));
    const uint32_t end = i == 5 ? 0x60F010 : offsets[i + 1];
    EXPECT_EQ(Stored(writes[i]), Range(file, offsets[i], end - offsets[i])) << "piece " << i;
  }
  EXPECT_EQ(engine_->State().step, static_cast<uint16_t>(Step::STEP_PIECES_DONE));
  EXPECT_EQ(view_.Progress().back(), 100);
}

TEST_F(EngineE2e, UnknownModelGetsTheProgramImageWholeWithTheLowerLimit) {
  SimOptions options;
  options.device_name = "Other-Dev";
  StartAll(options);
  const auto file = ChooseFile(kPartProgram, 4 * kMiB);
  Connect();
  ASSERT_TRUE(engine_->RequestUpdate());
  ASSERT_TRUE(view_.WaitFor(26));
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].items.at(0).text, "FIRM:PROG");
  EXPECT_EQ(Stored(writes[0]), Range(file, 0, 0x10F010));
  EXPECT_EQ(engine_->State().send_size_limit, 0x10F010u);
}

TEST_F(EngineE2e, QFamilyGetsTwoPiecesAroundTheGap) {
  SimOptions options;
  options.device_name = "Q-Family-8";
  StartAll(options);
  const auto file = ChooseFile(kPartProgram, 4 * kMiB);
  Connect();
  ASSERT_TRUE(engine_->RequestUpdate());
  ASSERT_TRUE(view_.WaitFor(26));
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].items.at(0).text, "FIRM:PROG00");
  EXPECT_EQ(Stored(writes[0]), Range(file, 0, 0x10F010));
  EXPECT_EQ(writes[1].items.at(0).text, "FIRM:PROG01");
  EXPECT_EQ(Stored(writes[1]), Range(file, 0x18F010, 0x30F010 - 0x18F010));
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
  ChooseFile(kPartBoot, kMiB);
  Connect();
  const size_t before = sim_->Requests().size();
  ASSERT_TRUE(engine_->RequestUpdate());
  ASSERT_TRUE(view_.WaitFor(GetParam().status));
  // Give a wrongly continuing sequence the chance to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto names = RequestNames();
  EXPECT_EQ(names.back(), GetParam().image_sent ? "REQ_WRITE_FIRMWARE" : "REQ_UPDATE_CHANGEOVER");
  EXPECT_EQ(names.size() - before, GetParam().image_sent ? 4u : 3u);
  EXPECT_THAT(view_.Statuses(), ElementsAre(25, GetParam().status));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, UpdateRefused,
    ::testing::Values(Refusal{"NotInUpdateMode", 5, static_cast<int32_t>(0x800000FF), 67, false},
                      Refusal{"ChangeoverRefused", 5, -1, 15, false},
                      Refusal{"ModelMismatch", 6, static_cast<int32_t>(0x8000020A), 68, true},
                      Refusal{"ImageRefused", 6, -3, 16, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineE2e, UnreadableFileAtUpdateTimeCleansUpThenReports6) {
  StartAll();
  ChooseFile(kPartBoot, kMiB);
  Connect();
  std::filesystem::remove(dir_.File("image.bin"));
  const size_t before = sim_->Requests().size();
  ASSERT_TRUE(engine_->RequestUpdate());
  ASSERT_TRUE(view_.WaitFor(6));
  ASSERT_TRUE(sim_->WaitForRequests(before + 5, std::chrono::seconds(5)));
  const auto names = RequestNames();
  EXPECT_THAT(std::vector<std::string>(names.begin() + static_cast<long>(before), names.end()),
              ElementsAre("REQ_OPEN_PATHWAY", "REQ_ACQUIRE_CONTROL", "REQ_UPDATE_CHANGEOVER",
                          "REQ_RELEASE_CONTROL", "REQ_CLOSE_PATHWAY"));
  EXPECT_THAT(view_.Statuses(), ElementsAre(25, 6));
}

TEST_F(EngineE2e, LateAnswerToTheImageReportsTheTimeOutThenCompletes) {
  SimOptions options;
  options.faults.push_back({FaultKind::kDelay, 6, 0, 1500});
  StartAll(options, std::chrono::milliseconds(400));
  ChooseFile(kPartBoot, kMiB);
  Connect();
  ASSERT_TRUE(engine_->RequestUpdate());
  ASSERT_TRUE(view_.WaitFor(26));
  EXPECT_THAT(view_.Statuses(), ElementsAre(25, 6, 26));
}

TEST_F(EngineE2e, SilentDeviceNameRequestReportsStatus9AndWaits) {
  SimOptions options;
  options.faults.push_back({FaultKind::kNoReply, 9, 0, 0});
  StartAll(options, std::chrono::milliseconds(300));
  ASSERT_TRUE(engine_->RequestConnect());
  ASSERT_TRUE(view_.WaitFor(9));
  EXPECT_EQ(engine_->State().step, static_cast<uint16_t>(Step::STEP_GET_VERSION));
  EXPECT_THAT(view_.Statuses(), ElementsAre(9));
}

}  // namespace
}  // namespace ostrel::e2e
