#include "kv-interactive/redundant.hpp"

#include <algorithm>
#include <cmath>

#include "kv-geom/units.hpp"

namespace kv_interactive {

namespace {

constexpr std::size_t CHAIN_LIMIT = 64;

struct CandidateTrack {
  std::uint32_t index = 0;
  CopperCode layer = 0;
  Path path;
};

bool pad_touches(const kv_board::BoardPad& pad, Point at) {
  return Stroke::touches(pad.stroke, Stroke::dot(at, 0));
}

}  // namespace

bool item_covers_point(const BuiltBoard& board, ItemRef item, Point at, CopperCode layer) {
  switch (item.kind) {
    case ItemRef::Kind::Pad: {
      const auto& pad = board.pads.at(item.index);
      return pad.on_layer(layer) && pad_touches(pad, at);
    }
    case ItemRef::Kind::Via: {
      const auto& via = board.vias.at(item.index);
      const I128 dx = kv_geom::sat_sub(at.x, via.position.x);
      const I128 dy = kv_geom::sat_sub(at.y, via.position.y);
      return std::sqrt(static_cast<double>(dx * dx + dy * dy)) <=
             static_cast<double>(via.diameter) / 2;
    }
    case ItemRef::Kind::Track:
      return false;
  }
  return false;
}

RedundantChain find_redundant_tracks(const BuiltBoard& board, std::uint32_t net,
                                     const MovedItems& moved, ItemRef start, ItemRef end) {
  if (start.kind == ItemRef::Kind::Track || end.kind == ItemRef::Kind::Track || start == end)
    return {};
  std::vector<CandidateTrack> candidates;
  for (std::size_t t = 0; t < board.tracks.size(); ++t) {
    const auto& track = board.tracks[t];
    if (track.net != net || track.locked) continue;
    Path path = current_path(board, moved, static_cast<std::uint32_t>(t));
    if (path.size() < 2) continue;
    candidates.push_back({static_cast<std::uint32_t>(t), track.layer, std::move(path)});
  }
  auto via_centre = [&](std::size_t v) {
    const auto it = moved.find({MovableRef::Kind::Via, static_cast<std::uint32_t>(v)});
    if (it != moved.end())
      if (const auto* p = std::get_if<Point>(&it->second)) return *p;
    return board.vias[v].position;
  };

  for (std::size_t s = 0; s < candidates.size(); ++s) {
    const CandidateTrack& first = candidates[s];
    bool towards_last = false;
    if (item_covers_point(board, start, first.path.front(), first.layer))
      towards_last = true;
    else if (!item_covers_point(board, start, first.path.back(), first.layer))
      continue;
    RedundantChain chain;
    chain.tracks.push_back(first.index);
    std::size_t current = s;
    Point far = towards_last ? first.path.back() : first.path.front();
    while (true) {
      const CandidateTrack& here = candidates[current];
      if (item_covers_point(board, end, far, here.layer)) return chain;
      std::optional<std::size_t> junction;
      for (std::size_t v = 0; v < board.vias.size(); ++v)
        if (board.vias[v].net == net && via_centre(v) == far) {
          junction = v;
          break;
        }
      bool pad_at_end = false;
      for (const auto& pad : board.pads)
        if (pad.net == net && pad_touches(pad, far)) {
          pad_at_end = true;
          break;
        }
      std::vector<std::size_t> next;
      auto gather = [&](CopperCode layer) {
        for (std::size_t c = 0; c < candidates.size(); ++c)
          if (c != current && candidates[c].layer == layer &&
              (candidates[c].path.front() == far || candidates[c].path.back() == far))
            next.push_back(c);
      };
      if (junction)
        for (CopperCode layer : board.copper_layers) gather(layer);
      else
        gather(here.layer);
      if (pad_at_end || next.size() != 1) break;
      const std::uint32_t index = candidates[next.front()].index;
      if (std::find(chain.tracks.begin(), chain.tracks.end(), index) != chain.tracks.end()) break;
      if (chain.tracks.size() > CHAIN_LIMIT) break;
      if (junction && board.vias[*junction].locked) break;
      if (junction) chain.vias.push_back(static_cast<std::uint32_t>(*junction));
      chain.tracks.push_back(index);
      current = next.front();
      const Path& p = candidates[current].path;
      far = p.front() == far ? p.back() : p.front();
    }
  }
  return {};
}

}  // namespace kv_interactive
