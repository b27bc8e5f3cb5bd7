// Memory about to be filled whole is mapped before its first touch, and stays plain memory.
#include "platform/bulk_buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace ostrel {
namespace {

// Fresh anonymous memory, none of it touched yet.
class FreshMemory {
 public:
  explicit FreshMemory(size_t size) : size_(size) {
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    data_ = at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at);
  }
  ~FreshMemory() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  FreshMemory(const FreshMemory&) = delete;
  FreshMemory& operator=(const FreshMemory&) = delete;

  std::span<uint8_t> span() const { return {data_, size_}; }

  // How many of its pages the system has mapped.
  size_t ResidentPages() const {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size_ + page - 1) / page);
    if (mincore(data_, size_, resident.data()) != 0) return 0;
    return static_cast<size_t>(
        std::count_if(resident.begin(), resident.end(), [](unsigned char p) { return p & 1; }));
  }

 private:
  size_t size_;
  uint8_t* data_ = nullptr;
};

// Whether this kernel maps memory ahead when asked (5.14 and later do).
bool KernelMapsAhead() {
#ifdef MADV_POPULATE_WRITE
  const FreshMemory probe(static_cast<size_t>(sysconf(_SC_PAGESIZE)));
  return probe.span().data() != nullptr &&
         madvise(probe.span().data(), probe.span().size(), MADV_POPULATE_WRITE) == 0;
#else
  return false;
#endif
}

TEST(PrepareToFill, MapsTheMemoryBeforeItsFirstTouchAndLeavesItZero) {
  if (!KernelMapsAhead()) GTEST_SKIP() << "this kernel does not map memory ahead";
  // Not a whole number of pages, and not starting on a large page: the pages it touches are
  // mapped all the same.
  const size_t size = (size_t{5} << 20) + 123;
  FreshMemory memory(size);
  ASSERT_NE(memory.span().data(), nullptr);
  ASSERT_EQ(memory.ResidentPages(), 0u);
  PrepareToFill(memory.span());
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(memory.ResidentPages(), size / page);
  EXPECT_TRUE(
      std::all_of(memory.span().begin(), memory.span().end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace ostrel
