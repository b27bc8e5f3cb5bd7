// The devices of a run, from --device, --devices, --address/--port or the settings file.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "fleet/device_list.h"

namespace ostrel::cli {

struct TargetsResult {
  std::vector<DeviceTarget> devices;
  std::string error;  // a usage error; nothing may be sent
};

// With neither --device nor --devices: the one device of --address/--port, each falling back
// to IPaddress/PortNumber of the settings file, read as the dialog reads them. Listed devices
// without a port take --port, else the settings' port.
TargetsResult CollectTargets(const CliOptions& options);

}  // namespace ostrel::cli
