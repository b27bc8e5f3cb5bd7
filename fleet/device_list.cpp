// Which devices a run works on: --device texts and --devices files, checked before any traffic.
#include "fleet/device_list.h"

#include <set>
#include <utility>

#include "platform/byte_order_mark.h"

namespace ostrel {
namespace {

// Reads device targets from a single text or from a list with one device a line, writes such a
// list back, and finds a device named twice. Both readers go through ParseAddressAndPort, which
// returns a target or fills in the error. A list is taken whole or not at all: the first bad line
// empties the result and ends the reading. Repeated devices pass the reading; FindDuplicate is a
// separate pass over the finished list.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Splits at blanks; a field never contains one.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    const size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    // A field that runs to the end of the line gives npos here; the line's size takes its place,
    // which also ends the loop.
    const size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  return fields;
}

// Checks the address's form first, then whether a device can have it, and the port last; the error
// tells of the first check that fails. The default port is used as given when the text names none.
std::optional<DeviceTarget> ParseAddressAndPort(std::string_view text, uint16_t default_port,
                                                std::string& error) {
  const AddressPortText parts = SplitAddressPort(text);
  const auto address = ParseStrictAddress(parts.address);
  if (!address) {
    // Appended rather than joined with +: g++ 12 at -O3 takes a literal joined in front of a
    // string for an overlapping copy (-Wrestrict).
    error =
        std::string("\"").append(text).append("\" is not an IPv4 address with an optional :PORT");
    return std::nullopt;
  }
  if (const std::string_view why = WhyNoDeviceAt(*address); !why.empty()) {
    error = std::string("\"").append(parts.address).append("\" ").append(why);
    return std::nullopt;
  }
  DeviceTarget target;
  target.address = *address;
  target.port = default_port;
  if (parts.port) {
    const auto port = ParseStrictPort(*parts.port);
    if (!port) {
      error = std::string("\"").append(*parts.port).append("\" is not a TCP port (1 to 65535)");
      return std::nullopt;
    }
    target.port = *port;
  }
  return target;
}

}  // namespace

std::string DeviceTarget::Label() const {
  return DottedAddress(address) + ":" + std::to_string(port);
}

DeviceListResult ParseDeviceAddressPort(std::string_view text, uint16_t default_port) {
  DeviceListResult result;
  if (auto target = ParseAddressAndPort(Trim(text), default_port, result.error)) {
    result.devices.push_back(*target);
  }
  return result;
}

DeviceListResult ParseDeviceList(std::string_view text, std::string_view source,
                                 uint16_t default_port) {
  DeviceListResult result;
  size_t line_number = 0;
  // Must come before the first line is split, or the mark would stick to its address.
  text = WithoutByteOrderMark(text);
  while (!text.empty()) {
    // Counted before blank and comment lines are passed over, so that an error gives the line's
    // true place in the file.
    ++line_number;
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // A last line without a newline has its end at the text's size; one more would step past the
    // end, which remove_prefix does not allow.
    text.remove_prefix(std::min(end + 1, text.size()));
    // Cut before the split, so the words of a comment never count as fields. Without a '#' the
    // npos keeps the whole line.
    line = line.substr(0, line.find('#'));
    const auto fields = Fields(line);
    if (fields.empty()) continue;

    std::string why;
    auto target =
        fields.size() <= 2 ? ParseAddressAndPort(fields[0], default_port, why) : std::nullopt;
    if (fields.size() > 2) why = "expected ADDR[:PORT] [MAC], found more";
    if (target && fields.size() == 2) {
      target->hardware_address = ParseStrictHardwareAddress(fields[1]);
      if (!target->hardware_address) {
        why = std::string("\"").append(fields[1]).append(
            "\" is not a hardware address (six hex pairs joined by - or :)");
        // Dropping the target sends a bad hardware address through the same error exit as a bad
        // address or port.
        target.reset();
      }
    }
    if (!target) {
      result.devices.clear();
      result.error = std::string(source) + ":" + std::to_string(line_number) + ": " + why;
      return result;
    }
    result.devices.push_back(*target);
  }
  return result;
}

std::string FormatDeviceList(const std::vector<DeviceTarget>& devices,
                             const std::vector<std::string>& comments) {
  std::string text;
  // Each comment must be a single line: text after a newline inside it would have no "# " and
  // would be read back as a device.
  for (const auto& comment : comments) text += "# " + comment + "\n";
  for (const auto& device : devices) {
    text += device.Label();
    if (device.hardware_address) {
      static constexpr char kDigits[] = "0123456789abcdef";
      text += ' ';
      // Only the first six of the eight stored bytes are written, high half first: 0x0A becomes
      // "0a".
      for (size_t i = 0; i < 6; ++i) {
        if (i > 0) text += '-';
        text += kDigits[(*device.hardware_address)[i] >> 4];
        text += kDigits[(*device.hardware_address)[i] & 0x0F];
      }
    }
    text += '\n';
  }
  return text;
}

std::string FindDuplicate(const std::vector<DeviceTarget>& devices) {
  std::set<std::pair<uint32_t, uint16_t>> seen;
  for (const auto& device : devices) {
    // The hardware address is not part of the key, so the same address and port with two different
    // ones still counts as listed twice.
    if (!seen.emplace(device.address, device.port).second) return device.Label();
  }
  return {};
}

}  // namespace ostrel
