// ostrel-devsim: runs the simulated device until SIGINT or SIGTERM.
#include <csignal>
#include <iostream>
#include <string_view>
#include <vector>

#include "sim/device_simulator.h"
#include "sim/sim_options.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const ostrel::ParsedCommandLine parsed = ostrel::ParseCommandLine(args);
  if (parsed.help) {
    std::cout << ostrel::UsageText();
    return 0;
  }
  if (!parsed.options) {
    std::cerr << "ostrel-devsim: " << parsed.error << "\n"
              << "Try 'ostrel-devsim --help'.\n";
    return 2;
  }

  // Blocked before the server thread exists, so only sigwait below ever sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  ostrel::DeviceSimulator simulator(*parsed.options);
  if (!simulator.Start()) {
    std::cerr << "ostrel-devsim: " << simulator.StartError() << "\n";
    return 1;
  }
  std::cout << "storing firmware in " << simulator.OutputDir() << "\n"
            << "listening on " << parsed.options->listen_address << ":" << simulator.Port()
            << std::endl;

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  simulator.Stop();
  std::cout << "stopped" << std::endl;
  return 0;
}
