// Firmware image rules on input-derived files and numbers: the version text, the inspection of
// a (sparse) file of any size, and the piece layout, which never leaves the image.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "image/firmware_image.h"
#include "image/piece_layout.h"

namespace {

constexpr std::array<uint64_t, 6> kAcceptedSizes{0x100000, 0x200000, 0x300000,
                                                 0x400000, 0x620000, 0x700000};
constexpr uint32_t kVersionBack = 245;
constexpr uint32_t kProductBack = 225;

// Reads input numbers from the front, zero once the input runs out.
class Numbers {
 public:
  explicit Numbers(std::span<const uint8_t> input) : input_(input) {}
  template <typename T>
  T Take() {
    T value{};
    const size_t n = std::min(sizeof(T), input_.size());
    std::memcpy(&value, input_.data(), n);
    input_ = input_.subspan(n);
    return value;
  }
  std::span<const uint8_t> Rest() const { return input_; }

 private:
  std::span<const uint8_t> input_;
};

// One scratch file for the whole run, in memory and reached by a path like any file;
// ftruncate makes a file of any size without writing it.
class ScratchFile {
 public:
  ScratchFile() : fd_(memfd_create("ostrel-image", MFD_CLOEXEC)) {
    if (fd_ < 0) {
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~ScratchFile() { close(fd_); }
  void Fill(uint64_t size, uint64_t at, std::span<const uint8_t> bytes) {
    if (ftruncate(fd_, 0) != 0 || ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      std::abort();
    }
    const size_t n =
        at < size ? static_cast<size_t>(std::min<uint64_t>(bytes.size(), size - at)) : 0;
    if (n > 0 && pwrite(fd_, bytes.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) {
      std::abort();
    }
  }
  std::array<uint8_t, 16> BytesAt(uint64_t at) const {
    std::array<uint8_t, 16> bytes{};
    if (pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at)) < 0) {
      std::abort();
    }
    return bytes;
  }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

void CheckVersionText(std::span<const uint8_t, 5> version) {
  const std::string text = ostrel::FormatVersionText(version);
  if (text != "Unknown" && text.size() != 5 && text.size() != 7) {
    std::abort();
  }
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) {
    std::abort();
  }
}

void CheckInspection(ScratchFile& file, Numbers& numbers) {
  const uint8_t choice = numbers.Take<uint8_t>();
  const ostrel::FirmwarePart part =
      ostrel::kFirmwareParts[numbers.Take<uint8_t>() % ostrel::kFirmwareParts.size()];
  // Mostly an accepted size, sometimes one next to it or any small one.
  uint64_t size = kAcceptedSizes[choice % kAcceptedSizes.size()];
  if (choice & 0x40) {
    size = (choice & 0x80) ? size + 1 : size - 1;
  } else if ((choice & 0x30) == 0x30) {
    size = numbers.Take<uint16_t>();
  }
  const uint32_t placed_back = numbers.Take<uint16_t>() % 512;
  const auto payload = numbers.Rest();
  const uint32_t limit = part == ostrel::FirmwarePart::kBoot ? 0xE0000 : 0x10F010;
  const uint64_t image_end = std::min<uint64_t>(size, size == 0x100000 ? size : limit);
  file.Fill(size, size > placed_back ? image_end - std::min<uint64_t>(placed_back, image_end) : 0,
            payload);

  const auto info = ostrel::InspectImageFile(file.path(), part);
  const auto expected_limit = ostrel::SendSizeLimitFor(size, part);
  if (info.has_value() != expected_limit.has_value()) {
    std::abort();
  }
  if (!info) {
    return;
  }
  if (info->send_size_limit != *expected_limit || info->product_name.size() > 14) {
    std::abort();
  }
  const uint32_t e = ostrel::ImageLength(size, *expected_limit);
  const auto version = file.BytesAt(e - kVersionBack);
  if (info->version_text != ostrel::FormatVersionText(std::span(version).first<5>())) {
    std::abort();
  }
  const auto product = file.BytesAt(e - kProductBack);
  const auto shown = std::span(product).first(14);
  const auto end = std::find(shown.begin(), shown.end(), uint8_t{0});
  if (info->product_name != std::string(shown.begin(), end)) {
    std::abort();
  }
}

void CheckPieces(Numbers& numbers) {
  const uint64_t file_size = numbers.Take<uint64_t>();
  const uint32_t limit = numbers.Take<uint32_t>();
  const int16_t state = numbers.Take<int16_t>();
  const uint8_t model = numbers.Take<uint8_t>();
  (void)ostrel::SendSizeLimitFor(
      file_size, ostrel::kFirmwareParts[numbers.Take<uint8_t>() % ostrel::kFirmwareParts.size()]);

  const uint32_t e = ostrel::ImageLength(file_size, limit);
  if (e > file_size || (limit != 0 && e > limit)) {
    std::abort();
  }
  std::optional<std::string> name;
  if (model % 3 == 1) {
    name = "Q-Family-8";
  } else if (model % 3 == 2) {
    name = "Vexo32-K";
  }
  const auto inside = [e](const ostrel::Piece& piece) {
    return piece.length > 0 && uint64_t{piece.offset} + piece.length <= e;
  };
  if (const auto piece = ostrel::NextPiece(state, e, name); piece && !inside(*piece)) {
    std::abort();
  }
  // A whole run from piece 0 ends. The six pieces follow one another without overlap; the
  // two-piece layout of an image under 0x200000 bytes (which the piece decision never sends
  // in pieces) sends its tail twice, as its table says.
  const bool two_pieces = model % 3 == 1;
  uint64_t covered = 0;
  int16_t at = 0;
  for (int step = 0; step < 8; ++step) {
    const auto piece = ostrel::NextPiece(at, e, name);
    if (!piece) {
      return;
    }
    if (!inside(*piece) || (!two_pieces && piece->offset < covered)) {
      std::abort();
    }
    covered = uint64_t{piece->offset} + piece->length;
    if (piece->last) {
      return;
    }
    at = piece->next_state;
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchFile file;
  const std::span<const uint8_t> input(data, size);

  std::array<uint8_t, 5> version{};
  std::copy_n(input.begin(), std::min<size_t>(5, size), version.begin());
  CheckVersionText(version);

  Numbers pieces(input);
  CheckPieces(pieces);
  Numbers inspection(input);
  CheckInspection(file, inspection);
  return 0;
}
