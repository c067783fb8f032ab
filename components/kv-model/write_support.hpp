// What the design's writers share: the rule that leaves a field out at its default,
// and the guard that keeps numbers that are not finite out of written documents.
//
// A JSON sink writes NaN and the infinities as null, and null reads back as a type
// fault (or as absence), so a document holding one could not be opened again or
// would lose a value. No reader produces such a number; one reaching a writer is a
// fault of the program that made the record, refused before anything is written.
//
// Internal to the design model.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/record.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/error.hpp"

namespace kv_model {

namespace detail {
template <auto M>
bool is_record_default(const void* member) {
  using R = kv_json::detail::RecordOf<M>;
  // The record's own default (its member initialisers), made once and never changed.
  static const R defaults{};
  return *static_cast<const kv_json::detail::MemberType<M>*>(member) == defaults.*M;
}
template <class C>
kv_json::ReadStatus read_member(void* member, kv_json::Source& src, const kv_json::Link& link) {
  return C::read(*static_cast<typename C::type*>(member), src, link);
}
template <class C>
void write_member(const void* member, kv_json::Sink& sink) {
  C::write(*static_cast<const typename C::type*>(member), sink);
}
template <auto M, class C>
inline constexpr kv_json::FieldOps OMIT_DEFAULT_OPS{&read_member<C>, &write_member<C>,
                                                    &is_record_default<M>};
}  // namespace detail

// A defaulted field written only when it differs from its record's default: a
// number, flag, word or count at its stated default, an empty list or map, and a
// nested record that would be written as {}. Expressions compare as values, so only
// a plain number can match a number default (-0 matches 0; NaN never matches; the
// text "0" is always written).
template <auto M, class C>
constexpr kv_json::FieldInfo omit_default(kv_json::FieldBuilder<M, C> field) {
  kv_json::FieldInfo info = field;
  info.ops = &detail::OMIT_DEFAULT_OPS<M, C>;
  return info;
}

// Passes every call on to another sink and notes whether a number that is not
// finite went through.
class FiniteGuard final : public kv_json::Sink {
 public:
  explicit FiniteGuard(kv_json::Sink& inner) noexcept : inner_(inner) {}
  bool tripped() const noexcept { return tripped_; }

  void null() override { inner_.null(); }
  void boolean(bool b) override { inner_.boolean(b); }
  void u64(std::uint64_t n) override { inner_.u64(n); }
  void i64(std::int64_t n) override { inner_.i64(n); }
  void f64(double x) override {
    if (!std::isfinite(x)) tripped_ = true;
    inner_.f64(x);
  }
  void string(std::string_view s) override { inner_.string(s); }
  void string_begin() override { inner_.string_begin(); }
  void string_piece(std::string_view piece) override { inner_.string_piece(piece); }
  void string_end() override { inner_.string_end(); }
  void begin_array(std::size_t size_hint) override { inner_.begin_array(size_hint); }
  void end_array() override { inner_.end_array(); }
  void begin_object(std::size_t size_hint) override { inner_.begin_object(size_hint); }
  void key(std::string_view k) override { inner_.key(k); }
  void end_object() override { inner_.end_object(); }
  bool prefers_sorted_keys() const noexcept override { return inner_.prefers_sorted_keys(); }

 private:
  kv_json::Sink& inner_;
  bool tripped_ = false;
};

// Builds the canonical value of what a writer writes in one pass: each object's
// members sorted by key bytes when it closes, each whole float below 2^53 held as
// an integer, as canonical_json would leave it. Notes a number that is not finite
// (which it holds as null) instead of passing it on silently.
class CanonicalBuilder final : public kv_json::Sink {
 public:
  bool tripped() const noexcept { return tripped_; }
  // The finished value; the builder is then empty.
  kv_json::Value take();

  void null() override { put(kv_json::Value()); }
  void boolean(bool b) override { put(kv_json::Value(b)); }
  void u64(std::uint64_t n) override { put(kv_json::Value(n)); }
  void i64(std::int64_t n) override { put(kv_json::Value(n)); }
  void f64(double x) override;
  void string(std::string_view s) override { put(kv_json::Value(s)); }
  void string_begin() override { pieces_.clear(); }
  void string_piece(std::string_view piece) override { pieces_.append(piece); }
  void string_end() override { put(kv_json::Value(std::move(pieces_))); }
  void begin_array(std::size_t size_hint) override;
  void end_array() override;
  void begin_object(std::size_t size_hint) override;
  void key(std::string_view k) override { frames_[depth_ - 1].key.assign(k); }
  void end_object() override;
  bool prefers_sorted_keys() const noexcept override { return true; }

 private:
  struct Frame {
    bool array = false;
    kv_json::Array items;
    std::vector<kv_json::Member> members;
    std::string key;  // the key of the member whose value comes next
  };
  void put(kv_json::Value v);
  Frame& open(bool array);
  // Frames stay allocated when closed so the next container at that depth reuses
  // their room; depth_ counts the open ones.
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  // The sorted positions of the members of the object being closed.
  std::vector<std::uint32_t> order_;
  // Up to this many members an insertion sort beats a merge sort's buffer.
  static constexpr std::size_t SHORT_OBJECT = 16;
  kv_json::Value root_;
  std::string pieces_;
  bool tripped_ = false;
};

// Follows the keys and positions a writer goes through and keeps those of the first
// number that is not finite. Only run once a guard has tripped.
class NonFiniteFinder final : public kv_json::Sink {
 public:
  bool found() const noexcept { return found_; }
  const kv_json::ErrorPath& path() const noexcept { return path_; }
  double found_value() const noexcept { return value_; }

  void null() override { before_value(); }
  void boolean(bool) override { before_value(); }
  void u64(std::uint64_t) override { before_value(); }
  void i64(std::int64_t) override { before_value(); }
  void f64(double x) override;
  void string(std::string_view) override { before_value(); }
  void string_begin() override { before_value(); }
  void string_piece(std::string_view) override {}
  void string_end() override {}
  void begin_array(std::size_t) override;
  void end_array() override { frames_.pop_back(); }
  void begin_object(std::size_t) override;
  void key(std::string_view k) override { frames_.back().key.assign(k); }
  void end_object() override { frames_.pop_back(); }

 private:
  struct Frame {
    bool array = false;
    std::uint64_t count = 0;  // elements begun so far
    std::string key;          // the current member's key
  };
  void before_value() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().count;
  }
  std::vector<Frame> frames_;
  kv_json::ErrorPath path_;
  double value_ = 0;
  bool found_ = false;
};

// "must be a finite number, not NaN" (or inf, -inf).
std::string non_finite_message(double value);

// The one error that names the first number of the record that is not finite, its
// list items named by their ids as in a reader's error. The slow road: only taken
// once a guard has tripped.
template <class T>
ModelErrors non_finite_error(const T& record) {
  NonFiniteFinder finder;
  kv_json::write_json(record, finder);
  const kv_json::Value tree = kv_json::to_json_value(record);
  const kv_json::PathReadError failure{
      finder.path(), kv_json::ReadError{non_finite_message(finder.found_value())}};
  return model_error_from_read(failure, tree);
}

}  // namespace kv_model
