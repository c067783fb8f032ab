// The three reading routes (see source.hpp).
//
//   kv_json::PathTracker track;
//   kv_json::ValueSource src(value, &track);      // tracked; nullptr: untracked
//   kv_json::Reader reader(text);
//   kv_json::TextSource tsrc(reader, &track);
//   kv_json::BufferedSource bsrc(buffered);       // never tracked inside
#pragma once

#include <cstddef>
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
  };
  const Node* cur_;
  const Node* payload_ = nullptr;
  std::vector<Frame> stack_;
  Route route_;
};

}  // namespace detail

class ValueSource final : public detail::TreeSource<Value> {
 public:
  explicit ValueSource(const Value& root, PathTracker* tracker = nullptr) noexcept
      : TreeSource(root, tracker, Route::Value) {}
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
