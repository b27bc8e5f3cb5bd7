// The firmware file a run wrote, as its record names it: part, path, size, version, SHA-256.
#include "records/run_file.h"

#include "image/sha256.h"

namespace ostrel::records {

RunFile DescribeRunFile(const FirmwareImage& image) {
  RunFile file;
  file.part = image.part;
  file.path = image.path;
  file.size = image.bytes.size();
  file.version = image.info.version_text;
  file.sha256 = Sha256Hex(image.bytes);
  return file;
}

}  // namespace ostrel::records
