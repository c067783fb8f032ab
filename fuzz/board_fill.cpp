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

#include "board_items.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/tests/fill_boards.hpp"

namespace {

using namespace kv_board;
using board_items::Reader;
using fill_testing::FillBoard;

constexpr Coord W = 30'000'000, H = 20'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t mode = in.byte();
  const std::vector<CopperCode> layers = board_items::layers_of(mode);
  const Coord min_width = Coord{in.byte() % 21} * 50'000;
  const Coord clearance = 100'000 + Coord{in.byte() % 16} * 50'000;
  const std::uint8_t strips = in.byte();
  FillBoard fb(W, H, layers);
  fb.nets({"GND", "A", "B", "C"});
  board_items::add_items(in, fb, layers, 4, 16, W, H, {.zone_connection = true});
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
