// The byte reader and the board-item builder that the pour and design-rule fuzz targets
// share: every 7 bytes add a pad, a track, an arc, a via, a round or slotted hole or a
// keep-out to a test board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kv-board/tests/fill_boards.hpp"

namespace board_items {

using namespace kv_board;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  bool more(std::size_t n) const { return size - at >= n; }
};

// One, two or four copper layers, from the low bits of the header byte.
inline std::vector<CopperCode> layers_of(std::uint8_t mode) {
  if ((mode & 3) == 0) return {F_CU};
  if ((mode & 3) == 3) return {F_CU, IN1_CU, IN2_CU, B_CU};
  return {F_CU, B_CU};
}

// What the pick byte may also choose beyond the item itself.
struct Extras {
  bool zone_connection = false;  // a pad's own zone connection and thermal relief
  bool smd_pad = false;          // a pad that is an SMD pad
  bool keepout_kinds = false;    // a keep-out that also keeps out tracks and pads
};

// Reads items while 7 bytes remain, at most `limit`, onto a W x H board.
inline void add_items(Reader& in, fill_testing::FillBoard& fb,
                      const std::vector<CopperCode>& layers, std::size_t nets, int limit, Coord w,
                      Coord h, Extras extras) {
  BuiltBoard& raw = fb.raw();
  for (int items = 0; in.more(7) && items < limit; ++items) {
    const std::uint8_t kind = in.byte();
    const Point at{Coord{in.word()} * w / 65535, Coord{in.word()} * h / 65535};
    const Coord s = 100'000 + Coord{in.byte()} * 20'000;
    const std::uint8_t pick = in.byte();
    const std::size_t net = pick % nets;
    switch (kind % 8) {
      case 0:
      case 1: {
        std::optional<kv_model::ZoneConnect> connect;
        std::optional<ThermalRelief> relief;
        if (extras.zone_connection) {
          if (pick & 0x10) connect = static_cast<kv_model::ZoneConnect>((pick >> 5) % 3);
          if (pick & 0x80) relief = ThermalRelief{s / 2, s / 3};
        }
        const std::size_t p =
            fb.pad(net, fill_testing::shape_of(kind / 8, s, s / 2 + 50'000), at, (kind / 48) * 30.0,
                   (kind & 1) ? std::vector<CopperCode>{layers.front()} : layers, connect, relief);
        if (extras.smd_pad && (pick & 0x40)) raw.pads[p].function.kind = PadFunction::Kind::SmdPad;
        break;
      }
      case 2:
        fb.track(net, layers[pick % layers.size()],
                 {at, {at.x + s * 4, at.y + (kind / 8) * 50'000}}, s / 2);
        break;
      case 3:
        fb.arc(net, layers[pick % layers.size()], at, {at.x + s * 3, at.y}, {at.x, at.y + s * 3},
               s / 3);
        break;
      case 4:
        fb.via(net, at, s + 200'000, s);
        break;
      case 5:
        fb.hole(at, s, std::nullopt, (pick & 4) != 0, net);
        break;
      case 6:
        fb.hole(at, s, Point{at.x + s * (kind / 8 % 4), at.y});
        break;
      default:
        fb.keepout(fill_testing::rect_set(at.x, at.y, at.x + s * 5, at.y + s * 3),
                   {layers[pick % layers.size()]});
        if (extras.keepout_kinds && (pick & 8)) {
          raw.keepouts.back().no_tracks = raw.keepouts.back().no_pads = true;
        }
        break;
    }
  }
}

}  // namespace board_items
