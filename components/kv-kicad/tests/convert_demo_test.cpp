// The footprints of Debian's KiCad demo boards through the reader and the
// conversion, read where they are installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "kv-geom/polygon.hpp"
#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-kicad/sexpr/read.hpp"

namespace kv_kicad {
namespace {

namespace fs = std::filesystem;
using kv_library::PadShape;

const fs::path DEMOS = "/usr/share/kicad/demos";

// The board's footprint nodes, KiCad 5's (module ...) among them, read.
std::vector<KicadFootprint> board_footprints(const fs::path& board) {
  std::vector<KicadFootprint> out;
  std::uint64_t total = 0;
  auto bytes = read_capped_file(total, board, SexprLimits{}.file_bytes);
  EXPECT_TRUE(bytes) << board;
  if (!bytes) return out;
  auto tree = parse_sexpr(*bytes);
  EXPECT_TRUE(tree) << board;
  if (!tree) return out;
  for (const Sexpr& child : tree->args()) {
    if (child.head() != "footprint" && child.head() != "module") continue;
    auto fp = read_kicad_footprint_node(child);
    EXPECT_TRUE(fp) << board << ": " << (fp ? "" : fp.error().to_text());
    if (fp) out.push_back(std::move(*fp));
  }
  return out;
}

// The distance from p to the ring's nearest edge (mm), 0 inside.
double outside_by(const std::vector<kv_library::Point>& ring, kv_library::Point p) {
  auto nm = points_from_mm(ring);
  auto q = kv_geom::point_from_mm(p[0], p[1]);
  if (!nm || !q) return INFINITY;
  if (kv_geom::Contour{*nm}.contains(*q)) return 0;
  double best = INFINITY;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const auto a = ring[i];
    const auto b = ring[(i + 1) % ring.size()];
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(a[0] + t * dx - p[0], a[1] + t * dy - p[1]));
  }
  return best;
}

TEST(KicadDemoBoards, CustomPadsMergeWhereTheCopperIsOnePiece) {
  const fs::path board = DEMOS / "custom_pads_test" / "custom_pads_test.kicad_pcb";
  if (!fs::exists(board)) GTEST_SKIP() << board << " is not installed";
  std::size_t merged = 0, in_pieces = 0;
  for (const KicadFootprint& fp : board_footprints(board)) {
    auto result = convert_kicad_footprint(fp, std::nullopt);
    ASSERT_TRUE(result) << fp.name << ": " << result.error();
    for (const KicadPad& kpad : fp.pads) {
      if (kpad.shape != KicadPadShape::Custom) continue;
      KicadConversionState state;
      const auto pads = convert_kicad_pad(kpad, pad_defaults(fp), state);
      ASSERT_FALSE(pads.empty());
      if (pads.size() > 1) {
        ++in_pieces;
        EXPECT_EQ(state.notes.size(), 1u);
        continue;
      }
      ++merged;
      const kv_library::Pad& pad = pads[0];
      ASSERT_EQ(pad.shape, PadShape::custom) << fp.name << " pad " << kpad.number;
      // Every corner of every primitive's copper lies inside the merged
      // outline, up to the 0.001 mm grid of both.
      kv_library::Pad whole = pad;
      const auto outline = kv_library::polygon(whole);
      KicadPad pieces_only = kpad;
      pieces_only.custom->primitives.push_back(KicadGraphic::make(
          KicadPoly{{KicadPoint{500, 500}, KicadPoint{501, 500}, KicadPoint{501, 501}}}, "F.Cu",
          0));
      KicadConversionState apart;
      const auto pieces = convert_kicad_pad(pieces_only, pad_defaults(fp), apart);
      ASSERT_GT(pieces.size(), 2u);
      double worst = 0;
      for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        for (const auto& p : kv_library::polygon(pieces[i]))
          worst = std::max(worst, outside_by(outline, p));
      }
      EXPECT_LE(worst, 0.003) << fp.name << " pad " << kpad.number;
    }
  }
  // Three of the five custom pads are one outline. The other two enclose
  // holes, so their copper is not one outline: the closed loop of thin lines
  // of Connect:1pin, and the DIP socket's concentric rings (circles with a
  // stroke width and no fill are rings, not discs).
  EXPECT_EQ(merged, 3u);
  EXPECT_EQ(in_pieces, 2u);
}

TEST(KicadDemoBoards, OldAndNestedFootprintsConvert) {
  for (const fs::path& board :
       {DEMOS / "microwave" / "microwave.kicad_pcb",
        DEMOS / "test_pads_inside_pads" / "test_pads_inside_pads.kicad_pcb"}) {
    if (!fs::exists(board)) GTEST_SKIP() << board << " is not installed";
    const auto footprints = board_footprints(board);
    EXPECT_GE(footprints.size(), 4u) << board;
    for (const KicadFootprint& fp : footprints) {
      auto result = convert_kicad_footprint(fp, std::nullopt);
      ASSERT_TRUE(result) << board << ": " << fp.name << ": " << result.error();
      EXPECT_FALSE(result->footprint.pads.empty());
    }
  }
}

}  // namespace
}  // namespace kv_kicad
