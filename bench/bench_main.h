// The entry every benchmark program shares: the simulator's path from the command line, and
// a failure to set the run up told on standard error.
#pragma once

#include <exception>
#include <iostream>
#include <string>

#include "bench/child_simulator.h"

namespace ostrel::bench {

inline int BenchMain(const char* name, int (*run)(const std::string& simulator_path), int argc,
                     char** argv) {
  try {
    return run(argc > 1 ? argv[1] : DefaultSimulatorPath());
  } catch (const std::exception& error) {
    std::cerr << name << ": " << error.what() << "\n";
    return 1;
  }
}

}  // namespace ostrel::bench
