// The words that come with a board picture: its one-line caption.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-render/board/labels.hpp"
#include "kv-render/board/mod.hpp"

namespace kv_board {
struct BuiltBoard;
}

namespace kv_render {

// What the caption reads of the finished picture.
struct CaptionFacts {
  const BoardViewRequest* request = nullptr;
  const FocusView* focus = nullptr;
  std::span<const std::string> highlighted_net_names;  // as the board spells them
  bool ratsnest_drawn = false;
  std::size_t placed_badges = 0;
  double grid_step = 1;  // mm
};

// What the legend reads of the finished picture.
struct LegendFacts {
  const BuiltBoardView* board = nullptr;
  const BoardViewRequest* request = nullptr;
  const BoardLayerSet* layers = nullptr;
  const FocusView* focus = nullptr;
  BoxMm view;  // the visible region
  double grid_step = 1;
  std::uint64_t pad_net_names = 0;
  std::span<const std::size_t> highlighted_nets;  // first named first
  std::span<const std::size_t> outlined_parts;
  // Ratsnest lines drawn in the view and counted in all; none when the
  // ratsnest was not drawn.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> ratsnest;
  std::optional<LabelSummary> labels;  // when designator tags were drawn
  std::span<const FindingMarker> markers;
  std::uint64_t findings_in_view = 0, findings_elsewhere = 0;
  bool findings_selected = false;
};

// The legend's sentences in their order, joined by line feeds: orientation
// and colours, grid, board summary, what is shown, zone pours, isolation,
// and the view's extent or zoom.
std::string board_legend(const LegendFacts& facts);
// Its single sentences, for their checks.
std::string orientation_sentence(const LegendFacts& facts);
std::string grid_sentence(double step);
std::string board_summary_sentence(const kv_board::BuiltBoard& board);
std::string shown_sentence(const LegendFacts& facts);
std::string zone_pours_sentence(const LegendFacts& facts);  // empty when no pour is drawn
std::string isolation_sentence(const kv_board::BuiltBoard& board);  // empty without barriers
std::string view_sentence(const LegendFacts& facts);
// Empty when they do not apply.
std::string net_summary(const LegendFacts& facts, std::size_t net);
std::string highlight_sentence(const LegendFacts& facts);
std::string pair_lengths_sentence(const LegendFacts& facts);
std::string outlined_parts_sentence(const LegendFacts& facts);
std::string ratsnest_sentence(const LegendFacts& facts);
std::string unplaced_sentence(const kv_board::BuiltBoard& board);
std::string designators_sentence(const LegendFacts& facts);
// The numbered findings when findings were selected (lines joined by line
// feeds), else the silkscreen checks in view when the silkscreen is drawn.
std::string findings_block(const LegendFacts& facts);
std::string silkscreen_checks(const LegendFacts& facts);

// The caption words of the requested layers, in order, repeats kept, "all" left out.
std::vector<std::string_view> layer_caption_words(std::span<const RenderLayer> layers);

// One line "{label}: {names}" for each pair whose list is not empty: the first
// eight names, then "{N} more" when there are more, joined with "and".
struct NamedList {
  std::span<const std::string> names;
  std::string_view label;
};
std::vector<std::string> legend_list_lines(std::span<const NamedList> lists);

// "TOP · AS MADE · ALL LAYERS · GRID 5 MM" and its kin: side, style, layers,
// zoom, highlighted nets, ratsnest, placed finding badges, grid.
std::string board_title(const CaptionFacts& facts);

}  // namespace kv_render
