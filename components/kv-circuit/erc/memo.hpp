// A value made on first ask and kept, for the rule check's tables that only
// some checks read. If making the value asks for the same memo again, the
// first value put stays.
//
//   const auto& links = memo.get([&] { return collect_links(net); });
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kv_circuit {

template <class T>
class Memo {
 public:
  Memo() = default;
  // For a table being sized.
  Memo(Memo&& other) noexcept(std::is_nothrow_move_constructible_v<T>) = default;
  Memo& operator=(Memo&&) = delete;

  // The value when it has been made, else null.
  const T* peek() const noexcept { return value_ ? &*value_ : nullptr; }
  template <class Make>
  const T& get(Make&& make) const {
    if (value_) [[likely]]
      return *value_;
    return put(std::forward<Make>(make)());
  }
  // Keeps `value` unless one is kept already; gives the kept one.
  const T& put(T value) const {
    if (!value_) value_.emplace(std::move(value));
    return *value_;
  }

 private:
  mutable std::optional<T> value_;
};

// A memo per component or net, where the families ask only a few of them:
// a memo is made on the first ask of its entry, and the table keeps a
// pointer for each of the others. A full table of memos, most never filled,
// would cost its whole size in memory writes on every check.
template <class T>
class MemoTable {
 public:
  // `count` entries, none of them asked yet.
  void resize(std::size_t count) {
    slots_.assign(count, nullptr);
    memos_.clear();
  }
  std::size_t size() const noexcept { return slots_.size(); }
  // The entry's memo, made empty on its first ask; it stays in place.
  const Memo<T>& operator[](std::size_t entry) const { return made(slots_[entry]); }
  const Memo<T>& at(std::size_t entry) const { return made(slots_.at(entry)); }
  // The entry's value when it has been made, else null; makes no memo.
  const T* peek(std::size_t entry) const {
    const Memo<T>* memo = slots_.at(entry);
    return memo == nullptr ? nullptr : memo->peek();
  }

 private:
  const Memo<T>& made(Memo<T>*& slot) const {
    if (slot == nullptr) [[unlikely]]
      slot = &memos_.emplace_back();
    return *slot;
  }
  mutable std::vector<Memo<T>*> slots_;  // per entry: its memo, or null
  mutable std::deque<Memo<T>> memos_;    // a deque: a memo once made never moves
};

}  // namespace kv_circuit
