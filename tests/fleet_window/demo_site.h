// The simulated site that `scripts/run fleet` opens the fleet window on and that the README's
// pictures show: twelve devices on loopback, two already current, one of another model, one
// that refuses the firmware and one that answers it with an empty reply (taken as accepted,
// with a warning), and a 4 MiB program file (version V3.002, product Vexo32-K).
// With --mixed: a site of three models and a firmware library that holds no file for one.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fleet/device_list.h"
#include "image/firmware_image.h"
#include "protocol/requests.h"
#include "sim/image_maker.h"
#include "sim/sim_fleet.h"

namespace ostrel::demo {

inline constexpr size_t kSiteDevices = 12;
inline constexpr size_t kOtherModelDevice = 4;
inline constexpr size_t kFailingDevice = 9;
inline constexpr size_t kLenientDevice = 5;
inline constexpr uint32_t kDemoFileSize = 0x400000;

// What each device says about itself; the file's version is V3.002.
inline std::vector<SimOptions> SiteDevices(const std::string& folder) {
  const char* versions[kSiteDevices] = {"V2.105", "V2.105", "V3.002", "V2.210", "V1.300", "V2.105",
                                        "V3.002", "V2.210", "V2.105", "V2.105", "V3.001", "V2.105"};
  std::vector<SimOptions> devices;
  for (size_t i = 0; i < kSiteDevices; ++i) {
    SimOptions options;
    options.listen_address = "127.0.0.1";
    options.port = 0;
    options.out_dir = folder + "/device";
    options.versions["PVER"] = versions[i];
    if (i == kOtherModelDevice) options.device_name = "M-Family 16";
    if (i == kFailingDevice) {
      // The device refuses the image: the file-writing failure, status 16.
      options.faults.push_back(
          {FaultKind::kResult, static_cast<uint16_t>(RequestId::REQ_WRITE_FIRMWARE), 0, -1});
    }
    if (i == kLenientDevice) {
      options.faults.push_back(
          {FaultKind::kTruncate, static_cast<uint16_t>(RequestId::REQ_WRITE_FIRMWARE), 0, 0});
    }
    devices.push_back(std::move(options));
  }
  return devices;
}

// The program file of `scripts/run`'s demo: version V3.002, product Vexo32-K.
inline std::string WriteDemoFirmware(const std::string& folder) {
  ImageRecipe recipe;
  recipe.size = kDemoFileSize;
  const std::vector<uint8_t> bytes = MakeFirmwareImage(recipe).bytes;
  const std::string path = folder + "/demo-program.bin";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The mixed site: six devices, the three models in turn as `ostrel-devsim --models
// Vexo32-K:V2.105,M-Family:V1.000,Q-Family:V2.000,Vexo32-K:V3.002,...` gives them; one
// Vexo32-K already runs the library's version.
struct DemoModel {
  const char* name;
  const char* version;
};
inline constexpr DemoModel kMixedSite[] = {{"Vexo32-K", "V2.105"}, {"M-Family", "V1.000"},
                                           {"Q-Family", "V2.000"}, {"Vexo32-K", "V3.002"},
                                           {"M-Family", "V1.000"}, {"Q-Family", "V2.000"}};
// The library's files, as `--make-image DIR --models Vexo32-K:V3.002,M-Family:V1.100` makes
// them: none for Q-Family.
inline constexpr DemoModel kMixedLibrary[] = {{"Vexo32-K", "V3.002"}, {"M-Family", "V1.100"}};

inline std::vector<SimOptions> MixedSiteDevices(const std::string& folder) {
  std::vector<SimOptions> devices;
  for (const DemoModel& model : kMixedSite) {
    SimOptions options;
    options.listen_address = "127.0.0.1";
    options.port = 0;
    options.out_dir = folder + "/device";
    options.device_name = model.name;
    options.versions["PVER"] = model.version;
    devices.push_back(std::move(options));
  }
  return devices;
}

// The firmware library folder of the mixed site, each file named NAME_VERSION.bin as the
// image maker names them; returns the folder.
inline std::string WriteMixedLibrary(const std::string& folder) {
  const std::string library = folder + "/library";
  std::filesystem::create_directories(library);
  for (const DemoModel& model : kMixedLibrary) {
    ImageRecipe recipe;
    recipe.size = kDemoFileSize;
    recipe.product = model.name;
    recipe.version = model.version;
    const std::vector<uint8_t> bytes = MakeFirmwareImage(recipe).bytes;
    std::ofstream(library + "/" + model.name + "_" + model.version + ".bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  return library;
}

inline std::vector<DeviceTarget> SiteList(const SimFleet& site) {
  std::vector<DeviceTarget> list;
  for (size_t i = 0; i < site.Size(); ++i) {
    list.push_back(ParseDeviceAddressPort(site.Endpoint(i), 0).devices.at(0));
  }
  return list;
}

}  // namespace ostrel::demo
