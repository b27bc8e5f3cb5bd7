// Read-only file access by position, closed when it goes out of scope.
#include "platform/raw_file.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/windows/wide_text.h"

namespace ostrel {
namespace {

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Others may go on reading, writing or renaming the file: Unchanged() is what notices a
// writer, as on the other systems. A folder opens too, as it does there, so that it is
// refused for what it holds (nothing to read) with the same outcome.
HANDLE OpenForReading(const std::string& path) {
  return CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IsFolder(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SizeAndTime(HANDLE file, uint64_t& size, int64_t& modified) {
  LARGE_INTEGER length{};
  FILETIME written{};
  if (!GetFileSizeEx(file, &length) || length.QuadPart < 0 ||
      !GetFileTime(file, nullptr, nullptr, &written)) {
    return false;
  }
  size = static_cast<uint64_t>(length.QuadPart);
  modified = static_cast<int64_t>((static_cast<uint64_t>(written.dwHighDateTime) << 32) |
                                  written.dwLowDateTime);
  return true;
}

// The C library's number for the errors a file's open or read meets, so that the words are
// those of the other systems; anything else reads as an input/output error, and
// LastFileError() adds the system's own number.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_FUNCTION:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

}  // namespace

std::optional<RawFile> RawFile::Open(const std::string& path) {
  const HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  uint64_t size = 0;
  int64_t modified = 0;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    // A device or a pipe is no file to read an image from.
    SetLastError(ERROR_INVALID_FUNCTION);
    return std::nullopt;
  }
  if (!SizeAndTime(file, size, modified)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return std::nullopt;
  }
  return RawFile(reinterpret_cast<std::intptr_t>(file), size, modified);
}

RawFile::RawFile(RawFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_), modified_(other.modified_) {}

RawFile& RawFile::operator=(RawFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(Handle(handle_));
    handle_ = std::exchange(other.handle_, -1);
    size_ = other.size_;
    modified_ = other.modified_;
  }
  return *this;
}

RawFile::~RawFile() {
  if (handle_ != -1) CloseHandle(Handle(handle_));
}

std::optional<size_t> RawFile::Read(uint64_t offset, std::span<uint8_t> out) const {
  size_t done = 0;
  while (done < out.size()) {
    const uint64_t at = offset + done;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(Handle(handle_), out.data() + done, wanted, &got, &position)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return std::nullopt;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool RawFile::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
  return Read(offset, out).has_value();
}

bool RawFile::Unchanged() const {
  uint64_t size = 0;
  int64_t modified = 0;
  return SizeAndTime(Handle(handle_), size, modified) && size == size_ && modified == modified_;
}

bool RawFile::ReadExactly(uint64_t offset, std::span<uint8_t> out) const {
  return Read(offset, out) == out.size();
}

std::string LastFileError() {
  const DWORD error = GetLastError();
  const int number = ErrnoOf(error);
  if (number != EIO) return std::strerror(number);
  return std::string(std::strerror(EIO)) + " (Windows error " + std::to_string(error) + ")";
}

// Only a file on disk counts: a folder, a device or a pipe named like the file gives nothing.
std::optional<std::string> ReadRegularFile(const std::string& path, size_t limit) {
  const HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> contents;
  uint64_t size = 0;
  int64_t modified = 0;
  // A file larger than the limit is left unread; the loop's own check covers one that grows.
  if (GetFileType(file) == FILE_TYPE_DISK && !IsFolder(file) && SizeAndTime(file, size, modified) &&
      size <= limit) {
    contents.emplace();
    std::array<char, 16384> buffer;
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
        contents.reset();
        break;
      }
      if (got == 0) break;
      if (contents->size() + got > limit) {
        contents.reset();
        break;
      }
      contents->append(buffer.data(), got);
    }
  }
  CloseHandle(file);
  return contents;
}

}  // namespace ostrel
