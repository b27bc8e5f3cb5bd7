// A message made of several pieces, built front to back in one allocation.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace ostrel {

// g++ 12 at -O3 takes `"literal" + std::string(...)`, which inserts at the front, for an
// overlapping copy and warns (-Wrestrict); appending in order gives it no cause.
inline std::string JoinText(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view part : parts) text.append(part);
  return text;
}

}  // namespace ostrel
