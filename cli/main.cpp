// ostrel-update-cli: connect to a device, or update its firmware, without a window.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console_view.h"
#include "controller/device_address.h"
#include "controller/update_engine.h"
#include "image/firmware_image.h"
#include "platform/update_settings.h"
#include "ui/status/status_table.h"

namespace {

using namespace ostrel;

// Exit codes beyond the status numbers (which all lie below 100).
constexpr int kExitUsage = 100;
constexpr int kExitNoAnswer = 102;
constexpr int kExitFileRefused = 103;
constexpr int kExitMismatch = 112;

constexpr const char* kUsage = R"(usage: ostrel-update-cli [options] connect
       ostrel-update-cli [options] update --part boot|program|font --file PATH [--ignore-model]

Identifies one device (connect) or writes a firmware image into it (update), printing every
status code with its number and text, and the progress while an image goes out.

  --address A        device IPv4 address (default: IPaddress of update.ini, else 192.168.0.2)
  --port P           device TCP port (default: PortNumber of update.ini, else 12302)
  --settings FILE    settings file (default: update.ini in the current directory); the
                     MACaddress key of section Qan is read from it at every request
  --timeout-ms N     reply time-out in milliseconds (default 10000)
  --part P           boot, program or font (update only)
  --file PATH        firmware image (update only)
  --ignore-model     update even when the device's name is not a supported model
                     (also enabled by IgnoredModel=1 in update.ini)
  --help             this text

update first connects to identify the device, as the operator's dialog requires, and
stops with the mismatch message unless the model is supported or the check is waived.

Exit status: 0 when the connect (25) or the update (26) completed; otherwise the status
code that ended the run, 112 for a model mismatch, 103 for a file that is not an accepted
image, 102 when the device went silent, 100 for a usage error.
)";

struct Options {
  std::string command;
  std::optional<std::string> address;
  std::optional<std::string> port;
  std::string settings_path{kSettingsFileName};
  int timeout_ms = 10000;
  std::optional<uint8_t> part;
  std::string file;
  bool ignore_model = false;
};

std::optional<uint8_t> ParsePart(std::string_view text) {
  if (text == "boot") return kPartBoot;
  if (text == "program") return kPartProgram;
  if (text == "font") return kPartFont;
  return std::nullopt;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--ignore-model") {
      options.ignore_model = true;
    } else if (arg == "--address" && (v = value())) {
      options.address = *v;
    } else if (arg == "--port" && (v = value())) {
      options.port = *v;
    } else if (arg == "--settings" && (v = value())) {
      options.settings_path = *v;
    } else if (arg == "--timeout-ms" && (v = value())) {
      options.timeout_ms = std::atoi(v->c_str());
      if (options.timeout_ms <= 0) return std::nullopt;
    } else if (arg == "--part" && (v = value())) {
      options.part = ParsePart(*v);
      if (!options.part) return std::nullopt;
    } else if (arg == "--file" && (v = value())) {
      options.file = *v;
    } else if ((arg == "connect" || arg == "update") && options.command.empty()) {
      options.command = std::string(arg);
    } else {
      return std::nullopt;
    }
  }
  if (options.command == "connect") return options;
  if (options.command == "update" && options.part && !options.file.empty()) return options;
  return std::nullopt;
}

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char piece[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(piece, sizeof piece, "%02x", bytes[i]);
    out += piece;
  }
  return out;
}

class Run {
 public:
  explicit Run(const Options& options)
      : options_(options),
        settings_(ReadUpdateSettings(options.settings_path)),
        engine_(io_.Context(), view_,
                EngineOptions{std::chrono::milliseconds(options.timeout_ms),
                              std::chrono::milliseconds(21000),
                              options.settings_path,
                              {}}) {
    job_.part = options_.part.value_or(static_cast<uint8_t>(settings_.type));
    job_.device_address = ParseDeviceAddress(options_.address.value_or(settings_.ip_address));
    job_.device_port = ParseDevicePort(options_.port.value_or(settings_.port_number));
  }

  int Execute() {
    if (options_.command == "update") {
      const auto info = InspectImageFile(options_.file, *options_.part);
      if (!info) {
        std::fprintf(stderr, "%s: not an accepted firmware image (wrong size or unreadable)\n",
                     options_.file.c_str());
        return kExitFileRefused;
      }
      std::printf("file: product \"%s\", version \"%s\"\n", info->product_name.c_str(),
                  info->version_text.c_str());
      job_.send_size_limit = info->send_size_limit;
    }
    const int connected = Connect();
    if (connected != 0 || options_.command == "connect") return connected;
    return Update();
  }

 private:
  // Outcomes come within a reply time-out of the last sign of life, or within the
  // connect time-out while a connection is being made.
  std::optional<uint32_t> Await() {
    const auto quiet = std::chrono::milliseconds(options_.timeout_ms) + std::chrono::seconds(25);
    return view_.AwaitOutcome(quiet);
  }

  int Outcome(std::optional<uint32_t> code, uint32_t wanted) {
    if (!code) {
      std::fprintf(stderr, "the device went silent; giving up\n");
      return kExitNoAnswer;
    }
    return *code == wanted ? 0 : static_cast<int>(*code);
  }

  int Connect() {
    engine_.Connect(job_);
    const int result = Outcome(Await(), kStatusConnectionResult);
    if (result != 0) return result;
    const DeviceReport device = view_.Device();
    std::vector<uint8_t> value2 = device.value2;
    if (!value2.empty()) value2.back() = 0;
    std::printf("device: %s\nversion: %s\nvalue 2: %s\n", device.name.value_or("").c_str(),
                device.version.value_or("").c_str(), Hex(value2.data(), value2.size()).c_str());
    const bool matches =
        DeviceMatches(options_.ignore_model ? 1 : settings_.ignored_model, device.name);
    std::printf("%s\n", matches ? std::string(kConnectionCompletedText.english).c_str()
                                : std::string(kMismatchText.english).c_str());
    return matches ? 0 : kExitMismatch;
  }

  int Update() {
    EngineJob job = job_;
    job.firmware_path = options_.file;
    engine_.Update(std::move(job));
    const int result = Outcome(Await(), Code(Status::kUpdated));
    if (result == 0) std::printf("update completed\n");
    return result;
  }

  const Options& options_;
  UpdateSettings settings_;
  ConsoleView view_;
  EngineJob job_;
  IoThread io_;
  UpdateEngine engine_;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  const auto options = ParseOptions(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  Run run(*options);
  return run.Execute();
}
