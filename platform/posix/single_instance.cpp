// One running copy per user: an advisory lock on a file in the user's runtime directory.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace ostrel {
namespace {

// The fallback lives in the shared /tmp, where anyone could have planted the name first; only
// a real directory of our own that no one else may write into is trusted. The runtime
// directory passes the same test.
bool IsOwnDirectory(const std::string& directory) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return false;
  }
  struct stat st {};
  return ::lstat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string RuntimeDirectoryFor(std::string_view name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    return runtime;
  }
  return "/tmp/" + std::string(name) + "-" + std::to_string(::getuid());
}

void ProvideRuntimeDirectory(std::string_view name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return;
  const std::string directory = RuntimeDirectoryFor(name);
  // Qt takes a runtime folder only when no one else may even look into it.
  if (IsOwnDirectory(directory) && ::chmod(directory.c_str(), 0700) == 0) {
    ::setenv("XDG_RUNTIME_DIR", directory.c_str(), 1);
  }
}

std::string LockFilePath(std::string_view name) {
  return RuntimeDirectoryFor(name) + "/" + std::string(name) + ".lock";
}

std::string FrontRequestSocketPath(std::string_view name) {
  return RuntimeDirectoryFor(name) + "/" + std::string(name) + ".socket";
}

std::optional<SingleInstanceLock> SingleInstanceLock::Acquire(std::string_view name,
                                                              LockRefusal* refusal) {
  auto refuse = [refusal](LockRefusal why) {
    if (refusal != nullptr) {
      *refusal = why;
    }
    return std::nullopt;
  };
  if (!IsOwnDirectory(RuntimeDirectoryFor(name))) {
    return refuse(LockRefusal::kUnusable);
  }
  const std::string path = LockFilePath(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return refuse(LockRefusal::kUnusable);
  }
  SingleInstanceLock lock{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    return refuse(LockRefusal::kUnusable);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return refuse(errno == EWOULDBLOCK ? LockRefusal::kHeldByAnotherCopy : LockRefusal::kUnusable);
  }
  return lock;
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) {
      ::close(static_cast<int>(handle_));
    }
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

SingleInstanceLock::~SingleInstanceLock() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(handle_));
  }
}

}  // namespace ostrel
