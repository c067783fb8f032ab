// Entry points: read any declared type from each route, write it to any sink.
//
//   auto pin = kv_json::from_value<Pin>(value);             // untracked, no position
//   auto part = kv_json::from_value_with_path<Part>(value); // failure: {path, error}
//   auto snap = kv_json::from_text_with_path<Snapshot>(reader);  // reader left after it
//   auto args = kv_json::from_text<Args>(text);             // whole text, then "trailing
//   characters" kv_json::Value v = kv_json::to_json_value(pin);          // members in declaration
//   order std::string s = kv_json::to_json_text(pin);              // compact std::string p =
//   kv_json::to_json_pretty(pin); std::uint64_t n = kv_json::json_size(pin);               // ==
//   to_json_text(pin).size()
//
// A path-tracked failure prints its place with error_path_text(e.path)
// ("pins[2].number", "." for the root) beside e.error.text().
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kv-json/codec.hpp"
#include "kv-json/path.hpp"
#include "kv-json/routes.hpp"
#include "kv-json/sink.hpp"

namespace kv_json {

struct PathReadError {
  ErrorPath path;   // empty when the root itself failed
  ReadError error;  // the reader's error, unchanged
};

template <class T>
using PathReadResult = std::expected<T, PathReadError>;

template <class T, class C = Codec<T>>
ReadResult<T> from_source(Source& src) {
  T out{};
  if (auto ok = C::read(out, src, Link{}); !ok) return std::unexpected(std::move(ok.error()));
  return out;
}

template <class T, class C = Codec<T>>
PathReadResult<T> from_source_with_path(Source& src, PathTracker& track) {
  T out{};
  if (auto ok = C::read(out, src, Link{}); !ok) {
    return std::unexpected(PathReadError{track.take(), std::move(ok.error())});
  }
  track.take();
  return out;
}

template <class T, class C = Codec<T>>
ReadResult<T> from_value(const Value& v) {
  ValueSource src(v);
  return from_source<T, C>(src);
}

// A root record whose family places a bad member of a point or triple read from
// a parsed value at the point itself, not at the member's index, says so where
// the record is declared:
//   template <> inline constexpr bool kv_json::unindexed_points<Part> = true;
template <class T>
inline constexpr bool unindexed_points = false;

template <class T, class C = Codec<T>>
PathReadResult<T> from_value_with_path(const Value& v) {
  PathTracker track;
  ValueSource src(v, &track);
  src.set_unindexed_points(unindexed_points<T>);
  return from_source_with_path<T, C>(src, track);
}

template <class T, class C = Codec<T>>
ReadResult<T> from_buffered(const Buffered& b) {
  BufferedSource src(b);
  return from_source<T, C>(src);
}

// One value from a whole text; only blanks may follow it.
template <class T, class C = Codec<T>>
ReadResult<T> from_text(std::string_view text) {
  Reader reader(text);
  TextSource src(reader);
  auto out = from_source<T, C>(src);
  if (!out) return out;
  if (auto ok = reader.finish(); !ok) return std::unexpected(std::move(ok.error()));
  return out;
}

// One value from the reader's place, tracked; the caller checks what follows.
template <class T, class C = Codec<T>>
PathReadResult<T> from_text_with_path(Reader& reader) {
  PathTracker track;
  TextSource src(reader, &track);
  return from_source_with_path<T, C>(src, track);
}

template <class T, class C = Codec<T>>
void write_json(const T& in, Sink& sink) {
  C::write(in, sink);
}

template <class T, class C = Codec<T>>
Value to_json_value(const T& in) {
  ValueBuilder b;
  C::write(in, b);
  return b.take();
}

template <class T, class C = Codec<T>>
std::string to_json_text(const T& in) {
  std::string out;
  CompactWriter w(out);
  C::write(in, w);
  return out;
}

// Compact text for the disk: the checked mode (CheckedSink) refuses a string that is
// not UTF-8 or a number that is not finite, answering its sentence; nothing is kept.
template <class T, class C = Codec<T>>
std::expected<std::string, std::string> to_json_text_checked(const T& in, std::size_t reserve = 0) {
  std::string out;
  out.reserve(reserve);
  CompactWriter w(out);
  CheckedSink checked(w);
  C::write(in, checked);
  if (checked.error()) return std::unexpected(*checked.error());
  return out;
}

template <class T, class C = Codec<T>>
std::string to_json_pretty(const T& in) {
  std::string out;
  PrettyWriter w(out);
  C::write(in, w);
  return out;
}

template <class T, class C = Codec<T>>
std::uint64_t json_size(const T& in) {
  JsonSizeCounter c;
  C::write(in, c);
  return c.count();
}

}  // namespace kv_json
