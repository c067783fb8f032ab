// The IPC-D-356A reader on any text, then points chosen by the input written and read
// back: nothing may crash, and what is written reads back equal on the 2,540 nm grid.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kv-gerber/ipc356.hpp"

namespace {

using kv_gerber::Coord;
using kv_gerber::TestPoint;

// Takes bytes from the front of the input; zeros once it runs out.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::uint64_t take(std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      v = v << 8 | (size ? *data : 0);
      if (size) ++data, --size;
    }
    return v;
  }
  std::string text(std::size_t max) {
    std::size_t n = take(1) % (max + 1);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(take(1)));
    return out;
  }
};

// Half a grid step rounds away from zero; wide, as the writer rounds, so that a
// coordinate near the ends of the 64-bit range cannot overflow.
Coord on_grid(Coord v, Coord limit) {
  const __int128 w = v;
  __int128 q = w >= 0 ? (w + 1270) / 2540 : -((-w + 1270) / 2540);
  if (q > limit) q = limit;
  if (q < -limit) q = -limit;
  return static_cast<Coord>(q * 2540);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto file = kv_gerber::read_ipc356(text); !file && file.error().line() == 0) __builtin_trap();

  Bytes in{data, size};
  kv_gerber::TestNetlist netlist;
  netlist.job = in.text(8);
  const std::size_t n = in.take(1) % 16;
  const std::string nets[] = {"", "GND", "N/C", "N0000", "Vcc"};
  for (std::size_t i = 0; i < n; ++i) {
    TestPoint p;
    const std::uint64_t pick = in.take(1);
    p.net = pick < 200 ? nets[pick % 5] : in.text(20);
    p.designator = in.text(7);
    p.pin = in.text(5);
    if (const auto a = in.take(1); a < 128) p.access = static_cast<std::uint32_t>(a);
    if (const auto h = in.take(1); h < 128)
      p.hole = kv_gerber::TestHole{static_cast<Coord>(in.take(3)), h % 2 == 0};
    p.x = static_cast<Coord>(in.take(8));
    p.y = static_cast<Coord>(in.take(8));
    p.size_x = static_cast<Coord>(in.take(4)) - 1000;
    p.size_y = static_cast<Coord>(in.take(4));
    const std::uint64_t bits = in.take(8);
    std::memcpy(&p.rotation, &bits, sizeof bits);
    const std::uint64_t flags = in.take(1);
    p.mid_point = flags & 1;
    p.top_mask_open = flags & 2;
    p.bottom_mask_open = flags & 4;
    netlist.points.push_back(std::move(p));
  }
  const auto written = kv_gerber::write_ipc356(netlist, in.text(8));
  if (!written) return 0;
  for (std::size_t at = 0; at < written->size(); at += 81)
    if (written->size() - at < 81 || (*written)[at + 80] != '\n') __builtin_trap();
  const auto back = kv_gerber::read_ipc356(*written);
  if (!back || back->points.size() != netlist.points.size()) __builtin_trap();
  // Every written point is found again on the grid (order is the writer's own).
  for (const TestPoint& p : netlist.points) {
    bool found = false;
    for (const TestPoint& q : back->points) {
      if (q.x != on_grid(p.x, 999999) || q.y != on_grid(p.y, 999999)) continue;
      if (q.mid_point != p.mid_point || q.access != p.access) continue;
      if (q.top_mask_open != p.top_mask_open || q.bottom_mask_open != p.bottom_mask_open) continue;
      if (q.hole.has_value() != p.hole.has_value()) continue;
      if (p.hole &&
          (q.hole->plated != p.hole->plated || q.hole->diameter != on_grid(p.hole->diameter, 9999)))
        continue;
      if (q.rotation < 0 || q.rotation >= 360 || q.rotation != std::floor(q.rotation)) continue;
      found = true;
      break;
    }
    if (!found) __builtin_trap();
  }
  return 0;
}
