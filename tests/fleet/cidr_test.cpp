// Scan ranges: which addresses a range holds and which ranges are refused.
#include "fleet/cidr.h"

#include <gtest/gtest.h>

#include "fleet/device_list.h"

namespace ostrel {
namespace {

// Gives ExpandCidr good and bad range texts and checks that it returns either a gapless ascending
// run of addresses with no error, or an error with no addresses.
TEST(Cidr, ExpandsRangesToEveryAddress) {
  struct Case {
    const char* text;
    size_t count;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"127.0.0.8/29", 8, "127.0.0.8", "127.0.0.15"},
      {"127.0.0.13/29", 8, "127.0.0.8", "127.0.0.15"},  // host bits ignored
      {"127.0.0.5", 1, "127.0.0.5", "127.0.0.5"},
      {"127.0.0.5/32", 1, "127.0.0.5", "127.0.0.5"},
      {"10.0.0.0/31", 2, "10.0.0.0", "10.0.0.1"},
      {"10.0.0.0/20", 4096, "10.0.0.0", "10.0.15.255"},
      {"255.255.255.255/30", 4, "255.255.255.252", "255.255.255.255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = ExpandCidr(c.text);
    ASSERT_TRUE(result.error.empty()) << result.error;
    ASSERT_EQ(result.addresses.size(), c.count);
    EXPECT_EQ(DottedAddress(result.addresses.front()), c.first);
    EXPECT_EQ(DottedAddress(result.addresses.back()), c.last);
    for (size_t i = 1; i < result.addresses.size(); ++i) {
      ASSERT_EQ(result.addresses[i], result.addresses[i - 1] + 1);
    }
  }
}

// A /19 would hold 8192 addresses, twice the limit, and its message has to name that limit. A
// prefix length with a leading zero, such as 024, is refused too.
TEST(Cidr, RefusesMalformedAndTooLargeRanges) {
  const char* cases[] = {"10.0.0.0/19", "0.0.0.0/0",   "10.0.0.0/33", "10.0.0.0/",
                         "10.0.0.0/-1", "10.0.0.0/2x", "10.0.0/24",   "",
                         "/24",         "10.0.0.0/024"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const auto result = ExpandCidr(text);
    EXPECT_TRUE(result.addresses.empty());
    EXPECT_FALSE(result.error.empty());
  }
  EXPECT_NE(ExpandCidr("10.0.0.0/19").error.find("4096"), std::string::npos);
}

}  // namespace
}  // namespace ostrel
