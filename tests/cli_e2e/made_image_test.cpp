// The simulator's image maker, as an operator uses it to try the program out: what it writes,
// the command line's inspection accepts as the part, version and product asked for; what it
// cannot make, it refuses without leaving a file.
#include <filesystem>

#include "cli_e2e/cli_site.h"

namespace ostrel {
namespace {

using support::CliProcess;
using support::json;

class MadeImage : public support::CliSite {
 protected:
  int MakeImage(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--make-image"};
    all.insert(all.end(), args.begin(), args.end());
    CliProcess maker(OSTREL_DEVSIM_PATH, all, dir_.path());
    return maker.Wait().value_or(-1);
  }
};

TEST_F(MadeImage, IsAcceptedByInspectWithItsVersionAndProduct) {
  struct Case {
    std::string part;
    std::string size;
    uint64_t bytes;
  };
  const Case cases[] = {{"boot", "2MiB", 0x200000}, {"program", "0x400000", 0x400000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    const std::string file = dir_.File(c.part + ".bin");
    ASSERT_EQ(MakeImage({file, "--part", c.part, "--size", c.size, "--version", "V4.010",
                         "--product", "Vexo16-A"}),
              0);
    auto inspect = RunAsIs({"inspect", file, "--part", c.part, "--json"});
    ASSERT_EQ(inspect->Wait(), 0) << inspect->Err();
    const json event = json::parse(inspect->Out());
    EXPECT_EQ(event["accepted"], true);
    EXPECT_EQ(event["size"], c.bytes);
    EXPECT_EQ(event["product"], "Vexo16-A");
    EXPECT_NE(event["version"].get<std::string>().find("V4.010"), std::string::npos);
  }
}

TEST_F(MadeImage, WhatCannotBeMadeLeavesNoFile) {
  const std::string file = dir_.File("refused.bin");
  EXPECT_EQ(MakeImage({file, "--size", "12345"}), 2);
  EXPECT_EQ(MakeImage({file, "--version", "3.2"}), 2);
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace ostrel
