// Read-only file access by position, closed when it goes out of scope; paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ostrel {

class RawFile {
 public:
  // nullopt when the file cannot be opened or its size cannot be taken; LastFileError() then
  // says why.
  static std::optional<RawFile> Open(const std::string& path);

  RawFile(RawFile&& other) noexcept;
  RawFile& operator=(RawFile&& other) noexcept;
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;
  ~RawFile();

  uint64_t size() const { return size_; }

  // Fills `out` from `offset`; bytes past the end of the file are left as they were.
  // False on a read error.
  bool ReadAt(uint64_t offset, std::span<uint8_t> out) const;
  // Fills all of `out` from `offset`; false on a read error or when the file ends first.
  bool ReadExactly(uint64_t offset, std::span<uint8_t> out) const;
  // The bytes read from `offset` before the file ended, at most `out.size()`; nullopt on a
  // read error (LastFileError() says which).
  std::optional<size_t> Read(uint64_t offset, std::span<uint8_t> out) const;
  // Whether the file still has the size and modification time it had when it was opened:
  // bytes read while it was being written are no one image.
  bool Unchanged() const;

 private:
  RawFile(std::intptr_t handle, uint64_t size, int64_t modified)
      : handle_(handle), size_(size), modified_(modified) {}

  std::intptr_t handle_ = -1;  // a file descriptor, or a Windows file handle
  uint64_t size_ = 0;
  int64_t modified_ = 0;  // in the finest unit the system keeps
};

// The system's words for why the latest open or read of a file on this thread failed, as the
// C library words them on every system ("No such file or directory", "Permission denied"), so
// a message reads the same wherever the program runs.
std::string LastFileError();

// The whole contents of a regular file; nothing for a folder, device or pipe, when the file
// cannot be read, or when it holds more than `limit` bytes (read no further than that).
std::optional<std::string> ReadRegularFile(const std::string& path, size_t limit);

}  // namespace ostrel
