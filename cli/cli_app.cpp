// The whole command line: from the arguments to the exit status.
#include "cli/cli_app.h"

#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <system_error>

#include "cli/display_text.h"
#include "cli/exit_codes.h"
#include "cli/guarded_output.h"
#include "cli/input_text.h"
#include "cli/inspect.h"
#include "cli/json_events.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "cli/plain_output.h"
#include "cli/run_output.h"
#include "cli/run_result.h"
#include "cli/targets.h"
#include "cli/terminal_output.h"
#include "cli/trace_writer.h"
#include "controller/device_settings.h"
#include "fleet/cidr.h"
#include "fleet/firmware_library.h"
#include "fleet/fleet_runner.h"
#include "image/firmware_image.h"
#include "platform/open_files.h"
#include "platform/terminal.h"
#include "platform/termination.h"
#include "platform/update_settings.h"
#include "platform/utf8_path.h"

namespace ostrel::cli {
namespace {

// Beside one socket per device in flight the process holds a few files of its own: the
// standard three, the event loop's, the signal pipe, the trace.
constexpr size_t kOwnFiles = 16;

// Every message may carry a path or a line that came from outside.
void Message(const std::string& text) { std::fputs(NoticeLine(text).c_str(), stderr); }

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

int Usage(const std::string& problem) {
  Message(problem);
  std::fputs("Run with --help for more information.\n", stderr);
  return kExitUsage;
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(PathFromUtf8(path), error);
}

int InspectLibrary(const CliOptions& options) {
  const LibraryLoad load = LoadFirmwareLibrary(options.file, options.part.value_or(kPartProgram));
  if (!load.library) return Usage(load.error);
  const std::string text =
      options.json ? LibraryEvent(*load.library) + "\n" : FormatLibrary(*load.library);
  std::fputs(text.c_str(), stdout);
  return load.library->files.empty() ? kExitFileRefused : kExitOk;
}

int Inspect(const CliOptions& options) {
  if (IsFolder(options.file)) return InspectLibrary(options);
  const auto report = InspectFirmware(options.file, options.part.value_or(kPartProgram));
  const std::string text =
      options.json ? InspectedEvent(report) + "\n" : FormatInspectReport(report);
  std::fputs(text.c_str(), stdout);
  return report.accepted ? kExitOk : kExitFileRefused;
}

// `nothing_found`: what a scan says in place of an empty table.
std::unique_ptr<RunOutput> MakeOutput(bool json, const FleetSettings& settings,
                                      std::string nothing_found) {
  if (json) {
    // The summary names the file an update writes, as the fleet window's reports do.
    std::optional<records::RunFile> file;
    if (settings.library) {
      file = records::DescribeRunLibrary(*settings.library);
    } else if (settings.image) {
      file = records::DescribeRunFile(*settings.image);
      file->allow_other_model = settings.allow_other_model;
      file->allow_older = settings.allow_older;
    }
    return std::make_unique<JsonOutput>(stdout, std::move(file));
  }
  if (EnableTerminalEscapes(stdout)) {
    return std::make_unique<TerminalOutput>(stdout, std::move(nothing_found));
  }
  return std::make_unique<PlainOutput>(stdout, std::move(nothing_found));
}

// What the first stop says it is waiting on.
const char* StopCause(Termination why) {
  switch (why) {
    case Termination::kTerminate:
      return "asked to end";
    case Termination::kTerminalLost:
      return "the terminal was lost";
    case Termination::kInterrupt:
    case Termination::kClosing:
      break;
  }
  return "interrupted";
}

// The run on the loop: the runner and what interrupts it (signals, a lost output). A first
// stop lets the devices in flight finish, each of them holding part of an image otherwise; a
// second signal stops them at once. Nobody is there to give that second signal when a service
// manager asks the program to end, the terminal is lost or the output is gone, so then the
// devices in flight have `stop_grace`. The operator's Ctrl+C waits for them as long as they
// go on: each request is bounded by the reply time-out already.
class LoopRun {
 public:
  LoopRun(asio::io_context& io, FleetSettings settings, std::vector<DeviceTarget> devices,
          RunOutput& output, WireTap* trace, std::chrono::seconds stop_grace,
          std::promise<std::vector<DeviceResult>>& done)
      : io_(io),
        output_(output),
        signals_(io),
        grace_(io),
        stop_grace_(stop_grace),
        runner_(io, std::move(settings), std::move(devices), output, trace,
                [this, &done](const std::vector<DeviceResult>& results) {
                  ended_ = true;
                  grace_.cancel();
                  done.set_value(results);
                }) {
    AddTerminationSignals(signals_);
  }

  void Start() {
    AwaitSignal();
    runner_.Start();
  }
  bool Interrupted() const { return signalled_; }

  // From inside a report: the runner hears of it from a handler of its own.
  void OutputLost(int error) {
    asio::post(io_, [this, error] {
      output_.Notice(std::string("standard output cannot be written (") + std::strerror(error) +
                     "); starting no further device" + Waiting(true) +
                     "; their results follow here");
      Stop(false, true);
    });
  }

 private:
  void AwaitSignal() {
    signals_.async_wait([this](const asio::error_code& error, int number) {
      if (error) return;
      signalled_ = true;
      // A lost terminal is the operator's Ctrl+C that nobody pressed, and a request to end
      // is one from a service manager: the same first step.
      const Termination why = TerminationOf(number);
      const bool at_once =
          why == Termination::kClosing || stops_ > 0 || stop_grace_ == std::chrono::seconds::zero();
      if (at_once) {
        output_.Notice("interrupted; stopping every device now");
      } else {
        const bool bounded = why != Termination::kInterrupt;
        output_.Notice(std::string(StopCause(why)) + "; starting no further device" +
                       Waiting(bounded) + " (Ctrl+C again, or another signal, stops them now)");
      }
      Stop(at_once, why != Termination::kInterrupt);
      AwaitSignal();
    });
  }

  std::string Waiting(bool bounded) const {
    const std::string in_flight = std::to_string(runner_.InFlight()) + " in flight";
    if (!bounded) return ", waiting for the " + in_flight;
    return ", waiting up to " + std::to_string(stop_grace_.count()) + " s for " + in_flight;
  }

  void Stop(bool at_once, bool bounded) {
    if (ended_) return;
    if (++stops_ == 1 && !at_once && bounded) AwaitGrace();
    runner_.Interrupt(at_once);
  }

  void AwaitGrace() {
    grace_.expires_after(stop_grace_);
    grace_.async_wait([this](const asio::error_code& error) {
      if (error || ended_) return;
      output_.Notice("the devices in flight did not finish within " +
                     std::to_string(stop_grace_.count()) + " s; stopping every device now");
      runner_.Interrupt(true);
    });
  }

  asio::io_context& io_;
  // Notices go where the run's reports go, so that a redraw never wipes them.
  RunOutput& output_;
  asio::signal_set signals_;
  asio::steady_timer grace_;
  std::chrono::seconds stop_grace_;
  FleetRunner runner_;
  int stops_ = 0;
  bool signalled_ = false;
  bool ended_ = false;
};

int RunFleet(FleetSettings settings, std::vector<DeviceTarget> devices, const CliOptions& options,
             std::string nothing_found = {}) {
  // What was printed before the run (the file line) shows whether standard output takes
  // anything at all; if not, nothing is sent to any device.
  if (std::fflush(stdout) != 0) {
    Message(std::string("standard output cannot be written (") + std::strerror(errno) + ")");
    return kExitOutputLost;
  }
  const size_t open_files = RaiseOpenFileLimit().limit;
  const size_t room = open_files > kOwnFiles + 1 ? open_files - kOwnFiles : 1;
  if (static_cast<size_t>(settings.parallel) > room) {
    Message("--parallel lowered from " + std::to_string(settings.parallel) + " to " +
            std::to_string(room) + ": the system lets this process open " +
            std::to_string(open_files) + " files");
    settings.parallel = static_cast<int>(room);
  }
  TraceWriter trace;
  if (options.trace_path && !trace.Open(*options.trace_path)) {
    return Usage("--trace " + trace.Error());
  }
  const bool single = devices.size() == 1 && settings.mode != RunMode::kScan;
  std::unique_ptr<LoopRun> run;
  GuardedOutput output(MakeOutput(options.json, settings, std::move(nothing_found)), stdout,
                       [&run](int error) {
                         if (run) run->OutputLost(error);
                       });
  std::promise<std::vector<DeviceResult>> done;
  auto finished = done.get_future();
  bool interrupted = false;
  // The loop and the signal watch need files of their own; a process that may open almost
  // none cannot run at all, and says so.
  std::string cannot_run;
  try {
    IoThread io;
    asio::post(io.Context(), [&] {
      try {
        run = std::make_unique<LoopRun>(io.Context(), std::move(settings), std::move(devices),
                                        output, trace.IsOpen() ? &trace : nullptr,
                                        std::chrono::seconds(options.stop_grace_s), done);
      } catch (const std::system_error& error) {
        cannot_run = error.what();
        done.set_value({});
        return;
      }
      run->Start();
    });
    finished.wait();
    // Everything that lives on the loop is torn down there.
    std::promise<void> torn_down;
    asio::post(io.Context(), [&] {
      interrupted = run && run->Interrupted();
      run.reset();
      torn_down.set_value();
    });
    torn_down.get_future().wait();
  } catch (const std::system_error& error) {
    cannot_run = error.what();
  }
  if (!cannot_run.empty()) {
    Message("the run cannot start: " + cannot_run);
    return kExitSomeFailed;
  }
  const auto results = finished.get();
  if (!trace.Close()) Message("the trace could not be written completely: " + trace.Error());
  if (interrupted) Message("the run was interrupted");
  if (output.IsLost()) {
    Message("standard output could not be written; the results are above");
    return kExitOutputLost;
  }
  return ExitStatusFor(results, single, interrupted);
}

// update.ini as the run read it, once, and its device values checked.
struct SettingsRead {
  UpdateSettings file;
  DeviceSettings device;
};

// Problems of the settings file that the run would otherwise meet as odd requests.
std::string SettingsProblem(const CliOptions& options, const UpdateSettings& file_settings) {
  if (!options.part && (file_settings.type < kPartBoot || file_settings.type > kPartFont)) {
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
  settings.engine.strict_replies = options.strict;
  settings.parallel = options.parallel;
  settings.ignored_model = options.ignore_model ? 1 : file_settings.ignored_model;
  settings.part = options.part.value_or(static_cast<uint8_t>(file_settings.type));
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

// A re-run writes what the record's run wrote unless the operator says otherwise.
std::optional<int> CheckAgainstRecord(const CliOptions& options, const std::string& difference) {
  if (difference.empty()) return std::nullopt;
  if (!options.rerun_other_file) {
    return Usage(InputName(*options.rerun_path) + ": " + difference +
                 "; add --rerun-other-file to go on; nothing was sent");
  }
  Message(InputName(*options.rerun_path) + ": " + difference);
  return std::nullopt;
}

// Every file read and checked before any device is contacted; the table says which file each
// model's devices get.
std::optional<int> TakeLibrary(const CliOptions& options, const TargetsResult& targets,
                               const std::string& folder, FleetSettings& settings) {
  const LibraryLoad load = LoadFirmwareLibrary(folder, settings.part);
  if (!load.library) return Usage(load.error + "; nothing was sent");
  if (targets.from_record) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& file : load.library->files) files.emplace_back(file.name, file.sha256);
    if (auto refused = CheckAgainstRecord(
            options, RecordedLibraryDifference(targets.recorded_file, PartName(settings.part),
                                               folder, files))) {
      return refused;
    }
  }
  if (!options.json) {
    std::fputs(FormatLibrary(*load.library).c_str(), stdout);
  } else {
    for (const auto& left : load.library->left_out) {
      Message("left out of the library: " + left.name + ": " + left.reason);
    }
  }
  settings.library = load.library;
  return std::nullopt;
}

// Reads what an update writes into `settings`; an exit status when the run must not start.
std::optional<int> TakeFirmware(const CliOptions& options, const TargetsResult& targets,
                                FleetSettings& settings) {
  if (!options.firmware_dir.empty()) {
    return TakeLibrary(options, targets, options.firmware_dir, settings);
  }
  if (options.file.empty()) {
    const auto& recorded = targets.recorded_file;
    if (!recorded || !recorded->from_library) {
      return Usage(InputName(*options.rerun_path) +
                   ": its run wrote from no firmware library; give --file or --firmware-dir");
    }
    Message("taking the firmware library of the record's run: " + recorded->library_folder);
    return TakeLibrary(options, targets, recorded->library_folder, settings);
  }
  // Checked before anything goes out, so a wrong file never puts a device in update mode.
  const auto report = InspectFirmware(options.file, settings.part);
  if (!report.accepted) {
    Message(options.file + ": not an accepted firmware image: " + report.reason);
    return kExitFileRefused;
  }
  settings.image = report.image;
  if (targets.from_record) {
    const records::RunFile file = records::DescribeRunFile(*report.image);
    if (auto refused = CheckAgainstRecord(
            options, RecordedFileDifference(targets.recorded_file, PartName(file.part), file.size,
                                            file.sha256))) {
      return refused;
    }
  }
  if (!options.json) {
    const std::string line = "file: product \"" + DisplayLatin1(report.product) + "\", version \"" +
                             DisplayLatin1(report.version) + "\"\n";
    std::fputs(line.c_str(), stdout);
  }
  for (const auto& warning : report.warnings) Message("warning: " + warning);
  return std::nullopt;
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
