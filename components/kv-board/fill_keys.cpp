#include "kv-board/fill_keys.hpp"

#include <bit>
#include <cstring>
#include <string>

#include "kv-board/board.hpp"
#include "kv-board/rules.hpp"
#include "kv-board/stroke.hpp"

namespace kv_board {

namespace {

template <std::size_t N>
std::string_view le_bytes(std::uint64_t v, char (&buffer)[N]) {
  for (std::size_t i = 0; i < N; ++i) buffer[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return {buffer, N};
}

}  // namespace

void KeyHasher::spill(std::string_view b) {
  state_.write(std::string_view(buffer_, used_));
  used_ = 0;
  if (b.size() >= BUFFER) {
    state_.write(b);
  } else {
    std::memcpy(buffer_, b.data(), b.size());
    used_ = b.size();
  }
}

std::uint64_t KeyHasher::finish() const {
  kv_model::SipHasher13 state = state_;
  state.write(std::string_view(buffer_, used_));
  return state.finish();
}

void KeyHasher::u64(std::uint64_t v) {
  char b[8];
  put(le_bytes(v, b));
}

void KeyHasher::u32(std::uint32_t v) {
  char b[4];
  put(le_bytes(v, b));
}

void KeyHasher::u8(std::uint8_t v) {
  const char c = static_cast<char>(v);
  put(std::string_view(&c, 1));
}

void KeyHasher::f64(double v) {
  u64(std::bit_cast<std::uint64_t>(v));
}

void KeyHasher::text(std::string_view s) {
  put(s);
  u8(0xFF);
}

void KeyHasher::point(kv_geom::Point p) {
  i64(p.x);
  i64(p.y);
}

void KeyHasher::ring(std::span<const kv_geom::Point> points) {
  u64(points.size());
  for (const auto& p : points) point(p);
}

void KeyHasher::polygon(const kv_geom::Polygon& polygon) {
  ring(polygon.outer.points);
  u64(polygon.holes.size());
  for (const auto& hole : polygon.holes) ring(hole.points);
}

void KeyHasher::polygons(const kv_geom::PolygonSet& set) {
  u64(set.polygons.size());
  for (const auto& p : set.polygons) polygon(p);
}

void KeyHasher::opt_i64(const std::optional<std::int64_t>& v) {
  u64(v ? 1 : 0);
  if (v) i64(*v);
}

void KeyHasher::opt_f64(const std::optional<double>& v) {
  u64(v ? 1 : 0);
  if (v) f64(*v);
}

void Stroke::hash_into(KeyHasher& h) const {
  h.u64(shape.index());
  if (const auto* p = std::get_if<Point>(&shape)) {
    h.point(*p);
  } else if (const auto* s = std::get_if<Segment>(&shape)) {
    h.point(s->a);
    h.point(s->b);
  } else {
    h.polygon(std::get<Polygon>(shape));
  }
}

void BoardPadShape::hash_into(KeyHasher& h) const {
  h.u64(shape.index());
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Circle>) {
          h.i64(s.diameter);
        } else if constexpr (std::is_same_v<T, Rect> || std::is_same_v<T, Oval>) {
          h.i64(s.width);
          h.i64(s.height);
        } else if constexpr (std::is_same_v<T, RoundRect>) {
          h.i64(s.width);
          h.i64(s.height);
          h.i64(s.radius);
        } else if constexpr (std::is_same_v<T, ChamferedRect>) {
          h.i64(s.width);
          h.i64(s.height);
          h.i64(s.radius);
          h.i64(s.chamfer_bottom_left);
          h.i64(s.chamfer_bottom_right);
          h.i64(s.chamfer_top_right);
          h.i64(s.chamfer_top_left);
        } else {
          h.ring(s.points);
        }
      },
      shape);
}

void BoardNetClass::hash_into(std::span<const BoardNetClass> classes, KeyHasher& h) {
  for (const BoardNetClass& c : classes) {
    h.text(c.name);
    h.i64(c.width);
    h.opt_i64(c.clearance);
    h.i64(c.via_drill);
    h.i64(c.via_diameter);
    h.opt_i64(c.pair ? std::optional<std::int64_t>(c.pair->width) : std::nullopt);
    h.opt_i64(c.pair ? std::optional<std::int64_t>(c.pair->gap) : std::nullopt);
    h.opt_f64(c.pair_impedance);
    h.opt_f64(c.impedance);
  }
}

}  // namespace kv_board
