// Boards for the package file tests: kv-board's fixture designs built and poured, their
// artwork, and the read-back of a written layer or drill file as one area.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kv-board/artwork.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/tests/board_builder.hpp"
#include "kv-gerber/excellon_reader.hpp"
#include "kv-gerber/gerber_image.hpp"
#include "kv-gerber/gerber_reader.hpp"

namespace kv_fab::testing {

// The drawings the fixture designs name, from kv-board's svg fixtures.
class BoardDrawings final : public kv_board::DrawingSource {
 public:
  std::expected<kv_board::DrawingRings, std::string> load(std::string_view name) const override {
    if (name != "logo") return kv_board::EmptyDrawings{}.load(name);
    auto art = kv_board::import_svg_artwork(
        kv_board::testing::read_file(kv_board::testing::components_dir() / "kv-board" / "tests" /
                                     "data" / "svg" / "logo_editor.svg"),
        kv_board::SvgImportOptions{});
    if (!art) return std::unexpected(art.error());
    return std::move(art->rings);
  }
};

struct FixtureBoard {
  kv_board::BuiltBoard board;
  kv_board::Artwork art;
};

// "usb_led_board" or "four_layer_board", built, poured and turned into artwork.
inline std::optional<FixtureBoard> fixture_board(const std::string& name) {
  auto bundle = name == "four_layer_board" ? kv_board::testing::four_layer_bundle()
                                           : kv_board::testing::usb_bundle();
  auto input = kv_board::prepare_board(kv_board::testing::fixture_design(name), bundle);
  if (!input) {
    ADD_FAILURE() << name << ": " << input.error();
    return std::nullopt;
  }
  auto board = kv_board::build_board(*input, BoardDrawings{});
  if (!board) {
    ADD_FAILURE() << name << ": " << board.error();
    return std::nullopt;
  }
  kv_board::FillCache cache;
  auto fills = kv_board::fill_board(*board, cache, nullptr);
  if (!fills) {
    ADD_FAILURE() << name << ": the fill failed";
    return std::nullopt;
  }
  auto art = kv_board::build_artwork(*board, *fills);
  if (!art) {
    ADD_FAILURE() << name << ": " << art.error();
    return std::nullopt;
  }
  return FixtureBoard{std::move(*board), std::move(*art)};
}

// The dark area of a written Gerber file as our reader sees it.
inline std::optional<kv_geom::PolygonSet> gerber_area(const std::string& text,
                                                      kv_geom::ArcTolerance tol) {
  auto image = kv_gerber::read_gerber(text);
  if (!image) {
    ADD_FAILURE() << image.error().text();
    return std::nullopt;
  }
  auto area = kv_gerber::image_geometry(*image, tol);
  if (!area) {
    ADD_FAILURE() << area.error().text();
    return std::nullopt;
  }
  return std::move(*area);
}

}  // namespace kv_fab::testing
