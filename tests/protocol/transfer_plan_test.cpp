// The plan of an update: which writes go out for an image and a device model, what each carries,
// and the image read once that every device is sent.
#include "protocol/transfer_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/firmware_image.h"
#include "image/loaded_image.h"
#include "protocol/commands.h"
#include "protocol/outgoing_request.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kMiB = 0x100000;

// A pattern that differs at every position, so a write taken from the wrong place shows.
Bytes Image(uint64_t size) {
  Bytes bytes(size);
  // The seed is fixed, so two calls with the same size give equal bytes and a shorter image is the
  // beginning of a longer one.
  uint32_t x = 0x2468ACE1;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator, which wraps at 2^32, repeat
    // after short periods.
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// The pattern with a product name where a program image of this size keeps it, as the image
// rules ask of a file they load.
Bytes ProgramFile(uint64_t size) {
  Bytes bytes = Image(size);
  const uint32_t end =
      ImageLength(size, SendSizeLimitFor(size, FirmwarePart::kProgram).value_or(0));
  const std::string_view product = "Vexo32-K";
  const auto field = bytes.begin() + (end - kProductBack);
  std::fill_n(field, kProductFieldLength, uint8_t{0});
  std::copy(product.begin(), product.end(), field);
  return bytes;
}

// The packet bytes as they go out: head, body and tail joined.
Bytes Joined(const RequestPacket& packet) {
  // The packet keeps its body apart from head and tail, so a comparison with a packet in one block
  // needs the three put together in sending order.
  Bytes bytes = packet.head;
  bytes.insert(bytes.end(), packet.body.begin(), packet.body.end());
  bytes.insert(bytes.end(), packet.tail.begin(), packet.tail.end());
  return bytes;
}

TEST(TextsOfPart, NamesEachPartAndItsVersionKey) {
  struct Case {
    FirmwarePart part;
    std::string command;
    std::string version_key;
  };
  const Case cases[] = {
      {FirmwarePart::kBoot, "FIRM:BOOT", "BVER"},
      {FirmwarePart::kProgram, "FIRM:PROG", "PVER"},
      {FirmwarePart::kFont, "FIRM:FONT", "FVER"},
  };
  for (const Case& c : cases) {
    const PartTexts texts = TextsOfPart(c.part);
    EXPECT_EQ(texts.command, c.command) << PartName(c.part);
    EXPECT_EQ(texts.version_key, c.version_key) << PartName(c.part);
  }
}

struct ExpectedWrite {
  std::string command;
  uint32_t offset;
  uint32_t length;
};

TEST(PlanTransfer, FollowsTheSizeLimitAndTheLayoutOfTheDeviceModel) {
  struct Case {
    const char* label;
    uint64_t file_size;
    FirmwarePart part;
    std::optional<std::string> device_name;
    uint32_t limit;
    std::vector<ExpectedWrite> writes;
  };
  const Case cases[] = {
      {"boot is cut to its limit",
       kMiB,
       FirmwarePart::kBoot,
       "Vexo32-K",
       0xE0000,
       {{"FIRM:BOOT", 0, 0xE0000}}},
      {"program shorter than its limit",
       kMiB,
       FirmwarePart::kProgram,
       "Vexo32-K",
       0x10F010,
       {{"FIRM:PROG", 0, 0x100000}}},
      {"font like program",
       2 * kMiB,
       FirmwarePart::kFont,
       "Other",
       0x10F010,
       {{"FIRM:FONT", 0, 0x10F010}}},
      {"other model is cut down to one write",
       4 * kMiB,
       FirmwarePart::kProgram,
       "Other",
       0x10F010,
       {{"FIRM:PROG", 0, 0x10F010}}},
      {"short name never matches",
       4 * kMiB,
       FirmwarePart::kProgram,
       "Q-Famil",
       0x10F010,
       {{"FIRM:PROG", 0, 0x10F010}}},
      {"case matters",
       4 * kMiB,
       FirmwarePart::kProgram,
       "q-family",
       0x10F010,
       {{"FIRM:PROG", 0, 0x10F010}}},
      {"empty name is a name",
       4 * kMiB,
       FirmwarePart::kProgram,
       "",
       0x10F010,
       {{"FIRM:PROG", 0, 0x10F010}}},
      {"boot is whole whatever the model",
       4 * kMiB,
       FirmwarePart::kBoot,
       "Other",
       0xE0000,
       {{"FIRM:BOOT", 0, 0xE0000}}},
      {"Q-Family 2 MiB stays whole",
       2 * kMiB,
       FirmwarePart::kProgram,
       "Q-Family",
       0x10F010,
       {{"FIRM:PROG", 0, 0x10F010}}},
      {"six pieces, no name yet",
       4 * kMiB,
       FirmwarePart::kProgram,
       std::nullopt,
       0x30F010,
       {{"FIRM:PROG00", 0, 0x10F010},
        {"FIRM:PROG01", 0x10F010, 0x100000},
        {"FIRM:PROG02", 0x20F010, 0x100000}}},
      {"two pieces skip the gap",
       4 * kMiB,
       FirmwarePart::kProgram,
       "Q-Family 16",
       0x30F010,
       {{"FIRM:PROG00", 0, 0x10F010}, {"FIRM:PROG01", 0x18F010, 0x180000}}},
      {"M-Family 3 MiB",
       3 * kMiB,
       FirmwarePart::kProgram,
       "M-Family X",
       0x20F010,
       {{"FIRM:PROG00", 0, 0x10F010}, {"FIRM:PROG01", 0x10F010, 0x100000}}},
      {"font keeps its limit in pieces",
       4 * kMiB,
       FirmwarePart::kFont,
       "Other",
       0x30F010,
       {{"FIRM:FONT00", 0, 0x10F010},
        {"FIRM:FONT01", 0x10F010, 0x100000},
        {"FIRM:FONT02", 0x20F010, 0x100000}}},
      {"Vexo32-K 7 MiB",
       7 * kMiB,
       FirmwarePart::kProgram,
       "Vexo32-K",
       0x60F010,
       {{"FIRM:PROG00", 0, 0x10F010},
        {"FIRM:PROG01", 0x10F010, 0x100000},
        {"FIRM:PROG02", 0x20F010, 0x100000},
        {"FIRM:PROG03", 0x30F010, 0x100000},
        {"FIRM:PROG04", 0x40F010, 0x100000},
        {"FIRM:PROG05", 0x50F010, 0x100000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes image = Image(c.file_size);
    const auto plan = PlanTransfer(image, c.part, c.device_name);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->send_size_limit, c.limit);
    EXPECT_EQ(plan->image_length, ImageLength(c.file_size, c.limit));
    EXPECT_EQ(plan->pieces, c.writes.size() > 1);
    ASSERT_EQ(plan->writes.size(), c.writes.size());
    uint64_t packet_bytes = 0;
    uint64_t frames = 0;
    for (size_t i = 0; i < c.writes.size(); ++i) {
      const PlannedWrite& write = plan->writes[i];
      SCOPED_TRACE(write.command);
      EXPECT_EQ(write.command, c.writes[i].command);
      EXPECT_EQ(write.offset, c.writes[i].offset);
      EXPECT_EQ(write.length, c.writes[i].length);
      // Each write covers its share of the 70 percent the transfer fills.
      EXPECT_NEAR(write.progress_base, write.offset * 70.0 / plan->image_length, 1e-9);
      EXPECT_NEAR(write.progress_span, write.length * 70.0 / plan->image_length, 1e-9);
      // The counts are those of the packet that goes out.
      const auto packet = BuildPlannedWrite(write, image);
      ASSERT_TRUE(packet);
      EXPECT_EQ(write.packet_bytes, packet->size());
      EXPECT_EQ(write.frames, OutgoingRequest(*packet, 1, {}).FrameCount());
      packet_bytes += write.packet_bytes;
      frames += write.frames;
    }
    EXPECT_EQ(plan->packet_bytes, packet_bytes);
    EXPECT_EQ(plan->frames, frames);
    EXPECT_EQ(plan->link_frame_bytes, packet_bytes + 27 * frames);
  }
}

TEST(PlanTransfer, LastPieceOfALargeImageSharesTheBar) {
  // The third of three pieces lies at 47.1 percent and covers 22.9 of it.
  const Bytes image = Image(4 * kMiB);
  const auto plan = PlanTransfer(image, FirmwarePart::kProgram, "Vexo32-K");
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->writes.size(), 3u);
  EXPECT_NEAR(plan->writes[2].progress_base, 47.1, 0.05);
  EXPECT_NEAR(plan->writes[2].progress_span, 22.9, 0.05);
}

TEST(PlanTransfer, NoPlanForASizeTheRulesRefuse) {
  for (const uint64_t size : {uint64_t{0}, kMiB - 1, kMiB + 1, 5 * kMiB, 8 * kMiB}) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(PlanTransfer(Image(size), FirmwarePart::kProgram, "Vexo32-K"));
  }
}

TEST(BuildPlannedWrite, IsByteForByteTheWritePacketOfItsPieceWithoutCopyingTheImage) {
  const Bytes image = Image(4 * kMiB);
  const auto plan = PlanTransfer(image, FirmwarePart::kProgram, "Q-Family 16");
  ASSERT_TRUE(plan);
  for (const PlannedWrite& write : plan->writes) {
    SCOPED_TRACE(write.command);
    const auto packet = BuildPlannedWrite(write, image);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->body.data(), image.data() + write.offset) << "the image is not copied";
    const auto piece = std::span(image).subspan(write.offset, write.length);
    EXPECT_EQ(Joined(*packet), BuildRequest(RequestId::REQ_WRITE_FIRMWARE,
                                            {write.command, std::span<const uint8_t>(piece)})
                                   .value());
  }
  // Planned for another image, a write would reach past this one's end.
  const Bytes shorter = Image(2 * kMiB);
  EXPECT_FALSE(BuildPlannedWrite(plan->writes.back(), shorter));
}

class LoadFirmwareImageTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_.File(name);
    support::WriteFile(path, bytes);
    return path;
  }
  support::TempDir dir_;
};

TEST_F(LoadFirmwareImageTest, ReadsTheWholeFileOnceAndSaysWhyWhenItCannot) {
  const Bytes bytes = ProgramFile(4 * kMiB);
  const std::string good = Write("good.bin", bytes);
  const auto load = LoadFirmwareImage(good, FirmwarePart::kProgram);
  ASSERT_TRUE(load.image);
  EXPECT_EQ(load.image->bytes, bytes);
  EXPECT_EQ(load.image->info.send_size_limit, 0x30F010u);
  EXPECT_EQ(load.file_size, 4 * kMiB);

  struct Case {
    const char* label;
    std::string path;
    std::optional<uint64_t> chosen_size;
    ImageProblem problem;
  };
  const Case cases[] = {
      {"empty path", "", std::nullopt, ImageProblem::kCannotOpen},
      {"missing file", dir_.File("absent.bin"), std::nullopt, ImageProblem::kCannotOpen},
      {"directory", dir_.path(), std::nullopt, ImageProblem::kSizeNotAccepted},
      {"size never accepted", Write("cut.bin", Image(0x280000)), std::nullopt,
       ImageProblem::kSizeNotAccepted},
      {"grown since it was chosen", good, 1 * kMiB, ImageProblem::kSizeChanged},
      {"shrunk since it was chosen", Write("shrunk.bin", Image(kMiB)), 4 * kMiB,
       ImageProblem::kSizeChanged},
      {"no product name where the part keeps it", Write("noname.bin", Image(4 * kMiB)),
       std::nullopt, ImageProblem::kNotOfPart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto refused = LoadFirmwareImage(c.path, FirmwarePart::kProgram, c.chosen_size);
    EXPECT_FALSE(refused.image);
    EXPECT_EQ(refused.problem, c.problem);
  }
}

// The operator reads why: the system's words for a file that cannot be opened, and a problem of
// its own for one that changes between its size being taken and its bytes being read.
TEST_F(LoadFirmwareImageTest, SaysTheSystemsReasonAndTellsAFileStillBeingWrittenApart) {
  const auto missing = LoadFirmwareImage(dir_.File("absent.bin"), FirmwarePart::kProgram);
  EXPECT_EQ(missing.problem, ImageProblem::kCannotOpen);
  EXPECT_EQ(missing.system_error, std::strerror(ENOENT));

  const Bytes bytes = ProgramFile(4 * kMiB);
  struct Case {
    const char* label;
    uint64_t size_while_read;
  };
  for (const Case& c : {Case{"cut short", kMiB}, Case{"grown", 5 * kMiB}}) {
    SCOPED_TRACE(c.label);
    const std::string path = Write("growing.bin", bytes);
    const auto load = LoadFirmwareImage(path, FirmwarePart::kProgram, std::nullopt, [&] {
      std::filesystem::resize_file(path, c.size_while_read);
    });
    EXPECT_FALSE(load.image);
    EXPECT_EQ(load.problem, ImageProblem::kChangedWhileRead);
    EXPECT_TRUE(load.system_error.empty());
  }
}

TEST_F(LoadFirmwareImageTest, AFileChangedAfterItWasReadChangesNothingThatIsSent) {
  const Bytes bytes = ProgramFile(4 * kMiB);
  const std::string path = Write("image.bin", bytes);
  const auto load = LoadFirmwareImage(path, FirmwarePart::kProgram);
  ASSERT_TRUE(load.image);
  const auto plan = PlanTransfer(load.image->bytes, FirmwarePart::kProgram, "Vexo32-K");
  ASSERT_TRUE(plan);
  support::WriteFile(path, Image(kMiB));
  const auto packet = BuildPlannedWrite(plan->writes[1], load.image->bytes);
  ASSERT_TRUE(packet);
  EXPECT_TRUE(std::equal(packet->body.begin(), packet->body.end(), bytes.begin() + 0x10F010));
}

}  // namespace
}  // namespace ostrel
