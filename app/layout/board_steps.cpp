#include "layout/board_steps.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "kv-json/codec.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/error.hpp"
#include "kv-model/patch.hpp"
#include "kv-model/write_design.hpp"
#include "kv-route/autoroute_entry.hpp"

namespace korvane::layout {

namespace {

// A size step counts the next step only past this share of it, so 45.0000000001 with a
// step of 5 stays 45.
constexpr double STEP_TOLERANCE = 1e-9;
// Nanometres a placed part may shift, and degrees it may turn, without having moved.
constexpr kv_geom::Coord MOVE_TOLERANCE_NM = 1000;
constexpr double TURN_TOLERANCE_DEG = 0.01;
// How near a moved part automatic copper must come for its net to be routed again.
constexpr kv_geom::Coord REROUTE_REACH_NM = 200'000;
// Numbers closer than this are the same routing.
constexpr double SAME_NUMBER = 1e-6;

const kv_json::Value* at_path(const kv_json::Value& root, std::initializer_list<std::string_view> keys) {
  const kv_json::Value* v = &root;
  for (std::string_view key : keys) {
    v = v->find(key);
    if (!v) return nullptr;
  }
  return v;
}

kv_json::Value* at_path(kv_json::Value& root, std::initializer_list<std::string_view> keys) {
  kv_json::Value* v = &root;
  for (std::string_view key : keys) {
    v = v->find(key);
    if (!v) return nullptr;
  }
  return v;
}

// The parameter copy for a size entry bound to it, with its value raised to hold `size`.
kv_json::Value folded_parameter(const kv_json::Value& parameter, double size) {
  kv_json::Value copy = parameter;
  const kv_json::Value* step = copy.find("step");
  if (step && step->is_number() && step->number_as_f64() > 0) {
    const double s = step->number_as_f64();
    size = std::ceil(size / s - STEP_TOLERANCE) * s;
  }
  kv_json::Object& fields = copy.object();
  fields.get_or_insert("value") = kv_json::Value(size);
  if (const kv_json::Value* max = fields.find("max"); max && max->is_number() && max->number_as_f64() < size) {
    fields.get_or_insert("max") = kv_json::Value(size);
  }
  if (const kv_json::Value* min = fields.find("min"); min && min->is_number() && min->number_as_f64() > size) {
    fields.get_or_insert("min") = kv_json::Value(size);
  }
  return copy;
}

const kv_json::Value* parameter_named(const kv_json::Value* parameters, const std::string& id) {
  if (!parameters || !parameters->is_array()) return nullptr;
  for (const kv_json::Value& entry : parameters->array()) {
    const kv_json::Value* entry_id = entry.find("id");
    if (entry.is_object() && entry_id && entry_id->is_string() && entry_id->string() == id) return &entry;
  }
  return nullptr;
}

// The smaller angle between two rotations, in degrees.
double turn_between(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

bool part_moved(const kv_board::BoardPart& before, const kv_board::BoardPart& after) {
  if (before.placed != after.placed) return true;
  if (!after.placed) return false;
  if (std::llabs(after.position.x - before.position.x) > MOVE_TOLERANCE_NM) return true;
  if (std::llabs(after.position.y - before.position.y) > MOVE_TOLERANCE_NM) return true;
  if (turn_between(before.rotation, after.rotation) > TURN_TOLERANCE_DEG) return true;
  return before.bottom != after.bottom;
}

const kv_board::BoardPart* part_named(const kv_board::BuiltBoard& board, std::string_view id) {
  for (const kv_board::BoardPart& part : board.parts) {
    if (part.id == id) return &part;
  }
  return nullptr;
}

// Adds the nets of the part's pads that are among `routed`.
void add_pad_nets(const kv_board::BuiltBoard& board, const kv_board::BoardPart& part,
                  const std::set<std::string, std::less<>>& routed, std::set<std::string>& out) {
  for (std::size_t i = part.pads.begin; i < part.pads.end && i < board.pads.size(); ++i) {
    const auto& net = board.pads[i].net;
    if (!net || *net >= board.nets.size()) continue;
    const std::string& name = board.nets[*net].name;
    if (routed.contains(name)) out.insert(name);
  }
}

std::string net_name(const kv_board::BuiltBoard& board, std::size_t net) {
  return net < board.nets.size() ? board.nets[net].name : std::string();
}

// Entries whose "id" is no text first, in their order, then the text ids in byte order.
void sort_by_id(kv_json::Value* list) {
  if (!list || !list->is_array() || list->array().size() < 2) return;
  std::stable_sort(list->array().begin(), list->array().end(),
                   [](const kv_json::Value& a, const kv_json::Value& b) {
                     const kv_json::Value* ia = a.find("id");
                     const kv_json::Value* ib = b.find("id");
                     const std::string* sa = ia ? ia->if_string() : nullptr;
                     const std::string* sb = ib ? ib->if_string() : nullptr;
                     if (!sa) return sb != nullptr;
                     if (!sb) return false;
                     return *sa < *sb;
                   });
}

bool values_alike(const kv_json::Value& a, const kv_json::Value& b) {
  if (a.is_number() && b.is_number()) {
    return std::fabs(a.number_as_f64() - b.number_as_f64()) <= SAME_NUMBER;
  }
  if (a.kind() != b.kind()) return false;
  if (a.is_array()) {
    const auto& x = a.array();
    const auto& y = b.array();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!values_alike(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    const kv_json::Object& x = a.object();
    const kv_json::Object& y = b.object();
    if (x.size() != y.size()) return false;
    for (const kv_json::Member& member : x) {
      const kv_json::Value* other = y.find(member.key);
      if (!other || !values_alike(member.value, *other)) return false;
    }
    return true;
  }
  return a == b;
}

std::optional<kv_json::Value> routing_view(const kv_model::Design& design) {
  auto written = kv_model::write_design(design);
  if (!written) return std::nullopt;
  sort_by_id(at_path(*written, {"layout", "tracks"}));
  sort_by_id(at_path(*written, {"layout", "vias"}));
  return std::move(*written);
}

using kv_json::req;
const kv_json::FieldInfo REPINNED_FIELDS[] = {
    req<&Repinned::interface>("interface"),
    req<&Repinned::signal>("signal"),
    req<&Repinned::from>("from"),
    req<&Repinned::to>("to"),
};
const kv_json::RecordInfo REPINNED{"struct Repinned", REPINNED_FIELDS};

}  // namespace

std::expected<kv_model::Design, std::string> apply_changes_value(const kv_model::Design& design,
                                                                 kv_json::Value change) {
  auto parsed = kv_model::parse_changes(change);
  if (!parsed) return std::unexpected(kv_model::to_string(parsed.error()));
  auto applied = kv_model::apply_changes(design, std::move(*parsed));
  if (!applied) return std::unexpected(kv_model::to_string(applied.error()));
  return std::move(*applied);
}

kv_route::RouteOptions route_options_for(const jobs::RouteRequest& request) {
  kv_route::RouteRequest asked;
  asked.nets = request.nets;
  asked.keep_existing = request.keep_existing;
  asked.time_limit = request.time_limit;
  asked.grid = request.grid;
  return kv_route::route_options_from_request(asked);
}

kv_json::ReadResult<jobs::FitBoard> read_fit_board(const kv_json::Value& value) {
  return kv_json::from_value<jobs::FitBoard>(value);
}

kv_json::Value fold_board_size(const kv_model::Design& design, kv_json::Value change) {
  auto written = kv_model::write_design(design);
  if (!written) return change;
  const kv_json::Value* old_size = at_path(std::as_const(*written), {"board", "outline", "size"});
  kv_json::Value* new_size = at_path(change, {"board", "outline", "size"});
  if (!old_size || !new_size || !old_size->is_array() || !new_size->is_array()) return change;
  const kv_json::Value* parameters = written->find("parameters");

  const std::size_t n = std::min(old_size->array().size(), new_size->array().size());
  kv_json::Array size;
  kv_json::Array collected;
  for (std::size_t i = 0; i < n; ++i) {
    const kv_json::Value& named = old_size->array()[i];
    const kv_json::Value& number = new_size->array()[i];
    const kv_json::Value* parameter =
        named.is_string() ? parameter_named(parameters, named.string()) : nullptr;
    if (parameter && number.is_number()) {
      collected.push_back(folded_parameter(*parameter, number.number_as_f64()));
      size.push_back(named);
    } else {
      size.push_back(number);
    }
  }
  if (collected.empty()) return change;
  *new_size = kv_json::Value(std::move(size));
  change.object().get_or_insert("parameters") = kv_json::Value(std::move(collected));
  return change;
}

std::vector<std::string> moved_parts(const kv_board::BuiltBoard& before,
                                     const kv_board::BuiltBoard* after) {
  std::vector<std::string> moved;
  if (!after) return moved;
  for (const kv_board::BoardPart& part : after->parts) {
    const kv_board::BoardPart* old = part_named(before, part.id);
    if (old ? part_moved(*old, part) : part.placed) moved.push_back(part.id);
  }
  return moved;
}

std::vector<std::string> nets_to_reroute(const kv_board::BuiltBoard& before,
                                         const kv_board::BuiltBoard& after,
                                         std::span<const std::string> moved) {
  std::set<std::string, std::less<>> routed;
  for (const kv_board::BoardTrack& track : before.tracks) routed.insert(net_name(before, track.net));
  for (const kv_board::BoardVia& via : before.vias) routed.insert(net_name(before, via.net));
  if (routed.empty()) return {};

  std::set<std::string> nets;
  for (const std::string& name : moved) {
    const kv_board::BoardPart* part = part_named(after, name);
    if (!part) continue;
    add_pad_nets(after, *part, routed, nets);
    if (!part->placed) continue;
    const kv_geom::Rect reach = part->bounds.inflate(REROUTE_REACH_NM);
    for (const kv_board::CopperItem& item : after.copper) {
      std::optional<std::size_t> net;
      if (item.source.kind == kv_board::CopperSource::Kind::TrackPiece &&
          item.source.index < after.tracks.size() && after.tracks[item.source.index].auto_routed) {
        net = after.tracks[item.source.index].net;
      } else if (item.source.kind == kv_board::CopperSource::Kind::Via &&
                 item.source.index < after.vias.size() && after.vias[item.source.index].auto_routed) {
        net = after.vias[item.source.index].net;
      }
      if (!net) continue;
      std::string found = net_name(after, *net);
      if (!found.empty() && kv_geom::boxes_meet(item.stroke.bounds(), reach)) nets.insert(std::move(found));
    }
  }
  for (const kv_board::BoardPart& part : before.parts) {
    if (part.placed && !part_named(after, part.id)) add_pad_nets(before, part, routed, nets);
  }
  return {nets.begin(), nets.end()};
}

void keep_listed_nets(kv_json::Value& entries, const std::set<std::string, std::less<>>& nets) {
  kv_json::Array* list = entries.if_array();
  if (!list) return;
  std::erase_if(*list, [&](const kv_json::Value& entry) {
    const kv_json::Value* net = entry.find("net");
    return !net || !net->is_string() || !nets.contains(net->string());
  });
}

void trim_auto_routes(kv_json::Value& change) {
  kv_json::Value* routes = at_path(change, {"layout", "autoRoutes"});
  if (!routes) return;
  const kv_json::Value* listed = routes->find("nets");
  if (!listed || !listed->is_array()) return;
  std::set<std::string, std::less<>> nets;
  for (const kv_json::Value& net : listed->array()) {
    if (net.is_string()) nets.insert(net.string());
  }
  if (nets.empty()) return;
  if (kv_json::Value* tracks = routes->find("tracks")) keep_listed_nets(*tracks, nets);
  if (kv_json::Value* vias = routes->find("vias")) keep_listed_nets(*vias, nets);
}

bool same_routing(const kv_model::Design& a, const kv_model::Design& b) {
  auto x = routing_view(a);
  auto y = routing_view(b);
  if (!x || !y) return false;
  return values_alike(*x, *y);
}

std::map<std::string, std::uint64_t> open_connections(const kv_board::BuiltBoard& board,
                                                      const kv_board::Connectivity& connectivity) {
  std::map<std::string, std::uint64_t> open;
  for (std::size_t i = 0; i < connectivity.nets.size() && i < board.nets.size(); ++i) {
    if (connectivity.nets[i].unrouted > 0) open[board.nets[i].name] += connectivity.nets[i].unrouted;
  }
  return open;
}

const kv_json::RecordInfo& json_record(kv_json::Tag<Repinned>) {
  return REPINNED;
}

PlannedPinmux planned_pinmux(std::span<const kv_circuit::PinAssignment> planned,
                             std::span<const kv_circuit::PinAssignment> before) {
  std::set<std::string, std::less<>> chosen;
  for (const kv_circuit::PinAssignment& a : planned) {
    if (a.source == kv_circuit::AssignmentSource::planner) chosen.insert(a.interface);
  }
  PlannedPinmux out;
  kv_json::Object pinmux;
  for (const kv_circuit::PinAssignment& a : planned) {
    if (!chosen.contains(a.interface)) continue;
    kv_json::Value& pins = pinmux.get_or_insert(a.interface);
    if (!pins.is_object()) pins = kv_json::Value(kv_json::Object());
    pins.object().get_or_insert(a.signal) = kv_json::Value(a.pin);
  }
  out.pinmux = kv_json::Value(std::move(pinmux));
  for (const kv_circuit::PinAssignment& a : planned) {
    if (a.source != kv_circuit::AssignmentSource::planner) continue;
    auto earlier = std::ranges::find_if(before, [&](const kv_circuit::PinAssignment& b) {
      return b.interface == a.interface && b.signal == a.signal;
    });
    if (earlier != before.end() && earlier->pin != a.pin) {
      out.repinned.push_back({a.interface, a.signal, earlier->pin, a.pin});
    }
  }
  return out;
}

kv_json::Value repinned_value(const Repinned& repinned) {
  return kv_json::to_json_value(repinned);
}

std::string repinned_json(const Repinned& repinned) {
  return kv_json::to_json_text(repinned);
}

}  // namespace korvane::layout
