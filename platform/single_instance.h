// One running copy per user: an advisory lock on a file in the user's runtime directory.
#pragma once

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
  ~SingleInstanceLock();  // closing the file gives the lock up

 private:
  explicit SingleInstanceLock(int fd) : fd_(fd) {}

  int fd_ = -1;
};

// $XDG_RUNTIME_DIR, else /tmp/<name>-<uid>.
std::string RuntimeDirectoryFor(std::string_view name);
std::string LockFilePath(std::string_view name);
// Where the running copy listens for a later copy's request to come to the front.
std::string FrontRequestSocketPath(std::string_view name);

}  // namespace ostrel
