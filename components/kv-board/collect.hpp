// The one way board work is spread over the data-parallel pool and gathered again:
// per-item results joined in item order, the first failure stored failing the whole
// collection, and a stop flag that every chunk reads after each item.
//
//   auto lists = collect_ordered<Findings, std::string>(layers.size(), [&](std::size_t i)
//       -> ItemResult<Findings, std::string> { return check_layer(layers[i]); });
//   (a failing item returns Failure<std::string>{message})
//
// The results never depend on the thread count: chunks keep their items' order and the
// chunks' lists are joined by their first item.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace kv_board {

// What one item gives: a value to keep, a failure, or (for work that may end early)
// the end of its chunk's run.
struct EndMark {};
template <class E>
struct Failure {
  E error;
};
template <class T, class E>
using ItemResult = std::variant<T, Failure<E>, EndMark>;

// Runs body(begin, end) over contiguous chunks of 0..n on the pool (how finely is the
// pool's choice). Defined beside the pool so that its headers stay out of callers.
void run_chunks(std::size_t n, const std::function<void(std::size_t, std::size_t)>& body);

template <class T, class E, class Op>
std::expected<std::vector<T>, E> collect_ordered(std::size_t n, Op&& op) {
  std::mutex lock;
  std::optional<E> failure;
  std::atomic<bool> stop{false};
  std::map<std::size_t, std::vector<T>> chunks;
  run_chunks(n, [&](std::size_t begin, std::size_t end) {
    std::vector<T> values;
    if (!stop.load(std::memory_order_relaxed)) {
      for (std::size_t i = begin; i < end; ++i) {
        ItemResult<T, E> result = op(i);
        if (std::holds_alternative<EndMark>(result)) break;
        if (auto* failed = std::get_if<Failure<E>>(&result)) {
          std::lock_guard guard(lock);
          if (!failure) failure.emplace(std::move(failed->error));
          stop.store(true, std::memory_order_relaxed);
          break;
        }
        if (stop.load(std::memory_order_relaxed)) break;
        values.push_back(std::move(std::get<T>(result)));
      }
    }
    std::lock_guard guard(lock);
    chunks.emplace(begin, std::move(values));
  });
  if (failure) return std::unexpected(std::move(*failure));
  std::vector<T> joined;
  for (auto& [begin, values] : chunks) {
    for (auto& value : values) joined.push_back(std::move(value));
  }
  return joined;
}

}  // namespace kv_board
