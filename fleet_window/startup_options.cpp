// ostrel-fleet's command line: a device list and a file to preload, and how many at once.
#include "fleet_window/startup_options.h"

#include <CLI/CLI.hpp>
#include <charconv>

#include "fleet/cidr.h"
#include "image/firmware_part.h"

namespace ostrel {
namespace {

constexpr const char* kDescription =
    "The fleet window: find, choose and update many Ostrel devices at once.";
// --part goes with --file or --firmware-dir, and those two exclude each other, which
// "[OPTIONS]" would not say.
constexpr const char* kSynopsis =
    "ostrel-fleet [--devices FILE] [--part boot|program|font --file FILE | --firmware-dir DIR] "
    "[--parallel N] [--stop-grace S] [--range RANGE]";
// Where the descriptions start; their line breaks are made for it.
constexpr size_t kColumn = 19;

class FleetFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override {
    return std::string("Usage: ") + kSynopsis + "\n";
  }
};

// A whole number from `low` to `high`, the whole text of it, in decimals whatever its leading
// zeros; the text is left as the plain number for the parser to take.
CLI::Validator NumberIn(int low, int high, const std::string& what) {
  return CLI::Validator(
      [low, high, what](std::string& text) {
        int number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end != text.data() + text.size() || number < low ||
            number > high) {
          return "\"" + text + "\" is not " + what + " from " + std::to_string(low) + " to " +
                 std::to_string(high);
        }
        text = std::to_string(number);
        return std::string();
      },
      "");
}

// Checked here, so a script that names a wrong one learns so before any window opens.
CLI::Validator AddressRange() {
  return CLI::Validator([](std::string& text) { return ExpandAddressRange(text).error; }, "");
}

CLI::Validator KnownPart() {
  return CLI::Validator(
      [](std::string& text) {
        return PartNamed(text) ? std::string() : "\"" + text + "\" is not boot, program or font";
      },
      "");
}

// Every option on `app`, each value into `startup` (the part as its name, into `part`).
void AddOptions(CLI::App& app, FleetStartup& startup, std::string& part) {
  app.description(kDescription);
  app.formatter(std::make_shared<FleetFormatter>());
  app.get_formatter()->column_width(kColumn);
  // A later value overrides an earlier one.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_help_flag("-h,--help", "show this text");
  app.add_option("--devices", startup.devices_file,
                 "open this device list (ADDR[:PORT] [MAC] a line) and identify it")
      ->type_name("FILE");
  app.add_option("--part", part,
                 "the firmware part of --file or --firmware-dir (default: TYPE of\n"
                 "update.ini)")
      ->type_name("P")
      ->check(KnownPart());
  app.add_option("--file", startup.file,
                 "preload this firmware file; nothing is written until Update")
      ->type_name("FILE");
  app.add_option("--firmware-dir", startup.firmware_dir,
                 "preload this firmware library: each device its own model's\n"
                 "newest file")
      ->type_name("DIR");
  app.add_option("--parallel", startup.parallel, "devices updated at once (1 to 256, default 8)")
      ->type_name("N")
      ->transform(NumberIn(1, kMaxParallel, "a number"));
  app.add_option("--stop-grace", startup.stop_grace_s,
                 "on SIGTERM or Ctrl+C, seconds the devices in flight get to finish\n"
                 "before they are stopped at once (default 60; 0: at once)")
      ->type_name("S")
      ->transform(NumberIn(0, kMaxStopGrace, "a number of seconds"));
  app.add_option("--range", startup.range,
                 "the Find range shown at start (ADDR/BITS or FIRST-LAST; default:\n"
                 "the workstation's network)")
      ->type_name("RANGE")
      ->check(AddressRange());
  app.add_flag("--version", startup.version, "show the version");
}

}  // namespace

FleetStartup ParseFleetStartup(const std::vector<std::string>& args) {
  FleetStartup startup;
  std::string part;
  CLI::App app{"", "ostrel-fleet"};
  AddOptions(app, startup, part);
  // The parser takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    startup.help = true;
    return startup;
  } catch (const CLI::ParseError& error) {
    startup.error = error.what();
    return startup;
  }
  if (!part.empty()) startup.part = PartNamed(part);
  if (startup.file && startup.firmware_dir) {
    startup.error = "--file and --firmware-dir exclude each other";
  } else if (startup.part && !startup.file && !startup.firmware_dir) {
    startup.error = "--part needs --file or --firmware-dir";
  }
  return startup;
}

std::string FleetUsage() {
  FleetStartup ignored;
  std::string part;
  CLI::App app{"", "ostrel-fleet"};
  AddOptions(app, ignored, part);
  return app.help();
}

}  // namespace ostrel
