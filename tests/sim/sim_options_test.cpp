// The simulator's command line, fault matching, stored file names and JSON text.
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sim/firmware_store.h"
#include "sim/fleet_layout.h"
#include "sim/request_log.h"

namespace ostrel {
namespace {

// Drives the simulator's command line parser with literal argument lists and checks the options,
// device list, help flag and error text that come back. Values pass through one parse: the shared
// options are read first in the result, then the per-device copies that listen addresses, device
// counts, models and fault limits produce. Fault rules gathered by the parser are read back
// through FindFault, with a request number and the count of that request so far, and the same
// lookup is also tested on hand-made rules. The last tests cover pure text helpers that turn names
// or bytes from outside into file names and log text. No test shares state with another.
ParsedCommandLine Parse(std::vector<std::string_view> args) { return ParseCommandLine(args); }

TEST(ParseCommandLine, DefaultsDescribeTheStandardDevice) {
  const ParsedCommandLine parsed = Parse({});
  // Fatal on failure, because the lines below dereference the options, which are absent when
  // parsing fails.
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(parsed.options->listen_address, "127.0.0.1");
  EXPECT_EQ(parsed.options->port, 12302);
  // With no --mac given the device address is all ones, the broadcast value of a hardware address.
  EXPECT_EQ(parsed.options->device_address, (HardwareAddress{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
  EXPECT_EQ(parsed.options->device_name, "Vexo32-K");
  EXPECT_EQ(parsed.options->versions.at("PVER"), "V2.105");
}

TEST(ParseCommandLine, ReadsEveryOption) {
  // Mixes the two spellings on purpose: the value may be the next argument, or follow an equals
  // sign in the same one. Flags such as --byte-by-byte take no value, so the argument after them
  // must be read as a new option.
  const ParsedCommandLine parsed = Parse({"--listen",
                                          "127.0.0.1:0",
                                          "--mac=01-02-03-0a-0B-ff",
                                          "--device-mac",
                                          "a:b:c:d:e:f",
                                          "--name",
                                          "Q-Family X",
                                          "--version",
                                          "BVER=R0.105",
                                          "--out",
                                          "/tmp/x",
                                          "--log",
                                          "/tmp/x.jsonl",
                                          "--result",
                                          "5=0x800000FF",
                                          "--result",
                                          "REQ_WRITE_FIRMWARE=-2147483126",
                                          "--delay",
                                          "9=250",
                                          "--no-reply",
                                          "6@2",
                                          "--bad-first-item",
                                          "REQ_GET_VERSION",
                                          "--illegal",
                                          "0x16",
                                          "--truncate",
                                          "9=10",
                                          "--close-after-frames",
                                          "7",
                                          "--stop-ack-after",
                                          "12",
                                          "--byte-by-byte",
                                          "--garbage",
                                          "--frame-delay-us",
                                          "2000",
                                          "--frame-jitter-us=500",
                                          "--seed",
                                          "42"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const SimOptions& o = *parsed.options;
  // Port 0 is a legal value here and is kept as 0; with the usual socket rules it lets the system
  // pick a free port.
  EXPECT_EQ(o.port, 0);
  // --mac fills device_address while --device-mac fills own_address, so the two must not be
  // swapped. Hyphens and colons both separate the bytes, letter case does not matter, and a single
  // digit is a whole byte: "a" gives 0x0a.
  EXPECT_EQ(o.device_address, (HardwareAddress{0x01, 0x02, 0x03, 0x0a, 0x0b, 0xff}));
  EXPECT_EQ(o.own_address, (HardwareAddress{0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}));
  EXPECT_EQ(o.device_name, "Q-Family X");
  EXPECT_EQ(o.versions.at("BVER"), "R0.105");
  EXPECT_EQ(o.out_dir, "/tmp/x");
  EXPECT_EQ(o.log_path, "/tmp/x.jsonl");
  EXPECT_EQ(o.close_after_frames, 7u);
  EXPECT_EQ(o.stop_ack_after, 12u);
  EXPECT_TRUE(o.byte_by_byte);
  EXPECT_TRUE(o.garbage);
  EXPECT_EQ(o.frame_delay, std::chrono::microseconds(2000));
  EXPECT_EQ(o.frame_jitter, std::chrono::microseconds(500));
  EXPECT_EQ(o.seed, 42u);
  // A result is a signed 32-bit number that may also be written as its unsigned bit pattern.
  // 0x800000FF does not fit a positive int32_t, so it is stored as the negative number with the
  // same bits.
  EXPECT_EQ(FindFault(o.faults, FaultKind::kResult, 5, 1), int32_t(0x800000FFu));
  // The decimal spelling reaches the same kind of value: -2147483126 is -2147483648 + 522, and 522
  // is 0x20A, hence 0x8000020A. The request was given by name and is found under number 6. Without
  // an @ part the rule holds for the third such request as well.
  EXPECT_EQ(FindFault(o.faults, FaultKind::kResult, 6, 3), int32_t(0x8000020Au));
  EXPECT_EQ(FindFault(o.faults, FaultKind::kDelay, 9, 1), 250);
  // The rule was 6@2, so the first request 6 is answered normally and the second one gets no
  // reply.
  EXPECT_FALSE(FindFault(o.faults, FaultKind::kNoReply, 6, 1));
  EXPECT_TRUE(FindFault(o.faults, FaultKind::kNoReply, 6, 2));
  EXPECT_TRUE(FindFault(o.faults, FaultKind::kBadFirstItem, 8, 1));
  // Request numbers may be hexadecimal: 0x16 is looked up as 22.
  EXPECT_TRUE(FindFault(o.faults, FaultKind::kIllegal, 22, 1));
  EXPECT_EQ(FindFault(o.faults, FaultKind::kTruncate, 9, 4), 10);
  // Truncation was set for request 9 alone; a rule must not leak to a neighbouring request.
  EXPECT_FALSE(FindFault(o.faults, FaultKind::kTruncate, 8, 1));
}

TEST(ParseCommandLine, RefusesBadInputWithAReason) {
  // These three strings are named locals because the table below stores string views. A temporary
  // string would be gone before the loop reads it.
  const std::string long_name(kMaxDeviceText + 1, 'x');
  const std::string too_many = std::to_string(kMaxFleetDevices + 1);
  // Two listen addresses double the device count, so just over half the limit is already too many.
  // With a limit of 10 this gives 6, and 2 x 6 = 12 exceeds it; the rounding down for an odd limit
  // still works, as 9 gives 5 and 2 x 5 = 10.
  const std::string over_half = std::to_string(kMaxFleetDevices / 2 + 1);
  const std::vector<std::vector<std::string_view>> bad{
      {"--bogus"},
      {"--listen"},
      {"--listen", "localhost:12302"},
      {"--listen", "127.0.0.1:65536"},
      {"--listen", "127.0.0.1"},
      {"--listen", "127.0.0.1:"},
      {"--listen", "127.000.0.1:5000"},
      {"--listen", " 127.0.0.1:5000"},
      {"--listen", "127.0.0.1:5000:1"},
      {"--mac", "ff-ff-ff-ff-ff"},
      {"--mac", "ff-ff-ff-ff-ff-ff-ff"},
      {"--mac", "fff-ff-ff-ff-ff-ff"},
      {"--mac", "gg-ff-ff-ff-ff-ff"},
      {"--result", "5"},
      {"--result", "3=1"},
      {"--result", "REQ_NOTHING=1"},
      {"--result", "5=0x100000000"},
      {"--result", "5=-2147483649"},
      {"--result", "5=12abc"},
      {"--no-reply", "6@0"},
      {"--no-reply", "6@"},
      {"--delay", "9=-1"},
      {"--truncate", "9=-1"},
      {"--close-after-frames", "0"},
      {"--devices", "0"},
      {"--devices", too_many},
      {"--listen", "127.0.0.1:65535", "--devices", "2"},
      {"--listen", "127.0.0.1:5000", "--listen", "127.0.0.1:5000"},
      {"--listen", "127.0.0.1:5000", "--devices", "2", "--listen", "127.0.0.1:5001"},
      {"--listen", "127.0.0.1:0", "--devices", over_half, "--listen", "127.0.0.2:0"},
      {"--faulty", "127.0.0.9"},
      {"--faulty", "127.0.0.1:12303"},
      {"--faulty", "somewhere"},
      {"--stop-ack-after", "0"},
      {"--stop-ack-after", "-3"},
      {"--stop-ack-after", "4294967296"},
      {"--byte-by-byte=1"},
      {"--frame-delay-us", "-1"},
      {"--frame-delay-us", "600000001"},
      {"--frame-jitter-us", "1ms"},
      {"--frame-jitter-us"},
      {"--seed", "-1"},
      {"--seed", "9223372036854775808"},
      {"--version", "=V1"},
      {"--version", "pver=V1"},
      {"--name", long_name},
      {"--models", ""},
      {"--models", "Vexo32-K"},
      {"--models", "Vexo32-K:V1.000,"},
      {"--models", "Vexo32-K:V1:000"},
      {"--models", "A-Name-Too-Long-For-A-Product:V1.000"},
      {"--no-store", "--out", "/tmp/x"},
      {"--no-store=1"},
  };
  for (const auto& args : bad) {
    const ParsedCommandLine parsed = Parse(args);
    // The size check guards the one-argument entries such as --bogus, which have no second element
    // to print.
    EXPECT_FALSE(parsed.options) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_FALSE(parsed.error.empty());
  }
}

// Arguments that are not options of this program, or an option without the value it takes,
// are refused with a reason that names them.
TEST(ParseCommandLine, RefusesMalformedArgumentsNamingThem) {
  // The named text is what the message must contain, so a user can tell which of several arguments
  // was refused. For "--seed 3 --listen" it is the last option, whose value is missing, and not
  // the valid one before it.
  const struct {
    std::vector<std::string_view> args;
    std::string_view named;
  } cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"-h"}, "-h"},
      {{"--hel"}, "--hel"},
      {{"--name", "x", "stray"}, "stray"},
      {{"--listen=127.0.0.1:0", "127.0.0.2:0"}, "127.0.0.2:0"},
      {{"--seed", "3", "--listen"}, "--listen"},
      {{"--out="}, "--out"},
      {{"--garbage=yes"}, "garbage"},
      {{"--mac", "zz"}, "--mac"},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine parsed = Parse(c.args);
    EXPECT_FALSE(parsed.options) << c.named;
    // Near misses such as -h and --hel must end as errors and must not be taken for a request for
    // help.
    EXPECT_FALSE(parsed.help) << c.named;
    // Searches for a part of the message, so its wording may change as long as the argument still
    // appears in it.
    EXPECT_NE(parsed.error.find(c.named), std::string::npos) << parsed.error;
  }
}

// A value is taken as it stands even where it looks like an option, as it always was.
TEST(ParseCommandLine, TakesTheNextArgumentAsTheValue) {
  // --name consumes "--help" before it could be seen as an option, which is why help stays false.
  // In the same way "-x" becomes the output directory.
  const ParsedCommandLine parsed = Parse({"--name", "--help", "--out", "-x"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_FALSE(parsed.help);
  EXPECT_EQ(parsed.options->device_name, "--help");
  EXPECT_EQ(parsed.options->out_dir, "-x");
}

// The last of a repeated value counts; every fault given is kept, in order.
TEST(ParseCommandLine, RepeatedOptionsKeepTheirOrder) {
  const ParsedCommandLine parsed = Parse({"--name", "first", "--result", "5=1", "--seed", "4",
                                          "--name=second", "--result", "5@2=2", "--seed", "0x9"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->device_name, "second");
  EXPECT_EQ(parsed.options->seed, 9u);
  // Both rules name request 5. The first one has no count and answers request number one; 5@2
  // comes later and takes over for the second.
  EXPECT_EQ(FindFault(parsed.options->faults, FaultKind::kResult, 5, 1), 1);
  EXPECT_EQ(FindFault(parsed.options->faults, FaultKind::kResult, 5, 2), 2);
}

TEST(ParseCommandLine, PlansEveryDeviceInOrder) {
  const struct {
    std::vector<std::string_view> args;
    std::vector<std::string> expected;  // "ADDR:PORT" of each device
  } cases[] = {
      {{}, {"127.0.0.1:12302"}},
      {{"--listen", "127.0.0.1:12302", "--listen", "127.0.0.2:12302"},
       {"127.0.0.1:12302", "127.0.0.2:12302"}},
      {{"--devices", "3"}, {"127.0.0.1:12302", "127.0.0.1:12303", "127.0.0.1:12304"}},
      {{"--listen", "127.0.0.1:0", "--devices=2"}, {"127.0.0.1:0", "127.0.0.1:0"}},
      {{"--devices", "2", "--listen", "127.0.0.5:7000", "--listen", "127.0.0.6:7000"},
       {"127.0.0.5:7000", "127.0.0.5:7001", "127.0.0.6:7000", "127.0.0.6:7001"}},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine parsed = Parse(c.args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    std::vector<std::string> endpoints;
    for (const SimOptions& device : parsed.devices) {
      endpoints.push_back(device.listen_address + ":" + std::to_string(device.port));
    }
    EXPECT_EQ(endpoints, c.expected);
    // The single options value mirrors the first planned device, so code that reads just one
    // device sees the same endpoint as the list.
    EXPECT_EQ(parsed.options->listen_address, parsed.devices.front().listen_address);
    EXPECT_EQ(parsed.options->port, parsed.devices.front().port);
  }
}

TEST(ParseCommandLine, ModelsAreGivenToTheDevicesInTurn) {
  const ParsedCommandLine parsed =
      Parse({"--listen", "127.0.0.1:5000", "--devices", "4", "--models",
             "Vexo32-K:V1.234,M-Family:V1.000,Q-Family:V2.000"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  ASSERT_EQ(parsed.devices.size(), 4u);
  // Three models are dealt to four devices, so device 3 starts again at the first model (3 mod 3 =
  // 0). A model sets the name and the PVER version together.
  const std::pair<std::string, std::string> expected[] = {{"Vexo32-K", "V1.234"},
                                                          {"M-Family", "V1.000"},
                                                          {"Q-Family", "V2.000"},
                                                          {"Vexo32-K", "V1.234"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(parsed.devices[i].device_name, expected[i].first) << i;
    EXPECT_EQ(parsed.devices[i].versions.at("PVER"), expected[i].second) << i;
    EXPECT_EQ(parsed.devices[i].versions.at("BVER"), "V1.000") << i;  // the others stay
  }
}

TEST(ParseCommandLine, FaultyLimitsEveryFaultToTheDevicesItNames) {
  const ParsedCommandLine parsed = Parse({"--listen",
                                          "127.0.0.1:5000",
                                          "--devices",
                                          "2",
                                          "--listen",
                                          "127.0.0.2:5000",
                                          "--name",
                                          "Shared",
                                          "--result",
                                          "9=5",
                                          "--close-after-frames",
                                          "4",
                                          "--stop-ack-after",
                                          "2",
                                          "--byte-by-byte",
                                          "--garbage",
                                          "--faulty",
                                          "127.0.0.1:5001",
                                          "--faulty",
                                          "127.0.0.2"});
  ASSERT_EQ(parsed.devices.size(), 4u) << parsed.error;
  const bool faulty[] = {false, true, true, true};
  for (size_t i = 0; i < 4; ++i) {
    const SimOptions& device = parsed.devices[i];
    EXPECT_EQ(device.device_name, "Shared");
    EXPECT_EQ(FindFault(device.faults, FaultKind::kResult, 9, 1).has_value(), faulty[i]) << i;
    // A device that is not picked has the count 0, the value that leaves these two faults off; the
    // parser refuses 0 as an argument.
    EXPECT_EQ(device.close_after_frames, faulty[i] ? 4u : 0u) << i;
    EXPECT_EQ(device.stop_ack_after, faulty[i] ? 2u : 0u) << i;
    EXPECT_EQ(device.byte_by_byte, faulty[i]) << i;
    EXPECT_EQ(device.garbage, faulty[i]) << i;
  }
}

// The delay stands for the network and the device's write time, so it is no fault: every
// device has it. Each device draws its jitter from its own seed.
TEST(ParseCommandLine, FrameDelayHoldsForEveryDeviceEachWithItsOwnSeed) {
  const ParsedCommandLine parsed =
      Parse({"--listen", "127.0.0.1:5000", "--listen", "127.0.0.2:5000", "--devices", "2",
             "--frame-delay-us", "2000", "--frame-jitter-us", "300", "--seed", "7", "--faulty",
             "127.0.0.2:5001", "--garbage"});
  ASSERT_EQ(parsed.devices.size(), 4u) << parsed.error;
  for (size_t i = 0; i < 4; ++i) {
    const SimOptions& device = parsed.devices[i];
    EXPECT_EQ(device.frame_delay, std::chrono::microseconds(2000)) << i;
    EXPECT_EQ(device.frame_jitter, std::chrono::microseconds(300)) << i;
    // The given seed is raised by the device's position in the list: 7, 8, 9, 10. A rerun with the
    // same arguments therefore gives each device the same seed as before.
    EXPECT_EQ(device.seed, 7u + i) << i;
    EXPECT_EQ(device.garbage, i == 3) << i;
  }
}

TEST(ParseCommandLine, HelpListsEveryOption) {
  // Help is recognised after other options too, not just as the first argument.
  EXPECT_TRUE(Parse({"--name", "x", "--help"}).help);
  const std::string usage = UsageText();
  for (const char* option : {"--listen",
                             "--devices",
                             "--faulty",
                             "--mac",
                             "--device-mac",
                             "--name",
                             "--version",
                             "--out",
                             "--log",
                             "--result",
                             "--delay",
                             "--no-reply",
                             "--bad-first-item",
                             "--illegal",
                             "--truncate",
                             "--close-after-frames",
                             "--stop-ack-after",
                             "--byte-by-byte",
                             "--garbage",
                             "--no-store",
                             "--frame-delay-us",
                             "--frame-jitter-us",
                             "--seed",
                             "--help"}) {
    // The two blanks in front and the one behind make this match a whole entry of the list.
    // Without them "--mac" would also be found inside "--device-mac" and a missing entry would go
    // unnoticed.
    EXPECT_NE(usage.find(std::string("  ") + option + " "), std::string::npos) << option;
  }
}

TEST(FindFault, LaterRulesOverrideEarlierOnes) {
  // The third field is the count of the request, where 0 stands for any count, and the fourth is
  // the value returned. Both rules fit the second request 5, and the later one wins, so a general
  // rule has to come before its exceptions.
  const std::vector<FaultRule> rules{{FaultKind::kResult, 5, 0, -1},
                                     {FaultKind::kResult, 5, 2, -2}};
  EXPECT_EQ(FindFault(rules, FaultKind::kResult, 5, 1), -1);
  EXPECT_EQ(FindFault(rules, FaultKind::kResult, 5, 2), -2);
  EXPECT_FALSE(FindFault(rules, FaultKind::kDelay, 5, 1));
}

TEST(StoredFileName, KeepsOnlySafeCharacters) {
  // A colon becomes an underscore and leaves the name clean, while slashes, dots, lower-case
  // letters and zero bytes are dropped and mark it as not clean. If nothing remains of a text, as
  // with "../../etc/passwd", the file name is empty and gets no ".bin". The entry with a zero byte
  // needs its length of 7 spelled out, or the view would end after "FIRM".
  const struct {
    std::string_view text;
    std::string file;
    bool clean;
  } cases[] = {
      {"FIRM:PROG", "FIRM_PROG.bin", true},
      {"FIRM:BOOT05", "FIRM_BOOT05.bin", true},
      {"../../etc/passwd", "", false},
      {"FIRM/../X", "FIRMX.bin", false},
      {std::string_view("FIRM\0:X", 7), "FIRM_X.bin", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    const StoredName name = StoredFileName(c.text);
    EXPECT_EQ(name.file_name, c.file) << c.text;
    EXPECT_EQ(name.clean, c.clean) << c.text;
  }
}

TEST(JsonEscape, KeepsEveryLineValidJson) {
  EXPECT_EQ(JsonEscape("plain text"), "plain text");
  EXPECT_EQ(JsonEscape("a\"b\\c"), "a\\\"b\\\\c");
  EXPECT_EQ(JsonEscape("\n\r\t"), "\\n\\r\\t");
  EXPECT_EQ(JsonEscape(std::string_view("\x01\x7f\xc0", 3)), "\\u0001\\u007f\\u00c0");
}

TEST(LoggableText, OnlyShortPrintableText) {
  const std::vector<uint8_t> name{'D', 'N', 'A', 'M', 'E'};
  EXPECT_EQ(LoggableText(name), "DNAME");
  // One unprintable byte is enough to refuse the whole text; the readable part is not returned.
  EXPECT_FALSE(LoggableText(std::vector<uint8_t>{'A', 0x00}));
  // 65 printable letters are refused for their length alone.
  EXPECT_FALSE(LoggableText(std::vector<uint8_t>(65, 'A')));
}

}  // namespace
}  // namespace ostrel
