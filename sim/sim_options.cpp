// Command-line options of the device simulator.
#include "sim/sim_options.h"

#include <asio/ip/address_v4.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <utility>

#include "platform/joined_text.h"
#include "protocol/requests.h"
#include "sim/fleet_layout.h"

namespace ostrel {
namespace {

constexpr int64_t kMaxDelayMs = 600000;
// More would only flood the peer; a few already break every acknowledgement count.
constexpr int64_t kMaxExtraAcks = 16;
constexpr int64_t kMaxFrameDelayUs = kMaxDelayMs * 1000;

// Decimal or 0x hexadecimal, with an optional minus sign; the whole text must be the number.
std::optional<int64_t> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 16) {
    return std::nullopt;
  }
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() ||
      value > uint64_t{std::numeric_limits<int64_t>::max()}) {
    return std::nullopt;
  }
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

std::optional<int64_t> ParseInRange(std::string_view text, int64_t low, int64_t high) {
  const auto value = ParseInteger(text);
  if (!value || *value < low || *value > high) {
    return std::nullopt;
  }
  return value;
}

// REQ or REQ@n.
bool ParseTarget(std::string_view text, FaultRule& rule) {
  const size_t at = text.find('@');
  if (at != std::string_view::npos) {
    const auto occurrence =
        ParseInRange(text.substr(at + 1), 1, std::numeric_limits<uint32_t>::max());
    if (!occurrence) {
      return false;
    }
    rule.occurrence = static_cast<uint32_t>(*occurrence);
    text = text.substr(0, at);
  }
  const auto id = ParseRequestName(text);
  if (!id) {
    return false;
  }
  rule.command_id = *id;
  return true;
}

struct Endpoint {
  std::string address;  // as given, and readable by inet_pton
  uint32_t number = 0;  // the address in host order, for comparing
  std::optional<uint16_t> port;
};

// ADDR:PORT, or ADDR alone where `port_optional`.
std::optional<Endpoint> ParseEndpoint(std::string_view text, bool port_optional) {
  Endpoint endpoint;
  const size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    const auto port = ParseInRange(text.substr(colon + 1), 0, 65535);
    if (!port) {
      return std::nullopt;
    }
    endpoint.port = static_cast<uint16_t>(*port);
    text = text.substr(0, colon);
  } else if (!port_optional) {
    return std::nullopt;
  }
  endpoint.address = text;
  asio::error_code invalid;
  const asio::ip::address_v4 parsed = asio::ip::make_address_v4(endpoint.address, invalid);
  if (invalid) {
    return std::nullopt;
  }
  endpoint.number = parsed.to_uint();
  return endpoint;
}

std::string EndpointText(const std::string& address, uint16_t port) {
  return address + ":" + std::to_string(port);
}

// What the command line asks of the set of devices, as opposed to each device.
struct FleetRequest {
  std::vector<Endpoint> listen;
  size_t per_listen = 1;
  std::vector<Endpoint> faulty;
  std::vector<ModelVersion> models;  // given to the devices in turn
  std::optional<uint64_t> chaos_seed;
  std::optional<double> chaos_rate;
};

// --chaos SEED and --chaos-rate R: each device's draws are told apart by its place in the list.
bool ParseChaosOption(std::string_view name, std::string_view value, FleetRequest& fleet) {
  if (name == "--chaos") {
    const auto seed = ParseInRange(value, 0, std::numeric_limits<int64_t>::max());
    if (seed) fleet.chaos_seed = static_cast<uint64_t>(*seed);
    return seed.has_value();
  }
  double rate = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), rate);
  if (error != std::errc() || end != value.data() + value.size() || !(rate >= 0 && rate <= 1)) {
    return false;
  }
  fleet.chaos_rate = rate;
  return true;
}

std::string PlanChaos(const FleetRequest& fleet, std::vector<SimOptions>& devices) {
  if (!fleet.chaos_seed) {
    return fleet.chaos_rate ? "--chaos-rate needs --chaos SEED" : "";
  }
  for (size_t i = 0; i < devices.size(); ++i) {
    devices[i].chaos =
        ChaosSettings{*fleet.chaos_seed, fleet.chaos_rate.value_or(kDefaultChaosRate),
                      static_cast<uint32_t>(i), true};
  }
  return {};
}

bool ParseVersion(std::string_view text, SimOptions& options) {
  const size_t equals = text.find('=');
  if (equals == 0 || equals == std::string_view::npos ||
      text.size() - equals - 1 > kMaxDeviceText) {
    return false;
  }
  const std::string_view key = text.substr(0, equals);
  for (const char c : key) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  options.versions.insert_or_assign(std::string(key), std::string(text.substr(equals + 1)));
  return true;
}

enum class ValueKind { kNone, kTarget, kTargetNumber, kText };

struct OptionRow {
  std::string_view name;
  ValueKind value;
  std::string_view usage;
};

constexpr OptionRow kOptionTable[] = {
    {"--listen", ValueKind::kText,
     "ADDR:PORT  listen there (default 127.0.0.1:12302; port 0 picks one); repeat it for "
     "one device on each"},
    {"--devices", ValueKind::kText,
     "N  serve N devices for each --listen, on consecutive ports from its port "
     "(with port 0 each picks one)"},
    {"--faulty", ValueKind::kText,
     "ADDR[:PORT]  only the devices listed so (repeatable) take the fault options; "
     "ADDR alone names every device on it"},
    {"--mac", ValueKind::kText,
     "MAC  the address requests must be sent to (default ff-ff-ff-ff-ff-ff)"},
    {"--device-mac", ValueKind::kText,
     "MAC  the source address of replies (default 00-1d-c1-0e-32-4b)"},
    {"--name", ValueKind::kText, "TEXT  device name (default Vexo32-K)"},
    {"--models", ValueKind::kText,
     "NAME:VERSION,...  a mixed site: the devices take these names and program versions "
     "(PVER) in turn"},
    {"--version", ValueKind::kText,
     "KEY=TEXT  version answered for KEY (defaults BVER=V1.000 PVER=V2.105 FVER=V1.002)"},
    {"--out", ValueKind::kText,
     "DIR  store written firmware here (default: a new temporary folder, removed at exit); "
     "with several "
     "devices in DIR/ADDR_PORT/"},
    {"--log", ValueKind::kText,
     "FILE  append one JSON object per request; with several devices to one file each, "
     "named FILE with _ADDR_PORT before its extension"},
    {"--result", ValueKind::kTargetNumber, "REQ=N  answer REQ with result number N"},
    {"--delay", ValueKind::kTargetNumber, "REQ=MS  wait MS milliseconds before answering REQ"},
    {"--no-reply", ValueKind::kTarget, "REQ  never answer REQ (frames are still acknowledged)"},
    {"--bad-first-item", ValueKind::kTarget, "REQ  answer REQ with an octets item first"},
    {"--illegal", ValueKind::kTarget, "REQ  answer REQ with the frame C0 00 00 C0"},
    {"--truncate", ValueKind::kTargetNumber, "REQ=N  cut the reply packet to REQ to N bytes"},
    {"--early-reply", ValueKind::kTarget,
     "REQ  answer a multi-frame REQ as soon as its first frame is in, and not again"},
    {"--extra-acks", ValueKind::kText,
     "N  acknowledge every frame of a multi-frame request N times more than once"},
    {"--close-after-frames", ValueKind::kText, "N  drop the connection on its N-th frame"},
    {"--stop-ack-after", ValueKind::kText,
     "N  answer a connection's first N frames, then stay silent but read on"},
    {"--byte-by-byte", ValueKind::kNone, "write every byte with its own send call"},
    {"--garbage", ValueKind::kNone, "write a few stray bytes before every reply frame"},
    {"--no-store", ValueKind::kNone,
     "check and answer written firmware without storing it anywhere (no folder; not with "
     "--out)"},
    {"--keep-versions", ValueKind::kNone,
     "answer the versions given at start even after an image was written (otherwise a "
     "completed image's own version is answered for its part; not a fault)"},
    {"--frame-delay-us", ValueKind::kText,
     "N  hold every acknowledgement and reply back N microseconds, as a device's write time "
     "and its network's round trip would (every device; not a fault)"},
    {"--frame-jitter-us", ValueKind::kText,
     "J  add a uniform random 0 to J microseconds to each of those delays"},
    {"--seed", ValueKind::kText,
     "N  seed of the jitter (default 1); the same seed repeats the same delays"},
    {"--chaos", ValueKind::kText,
     "SEED  give each connection of each device at most one fault drawn from those above, the "
     "same for the same seed; each is written to standard error (and the log) with the "
     "options that replay it"},
    {"--chaos-rate", ValueKind::kText,
     "R  the share of connections that meet a fault, 0 to 1 (default 0.3)"},
    {"--help", ValueKind::kNone, "show this text"},
};

const OptionRow* FindOption(std::string_view name) {
  for (const OptionRow& row : kOptionTable) {
    if (row.name == name) {
      return &row;
    }
  }
  return nullptr;
}

std::optional<FaultKind> FaultKindOf(std::string_view name) {
  if (name == "--result") return FaultKind::kResult;
  if (name == "--delay") return FaultKind::kDelay;
  if (name == "--no-reply") return FaultKind::kNoReply;
  if (name == "--bad-first-item") return FaultKind::kBadFirstItem;
  if (name == "--illegal") return FaultKind::kIllegal;
  if (name == "--truncate") return FaultKind::kTruncate;
  if (name == "--early-reply") return FaultKind::kEarlyReply;
  return std::nullopt;
}

bool ParseFault(FaultKind kind, std::string_view value, SimOptions& options) {
  FaultRule rule;
  rule.kind = kind;
  std::string_view target = value;
  std::optional<int64_t> number;
  if (kind == FaultKind::kResult || kind == FaultKind::kDelay || kind == FaultKind::kTruncate) {
    const size_t equals = value.find('=');
    if (equals == std::string_view::npos) {
      return false;
    }
    target = value.substr(0, equals);
    const std::string_view text = value.substr(equals + 1);
    switch (kind) {
      case FaultKind::kResult:
        // Accepted both as signed and as the unsigned form the device's documentation uses.
        number = ParseInRange(text, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<uint32_t>::max());
        if (number) {
          number = static_cast<int32_t>(static_cast<uint32_t>(*number));
        }
        break;
      case FaultKind::kDelay:
        number = ParseInRange(text, 0, kMaxDelayMs);
        break;
      default:
        number = ParseInRange(text, 0, std::numeric_limits<uint32_t>::max());
        break;
    }
    if (!number) {
      return false;
    }
    rule.value = *number;
  }
  if (!ParseTarget(target, rule)) {
    return false;
  }
  options.faults.push_back(rule);
  return true;
}

bool ApplyOption(std::string_view name, std::string_view value, SimOptions& options,
                 FleetRequest& fleet) {
  if (const auto kind = FaultKindOf(name)) {
    return ParseFault(*kind, value, options);
  }
  if (name.starts_with("--chaos")) return ParseChaosOption(name, value, fleet);
  if (name == "--listen" || name == "--faulty") {
    const bool listen = name == "--listen";
    auto endpoint = ParseEndpoint(value, !listen);
    if (endpoint) {
      (listen ? fleet.listen : fleet.faulty).push_back(std::move(*endpoint));
    }
    return endpoint.has_value();
  }
  if (name == "--devices") {
    const auto count = ParseInRange(value, 1, kMaxFleetDevices);
    fleet.per_listen = static_cast<size_t>(count.value_or(1));
    return count.has_value();
  }
  if (name == "--version") return ParseVersion(value, options);
  if (name == "--models") {
    auto models = ParseModelList(value);
    fleet.models = std::move(models).value_or(std::vector<ModelVersion>{});
    return !fleet.models.empty();
  }
  if (name == "--mac" || name == "--device-mac") {
    const auto address = ParseHardwareAddress(value);
    if (address) {
      (name == "--mac" ? options.device_address : options.own_address) = *address;
    }
    return address.has_value();
  }
  if (name == "--name") {
    options.device_name = value;
    return value.size() <= kMaxDeviceText;
  }
  if (name == "--out") {
    options.out_dir = value;
    return !value.empty();
  }
  if (name == "--log") {
    options.log_path = value;
    return !value.empty();
  }
  if (name == "--close-after-frames") {
    const auto frames = ParseInRange(value, 1, std::numeric_limits<uint32_t>::max());
    options.close_after_frames = frames ? static_cast<uint32_t>(*frames) : 0;
    return frames.has_value();
  }
  if (name == "--stop-ack-after") {
    const auto frames = ParseInRange(value, 1, std::numeric_limits<uint32_t>::max());
    options.stop_ack_after = frames ? static_cast<uint32_t>(*frames) : 0;
    return frames.has_value();
  }
  if (name == "--extra-acks") {
    const auto acks = ParseInRange(value, 1, kMaxExtraAcks);
    options.extra_acks = acks ? static_cast<uint32_t>(*acks) : 0;
    return acks.has_value();
  }
  if (name == "--no-store") {
    options.keep_images = false;
    return true;
  }
  if (name == "--keep-versions") {
    options.keep_versions = true;
    return true;
  }
  if (name == "--byte-by-byte") {
    options.byte_by_byte = true;
    return true;
  }
  if (name == "--garbage") {
    options.garbage = true;
    return true;
  }
  if (name == "--frame-delay-us" || name == "--frame-jitter-us") {
    const auto microseconds = ParseInRange(value, 0, kMaxFrameDelayUs);
    (name == "--frame-delay-us" ? options.frame_delay : options.frame_jitter) =
        std::chrono::microseconds(microseconds.value_or(0));
    return microseconds.has_value();
  }
  if (name == "--seed") {
    const auto seed = ParseInRange(value, 0, std::numeric_limits<int64_t>::max());
    options.seed = static_cast<uint64_t>(seed.value_or(0));
    return seed.has_value();
  }
  return false;
}

// Of an address that has been read once already.
uint32_t AddressNumber(const std::string& address) {
  asio::error_code ignored;
  return asio::ip::make_address_v4(address, ignored).to_uint();
}

bool Matches(const Endpoint& target, const SimOptions& device) {
  return target.number == AddressNumber(device.listen_address) &&
         (!target.port || *target.port == device.port);
}

// Every device the command line asks for, in order; an error text when they cannot all be.
std::string PlanDevices(const SimOptions& options, const FleetRequest& fleet,
                        std::vector<SimOptions>& devices) {
  std::vector<Endpoint> listen = fleet.listen;
  if (listen.empty()) {
    listen.push_back({options.listen_address, AddressNumber(options.listen_address), options.port});
  }
  // Checked before any device is laid out, so that no count can make the plan itself huge.
  if (listen.size() * fleet.per_listen > kMaxFleetDevices) {
    return "at most " + std::to_string(kMaxFleetDevices) + " devices, not " +
           std::to_string(listen.size() * fleet.per_listen);
  }
  for (const Endpoint& endpoint : listen) {
    SimOptions base = options;
    base.listen_address = endpoint.address;
    base.port = *endpoint.port;
    const auto group = FleetOptions(base, fleet.per_listen, FleetLayout::kPorts);
    if (!group) {
      return std::to_string(fleet.per_listen) + " devices from " +
             EndpointText(base.listen_address, base.port) + " run past port 65535";
    }
    devices.insert(devices.end(), group->begin(), group->end());
  }
  // Each device draws its own jitter, the same in every run with this seed.
  for (size_t i = 0; i < devices.size(); ++i) {
    devices[i].seed = options.seed + i;
    if (fleet.models.empty()) continue;
    const ModelVersion& model = fleet.models[i % fleet.models.size()];
    devices[i].device_name = model.name;
    devices[i].versions.insert_or_assign("PVER", model.version);
  }
  if (std::string error = PlanChaos(fleet, devices); !error.empty()) {
    return error;
  }
  std::set<std::pair<uint32_t, uint16_t>> taken;
  for (const SimOptions& device : devices) {
    if (device.port != 0 &&
        !taken.emplace(AddressNumber(device.listen_address), device.port).second) {
      return EndpointText(device.listen_address, device.port) + " is given to two devices";
    }
  }
  if (fleet.faulty.empty()) {
    return {};
  }
  for (const Endpoint& target : fleet.faulty) {
    if (std::none_of(devices.begin(), devices.end(),
                     [&](const SimOptions& device) { return Matches(target, device); })) {
      return "--faulty " + target.address +
             (target.port ? ":" + std::to_string(*target.port) : "") + " names no device";
    }
  }
  for (SimOptions& device : devices) {
    if (std::none_of(fleet.faulty.begin(), fleet.faulty.end(),
                     [&](const Endpoint& target) { return Matches(target, device); })) {
      device = WithoutFaults(std::move(device));
    }
  }
  return {};
}

}  // namespace

SimOptions WithoutFaults(SimOptions options) {
  options.faults.clear();
  options.close_after_frames = 0;
  options.stop_ack_after = 0;
  options.extra_acks = 0;
  options.byte_by_byte = false;
  options.garbage = false;
  options.chaos.reset();
  return options;
}

std::optional<HardwareAddress> ParseHardwareAddress(std::string_view text) {
  HardwareAddress address{};
  for (size_t i = 0; i < address.size(); ++i) {
    const size_t end = text.find_first_of("-:");
    const std::string_view group = text.substr(0, end);
    if ((end == std::string_view::npos) != (i + 1 == address.size()) || group.empty() ||
        group.size() > 2) {
      return std::nullopt;
    }
    unsigned value = 0;
    const auto [stop, error] =
        std::from_chars(group.data(), group.data() + group.size(), value, 16);
    if (error != std::errc() || stop != group.data() + group.size()) {
      return std::nullopt;
    }
    address[i] = static_cast<uint8_t>(value);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return address;
}

std::optional<uint16_t> ParseRequestName(std::string_view text) {
  for (const RequestRow& request : kRequestTable) {
    if (request.name == text) {
      return static_cast<uint16_t>(request.id);
    }
  }
  const auto number = ParseInteger(text);
  if (!number || *number < 0 || *number > 0xFFFF || !FindRequest(static_cast<uint16_t>(*number))) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(*number);
}

ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args) {
  ParsedCommandLine parsed;
  if (std::any_of(args.begin(), args.end(), [](std::string_view arg) {
        return arg == "--make-image" || arg.starts_with("--make-image=");
      })) {
    parsed.make_image = ParseImageRequest(args, parsed.error);
    return parsed;
  }
  SimOptions options;
  FleetRequest fleet;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::optional<std::string_view> value;
    if (const size_t equals = name.find('=');
        name.starts_with("--") && equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const OptionRow* row = FindOption(name);
    if (row == nullptr) {
      parsed.error = "unknown option '" + std::string(args[i]) + "'";
      return parsed;
    }
    if (row->name == "--help") {
      parsed.help = true;
      return parsed;
    }
    if (row->value == ValueKind::kNone) {
      if (value) {
        parsed.error = std::string(name) + " takes no value";
        return parsed;
      }
    } else if (!value) {
      if (i + 1 == args.size()) {
        parsed.error = std::string(name) + " needs a value";
        return parsed;
      }
      value = args[++i];
    }
    if (!ApplyOption(name, value.value_or(""), options, fleet)) {
      parsed.error = "bad value '" + std::string(value.value_or("")) + "' for " +
                     std::string(name) + " (expected " +
                     std::string(row->usage.substr(0, row->usage.find("  "))) + ")";
      return parsed;
    }
  }
  if (!options.keep_images && !options.out_dir.empty()) {
    parsed.error = "--no-store stores nothing, so it takes no --out";
    return parsed;
  }
  parsed.error = PlanDevices(options, fleet, parsed.devices);
  if (!parsed.error.empty()) {
    parsed.devices.clear();
    return parsed;
  }
  parsed.options = parsed.devices.front();
  return parsed;
}

std::string UsageText() {
  constexpr size_t kColumn = 34;
  constexpr size_t kWidth = 96;
  std::string text =
      "usage: ostrel-devsim [options]\n"
      "Simulated devices for the update program: each answers its requests over TCP.\n"
      "Every --listen serves one device (--devices N: N on consecutive ports). With several,\n"
      "each has its own log and folder, the fault options hit all unless --faulty names some,\n"
      "and a 'listening on ADDR:PORT' line comes for each once all serve.\n"
      "REQ is a request name (REQ_WRITE_FIRMWARE) or number (6); REQ@n hits only the n-th\n"
      "such request. Fault options may be given more than once.\n\n";
  for (const OptionRow& row : kOptionTable) {
    std::string line = JoinText({"  ", row.name});
    std::string_view description = row.usage;
    const size_t gap = row.usage.find("  ");
    if (row.value != ValueKind::kNone && gap != std::string_view::npos) {
      line.append(" ").append(row.usage.substr(0, gap));
      description = row.usage.substr(gap + 2);
    }
    line.resize(std::max(line.size() + 2, kColumn), ' ');
    // Long descriptions go on under themselves, broken between words.
    while (line.size() + description.size() > kWidth) {
      const size_t room = kWidth > line.size() ? kWidth - line.size() : 0;
      const size_t space = description.rfind(' ', room);
      if (space == std::string_view::npos || space == 0) {
        break;
      }
      text.append(line).append(description.substr(0, space)).append("\n");
      description.remove_prefix(space + 1);
      line.assign(kColumn, ' ');
    }
    text.append(line).append(description).append("\n");
  }
  return text + "\n" + std::string(kImageMakerUsage);
}

}  // namespace ostrel
