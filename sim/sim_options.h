// What the simulated device is and does, and reading that from the command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/link_frame.h"
#include "sim/chaos_faults.h"
#include "sim/fault_rules.h"
#include "sim/image_maker.h"

namespace ostrel {

struct SimOptions {
  std::string listen_address = "127.0.0.1";
  uint16_t port = 12302;  // 0 lets the system choose; DeviceSimulator::Port tells which
  // Every request must be addressed to this; the program's default setting is all 0xFF.
  HardwareAddress device_address{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // What the device writes as the source of its replies.
  HardwareAddress own_address{0x00, 0x1d, 0xc1, 0x0e, 0x32, 0x4b};
  std::string device_name = "Vexo32-K";
  std::map<std::string, std::string, std::less<>> versions{
      {"BVER", "V1.000"}, {"PVER", "V2.105"}, {"FVER", "V1.002"}};
  std::string out_dir;  // empty: a fresh temporary folder
  // False: written images are checked and answered as ever, then dropped, and no folder is
  // made; a site of thousands would otherwise write every image to disk at once.
  bool keep_images = true;
  std::string log_path;  // empty: no log file
  std::vector<FaultRule> faults;
  uint32_t close_after_frames = 0;  // 0: never
  // Frames of a connection answered as usual; after them the device sends nothing more on
  // it but goes on reading. 0: never.
  uint32_t stop_ack_after = 0;
  // Acknowledgements sent after each frame of a multi-frame request beyond the one it asks for.
  uint32_t extra_acks = 0;
  bool byte_by_byte = false;
  bool garbage = false;
  // Versions stay those given at start, whatever image is written: a device that never
  // changes. Otherwise a written image's own version is answered for its part from then on.
  bool keep_versions = false;
  // Before every acknowledgement and reply, as a device's write time and the round trip of its
  // network would hold it up: the delay plus a uniform draw from 0 to the jitter.
  std::chrono::microseconds frame_delay{0};
  std::chrono::microseconds frame_jitter{0};
  uint64_t seed = 1;  // of the jitter's draws; each device of a fleet gets its own
  // One device of several: out_dir and log_path are split per device (device_paths.h).
  bool per_device_paths = false;
  // Each connection meets at most one fault drawn from these, on top of those above.
  std::optional<ChaosSettings> chaos;
};

// The same device without any scripted fault.
SimOptions WithoutFaults(SimOptions options);

// The longest name or version text a reply carries, so that every reply fits one link frame.
inline constexpr size_t kMaxDeviceText = 255;

struct ParsedCommandLine {
  std::optional<SimOptions> options;       // the first device's; absent on --help and on errors
  std::vector<SimOptions> devices;         // every device to serve, in the order listed
  std::optional<ImageRequest> make_image;  // --make-image: write an image, serve nothing
  bool help = false;
  std::string error;  // set when the command line is refused
};

// Arguments without the program name.
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args);
std::string UsageText();

}  // namespace ostrel
