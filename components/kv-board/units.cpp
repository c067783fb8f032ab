#include "kv-board/units.hpp"

#include <cstdio>

namespace kv_board {

std::string context_message(const Phrase& phrase, const kv_geom::GeomError& error) {
  std::string out = phrase();
  out += ": ";
  out += error.fmt();
  return out;
}

std::expected<Coord, std::string> value_nm(double mm, const Phrase& phrase) {
  return with_context(kv_geom::mm_to_nm(mm), phrase);
}

std::expected<Point, std::string> point_nm(double x_mm, double y_mm, const Phrase& phrase) {
  return with_context(kv_geom::point_from_mm(x_mm, y_mm), phrase);
}

std::string format_length(double mm) {
  char buffer[400];
  const int n = std::snprintf(buffer, sizeof buffer, "%.3f", mm);
  std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    while (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text == "-0") return "0";
  return text;
}

std::string format_mm(Coord nm) {
  return format_length(static_cast<double>(nm) / 1'000'000.0) + " mm";
}

std::string point_text(Point p) {
  return "(" + format_length(static_cast<double>(p.x) / 1'000'000.0) + ", " +
         format_length(static_cast<double>(p.y) / 1'000'000.0) + ")";
}

}  // namespace kv_board
