// ostrel-devsim: runs the simulated devices until SIGINT or SIGTERM.
#include <csignal>
#include <fstream>
#include <iostream>
#include <string_view>
#include <vector>

#include "sim/sim_fleet.h"
#include "sim/sim_options.h"

namespace {

int WriteImage(const ostrel::ImageRequest& request) {
  const ostrel::MadeImage made = ostrel::MakeFirmwareImage(request.recipe);
  if (!made.error.empty()) {
    std::cerr << "ostrel-devsim: " << made.error << "\n";
    return 2;
  }
  std::ofstream file(request.path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(made.bytes.data()),
             static_cast<std::streamsize>(made.bytes.size()));
  file.close();
  if (!file) {
    std::cerr << "ostrel-devsim: cannot write " << request.path << "\n";
    return 1;
  }
  std::cout << "wrote " << request.path << " (" << made.bytes.size() << " bytes)\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const ostrel::ParsedCommandLine parsed = ostrel::ParseCommandLine(args);
  if (parsed.help) {
    std::cout << ostrel::UsageText();
    return 0;
  }
  if (parsed.make_image) {
    return WriteImage(*parsed.make_image);
  }
  if (!parsed.options) {
    std::cerr << "ostrel-devsim: " << parsed.error << "\n"
              << "Try 'ostrel-devsim --help'.\n";
    return 2;
  }

  // Blocked before the loop's thread exists, so only sigwait below ever sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  ostrel::SimFleet fleet;
  if (!fleet.Start(parsed.devices)) {
    std::cerr << "ostrel-devsim: " << fleet.StartError() << "\n";
    return 1;
  }
  // Scripts wait for the "listening on" lines: they come last, once every device serves.
  for (size_t i = 0; i < fleet.Size(); ++i) {
    std::cout << "storing firmware in " << fleet.Device(i).OutputDir() << "\n";
  }
  for (size_t i = 0; i < fleet.Size(); ++i) {
    std::cout << "listening on " << fleet.Endpoint(i) << "\n";
  }
  std::cout << std::flush;

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  fleet.Stop();
  std::cout << "stopped" << std::endl;
  return 0;
}
