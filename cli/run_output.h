// What the command line shows while a run goes: the fleet's reports and its own notices.
#pragma once

#include <string>
#include <string_view>

#include "fleet/fleet_observer.h"

namespace ostrel::cli {

// A notice as a line of the program's own: its name first, outside text made safe.
std::string NoticeLine(std::string_view text);

class RunOutput : public FleetObserver {
 public:
  // The program's own word during a run (an interruption, a lost output): on standard error,
  // unless the output has a place of its own where nothing wipes it.
  virtual void Notice(std::string_view text);
};

}  // namespace ostrel::cli
