// A new private folder under $TMPDIR or /tmp.
#include "platform/scratch_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ostrel {

std::optional<std::string> MakeScratchFolder(std::string_view prefix, std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the path would start at the root directory.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" +
                        std::string(prefix) + "XXXXXX";
  // mkdtemp overwrites the six X characters in place, so pattern then holds the new folder's real
  // path.
  if (mkdtemp(pattern.data()) == nullptr) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return pattern;
}

}  // namespace ostrel
