/*
 * Owns one scratch folder by its path and deletes the whole tree when the owner ends or is
 * assigned over; an empty path means nothing is owned.
 */
#include "sim/temporary_folder.h"

#include <filesystem>
#include <utility>

#include "platform/scratch_folder.h"

namespace ostrel {

std::optional<TemporaryFolder> TemporaryFolder::Create(std::string_view prefix,
                                                       std::string& error) {
  std::string why;
  std::optional<std::string> folder = MakeScratchFolder(prefix, why);
  if (!folder) {
    error = "cannot create a temporary output folder: " + why;
    return std::nullopt;
  }
  return TemporaryFolder(std::move(*folder));
}

TemporaryFolder::~TemporaryFolder() { Remove(); }

// The source is emptied explicitly, since a plain string move need not do so and its destructor
// would then delete the folder that now belongs here.
TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept
    : path_(std::exchange(other.path_, std::string())) {}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, std::string());
  }
  return *this;
}

void TemporaryFolder::Remove() {
  if (path_.empty()) {
    return;
  }
  // The error code keeps file system errors from throwing, as the destructor runs this; a failed
  // removal goes unreported.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace ostrel
