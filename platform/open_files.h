// How many files, sockets included, the process may hold open at once, and how many it holds.
#pragma once

#include <cstddef>

namespace ostrel {

struct OpenFileBudget {
  size_t limit = 0;   // the open-file limit in force
  size_t in_use = 0;  // files open when it was read

  // What is left for files opened from now on.
  size_t Room() const { return limit > in_use ? limit - in_use : 0; }
};

// Raises the process's own limit to the most the system allows it, then says what it is and
// how much of it is taken.
OpenFileBudget RaiseOpenFileLimit();

}  // namespace ostrel
