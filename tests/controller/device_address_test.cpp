// The dotted address and the port text as the engine converts them for the socket.
#include "controller/device_address.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

constexpr uint32_t Dotted(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

TEST(DeviceAddress, PartsAreReadLikeAtoiAndNeitherLimitedNorMasked) {
  struct Case {
    const char* text;
    uint32_t address;
  } cases[] = {
      {"192.168.0.2", Dotted(192, 168, 0, 2)},
      {"10.0.1", Dotted(10, 0, 1, 0)},
      {"1.2.3.300", Dotted(1, 2, 4, 44)},  // the excess carries into the next part
      {"1.2.3.4.5", Dotted(1, 2, 3, 4)},
      {"abc", 0},
      {"", 0},
      {" 127 . 0x1.2junk.3", Dotted(127, 0, 2, 3)},
      {"-1.0.0.0", Dotted(255, 0, 0, 0)},
      {"256.0.0.1", 1},  // wraps modulo 2^32
      {"99999999999.1.1.1", Dotted(255, 1, 1, 1)},  // 99999999999 wraps to 0x4876E7FF
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDeviceAddress(c.text), c.address) << c.text;
}

TEST(DevicePort, LowSixteenBitsOfTheDecimalText) {
  struct Case {
    const char* text;
    uint16_t port;
  } cases[] = {{"12302", 12302}, {"70000", 4464}, {" 80x", 80}, {"x", 0}, {"-1", 65535}};
  for (const auto& c : cases) EXPECT_EQ(ParseDevicePort(c.text), c.port) << c.text;
}

}  // namespace
}  // namespace ostrel
