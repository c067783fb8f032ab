// The fabrication drawing: the outline to scale with every hole marked by its
// group's drill symbol, the non-plated features labelled M1, M2 ..., the
// overall dimensions and corner radii, the hole and feature tables; then the
// stack-up with its cross-section and the numbered fabrication notes; then the
// ordered panel.
//
//   auto doc = kv_pdf::draw_fabrication_drawing(source, options);
//   if (!doc) return doc.error();  // "The board has no outline to draw."
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-fabs/options.hpp"
#include "kv-fabs/process.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-pdf/documents.hpp"
#include "kv-pdf/drawing.hpp"
#include "kv-pdf/page.hpp"
#include "kv-pdf/table.hpp"

namespace kv_pdf {

enum class HoleUse : std::uint8_t { Via = 0, Component = 1, Mechanical = 2 };

struct HoleKey {
  bool non_plated = false;
  kv_geom::Coord diameter = 0;
  HoleUse use = HoleUse::Via;
  auto operator<=>(const HoleKey&) const = default;
};

struct HoleGroup {
  std::vector<std::pair<double, double>> slots;  // (width, overall length) mm, board order
  kv_geom::Coord diameter = 0;
  std::uint64_t tool = 0;  // counted apart for plated and non-plated groups
  std::uint64_t round_count = 0;
  bool plated = false;
  HoleUse use = HoleUse::Via;
};

struct MechanicalFeature {
  std::string label;  // "M1", "M2" ... in sorted order
  std::string description;
  kv_geom::Point at;
  double half_extent = 0;  // mm
};

struct HoleGroups {
  std::vector<HoleGroup> groups;
  std::vector<std::size_t> hole_group;  // per board hole
};

HoleGroups group_drilled_holes(const kv_board::BuiltBoard& board);
std::vector<PdfRow> drill_hole_table_rows(const std::vector<HoleGroup>& groups);
// The group rows and a bold totals row.
PdfTable drill_hole_table(const std::vector<HoleGroup>& groups);
// Non-plated holes and cut-outs, sorted left to right (then bottom to top) and labelled.
std::vector<MechanicalFeature> mechanical_features(const kv_board::BuiltBoard& board);
std::vector<PdfRow> feature_table_rows(const std::vector<MechanicalFeature>& features,
                                       kv_geom::Point origin);
PdfTable feature_table(const std::vector<MechanicalFeature>& features, kv_geom::Point origin);

// The process, options and stack-up the drawing states: the plan's when there
// is one, else the board's.
struct FabFacts {
  kv_fabs::ProcessRef process;
  kv_fabs::Options options;
  std::optional<kv_fabs::Stackup> stackup;
};
FabFacts fab_facts(const BoardSource& source);

// The smallest gap (nm) between copper of different nets and owners under 1 mm.
std::optional<double> copper_gap(const kv_board::BuiltBoard& board);
std::vector<std::string> fabrication_notes(const BoardSource& source, const PdfOptions& options,
                                           const FabFacts& facts,
                                           const std::vector<HoleGroup>& groups);
// Draws what fits in the box from `first_number` on; the notes left over.
std::vector<std::string> draw_numbered_notes(PdfPage& page, PdfPoint top_left, PdfPoint bottom_right,
                                             const std::vector<std::string>& notes,
                                             std::size_t first_number);
// Pages "Fabrication notes (continued)" for the notes `left` over from `notes`,
// numbered on, until every note is drawn.
std::vector<PdfPage> note_continuation_pages(const std::vector<std::string>& notes,
                                            std::vector<std::string> left, double width,
                                            double height);
// The stack-up-and-notes page and as many continuation pages as the notes need.
std::vector<PdfPage> draw_stackup_page(const BoardSource& source, const PdfOptions& options,
                                       double width, double height,
                                       const std::vector<HoleGroup>& groups,
                                       const std::optional<PdfTable>& features);

// A3 when the board and its dimensions need more than A4's drawing area.
std::pair<double, double> fabrication_paper(double board_width, double board_height);

std::expected<PdfDocument, std::string> draw_fabrication_drawing(const BoardSource& source,
                                                                 const PdfOptions& options);

}  // namespace kv_pdf
