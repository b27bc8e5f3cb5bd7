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

RunFile DescribeRunLibrary(const FirmwareLibrary& library) {
  RunFile file;
  file.part = library.part;
  file.path = library.folder;
  file.from_library = true;
  for (const LibraryFile& held : library.files) {
    file.library.push_back(
        {held.name, held.model, held.version, held.size, held.sha256, library.IsNewest(held)});
  }
  return file;
}

}  // namespace ostrel::records
