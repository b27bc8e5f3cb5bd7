// The address and port texts of the settings, turned into what the socket connects to.
#pragma once

#include <cstdint>
#include <string_view>

namespace ostrel {

// a.b.c.d as a*2^24 + b*2^16 + c*2^8 + d modulo 2^32; each part read like atoi and neither
// limited nor masked, so 1.2.3.300 carries into the third part. Missing parts count as 0.
uint32_t ParseDeviceAddress(std::string_view dotted);
// The whole text read like atoi, reduced to its low 16 bits.
uint16_t ParseDevicePort(std::string_view text);

}  // namespace ostrel
