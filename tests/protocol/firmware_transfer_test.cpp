// Writing the firmware image whole or in pieces: what goes out, from where, and when it fails.
#include "protocol/firmware_transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "protocol/transaction.h"
#include "tests/protocol/wire_fixture.h"

namespace ostrel {
namespace {

using testing_wire::Bytes;
using testing_wire::FrameCount;
using testing_wire::Reassemble;

struct WritePacket {
  std::string part_command;
  Bytes image;
};

// The two items of a REQ_WRITE_FIRMWARE packet, read as the device would.
WritePacket ParseWritePacket(const Bytes& packet) {
  const auto u32 = [&](size_t at) {
    return uint32_t{packet[at]} << 24 | uint32_t{packet[at + 1]} << 16 |
           uint32_t{packet[at + 2]} << 8 | packet[at + 3];
  };
  EXPECT_GE(packet.size(), 26u);
  if (packet.size() < 26 || packet[1] != 6 || packet[14] != 0x80) {
    ADD_FAILURE() << "not a firmware write";
    return {};
  }
  const size_t text_length = u32(15);
  const size_t data_at = 19 + text_length;
  const size_t data_length = u32(data_at + 1);
  EXPECT_EQ(packet.size(), data_at + 5 + data_length + 2);
  return {std::string(packet.begin() + 19, packet.begin() + static_cast<std::ptrdiff_t>(data_at)),
          Bytes(packet.begin() + static_cast<std::ptrdiff_t>(data_at + 5), packet.end() - 2)};
}

class FirmwareTransferTest : public testing_wire::WireFixture {
 protected:
  // A sparse file with its own offset written every 32 KiB and around every piece boundary,
  // so that a piece taken from the wrong place differs from the expected bytes.
  std::string MakeImage(uint64_t size) {
    const std::string path = (dir_ / "image.bin").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    std::vector<uint64_t> marks;
    for (uint64_t at = 0; at + 8 <= size; at += 0x8000) {
      marks.push_back(at);
    }
    for (uint64_t boundary : {0x10F010u, 0x18F010u, 0x20F010u, 0x30F010u, 0xE0000u}) {
      if (boundary >= 8 && boundary + 8 <= size) {
        marks.push_back(boundary - 8);
        marks.push_back(boundary);
      }
    }
    for (uint64_t at : marks) {
      uint8_t tag[8];
      for (int i = 0; i < 8; ++i) {
        tag[i] = static_cast<uint8_t>((at >> (56 - 8 * i)) + 1 + i);
      }
      EXPECT_EQ(::pwrite(fd, tag, sizeof tag, static_cast<off_t>(at)), 8);
    }
    ::close(fd);
    return path;
  }

  Bytes FileBytes(const std::string& path, uint64_t offset, uint64_t length) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    Bytes bytes(length);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    EXPECT_EQ(static_cast<uint64_t>(file.gcount()), length);
    return bytes;
  }

  // One message for every frame's wait, as a device's acknowledgements would give.
  void ExpectFramesFor(size_t part_command_length, size_t image_length) {
    PostWaitMessages(FrameCount(16 + 5 + part_command_length + 5 + image_length));
  }
};

TEST_F(FirmwareTransferTest, WholeBootWriteSendsExactlyTheImageOfALongerFile) {
  state_.firmware_path = MakeImage(0x100000);
  state_.firmware_part = 0;
  state_.send_size_limit = 0xE0000;
  ctx_.reply_timeout = std::chrono::milliseconds(10000);
  ExpectFramesFor(9, 0xE0000);
  ASSERT_TRUE(WriteFirmwareWhole(ctx_));
  EXPECT_TRUE(state_.reply_timer_armed) << "the final answer is awaited under a timer";
  StopReplyTimer(ctx_);
  EXPECT_EQ(state_.version_key, "BVER");

  const auto frames = SentFrames();
  for (const auto& frame : frames) {
    EXPECT_EQ(frame.bulk_flag, 1u);
  }
  const auto packets = Reassemble(frames);
  ASSERT_EQ(packets.size(), 1u);
  const WritePacket write = ParseWritePacket(packets[0]);
  EXPECT_EQ(write.part_command, "FIRM:BOOT");
  EXPECT_EQ(write.image.size(), 0xE0000u);
  EXPECT_TRUE(write.image == FileBytes(state_.firmware_path, 0, 0xE0000));
}

struct ExpectedPiece {
  std::string part_command;
  uint32_t offset;
  uint32_t length;
  uint16_t last;
};

TEST_F(FirmwareTransferTest, PiecesFollowTheLayoutOfTheDevice) {
  struct Case {
    std::string device_name;
    std::vector<ExpectedPiece> pieces;
    int16_t state_after;
  };
  const Case cases[] = {
      {"X-Series 8",
       {{"FIRM:PROG00", 0, 0x10F010, 0},
        {"FIRM:PROG01", 0x10F010, 0x100000, 0},
        {"FIRM:PROG02", 0x20F010, 0x100000, 1}},
       3},
      {"Q-Family 16", {{"FIRM:PROG00", 0, 0x10F010, 0}, {"FIRM:PROG01", 0x18F010, 0x180000, 1}}, 1},
  };
  ctx_.reply_timeout = std::chrono::milliseconds(10000);
  state_.firmware_path = MakeImage(0x400000);
  state_.firmware_part = 1;
  state_.send_size_limit = 0x30F010;
  for (const Case& c : cases) {
    state_.device_name = c.device_name;
    state_.piece_state = 0;
    for (const ExpectedPiece& piece : c.pieces) {
      ExpectFramesFor(piece.part_command.size(), piece.length);
      uint16_t last = 7;
      ASSERT_TRUE(WriteFirmwarePiece(ctx_, last)) << piece.part_command;
      EXPECT_EQ(last, piece.last) << piece.part_command;
      EXPECT_EQ(state_.part_command_text, piece.part_command);
      EXPECT_TRUE(state_.reply_timer_armed) << "each piece's answer is awaited under a timer";
      StopReplyTimer(ctx_);
    }
    EXPECT_EQ(state_.piece_state, c.state_after) << c.device_name;
  }
  EXPECT_EQ(controller_.Size(), 0u);

  const auto packets = Reassemble(SentFrames());
  std::vector<ExpectedPiece> all;
  for (const Case& c : cases) {
    all.insert(all.end(), c.pieces.begin(), c.pieces.end());
  }
  ASSERT_EQ(packets.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const WritePacket write = ParseWritePacket(packets[i]);
    EXPECT_EQ(write.part_command, all[i].part_command);
    EXPECT_EQ(write.image.size(), all[i].length) << i;
    EXPECT_TRUE(write.image == FileBytes(state_.firmware_path, all[i].offset, all[i].length)) << i;
  }
}

TEST_F(FirmwareTransferTest, PieceProgressCoversItsShareOfSeventyPercent) {
  state_.firmware_path = MakeImage(0x400000);
  state_.firmware_part = 1;
  state_.send_size_limit = 0x30F010;
  state_.device_name = "X-Series 8";
  state_.piece_state = 2;
  state_.step = 8;
  ctx_.reply_timeout = std::chrono::milliseconds(10000);
  ExpectFramesFor(11, 0x100000);
  uint16_t last = 0;
  ASSERT_TRUE(WriteFirmwarePiece(ctx_, last));
  StopReplyTimer(ctx_);
  EXPECT_NEAR(state_.progress_base, 0x20F010 / double{0x30F010} * 70, 1e-9);
  EXPECT_NEAR(state_.progress_base, 47.1, 0.05);
  EXPECT_NEAR(state_.progress_span, 22.9, 0.05);
  ASSERT_FALSE(dialog_.progress.empty());
  EXPECT_EQ(dialog_.progress.front(), 47);
  EXPECT_EQ(dialog_.progress.back(), 70);
}

TEST_F(FirmwareTransferTest, NothingGoesOutWithoutAReadableImage) {
  const std::string image = MakeImage(0x400000);
  // A file that changed size since it was chosen (a copy still being written) is no image.
  const std::string cut = MakeImage(0x280000);
  struct Case {
    const char* name;
    std::string path;
    int16_t piece_state;
  };
  const Case cases[] = {
      {"empty path", "", 0},
      {"missing file", (dir_ / "absent.bin").string(), 0},
      {"directory", dir_.string(), 0},
      {"piece past the layout", image, 6},
      {"size no longer accepted", cut, 0},
  };
  for (const Case& c : cases) {
    state_.firmware_path = c.path;
    state_.piece_state = c.piece_state;
    uint16_t last = 0;
    EXPECT_FALSE(WriteFirmwarePiece(ctx_, last)) << c.name;
    if (c.piece_state == 0) {
      EXPECT_FALSE(WriteFirmwareWhole(ctx_)) << c.name;
    }
    EXPECT_FALSE(state_.reply_timer_armed) << c.name;
  }
  EXPECT_TRUE(SentFrames().empty());
}

TEST_F(FirmwareTransferTest, UnansweredWriteReportsItsFailureCode) {
  state_.firmware_path = MakeImage(0x100000);
  state_.firmware_part = 1;
  state_.send_size_limit = 0x10F010;
  state_.device_name = "X-Series 8";
  state_.failure_code = 6;
  const std::pair<const char*, std::function<bool()>> writes[] = {
      {"whole",
       [this] {
         ExpectFramesFor(9, 0x100000);
         return WriteFirmwareWhole(ctx_);
       }},
      {"piece",
       [this] {
         uint16_t last = 0;
         state_.piece_state = 0;
         ExpectFramesFor(11, 0x100000);
         return WriteFirmwarePiece(ctx_, last);
       }},
  };
  for (const auto& [name, write] : writes) {
    dialog_.statuses.clear();
    ASSERT_TRUE(write()) << name;
    while (dialog_.statuses.empty()) {
      const auto message = controller_.GetFor(std::chrono::seconds(10));
      ASSERT_TRUE(message) << name << ": no time-out arrived";
      HandleReplyTimeout(ctx_, *message);
    }
    // The single frame's own timer expires too; only the final answer's counts.
    while (const auto message = controller_.GetFor(std::chrono::milliseconds(300))) {
      HandleReplyTimeout(ctx_, *message);
    }
    EXPECT_EQ(dialog_.statuses, std::vector<uint32_t>{6}) << name;
  }
}

}  // namespace
}  // namespace ostrel
