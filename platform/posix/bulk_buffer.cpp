// Large pages and mapping ahead, through madvise where the kernel offers them.
#include "platform/bulk_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace ostrel {
namespace {

// The size of a transparent huge page on the machines this runs on.
constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

uintptr_t RoundUp(uintptr_t at, uintptr_t unit) { return (at + unit - 1) & ~(unit - 1); }
uintptr_t RoundDown(uintptr_t at, uintptr_t unit) { return at & ~(unit - 1); }

void Advise(uintptr_t begin, uintptr_t end, int advice) {
  if (end > begin) {
    // A refusal changes nothing that is read or written: the pages come on first touch.
    madvise(reinterpret_cast<void*>(begin), end - begin, advice);
  }
}

}  // namespace

void PrepareToFill(std::span<uint8_t> memory) {
  const auto begin = reinterpret_cast<uintptr_t>(memory.data());
  const uintptr_t end = begin + memory.size();
#ifdef MADV_HUGEPAGE
  // Only large pages that lie wholly inside: one reaching past the end would hold memory
  // nobody asked for.
  Advise(RoundUp(begin, kLargePage), RoundDown(end, kLargePage), MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  Advise(RoundUp(begin, page), RoundDown(end, page), MADV_POPULATE_WRITE);
#endif
}

}  // namespace ostrel
