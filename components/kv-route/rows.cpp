#include "kv-route/rows.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "kv-geom/units.hpp"
#include "kv-route/switches.hpp"

namespace kv_route {

using kv_board::BoardPad;
using kv_geom::I128;

namespace {

constexpr I128 ROW_REACH2 = I128{2'000'000} * 2'000'000;
constexpr Coord CORRIDOR = 100'000;
constexpr Coord CONFINE = 2'500'000;
constexpr Coord OUTSIDE = 1'000'000;
constexpr auto ROW_TIME = std::chrono::milliseconds(600);
constexpr auto ROUNDS_TIME = std::chrono::milliseconds(300);

bool candidate(const BoardPad& pad) { return pad.net && !pad.hole && pad.layers.size() == 1; }

std::optional<std::size_t> first_job(std::span<const NetJob> jobs, std::size_t net) {
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const NetJob& job = jobs[j];
    if (job.net == net && !job.pour && job.kind.tag != JobKind::Tag::Pour) return j;
  }
  return std::nullopt;
}

Stroke strip(Coord x0, Coord x1, Coord y0, Coord y1) {
  kv_geom::Polygon p;
  p.outer.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return Stroke::polygon(std::move(p), 0);
}

void write_line(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stderr); }

}  // namespace

std::string quoted_names(std::span<const std::string> names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (const unsigned char c : names[i]) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c < 0x20 || c == 0x7f) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "\\u{%x}", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
    out += '"';
  }
  return out + "]";
}

std::vector<std::size_t> row_pads_of_part(const BuiltBoard& board, kv_board::IndexRange pads) {
  std::vector<std::size_t> out;
  for (std::size_t i = pads.begin; i < pads.end; ++i)
    if (candidate(board.pads[i])) out.push_back(i);
  return out;
}

std::map<std::uint64_t, std::uint64_t> island_of_pad(std::span<const kv_board::CopperIsland> islands) {
  std::map<std::uint64_t, std::uint64_t> out;
  for (std::size_t i = 0; i < islands.size(); ++i)
    for (const std::size_t pad : islands[i].pads) out[pad] = i;
  return out;
}

std::vector<std::vector<RowPair>> find_rows(const BuiltBoard& board,
                                            const Connectivity& connectivity,
                                            std::span<const NetJob> jobs) {
  const auto group = island_of_pad(connectivity.islands);

  std::vector<std::vector<RowPair>> rows;
  for (const auto& part : board.parts) {
    if (!part.placed) continue;
    const std::vector<std::size_t> pads = row_pads_of_part(board, part.pads);
    std::vector<RowPair> row;
    for (std::size_t ia = 0; ia < pads.size(); ++ia) {
      for (std::size_t ib = ia + 1; ib < pads.size(); ++ib) {
        const BoardPad& a = board.pads[pads[ia]];
        const BoardPad& b = board.pads[pads[ib]];
        if (a.net != b.net) continue;
        const auto job = first_job(jobs, *a.net);
        if (!job) continue;
        const auto ga = group.find(pads[ia]);
        const auto gb = group.find(pads[ib]);
        if (ga == group.end() || gb == group.end()) continue;
        if (a.layers != b.layers || ga->second == gb->second) continue;
        const I128 dx = kv_geom::sat_sub(a.position.x, b.position.x);
        const I128 dy = kv_geom::sat_sub(a.position.y, b.position.y);
        if (dx * dx + dy * dy > ROW_REACH2) continue;
        const auto& groups = jobs[*job].pad_groups;
        if (std::find(groups.begin(), groups.end(), ga->second) == groups.end() ||
            std::find(groups.begin(), groups.end(), gb->second) == groups.end())
          continue;
        const Rect corridor =
            Rect{a.position.x, a.position.y, a.position.x, a.position.y}.include(b.position).inflate(
                CORRIDOR);
        const bool split = std::any_of(pads.begin(), pads.end(), [&](std::size_t k) {
          const BoardPad& p = board.pads[k];
          return p.net != a.net && corridor.contains_point(p.position);
        });
        if (!split) continue;
        row.push_back({ga->second, gb->second, *job, pads[ia], pads[ib]});
      }
    }
    if (!row.empty()) rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<RowRoute> route_rows(const BuiltBoard& board, const Connectivity& connectivity,
                                 const World& world, std::span<const NetJob> jobs,
                                 const PadEscapes& escapes, const SearchCosts& costs,
                                 std::uint8_t layer_mask, const std::atomic<bool>* cancel) {
  const bool debug = route_debug();
  std::vector<RowRoute> out;
  if (jobs.empty()) return out;
  for (const auto& row : find_rows(board, connectivity, jobs)) {
    std::vector<NetJob> row_jobs;
    std::vector<std::string> names;
    Rect box{board.pads[row[0].pad_a].position.x, board.pads[row[0].pad_a].position.y,
             board.pads[row[0].pad_a].position.x, board.pads[row[0].pad_a].position.y};
    for (const RowPair& pair : row) {
      NetJob job = jobs[pair.job];
      job.kind = JobKind{JobKind::Tag::Signal, 0};
      job.pad_groups = {pair.group_a, pair.group_b};
      names.push_back(job.name);
      row_jobs.push_back(std::move(job));
      box = box.include(board.pads[pair.pad_a].position).include(board.pads[pair.pad_b].position);
    }

    World copy = world;
    const std::size_t fence = copy.extra_clearance.size();
    copy.extra_clearance.push_back(0);
    const Rect inner = box.inflate(CONFINE);
    if (const auto bounds = board.area.bounds()) {
      const Rect outer = bounds->inflate(OUTSIDE);
      std::vector<Stroke> strips;
      if (outer.min_x < inner.min_x && outer.min_y < outer.max_y)
        strips.push_back(strip(outer.min_x, inner.min_x, outer.min_y, outer.max_y));
      if (inner.max_x < outer.max_x && outer.min_y < outer.max_y)
        strips.push_back(strip(inner.max_x, outer.max_x, outer.min_y, outer.max_y));
      if (inner.min_x < inner.max_x && outer.min_y < inner.min_y)
        strips.push_back(strip(inner.min_x, inner.max_x, outer.min_y, inner.min_y));
      if (inner.min_x < inner.max_x && inner.max_y < outer.max_y)
        strips.push_back(strip(inner.min_x, inner.max_x, inner.max_y, outer.max_y));
      for (const Stroke& s : strips)
        for (std::uint64_t k = 0; k < copy.layers.size(); ++k) copy.add_fixed_copper(k, s, fence);
    }

    const auto t0 = route_now();
    Router router = Router::make(board, connectivity, std::move(copy), row_jobs, costs, layer_mask,
                                 escapes, cancel, t0 + ROW_TIME);
    const RouterProgress quiet = [](std::uint64_t, std::uint64_t, std::uint64_t) {};
    first_pass(router, quiet);
    route_hard_pass(router, t0 + ROUNDS_TIME, t0 + ROW_TIME, quiet);

    bool complete = true;
    for (std::size_t j = 0; j < router.jobs.size() && complete; ++j)
      complete = open_joins(router, j) == 0 && router.states[j].open.empty();
    const bool joined = complete && find_conflicts(router).empty();
    if (!joined) {
      if (debug) write_line("  rows: " + quoted_names(names) + " not all joined, left to the routing\n");
      continue;
    }
    if (debug) write_line("  rows: " + quoted_names(names) + " joined ahead\n");
    for (std::size_t i = 0; i < row.size(); ++i)
      for (const Route& r : router.states[i].routes)
        out.push_back({r, row_jobs[i].net, row[i].pad_a, row[i].pad_b});
  }
  return out;
}

}  // namespace kv_route
