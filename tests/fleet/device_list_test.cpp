// Device lists: what --device and --devices accept, what they refuse, and how they say so.
#include "fleet/device_list.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Passes single addresses and whole list texts to the parsers and checks labels, hardware
// addresses and error texts. A refusal shows as an error together with an empty device list, so
// one bad line discards the good ones before it. Parsed devices then go to FindDuplicate, which
// compares them with the default port already filled in.
struct AddressPortCase {
  const char* spec;
  const char* label;  // nullptr: refused
};

TEST(DeviceAddressPort, AcceptsAddressWithOptionalPortAndRefusesTheRest) {
  const AddressPortCase cases[] = {
      {"127.0.0.1", "127.0.0.1:12302"},
      {"127.0.0.1:4000", "127.0.0.1:4000"},
      {" 10.1.2.3:65535 ", "10.1.2.3:65535"},
      {"010.001.002.003", "10.1.2.3:12302"},
      {"0.0.0.0:1", nullptr},
      {"255.255.255.255", nullptr},
      {"224.0.0.1", nullptr},
      {"239.1.2.3:4000", nullptr},
      {"127.0.0.1:0", nullptr},
      {"127.0.0.1:65536", nullptr},
      {"127.0.0.1:", nullptr},
      {"127.0.0.1:12a", nullptr},
      {"127.0.0.256", nullptr},
      {"127.0.0", nullptr},
      {"127.0.0.1.5", nullptr},
      {"127..0.1", nullptr},
      {"1270.0.0.1", nullptr},
      {"-1.0.0.1", nullptr},
      {"+1.0.0.1", nullptr},
      {"device.local", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    const auto result = ParseDeviceAddressPort(c.spec, 12302);
    if (c.label == nullptr) {
      EXPECT_TRUE(result.devices.empty());
      EXPECT_FALSE(result.error.empty());
    } else {
      // Asserted rather than expected, since the next line reads devices[0].
      ASSERT_EQ(result.devices.size(), 1u) << result.error;
      EXPECT_EQ(result.devices[0].Label(), c.label);
      EXPECT_TRUE(result.error.empty());
    }
  }
}

TEST(DeviceList, ReadsDevicesWithPortsAndHardwareAddressesSkippingCommentsAndBlanks) {
  // Seven lines give four devices. The text mixes both line endings, trailing comments, upper and
  // lower case hex digits and both separators, and its last line has no newline.
  const auto result = ParseDeviceList(
      "# studio A\n"
      "\n"
      "127.0.0.2\n"
      "   127.0.0.3:4000   00-1d-c1-0e-32-4B  # the rack one\r\n"
      "127.0.0.4 02:11:22:33:44:55\n"
      "\t\n"
      "127.0.0.5:12",
      "fleet.txt", 12302);
  ASSERT_TRUE(result.error.empty()) << result.error;
  ASSERT_EQ(result.devices.size(), 4u);
  EXPECT_EQ(result.devices[0].Label(), "127.0.0.2:12302");
  EXPECT_FALSE(result.devices[0].hardware_address);
  EXPECT_EQ(result.devices[1].Label(), "127.0.0.3:4000");
  // Six bytes are given and eight are stored: the address comes first and the last two bytes stay
  // zero.
  EXPECT_EQ(result.devices[1].hardware_address,
            (std::array<uint8_t, 8>{0x00, 0x1d, 0xc1, 0x0e, 0x32, 0x4b, 0, 0}));
  EXPECT_EQ(result.devices[2].hardware_address,
            (std::array<uint8_t, 8>{0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0}));
  EXPECT_EQ(result.devices[3].Label(), "127.0.0.5:12");
}

TEST(DeviceList, RefusesTheWholeListNamingTheFirstBadLine) {
  struct Case {
    const char* text;
    const char* error_start;
  };
  const Case cases[] = {
      {"127.0.0.1\nnot-an-address\n", "f.txt:2: "},
      {"# c\n\n127.0.0.1 00-11-22-33-44\n", "f.txt:3: "},
      {"127.0.0.1 00-11-22-33-44-5g\n", "f.txt:1: "},
      {"127.0.0.1 00-11-22:33-44-55\n", "f.txt:1: "},
      {"127.0.0.1 00-11-22-33-44-55 extra\n", "f.txt:1: "},
      {"127.0.0.1:99999\n", "f.txt:1: "},
      // An address no device can have says why.
      {"127.0.0.1\n224.0.0.5:4000\n", "f.txt:2: \"224.0.0.5\" is a multicast address"},
      {"0.0.0.0\n", "f.txt:1: \"0.0.0.0\" is the unspecified address"},
      {"255.255.255.255 00-11-22-33-44-55\n", "f.txt:1: \"255.255.255.255\" is the broadcast"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = ParseDeviceList(c.text, "f.txt", 12302);
    EXPECT_TRUE(result.devices.empty());
    // rfind from position 0 can match only at the start, so this is a prefix test and the rest of
    // the message stays free.
    EXPECT_EQ(result.error.rfind(c.error_start, 0), 0u) << result.error;
  }
}

// As a Windows editor saves it: a byte-order mark first, no part of the first address. One
// anywhere else is a character of the line, and refused.
TEST(DeviceList, SkipsAByteOrderMarkAtTheStartOnly) {
  // The mark is a literal of its own because a hex escape takes every hex digit that follows:
  // joined to the address, \xBF would swallow the 127.
  const auto saved = ParseDeviceList(
      "\xEF\xBB\xBF"
      "127.0.0.2\r\n127.0.0.3:4000\r\n",
      "f.txt", 12302);
  ASSERT_TRUE(saved.error.empty()) << saved.error;
  ASSERT_EQ(saved.devices.size(), 2u);
  EXPECT_EQ(saved.devices[0].Label(), "127.0.0.2:12302");
  const auto inside = ParseDeviceList(
      "127.0.0.2\n\xEF\xBB\xBF"
      "127.0.0.3\n",
      "f.txt", 12302);
  EXPECT_EQ(inside.error.rfind("f.txt:2: ", 0), 0u) << inside.error;
}

// No devices and no error: a caller can tell an empty list from a refused one only by the error
// text.
TEST(DeviceList, AnEmptyFileListsNoDevice) {
  const auto result = ParseDeviceList("# nothing yet\n\n", "f.txt", 12302);
  EXPECT_TRUE(result.error.empty());
  EXPECT_TRUE(result.devices.empty());
}

TEST(DeviceList, FindsADeviceListedTwiceByAddressAndPort) {
  const auto a = ParseDeviceAddressPort("127.0.0.1", 12302).devices[0];
  // Names the default port outright, so it must equal the device parsed without one.
  const auto same = ParseDeviceAddressPort("127.0.0.1:12302", 12302).devices[0];
  const auto other_port = ParseDeviceAddressPort("127.0.0.1:12303", 12302).devices[0];
  const auto other_address = ParseDeviceAddressPort("127.0.0.2", 12302).devices[0];
  // Sharing only the address or only the port makes no duplicate. When both agree, the label of
  // the repeated device comes back, and an empty string means there is none.
  EXPECT_EQ(FindDuplicate({a, other_port, other_address}), "");
  EXPECT_EQ(FindDuplicate({a, other_port, same}), "127.0.0.1:12302");
  EXPECT_EQ(FindDuplicate({}), "");
}

}  // namespace
}  // namespace ostrel
