// A value made on first ask and kept, for the rule check's tables that only
// some checks read. If making the value asks for the same memo again, the
// first value put stays.
//
//   const auto& links = memo.get([&] { return collect_links(net); });
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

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

}  // namespace kv_circuit
