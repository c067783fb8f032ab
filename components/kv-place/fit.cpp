#include "kv-place/fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "kv-board/board.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/design.hpp"
#include "kv-place/cluster.hpp"

namespace kv_place {

namespace {

constexpr std::chrono::nanoseconds NO_LIMIT = std::chrono::nanoseconds::max();

PlaceError failed(std::string message) { return PlaceError{PlaceError::Kind::Failed, std::move(message)}; }

PlaceMode fit_mode(const FitContext& c) {
  return c.request->options.keep_placed ? PlaceMode::KeepPlaced : PlaceMode::Fresh;
}

std::expected<PlaceModel, PlaceError> build_model(const PlaceRequest& request, const kv_board::BuiltBoard& board,
                                                  const std::optional<SeedLayout>& trial, PlaceMode mode) {
  static const kv_model::ParameterScope no_parameters;
  const kv_model::ParameterScope& scope = request.parameters ? *request.parameters : no_parameters;
  auto built = build_place_model(board, *request.circuit, request.layout->constraints, scope, request.options,
                                 trial, mode);
  if (!built) return std::unexpected(failed(built.error()));
  return std::move(*built);
}

bool follows_board(const FitContext& c, const PlacePart& p) {
  return std::ranges::find(c.following, p.board_index) != c.following.end();
}

// A fixed part that stands on a side and stays where it is when the board changes size.
bool old_part(const FitContext& c, const PlacePart& p) {
  return !p.to_place && p.existing_side != NO_SIDE && !follows_board(c, p);
}

Box extent_at(const PlacePart& p, Pt at, double rotation, std::uint8_t side, bool extras) {
  return part_extent(p, at, rotation, side, extras);
}

Box placed_extent(const PlacePart& p) { return extent_at(p, p.existing, p.existing_rotation, p.existing_side, false); }

SeedLayout trial_board(const FitContext& c, const kv_board::BuiltBoard& board, double width, double height) {
  if (c.sizing) return build_trial_board(*c.sizing, board, c.current, width, height);
  return build_trial_board(width, height);
}

// An inner run's progress mapped to lo + (hi - lo)(k + f) / n; its end reads as polishing.
ProgressSink slice_progress(const ProgressSink& outer, double lo, double hi, std::size_t k, std::size_t n) {
  if (!outer) return {};
  return [outer, lo, hi, k, n](const PlaceProgress& p) {
    const PlacePhase phase = p.phase == PlacePhase::Done ? PlacePhase::Polish : p.phase;
    outer({lo + (hi - lo) * (static_cast<double>(k) + p.done) / static_cast<double>(n), phase});
  };
}

std::expected<PlacementOutcome, PlaceError> run_on(const FitContext& c, const kv_board::BuiltBoard& board,
                                                   PlaceModel model, ProgressSink sink) {
  const PlaceStop stop{c.request->cancel, placement_deadline(std::chrono::steady_clock::now(), c.run_budget)};
  PlaceRun run;
  run.progress = std::move(sink);
  run.board = &board;
  run.circuit = c.request->circuit;
  run.layout = c.request->layout;
  run.options = c.request->options;
  run.stop = &stop;
  run.started = c.started;
  return place_multistart(run, std::move(model), *c.parallelism);
}

struct Trial {
  PlacementOutcome outcome;
  SeedBoard size;
};

std::expected<Trial, PlaceError> place_at(const FitContext& c, double width, double height, ProgressSink sink) {
  const SeedLayout trial = trial_board(c, *c.board, width, height);
  auto model = build_model(*c.request, *c.board, trial, fit_mode(c));
  if (!model) return std::unexpected(model.error());
  auto outcome = run_on(c, *c.board, std::move(*model), std::move(sink));
  if (!outcome) return std::unexpected(outcome.error());
  return Trial{std::move(*outcome), *trial.board};
}

// A board whose sides are written as parameters is resized through them: the change
// sets those parameters and the outline keeps naming them, so the parts placed relative
// to the board's size follow it when the change is applied.
void written_through_parameters(const BoardSizing& sizing, const SeedBoard& size, kv_json::Value& changes) {
  const kv_model::Design& design = *sizing.design;
  kv_model::Changes set;
  std::vector<std::pair<std::size_t, std::string>> named;
  const auto add = [&](const std::optional<std::size_t>& p, double value, std::size_t axis) {
    if (!p || *p >= design.parameters.size()) return;
    kv_model::Parameter q = design.parameters[*p];
    q.value = value;
    named.emplace_back(axis, q.id);
    set.parameters.push_back(std::move(q));
  };
  add(sizing.width_parameter, size.width, 0);
  add(sizing.height_parameter, size.height, 1);
  auto written = kv_model::write_changes(set);
  if (!written) return;
  const kv_json::Value* parameters = written->find("parameters");
  kv_json::Object* root = changes.if_object();
  if (!parameters || !root) return;
  root->insert("parameters", *parameters);
  kv_json::Value* board = root->find("board");
  kv_json::Value* outline = board ? board->find("outline") : nullptr;
  kv_json::Value* sides = outline ? outline->find("size") : nullptr;
  kv_json::Array* pair = sides ? sides->if_array() : nullptr;
  if (!pair) return;
  for (const auto& [axis, id] : named)
    if (axis < pair->size()) (*pair)[axis] = kv_json::Value(id);
}

// Designators on the fitted rectangle, then the board change.
FitOutcome finish_fitted(const FitContext& c, const kv_board::BuiltBoard& board, PlacementOutcome outcome,
                         const SeedBoard& size) {
  kv_model::ResolvedRectArea rect;
  rect.size = {size.width, size.height};
  rect.corners = size.corner_radius;
  const Rings rings{outline_polygon(kv_model::ResolvedArea{rect})};
  outcome = attach_designators(board, *c.request->layout, c.request->options.with_designators, std::move(outcome),
                               rings);
  FitOutcome out = finish_outcome(std::move(outcome), size.width, size.height, size.corner_radius);
  if (c.sizing && c.sizing->design) written_through_parameters(*c.sizing, size, out.changes);
  return out;
}

// The box of the parts as placed (holes, fiducials and board-following parts left out).
Box placed_parts_box(const FitContext& c, const PlacementOutcome& outcome) {
  Box box = Box::empty();
  for (const PlacePart& p : c.model->parts) {
    if (p.part_class == PartClass::MountingHole || p.part_class == PartClass::Fiducial || follows_board(c, p))
      continue;
    const auto row = std::ranges::find_if(outcome.rows, [&](const PlacementRow& r) { return r.name == p.name; });
    if (row != outcome.rows.end())
      box.include(extent_at(p, {row->x, row->y}, row->rotation, row->side, true));
    else if (!p.to_place && p.existing_side != NO_SIDE)
      box.include(extent_at(p, p.existing, p.existing_rotation, p.existing_side, true));
  }
  return box;
}

bool counted(const PlacePart& p) { return p.to_place || p.existing_side != NO_SIDE; }

}  // namespace

Box part_extent(const PlacePart& p, Pt at, double rotation, std::uint8_t side, bool extras) {
  const PartVariant v = orient_variant(p.base, p.facing, rotation, side == 1);
  Box b = v.courtyard;
  b.include(v.outline);
  if (extras)
    for (const Box& e : v.extra_boxes) b.include(e);
  // An edge part may stand out of the edge it faces: the board needs to reach only its
  // edge line.
  const bool faces_out = p.edge_mounted && p.edge_rule && v.edge_code < SIDE_NONE &&
                         (p.edge_rule->any || p.edge_rule->edge == v.edge_code);
  if (faces_out && !std::isnan(v.edge_reach)) {
    switch (v.edge_code) {
      case SIDE_RIGHT: b.x1 = std::min(b.x1, v.edge_reach); break;
      case SIDE_TOP: b.y1 = std::min(b.y1, v.edge_reach); break;
      case SIDE_LEFT: b.x0 = std::max(b.x0, v.edge_reach); break;
      default: b.y0 = std::max(b.y0, v.edge_reach); break;
    }
  }
  return b.moved(at);
}

std::expected<FitOutcome, PlaceError> search_board_size(const FitContext& c, double margin, double lo, double hi) {
  const FitTerms& t = c.terms;
  double area = 0;
  for (const PlacePart& p : c.model->parts)
    if (counted(p)) area += (p.base.courtyard.width() + margin) * (p.base.courtyard.height() + margin);
  area *= 2;
  BoardSize estimate = start_board_size(area, c.aspect, c.largest, c.reach_x, c.reach_y, t.width, t.height);
  const ProgressSink& sink = c.request->progress;
  std::vector<std::string> previous;
  SeedBoard last;
  std::optional<Trial> success;
  for (std::size_t i = 0; i < c.attempts; ++i) {
    const double w = t.width ? *t.width : std::ceil(estimate.width);
    const double h = t.height ? *t.height : std::ceil(estimate.height);
    auto trial = place_at(c, w, h, slice_progress(sink, lo, hi, i, c.attempts));
    if (!trial) return std::unexpected(trial.error());
    last = trial->size;
    if (trial->outcome.unplaced.empty()) {
      success = std::move(*trial);
      break;
    }
    const GrowSides grow = sides_to_grow(*c.model, trial->outcome.unplaced, previous, !t.width, t.height.has_value());
    if (grow.width && !t.width) estimate.width *= 1.08;
    if (grow.height && !t.height) estimate.height *= 1.08;
    previous = std::move(trial->outcome.unplaced);
  }
  if (!success) return std::unexpected(failed(size_search_failure(t.width, t.height, last.width, last.height, previous)));

  // A spread search keeps the board its margin asked for: shrinking around the parts as
  // placed would take back the routing room the note promises.
  if (!c.request->options.keep_placed && margin == 0) {
    const Box box = placed_parts_box(c, success->outcome);
    if (box.valid()) {
      const BoardSize fitted{success->size.width, success->size.height};
      BoardSize proposal = shrink_proposal(t.aspect_present, t.width, t.height, fitted,
                                           {box.width() + 4, box.height() + 4});
      // Each failed proposal grows by at least a millimetre, so the area rule ends the loop.
      for (std::size_t guard = 0; guard < 1000 && shrink_worth_trying(fitted, proposal); ++guard) {
        auto trial = place_at(c, proposal.width, proposal.height, slice_progress(sink, hi, hi, 0, 1));
        if (!trial) return std::unexpected(trial.error());
        if (trial->outcome.unplaced.empty()) {
          success = std::move(*trial);
          break;
        }
        proposal = shrink_regrown(fitted, proposal);
      }
    }
  }

  FitOutcome out = finish_fitted(c, *c.board, std::move(success->outcome), success->size);
  if (!c.released.empty())
    out.outcome.notes.push_back(released_parts_note(c.released, out.width, out.height));
  return out;
}

std::expected<std::optional<FitOutcome>, PlaceError> grow_board(const FitContext& c) {
  const PlaceModel& m = *c.model;
  std::vector<std::size_t> old;
  for (std::size_t i = 0; i < m.parts.size(); ++i)
    if (old_part(c, m.parts[i])) old.push_back(i);
  const std::vector<std::size_t> fresh = new_part_indices(m);
  if (!growth_applies(*c.request->layout, old.size(), fresh.size(), any_placed_part_locked(m, *c.board, old)))
    return std::nullopt;
  const Box box = m.board_box;
  const Pt pull = growth_pull(m, box);
  const std::vector<Side> held = edge_rule_sides(m, fresh);
  const bool vertical = grows_vertically(held, pull);
  const std::array<Side, 2> toward = growth_sides(vertical, pull, 0, 0);
  const std::array<Side, 2> order = growth_sides(vertical, pull, count_parts_at_edge(m, old, box, toward[0]),
                                                 count_parts_at_edge(m, old, box, toward[1]));
  const Side sides[2] = {order[0], order[1]};
  const std::optional<Side> side = choose_growth_side(m, old, box, sides, c.request->options.parts);
  if (!side) return std::nullopt;

  const std::vector<std::size_t> released = parts_at_grown_edge(m, old, box, *side);
  kv_board::BuiltBoard copy = *c.board;
  std::vector<std::string> released_names;
  for (std::size_t i : released) {
    copy.parts[m.parts[i].board_index].placed = false;
    released_names.push_back(m.parts[i].name);
  }
  const double along = vertical ? box.height() : box.width();
  const double across = vertical ? box.width() : box.height();
  double length = growth_length(c.part_area, along, across);

  constexpr std::size_t ATTEMPTS = 5;
  for (std::size_t a = 0; a < ATTEMPTS; ++a) {
    const bool grown = a > 0;
    const kv_board::BuiltBoard& board = grown ? copy : *c.board;
    double w = std::ceil(box.width()), h = std::ceil(box.height());
    if (grown) {
      w = vertical ? std::ceil(across) : std::ceil(length);
      h = vertical ? std::ceil(length) : std::ceil(across);
    }
    const SeedLayout trial = trial_board(c, board, w, h);
    auto model = build_model(*c.request, board, trial, PlaceMode::KeepPlaced);
    if (!model) return std::unexpected(model.error());
    const SeedBoard size = *trial.board;
    const Pt shift = growth_shift(grown ? side : std::nullopt, size.width, size.height, box);
    if (shift.x != 0 || shift.y != 0)
      for (PlacePart& p : model->parts) {
        if (!old_part(c, p)) continue;
        p.existing = {p.existing.x + shift.x, p.existing.y + shift.y};
        p.moved = true;
      }
    auto outcome = run_on(c, board, std::move(*model), slice_progress(c.request->progress, 0, 1, a, ATTEMPTS));
    if (!outcome) return std::unexpected(outcome.error());
    if (!outcome->unplaced.empty()) {
      if (grown) length *= 1.08;
      continue;
    }
    if (c.request->progress) c.request->progress({1.0, PlacePhase::Done});
    FitOutcome out = finish_fitted(c, board, std::move(*outcome), size);
    if (grown)
      out.outcome.notes.push_back(growth_note((vertical ? size.height : size.width) - along, *side,
                                              std::hypot(shift.x, shift.y), released_names));
    return std::optional<FitOutcome>(std::move(out));
  }
  return std::nullopt;
}

std::expected<FitOutcome, PlaceError> fit_board(const PlaceRequest& request, const FitRequest& fit,
                                                const ParallelismQuery& parallelism) {
  FitContext c;
  c.request = &request;
  c.parallelism = &parallelism;
  c.board = request.board;
  c.started = std::chrono::steady_clock::now();
  const PlaceOptions& options = request.options;
  const PlaceMode mode = options.keep_placed ? PlaceMode::KeepPlaced : PlaceMode::Fresh;
  auto first = build_model(request, *request.board, std::nullopt, mode);
  if (!first) return std::unexpected(first.error());
  PlaceModel model = std::move(*first);

  if (options.board_design) {
    if (auto resolved = options.board_design->resolve()) {
      c.current = layout_places(resolved->layout);
      c.sizing = probe_board_sizing(options.board_design, *request.board, c.current);
      if (c.sizing) c.following = c.sizing->moving_parts;
    }
  }
  c.terms = fit_terms(fit);
  const FitTerms& t = c.terms;

  std::optional<kv_board::BuiltBoard> copy;
  if (t.width || t.height) {
    std::vector<std::size_t> stuck, released;
    for (std::size_t i = 0; i < model.parts.size(); ++i) {
      const PlacePart& p = model.parts[i];
      if (!old_part(c, p)) continue;
      const Box e = placed_extent(p);
      const bool outside = (t.width && (e.x0 < -*t.width / 2 - 1e-6 || e.x1 > *t.width / 2 + 1e-6)) ||
                           (t.height && (e.y0 < -*t.height / 2 - 1e-6 || e.y1 > *t.height / 2 + 1e-6));
      if (!outside) continue;
      const kv_board::BoardPart& bp = request.board->parts[p.board_index];
      const bool in_scope = options.parts.empty() || std::ranges::any_of(options.parts, [&](const std::string& s) {
                              return name_matches(p.name, s);
                            });
      (options.keep_placed && !bp.locked && in_scope ? released : stuck).push_back(i);
    }
    if (!stuck.empty()) {
      double nx = 0, ny = 0;
      std::vector<std::string> names;
      for (std::size_t i : stuck) {
        const Box e = placed_extent(model.parts[i]);
        nx = std::max({nx, 2 * std::abs(e.x0), 2 * std::abs(e.x1)});
        ny = std::max({ny, 2 * std::abs(e.y0), 2 * std::abs(e.y1)});
        names.push_back(model.parts[i].name);
      }
      const std::vector<std::string> pieces = dimension_shortfalls(
          {t.width.has_value(), t.width.value_or(0), nx, "wide"}, {t.height.has_value(), t.height.value_or(0), ny, "high"});
      std::string size;
      for (std::size_t k = 0; k < pieces.size(); ++k) size += (k ? " and " : "") + pieces[k];
      return std::unexpected(failed(stuck_parts_sentence(names, size)));
    }
    if (!released.empty()) {
      copy = *request.board;
      for (std::size_t i : released) {
        copy->parts[model.parts[i].board_index].placed = false;
        c.released.push_back(model.parts[i].name);
      }
      auto again = build_model(request, *copy, std::nullopt, mode);
      if (!again) return std::unexpected(again.error());
      model = std::move(*again);
      c.board = &*copy;
    }
  }

  std::vector<std::pair<double, double>> boxes;
  for (const PlacePart& p : model.parts) {
    c.largest = std::max({c.largest, p.base.courtyard.width(), p.base.courtyard.height()});
    if (counted(p)) {
      boxes.emplace_back(p.base.courtyard.width(), p.base.courtyard.height());
      c.part_area += p.base.courtyard.width() * p.base.courtyard.height();
    }
    if (old_part(c, p)) {
      const Box e = placed_extent(p);
      c.reach_x = std::max({c.reach_x, std::abs(e.x0), std::abs(e.x1)});
      c.reach_y = std::max({c.reach_y, std::abs(e.y0), std::abs(e.y1)});
    }
  }
  const double board_w = model.board_box.width(), board_h = model.board_box.height();
  c.aspect = t.aspect ? *t.aspect : std::clamp(board_h > 0 ? board_w / board_h : 1.0, 0.5, 2.0);
  if (!std::isfinite(c.aspect)) c.aspect = 1.0;
  c.attempts = t.width && t.height ? 1 : 8;
  c.model = &model;

  if (t.width || t.height) {
    std::vector<std::string> entries;
    for (const PlacePart& p : model.parts) {
      if (!p.to_place) continue;
      const double w = p.base.courtyard.width(), h = p.base.courtyard.height();
      if (!fits_requested_board(w, h, model.edge_clearance, t.width, t.height))
        entries.push_back(part_size_entry(p.name, w, h));
    }
    if (!entries.empty()) return std::unexpected(failed(unholdable_parts_sentence(t.width, t.height, entries)));
  }

  const std::chrono::nanoseconds budget = placement_time_budget(*c.board, options);
  c.run_budget = budget == NO_LIMIT ? NO_LIMIT : budget / 3;

  const auto done = [&](FitOutcome out) -> std::expected<FitOutcome, PlaceError> {
    if (request.progress) request.progress({1.0, PlacePhase::Done});
    return out;
  };

  if (options.keep_placed && !t.width && !t.height && !t.aspect_present && t.room == 0) {
    auto grown = grow_board(c);
    if (!grown) return std::unexpected(grown.error());
    if (*grown) return std::move(**grown);  // growth reported its end
  }

  double margin = 0;
  if (t.room > 0) {
    margin = spreading_margin(boxes, (1 + t.room) * c.part_area);
    if (margin < 0.1) margin = 0;
  }
  if (margin == 0) {
    auto out = search_board_size(c, 0, 0, 1);
    if (!out) return std::unexpected(out.error());
    return done(std::move(*out));
  }
  auto spread = search_board_size(c, margin, 0, 1);
  if (spread) {
    spread->outcome.notes.push_back(spreading_note(margin, spread->width, spread->height));
    return done(std::move(*spread));
  }
  if (spread.error().kind == PlaceError::Kind::Cancelled) return std::unexpected(spread.error());
  auto usual = search_board_size(c, 0, 0, 1);
  if (!usual) return std::unexpected(usual.error());
  usual->outcome.notes.push_back(spreading_failed_note(margin, t.width && t.height));
  return done(std::move(*usual));
}

}  // namespace kv_place
