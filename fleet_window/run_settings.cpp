// What a run of each kind asks of the fleet layer, from the window's options and parts.
#include "fleet_window/run_settings.h"

namespace ostrel {

FleetSettings RunSettings(RunKind kind, const FleetWindowOptions& options,
                          const FirmwarePanel& firmware, const RunControls& controls) {
  FleetSettings settings;
  settings.engine = options.engine;
  settings.hardware_address = options.hardware_address;
  settings.settings_file = options.settings_file;
  settings.ignored_model = options.ignored_model;
  // The records are in English, as the command line's; the table shows texts of its own.
  settings.language = Language::kEnglish;
  settings.part = firmware.ChosenPart();
  controls.ApplyTo(settings, kind);
  switch (kind) {
    case RunKind::kScan:
      settings.mode = RunMode::kScan;
      settings.engine.connect_timeout = options.scan_connect_timeout;
      break;
    case RunKind::kIdentify:
    case RunKind::kNone:
      settings.mode = RunMode::kIdentify;
      break;
    case RunKind::kUpdate:
      settings.mode = RunMode::kUpdate;
      settings.image = firmware.Report().image;
      settings.library = firmware.Library();
      settings.verify_delay = options.verify_delay;
      break;
  }
  return settings;
}

}  // namespace ostrel
