#include "util/bytes.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace sorvani {
namespace {

std::size_t mapped_size(std::size_t bytes) { return (bytes + kLargeBlockBytes - 1) & ~(kLargeBlockBytes - 1); }

}  // namespace

void* allocate_large_block(std::size_t bytes) {
  if (bytes < kLargeBlockBytes) {
    if (void* block = std::malloc(bytes ? bytes : 1)) return block;
    throw std::bad_alloc();
  }
  if (bytes > SIZE_MAX - 2 * kLargeBlockBytes) throw std::bad_alloc();
  // Mapped with room to spare, then trimmed to a 2 MiB boundary at both ends.
  const std::size_t size = mapped_size(bytes);
  const std::size_t spare = size + kLargeBlockBytes;
  void* mapped = mmap(nullptr, spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kLargeBlockBytes - 1) & ~std::uintptr_t{kLargeBlockBytes - 1};
  if (aligned > start) munmap(mapped, aligned - start);
  if (const std::size_t tail = spare - (aligned - start) - size; tail > 0)
    munmap(reinterpret_cast<void*>(aligned + size), tail);
  // Only advice: without huge pages the block works the same, page by page.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void free_large_block(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes < kLargeBlockBytes)
    std::free(block);
  else
    munmap(block, mapped_size(bytes));
}

}  // namespace sorvani
