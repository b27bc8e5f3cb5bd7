// What every device of a run shares; never changed while the run goes on.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "controller/update_engine.h"
#include "fleet/firmware_library.h"
#include "image/loaded_image.h"
#include "status/status_texts.h"

namespace ostrel {

enum class RunMode { kIdentify, kUpdate, kScan };

struct FleetSettings {
  RunMode mode = RunMode::kIdentify;
  // engine.strict_replies also makes a device that does not read as the file's version after
  // --verify a failure rather than a warning.
  EngineOptions engine;
  int parallel = 8;
  bool ignored_model = false;
  // MACaddress of update.ini, read once for the run: the hardware address of every device
  // whose list gives none.
  std::array<uint8_t, 8> hardware_address = kDefaultHardwareAddress;
  // The settings file that address was read from, as the operator named it: a device that
  // refuses the pathway is pointed at that file.
  std::string settings_file = "update.ini";
  Language language = Language::kEnglish;
  // The part an update writes and whose version each device is asked for; absent when the
  // settings' TYPE names none, and a scan then asks with an empty version key.
  std::optional<FirmwarePart> part = FirmwarePart::kProgram;
  // Read and checked once before the run; every device is sent these bytes.
  std::shared_ptr<const FirmwareImage> image;
  // In place of `image`: each device is sent the newest file of its model from this folder.
  std::shared_ptr<const FirmwareLibrary> library;
  bool skip_current = false;
  bool dry_run = false;
  // The operator's deliberate choices: a file whose product names another model than the
  // device's, and a file older than what the device runs, are written rather than refused.
  bool allow_other_model = false;
  bool allow_older = false;

  // A fleet never spreads a bad image. Update only: this many devices are updated first, and
  // the rest start only once all of them completed (0: no such first group).
  int canary = 0;
  // Once this many devices have failed no further device starts (0: no limit).
  int max_failures = 0;

  // Tries again after a connection refused, reset or timed out, never once the update
  // changeover went out; the pause doubles after each try. Not in a scan.
  int retries = 0;
  std::chrono::milliseconds retry_pause{1000};

  // Update only: identifies each updated device again after the pause and compares its
  // version with the file's.
  bool verify = false;
  std::chrono::milliseconds verify_delay{5000};
};

}  // namespace ostrel
