#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace korvane::detail {

// The coroutines waiting on one primitive, oldest first. Not synchronised itself: the
// owning primitive guards it with its own mutex.
class WaiterList {
 public:
  using Wake = std::move_only_function<void()>;

  // Keeps `wake` and answers its id (never 0).
  std::uint64_t push(Wake wake) {
    const std::uint64_t id = next_id_++;
    items_.emplace_back(id, std::move(wake));
    return id;
  }
  // Removes a waiter that gave up; false when it was already woken.
  bool remove(std::uint64_t id) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->first == id) {
        items_.erase(it);
        return true;
      }
    }
    return false;
  }
  std::optional<Wake> pop_front() {
    if (items_.empty()) return std::nullopt;
    Wake wake = std::move(items_.front().second);
    items_.pop_front();
    return wake;
  }
  // The oldest waiter with its id.
  std::optional<std::pair<std::uint64_t, Wake>> pop_front_entry() {
    if (items_.empty()) return std::nullopt;
    std::pair<std::uint64_t, Wake> entry = std::move(items_.front());
    items_.pop_front();
    return entry;
  }
  std::vector<Wake> take_all() {
    std::vector<Wake> out;
    out.reserve(items_.size());
    for (auto& item : items_) out.push_back(std::move(item.second));
    items_.clear();
    return out;
  }
  bool empty() const { return items_.empty(); }

 private:
  std::deque<std::pair<std::uint64_t, Wake>> items_;
  std::uint64_t next_id_ = 1;
};

}  // namespace korvane::detail
