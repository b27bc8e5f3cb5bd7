// The command line: subcommands, their options, help, version and usage errors.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/exit_codes.h"

namespace ostrel::cli {
namespace {

// Hands argument lists to the command-line parser and compares what comes back. Every test goes
// through Parse, which puts the program's name in front, as argv has it, and passes the count and
// the array to ParseCli. A result carries either options, or none together with an exit code and a
// text: err for a usage error, out for help and the version. Tests that read options therefore
// assert that they are there first, and show err if they are not.
ParsedCli Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "ostrel-update-cli");
  return ParseCli(static_cast<int>(args.size()), args.data());
}

TEST(Options, RefusesUsageErrorsWithExitStatus100) {
  // Each entry is a command line without the program's name, so the empty one is a call with no
  // arguments. Some fail by what is missing, some by a value out of range (70000 does not fit the
  // 16 bits of a port), and some because two options exclude each other.
  const std::vector<std::vector<const char*>> cases = {
      {},
      {"frobnicate"},
      {"update"},
      {"update", "--file", "f.bin"},
      {"update", "--part", "kernel", "--file", "f.bin"},
      {"inspect"},
      {"scan"},
      {"scan", "127.0.0.0/29", "--parallel", "0"},
      {"--timeout-ms", "0", "identify"},
      {"--port", "70000", "identify"},
      {"--parallel", "x", "identify"},
      {"--device", "127.0.0.1", "--address", "127.0.0.2", "identify"},
      {"--devices", "f.txt", "--address", "127.0.0.2", "identify"},
      {"--device", "127.0.0.1", "scan", "127.0.0.0/29"},
      {"--device", "127.0.0.1", "inspect", "f.bin"},
      {"identify", "--skip-current"},
      {"identify", "update", "--part", "boot", "--file", "f"},
      {"--retries", "11", "identify"},
      {"--retries", "-1", "identify"},
      {"--stop-grace", "-1", "identify"},
      {"--stop-grace", "86401", "identify"},
      {"update", "--part", "boot", "--file", "f", "--canary", "-1"},
      {"update", "--part", "boot", "--file", "f", "--max-failures", "x"},
      // The pause belongs to a verification that was asked for.
      {"update", "--part", "boot", "--file", "f", "--verify-delay", "3"},
      {"update", "--part", "boot", "--file", "f", "--verify", "--verify-delay", "3601"},
      {"identify", "--canary", "2"},
      {"--rerun-all", "identify"},
      {"--rerun", "r.jsonl", "--device", "127.0.0.1", "identify"},
      {"--rerun", "r.jsonl", "--address", "127.0.0.1", "identify"},
      {"--rerun", "r.jsonl", "scan", "127.0.0.0/29"},
  };
  for (const auto& args : cases) {
    // The joined arguments name the failing case, since the loop runs the same checks on all of
    // them.
    std::string shown;
    for (const char* a : args) shown += std::string(a) + " ";
    SCOPED_TRACE(shown);
    const auto parsed = Parse(args);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exit_code, kExitUsage);
    EXPECT_FALSE(parsed.err.empty());
  }
}

TEST(Options, HelpForEverySubcommandAndTheVersionGoToStandardOutput) {
  const std::vector<std::pair<std::vector<const char*>, const char*>> cases = {
      {{"--help"}, "Exit status"},
      {{"identify", "--help"}, "connect sequence"},
      {{"connect", "--help"}, "connect sequence"},
      {{"inspect", "--help"}, "--part"},
      {{"update", "--help"}, "--skip-current"},
      {{"scan", "--help"}, "--timeout-ms"},
      {{"scan", "--help"}, "--port PORT"},
      {{"--version"}, "ostrel-update-cli 3."},
  };
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(args.front());
    const auto parsed = Parse(args);
    // Help and version leave options empty just as a usage error does. A caller tells them apart
    // by the exit code, 0 here, and finds the text in out instead of err.
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exit_code, 0);
    EXPECT_NE(parsed.out.find(expected), std::string::npos) << parsed.out;
  }
}

TEST(Options, ReadsTodaysSingleDeviceForm) {
  const auto parsed =
      Parse({"--address", "127.0.0.1", "--port", "4000", "--settings", "x.ini", "--timeout-ms",
             "500", "update", "--part", "boot", "--file", "f.bin", "--ignore-model"});
  // ASSERT ends the test here if parsing failed; the next line would otherwise dereference an
  // empty optional.
  ASSERT_TRUE(parsed.options) << parsed.err;
  const auto& o = *parsed.options;
  EXPECT_EQ(o.command, Command::kUpdate);
  EXPECT_EQ(o.address, "127.0.0.1");
  EXPECT_EQ(o.port, 4000);
  EXPECT_EQ(o.settings_path, "x.ini");
  EXPECT_EQ(o.timeout_ms, 500);
  EXPECT_EQ(o.part, FirmwarePart::kBoot);
  EXPECT_EQ(o.file, "f.bin");
  EXPECT_TRUE(o.ignore_model);
  EXPECT_FALSE(o.json);
}

TEST(Options, ConnectIsIdentifyAndRunWideOptionsMayFollowTheSubcommand) {
  // --device may be repeated and may stand beside --devices, whereas --address with either of them
  // is refused above. Here the run-wide options follow the subcommand; the test before gives them
  // ahead of it.
  const auto parsed =
      Parse({"connect", "--device", "127.0.0.1", "--device", "127.0.0.2:5", "--devices", "more.txt",
             "--parallel", "3", "--json", "--trace", "t.txt"});
  ASSERT_TRUE(parsed.options) << parsed.err;
  const auto& o = *parsed.options;
  EXPECT_EQ(o.command, Command::kIdentify);
  EXPECT_EQ(o.devices, (std::vector<std::string>{"127.0.0.1", "127.0.0.2:5"}));
  EXPECT_EQ(o.devices_file, "more.txt");
  EXPECT_EQ(o.parallel, 3);
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.trace_path, "t.txt");
}

TEST(Options, UpdateTakesItsChecksAndInspectDefaultsToNoPart) {
  auto parsed =
      Parse({"update", "--part", "program", "--file", "f", "--skip-current", "--dry-run"});
  ASSERT_TRUE(parsed.options) << parsed.err;
  EXPECT_TRUE(parsed.options->skip_current);
  EXPECT_TRUE(parsed.options->dry_run);
  EXPECT_EQ(parsed.options->part, FirmwarePart::kProgram);

  parsed = Parse({"inspect", "image.bin"});
  ASSERT_TRUE(parsed.options) << parsed.err;
  EXPECT_EQ(parsed.options->command, Command::kInspect);
  EXPECT_EQ(parsed.options->file, "image.bin");
  // The part is optional, so a missing one can be told from any real part.
  EXPECT_FALSE(parsed.options->part);
}

TEST(Options, FleetSafetyAndReRunsWithTheirDefaults) {
  // Only what update requires is given, so the values below are the defaults.
  auto parsed = Parse({"update", "--part", "program", "--file", "f"});
  ASSERT_TRUE(parsed.options) << parsed.err;
  EXPECT_EQ(parsed.options->retries, 1);
  EXPECT_EQ(parsed.options->stop_grace_s, 60);
  EXPECT_EQ(parsed.options->canary, 0);
  EXPECT_EQ(parsed.options->max_failures, 0);
  EXPECT_FALSE(parsed.options->verify);
  // The pause holds its default of 5 even while verify is off, so the number alone does not say
  // that a verification was asked for.
  EXPECT_EQ(parsed.options->verify_delay_s, 5);
  EXPECT_FALSE(parsed.options->strict);
  EXPECT_FALSE(parsed.options->rerun_path);
  EXPECT_FALSE(parsed.options->settings_given);

  // The zeros for --verify-delay and --stop-grace differ from the defaults of 5 and 60, which
  // shows that 0 is taken as a value and not as "not given".
  parsed = Parse({"--strict",       "--retries",  "3",        "--rerun",        "last.jsonl",
                  "--rerun-all",    "--settings", "site.ini", "update",         "--part",
                  "program",        "--file",     "f",        "--canary",       "2",
                  "--max-failures", "4",          "--verify", "--verify-delay", "0",
                  "--stop-grace",   "0"});
  ASSERT_TRUE(parsed.options) << parsed.err;
  const auto& o = *parsed.options;
  EXPECT_TRUE(o.strict);
  EXPECT_EQ(o.retries, 3);
  EXPECT_EQ(o.rerun_path, "last.jsonl");
  EXPECT_TRUE(o.rerun_all);
  EXPECT_TRUE(o.settings_given);
  EXPECT_EQ(o.canary, 2);
  EXPECT_EQ(o.max_failures, 4);
  EXPECT_TRUE(o.verify);
  EXPECT_EQ(o.verify_delay_s, 0);
  EXPECT_EQ(o.stop_grace_s, 0);
}

TEST(Options, ScanHasItsOwnTimeOutAndParallelismWithRunWideOnesStandingIn) {
  struct Case {
    std::vector<const char*> args;
    int connect_timeout_ms;
    int scan_parallel;
    std::optional<uint16_t> port;
  };
  // An option after scan wins over the same one before it, and the built-in 1000 ms and 64 apply
  // only when neither is given. In the fourth row 300 stands before and 20 after, so the time-out
  // is 20, while the parallelism, given nowhere, stays 64.
  const Case cases[] = {
      {{"scan", "127.0.0.8/29"}, 1000, 64, std::nullopt},
      {{"scan", "127.0.0.8/29", "--timeout-ms", "200", "--parallel", "4"}, 200, 4, std::nullopt},
      {{"--timeout-ms", "300", "--parallel", "5", "scan", "127.0.0.8/29"}, 300, 5, std::nullopt},
      {{"--timeout-ms", "300", "scan", "127.0.0.8/29", "--timeout-ms", "20"}, 20, 64, std::nullopt},
      {{"scan", "127.0.0.8/29", "--port", "4000"}, 1000, 64, 4000},
      {{"--port", "4001", "scan", "127.0.0.8/29"}, 1000, 64, 4001},
      {{"--port", "4001", "scan", "127.0.0.8/29", "--port", "4002"}, 1000, 64, 4002},
  };
  for (const auto& c : cases) {
    const auto parsed = Parse(c.args);
    ASSERT_TRUE(parsed.options) << parsed.err;
    EXPECT_EQ(parsed.options->command, Command::kScan);
    EXPECT_EQ(parsed.options->range, "127.0.0.8/29");
    EXPECT_EQ(parsed.options->connect_timeout_ms, c.connect_timeout_ms);
    EXPECT_EQ(parsed.options->scan_parallel, c.scan_parallel);
    // Compares two optionals: a row with nullopt passes only if the port is left unset, not filled
    // with some default.
    EXPECT_EQ(parsed.options->port, c.port);
  }
}

}  // namespace
}  // namespace ostrel::cli
