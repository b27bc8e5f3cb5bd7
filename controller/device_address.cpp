#include "controller/device_address.h"

#include "platform/decimal_text.h"

namespace ostrel {

uint32_t ParseDeviceAddress(std::string_view dotted) {
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = dotted.find('.');
    const std::string_view text = dotted.substr(0, dot);
    address = (address << 8) + static_cast<uint32_t>(ParseDecimalText(text));
    dotted = dot == std::string_view::npos ? std::string_view{} : dotted.substr(dot + 1);
  }
  return address;
}

uint16_t ParseDevicePort(std::string_view text) {
  return static_cast<uint16_t>(static_cast<uint32_t>(ParseDecimalText(text)));
}

}  // namespace ostrel
