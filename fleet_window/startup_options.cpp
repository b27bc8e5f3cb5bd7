// ostrel-fleet's command line: a device list and a file to preload, and how many at once.
#include "fleet_window/startup_options.h"

#include <charconv>

#include "fleet/cidr.h"

namespace ostrel {
namespace {

// A whole number from `low` to `high`, the whole text of it.
std::optional<int> NumberIn(const std::string& text, int low, int high) {
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number < low || number > high) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

FleetStartup ParseFleetStartup(const std::vector<std::string>& args) {
  FleetStartup startup;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const size_t equals = name.find('=');
        name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (name == "--help" || name == "-h") {
      startup.help = true;
      continue;
    }
    if (name == "--version") {
      startup.version = true;
      continue;
    }
    if (name != "--devices" && name != "--part" && name != "--file" && name != "--firmware-dir" &&
        name != "--parallel" && name != "--stop-grace" && name != "--range") {
      startup.error = "unknown option " + args[i];
      return startup;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        startup.error = name + " needs a value";
        return startup;
      }
      value = args[++i];
    }
    if (name == "--devices") {
      startup.devices_file = *value;
    } else if (name == "--file") {
      startup.file = *value;
    } else if (name == "--firmware-dir") {
      startup.firmware_dir = *value;
    } else if (name == "--range") {
      // Checked here, so a script that names a wrong one learns so before any window opens.
      if (const auto range = ExpandAddressRange(*value); !range.error.empty()) {
        startup.error = "--range: " + range.error;
        return startup;
      }
      startup.range = *value;
    } else if (name == "--part") {
      startup.part = PartNamed(*value);
      if (!startup.part) {
        startup.error = "--part: \"" + *value + "\" is not boot, program or font";
        return startup;
      }
    } else if (name == "--stop-grace") {
      startup.stop_grace_s = NumberIn(*value, 0, kMaxStopGrace);
      if (!startup.stop_grace_s) {
        startup.error = "--stop-grace: \"" + *value + "\" is not a number of seconds from 0 to " +
                        std::to_string(kMaxStopGrace);
        return startup;
      }
    } else {
      startup.parallel = NumberIn(*value, 1, kMaxParallel);
      if (!startup.parallel) {
        startup.error = "--parallel: \"" + *value + "\" is not a number from 1 to " +
                        std::to_string(kMaxParallel);
        return startup;
      }
    }
  }
  if (startup.file && startup.firmware_dir) {
    startup.error = "--file and --firmware-dir exclude each other";
  } else if (startup.part && !startup.file && !startup.firmware_dir) {
    startup.error = "--part needs --file or --firmware-dir";
  }
  return startup;
}

std::string FleetUsage() {
  return "usage: ostrel-fleet [--devices FILE] [--part boot|program|font --file FILE | "
         "--firmware-dir DIR] [--parallel N] [--stop-grace S] [--range RANGE]\n"
         "The fleet window: find, choose and update many Ostrel devices at once.\n\n"
         "  --devices FILE   open this device list (ADDR[:PORT] [MAC] a line) and identify it\n"
         "  --part P         the firmware part of --file or --firmware-dir (default: TYPE of\n"
         "                   update.ini)\n"
         "  --file FILE      preload this firmware file; nothing is written until Update\n"
         "  --firmware-dir DIR  preload this firmware library: each device its own model's\n"
         "                   newest file\n"
         "  --parallel N     devices updated at once (1 to 256, default 8)\n"
         "  --stop-grace S   on SIGTERM or Ctrl+C, seconds the devices in flight get to finish\n"
         "                   before they are stopped at once (default 60; 0: at once)\n"
         "  --range RANGE    the Find range shown at start (ADDR/BITS or FIRST-LAST; default:\n"
         "                   the workstation's network)\n"
         "  --help           show this text\n"
         "  --version        show the version\n";
}

}  // namespace ostrel
