// Several simulated devices in one process, each with its own address and port, state,
// request log and output folder, all served by one event loop on one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "link/io_thread.h"
#include "sim/device_simulator.h"
#include "sim/fleet_layout.h"
#include "sim/sim_options.h"

namespace ostrel {

class SimFleet {
 public:
  SimFleet() = default;
  ~SimFleet();  // stops every device
  SimFleet(const SimFleet&) = delete;
  SimFleet& operator=(const SimFleet&) = delete;

  // One device per entry, in order. With more than one device each gets its own log file and
  // output folder split from the given ones (device_paths.h). The process's open-file limit is
  // raised as far as the system allows; when the devices still cannot all have their
  // descriptors, none starts. When any device cannot start, those already started are
  // stopped. False then, StartError() saying which and why.
  bool Start(std::vector<SimOptions> devices);
  // `count` devices from one template, laid out as FleetOptions does.
  bool Start(const SimOptions& base, size_t count, FleetLayout layout = FleetLayout::kPorts);
  // Stops every device and the loop; prompt even during delays.
  void Stop();

  size_t Size() const { return devices_.size(); }
  DeviceSimulator& Device(size_t index) { return *devices_.at(index); }
  const DeviceSimulator& Device(size_t index) const { return *devices_.at(index); }
  // "ADDR:PORT" where the device listens.
  std::string Endpoint(size_t index) const;
  const std::string& StartError() const { return start_error_; }

 private:
  // Declared before the devices, so that it outlives them.
  std::unique_ptr<IoThread> loop_;
  std::vector<std::unique_ptr<DeviceSimulator>> devices_;
  std::string start_error_;
};

}  // namespace ostrel
