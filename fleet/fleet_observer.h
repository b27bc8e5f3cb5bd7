// What a run tells whoever presents it, about each device; it knows no terminal, file or window.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "controller/engine_events.h"
#include "fleet/fleet_event.h"

namespace ostrel {

// Told every report of a run, on the I/O thread only, one call at a time.
class FleetObserver {
 public:
  virtual ~FleetObserver() = default;
  virtual void On(const FleetEvent& event) = 0;
};

// Every wire frame of every device, for a trace; on the I/O thread, one call at a time.
class WireTap {
 public:
  virtual ~WireTap() = default;
  virtual void Frame(std::string_view device, WireDirection direction,
                     std::span<const uint8_t> frame) = 0;
};

}  // namespace ostrel
