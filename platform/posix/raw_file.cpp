// Read-only file access by position, closed when it goes out of scope.
#include "platform/raw_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace ostrel {
namespace {

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

int64_t ModifiedNanoseconds(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

std::optional<RawFile> RawFile::Open(const std::string& path) {
  // O_NONBLOCK keeps a FIFO picked by mistake from blocking the open until a writer appears;
  // it changes nothing for regular files.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return std::nullopt;
  }
  return RawFile(fd, static_cast<uint64_t>(st.st_size), ModifiedNanoseconds(st));
}

RawFile::RawFile(RawFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_), modified_(other.modified_) {}

RawFile& RawFile::operator=(RawFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) {
      ::close(Descriptor(handle_));
    }
    handle_ = std::exchange(other.handle_, -1);
    size_ = other.size_;
    modified_ = other.modified_;
  }
  return *this;
}

RawFile::~RawFile() {
  if (handle_ >= 0) {
    ::close(Descriptor(handle_));
  }
}

std::optional<size_t> RawFile::Read(uint64_t offset, std::span<uint8_t> out) const {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::pread(Descriptor(handle_), out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<size_t>(got);
  }
  return done;
}

bool RawFile::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
  return Read(offset, out).has_value();
}

bool RawFile::Unchanged() const {
  struct stat st {};
  return ::fstat(Descriptor(handle_), &st) == 0 && static_cast<uint64_t>(st.st_size) == size_ &&
         ModifiedNanoseconds(st) == modified_;
}

bool RawFile::ReadExactly(uint64_t offset, std::span<uint8_t> out) const {
  return Read(offset, out) == out.size();
}

std::string LastFileError() { return std::strerror(errno); }

// Opening without blocking keeps a FIFO without a writer from stalling the caller.
std::optional<std::string> ReadRegularFile(const std::string& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> contents;
  // A file larger than the limit is left unread; the loop's own check covers one that grows.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) <= limit) {
    contents.emplace();
    std::array<char, 16384> buffer;
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        contents.reset();
        break;
      }
      if (contents->size() + static_cast<size_t>(got) > limit) {
        contents.reset();
        break;
      }
      contents->append(buffer.data(), static_cast<size_t>(got));
    }
  }
  ::close(fd);
  return contents;
}

}  // namespace ostrel
