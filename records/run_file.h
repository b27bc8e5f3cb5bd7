// The firmware file a run wrote, as its record names it: part, path, size, version, SHA-256.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fleet/firmware_library.h"
#include "image/loaded_image.h"

namespace ostrel::records {

// One file of a firmware library, as a record names it.
struct LibraryRecordFile {
  std::string name;
  std::string model;
  std::string version;  // Latin-1 as read
  uint64_t size = 0;
  std::string sha256;
  bool newest = false;  // the one devices of its model are given
};

struct RunFile {
  FirmwarePart part = FirmwarePart::kProgram;
  std::string path;     // as the operator gave it
  uint64_t size = 0;    // bytes of the whole file
  std::string version;  // the image's version text, Latin-1 as read
  std::string sha256;   // of the whole file as it was read and sent, 64 hex digits
  // The operator allowed the file into a device of another model, or older than the device's
  // version: the record keeps that it was a decision.
  bool allow_other_model = false;
  bool allow_older = false;
  // A run from a firmware library: `path` is its folder, the files it held follow, and the
  // run has no one size, version or SHA-256.
  bool from_library = false;
  std::vector<LibraryRecordFile> library{};
};

// Hashes the bytes the run sends: the record names exactly what went out.
RunFile DescribeRunFile(const FirmwareImage& image);
RunFile DescribeRunLibrary(const FirmwareLibrary& library);

}  // namespace ostrel::records
