// A new folder of the process's own in the system's place for temporary files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// A folder named `prefix` and a random tail, made anew so that no one else's folder of the
// same name is taken over; nothing, with the reason in `error`, when it cannot be made.
// $TMPDIR or /tmp; on Windows the user's temporary folder.
std::optional<std::string> MakeScratchFolder(std::string_view prefix, std::string& error);

}  // namespace ostrel
