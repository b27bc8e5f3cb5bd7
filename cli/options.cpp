// The command line of ostrel-update-cli: subcommands, options and their checks.
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <sstream>

#include "cli/exit_codes.h"
#include "image/firmware_part.h"
#include "version_info.h"

namespace ostrel::cli {
namespace {

// Turns argv into either a filled CliOptions or a text and an exit status. ParseCli binds each
// option to a field of one local CliOptions, so CLI11 writes the values straight into it while
// parsing. What depends on which options were present is settled afterwards: the command, the part
// number and the scan's own values. CrossCheck then judges the combined result, which is why it
// comes last. Nothing is printed here; help, version and error texts travel back in ParsedCli.
constexpr const char* kDescription =
    "Identifies, inspects, updates and finds Ostrel devices, one or many at once.";

// Printed as it stands after the option list. The defaults and limits it quotes are plain text, so
// a changed default in CliOptions or a changed range in ParseCli has to be repeated here by hand.
constexpr const char* kFooter = R"(
Devices: --device ADDR[:PORT] (repeatable) and --devices FILE (one device a line:
ADDR[:PORT] [MAC], the MAC used as that device's MACaddress setting; blank lines and
# comments ignored; - for standard input). Without either, --address/--port, else
IPaddress/PortNumber of the settings file; with none of them identify and update are a
usage error and nothing is sent. --rerun REPORT takes the devices of an earlier
run's --json record that failed, were skipped by a limit or an interruption, or never
started (--rerun-all: every one), only those the record's run lists; an update whose file
differs from the one the record's run wrote needs --rerun-other-file. A device listed twice
is a usage error; nothing is sent then.

Library: --firmware-dir DIR in place of --file: every file of DIR (not its subfolders, at
most 128 entries) is inspected once; each identified device gets the newest file whose
product names its model, and a device of a model without a file ends with 116, untouched.
Two different files of one model and version stop the run with 100 before any device is
contacted. inspect DIR prints the library as a table.

Safety: --canary N updates N devices first and starts the rest only once all N completed;
--max-failures N starts no further device once N have failed; --retries N (default 1)
tries a device again after 1 s, 2 s, 4 s... when its connection was refused, reset or
timed out before the update changeover went out; --verify identifies each updated device
again after --verify-delay seconds and compares its version with the file's. A reply
that tells nothing is taken as accepted and reported as a warning; --strict makes it,
and a device that does not read as the file's version after --verify, a failure.

Output: one line per status and per 10 % of the image's bytes sent; on a terminal one
line per finished device below which the devices in flight and the run's total stay
in view; then a summary table. A connection that failed says why (refused, timed out,
unreachable, reset, closed, no answer). --json writes one JSON object a line instead
(events run, started, status, progress, identified, warning, retry, skipped, no_answer,
result, summary); --trace FILE writes every wire frame sent and received.

Exit status with one device: 0 when the connect (25) or update (26) completed or the
device was skipped, else the status code that ended it, 112 model mismatch, 113 not at the
file's version after --verify --strict, 114 the file is for another model (or, with
--strict, names no known model; --allow-other-model writes it), 115 the file is older than
the device (--allow-older writes it), 116 the library holds no file for the device's model,
103 file refused. With several
devices: 0 when every device completed or was skipped, 1 when any failed. Always: 100
usage error, 103 file refused before any device was contacted, 104 standard output could
not be written, 130 interrupted (Ctrl+C, SIGTERM or a lost terminal: the first starts no
further device and lets those in flight finish, after SIGTERM or a lost terminal for at most
--stop-grace seconds; a second signal, or the grace running out, stops them at once). Losing standard output acts as the
first Ctrl+C; what cannot go there goes to standard error.
)";

// What --part takes: each part's name.
std::vector<std::string> PartNames() {
  std::vector<std::string> names;
  for (const FirmwarePart part : kFirmwareParts) names.push_back(PartName(part));
  return names;
}

// Checks that need several options at once; an empty text when all is well.
std::string CrossCheck(const CliOptions& options, bool uses_devices) {
  const bool listed = !options.devices.empty() || options.devices_file.has_value();
  // --port is left out of this check on purpose: it also serves listed devices that carry no port
  // of their own.
  if (listed && options.address) {
    return "--address names one device; it cannot be combined with --device or --devices";
  }
  // The record is a complete device list by itself, so it is not merged with another source.
  if (options.rerun_path && (listed || options.address)) {
    return "--rerun takes its devices from the record; leave out --device, --devices and "
           "--address";
  }
  // This concerns inspect and scan. --port passes here too, since a scan uses it as the port to
  // try at each address.
  if (!uses_devices && (listed || options.address || options.rerun_path)) {
    return "this command takes no device: leave out --device, --devices, --address and --rerun";
  }
  // inspect keeps its path in options.file as well, so the rules about what to write apply to
  // update alone.
  if (options.command == Command::kUpdate) {
    if (!options.file.empty() && !options.firmware_dir.empty()) {
      return "--file and --firmware-dir each name what to write; give one of them";
    }
    // A re-run may take the library its record's run took.
    if (options.file.empty() && options.firmware_dir.empty() && !options.rerun_path) {
      return "update needs --file FILE or --firmware-dir DIR";
    }
  }
  return {};
}

}  // namespace

ParsedCli ParseCli(int argc, const char* const* argv) {
  CliOptions options;
  CLI::App app{kDescription, "ostrel-update-cli"};
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("ostrel-update-cli ") + version::kFileVersion);
  app.require_subcommand(1);
  app.fallthrough();

  app.add_option("--device", options.devices, "a device to work on (repeatable)")
      ->type_name("ADDR[:PORT]");
  app.add_option("--devices", options.devices_file, "a file listing the devices")
      ->type_name("FILE");
  app.add_option("--address", options.address, "one device's IPv4 address (default: settings)")
      ->type_name("ADDR");
  auto* rerun =
      app.add_option("--rerun", options.rerun_path,
                     "the devices of an earlier --json record that did not complete (- for "
                     "standard input)")
          ->type_name("REPORT");
  app.add_flag("--rerun-all", options.rerun_all, "with --rerun: every device of the record")
      ->needs(rerun);
  app.add_flag("--rerun-other-file", options.rerun_other_file,
               "with --rerun: update even with another part or file than the record's run wrote")
      ->needs(rerun);
  app.add_option("--port", options.port,
                 "TCP port, for listed devices without one too (default: settings, 12302)")
      ->type_name("PORT")
      ->check(CLI::Range(1, 65535));
  // Each device in flight holds a connection of its own, and so one of the local ports.
  auto* parallel = app.add_option("--parallel", options.parallel, "devices at once (default 8)")
                       ->check(CLI::Range(1, 65535));
  app.add_flag("--json", options.json, "one JSON object a line on standard output");
  app.add_option("--trace", options.trace_path, "write every wire frame to FILE")
      ->type_name("FILE");
  auto* settings = app.add_option("--settings", options.settings_path,
                                  "settings file (default update.ini in the current directory)")
                       ->type_name("FILE");
  auto* timeout = app.add_option("--timeout-ms", options.timeout_ms,
                                 "reply time-out in milliseconds (default 10000)")
                      ->check(CLI::Range(1, 3600000));
  app.add_flag("--ignore-model", options.ignore_model,
               "accept any device name (also IgnoredModel=1 in the settings)");
  app.add_flag("--strict", options.strict,
               "a reply that tells nothing, or a device not at the file's version after "
               "--verify, is a failure instead of a warning");
  app.add_option("--retries", options.retries,
                 "tries after a connection refused, reset or timed out before the update "
                 "changeover (default 1)")
      ->check(CLI::Range(0, 10));
  app.add_option("--stop-grace", options.stop_grace_s,
                 "seconds a first SIGTERM, SIGHUP or lost output waits for the devices in "
                 "flight to finish before stopping them (default 60; 0: every first stop, "
                 "Ctrl+C's too, stops at once)")
      ->type_name("S")
      ->check(CLI::Range(0, 86400));

  std::string part_text;
  auto* identify = app.add_subcommand(
      "identify", "run the connect sequence; print name, version and value 2 per device");
  identify->alias("connect");

  auto* inspect = app.add_subcommand(
      "inspect", "what the image rules say about a file, and what an update would send");
  inspect->add_option("file", options.file, "firmware image, or a folder of them (a library)")
      ->required();
  inspect->add_option("--part", part_text, "boot, program (default) or font")
      ->check(CLI::IsMember(PartNames()));

  auto* update = app.add_subcommand("update", "write a firmware image into each device");
  update->add_option("--part", part_text, "boot, program or font")
      ->required()
      ->check(CLI::IsMember(PartNames()));
  update->add_option("--file", options.file, "firmware image")->type_name("FILE");
  update
      ->add_option("--firmware-dir", options.firmware_dir,
                   "a folder of firmware files: each device gets the newest file for its model")
      ->type_name("DIR");
  update->add_flag("--skip-current", options.skip_current,
                   "leave alone a device that already runs the image's version");
  update->add_flag("--dry-run", options.dry_run,
                   "identify each device and say what would be sent; send no image");
  update->add_flag("--allow-other-model", options.allow_other_model,
                   "write the file although its product names another model than the device's");
  update->add_flag("--allow-older", options.allow_older,
                   "write the file although its version is older than the device's");
  update
      ->add_option("--canary", options.canary,
                   "update N devices first; start the rest only if all N completed")
      ->type_name("N")
      ->check(CLI::Range(0, 1000000));
  update
      ->add_option("--max-failures", options.max_failures,
                   "start no further device once N have failed (default 0: no limit)")
      ->type_name("N")
      ->check(CLI::Range(0, 1000000));
  auto* verify = update->add_flag(
      "--verify", options.verify,
      "identify each updated device again and compare its version with the file's");
  update
      ->add_option("--verify-delay", options.verify_delay_s,
                   "seconds before the device is identified again (default 5)")
      ->type_name("S")
      ->check(CLI::Range(0, 3600))
      ->needs(verify);

  auto* scan = app.add_subcommand("scan", "find the devices in an IPv4 range and identify them");
  scan->add_option("range", options.range, "ADDR/BITS, at most 4096 addresses")->required();
  auto* scan_timeout = scan->add_option("--timeout-ms", options.connect_timeout_ms,
                                        "connect time-out in milliseconds (default 1000)")
                           ->check(CLI::Range(1, 60000));
  auto* scan_parallel =
      scan->add_option("--parallel", options.scan_parallel, "attempts at once (default 64)")
          ->check(CLI::Range(1, 4096));
  std::optional<uint16_t> scan_port;
  scan->add_option("--port", scan_port, "TCP port tried at each address (default: settings, 12302)")
      ->type_name("PORT")
      ->check(CLI::Range(1, 65535));

  for (auto* sub : {identify, inspect, update, scan}) sub->fallthrough();

  ParsedCli parsed;
  std::ostringstream out, err;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error, out, err);
    parsed.out = out.str();
    parsed.err = err.str();
    parsed.exit_code = code == 0 ? kExitOk : kExitUsage;
    return parsed;
  }

  if (identify->parsed()) options.command = Command::kIdentify;
  if (inspect->parsed()) options.command = Command::kInspect;
  if (update->parsed()) options.command = Command::kUpdate;
  if (scan->parsed()) options.command = Command::kScan;
  if (!part_text.empty()) options.part = PartNamed(part_text);
  options.settings_given = settings->count() > 0;
  // Written before the subcommand, the run-wide values stand in for the scan's own.
  if (options.command == Command::kScan) {
    if (scan_timeout->count() == 0 && timeout->count() > 0) {
      options.connect_timeout_ms = options.timeout_ms;
    }
    if (scan_parallel->count() == 0 && parallel->count() > 0) {
      options.scan_parallel = options.parallel;
    }
    if (scan_port) options.port = scan_port;
  }

  const bool uses_devices =
      options.command == Command::kIdentify || options.command == Command::kUpdate;
  if (const std::string problem = CrossCheck(options, uses_devices); !problem.empty()) {
    parsed.err = problem + "\nRun with --help for more information.\n";
    parsed.exit_code = kExitUsage;
    return parsed;
  }
  parsed.options = std::move(options);
  return parsed;
}

}  // namespace ostrel::cli
