// ostrel-devsim: runs the simulated devices until it is asked to stop.
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_arguments.h"
#include "platform/termination.h"
#include "platform/utf8_path.h"
#include "sim/sim_fleet.h"
#include "sim/sim_options.h"

namespace {

// Turns the command line into one of three runs: printing the usage, writing firmware image files,
// or serving simulated devices until a termination signal arrives. The parsed result is tested in
// that order, so a help or image request ends the program before a device starts. The exit status
// is 0 on success, 1 when a file, folder or device fails, and 2 when the arguments or an image
// recipe are refused.
int WriteImage(const ostrel::ImageRecipe& recipe, const std::string& path) {
  const ostrel::MadeImage made = ostrel::MakeFirmwareImage(recipe);
  if (!made.error.empty()) {
    std::cerr << "ostrel-devsim: " << made.error << "\n";
    return 2;
  }
  std::ofstream file(ostrel::PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(made.bytes.data()),
             static_cast<std::streamsize>(made.bytes.size()));
  // Closing before the test makes the check cover the flush too: a full disk may show up only when
  // the buffered bytes go out. A failed open also ends here, because the stream is then already in
  // a failed state.
  file.close();
  if (!file) {
    std::cerr << "ostrel-devsim: cannot write " << path << "\n";
    return 1;
  }
  std::cout << "wrote " << path << " (" << made.bytes.size() << " bytes)\n";
  return 0;
}

// A firmware library for a mixed site: one file per model, each with its own product and
// version.
int WriteImages(const ostrel::ImageRequest& request) {
  if (request.models.empty()) return WriteImage(request.recipe, request.path);
  std::error_code error;
  std::filesystem::create_directories(ostrel::PathFromUtf8(request.path), error);
  if (error) {
    std::cerr << "ostrel-devsim: cannot make " << request.path << ": " << error.message() << "\n";
    return 1;
  }
  // The first failure ends the loop and leaves the files already written in place. Name "Vexo32-K"
  // with version "V1.234" gives Vexo32-K_V1.234.bin; a model listed twice overwrites its own file.
  for (const auto& model : request.models) {
    ostrel::ImageRecipe recipe = request.recipe;
    recipe.product = model.name;
    recipe.version = model.version;
    const std::string name = model.name + "_" + model.version + ".bin";
    if (const int status = WriteImage(recipe, request.path + "/" + name); status != 0) {
      return status;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = ostrel::ProgramArguments(argc, argv);
  // Skips the program name, so `arguments` must hold at least one element. The views borrow its
  // strings, which live until main returns.
  const std::vector<std::string_view> args(arguments.begin() + 1, arguments.end());
  const ostrel::ParsedCommandLine parsed = ostrel::ParseCommandLine(args);
  if (parsed.help) {
    std::cout << ostrel::UsageText();
    return 0;
  }
  if (parsed.make_image) {
    return WriteImages(*parsed.make_image);
  }
  if (!parsed.options) {
    std::cerr << "ostrel-devsim: " << parsed.error << "\n"
              << "Try 'ostrel-devsim --help'.\n";
    return 2;
  }

  // Watched before the devices start, so a stop request never meets the default action.
  asio::io_context main_loop;
  asio::signal_set stop_signals(main_loop);
  ostrel::AddTerminationSignals(stop_signals);
  // The handler has nothing to do: this wait is the loop's only work, so run() below returns once
  // it completes.
  stop_signals.async_wait([](const asio::error_code&, int) {});

  ostrel::SimFleet fleet;
  if (!fleet.Start(parsed.devices)) {
    std::cerr << "ostrel-devsim: " << fleet.StartError() << "\n";
    return 1;
  }
  // Scripts wait for the "listening on" lines: they come last, once every device serves.
  for (size_t i = 0; i < fleet.Size(); ++i) {
    if (!fleet.Device(i).OutputDir().empty()) {
      std::cout << "storing firmware in " << fleet.Device(i).OutputDir() << "\n";
    }
  }
  for (size_t i = 0; i < fleet.Size(); ++i) {
    std::cout << "listening on " << fleet.Endpoint(i) << "\n";
  }
  // Output to a pipe is block-buffered, so without the flush a waiting script would see nothing
  // while run() blocks.
  std::cout << std::flush;

  main_loop.run();
  fleet.Stop();
  std::cout << "stopped" << std::endl;
  return 0;
}
