// Command-line options of the device simulator.
#include "sim/sim_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "link/device_address.h"
#include "sim/device_plan.h"
#include "sim/fleet_layout.h"
#include "sim/option_numbers.h"

namespace ostrel {
namespace {

// More would only flood the peer; a few already break every acknowledgement count.
constexpr int64_t kMaxExtraAcks = 16;
// Ten minutes, in microseconds: 600,000 ms times 1000. The limit applies to the fixed delay and to
// the jitter separately.
constexpr int64_t kMaxFrameDelayUs = int64_t{600000} * 1000;

constexpr const char* kProgramName = "ostrel-devsim";
constexpr const char* kDescription =
    "Simulated devices for the update program: each answers its requests over TCP.\n"
    "Every --listen serves one device (--devices N: N on consecutive ports). With several,\n"
    "each has its own log and folder, the fault options hit all unless --faulty names some,\n"
    "and a 'listening on ADDR:PORT' line comes for each once all serve.\n"
    "REQ is a request name (REQ_WRITE_FIRMWARE) or number (6); REQ@n hits only the n-th\n"
    "such request. Fault options may be given more than once.\n";
// Where the descriptions start, and the width they are broken to.
constexpr size_t kColumn = 34;
constexpr size_t kWidth = 96;

// One row serves both the parser setup and the help text. Whether `value` is empty decides if the
// option is a flag, both when it is registered and when it is applied.
struct OptionRow {
  std::string_view name;
  std::string_view value;  // what the value stands for; empty for a flag
  std::string_view description;
};

// The order here is the order in the help, and positions matter: ParseCommandLine finds the row of
// a parsed option by its index. A new row also needs its branch in ApplyOption, ApplyFlag or
// ApplyFleetOption, whose last cases take whatever name is left.
constexpr OptionRow kOptionTable[] = {
    {"--listen", "ADDR:PORT",
     "listen there (default 127.0.0.1:12302; port 0 picks one); repeat it for one device on each"},
    {"--devices", "N",
     "serve N devices for each --listen, on consecutive ports from its port (with port 0 each "
     "picks one)"},
    {"--faulty", "ADDR[:PORT]",
     "only the devices listed so (repeatable) take the fault options; ADDR alone names every "
     "device on it"},
    {"--mac", "MAC", "the address requests must be sent to (default ff-ff-ff-ff-ff-ff)"},
    {"--device-mac", "MAC", "the source address of replies (default 00-1d-c1-0e-32-4b)"},
    {"--name", "TEXT", "device name (default Vexo32-K)"},
    {"--models", "NAME:VERSION,...",
     "a mixed site: the devices take these names and program versions (PVER) in turn"},
    {"--version", "KEY=TEXT",
     "version answered for KEY (defaults BVER=V1.000 PVER=V2.105 FVER=V1.002)"},
    {"--out", "DIR",
     "store written firmware here (default: a new temporary folder, removed at exit); with several "
     "devices in DIR/ADDR_PORT/"},
    {"--log", "FILE",
     "append one JSON object per request; with several devices to one file each, named FILE with "
     "_ADDR_PORT before its extension"},
    {"--result", "REQ=N", "answer REQ with result number N"},
    {"--delay", "REQ=MS", "wait MS milliseconds before answering REQ"},
    {"--no-reply", "REQ", "never answer REQ (frames are still acknowledged)"},
    {"--bad-first-item", "REQ", "answer REQ with an octets item first"},
    {"--illegal", "REQ", "answer REQ with the frame C0 00 00 C0"},
    {"--truncate", "REQ=N", "cut the reply packet to REQ to N bytes"},
    {"--early-reply", "REQ",
     "answer a multi-frame REQ as soon as its first frame is in, and not again"},
    {"--extra-acks", "N",
     "acknowledge every frame of a multi-frame request N times more than once"},
    {"--close-after-frames", "N", "drop the connection on its N-th frame"},
    {"--stop-ack-after", "N", "answer a connection's first N frames, then stay silent but read on"},
    {"--byte-by-byte", "", "write every byte with its own send call"},
    {"--garbage", "", "write a few stray bytes before every reply frame"},
    {"--no-store", "",
     "check and answer written firmware without storing it anywhere (no folder; not with --out)"},
    {"--keep-versions", "",
     "answer the versions given at start even after an image was written (otherwise a completed "
     "image's own version is answered for its part; not a fault)"},
    {"--frame-delay-us", "N",
     "hold every acknowledgement and reply back N microseconds, as a device's write time and its "
     "network's round trip would (every device; not a fault)"},
    {"--frame-jitter-us", "J", "add a uniform random 0 to J microseconds to each of those delays"},
    {"--seed", "N", "seed of the jitter (default 1); the same seed repeats the same delays"},
    {"--chaos", "SEED",
     "give each connection of each device at most one fault drawn from those above, the same for "
     "the same seed; each is written to standard error (and the log) with the options that replay "
     "it"},
    {"--chaos-rate", "R", "the share of connections that meet a fault, 0 to 1 (default 0.3)"},
};

// Nothing means the name is no per-request fault, and ApplyOption goes on to its other cases.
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

// Splits at the first equals sign, so the text may contain more of them. The key must be capitals
// and digits and not empty, but the text may be empty.
bool ParseVersion(std::string_view text, SimOptions& options) {
  const size_t equals = text.find('=');
  // The missing sign is ruled out before the length is computed from its position. For
  // "PVER=V2.105" the sign is at 4 and the text is 11 - 4 - 1 = 6 bytes long.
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
  // Replaces an entry already there, so repeating a key keeps the last text.
  options.versions.insert_or_assign(std::string(key), std::string(text.substr(equals + 1)));
  return true;
}

// A count of frames or acknowledgements of 1 to `high` into `field`.
bool ParseCount(std::string_view text, int64_t high, uint32_t& field) {
  const auto count = ParseOptionNumber(text, 1, high);
  // A refused number leaves 0 here, a value that cannot be given on the command line since counts
  // start at 1.
  field = count ? static_cast<uint32_t>(*count) : 0;
  return count.has_value();
}

// Handles only names that IsFleetOption accepts; one that matches no branch is read as
// --chaos-rate. These settings go to the fleet request, not to one device's options, because
// PlanDevices needs them to lay out the devices.
bool ApplyFleetOption(std::string_view name, std::string_view value, FleetRequest& fleet) {
  if (name == "--listen" || name == "--faulty") {
    const bool listen = name == "--listen";
    auto endpoint = ParseListenEndpoint(value, !listen);
    if (endpoint) {
      (listen ? fleet.listen : fleet.faulty).push_back(std::move(*endpoint));
    }
    return endpoint.has_value();
  }
  if (name == "--devices") {
    const auto count = ParseOptionNumber(value, 1, kMaxFleetDevices);
    // The fallback of 1 only fills the field; the false returned below makes the caller give up
    // the whole command line.
    fleet.per_listen = static_cast<size_t>(count.value_or(1));
    return count.has_value();
  }
  if (name == "--models") {
    fleet.models = ParseModelList(value).value_or(std::vector<ModelVersion>{});
    // A list that cannot be read becomes an empty one, so this single test refuses both.
    return !fleet.models.empty();
  }
  if (name == "--chaos") {
    const auto seed = ParseOptionNumber(value, 0, std::numeric_limits<int64_t>::max());
    // The parsed range has no negative numbers, so the cast keeps the value.
    if (seed) fleet.chaos_seed = static_cast<uint64_t>(*seed);
    return seed.has_value();
  }
  // --chaos-rate
  fleet.chaos_rate = ParseChaosRate(value);
  return fleet.chaos_rate.has_value();
}

// The prefix covers both --chaos and --chaos-rate, and would also claim a new option whose name
// starts that way.
bool IsFleetOption(std::string_view name) {
  return name == "--listen" || name == "--faulty" || name == "--devices" || name == "--models" ||
         name.starts_with("--chaos");
}

// Picks the field by name and sets it; a flag with no case of its own would switch on `garbage`.
// It returns true because a flag has no value that could be bad.
bool ApplyFlag(std::string_view name, SimOptions& options) {
  bool& flag = name == "--no-store"        ? options.keep_images
               : name == "--keep-versions" ? options.keep_versions
               : name == "--byte-by-byte"  ? options.byte_by_byte
                                           : options.garbage;
  // --no-store is the one flag that turns its field off, as the field says whether images are
  // kept.
  flag = name != "--no-store";
  return true;
}

// Reads one occurrence of an option into the device options or the fleet request and returns false
// for a bad value. It runs once per occurrence, so plain fields keep the last value while fault
// rules and endpoints add up.
bool ApplyOption(const OptionRow& row, std::string_view value, SimOptions& options,
                 FleetRequest& fleet) {
  const std::string_view name = row.name;
  // Must come first: flags have no value for the parsers below to read.
  if (row.value.empty()) return ApplyFlag(name, options);
  // The seven per-request faults share one syntax parser, told apart by their kind.
  if (const auto kind = FaultKindOf(name)) {
    auto rule = ParseFaultRule(*kind, value);
    if (rule) options.faults.push_back(*rule);
    return rule.has_value();
  }
  if (IsFleetOption(name)) return ApplyFleetOption(name, value, fleet);
  if (name == "--version") return ParseVersion(value, options);
  if (name == "--mac" || name == "--device-mac") {
    const auto address = ParseStrictHardwareAddress(value, AddressSpelling::kSimulator);
    if (address) {
      HardwareAddress& field = name == "--mac" ? options.device_address : options.own_address;
      // The count comes from the destination, so exactly one hardware address is filled.
      std::copy_n(address->begin(), field.size(), field.begin());
    }
    return address.has_value();
  }
  if (name == "--name") {
    options.device_name = value;
    // The name is stored before its length is judged; a false here ends the parse, so an overlong
    // one never reaches a device.
    return value.size() <= kMaxDeviceText;
  }
  if (name == "--out" || name == "--log") {
    (name == "--out" ? options.out_dir : options.log_path) = value;
    // An empty path is refused, because later code takes an empty one to mean that none was given.
    return !value.empty();
  }
  if (name == "--close-after-frames" || name == "--stop-ack-after") {
    // The upper bound is the largest value the 32-bit fields hold, so the cast in ParseCount loses
    // nothing.
    return ParseCount(
        value, std::numeric_limits<uint32_t>::max(),
        name == "--close-after-frames" ? options.close_after_frames : options.stop_ack_after);
  }
  if (name == "--extra-acks") return ParseCount(value, kMaxExtraAcks, options.extra_acks);
  if (name == "--frame-delay-us" || name == "--frame-jitter-us") {
    // Zero is allowed here, unlike for the counts, and means no delay.
    const auto microseconds = ParseOptionNumber(value, 0, kMaxFrameDelayUs);
    (name == "--frame-delay-us" ? options.frame_delay : options.frame_jitter) =
        std::chrono::microseconds(microseconds.value_or(0));
    return microseconds.has_value();
  }
  // --seed
  const auto seed = ParseOptionNumber(value, 0, std::numeric_limits<int64_t>::max());
  // Reached by any value option not handled above, so a new table row without a branch would be
  // read as a seed.
  options.seed = static_cast<uint64_t>(seed.value_or(0));
  return seed.has_value();
}

// Broken between words to the help text's width; the formatter indents each line after the
// first to the description column.
std::string Wrapped(std::string_view text) {
  // 96 - 34 leaves 62 characters for each line of a description.
  constexpr size_t kRoom = kWidth - kColumn;
  std::string wrapped;
  while (text.size() > kRoom) {
    // The search may find a space at index 62 itself, since the piece before it is then exactly 62
    // characters long.
    const size_t space = text.rfind(' ', kRoom);
    // A word longer than the line stays whole, and wrapping ends there with the rest left on one
    // line.
    if (space == std::string_view::npos || space == 0) break;
    wrapped.append(text.substr(0, space)).append("\n");
    // The space goes too, as the line break takes its place.
    text.remove_prefix(space + 1);
  }
  return wrapped.append(text);
}

// Every option of the table on `app`, in the table's order. Values are taken as text and read
// here, so that numbers keep this program's own rules (decimal or 0x hexadecimal, no octal).
std::vector<CLI::Option*> AddOptions(CLI::App& app) {
  app.description(kDescription);
  app.set_help_flag("--help", "show this text");
  app.footer(std::string(kImageMakerUsage));
  // The same column that Wrapped subtracts; if the two differed, the lines would run past or fall
  // short of the intended width.
  app.get_formatter()->column_width(kColumn);
  std::vector<CLI::Option*> options;
  for (const OptionRow& row : kOptionTable) {
    const std::string name(row.name);
    if (row.value.empty()) {
      // With the override disabled a flag cannot be written with a value, so "--garbage=false" is
      // an error rather than a way to turn it off.
      options.push_back(
          app.add_flag(name)->description(Wrapped(row.description))->disable_flag_override());
      continue;
    }
    // The option may be repeated without a set limit, yet each occurrence takes just one value, so
    // a following argument is not swallowed. All values are kept, which lets ParseCommandLine
    // replay them one by one.
    options.push_back(app.add_option(name)
                          ->description(Wrapped(row.description))
                          ->type_name(std::string(row.value))
                          ->expected(1, std::numeric_limits<int>::max())
                          ->allow_extra_args(false)
                          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
  }
  return options;
}

}  // namespace

// Works on its own copy and resets the fault settings, with 0 standing for off in the counts.
// Name, versions, paths, seed, frame delay and jitter stay, as they are not faults.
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

// Has three outcomes besides an error: an image request, a help request, or a planned list of
// devices. The parser library only splits the arguments; the values are judged afterwards by
// ApplyOption, and PlanDevices then combines the device template with the fleet request.
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args) {
  ParsedCommandLine parsed;
  // Image making has its own parser, so it is looked for before the device options, which do not
  // know its arguments. Both "--make-image X" and "--make-image=X" are recognised, at any
  // position.
  if (std::any_of(args.begin(), args.end(), [](std::string_view arg) {
        return arg == "--make-image" || arg.starts_with("--make-image=");
      })) {
    parsed.make_image = ParseImageRequest(args, parsed.error);
    return parsed;
  }
  CLI::App app{"", kProgramName};
  const std::vector<CLI::Option*> table_options = AddOptions(app);
  // The parser takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // Help arrives as an exception, so it must be caught before the general parse error, or its
    // text would be reported as one.
    parsed.help = true;
    return parsed;
  } catch (const CLI::ParseError& error) {
    parsed.error = error.what();
    return parsed;
  }
  // Read in the order given, so that a later value overrides an earlier one and the first
  // bad value is the one reported.
  SimOptions options;
  FleetRequest fleet;
  // How many values of each option have been used so far.
  std::map<const CLI::Option*, size_t> seen;
  // Has one entry per occurrence, so a repeated option comes up again in its place among the
  // others.
  for (const CLI::Option* option : app.parse_order()) {
    const auto at = std::find(table_options.begin(), table_options.end(), option);
    // Holds because AddOptions returns exactly one pointer per table row, in row order.
    const OptionRow& row = kOptionTable[at - table_options.begin()];
    // Takes the next unused value of this option. For "--delay 6=100 --name X --delay 7=200" the
    // two visits to --delay read 6=100 at index 0 and 7=200 at index 1.
    const std::string value = row.value.empty() ? "" : option->results().at(seen[option]++);
    if (!ApplyOption(row, value, options, fleet)) {
      parsed.error = "bad value '" + value + "' for " + std::string(row.name) + " (expected " +
                     std::string(row.value) + ")";
      return parsed;
    }
  }
  // Checked after the loop, because the two options may come in either order.
  if (!options.keep_images && !options.out_dir.empty()) {
    parsed.error = "--no-store stores nothing, so it takes no --out";
    return parsed;
  }
  parsed.error = PlanDevices(options, fleet, parsed.devices);
  if (!parsed.error.empty()) {
    // A plan that failed may have been partly filled; callers get either an error or devices, not
    // both.
    parsed.devices.clear();
    return parsed;
  }
  // Taking the front needs at least one device, so PlanDevices must not succeed with an empty
  // list.
  parsed.options = parsed.devices.front();
  return parsed;
}

// Registers the same table on a fresh parser, so the text matches what ParseCommandLine accepts
// without any arguments being parsed.
std::string UsageText() {
  CLI::App app{"", kProgramName};
  AddOptions(app);
  return app.help();
}

}  // namespace ostrel
