// Where in a document a read failed.
//
// While a reader descends it keeps a chain of `Link`s in its own call frames,
// each pointing at its parent; nothing is allocated until a value fails. The
// first failure of a read turns the chain into an `ErrorPath` (innermost
// recorder wins, because the innermost step records first and every enclosing
// step then finds a path already there).
//
//   pins[2].number   [3].name   [2][0]   parts[3].?   .  (the root itself)
//
// Printing: "." for an empty path; otherwise the segments root first, a "."
// before every segment but the first and but indexes, an index as "[n]", a
// key or variant name as its text (no quoting), an uncaptured key as "?".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv_json {

struct ErrorPathSegment {
  enum class Kind : std::uint8_t { Index, Key, VariantName, Unknown };
  Kind kind = Kind::Unknown;
  std::uint64_t index = 0;  // Index
  std::string text;         // Key, VariantName
  friend bool operator==(const ErrorPathSegment&, const ErrorPathSegment&) = default;
};

struct ErrorPath {
  std::vector<ErrorPathSegment> segments;  // root first
  bool empty() const noexcept { return segments.empty(); }
  friend bool operator==(const ErrorPath&, const ErrorPath&) = default;
};

void format_error_segment(const ErrorPathSegment& segment, std::string& out);
void format_error_path(const ErrorPath& path, std::string& out);
std::string error_path_text(const ErrorPath& path);

// One level of a reader's descent. A link never outlives the step that made
// it, so the text it names (a record's key, a map key the step holds, a
// variant name) only has to live that long.
struct Link {
  enum class Kind : std::uint8_t { Root, Element, Entry, Variant, Optional, NonTextKey };
  Kind kind = Kind::Root;
  const Link* parent = nullptr;
  std::uint64_t index = 0;  // Element
  std::string_view text;    // Entry, Variant

  Link element(std::uint64_t i) const noexcept { return {Kind::Element, this, i, {}}; }
  Link entry(std::string_view key) const noexcept { return {Kind::Entry, this, 0, key}; }
  Link variant(std::string_view name) const noexcept { return {Kind::Variant, this, 0, name}; }
  Link optional() const noexcept { return {Kind::Optional, this, 0, {}}; }
  Link non_text_key() const noexcept { return {Kind::NonTextKey, this, 0, {}}; }
};

// The cell of one read: empty, or the path of the first failure.
class PathTracker {
 public:
  // Notes the path to `link` unless a path is held already.
  void record(const Link& link);
  bool holds() const noexcept { return path_.has_value(); }
  // The held path (empty when nothing was recorded); the tracker is empty after.
  ErrorPath take();

 private:
  std::optional<ErrorPath> path_;
};

}  // namespace kv_json
