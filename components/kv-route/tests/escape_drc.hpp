// The design-rule check of the copper the escape steps lay: stubs and leads written as
// tracks, thermal and lead vias as vias with their holes, the copper index rebuilt, and
// the clearance findings that name one of the new items returned ("rule item: message").
// `widen` multiplies every new width and via diameter: a broken copy the check must catch.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kv-board/connectivity.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/drc.hpp"
#include "kv-route/escape.hpp"

namespace kv_route::testing {

inline void add_test_via(BuiltBoard& board, const std::string& id, std::size_t net, Point at,
                         Coord diameter, Coord drill) {
  kv_board::BoardVia b;
  b.id = id;
  b.net = net;
  b.position = at;
  b.diameter = diameter;
  b.drill = drill;
  b.layers = board.copper_layers;
  board.vias.push_back(b);
  kv_board::BoardHole h;
  h.centre = h.start = h.end = at;
  h.diameter = drill;
  h.plated = true;
  h.owner = {kv_board::HoleOwner::Kind::Via, board.vias.size() - 1};
  h.net = net;
  board.holes.push_back(h);
}

inline void add_test_track(BuiltBoard& board, const std::string& id, std::size_t net,
                           std::uint64_t layer, Point a, Point b, Coord width) {
  kv_board::BoardTrack t;
  t.id = id;
  t.net = net;
  t.width = width;
  t.layer = board.copper_layers[layer];
  t.pieces.push_back({kv_board::TrackPiece::Line{a, b}});
  board.tracks.push_back(t);
}

inline std::vector<std::string> drc_of_new_copper(BuiltBoard board, const PadEscapes& escapes,
                                                  const std::vector<ThermalVia>& vias,
                                                  Coord widen) {
  std::set<std::string> ids;
  for (const auto& [pad, esc] : escapes) {
    const std::size_t net = *board.pads[pad].net;
    const std::string stub = "stub" + std::to_string(pad);
    add_test_track(board, stub, net, esc.stub.layer, esc.stub.start, esc.stub.end,
                   esc.stub.width * widen);
    ids.insert(stub);
    if (!esc.lead) continue;
    const EscapeLead& l = *esc.lead;
    const std::string lead = "lead" + std::to_string(pad);
    add_test_track(board, lead, net, l.layer, l.from, l.to, l.width * widen);
    add_test_via(board, lead + "via", net, l.via, l.via_diameter * widen, l.via_drill);
    ids.insert(lead);
    ids.insert(lead + "via");
  }
  for (const auto& v : vias) {
    const std::string id = "tv" + std::to_string(board.vias.size());
    add_test_via(board, id, v.net, v.at, v.diameter * widen, v.drill);
    ids.insert(id);
  }
  kv_board::index_copper(board);
  const auto connectivity = kv_board::board_connectivity(board, nullptr);
  auto report = kv_board::run_drc(board, nullptr, connectivity, {}, kv_board::default_families());
  if (!report) return {"the check failed"};
  static const std::set<std::string_view> CLEARANCE{"short",          "clearance",      "isolation",
                                                    "edge-clearance", "hole-clearance", "keepout",
                                                    "hole-to-hole"};
  std::vector<std::string> out;
  for (const auto& f : report->findings)
    for (const auto& p : f.places)
      if (CLEARANCE.contains(f.rule) && ids.contains(p.item))
        out.push_back(std::string(f.rule) + " " + p.item + ": " + f.message);
  return out;
}

}  // namespace kv_route::testing
