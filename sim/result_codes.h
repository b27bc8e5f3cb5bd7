// The result numbers the simulated device answers with.
#pragma once

#include <cstdint>

namespace ostrel {

inline constexpr int32_t kResultOk = 0;
// The request broke the wire format; nothing it asked for was done.
inline constexpr int32_t kResultMalformed = static_cast<int32_t>(0x80000101u);
// Asked at the wrong time: pathway closed, control not held, or not in update mode.
inline constexpr int32_t kResultWrongState = static_cast<int32_t>(0x80000102u);
// Well formed, but asks for something the device does not have or do.
inline constexpr int32_t kResultRefused = static_cast<int32_t>(0x80000103u);
// Storing received firmware failed on the device's side.
inline constexpr int32_t kResultStoreFailed = static_cast<int32_t>(0x80000104u);

}  // namespace ostrel
