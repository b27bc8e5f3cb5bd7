// The set of devices a command line asks for, as opposed to what each device does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/image_maker.h"
#include "sim/sim_options.h"

namespace ostrel {

struct ListenEndpoint {
  uint32_t address = 0;  // host order
  std::optional<uint16_t> port;
};

struct FleetRequest {
  std::vector<ListenEndpoint> listen;
  size_t per_listen = 1;
  std::vector<ListenEndpoint> faulty;
  std::vector<ModelVersion> models;  // given to the devices in turn
  std::optional<uint64_t> chaos_seed;
  std::optional<double> chaos_rate;
};

// ADDR:PORT, or ADDR alone where `port_optional`.
std::optional<ListenEndpoint> ParseListenEndpoint(std::string_view text, bool port_optional);
// A share of connections, 0 to 1.
std::optional<double> ParseChaosRate(std::string_view text);

// Every device the command line asks for, in order, each built from `options`; an error text
// when they cannot all be.
std::string PlanDevices(const SimOptions& options, const FleetRequest& fleet,
                        std::vector<SimOptions>& devices);

}  // namespace ostrel
