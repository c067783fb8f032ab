// The zone fill on boards made from the input: a header chooses the copper layers, the
// zones' minimum width, clearance, island setting and priority and how soon the pour is
// cut into strips; every further 7 bytes add a pad of any shape and connection, a track,
// an arc, a via, a round or slotted hole or a keep-out. Then fill_board: never a crash,
// every fill keeps its clearances by the kernel's exact tests, and a second run with the
// cache gives equal fills.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kv-board/fill.hpp"
#include "kv-board/tests/fill_boards.hpp"

namespace {

using namespace kv_board;
using fill_testing::FillBoard;

constexpr Coord W = 30'000'000, H = 20'000'000;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  bool more(std::size_t n) const { return size - at >= n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t mode = in.byte();
  const std::vector<CopperCode> layers = (mode & 3) == 0 ? std::vector<CopperCode>{F_CU}
                                         : (mode & 3) == 3
                                             ? std::vector<CopperCode>{F_CU, IN1_CU, IN2_CU, B_CU}
                                             : std::vector<CopperCode>{F_CU, B_CU};
  const Coord min_width = Coord{in.byte() % 21} * 50'000;
  const Coord clearance = 100'000 + Coord{in.byte() % 16} * 50'000;
  const std::uint8_t strips = in.byte();
  FillBoard fb(W, H, layers);
  fb.nets({"GND", "A", "B", "C"});
  const std::size_t nets = 4;
  int items = 0;
  while (in.more(7) && items < 16) {
    ++items;
    const std::uint8_t kind = in.byte();
    const Point at{Coord{in.word()} * W / 65535, Coord{in.word()} * H / 65535};
    const Coord s = 100'000 + Coord{in.byte()} * 20'000;
    const std::uint8_t pick = in.byte();
    const std::size_t net = pick % nets;
    switch (kind % 8) {
      case 0:
      case 1: {
        std::optional<kv_model::ZoneConnect> connect;
        if (pick & 0x10) connect = static_cast<kv_model::ZoneConnect>((pick >> 5) % 3);
        std::optional<ThermalRelief> relief;
        if (pick & 0x80) relief = ThermalRelief{s / 2, s / 3};
        fb.pad(net, fill_testing::shape_of(kind / 8, s, s / 2 + 50'000), at, (kind / 48) * 30.0,
               (kind & 1) ? std::vector<CopperCode>{layers.front()} : layers, connect, relief);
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
        break;
    }
  }
  fb.zone("gnd", 0, layers, std::nullopt, 0,
          (mode & 4) ? kv_model::Islands::keep : kv_model::Islands::remove,
          kv_model::ZoneConnect::thermal, min_width);
  fb.zone("a", 1, {layers.front()}, fill_testing::rect_set(W / 4, H / 4, W / 2, H), (mode >> 3) % 3,
          kv_model::Islands::keep, kv_model::ZoneConnect::thermal, min_width);
  for (auto& zone : fb.raw().zones) zone.clearance = clearance;
  const BuiltBoard board = fb.build();
  FillSettings settings;
  if (strips & 1) settings.strip_threshold = 2 + strips / 8;

  FillCache cache;
  auto first = fill_board(board, cache, nullptr, settings);
  if (!first) return 0;  // a refusal is a message, not a fault
  if (auto fault = fill_testing::fill_fault(board, *first)) {
    std::fprintf(stderr, "%s\n", fault->c_str());
    std::abort();
  }
  auto second = fill_board(board, cache, nullptr, settings);
  if (!second || *second != *first || cache.reused != first->size()) std::abort();
  return 0;
}
