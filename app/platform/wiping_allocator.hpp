#pragma once

// An allocator that overwrites each block with zeros before it is freed, for buffers
// that may hold a secret (request bodies that carry a key): a freed block would
// otherwise keep the secret readable in the process until reused.

#include <string.h>

#include <cstddef>
#include <memory>

namespace korvane {

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* block, std::size_t n) noexcept {
    explicit_bzero(block, n * sizeof(T));
    std::allocator<T>().deallocate(block, n);
  }
  template <class U>
  friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace korvane
