// The devices of a run, from --device, --devices, --rerun, --address/--port or the settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "controller/device_settings.h"
#include "fleet/device_list.h"
#include "fleet/rerun.h"

namespace ostrel::cli {

struct TargetsResult {
  std::vector<DeviceTarget> devices;
  std::string error;  // a usage error; nothing may be sent
  // Taken from an earlier run's record: an empty list is then a run with nothing left to do.
  bool from_record = false;
  // From a record: its lines passed over (for the operator), and what its run wrote.
  std::vector<std::string> notes;
  std::optional<RecordedFile> recorded_file;
};

// With neither --device nor --devices: the one device of --address/--port, each falling back
// to IPaddress/PortNumber of the settings file, read as the dialog reads them. Listed devices
// without a port take --port, else the settings' port. --rerun takes the devices of an earlier
// run's record that did not complete, and excludes the others. The settings' address, port
// and hardware address (`settings`, as the run read them) must read as what they say,
// whichever of them the run takes.
TargetsResult CollectTargets(const CliOptions& options, const DeviceSettings& settings);

}  // namespace ostrel::cli
