// Inspection of firmware files: acceptance, the fields inside, and the planned requests.
#include "cli/inspect.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "fleet/run_texts.h"
#include "image/firmware_image.h"
#include "image/loaded_image.h"
#include "protocol/commands.h"
#include "protocol/transfer_plan.h"
#include "support/temp_dir.h"

namespace ostrel::cli {
namespace {

// Writes firmware files of chosen sizes into a temporary folder, inspects them and checks
// acceptance, the version and product read out, and how the image is split into write requests.
// MakeImage lays the two texts at fixed distances before the image's end, which may lie well
// before the end of the file. Refused files must give a reason and no plan. PlanTransfer is tried
// for two other model names, and the packet size that plans count is held against packets from
// BuildRequest.
class InspectTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, and with it writes to paths that start
  // at the root folder.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  // A file of `size` bytes whose information block sits where the image of `image_length`
  // bytes ends, as a real image has it.
  std::string MakeImage(uint64_t size, uint32_t image_length, const std::string& version,
                        const std::string& product) {
    // The name comes from the size alone: the two 0x100000 cases share a path, and opening the
    // file for output first empties it of the earlier image.
    const std::string path = dir_ + "/image-" + std::to_string(size) + ".bin";
    { std::ofstream out(path, std::ios::binary); }
    std::filesystem::resize_file(path, size);
    // Opened for reading too, since output alone would empty the file again.
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    // Both positions count back from the image's end and need an image_length of at least 245, as
    // the subtraction is unsigned. For 0xE0000 the version starts at 917259 and the product 20
    // bytes later.
    io.seekp(image_length - 245);
    io.write(version.data(), static_cast<std::streamsize>(version.size()));
    io.seekp(image_length - 225);
    io.write(product.data(), static_cast<std::streamsize>(product.size()));
    return path;
  }

  // Members initialise in this order, and dir_ takes its path from scratch_.
  support::TempDir scratch_;
  const std::string dir_ = scratch_.path();
};

TEST_F(InspectTest, PlansTheRequestsForTheSupportedModel) {
  struct Case {
    uint64_t size;
    FirmwarePart part;
    uint32_t image_length;
    bool pieces;
    std::vector<std::pair<uint32_t, uint32_t>> writes;  // offset, length
  };
  const Case cases[] = {
      {0x100000, FirmwarePart::kBoot, 0xE0000, false, {{0, 0xE0000}}},
      {0x100000, FirmwarePart::kProgram, 0x100000, false, {{0, 0x100000}}},
      {0x400000,
       FirmwarePart::kProgram,
       0x30F010,
       true,
       {{0, 0x10F010}, {0x10F010, 0x100000}, {0x20F010, 0x100000}}},
      {0x700000,
       FirmwarePart::kProgram,
       0x60F010,
       true,
       {{0, 0x10F010},
        {0x10F010, 0x100000},
        {0x20F010, 0x100000},
        {0x30F010, 0x100000},
        {0x40F010, 0x100000},
        {0x50F010, 0x100000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " part " + PartName(c.part));
    const auto path = MakeImage(c.size, c.image_length, "V3002", "Vexo32-K");
    const auto report = InspectFirmware(path, c.part);
    ASSERT_TRUE(report.accepted) << FileReasonWords(report.refusal);
    EXPECT_EQ(report.file_size, c.size);
    EXPECT_EQ(report.version, "V3.002 ");
    EXPECT_EQ(report.product, "Vexo32-K");
    ASSERT_EQ(report.plans.size(), 1u);
    const auto& plan = report.plans[0];
    EXPECT_EQ(plan.model, "Vexo32-K");
    EXPECT_EQ(plan.pieces, c.pieces);
    EXPECT_EQ(plan.image_length, c.image_length);
    ASSERT_EQ(plan.writes.size(), c.writes.size());
    uint64_t covered = 0, frames = 0, packet_bytes = 0;
    for (size_t i = 0; i < c.writes.size(); ++i) {
      const auto& write = plan.writes[i];
      EXPECT_EQ(write.offset, c.writes[i].first);
      EXPECT_EQ(write.length, c.writes[i].second);
      EXPECT_EQ(write.number, c.pieces ? "0" + std::to_string(i) : "");
      EXPECT_EQ(write.frames, (write.packet_bytes + 1023) / 1024);
      covered += write.length;
      frames += write.frames;
      packet_bytes += write.packet_bytes;
    }
    EXPECT_EQ(covered, c.image_length);
    EXPECT_EQ(plan.frames, frames);
    EXPECT_EQ(plan.packet_bytes, packet_bytes);
    EXPECT_EQ(plan.link_frame_bytes, packet_bytes + 27 * frames);
    const std::string text = FormatInspectReport(report);
    EXPECT_NE(text.find("accepted: yes"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(plan.frames) + " link frames"), std::string::npos) << text;
  }
}

TEST_F(InspectTest, SaysWhyAFileIsRefused) {
  const auto odd = MakeImage(0x100001, 0x1000, "V3002", "Vexo32-K");
  const auto tiny = MakeImage(300, 300, "V3002", "Vexo32-K");
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {dir_ + "/missing.bin", "cannot be opened"},
      {tiny,
       "not an accepted image size (0x100000, 0x200000, 0x300000, 0x400000, 0x620000, "
       "0x700000)"},
      {odd, "not an accepted image size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto report = InspectFirmware(c.path, FirmwarePart::kProgram);
    EXPECT_FALSE(report.accepted);
    EXPECT_TRUE(report.plans.empty());
    EXPECT_NE(FileReasonWords(report.refusal).find(c.reason), std::string::npos)
        << FileReasonWords(report.refusal);
    EXPECT_NE(FormatInspectReport(report).find("accepted: no"), std::string::npos);
  }
}

TEST_F(InspectTest, AnotherModelGetsTheLayoutTheEngineWouldUse) {
  const auto path = MakeImage(0x400000, 0x30F010, "V3002", "Vexo32-K");
  const auto image = LoadFirmwareImage(path, FirmwarePart::kProgram).image;
  ASSERT_TRUE(image);
  const auto two_piece =
      PlanTransfer(image->bytes, FirmwarePart::kProgram, std::string("Q-Family 16"));
  ASSERT_TRUE(two_piece);
  ASSERT_EQ(two_piece->writes.size(), 2u);
  EXPECT_EQ(two_piece->writes[1].offset, 0x18F010u);
  // A model that takes no large image is limited to 0x10F010 bytes and gets it whole.
  const auto small = PlanTransfer(image->bytes, FirmwarePart::kProgram, std::string("Other"));
  ASSERT_TRUE(small);
  EXPECT_FALSE(small->pieces);
  EXPECT_EQ(small->image_length, 0x10F010u);
}

// The size the plan counts must be the size the request really has.
TEST(WritePacketBytes, MatchesTheBuiltRequest) {
  for (const size_t length : {size_t{0}, size_t{1}, size_t{1000}, size_t{5000}}) {
    // The piece number makes the command two characters longer, which the count has to follow.
    for (const std::string command : {"FIRM:PROG", "FIRM:PROG03"}) {
      const std::vector<uint8_t> image(length, 0xC0);
      const auto packet =
          BuildRequest(RequestId::REQ_WRITE_FIRMWARE, {command, std::span<const uint8_t>(image)});
      ASSERT_TRUE(packet);
      EXPECT_EQ(packet->size(), WritePacketBytes(command.size(), length)) << command << length;
    }
  }
}

}  // namespace
}  // namespace ostrel::cli
