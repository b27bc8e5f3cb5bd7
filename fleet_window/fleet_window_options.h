// What the fleet window is started with: the settings file's values and the command line's.
#pragma once

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "controller/update_engine.h"

namespace ostrel {

struct FleetWindowOptions {
  EngineOptions engine;  // reply time-out, interface address
  // MACaddress of update.ini: the hardware address of every device whose list gives none.
  std::array<uint8_t, 8> hardware_address = kDefaultHardwareAddress;
  std::string settings_file = "update.ini";  // where that address was read from
  bool ignored_model = false;
  uint16_t default_port = 12302;
  std::string reports_folder;   // every run's record goes here
  std::string remembered_list;  // the last list, kept between runs; empty: none
  QString range;                // the Find range shown at start
  std::chrono::milliseconds scan_connect_timeout{1000};
  // How often the window takes the run's reports and repaints: at most 10 times a second.
  std::chrono::milliseconds tick{100};
  // With "Verify after update": the pause before each updated device is identified again.
  std::chrono::milliseconds verify_delay{5000};
  // On SIGTERM or Ctrl+C: how long the devices in flight get to finish before they are
  // stopped at once.
  std::chrono::milliseconds stop_grace{std::chrono::seconds(60)};
};

}  // namespace ostrel
