// Starting and stopping a fleet of simulated devices together on one loop.
#include "sim/sim_fleet.h"

#include <utility>

#include "sim/descriptor_budget.h"

namespace ostrel {

// Runs a group of simulators on one shared IoThread, starting all of them or none. Start checks
// the count and the descriptor limit before it creates anything, then starts the devices in order
// and takes all down again if one fails. Stop ends the devices before the loop but keeps both
// objects, so a stopped fleet still counts as started and refuses another Start.
SimFleet::~SimFleet() { Stop(); }

bool SimFleet::Start(std::vector<SimOptions> devices) {
  if (!devices_.empty()) {
    start_error_ = "already started";
    return false;
  }
  if (devices.empty() || devices.size() > kMaxFleetDevices) {
    start_error_ = "a fleet has 1 to " + std::to_string(kMaxFleetDevices) + " devices";
    return false;
  }
  if (std::string shortage = DescriptorShortage(RaiseOpenFileLimit(), devices); !shortage.empty()) {
    start_error_ = std::move(shortage);
    return false;
  }
  loop_ = std::make_unique<IoThread>();
  const bool several = devices.size() > 1;
  for (SimOptions& options : devices) {
    // With several devices the split is forced, so that they do not share a log or folder; a lone
    // device keeps its own setting.
    options.per_device_paths = options.per_device_paths || several;
    auto device = std::make_unique<DeviceSimulator>(std::move(options), loop_->Context());
    if (!device->Start()) {
      // The failing device is not in the list yet, so its number is the list's size plus one.
      start_error_ = several ? "device " + std::to_string(devices_.size() + 1) + " of " +
                                   std::to_string(devices.size()) + ": " + device->StartError()
                             : device->StartError();
      // Every device, the one that failed included, goes before the loop its timers use.
      device.reset();
      Stop();
      devices_.clear();
      loop_.reset();
      return false;
    }
    devices_.push_back(std::move(device));
  }
  return true;
}

// Only expands the template; the limits and the start itself are left to the other overload.
bool SimFleet::Start(const SimOptions& base, size_t count, FleetLayout layout) {
  auto devices = FleetOptions(base, count, layout);
  if (!devices) {
    start_error_ = "cannot lay " + std::to_string(count) + " devices out from " +
                   base.listen_address + ":" + std::to_string(base.port);
    return false;
  }
  return Start(std::move(*devices));
}

void SimFleet::Stop() {
  for (const auto& device : devices_) {
    device->Stop();
  }
  if (loop_) {
    loop_->Finish();
  }
}

std::string SimFleet::Endpoint(size_t index) const {
  const DeviceSimulator& device = Device(index);
  return device.Address() + ":" + std::to_string(device.Port());
}

}  // namespace ostrel
