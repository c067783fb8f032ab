// Silkscreen designators next to their parts: beside the courtyard, clear of pads, holes,
// mask openings, other silkscreen and the board edge, apart from each other, at 0 or 90
// degrees, smaller where room is short and hidden where there is none. Nothing is
// changed: the answer is a change holding only `layout.designators`, a message and the
// lists of shrunk and hidden designators.
//
//   DesignatorOutcome out = place_designators(board, layout, scope, positions, std::nullopt);
//
// After a placement run `positions` hold the run's places and `scope` their names; placed
// alone both are empty and only the designators the user left to the program move (and
// those that sit on a pad, a hole or a drawing).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-geom/point.hpp"
#include "kv-json/value.hpp"
#include "kv-place/geom.hpp"
#include "kv-place/raster.hpp"

namespace kv_board {
struct BuiltBoard;
struct BoardPart;
}  // namespace kv_board
namespace kv_model {
struct Layout;
}

namespace kv_place {

struct PlacementRow;

// ---- the box store ----

struct ObstacleBox {
  Box box;
  bool owned = false;
  std::size_t part = 0;  // meaningful only when owned
  bool operator==(const ObstacleBox&) const = default;
};

// The cell of a coordinate: floor(v / 2), NaN as 0, saturated at the integer range.
std::int64_t obstacle_cell(double v);

// Boxes filed under the 2 mm cells they touch; a query answers a superset of the boxes
// that may meet the asked box, ascending, each once.
class ObstacleGrid {
 public:
  // An inverted box is not stored and takes no index.
  void insert(const Box& box, bool owned, std::size_t part);
  // Makes room for boxes within `area` at once rather than cell by cell as they come;
  // what the grid answers stays the same.
  void reserve(const Box& area);
  std::vector<std::size_t> query(const Box& box) const;
  const std::vector<ObstacleBox>& boxes() const { return boxes_; }
  // Calls `f` with the boxes filed under the cells the box touches (a box under several
  // of them more than once) until it answers true; answers whether it did.
  template <class F>
  bool any_near(const Box& box, F&& f) const {
    if (!box.valid() || boxes_.empty()) return false;
    const std::int64_t cx0 = obstacle_cell(box.x0), cx1 = obstacle_cell(box.x1);
    const std::int64_t cy0 = obstacle_cell(box.y0), cy1 = obstacle_cell(box.y1);
    for (std::int64_t cx = cx0;; ++cx) {
      for (std::int64_t cy = cy0;; ++cy) {
        if (const std::vector<std::size_t>* list = cell(cx, cy))
          for (std::size_t i : *list)
            if (f(boxes_[i])) return true;
        if (cy == cy1) break;
      }
      if (cx == cx1) break;
    }
    return false;
  }
  // The number of cells that hold a box.
  std::size_t cells() const;
  // The cell keys a box is filed under, in cell order.
  std::vector<std::pair<std::int64_t, std::int64_t>> cells_of(std::size_t index) const;

 private:
  using CellKey = std::pair<std::int64_t, std::int64_t>;
  // The cells near the boxes live in a dense window that grows with them; cells far out
  // (a window past a quarter million cells) in an ordered map.
  struct Window {
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::uint64_t nx = 0;
    std::uint64_t ny = 0;
    std::vector<std::vector<std::size_t>> lists;  // column-major: (x - x0) * ny + (y - y0)
  };
  const std::vector<std::size_t>* cell(std::int64_t cx, std::int64_t cy) const {
    const std::uint64_t dx = static_cast<std::uint64_t>(cx) - static_cast<std::uint64_t>(window_.x0);
    const std::uint64_t dy = static_cast<std::uint64_t>(cy) - static_cast<std::uint64_t>(window_.y0);
    if (cx >= window_.x0 && cy >= window_.y0 && dx < window_.nx && dy < window_.ny) {
      const std::vector<std::size_t>& l = window_.lists[dx * window_.ny + dy];
      return l.empty() ? nullptr : &l;
    }
    if (far_.empty()) return nullptr;
    const auto it = far_.find({cx, cy});
    return it == far_.end() ? nullptr : &it->second;
  }
  // Grows the window to take in the cell range when it stays small enough.
  bool fit_window(std::int64_t cx0, std::int64_t cy0, std::int64_t cx1, std::int64_t cy1);

  std::vector<ObstacleBox> boxes_;
  Window window_;
  std::map<CellKey, std::vector<std::size_t>> far_;
};

// Each one's min below the other's max less 1e-6 on both axes: touching boxes and boxes
// that overlap by at most 1e-6 mm don't count.
bool boxes_overlap(const Box& a, const Box& b);

// ---- moved parts ----

// One new place from a placement run.
struct PartPosition {
  std::string path;
  double x = 0;
  double y = 0;
  double rotation = 0;
  bool bottom = false;
  bool operator==(const PartPosition&) const = default;
};

// A part's new place, with the inverse of its board transform in `transform`: board
// points go into the part's frame, are mirrored and turned for the new place and moved
// to its position.
using PartMove = PartPlacement;

// Per board part, the move of the position whose path equals the part's name.
std::vector<std::optional<PartMove>> part_moves(std::span<const kv_board::BoardPart> parts,
                                                std::span<const PartPosition> positions);
// Board points (nm) at the new place (mm); without a move only converted.
std::array<Pt, 4> map_corners(const std::array<kv_geom::Point, 4>& corners, const std::optional<PartMove>& move);
// The box of a rect (nm) at the new place, in mm.
Box moved_rect(const kv_geom::Rect& rect, const std::optional<PartMove>& move);
// The box of courtyard points at the new place; no points give the empty box.
Box moved_courtyard_box(std::span<const kv_geom::Point> points, const std::optional<PartMove>& move);

// ---- the records the search shares ----

struct DesignatorJob {
  std::string path;
  std::string text;
  std::size_t part = 0;
  Pt origin;
  Box courtyard;
  double length = 0;     // along the reading direction, at the natural height
  double thickness = 0;  // across it
  double height = 1;     // the natural height
  Pt centre_offset;      // (box centre - anchor) at the natural height
  double rotation = 0;   // the designator's rotation now
  std::uint8_t side = 0;
  // The user's entry gives a size: the record keeps one.
  bool sized = false;
  bool operator==(const DesignatorJob&) const = default;
};

struct DesignatorSpot {
  double x = 0;
  double y = 0;
  double rotation = 0;  // 0 or 90
  double height = 0;
  double cost = 0;
  bool operator==(const DesignatorSpot&) const = default;
};

struct DesignatorOrientation {
  bool horizontal = true;
  double height = 1;
  bool operator==(const DesignatorOrientation&) const = default;
};

struct DesignatorContext {
  ObstacleGrid fixed[2];
  ObstacleGrid courtyards[2];
  ObstacleGrid designators[2];
  RasterRuns room;
  std::vector<DesignatorJob> jobs;
  std::map<std::size_t, DesignatorOrientation> orientations[2];
  double largest_height = 1.0;
  double height_floor = 0.5;
};

// The natural height, or four steps from it down to the floor.
std::vector<double> designator_heights(const DesignatorJob& job, const DesignatorContext& context);
// Whether a candidate box keeps too little room from a designator already on the side:
// a word space (0.6 x the larger height) side by side along the reading direction, a
// line gap (0.2 mm) across it.
bool spacing_conflict(const Box& candidate, const Box& grown, double rotation, double height, std::uint8_t side,
                      const DesignatorContext& context);
// Every spot the designator could take, in generation order, with its cost.
std::vector<DesignatorSpot> find_designator_spots(const DesignatorContext& context, const DesignatorJob& job);
// The first spot of least cost (total order of doubles), as `find_designator_spots`
// would rank them; none when there is no spot.
std::optional<DesignatorSpot> best_designator_spot(const DesignatorContext& context, const DesignatorJob& job);
// (spot count, job number) per job in job order.
std::vector<std::pair<std::size_t, std::size_t>> rank_designator_jobs(const DesignatorContext& context);

// The spots of one ring and pair of edges (0 and 1 past the courtyard's max and min y, 2
// and 3 past its min and max x) at one height step and rotation, or of the courtyard's
// centre (pair 2), as bit masks over the steps along the edges: one mask per edge and sign
// (edge e0 positive, e0 negative, e0 + 1 positive, e0 + 1 negative), (steps + 63) / 64 words
// each. A spot's centre is worked out again from its place with the same arithmetic, so
// it comes out bit for bit the same.
struct SpotRow {
  std::uint32_t steps = 0;
  std::uint8_t height = 0;
  bool turned = false;
  std::uint8_t ring = 0;
  std::uint8_t pair = 0;
  double least = 0;       // no spot of the row costs less
  std::size_t bits = 0;   // its first word in `RankedSpots::bits`
  bool operator==(const SpotRow&) const = default;
};

// Every job's spots against the fixed obstacles, the room and the designators in the
// context when ranked. Placing designators only adds designators, so a spot found here
// stays one later unless a designator placed since stands too close: only that test is
// run again when the job is placed.
struct RankedSpots {
  std::vector<SpotRow> rows;         // the rows of job j: [first[j], first[j + 1]), in generation order
  std::vector<std::uint64_t> bits;
  std::vector<std::size_t> first;    // one more than there are jobs
  std::vector<std::size_t> counts;   // per job as `find_designator_spots` counts them
  std::size_t designators[2] = {0, 0};  // per side, the designator boxes ranked against
};
RankedSpots rank_designator_spots(const DesignatorContext& context);
// The job's best spot now: its ranked spots tested against the designators placed since,
// the first of least cost kept; what `best_designator_spot` answers on the current context.
std::optional<DesignatorSpot> best_ranked_spot(const DesignatorContext& context, const RankedSpots& ranked,
                                               std::size_t job);

// ---- the order of designators ----

struct DesignatorKey {
  std::string prefix;
  std::optional<std::uint64_t> number;
  std::string suffix;
  bool operator==(const DesignatorKey&) const = default;
};
// Text before the first digit, the digit run as a number (none when absent or too large
// for 64 bits), the rest.
DesignatorKey split_designator(std::string_view text);
// R2 < R10 < RA, U1 < U1A.
bool designator_less(std::string_view a, std::string_view b);

// ---- the driver ----

// "Placed {n} designator(s) on the silkscreen", the shrunk count, the hidden names in
// designator order, and a full stop.
std::string designator_message(std::size_t records, std::size_t shrunk, std::vector<std::string> hidden_names);

struct DesignatorOutcome {
  std::vector<std::pair<std::string, double>> shrunk;
  std::vector<std::string> hidden;
  std::string message;
  kv_json::Value changes;
  std::size_t count = 0;
  bool operator==(const DesignatorOutcome&) const = default;
};

// `outline`, when given, stands for the board outline in the room test (a grown or
// resized board). Cannot fail.
DesignatorOutcome place_designators(const kv_board::BuiltBoard& board, const kv_model::Layout& layout,
                                    std::span<const std::string> scope, std::span<const PartPosition> positions,
                                    const std::optional<Rings>& outline);

// The names of the placement rows, in row order.
std::vector<std::string> placed_part_names(std::span<const PlacementRow> rows);

}  // namespace kv_place
