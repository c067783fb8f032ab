// The three reading routes (see source.hpp).
//
//   kv_json::PathTracker track;
//   kv_json::ValueSource src(value, &track);      // tracked; nullptr: untracked
//   kv_json::Reader reader(text);
//   kv_json::TextSource tsrc(reader, &track);
//   kv_json::BufferedSource bsrc(buffered);       // never tracked inside
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "kv-json/buffered.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/source.hpp"
#include "kv-json/value.hpp"

namespace kv_json {

namespace detail {

// A source walking an in-memory tree; the value and buffered routes differ
// only in their quirks, chosen by the route.
template <class Node>
class TreeSource : public Source {
 public:
  TreeSource(const Node& root, PathTracker* tracker, Route route) noexcept
      : Source(tracker), cur_(&root), route_(route) {}
  // The root, an object, seen as the members at the given positions in that order.
  TreeSource(const Node& root, std::span<const std::size_t> root_members, PathTracker* tracker,
             Route route) noexcept
      : Source(tracker), cur_(&root), root_(&root), root_members_(root_members), route_(route) {}

  Route route() const noexcept override { return route_; }
  ReadResult<Next> peek() override;
  ReadResult<Scalar> scalar() override;
  ReadStatus begin_array() override;
  ReadResult<bool> next_element() override;
  ReadStatus end_array() override;
  ReadStatus begin_object() override;
  ReadResult<std::optional<std::string_view>> next_key() override;
  ReadStatus enter_value() override;
  ReadStatus end_object() override;
  ReadStatus skip() override;
  ReadResult<EnumHead> enum_begin() override;
  ReadStatus enum_unit() override;
  ReadStatus enum_end() override;
  ReadError error(std::string message) const override;
  const Value* next_node(std::size_t& levels_left) const noexcept override;

 private:
  struct Frame {
    const Node* node;
    std::size_t next;
    const std::size_t* members = nullptr;  // positions shown, for the root seen in part
    std::size_t count = 0;
  };
  std::size_t size_of(const Frame& f) const noexcept;
  const Node& item_of(const Frame& f, std::size_t i) const noexcept;
  std::string_view key_of(const Frame& f, std::size_t i) const noexcept;

  const Node* cur_;
  const Node* root_ = nullptr;  // set when the root is seen through root_members_
  std::span<const std::size_t> root_members_;
  const Node* payload_ = nullptr;
  std::vector<Frame> stack_;
  Route route_;
};

}  // namespace detail

class ValueSource final : public detail::TreeSource<Value> {
 public:
  explicit ValueSource(const Value& root, PathTracker* tracker = nullptr) noexcept
      : TreeSource(root, tracker, Route::Value) {}
  // An object read with begin_object() as if it held only the members at `members`
  // (positions in it), in that order: an entry some of whose members were already
  // taken, read without a copy. The positions must be valid and outlive the source.
  ValueSource(const Value& object, std::span<const std::size_t> members,
              PathTracker* tracker) noexcept
      : TreeSource(object, members, tracker, Route::Value) {}
};

// Always untracked: a failure inside is recorded by the caller at the place of
// the buffered value itself.
class BufferedSource final : public detail::TreeSource<Buffered> {
 public:
  explicit BufferedSource(const Buffered& root) noexcept
      : TreeSource(root, nullptr, Route::Buffered) {}
};

// Streams one value from a pull reader; the reader is borrowed and left after
// the value (the caller checks what follows, e.g. with reader.finish()).
class TextSource final : public Source {
 public:
  explicit TextSource(Reader& reader, PathTracker* tracker = nullptr) noexcept
      : Source(tracker), r_(reader) {}

  Route route() const noexcept override { return Route::Text; }
  ReadResult<Next> peek() override;
  ReadResult<Scalar> scalar() override;
  ReadStatus begin_array() override;
  ReadResult<bool> next_element() override;
  ReadStatus end_array() override;
  ReadStatus begin_object() override;
  ReadResult<std::optional<std::string_view>> next_key() override;
  ReadStatus enter_value() override;
  ReadStatus end_object() override;
  ReadStatus skip() override;
  ReadResult<EnumHead> enum_begin() override;
  ReadStatus enum_unit() override;
  ReadStatus enum_end() override;
  ReadError error(std::string message) const override;

 private:
  // Offset of the first non-blank byte at or after the reader's place.
  std::size_t blank_end() const noexcept;

  Reader& r_;
  std::string scratch_;
};

}  // namespace kv_json
