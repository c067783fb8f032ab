// The board's 3D model of boards made from the input: a header chooses the copper layers,
// the board thickness and whether the zones are poured; every further 7 bytes add a pad, a
// track, an arc, a via, a round or slotted hole or a keep-out. Then build_board_model (with
// the fills when poured) and the single STL: never a crash, a failure is one sentence, a
// model's parts point at bodies it has, and the STL holds exactly 84 + 50 n bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "board_items.hpp"
#include "kv-3d/model.hpp"
#include "kv-3d/stl.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/tests/fill_boards.hpp"

namespace {

using namespace kv_board;
using board_items::Reader;
using fill_testing::FillBoard;

constexpr Coord W = 30'000'000, H = 20'000'000;

bool one_sentence(const std::string& text) {
  return !text.empty() && text.find('\n') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t mode = in.byte();
  const std::vector<CopperCode> layers = board_items::layers_of(mode);
  const Coord thickness = 200'000 + Coord{in.byte()} * 10'000;
  FillBoard fb(W, H, layers);
  fb.nets({"GND", "A", "B", "C"});
  board_items::add_items(in, fb, layers, 4, 16, W, H, {});
  if (mode & 4) fb.zone("gnd", 0, layers);
  BuiltBoard board = fb.build();
  board.thickness = thickness;
  std::vector<kv_3d::FillPiece> pieces;
  if (mode & 4) {
    FillCache cache;
    if (auto fills = fill_board(board, cache, nullptr, FillSettings{}))
      for (const auto& f : *fills) pieces.push_back({f.copper, f.layer});
  }
  auto model = kv_3d::build_board_model(board, (mode & 8) ? &pieces : nullptr, kv_3d::NoModels{}, {});
  if (!model) {
    if (!one_sentence(model.error())) std::abort();
    return 0;
  }
  for (const auto& p : model->parts)
    if (p.body >= model->bodies.size()) std::abort();
  auto stl = kv_3d::board_and_parts_stl(*model);
  if (!stl) {
    if (!one_sentence(stl.error())) std::abort();
    return 0;
  }
  if (stl->size() < 84) std::abort();
  std::uint32_t n = 0;
  std::memcpy(&n, stl->data() + 80, 4);
  if (stl->size() != 84 + 50 * std::size_t{n}) std::abort();
  return 0;
}
