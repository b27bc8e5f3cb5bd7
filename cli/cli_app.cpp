// The whole command line: from the arguments to the exit status.
#include "cli/cli_app.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/display_text.h"
#include "cli/exit_codes.h"
#include "cli/firmware_choice.h"
#include "cli/fleet_run.h"
#include "cli/input_text.h"
#include "cli/inspect.h"
#include "cli/json_events.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/targets.h"
#include "controller/device_settings.h"
#include "fleet/cidr.h"
#include "fleet/firmware_library.h"
#include "fleet/image_inspection.h"
#include "fleet/run_texts.h"
#include "image/firmware_image.h"
#include "platform/termination.h"
#include "platform/update_settings.h"
#include "platform/utf8_path.h"

namespace ostrel::cli {
namespace {

// Each line of a text of several lines, made safe as one.
std::string DisplayLines(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    shown += DisplayText(text.substr(0, end));
    if (end == std::string_view::npos) break;
    shown += '\n';
    text.remove_prefix(end + 1);
  }
  return shown;
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(PathFromUtf8(path), error);
}

int InspectLibrary(const CliOptions& options) {
  const LibraryLoad load =
      LoadFirmwareLibrary(options.file, options.part.value_or(FirmwarePart::kProgram));
  if (!load.library) return Usage(FileReasonWords(load.refusal));
  const std::string text =
      options.json ? LibraryEvent(*load.library) + "\n" : FormatLibrary(*load.library);
  std::fputs(text.c_str(), stdout);
  return load.library->files.empty() ? kExitFileRefused : kExitOk;
}

int Inspect(const CliOptions& options) {
  if (IsFolder(options.file)) return InspectLibrary(options);
  const auto report = InspectFirmware(options.file, options.part.value_or(FirmwarePart::kProgram));
  const std::string text =
      options.json ? InspectedEvent(report) + "\n" : FormatInspectReport(report);
  std::fputs(text.c_str(), stdout);
  return report.accepted ? kExitOk : kExitFileRefused;
}

// update.ini as the run read it, once, and its device values checked.
struct SettingsRead {
  UpdateSettings file;
  DeviceSettings device;
};

// Problems of the settings file that the run would otherwise meet as odd requests.
std::string SettingsProblem(const CliOptions& options, const UpdateSettings& file_settings) {
  if (!options.part && !PartNumbered(file_settings.type)) {
    return options.settings_path + ": TYPE=" + std::to_string(file_settings.type) +
           " is not a firmware part (0 boot, 1 program, 2 font)";
  }
  return {};
}

FleetSettings BaseSettings(const CliOptions& options, const SettingsRead& settings_read) {
  const UpdateSettings& file_settings = settings_read.file;
  FleetSettings settings;
  settings.engine.reply_timeout = std::chrono::milliseconds(options.timeout_ms);
  settings.hardware_address = settings_read.device.hardware_address;
  settings.settings_file = options.settings_path;
  settings.engine.strict_replies = options.strict;
  settings.parallel = options.parallel;
  settings.ignored_model = options.ignore_model || file_settings.ignored_model;
  settings.part = options.part ? options.part : PartNumbered(file_settings.type);
  settings.retries = options.retries;
  return settings;
}

int Scan(const CliOptions& options, const SettingsRead& settings_read) {
  const auto range = ExpandCidr(options.range);
  if (!range.error.empty()) return Usage(range.error);
  FleetSettings settings = BaseSettings(options, settings_read);
  settings.mode = RunMode::kScan;
  settings.parallel = options.scan_parallel;
  settings.engine.connect_timeout = std::chrono::milliseconds(options.connect_timeout_ms);
  const uint16_t port = options.port.value_or(settings_read.device.port);
  std::vector<DeviceTarget> devices;
  for (const uint32_t address : range.addresses) devices.push_back({address, port, {}});
  return RunFleet(std::move(settings), std::move(devices), options,
                  "no device answered in " + options.range);
}

// Size and modification time, which change whenever the file is written.
std::optional<std::pair<uintmax_t, std::filesystem::file_time_type>> FileState(
    const std::string& path) {
  const std::filesystem::path file = PathFromUtf8(path);
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return std::nullopt;
  const auto modified = std::filesystem::last_write_time(file, error);
  if (error) return std::nullopt;
  return std::pair{size, modified};
}

// The dialog falls back to a default address; the command line goes to no device it was not
// named, so that a forgotten option never reaches whatever answers there.
std::string DeviceSourceProblem(const CliOptions& options, const UpdateSettings& file_settings) {
  if (!options.devices.empty() || options.devices_file || options.address || options.rerun_path) {
    return {};
  }
  if (file_settings.names_device) return {};
  return "no device given: name it with --address, --device, --devices or --rerun, or set "
         "IPaddress in the [UPDATE] section of " +
         options.settings_path +
         (options.settings_given ? ""
                                 : " (in the current folder, or another file with --settings)") +
         "; nothing was sent";
}

int Devices(const CliOptions& options, const SettingsRead& settings_read) {
  if (const std::string problem = DeviceSourceProblem(options, settings_read.file);
      !problem.empty()) {
    return Usage(problem);
  }
  auto targets = CollectTargets(options, settings_read.device);
  if (!targets.error.empty()) return Usage(targets.error);
  for (const std::string& note : targets.notes) Message(note);
  if (const std::string problem = SettingsProblem(options, settings_read.file); !problem.empty()) {
    return Usage(problem);
  }
  FleetSettings settings = BaseSettings(options, settings_read);
  if (options.command == Command::kUpdate) {
    settings.mode = RunMode::kUpdate;
    settings.skip_current = options.skip_current;
    settings.dry_run = options.dry_run;
    settings.allow_other_model = options.allow_other_model;
    settings.allow_older = options.allow_older;
    settings.canary = options.canary;
    settings.max_failures = options.max_failures;
    settings.verify = options.verify;
    settings.verify_delay = std::chrono::seconds(options.verify_delay_s);
    if (const auto refused = TakeFirmware(options, targets, settings)) return *refused;
  }
  if (targets.from_record && targets.devices.empty()) {
    Message(InputName(*options.rerun_path) + ": every device of the record completed; nothing " +
            "to run again");
  }
  const auto read = FileState(options.file);
  const int status = RunFleet(std::move(settings), std::move(targets.devices), options);
  // The operator may have meant the new file; what went out is the one that was checked.
  if (options.command == Command::kUpdate && read && FileState(options.file) != read) {
    Message(options.file + " changed during the run; every device was sent the image as it was " +
            "read before the run began");
  }
  return status;
}

// An explicit settings file must be there: without it the run would quietly take the
// defaults, the default device address among them.
std::string SettingsFileProblem(const CliOptions& options, const UpdateSettings& file_settings) {
  if (!options.settings_given) return {};
  std::error_code error;
  const auto status = std::filesystem::status(PathFromUtf8(options.settings_path), error);
  if (error) return "--settings " + options.settings_path + ": " + error.message();
  if (!std::filesystem::is_regular_file(status)) {
    return "--settings " + options.settings_path + ": not a regular file";
  }
  // One too large to be a settings file is refused with its own words when its values are
  // checked.
  if (!file_settings.too_large && !file_settings.file_read) {
    return "--settings " + options.settings_path + ": cannot be read";
  }
  return {};
}

int Dispatch(int argc, const char* const* argv) {
  const ParsedCli parsed = ParseCli(argc, argv);
  if (!parsed.options) {
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(DisplayLines(parsed.err).c_str(), stderr);
    return parsed.exit_code;
  }
  const CliOptions& options = *parsed.options;
  if (options.command == Command::kInspect) return Inspect(options);
  // Read once for the whole run, and checked before any key is used: a file read as missing
  // would give the defaults.
  const UpdateSettings file_settings = ReadUpdateSettings(options.settings_path);
  if (const std::string problem = SettingsFileProblem(options, file_settings); !problem.empty()) {
    return Usage(problem);
  }
  const SettingsRead settings_read{file_settings,
                                   CheckDeviceSettings(options.settings_path, file_settings)};
  if (!settings_read.device.problem.empty()) {
    return Usage(settings_read.device.problem + "; nothing was sent");
  }
  if (options.command == Command::kScan) return Scan(options, settings_read);
  return Devices(options, settings_read);
}

}  // namespace

int RunCli(int argc, const char* const* argv) {
  // A reader that goes away makes a write fail instead of ending the process: the devices in
  // flight are never left halfway through for want of somewhere to print.
  IgnoreBrokenPipes();
  const int status = Dispatch(argc, argv);
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && !std::ferror(stdout)) return status;
  if (status != kExitOutputLost) {
    Message(std::string("standard output could not be written") +
            (flushed ? "" : std::string(" (") + std::strerror(error) + ")"));
  }
  return kExitOutputLost;
}

}  // namespace ostrel::cli
