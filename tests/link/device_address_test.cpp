// Addresses, ports and hardware addresses as text: exactly one device, or refused; never the
// arithmetic that turns a typo into another host.
#include "link/device_address.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// The first number goes into the top byte, so Dotted(127, 0, 0, 1) is 0x7F000001. Arguments must
// be at most 255, or their bits would spill into the number to the left.
constexpr uint32_t Dotted(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

TEST(StrictAddress, FourNumbersOfZeroTo255AndNothingElse) {
  struct Case {
    const char* text;
    std::optional<uint32_t> address;
  } cases[] = {
      {"192.168.0.2", Dotted(192, 168, 0, 2)},
      {" 127.000.0.001\t", Dotted(127, 0, 0, 1)},  // leading zeros and blanks around
      {"0000010.0.0.1", Dotted(10, 0, 0, 1)},
      {"255.255.255.255", Dotted(255, 255, 255, 255)},
      // Each of these would land on another host if read part by part like atoi.
      {"300.1.1.1", std::nullopt},
      {"1.2.3.300", std::nullopt},
      {"256.0.0.1", std::nullopt},
      {"2130706433", std::nullopt},
      {"localhost", std::nullopt},
      {"10.0.1", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"-1.0.0.0", std::nullopt},
      {"+1.0.0.0", std::nullopt},
      {"127.0.0.1x", std::nullopt},
      {"127. 0.0.1", std::nullopt},
      {"0x7f.0.0.1", std::nullopt},
      {"127..0.1", std::nullopt},
      {"99999999999.1.1.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseStrictAddress(c.text), c.address) << c.text;
}

// The values just above the range show why it must be checked before narrowing to 16 bits: 65537
// would become port 1 and 70000 port 4464. Port 0 is refused in this spelling.
TEST(StrictPort, DecimalOneTo65535) {
  struct Case {
    const char* text;
    std::optional<uint16_t> port;
  } cases[] = {{"12302", 12302},        {" 00080 ", 80},
               {"65535", 65535},        {"1", 1},
               {"0", std::nullopt},     {"65536", std::nullopt},
               {"65537", std::nullopt}, {"70000", std::nullopt},
               {"-1", std::nullopt},    {"+80", std::nullopt},
               {"80x", std::nullopt},   {"abc", std::nullopt},
               {"", std::nullopt},      {"1 2", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseStrictPort(c.text), c.port) << c.text;
}

// The separator may be '-' or ':' but has to be the same throughout, and blanks around the text
// are not dropped as they are for addresses and ports. "1-02-03-04-05-066" has the 17 characters
// of a well-formed address, so checking the length alone is not enough.
TEST(StrictHardwareAddress, SixHexPairsJoinedByOneSeparator) {
  const auto parsed = ParseStrictHardwareAddress("00-1D-c1-0e-32-4b");
  ASSERT_TRUE(parsed);
  // The result has eight bytes: the six pairs in order, then two that stay zero.
  EXPECT_EQ(*parsed, (std::array<uint8_t, 8>{0x00, 0x1d, 0xc1, 0x0e, 0x32, 0x4b, 0, 0}));
  EXPECT_TRUE(ParseStrictHardwareAddress("02:11:22:33:44:55"));
  for (const char* refused : {"1-2-3", "01-02-03", "01-02-03-04-05-06-07", "01-02:03-04-05-06",
                              "0g-02-03-04-05-06", "1-02-03-04-05-066", " 01-02-03-04-05-06", ""}) {
    EXPECT_FALSE(ParseStrictHardwareAddress(refused)) << refused;
  }
}

// The simulator's command line keeps its own spelling: the address as the system reads it, a
// port that may be 0 or hexadecimal, and hardware address groups of one digit. Each row is read
// in both spellings, so that a change to one cannot pass for the other.
TEST(SimulatorSpelling, DiffersFromTheOperatorsOnlyWhereItAlwaysHas) {
  constexpr auto kSim = AddressSpelling::kSimulator;
  // For addresses the simulator's spelling is the narrower one: leading zeros and surrounding
  // blanks, which the operator's spelling allows, are refused.
  const struct {
    const char* text;
    std::optional<uint32_t> operator_address;
    std::optional<uint32_t> simulator_address;
  } addresses[] = {
      {"127.0.0.1", Dotted(127, 0, 0, 1), Dotted(127, 0, 0, 1)},
      {"0.0.0.0", 0, 0},
      {"127.000.0.1", Dotted(127, 0, 0, 1), std::nullopt},
      {"127.0.0.01", Dotted(127, 0, 0, 1), std::nullopt},
      {" 127.0.0.1", Dotted(127, 0, 0, 1), std::nullopt},
      {"127.0.0.1 ", Dotted(127, 0, 0, 1), std::nullopt},
      {"127.0.0.256", std::nullopt, std::nullopt},
      {"127.0.1", std::nullopt, std::nullopt},
      {"localhost", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : addresses) {
    EXPECT_EQ(ParseStrictAddress(c.text), c.operator_address) << c.text;
    EXPECT_EQ(ParseStrictAddress(c.text, kSim), c.simulator_address) << c.text;
  }
  // For ports the simulator takes 0 and hexadecimal but no blanks. 0x300e is 12302, the port of
  // the first row, and "012302" shows that a leading zero alone does not switch to octal. The
  // upper bound of 65535 holds in hexadecimal too.
  const struct {
    const char* text;
    std::optional<uint16_t> operator_port;
    std::optional<uint16_t> simulator_port;
  } ports[] = {
      {"12302", 12302, 12302},
      {"012302", 12302, 12302},
      {"0", std::nullopt, 0},
      {"0x300e", std::nullopt, 0x300e},
      {"0X10", std::nullopt, 16},
      {" 80", 80, std::nullopt},
      {"65536", std::nullopt, std::nullopt},
      {"0x10000", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"0x", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : ports) {
    EXPECT_EQ(ParseStrictPort(c.text), c.operator_port) << c.text;
    EXPECT_EQ(ParseStrictPort(c.text, kSim), c.simulator_port) << c.text;
  }
  // The simulator accepts groups of one or two digits and a mixture of separators. Both spellings
  // refuse empty groups, groups of three digits and any count other than six.
  const struct {
    const char* text;
    bool operator_takes;
    bool simulator_takes;
  } hardware[] = {
      {"00-1d-c1-0e-32-4b", true, true},      {"a:b:c:d:e:f", false, true},
      {"01-02:03-04-05-06", false, true},     {"ff-ff-ff-ff-ff", false, false},
      {"ff-ff-ff-ff-ff-ff-ff", false, false}, {"fff-ff-ff-ff-ff-ff", false, false},
      {"gg-ff-ff-ff-ff-ff", false, false},    {"ff--ff-ff-ff-ff", false, false},
  };
  for (const auto& c : hardware) {
    EXPECT_EQ(ParseStrictHardwareAddress(c.text).has_value(), c.operator_takes) << c.text;
    EXPECT_EQ(ParseStrictHardwareAddress(c.text, kSim).has_value(), c.simulator_takes) << c.text;
  }
  // A single digit fills the low half of its byte, so "a" is 0x0a and not 0xa0.
  EXPECT_EQ(ParseStrictHardwareAddress("a:b:c:d:e:f", kSim),
            (std::array<uint8_t, 8>{0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0, 0}));
}

// Splitting does not judge either half. A second colon stays in the port text, and a missing port
// is kept apart from an empty one: without a colon the port is absent, after a trailing colon it
// is the empty text, which ParseStrictPort refuses.
TEST(AddressPortText, CutAtTheFirstColon) {
  const auto both = SplitAddressPort("127.0.0.1:5:6");
  EXPECT_EQ(both.address, "127.0.0.1");
  EXPECT_EQ(both.port, "5:6");
  const auto alone = SplitAddressPort("127.0.0.1");
  EXPECT_EQ(alone.address, "127.0.0.1");
  EXPECT_FALSE(alone.port);
  EXPECT_EQ(SplitAddressPort("127.0.0.1:").port, "");
}

TEST(DottedAddress, FourDecimalNumbersWithoutLeadingZeros) {
  EXPECT_EQ(DottedAddress(Dotted(10, 0, 20, 255)), "10.0.20.255");
  EXPECT_EQ(DottedAddress(0), "0.0.0.0");
  // The written form is read back in the simulator's spelling because that one refuses leading
  // zeros, so a padded number would fail here.
  EXPECT_EQ(ParseStrictAddress(DottedAddress(Dotted(192, 168, 0, 2)), AddressSpelling::kSimulator),
            Dotted(192, 168, 0, 2));
}

TEST(NoDeviceAt, TheUnspecifiedBroadcastAndMulticastAddressesWithTheirReasons) {
  EXPECT_NE(WhyNoDeviceAt(0).find("unspecified"), std::string_view::npos);
  EXPECT_NE(WhyNoDeviceAt(Dotted(255, 255, 255, 255)).find("broadcast"), std::string_view::npos);
  for (const uint32_t multicast : {Dotted(224, 0, 0, 1), Dotted(239, 255, 255, 255)}) {
    EXPECT_NE(WhyNoDeviceAt(multicast).find("multicast"), std::string_view::npos);
  }
  for (const uint32_t device : {Dotted(127, 0, 0, 1), Dotted(192, 168, 0, 2), Dotted(223, 1, 1, 1),
                                Dotted(240, 0, 0, 1), Dotted(0, 0, 0, 1)}) {
    EXPECT_TRUE(WhyNoDeviceAt(device).empty()) << device;
  }
}

}  // namespace
}  // namespace ostrel
