// Feeds arbitrary bytes as a settings file to the profile lookup, with fixed and derived names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/settings_file.h"

namespace {

void Lookup(std::string_view contents, std::string_view section, std::string_view key) {
  const auto value = ostrel::FindProfileValue(contents, section, key);
  if (value && (value->size() > ostrel::kMaxProfileText || value->find('\0') != value->npos)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  Lookup(contents, "UPDATE", "TYPE");
  Lookup(contents, "Qan", "MACaddress");
  Lookup(contents, "", "");

  // Names taken from the input itself are likely to appear in it, reaching the matching paths.
  if (size >= 2) {
    const size_t section_length = data[0] % 16;
    const size_t key_length = data[1] % 16;
    const std::string_view rest = contents.substr(2);
    const std::string_view section = rest.substr(0, section_length);
    const std::string_view key = rest.substr(std::min(section_length, rest.size()), key_length);
    Lookup(contents, section, key);
  }
  return 0;
}
