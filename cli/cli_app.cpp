// The whole command line: from the arguments to the exit status.
#include "cli/cli_app.h"

#include <unistd.h>

#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>

#include "cli/exit_codes.h"
#include "cli/inspect.h"
#include "cli/json_events.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "cli/plain_output.h"
#include "cli/run_result.h"
#include "cli/targets.h"
#include "cli/terminal_output.h"
#include "cli/trace_writer.h"
#include "controller/device_address.h"
#include "fleet/cidr.h"
#include "fleet/fleet_runner.h"
#include "image/firmware_image.h"
#include "platform/update_settings.h"

namespace ostrel::cli {
namespace {

int Usage(const std::string& problem) {
  std::fprintf(stderr, "ostrel-update-cli: %s\nRun with --help for more information.\n",
               problem.c_str());
  return kExitUsage;
}

int Inspect(const CliOptions& options) {
  const auto report = InspectFirmware(options.file, options.part.value_or(kPartProgram));
  const std::string text =
      options.json ? InspectedEvent(report) + "\n" : FormatInspectReport(report);
  std::fputs(text.c_str(), stdout);
  return report.accepted ? kExitOk : kExitFileRefused;
}

std::unique_ptr<FleetObserver> MakeOutput(bool json, const FleetSettings& settings) {
  if (json) {
    // The summary names the file an update writes, as the fleet window's reports do.
    std::optional<records::RunFile> file;
    if (settings.image) file = records::DescribeRunFile(*settings.image);
    return std::make_unique<JsonOutput>(stdout, std::move(file));
  }
  if (isatty(fileno(stdout))) return std::make_unique<TerminalOutput>(stdout);
  return std::make_unique<PlainOutput>(stdout);
}

// The run on the loop: the runner and the signals that interrupt it.
class LoopRun {
 public:
  LoopRun(asio::io_context& io, FleetSettings settings, std::vector<DeviceTarget> devices,
          FleetObserver& output, WireTap* trace, std::promise<std::vector<DeviceResult>>& done)
      : signals_(io, SIGINT, SIGTERM),
        runner_(io, std::move(settings), std::move(devices), output, trace,
                [&done](const std::vector<DeviceResult>& results) { done.set_value(results); }) {}

  void Start() {
    AwaitSignal();
    runner_.Start();
  }
  bool Interrupted() const { return interrupts_ > 0; }

 private:
  void AwaitSignal() {
    signals_.async_wait([this](const asio::error_code& error, int number) {
      if (error) return;
      ++interrupts_;
      const bool at_once = number == SIGTERM || interrupts_ > 1;
      if (at_once) {
        std::fputs("ostrel-update-cli: interrupted; stopping every device now\n", stderr);
      } else {
        std::fprintf(stderr,
                     "ostrel-update-cli: interrupted; starting no further device, waiting for "
                     "%zu in flight (Ctrl+C again to stop them now)\n",
                     runner_.InFlight());
      }
      runner_.Interrupt(at_once);
      AwaitSignal();
    });
  }

  asio::signal_set signals_;
  FleetRunner runner_;
  int interrupts_ = 0;
};

int RunFleet(const FleetSettings& settings, std::vector<DeviceTarget> devices,
             const CliOptions& options) {
  TraceWriter trace;
  if (options.trace_path && !trace.Open(*options.trace_path)) {
    return Usage("--trace " + trace.Error());
  }
  const bool single = devices.size() == 1 && settings.mode != RunMode::kScan;
  const auto output = MakeOutput(options.json, settings);
  std::promise<std::vector<DeviceResult>> done;
  auto finished = done.get_future();
  bool interrupted = false;
  {
    IoThread io;
    std::unique_ptr<LoopRun> run;
    asio::post(io.Context(), [&] {
      run = std::make_unique<LoopRun>(io.Context(), settings, std::move(devices), *output,
                                      trace.IsOpen() ? &trace : nullptr, done);
      run->Start();
    });
    finished.wait();
    // Everything that lives on the loop is torn down there.
    std::promise<void> torn_down;
    asio::post(io.Context(), [&] {
      interrupted = run->Interrupted();
      run.reset();
      torn_down.set_value();
    });
    torn_down.get_future().wait();
  }
  const auto results = finished.get();
  if (!trace.Close()) {
    std::fprintf(stderr, "ostrel-update-cli: the trace could not be written completely\n");
  }
  if (interrupted) std::fputs("ostrel-update-cli: the run was interrupted\n", stderr);
  return ExitStatusFor(results, single, interrupted);
}

FleetSettings BaseSettings(const CliOptions& options, const UpdateSettings& file_settings) {
  FleetSettings settings;
  settings.engine.reply_timeout = std::chrono::milliseconds(options.timeout_ms);
  settings.engine.settings_path = options.settings_path;
  settings.parallel = options.parallel;
  settings.ignored_model = options.ignore_model ? 1 : file_settings.ignored_model;
  settings.part = options.part.value_or(static_cast<uint8_t>(file_settings.type));
  return settings;
}

int Scan(const CliOptions& options, const UpdateSettings& file_settings) {
  const auto range = ExpandCidr(options.range);
  if (!range.error.empty()) return Usage(range.error);
  FleetSettings settings = BaseSettings(options, file_settings);
  settings.mode = RunMode::kScan;
  settings.parallel = options.scan_parallel;
  settings.engine.connect_timeout = std::chrono::milliseconds(options.connect_timeout_ms);
  const uint16_t port = options.port.value_or(ParseDevicePort(file_settings.port_number));
  std::vector<DeviceTarget> devices;
  for (const uint32_t address : range.addresses) devices.push_back({address, port, {}});
  return RunFleet(settings, std::move(devices), options);
}

int Devices(const CliOptions& options, const UpdateSettings& file_settings) {
  auto targets = CollectTargets(options);
  if (!targets.error.empty()) return Usage(targets.error);
  FleetSettings settings = BaseSettings(options, file_settings);
  if (options.command == Command::kUpdate) {
    settings.mode = RunMode::kUpdate;
    settings.skip_current = options.skip_current;
    settings.dry_run = options.dry_run;
    // Checked before anything goes out, so a wrong file never puts a device in update mode.
    const auto report = InspectFirmware(options.file, settings.part);
    if (!report.accepted) {
      std::fprintf(stderr, "ostrel-update-cli: %s: not an accepted firmware image: %s\n",
                   options.file.c_str(), report.reason.c_str());
      return kExitFileRefused;
    }
    settings.image = report.image;
    if (!options.json) {
      std::printf("file: product \"%s\", version \"%s\"\n", Latin1ToUtf8(report.product).c_str(),
                  Latin1ToUtf8(report.version).c_str());
    }
  }
  return RunFleet(settings, std::move(targets.devices), options);
}

}  // namespace

int RunCli(int argc, const char* const* argv) {
  const ParsedCli parsed = ParseCli(argc, argv);
  if (!parsed.options) {
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    return parsed.exit_code;
  }
  const CliOptions& options = *parsed.options;
  if (options.command == Command::kInspect) return Inspect(options);
  const UpdateSettings file_settings = ReadUpdateSettings(options.settings_path);
  if (options.command == Command::kScan) return Scan(options, file_settings);
  return Devices(options, file_settings);
}

}  // namespace ostrel::cli
