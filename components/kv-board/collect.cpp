#include "kv-board/collect.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace kv_board {

void run_chunks(std::size_t n, const std::function<void(std::size_t, std::size_t)>& body) {
  if (n == 0) return;
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, n),
      [&](const tbb::blocked_range<std::size_t>& range) { body(range.begin(), range.end()); });
}

}  // namespace kv_board
