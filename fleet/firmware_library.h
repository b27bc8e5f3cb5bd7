// A folder of firmware files for a site of mixed models: each device is given the newest file
// whose product names its model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/image_inspection.h"
#include "image/loaded_image.h"

namespace ostrel {

// Every entry of the folder is looked at before a single file is read, so a folder that is
// no library (a home folder, a download folder) is refused rather than read for minutes.
inline constexpr size_t kMaxLibraryEntries = 128;

struct LibraryFile {
  std::string name;     // the file's name in the folder (UTF-8)
  std::string path;     // the path it was read from
  std::string model;    // the model its product names, as the model table spells it
  std::string product;  // Latin-1, as the image keeps it
  std::string version;  // the image's version text (Latin-1)
  uint64_t size = 0;
  std::string sha256;
  // Held only while this is the newest file of its model: no other file is ever sent.
  std::shared_ptr<const FirmwareImage> image;
};

struct LeftOutFile {
  std::string name;
  FileReason reason;
};

struct FirmwareLibrary {
  std::string folder;  // as the operator gave it
  FirmwarePart part = FirmwarePart::kProgram;
  std::vector<LibraryFile> files;  // accepted ones, by name
  std::vector<LeftOutFile> left_out;

  // The newest file for the model the device's name begins with; nullptr when the library
  // holds none (or the name is of no known model).
  const LibraryFile* For(std::string_view device_name) const;
  // Whether this is the file a device of its model is given.
  bool IsNewest(const LibraryFile& file) const { return file.image != nullptr; }
};

struct LibraryLoad {
  std::shared_ptr<const FirmwareLibrary> library;  // null when the folder is refused
  std::optional<FileReason> refusal;               // why, naming the files concerned
};

// Reads every regular file of the folder once (not its subfolders). A file the image rules
// refuse for `part`, whose product names no known model, whose version has no order, or that
// repeats another byte for byte, is left out with its reason; two different files of one
// model and version, or of one model with versions that cannot be ordered against each other,
// refuse the whole folder, as nobody could say which of them a device gets.
LibraryLoad LoadFirmwareLibrary(const std::string& folder, FirmwarePart part);

}  // namespace ostrel
