#pragma once
// Byte arrays a page hands the program, up to gigabytes. Their room is not
// zeroed before the bytes are written into it, and large blocks ask the
// kernel for huge pages: filling one costs a page fault per 2 MiB instead of
// one per 4 KiB, which is most of the time a large call takes to arrive.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace sorvani {

// Blocks from this size on are mapped on their own, aligned for huge pages.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

void* allocate_large_block(std::size_t bytes);
void free_large_block(void* block, std::size_t bytes) noexcept;

template <class T>
class LargeBlockAllocator {
 public:
  using value_type = T;

  LargeBlockAllocator() noexcept = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_large_block(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { free_large_block(p, n * sizeof(T)); }

  // New elements are left as they are: whoever grows the array writes them.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const LargeBlockAllocator<U>&) const noexcept {
    return true;
  }
};

using Bytes = std::vector<std::uint8_t, LargeBlockAllocator<std::uint8_t>>;

}  // namespace sorvani
