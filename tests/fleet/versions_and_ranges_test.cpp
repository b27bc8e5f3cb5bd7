// The fleet layer's pieces the window leans on: version order, address ranges written either
// way, and device lists written back in the --devices format.
#include <gtest/gtest.h>

#include "fleet/cidr.h"
#include "fleet/device_list.h"
#include "fleet/versions.h"

namespace ostrel {
namespace {

// Feeds the version, range and list functions literal inputs and checks what they return, with no
// device or window involved. The range and list parsers report trouble as an error text that is
// empty on success. The version cases also hold the ordering to the equality test used for
// skipping, so the two cannot drift apart.
TEST(CompareVersions, OrdersByNumbersAndAgreesWithSkipCurrent) {
  EXPECT_EQ(CompareVersions("V3.002", "V3.002 "), VersionOrder::kSame);
  EXPECT_EQ(CompareVersions(" V3.002\0", "V3.002"), VersionOrder::kSame);
  EXPECT_EQ(CompareVersions("V2.105", "V3.002 "), VersionOrder::kOlder);
  EXPECT_EQ(CompareVersions("V3.001", "V3.002"), VersionOrder::kOlder);
  EXPECT_EQ(CompareVersions("V3.010", "V3.002"), VersionOrder::kNewer);
  // Numbers decide, not characters: as plain text "V10.000" would sort before "V9.999".
  EXPECT_EQ(CompareVersions("V10.000", "V9.999"), VersionOrder::kNewer);
  EXPECT_EQ(CompareVersions("R3.002", "V3.002"), VersionOrder::kUnordered);
  EXPECT_EQ(CompareVersions("Unknown", "V3.002"), VersionOrder::kUnordered);
  EXPECT_EQ(CompareVersions("", "V3.002"), VersionOrder::kUnordered);
  // Both read as 3 and 2, yet the texts differ, so the pair is neither the same nor ordered.
  EXPECT_EQ(CompareVersions("V3.2", "V3.002"), VersionOrder::kUnordered);
  EXPECT_EQ(CompareVersions("V3..2", "V3.002"), VersionOrder::kUnordered);
  // kSame exactly where --skip-current skips.
  for (const char* device : {"V3.002", "V3.002  ", "V3.001", "", "v3.002"}) {
    EXPECT_EQ(CompareVersions(device, "V3.002 ") == VersionOrder::kSame,
              ShowsSameVersion(device, "V3.002 "))
        << device;
  }
}

TEST(CompareVersions, OnlyTextsOfOneShapeAndPrefixAreComparable) {
  EXPECT_TRUE(VersionsComparable("V2.105 ", "V3.002 "));
  // A looser test than the ordering: this pair is comparable although CompareVersions answers
  // kUnordered for it.
  EXPECT_TRUE(VersionsComparable("V3.2", "V3.002"));
  EXPECT_FALSE(VersionsComparable("V2.105", "R2.105"));
  EXPECT_FALSE(VersionsComparable("V2.105", "Unknown"));
  EXPECT_FALSE(VersionsComparable("V2.105", "Xab12"));
  EXPECT_FALSE(VersionsComparable("", "V3.002"));
}

TEST(ExpandAddressRange, TakesCidrAndFirstToLast) {
  auto range = ExpandAddressRange("127.0.0.8/30");
  EXPECT_EQ(range.error, "");
  EXPECT_EQ(range.addresses,
            (std::vector<uint32_t>{0x7F000008, 0x7F000009, 0x7F00000A, 0x7F00000B}));
  range = ExpandAddressRange(" 127.0.0.250 - 127.0.1.2 ");
  EXPECT_EQ(range.error, "");
  // Both ends count: .250 to .255 gives six addresses, 1.0 to 1.2 three more.
  EXPECT_EQ(range.addresses.size(), 9u);
  EXPECT_EQ(range.addresses.front(), 0x7F0000FAu);
  // The escaped bytes are a UTF-8 en dash. The literal is split because a hex escape would swallow
  // the digits of "127" too.
  range = ExpandAddressRange(
      "127.0.0.1\xE2\x80\x93"
      "127.0.0.3");
  EXPECT_EQ(range.addresses.size(), 3u);
  EXPECT_NE(ExpandAddressRange("127.0.0.3-127.0.0.1").error, "");
  // 65,537 addresses, one more than a /16 holds.
  EXPECT_NE(ExpandAddressRange("10.0.0.0-10.1.0.0").error, "");  // more than a scan takes
  EXPECT_NE(ExpandAddressRange("10.0.0.x-10.0.0.4").error, "");
  EXPECT_EQ(ExpandAddressRange("10.0.0.7").addresses.size(), 1u);
}

TEST(FormatDeviceList, ReadsBackAsTheSameList) {
  std::vector<DeviceTarget> devices{
      {0x7F000001, 12302, std::nullopt},
      {0x0A000015, 40000, std::array<uint8_t, 8>{0x00, 0x1d, 0xc1, 0x0e, 0x32, 0x4b}}};
  const std::string text = FormatDeviceList(devices, {"a comment"});
  EXPECT_EQ(text, "# a comment\n127.0.0.1:12302\n10.0.0.21:40000 00-1d-c1-0e-32-4b\n");
  const auto read = ParseDeviceList(text, "list", 1);
  EXPECT_EQ(read.error, "");
  // The comment line is dropped on reading, and the absent hardware address stays absent.
  EXPECT_EQ(read.devices, devices);
}

}  // namespace
}  // namespace ostrel
