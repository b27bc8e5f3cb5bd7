// Writing received firmware images into the output folder.
#include "sim/firmware_store.h"

#include <cstdio>
#include <fstream>

namespace ostrel {

StoredName StoredFileName(std::string_view part_text) {
  StoredName name;
  std::string stem;
  for (const char c : part_text) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      stem += c;
    } else if (c == ':') {
      stem += '_';
    } else {
      name.clean = false;
    }
  }
  if (!stem.empty()) {
    name.file_name = stem + ".bin";
  }
  return name;
}

bool FirmwareStore::Store(const std::string& file_name, std::span<const uint8_t> bytes) const {
  if (!Keeps()) return true;
  // Written aside and renamed, so a reader never sees half an image.
  const std::string path = directory_ + "/" + file_name;
  const std::string partial = path + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      return false;
    }
  }
  return std::rename(partial.c_str(), path.c_str()) == 0;
}

}  // namespace ostrel
