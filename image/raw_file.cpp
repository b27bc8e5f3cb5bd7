// Read-only firmware file access by position, closed when it goes out of scope.
#include "image/raw_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace ostrel {

std::optional<RawFile> RawFile::Open(const std::string& path) {
  // O_NONBLOCK keeps a FIFO picked by mistake from blocking the open until a writer appears;
  // it changes nothing for regular files.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat st {};
  // The size and time come from the open descriptor, not the path, so they belong to this very
  // file even if the path is replaced meanwhile. A negative size would become a huge unsigned one.
  if (::fstat(fd, &st) != 0 || st.st_size < 0) {
    ::close(fd);
    return std::nullopt;
  }
  return RawFile(fd, static_cast<uint64_t>(st.st_size), st.st_mtim);
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
RawFile::RawFile(RawFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), modified_(other.modified_) {}

RawFile& RawFile::operator=(RawFile&& other) noexcept {
  // Without this test a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    modified_ = other.modified_;
  }
  return *this;
}

RawFile::~RawFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::optional<size_t> RawFile::Read(uint64_t offset, std::span<uint8_t> out) const {
  size_t done = 0;
  while (done < out.size()) {
    // One call may deliver less than asked, so the loop continues from where it stopped. The
    // position is passed in, so the descriptor's own offset is neither used nor moved.
    const ssize_t got =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      // A signal interrupted the call before any data arrived; the same range is asked for again.
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    if (got == 0) {
      // End of file: the caller gets the shorter count, and the rest of the buffer is untouched.
      break;
    }
    done += static_cast<size_t>(got);
  }
  return done;
}

bool RawFile::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
  // A short read still counts as success; ReadExactly is the stricter form.
  return Read(offset, out).has_value();
}

bool RawFile::Unchanged() const {
  struct stat st {};
  // A failing fstat counts as changed.
  return ::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) == size_ &&
         st.st_mtim.tv_sec == modified_.tv_sec && st.st_mtim.tv_nsec == modified_.tv_nsec;
}

bool RawFile::ReadExactly(uint64_t offset, std::span<uint8_t> out) const {
  // An empty optional never equals a number, so a read error and a short read both give false.
  return Read(offset, out) == out.size();
}

}  // namespace ostrel
