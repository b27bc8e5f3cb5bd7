// SHA-256 (FIPS 180-4) of a firmware file's bytes, for the record of which file went where.
//
// A small implementation of its own rather than a crypto library: the command line is also
// to be built for Windows with MinGW, where Debian ships no crypto library to link, and a
// record needs nothing but the digest. It is checked against the standard's known answers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace ostrel {

class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256();
  void Add(std::span<const uint8_t> bytes);
  // Ends the message; the object must not be added to afterwards.
  Digest Finish();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t length_ = 0;  // bytes added
};

Sha256::Digest Sha256Of(std::span<const uint8_t> bytes);
// Lower-case hexadecimal, 64 digits.
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace ostrel
