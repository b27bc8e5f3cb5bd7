// The firmware image as write packets, whole or in pieces: what they carry, and when none is made.
#include "protocol/firmware_transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

struct WritePacket {
  std::string part_command;
  Bytes image;
};

// The two items of a REQ_WRITE_FIRMWARE packet, read as the device would.
WritePacket ParseWritePacket(const Bytes& packet) {
  const auto u32 = [&](size_t at) {
    // Each byte is widened to uint32_t before the shift, since a byte of 0x80 or more shifted by
    // 24 would not fit a signed int.
    return uint32_t{packet[at]} << 24 | uint32_t{packet[at + 1]} << 16 |
           uint32_t{packet[at + 2]} << 8 | packet[at + 3];
  };
  EXPECT_GE(packet.size(), 26u);
  // 26 bytes is a write with both items empty: 14 up to the item count, 5 for each item's tag and
  // length, and 2 checksums. Anything else returns empty fields after a recorded failure, so a
  // wrong packet is not read out of bounds.
  if (packet.size() < 26 || packet[1] != 6 || packet[14] != 0x80) {
    ADD_FAILURE() << "not a firmware write";
    return {};
  }
  const size_t text_length = u32(15);
  // The text starts at 19, after the 14 leading bytes, its tag and its four-byte length. For
  // "FIRM:BOOT", nine characters, the image item therefore begins at 28 and its bytes at 33.
  const size_t data_at = 19 + text_length;
  const size_t data_length = u32(data_at + 1);
  // Ties the image length to the packet size, so that taking everything up to the last two bytes
  // below yields exactly the image.
  EXPECT_EQ(packet.size(), data_at + 5 + data_length + 2);
  return {std::string(packet.begin() + 19, packet.begin() + static_cast<std::ptrdiff_t>(data_at)),
          Bytes(packet.begin() + static_cast<std::ptrdiff_t>(data_at + 5), packet.end() - 2)};
}

class FirmwareTransferTest : public ::testing::Test {
 protected:
  FirmwareTransferTest() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ostrel-transfer-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards. On
    // failure dir_ stays empty, which the destructor takes as nothing to remove.
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  ~FirmwareTransferTest() override {
    // The error_code overload is used so that a failed removal does not throw out of a destructor.
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  // A sparse file with its own offset written every 32 KiB and around every piece boundary,
  // so that a piece taken from the wrong place differs from the expected bytes.
  std::string MakeImage(uint64_t size, const std::string& name = "image.bin") {
    const std::string path = (dir_ / name).string();
    // O_TRUNC lets a test call MakeImage repeatedly with the same name; each call replaces the
    // earlier image.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    std::vector<uint64_t> marks;
    // A mark that crossed the end would make the file longer, and the tests depend on its exact
    // size.
    for (uint64_t at = 0; at + 8 <= size; at += 0x8000) {
      marks.push_back(at);
    }
    for (uint64_t boundary :
         {0x10F010u, 0x18F010u, 0x20F010u, 0x250000u, 0x30F010u, 0xE0000u, 0x28F010u}) {
      // The first condition keeps boundary - 8 from wrapping below zero, the second keeps the mark
      // inside the file. The two marks meet at the boundary, so a piece that starts or ends a byte
      // off shows up in the comparison.
      if (boundary >= 8 && boundary + 8 <= size) {
        marks.push_back(boundary - 8);
        marks.push_back(boundary);
      }
    }
    for (uint64_t at : marks) {
      uint8_t tag[8];
      for (int i = 0; i < 8; ++i) {
        // Big-endian bytes of the offset, each raised by 1 + i. Offset 0x8000 gives 01 02 03 04 05
        // 06 87 08, and offset 0 gives 01 to 08, so even the first mark differs from the zeros of
        // the sparse file.
        tag[i] = static_cast<uint8_t>((at >> (56 - 8 * i)) + 1 + i);
      }
      EXPECT_EQ(::pwrite(fd, tag, sizeof tag, static_cast<off_t>(at)), 8);
    }
    ::close(fd);
    return path;
  }

  // Reads the expected bytes straight from the file, apart from the code under test; the gcount
  // check reports a range that runs past the end.
  static Bytes FileBytes(const std::string& path, uint64_t offset, uint64_t length) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    Bytes bytes(length);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    EXPECT_EQ(static_cast<uint64_t>(file.gcount()), length);
    return bytes;
  }

  std::filesystem::path dir_;
};

TEST(TextsOfPart, NamesEachPartAndItsVersionKey) {
  struct Case {
    uint8_t part;
    std::optional<std::pair<std::string, std::string>> texts;
  };
  const Case cases[] = {
      {0, {{"FIRM:BOOT", "BVER"}}}, {1, {{"FIRM:PROG", "PVER"}}},
      {2, {{"FIRM:FONT", "FVER"}}}, {3, std::nullopt},
      {255, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto texts = TextsOfPart(c.part);
    // Must be an ASSERT, because c.texts is dereferenced below once texts has a value. The int
    // makes a failure print the part as a number instead of a character.
    ASSERT_EQ(texts.has_value(), c.texts.has_value()) << int{c.part};
    if (texts) {
      EXPECT_EQ(texts->command, c.texts->first);
      EXPECT_EQ(texts->version_key, c.texts->second);
    }
  }
}

TEST_F(FirmwareTransferTest, WholeImageIsTheFirstEBytesOfTheFile) {
  struct Case {
    const char* name;
    uint64_t file_size;
    uint8_t part;
    uint32_t limit;
    const char* command;
    uint32_t length;
  };
  // The three cases give a limit below the file size, a limit above it, and a limit of 0, which
  // leaves the whole file to be sent.
  const Case cases[] = {
      {"boot, cut to its limit", 0x100000, 0, 0xE0000, "FIRM:BOOT", 0xE0000},
      {"program, shorter than its limit", 0x100000, 1, 0x10F010, "FIRM:PROG", 0x100000},
      {"font, without a limit", 0x200000, 2, 0, "FIRM:FONT", 0x200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeImage(c.file_size);
    const auto packet = WholeImagePacket({path, c.part, c.limit});
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->image_offset, 0u);
    EXPECT_EQ(packet->image_bytes, c.length);
    EXPECT_EQ(packet->image_length, c.length);
    EXPECT_EQ(packet->progress_base, 0.0);
    EXPECT_EQ(packet->progress_span, 70.0);
    EXPECT_TRUE(packet->last);
    const WritePacket write = ParseWritePacket(packet->packet);
    EXPECT_EQ(write.part_command, c.command);
    EXPECT_EQ(write.image.size(), c.length);
    // Compared inside EXPECT_TRUE so that a mismatch does not print images of a megabyte or more.
    EXPECT_TRUE(write.image == FileBytes(path, 0, c.length));
  }
}

TEST_F(FirmwareTransferTest, PiecesFollowTheLayoutOfTheDeviceAndAdvanceTheState) {
  struct ExpectedPiece {
    std::string part_command;
    uint32_t offset;
    uint32_t length;
    bool last;
    // The state the caller holds after the call. It counts up with each X-Series piece but stays
    // at 1 after the last Q-Family piece.
    int16_t state_after;
  };
  struct Case {
    std::optional<std::string> device_name;
    uint32_t limit;
    std::vector<ExpectedPiece> pieces;
  };
  const Case cases[] = {
      {"X-Series 8",
       0x30F010,
       {{"FIRM:PROG00", 0, 0x10F010, false, 1},
        {"FIRM:PROG01", 0x10F010, 0x100000, false, 2},
        {"FIRM:PROG02", 0x20F010, 0x100000, true, 3}}},
      {std::nullopt,
       0x30F010,
       {{"FIRM:PROG00", 0, 0x10F010, false, 1},
        {"FIRM:PROG01", 0x10F010, 0x100000, false, 2},
        {"FIRM:PROG02", 0x20F010, 0x100000, true, 3}}},
      {"Q-Family 16",
       0x30F010,
       {{"FIRM:PROG00", 0, 0x10F010, false, 1}, {"FIRM:PROG01", 0x18F010, 0x180000, true, 1}}},
      // E ends inside a row: the row is cut there, and nothing past E is read.
      {"X-Series 8",
       0x250000,
       {{"FIRM:PROG00", 0, 0x10F010, false, 1},
        {"FIRM:PROG01", 0x10F010, 0x100000, false, 2},
        {"FIRM:PROG02", 0x20F010, 0x40FF0, true, 3}}},
  };
  const std::string path = MakeImage(0x400000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device_name.value_or("no name") + " E " + std::to_string(c.limit));
    // ImagePiecePacket picks the piece by this number and advances it through the reference, so
    // the pieces have to be requested in order with the same variable.
    int16_t state = 0;
    double covered = 0.0;
    for (const ExpectedPiece& piece : c.pieces) {
      SCOPED_TRACE(piece.part_command);
      const auto packet = ImagePiecePacket({path, 1, c.limit}, state, c.device_name);
      ASSERT_TRUE(packet);
      EXPECT_EQ(state, piece.state_after);
      EXPECT_EQ(packet->last, piece.last);
      EXPECT_EQ(packet->image_offset, piece.offset);
      EXPECT_EQ(packet->image_bytes, piece.length);
      EXPECT_EQ(packet->image_length, c.limit);
      // Each piece covers its share of the 70 percent the transfer fills.
      EXPECT_NEAR(packet->progress_base, piece.offset / static_cast<double>(c.limit) * 70, 1e-9);
      // With E at 0x30F010, the piece of 0x100000 bytes at 0x20F010 begins at about 47.1 and spans
      // about 22.9, ending at 70.
      EXPECT_NEAR(packet->progress_span, piece.length / static_cast<double>(c.limit) * 70, 1e-9);
      covered += packet->progress_span;
      const WritePacket write = ParseWritePacket(packet->packet);
      EXPECT_EQ(write.part_command, piece.part_command);
      EXPECT_EQ(write.image.size(), piece.length);
      EXPECT_TRUE(write.image == FileBytes(path, piece.offset, piece.length));
    }
    // The Q-Family rows go from 0x10F010 straight to 0x18F010, so their spans add up to less than
    // 70 and they are left out of this check.
    if (c.device_name != std::optional<std::string>("Q-Family 16")) {
      EXPECT_NEAR(covered, 70.0, 1e-9) << "the pieces cover the image once";
      // The layout has no row beginning at or after E.
      EXPECT_FALSE(ImagePiecePacket({path, 1, c.limit}, state, c.device_name));
    }
  }
}

TEST_F(FirmwareTransferTest, LastPieceOfTheLargestImageSharesTheBar) {
  // The third of three pieces lies at 47.1 percent and covers 22.9 of it.
  const std::string path = MakeImage(0x400000);
  // Starting at 2 requests the third piece directly; the state alone selects it, with no earlier
  // call needed.
  int16_t state = 2;
  const auto packet = ImagePiecePacket({path, 1, 0x30F010}, state, "X-Series 8");
  ASSERT_TRUE(packet);
  EXPECT_NEAR(packet->progress_base, 47.1, 0.05);
  EXPECT_NEAR(packet->progress_span, 22.9, 0.05);
}

TEST_F(FirmwareTransferTest, NoPacketWithoutAReadableImageOfAnAcceptedSize) {
  const std::string image = MakeImage(0x400000);
  // A file that changed size since it was chosen (a copy still being written) is no image.
  const std::string cut = MakeImage(0x280000, "cut.bin");
  const std::string shrunk = MakeImage(0x400000, "shrunk.bin");
  // One byte below the 0x400000 that the other tests use successfully.
  std::filesystem::resize_file(shrunk, 0x3FFFFF);
  struct Case {
    const char* name;
    std::string path;
    uint8_t part;
    int16_t piece_state;
  };
  const Case cases[] = {
      {"empty path", "", 1, 0},
      {"missing file", (dir_ / "absent.bin").string(), 1, 0},
      {"directory", dir_.string(), 1, 0},
      {"size never accepted", cut, 1, 0},
      {"shrunk since it was chosen", shrunk, 1, 0},
      {"no such part", image, 3, 0},
      {"piece past the layout", image, 1, 6},
      {"negative piece state", image, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, so that the value after the call can be compared with the one in the case.
    int16_t state = c.piece_state;
    EXPECT_FALSE(ImagePiecePacket({c.path, c.part, 0x30F010}, state, "X-Series 8"));
    EXPECT_EQ(state, c.piece_state) << "a piece that was never found leaves the state";
    // WholeImagePacket takes no piece state, so the two cases that fail only because of their
    // state do not apply to it: their image and part are valid.
    if (c.piece_state == 0) {
      EXPECT_FALSE(WholeImagePacket({c.path, c.part, 0x30F010}));
    }
  }
}

TEST_F(FirmwareTransferTest, FileChangedBetweenPiecesIsRefused) {
  const std::string path = MakeImage(0x400000);
  int16_t state = 0;
  ASSERT_TRUE(ImagePiecePacket({path, 1, 0x30F010}, state, "X-Series 8"));
  // The first call has moved the state to 1, and the refused call below must leave it there for
  // the retry to work.
  std::filesystem::resize_file(path, 0x300001);
  EXPECT_FALSE(ImagePiecePacket({path, 1, 0x30F010}, state, "X-Series 8"));
  EXPECT_FALSE(WholeImagePacket({path, 1, 0x30F010}));
  // Grown to another accepted size, the file is read again within the E the write began with.
  std::filesystem::resize_file(path, 0x700000);
  const auto packet = ImagePiecePacket({path, 1, 0x30F010}, state, "X-Series 8");
  ASSERT_TRUE(packet);
  // This is the offset of the second piece, which shows that the refusal did not use up a step.
  // The length stays at the limit passed in, although the file is now 0x700000 bytes long.
  EXPECT_EQ(packet->image_offset, 0x10F010u);
  EXPECT_EQ(packet->image_length, 0x30F010u);
}

}  // namespace
}  // namespace ostrel
