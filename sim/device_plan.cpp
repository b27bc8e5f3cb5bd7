// The set of devices a command line asks for: their endpoints, models, chaos and faults.
#include "sim/device_plan.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

#include "link/device_address.h"
#include "sim/fleet_layout.h"
#include "sim/option_numbers.h"

namespace ostrel {
namespace {

std::string EndpointText(const std::string& address, uint16_t port) {
  return address + ":" + std::to_string(port);
}

// Of an address that has been read once already.
uint32_t AddressNumber(const std::string& address) {
  return ParseStrictAddress(address, AddressSpelling::kSimulator).value_or(0);
}

bool Matches(const ListenEndpoint& target, const SimOptions& device) {
  return target.address == AddressNumber(device.listen_address) &&
         (!target.port || *target.port == device.port);
}

// Each device's draws are told apart by its place in the list.
std::string PlanChaos(const FleetRequest& fleet, std::vector<SimOptions>& devices) {
  if (!fleet.chaos_seed) {
    return fleet.chaos_rate ? "--chaos-rate needs --chaos SEED" : "";
  }
  for (size_t i = 0; i < devices.size(); ++i) {
    // The index runs over the whole plan, not over one listen group, so reordering the endpoints
    // gives a device different faults under the same seed.
    devices[i].chaos =
        ChaosSettings{*fleet.chaos_seed, fleet.chaos_rate.value_or(kDefaultChaosRate),
                      static_cast<uint32_t>(i), true};
  }
  return {};
}

// Only the devices --faulty names keep the fault options.
std::string LimitFaults(const FleetRequest& fleet, std::vector<SimOptions>& devices) {
  if (fleet.faulty.empty()) {
    return {};
  }
  // Every target is checked before any device is changed, so a target that matches nothing is
  // reported instead of quietly sparing the whole fleet.
  for (const ListenEndpoint& target : fleet.faulty) {
    if (std::none_of(devices.begin(), devices.end(),
                     [&](const SimOptions& device) { return Matches(target, device); })) {
      return "--faulty " + DottedAddress(target.address) +
             (target.port ? ":" + std::to_string(*target.port) : "") + " names no device";
    }
  }
  for (SimOptions& device : devices) {
    if (std::none_of(fleet.faulty.begin(), fleet.faulty.end(),
                     [&](const ListenEndpoint& target) { return Matches(target, device); })) {
      device = WithoutFaults(std::move(device));
    }
  }
  return {};
}

}  // namespace

std::optional<ListenEndpoint> ParseListenEndpoint(std::string_view text, bool port_optional) {
  const AddressPortText parts = SplitAddressPort(text);
  const auto address = ParseStrictAddress(parts.address, AddressSpelling::kSimulator);
  if (!address || (!parts.port && !port_optional)) {
    return std::nullopt;
  }
  ListenEndpoint endpoint{*address, std::nullopt};
  if (parts.port) {
    endpoint.port = ParseStrictPort(*parts.port, AddressSpelling::kSimulator);
    if (!endpoint.port) return std::nullopt;
  }
  return endpoint;
}

std::optional<double> ParseChaosRate(std::string_view text) {
  double rate = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
  // The whole text must be a number: "0.3x" stops early and is refused. The range test is written
  // as a negated "inside", so that NaN, which from_chars can read and which fails both
  // comparisons, is refused too.
  if (error != std::errc() || end != text.data() + text.size() || !(rate >= 0 && rate <= 1)) {
    return std::nullopt;
  }
  return rate;
}

// Appends to `devices`, then numbers, seeds and checks the whole vector, so callers should pass an
// empty one. After an error it may hold part of a plan.
std::string PlanDevices(const SimOptions& options, const FleetRequest& fleet,
                        std::vector<SimOptions>& devices) {
  std::vector<ListenEndpoint> listen = fleet.listen;
  if (listen.empty()) {
    listen.push_back({AddressNumber(options.listen_address), options.port});
  }
  // Checked before any device is laid out, so that no count can make the plan itself huge.
  if (listen.size() * fleet.per_listen > kMaxFleetDevices) {
    return "at most " + std::to_string(kMaxFleetDevices) + " devices, not " +
           std::to_string(listen.size() * fleet.per_listen);
  }
  for (const ListenEndpoint& endpoint : listen) {
    SimOptions base = options;
    base.listen_address = DottedAddress(endpoint.address);
    // Needs a port in every listen endpoint, so those must be parsed without `port_optional`; the
    // fallback above fills it from the options.
    base.port = *endpoint.port;
    const auto group = FleetOptions(base, fleet.per_listen, FleetLayout::kPorts);
    if (!group) {
      return std::to_string(fleet.per_listen) + " devices from " +
             EndpointText(base.listen_address, base.port) + " run past port 65535";
    }
    devices.insert(devices.end(), group->begin(), group->end());
  }
  // Each device draws its own jitter, the same in every run with this seed.
  for (size_t i = 0; i < devices.size(); ++i) {
    // With seed 7 the first three devices get 7, 8 and 9, counted across all listen groups.
    devices[i].seed = options.seed + i;
    if (fleet.models.empty()) continue;
    // Models go round in turn: with two models, five devices get 0, 1, 0, 1, 0.
    const ModelVersion& model = fleet.models[i % fleet.models.size()];
    devices[i].device_name = model.name;
    devices[i].versions.insert_or_assign("PVER", model.version);
  }
  if (std::string error = PlanChaos(fleet, devices); !error.empty()) {
    return error;
  }
  // Port 0 is left out because the system picks a free port for each such device, so several may
  // ask for it on one address.
  std::set<std::pair<uint32_t, uint16_t>> taken;
  for (const SimOptions& device : devices) {
    if (device.port != 0 &&
        !taken.emplace(AddressNumber(device.listen_address), device.port).second) {
      return EndpointText(device.listen_address, device.port) + " is given to two devices";
    }
  }
  // Comes last because targets are matched against the final addresses and ports of the complete
  // list.
  return LimitFaults(fleet, devices);
}

}  // namespace ostrel
