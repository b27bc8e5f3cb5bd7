// The command line of ostrel-update-cli: subcommands, options and their checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/firmware_part.h"

namespace ostrel::cli {

enum class Command { kIdentify, kInspect, kUpdate, kScan };

struct CliOptions {
  Command command = Command::kIdentify;
  // Where the devices come from; with neither, --address/--port or the settings file.
  std::vector<std::string> devices;
  std::optional<std::string> devices_file;
  std::optional<std::string> address;
  // An earlier run's JSON record: its devices that did not complete, or all with rerun_all.
  std::optional<std::string> rerun_path;
  bool rerun_all = false;
  // An update may write another file than the record's run wrote (part, size or SHA-256).
  bool rerun_other_file = false;
  std::optional<uint16_t> port;
  int parallel = 8;
  bool json = false;
  std::optional<std::string> trace_path;
  std::string settings_path = "update.ini";
  bool settings_given = false;  // --settings: then the file must exist
  int timeout_ms = 10000;       // reply time-out
  bool ignore_model = false;
  bool strict = false;  // replies that tell nothing, and --verify, fail instead of warn
  int retries = 1;      // after a connection refused, reset or timed out
  // How long a first Ctrl+C, SIGTERM or SIGHUP waits for the devices in flight to finish.
  int stop_grace_s = 60;
  // update and inspect
  std::optional<FirmwarePart> part;  // inspect: program when absent
  std::string file;
  // update: a folder of files instead of --file, each device given its model's newest.
  std::string firmware_dir;
  bool skip_current = false;
  bool dry_run = false;
  bool allow_other_model = false;
  bool allow_older = false;
  int canary = 0;
  int max_failures = 0;
  bool verify = false;
  int verify_delay_s = 5;
  // scan
  std::string range;
  int connect_timeout_ms = 1000;
  int scan_parallel = 64;
};

struct ParsedCli {
  std::optional<CliOptions> options;  // absent for --help, --version and usage errors
  int exit_code = 0;                  // when absent: 0 for help and version, else 100
  std::string out;                    // for standard output (help, version)
  std::string err;                    // for standard error (usage errors)
};

ParsedCli ParseCli(int argc, const char* const* argv);

}  // namespace ostrel::cli
