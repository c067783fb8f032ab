// STEP (ISO 10303-21, AP214) of a board model: an assembly of the board slab and one
// component per part, every solid an exact boundary representation with its colour.
//
//   std::string text = write_step(model, "Demo", system_step_clock);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kv-3d/records.hpp"

namespace kv_3d {

// Seconds since the start of 1970, UTC; may be negative.
using StepClock = std::function<std::int64_t()>;
std::int64_t system_step_clock();

// Numbers and appends the data section's entity lines.
struct StepWriter {
  std::string data;
  std::uint64_t last = 0;
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::uint64_t> directions;

  std::uint64_t add_entity(std::string_view text);
};

struct StepVertex {
  std::uint64_t vertex = 0;
  std::uint64_t point = 0;
};

struct EdgeUse {
  std::uint64_t edge = 0;
  bool along = true;
};

std::string format_real(double x);
std::string escape_step_text(std::string_view text);

std::uint64_t write_point(StepWriter& w, const Vec3& p);
StepVertex write_vertex(StepWriter& w, const Vec3& p);
std::uint64_t write_direction(StepWriter& w, const Vec3& v);
std::uint64_t write_placement(StepWriter& w, const Vec3& point, const Vec3& axis, const Vec3& reference);
std::uint64_t write_plane(StepWriter& w, const Vec3& point, const Vec3& normal, const Vec3& reference);
std::uint64_t write_line_edge(StepWriter& w, const StepVertex& a, const StepVertex& b, const Vec3& p,
                              const Vec3& q);
std::uint64_t write_circle_edge(StepWriter& w, const StepVertex& a, const StepVertex& b, const Vec3& centre,
                                const Vec3& axis, const Vec3& p);
std::uint64_t write_face(StepWriter& w, std::uint64_t surface, const std::vector<std::vector<EdgeUse>>& loops,
                         bool same_sense);
std::uint64_t write_solid(StepWriter& w, const Extrusion& e, std::string_view name);
std::uint64_t write_solid(StepWriter& w, const BoxStack& b, std::string_view name);

// A point of a part's body in model coordinates: rotation rows dotted with it, plus the
// translation.
Vec3 place_point(const PartModel& part, const Vec3& p);

// The loop run the other way from the same first vertex: segments last to first, each
// backwards, arcs turning the other way about the same centre.
ProfileLoop reversed_loop(const ProfileLoop& loop);
// Signed area, counter-clockwise positive, arcs counted exactly along their circles (the
// meshing code's loop_signed_area measures the flattened loop).
double exact_loop_area(const ProfileLoop& loop);

// The stack as written for a boxed solid: more than two stations become the two-station
// stack of the largest half widths from the first to the last station.
BoxStack boxed_stack(const BoxStack& stack);

// "2026-12-16T13:45:07" for seconds since 1970; earlier than 1970 is 1970-01-01T00:00:00.
std::string step_time_stamp(std::int64_t seconds);

std::string write_step(const BoardModel& model, std::string_view title, const StepClock& clock);

}  // namespace kv_3d
