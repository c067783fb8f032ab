// The reading side of every record: one abstract `Source`, three routes.
//
//   ValueSource    over a parsed `Value` (library files, drafts, design records,
//                  command arguments). Keys are unique: the parser kept the
//                  first place and the last value. Errors carry no position.
//   TextSource     streamed over JSON text with the pull `Reader`, never parsed
//                  into a tree first (snapshots, part text, project files,
//                  service replies). Errors end " at line L column C".
//   BufferedSource over a `Buffered` value: a value held whole because its
//                  meaning is known only later (internally tagged records,
//                  untagged forms, parameters given before their generator).
//                  Duplicate keys are kept; no path is tracked inside.
//
// A source reads one value at a time: peek() names it; a scalar is taken with
// scalar(); an array with begin_array() / next_element()... / end_array(); an
// object with begin_object() / next_key() + enter_value() + the value ... /
// end_object(). Each route answers with its own wording where the routes
// differ (leftover elements, enumeration forms, syntax).
//
// Sources never record paths themselves: the codec that asked records the
// link it holds, and record() does nothing on an untracked read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kv-json/error.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/path.hpp"
#include "kv-json/value.hpp"

namespace kv_json {

enum class Route : std::uint8_t { Value, Text, Buffered };

// A null, flag, number or string as read. `text` stays valid until the next
// call on the source.
struct Scalar {
  Kind kind = Kind::Null;  // Null, Bool, U64, I64 or F64, String
  bool flag = false;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  double f64 = 0.0;
  std::string_view text;
};

// "null", "boolean `true`", "integer `5`", "floating point `2.5`", "string \"x\"".
std::string describe(const Scalar& s);

// The name of an enumeration value as written, and whether a payload follows
// (the one-key object form).
struct EnumHead {
  std::string_view name;
  bool has_payload = false;
};

class Source {
 public:
  explicit Source(PathTracker* tracker) noexcept : tracker_(tracker) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  virtual ~Source() = default;

  virtual Route route() const noexcept = 0;

  // What comes next. Text: fails at the end ("EOF while parsing a value") or
  // at a character that starts no value ("expected value").
  virtual ReadResult<Next> peek() = 0;
  // Takes the null, flag, number or string that peek() announced.
  virtual ReadResult<Scalar> scalar() = 0;

  virtual ReadStatus begin_array() = 0;
  // True when an element follows; false at the end (asking again answers false again).
  virtual ReadResult<bool> next_element() = 0;
  // Closes the array; elements left unread fail in the route's words.
  virtual ReadStatus end_array() = 0;

  virtual ReadStatus begin_object() = 0;
  // The next key (valid until the next call), or nullopt at the end.
  virtual ReadResult<std::optional<std::string_view>> next_key() = 0;
  // Steps to the value of the key just read (text: checks the ':').
  virtual ReadStatus enter_value() = 0;
  virtual ReadStatus end_object() = 0;

  // Drops the next value (text: still checked for syntax).
  virtual ReadStatus skip() = 0;

  // Enumeration value: a name, or an object of one key naming it. When the
  // head has a payload (the object form): enter_value(), enum_unit() (the
  // payload must be empty), then enum_end() to close the object.
  virtual ReadResult<EnumHead> enum_begin() = 0;
  virtual ReadStatus enum_unit() = 0;
  virtual ReadStatus enum_end() = 0;

  // A reader's own failure, placed where reading stands (text: after the bytes
  // consumed so far; other routes: no place).
  virtual ReadError error(std::string message) const = 0;

  // Whether a bad member of a point or triple of numbers is placed at the point
  // itself rather than at its index (see ArrayOf); set by reads whose record
  // family reports it so from parsed values.
  bool unindexed_points() const noexcept { return unindexed_points_; }
  void set_unindexed_points(bool on) noexcept { unindexed_points_ = on; }

  // The value route's next value as the tree node it is, with how many levels of
  // arrays and objects may still be opened below where reading stands; null on the
  // other routes. A reader that only copies the value may copy the node and skip().
  virtual const Value* next_node(std::size_t& levels_left) const noexcept {
    (void)levels_left;
    return nullptr;
  }

  // Notes the failure's path on a tracked read.
  void record(const Link& link) {
    if (tracker_ != nullptr) tracker_->record(link);
  }
  PathTracker* tracker() const noexcept { return tracker_; }

 private:
  PathTracker* tracker_;
  bool unindexed_points_ = false;
};

// The failure for a value of the wrong kind where `expected` was wanted: the
// value is described (a scalar is read to describe it; an array or object is
// left unread, as "sequence" or "map").
ReadError invalid_type_here(Source& src, std::string_view expected);

// Records `link` and returns the failure, for codecs: `return fail(src, link, e);`
inline std::unexpected<ReadError> fail(Source& src, const Link& link, ReadError e) {
  src.record(link);
  return std::unexpected(std::move(e));
}

}  // namespace kv_json
