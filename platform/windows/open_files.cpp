// How many sockets the process may hold open at once.
#include "platform/open_files.h"

#include <limits>

namespace ostrel {

// Windows sets no per-process limit on sockets or file handles that a program could raise;
// only memory bounds them.
OpenFileBudget RaiseOpenFileLimit() {
  OpenFileBudget budget;
  budget.limit = std::numeric_limits<size_t>::max();
  return budget;
}

}  // namespace ostrel
