// How many files, sockets included, the process may hold open at once.
#pragma once

#include <cstddef>

namespace ostrel {

// Raises the process's own limit to the most the system allows it, then says what it is.
size_t RaiseOpenFileLimit();

}  // namespace ostrel
