// Millimetres in and out of the board engine: the one conversion every design value
// goes through (with a phrase that names the entry, made only on failure) and the short
// length texts that messages quote.
//
//   auto w = value_nm(track.width, [&] { return track_label() + "'s width"; });
//   point_text({1'500'000, -2'000'000})   // "(1.5, -2)"
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "kv-geom/point.hpp"
#include "kv-geom/units.hpp"

namespace kv_board {

using kv_geom::Coord;
using kv_geom::Point;

// A producer of a context phrase, borrowed for one call: a literal or any callable
// returning the text. The text is only made when a step fails.
class Phrase {
 public:
  Phrase(const char* literal) : literal_(literal) {}
  Phrase(std::string_view literal) : literal_(literal) {}
  template <class F>
  requires std::is_invocable_r_v<std::string, const F&> Phrase(const F& producer)
      : object_(&producer),
        call_([](const void* o) -> std::string { return (*static_cast<const F*>(o))(); }) {}

  std::string operator()() const {
    if (call_ != nullptr) return call_(object_);
    return std::string(literal_);
  }

 private:
  std::string_view literal_;
  const void* object_ = nullptr;
  std::string (*call_)(const void*) = nullptr;
};

// "{phrase}: {error}": how every geometry or conversion failure leaves the board engine.
std::string context_message(const Phrase& phrase, const kv_geom::GeomError& error);

// A step's value, or the message naming where it failed.
template <class T>
std::expected<T, std::string> with_context(kv_geom::GeomResult<T> result, const Phrase& phrase) {
  if (result) return std::move(*result);
  return std::unexpected(context_message(phrase, result.error()));
}

std::expected<Coord, std::string> value_nm(double mm, const Phrase& phrase);
std::expected<Point, std::string> point_nm(double x_mm, double y_mm, const Phrase& phrase);

// Three decimals, trailing zeros and point dropped, never "-0".
std::string format_length(double mm);
// format_length of nm / 1e6, then " mm".
std::string format_mm(Coord nm);
// "(x, y)" in millimetres through format_length.
std::string point_text(Point p);

}  // namespace kv_board
