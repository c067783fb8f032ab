#include "routing/route_replies.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"

namespace korvane::routing {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

Value point(const std::array<double, 2>& p) {
  return Value(Array{Value(p[0]), Value(p[1])});
}

Value layer_name(kv_board::CopperCode layer) {
  return Value(kv_board::copper_layer_name(layer));
}

Value optional_text(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value();
}

Value texts(const std::vector<std::string>& list) {
  Array out;
  out.reserve(list.size());
  for (const std::string& text : list) out.emplace_back(text);
  return Value(std::move(out));
}

Value track_value(const kv_interactive::ViewTrack& track) {
  Object out;
  out.insert("layer", layer_name(track.layer));
  out.insert("width", Value(track.width));
  Array points;
  points.reserve(track.points.size());
  for (const auto& p : track.points) points.push_back(point(p));
  out.insert("points", Value(std::move(points)));
  out.insert("fixed", Value(track.fixed));
  return Value(std::move(out));
}

Value via_value(const kv_interactive::ViewVia& via) {
  Object out;
  out.insert("at", point(via.at));
  out.insert("drill", Value(via.drill));
  out.insert("diameter", Value(via.diameter));
  out.insert("fixed", Value(via.fixed));
  return Value(std::move(out));
}

Value tracks_value(const std::vector<kv_interactive::ViewTrack>& tracks) {
  Array out;
  out.reserve(tracks.size());
  for (const auto& track : tracks) out.push_back(track_value(track));
  return Value(std::move(out));
}

Value vias_value(const std::vector<kv_interactive::ViewVia>& vias) {
  Array out;
  out.reserve(vias.size());
  for (const auto& via : vias) out.push_back(via_value(via));
  return Value(std::move(out));
}

// A board track or via, tagged by "kind" first.
Value item_value(const kv_interactive::MovedEntry& item) {
  Object out;
  if (item.kind == kv_interactive::MovableRef::Kind::Via) {
    out.insert("kind", Value("via"));
    out.insert("id", Value(item.id));
    out.insert("at", point(item.at));
    return Value(std::move(out));
  }
  out.insert("kind", Value("track"));
  out.insert("id", Value(item.id));
  out.insert("layer", layer_name(item.layer));
  out.insert("width", Value(item.width));
  Array points;
  points.reserve(item.points.size());
  for (const auto& p : item.points) points.push_back(point(p));
  out.insert("points", Value(std::move(points)));
  return Value(std::move(out));
}

Value items_value(const std::vector<kv_interactive::MovedEntry>& items) {
  Array out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(item_value(item));
  return Value(std::move(out));
}

Value collisions_value(const std::vector<kv_interactive::CollisionNote>& collisions) {
  Array out;
  out.reserve(collisions.size());
  for (const auto& c : collisions) {
    Object one;
    one.insert("what", Value(c.text));
    one.insert("at", point(c.at));
    out.push_back(Value(std::move(one)));
  }
  return Value(std::move(out));
}

Value pair_value(const kv_interactive::PairView& pair) {
  Object out;
  out.insert("net", Value(pair.net));
  out.insert("gap", Value(pair.gap));
  out.insert("tracks", tracks_value(pair.tracks));
  out.insert("vias", vias_value(pair.vias));
  out.insert("length", Value(pair.length));
  return Value(std::move(out));
}

}  // namespace

Value route_proposal_value(const kv_interactive::RouteView& view) {
  Object out;
  out.insert("net", Value(view.net));
  out.insert("layer", layer_name(view.layer));
  out.insert("width", Value(view.width));
  out.insert("clearance", Value(view.clearance));
  Object via;
  via.insert("drill", Value(view.via.drill));
  via.insert("diameter", Value(view.via.diameter));
  out.insert("via", Value(std::move(via)));
  out.insert("mode", Value(kv_interactive::mode_name(view.mode)));
  out.insert("posture", Value(kv_interactive::posture_name(view.posture)));
  out.insert("tracks", tracks_value(view.tracks));
  out.insert("vias", vias_value(view.vias));
  out.insert("shoved", items_value(view.shoved));
  out.insert("valid", Value(view.valid));
  out.insert("reason", optional_text(view.reason));
  out.insert("reached", Value(view.reached));
  out.insert("completes", Value(view.completes));
  Object replaces;
  replaces.insert("tracks", texts(view.replaces_tracks));
  replaces.insert("vias", texts(view.replaces_vias));
  out.insert("replaces", Value(std::move(replaces)));
  out.insert("collisions", collisions_value(view.collisions));
  out.insert("goal", view.goal ? point(*view.goal) : Value());
  out.insert("length", Value(view.length));
  out.insert("pair", view.pair ? pair_value(*view.pair) : Value());
  return Value(std::move(out));
}

Value drag_result_value(const kv_interactive::DragStep& step) {
  Object out;
  out.insert("moved", items_value(step.moved));
  out.insert("valid", Value(step.valid));
  out.insert("reason", optional_text(step.reason));
  out.insert("reached", Value(step.reached));
  out.insert("collisions", collisions_value(step.collisions));
  return Value(std::move(out));
}

Value route_started_value(std::uint64_t session, const kv_interactive::RouteView& view,
                          const std::optional<std::string>& note) {
  Object out;
  out.insert("session", Value(session));
  out.insert("proposal", route_proposal_value(view));
  out.insert("note", optional_text(note));
  return Value(std::move(out));
}

Value drag_started_value(std::uint64_t session, const kv_interactive::DragStep& step) {
  Object out;
  out.insert("session", Value(session));
  out.insert("dragged", drag_result_value(step));
  return Value(std::move(out));
}

}  // namespace korvane::routing
