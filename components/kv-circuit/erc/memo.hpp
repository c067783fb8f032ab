// A value made on first ask and kept, for the rule check's tables that only
// some checks read. If making the value asks for the same memo again, the
// first value put stays.
//
//   const auto& links = memo.get([&] { return collect_links(net); });
#pragma once

#include <cstddef>
#include <memory>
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

// The memos of several tables over the same entries (components, or nets),
// where the families ask only a few entries of any: an entry's row, one
// memo of each table, is made on the first ask of any of them, and the
// table keeps a pointer for each of the others. One pointer an entry for
// all the tables, where each table kept its own, is less to write in full on
// every check, and the entries one family asks of are mostly those others
// ask of too.
template <class Row>
class MemoRows {
 public:
  // `count` entries, none of them asked yet.
  void resize(std::size_t count) {
    slots_.assign(count, nullptr);
    blocks_.clear();
    used_ = block_rows;
  }
  std::size_t size() const noexcept { return slots_.size(); }
  // The entry's row, made empty on its first ask; it stays in place.
  const Row& operator[](std::size_t entry) const { return made(slots_[entry]); }
  const Row& at(std::size_t entry) const { return made(slots_.at(entry)); }
  // The entry's row when it has been made, else null; makes none.
  const Row* peek(std::size_t entry) const { return slots_.at(entry); }

 private:
  const Row& made(Row*& slot) const {
    if (slot == nullptr) [[unlikely]]
      slot = &next_row();
    return *slot;
  }
  // Rows are made in blocks that never move: a row is a few memos, and a
  // block of many takes one allocation where a deque's would take one for
  // every two or three rows.
  static constexpr std::size_t block_rows = 64;
  Row& next_row() const {
    if (used_ == block_rows) {
      // Each row default-initialised, each memo empty: a value-initialised
      // block would also clear every byte of its values' room first.
      blocks_.push_back(std::make_unique_for_overwrite<Row[]>(block_rows));
      used_ = 0;
    }
    return blocks_.back()[used_++];
  }
  mutable std::vector<Row*> slots_;  // per entry: its row, or null
  mutable std::vector<std::unique_ptr<Row[]>> blocks_;
  mutable std::size_t used_ = block_rows;  // rows made in the last block
};

// One memo of each row of a MemoRows, read as a table of its own: the rows'
// one field of type Memo<T>.
template <class Row, class T, Memo<T> Row::*field>
class MemoColumn {
 public:
  explicit MemoColumn(const MemoRows<Row>& rows) noexcept : rows_(&rows) {}
  // It reads its own rows: a copy would read another's.
  MemoColumn(const MemoColumn&) = delete;
  MemoColumn& operator=(const MemoColumn&) = delete;

  std::size_t size() const noexcept { return rows_->size(); }
  const Memo<T>& operator[](std::size_t entry) const { return (*rows_)[entry].*field; }
  const Memo<T>& at(std::size_t entry) const { return rows_->at(entry).*field; }
  // The entry's value when it has been made, else null; makes no row.
  const T* peek(std::size_t entry) const {
    const Row* row = rows_->peek(entry);
    return row == nullptr ? nullptr : (row->*field).peek();
  }

 private:
  const MemoRows<Row>* rows_;
};

}  // namespace kv_circuit
