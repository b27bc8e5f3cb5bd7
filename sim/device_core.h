// What the connections of one simulated device share: it outlives every one of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "sim/device_state.h"
#include "sim/firmware_store.h"
#include "sim/frame_delay.h"
#include "sim/request_journal.h"
#include "sim/sim_options.h"

namespace ostrel {

struct DeviceCore {
  explicit DeviceCore(SimOptions device_options)
      : options(std::move(device_options)),
        store(std::string()),
        delay(options.frame_delay, options.frame_jitter, options.seed) {}

  const SimOptions options;
  FirmwareStore store;
  RequestJournal journal;
  FrameDelay delay;                          // on the loop only
  std::map<uint16_t, uint32_t> occurrences;  // requests seen per command_id; on the loop only
  WrittenImages written;                     // on the loop only
  std::atomic<uint64_t> frames_received{0};
  std::atomic<uint32_t> connections{0};
};

}  // namespace ostrel
