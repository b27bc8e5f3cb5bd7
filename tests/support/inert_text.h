// The check that what an output wrote holds nothing a terminal acts on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

namespace ostrel::support {

// Whether `bytes` would be inert on a UTF-8 terminal: whole lines of well-formed UTF-8 with no
// control character (C0 but the newline, DEL, C1). `own` are the sequences the output itself
// uses to redraw its live lines; they are taken out first.
inline ::testing::AssertionResult Inert(std::string bytes, const std::regex& own) {
  bytes = std::regex_replace(bytes, own, "");
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f) {
      return ::testing::AssertionFailure() << "control byte " << int{byte} << " at " << i;
    }
    if (byte == 0xc2 && i + 1 < bytes.size() && static_cast<uint8_t>(bytes[i + 1]) < 0xa0) {
      return ::testing::AssertionFailure() << "C1 character at " << i;
    }
  }
  // The JSON library's own check: it refuses to write a text that is not UTF-8.
  try {
    (void)nlohmann::json(bytes).dump();
  } catch (const nlohmann::json::type_error&) {
    return ::testing::AssertionFailure() << "not UTF-8";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace ostrel::support
