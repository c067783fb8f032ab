// Board pictures of boards made from the input, with their zone fills, and
// view requests made from the input: layers, nets, parts, focus, side, style,
// flags and a size of 64 to 256 px. Each gives a picture or one sentence,
// never a crash; a picture's PNG decodes at the size asked for.
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board_items.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-render/board/mod.hpp"

namespace {

using namespace kv_board;
using board_items::Reader;
using fill_testing::FillBoard;
using kv_render::BoardFocus;
using kv_render::RenderLayer;

constexpr Coord W = 30'000'000, H = 20'000'000;

const char* const kNames[] = {"GND", "a", "B", "c", "board", "U1", "nope", " gnd ", ""};

bool decodes_at(const std::vector<std::uint8_t>& png, std::uint32_t w, std::uint32_t h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok && image.width == w && image.height == h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t mode = in.byte();
  const std::vector<CopperCode> layers = board_items::layers_of(mode);
  kv_render::BoardViewRequest request;
  request.width = 64 + in.byte() % 193;
  request.height = 64 + in.byte() % 193;
  const std::uint8_t flags = in.byte();
  request.side = (flags & 1) ? kv_render::RenderSide::Bottom : kv_render::RenderSide::Top;
  request.style = (flags & 2) ? kv_render::RenderStyle::Diagram : kv_render::RenderStyle::Fab;
  request.ratsnest = flags & 4;
  request.markers = flags & 8;
  request.designators = flags & 16;
  for (int n = in.byte() % 4; n > 0; --n) {
    const std::uint8_t b = in.byte();
    request.layers.push_back({static_cast<RenderLayer::Kind>(b % 10), static_cast<kv_render::CopperLayer>((b / 10) % 4)});
  }
  for (int n = in.byte() % 3; n > 0; --n) request.nets.emplace_back(kNames[in.byte() % 9]);
  for (int n = in.byte() % 3; n > 0; --n) request.parts.emplace_back(kNames[in.byte() % 9]);
  const std::uint8_t focus = in.byte();
  if (focus % 5 != 0) {
    BoardFocus f;
    f.kind = static_cast<BoardFocus::Kind>(focus % 5 - 1);
    f.name = kNames[(focus / 5) % 9];
    for (double* v : {&f.min[0], &f.min[1], &f.max[0], &f.max[1]})
      *v = (static_cast<double>(in.word()) - 32768.0) / 16.0;  // about ±2048 mm
    request.focus = f;
  }

  FillBoard fb(W, H, layers);
  fb.nets({"GND", "A", "B", "C"});
  board_items::add_items(in, fb, layers, 4, 12, W, H, {});
  fb.zone("gnd", 0, layers, std::nullopt, 0, kv_model::Islands::keep, kv_model::ZoneConnect::thermal, 0);
  const BuiltBoard board = fb.build();
  FillCache cache;
  auto fills = fill_board(board, cache, nullptr, {});

  kv_render::BuiltBoardView view;
  view.board = &board;
  if (fills) view.fills = *fills;
  const auto picture = kv_render::render_board_picture(request, view);
  if (!picture) {
    if (picture.error().empty()) std::abort();
    return 0;
  }
  if (!decodes_at(picture->png, request.width, request.height)) std::abort();
  return 0;
}
