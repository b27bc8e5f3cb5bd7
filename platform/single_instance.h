// One running copy per user: an advisory lock on a file in the user's runtime directory, or
// on Windows a named mutex of the user's session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

enum class LockRefusal {
  kHeldByAnotherCopy,
  // The directory or file is not safely ours (a symlink, another owner) or cannot be made.
  kUnusable,
};

class SingleInstanceLock {
 public:
  // nullopt when the lock of program `name` cannot be had; `refusal` then says why.
  static std::optional<SingleInstanceLock> Acquire(std::string_view name,
                                                   LockRefusal* refusal = nullptr);

  SingleInstanceLock(SingleInstanceLock&& other) noexcept;
  SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
  ~SingleInstanceLock();  // closing the file or the mutex gives the lock up

 private:
  explicit SingleInstanceLock(std::intptr_t handle) : handle_(handle) {}

  std::intptr_t handle_ = -1;  // the lock file's descriptor, or the mutex's handle
};

// $XDG_RUNTIME_DIR, else /tmp/<name>-<uid>; on Windows the user's local application data.
std::string RuntimeDirectoryFor(std::string_view name);
// Where XDG_RUNTIME_DIR is not given (a desktop-less session, a service), points it at
// RuntimeDirectoryFor(name) once that is a folder of the user's own with no access for others,
// so that Qt finds a private runtime folder instead of warning at every start; else leaves it
// unset. Nothing on Windows.
void ProvideRuntimeDirectory(std::string_view name);
// The lock file, or on Windows the mutex's name.
std::string LockFilePath(std::string_view name);
// Where the running copy listens for a later copy's request to come to the front: a local
// socket's path, or on Windows a pipe's name.
std::string FrontRequestSocketPath(std::string_view name);

}  // namespace ostrel
