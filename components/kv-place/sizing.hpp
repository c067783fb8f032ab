// Trial boards for the size search: a rectangle of the asked size centred on the origin,
// its corners rounded by a radius that grows with the board, and any board outline as
// one ring of points.
//
//   SeedLayout trial = build_trial_board(40, 30);   // 40 x 30 mm, corners 1.5 mm
//   std::vector<Pt> ring = outline_polygon(resolved_area);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <map>
#include <memory>

#include "kv-model/design.hpp"
#include "kv-model/resolve.hpp"
#include "kv-place/geom.hpp"
#include "kv-place/model.hpp"

namespace kv_board {
struct BuiltBoard;
struct BoardPart;
}  // namespace kv_board

namespace kv_place {

// min(W, H) / 20 clamped to 0.5 .. 2, to the nearest 0.5 mm (halves away from zero).
double trial_corner_radius(double width, double height);
// A side bound to a parameter with a step: v / step - 1e-9 rounded up, times step; other
// steps leave v as it is.
double round_up_to_step(double v, double step);
// The board override for a size: that rectangle and its corner radius, no seed places.
SeedLayout build_trial_board(double width, double height);

// The outline as one closed ring in mm; arcs in steps of at most 5 degrees, both ends
// included.
std::vector<Pt> outline_polygon(const kv_model::ResolvedArea& shape);

// ---- sizing the board through the design's parameters ----

// A part's or a block's place in a layout (mm, degrees, 0 top or 1 bottom).
struct LayoutPlace {
  double x = 0;
  double y = 0;
  double rotation = 0;
  std::uint8_t side = 0;
  bool operator==(const LayoutPlace&) const = default;
};
using LayoutPlaces = std::map<kv_model::PartPath, LayoutPlace>;
LayoutPlaces layout_places(const kv_model::ResolvedLayout& layout);

// fmod into [0, 360), snapped to the whole degree within 0.001, 360 taken as 0.
double layout_rotation(double degrees);

// A rectangular board whose width or height is written as a design parameter.
struct BoardSizing {
  std::optional<std::size_t> width_parameter;
  std::optional<std::size_t> height_parameter;
  // The board parts that follow the board's size (they move when it grows), ascending.
  std::vector<std::size_t> moving_parts;
  std::shared_ptr<const kv_model::Design> design;
};

// Nothing without a design, for a board that is no rectangle, when neither side names a
// parameter (the text trimmed of Unicode white space), or when the design does not
// resolve 10 mm larger on each parameter side.
std::optional<BoardSizing> probe_board_sizing(std::shared_ptr<const kv_model::Design> design,
                                              const kv_board::BuiltBoard& board, const LayoutPlaces& current);
// A copy of the design with its size parameters set, resolved; nothing when that fails.
std::optional<kv_model::ResolvedDesign> resolve_at_board_size(const BoardSizing& sizing, double width,
                                                              double height);
// Where a part goes when the layout changes from `before` to `after`: carried by its own
// or its nearest placed block's shift when that keeps its side and rotation; at its own
// new place when its own entry turned or flipped; else nowhere.
std::optional<LayoutPlace> carried_placement(std::span<const kv_board::BoardPart> parts, std::size_t part,
                                             const LayoutPlaces& before, const LayoutPlaces& after);
// A placed part whose carried place differs from where it stands (1e-6).
bool part_moved(const kv_board::BuiltBoard& board, const LayoutPlaces& before, const LayoutPlaces& after,
                std::size_t part);
std::vector<std::size_t> moved_board_parts(const kv_board::BuiltBoard& board, const LayoutPlaces& before,
                                           const LayoutPlaces& after);
// The trial board of a size on a board sized by parameters: each parameter side rounded
// up to its parameter's step, and the board-following parts given their places at that
// size (none when the design does not resolve there).
SeedLayout build_trial_board(const BoardSizing& sizing, const kv_board::BuiltBoard& board,
                             const LayoutPlaces& current, double width, double height);

// ---- fitting and growing the board: selections and texts ----

// The parts the run places, in model order.
std::vector<std::size_t> new_part_indices(const PlaceModel& model);
// The parts in [first, last) the run keeps: not to place, with a place, and whose board
// part is not excluded.
std::vector<std::size_t> kept_part_indices(const PlaceModel& model, std::size_t first, std::size_t last,
                                           std::span<const std::size_t> excluded);
// The edge each listed part's edge rule names; rules taking any edge give nothing.
std::vector<Side> edge_rule_sides(const PlaceModel& model, std::span<const std::size_t> parts);
// Whether a part's courtyard, at its place, ends within 1.5 mm of the board box's side
// (or past it); a part without a place is at no edge.
bool part_at_edge(const PlaceModel& model, std::size_t part, const Box& board, Side side);
// The listed parts at that edge, in list order.
std::vector<std::size_t> parts_at_grown_edge(const PlaceModel& model, std::span<const std::size_t> parts,
                                             const Box& board, Side side);
std::size_t count_parts_at_edge(const PlaceModel& model, std::span<const std::size_t> parts, const Box& board,
                                Side side);
// Whether a listed part is placed and locked on the board.
bool any_placed_part_locked(const PlaceModel& model, const kv_board::BuiltBoard& board,
                            std::span<const std::size_t> parts);
// The first of the two sides at whose edge every listed part may be placed again (any
// part when `scope` is empty, else one whose path is an entry or lies below one).
std::optional<Side> choose_growth_side(const PlaceModel& model, std::span<const std::size_t> parts,
                                       const Box& board, const Side (&sides)[2],
                                       std::span<const std::string> scope);
// Each name between backquotes.
std::vector<std::string> quoted_part_names(const PlaceModel& model, std::span<const std::size_t> parts);
std::vector<std::string> quoted_board_part_names(const kv_board::BuiltBoard& board,
                                                 std::span<const std::size_t> parts);
std::vector<std::string_view> placed_board_part_names(const kv_board::BuiltBoard& board);

// ---- fitting the board: the request, the early refusals, the spreading ----

// What the fit asks for, as the caller gives it.
struct FitRequest {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> room;
  std::optional<double> aspect;
};
// The request as the fit uses it: sides only when finite and above 0, room in (0, 1]
// or 0, the aspect for the proportions only inside (0.1, 10) though any given one counts
// as present.
struct FitTerms {
  std::optional<double> width;
  std::optional<double> height;
  double room = 0;
  std::optional<double> aspect;  // usable for the proportions
  bool aspect_present = false;
  bool operator==(const FitTerms&) const = default;
};
FitTerms fit_terms(const FitRequest& request);

// "{} can't move ({} {} locked, or not among the parts to place), and the board leaves
// {} outside: it needs to be at least {}. Unlock {}, or give the board more room."
std::string stuck_parts_sentence(std::span<const std::string> names, std::string_view size);
// Whether a w x h courtyard (with twice the edge clearance added) goes on the asked
// board in some quarter turn.
bool fits_requested_board(double w, double h, double clearance, std::optional<double> width,
                          std::optional<double> height);
// "`{}` ({:.1} × {:.1} mm)".
std::string part_size_entry(std::string_view name, double w, double h);
// "A board {} can't hold {} in any turn, with the edge clearance."
std::string unholdable_parts_sentence(std::optional<double> width, std::optional<double> height,
                                      std::span<const std::string> entries);
// The margin m that makes the sum of (w + m)(h + m) over the boxes reach the target
// area: 2 when 2 is enough (or there are no boxes), else 40 halvings of [0, 2].
double spreading_margin(std::span<const std::pair<double, double>> boxes, double target);
std::string spreading_note(double margin, double width, double height);
std::string spreading_failed_note(double margin, bool both_sides_given);

// ---- the board size search ----

struct BoardSize {
  double width = 0;
  double height = 0;
  bool operator==(const BoardSize&) const = default;
};
// The first estimate from twice the parts' area `area`, the aspect `rho`, the largest
// part size and the fixed reaches, or the requested sides.
BoardSize start_board_size(double area, double rho, double largest, double reach_x, double reach_y,
                           std::optional<double> width, std::optional<double> height);
// Which sides a failed attempt grows, from what its unfit parts ask for: a part held to
// the top or bottom wants width, one held to the left or right height, any other part
// (or a name the model lacks) both; the same unfit list twice grows both.
struct GrowSides {
  bool width = false;
  bool height = false;
  bool operator==(const GrowSides&) const = default;
};
GrowSides sides_to_grow(const PlaceModel& model, std::span<const std::string> unfit,
                        std::span<const std::string> previous, bool width_may_grow, bool height_requested);
// The sentence when every attempt left parts over.
std::string size_search_failure(std::optional<double> width, std::optional<double> height, double last_width,
                                double last_height, std::span<const std::string> unfit);
// A smaller board around the placed parts (their box grown by 4 mm): scaled as a whole
// when an aspect is in use and no side was requested, else each free side cut to its
// need; and whether it is worth a try (under 0.9 of the area).
BoardSize shrink_proposal(bool aspect, std::optional<double> width, std::optional<double> height, BoardSize fitted,
                          BoardSize needed);
bool shrink_worth_trying(BoardSize fitted, BoardSize proposal);
// A failed shrink try grown by 8 %, never past the fitted size.
BoardSize shrink_regrown(BoardSize fitted, BoardSize proposal);
// "{} didn't fit the {} x {} mm board where {} {}, so {} placed again."
std::string released_parts_note(std::span<const std::string> names, double width, double height);

// ---- growing the board on one side ----

// Whether growing on one side can apply: a layout without tracks, vias, keep-outs,
// graphics, drawn zones or region constraints, with old parts and new parts, and no
// locked old part.
bool growth_applies(const kv_model::Layout& layout, std::size_t old_parts, std::size_t new_parts,
                    bool old_part_locked);
// The weighted pull of the new parts' nets: from the board box's centre to each pin of a
// placed fixed part on a net (weight above 0) that reaches a new part.
Pt growth_pull(const PlaceModel& model, const Box& board);
// Vertical when a new part is held to the left or right edge; horizontal when they are
// all held to the top or bottom; else along the pull's larger component (x strictly).
bool grows_vertically(std::span<const Side> new_part_edges, Pt pull);
// The side toward the pull, then the other; the other first only when strictly fewer
// old parts sit at its edge.
std::array<Side, 2> growth_sides(bool vertical, Pt pull, std::size_t at_preferred, std::size_t at_other);
// The target length along the growth axis.
double growth_length(double part_area, double along, double across);
// The layout's shift onto a board of `width` x `height` centred on the origin, keeping
// the edge opposite the growing side flush (no side: re-centred), each coordinate to
// 0.001 mm.
Pt growth_shift(std::optional<Side> side, double width, double height, const Box& board);
// "The board grew {} mm on its {} side for the new parts; ..." with the released names.
std::string growth_note(double growth, Side side, double shift, std::span<const std::string> released);

struct DimensionRecord {
  bool fixed = false;  // the options fix this side to a positive finite size
  double given = 0;
  double needed = 0;
  std::string_view label;  // "wide" or "high"
};
// "52.3 mm wide (it's 50 mm)" for each fixed side the parts need more than 1e-6 past.
std::vector<std::string> dimension_shortfalls(const DimensionRecord& width, const DimensionRecord& height);

}  // namespace kv_place
