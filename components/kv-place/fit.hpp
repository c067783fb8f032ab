// Fitting the board to the parts: a compact rounded rectangle sized around them, with
// requested sides kept, room for routing when asked, and, for new parts on a laid-out
// board placed with keep-placed, growth on one side with the old layout moved over whole.
//
//   PlaceRequest request{&board, &circuit, &layout, &parameters, options, sink, &cancel};
//   FitRequest fit{.width = 40.0};
//   std::expected<FitOutcome, PlaceError> out = fit_board(request, fit);
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kv-place/lib.hpp"
#include "kv-place/sizing.hpp"

namespace kv_place {

// What the size search and the growth read, prepared by `fit_board`.
struct FitContext {
  const PlaceRequest* request = nullptr;
  const ParallelismQuery* parallelism = nullptr;
  // The board the placements start from: the input, or its copy with released parts.
  const kv_board::BuiltBoard* board = nullptr;
  const PlaceModel* model = nullptr;
  FitTerms terms;
  std::optional<BoardSizing> sizing;
  LayoutPlaces current;
  // Board part indices of the parts that follow the board's size.
  std::vector<std::size_t> following;
  std::vector<std::string> released;  // names of the parts placed again
  double part_area = 0;
  double aspect = 1;
  double largest = 0;
  double reach_x = 0;
  double reach_y = 0;
  std::size_t attempts = 8;
  std::chrono::nanoseconds run_budget = std::chrono::nanoseconds::max();
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// The reach of the part's courtyard and outline (and its extra boxes, when asked) at a
// pose, on the board; for an edge part whose edge rule lets it face out of the edge its
// pose faces, cut back on that side to its edge line.
Box part_extent(const PlacePart& p, Pt at, double rotation, std::uint8_t side, bool extras);

// Places the parts on trial boards from an estimate of their area up, growing by 8 % on
// the sides the left-over parts ask for, then, with no margin, tries a smaller board
// around the parts placed; `margin` is added to each part's box in the area estimate.
std::expected<FitOutcome, PlaceError> search_board_size(const FitContext& context, double margin, double lo,
                                                        double hi);

// The board lengthened on one side for the new parts, the old layout moved over with it;
// nothing when growth does not apply (the ordinary fit follows).
std::expected<std::optional<FitOutcome>, PlaceError> grow_board(const FitContext& context);

// The board refitted around the parts, or grown for new ones; the outcome's change sets
// the board's outline.
std::expected<FitOutcome, PlaceError> fit_board(const PlaceRequest& request, const FitRequest& fit,
                                                const ParallelismQuery& parallelism = available_parallelism);

}  // namespace kv_place
