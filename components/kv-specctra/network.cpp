#include "kv-specctra/network.hpp"

#include <algorithm>
#include <map>
#include <variant>

namespace kv_specctra {

using kv_geom::Coord;

std::vector<std::size_t> barrier_numbers(const kv_board::BuiltBoard& board, std::size_t net) {
  std::vector<std::size_t> out;
  for (std::size_t b = 0; b < board.barriers.size(); ++b) {
    if (std::ranges::binary_search(board.barriers[b].field, net)) out.push_back(b);
  }
  return out;
}

bool carried(bool auto_routed, bool locked, const DsnOptions& options) {
  return !auto_routed || locked || options.include_auto_routes;
}

std::vector<std::optional<std::string>> register_board_vias(const kv_board::BuiltBoard& board,
                                                            const DsnOptions& options,
                                                            PadstackRegistry& vias) {
  std::vector<std::optional<std::string>> names(board.vias.size());
  // A board's vias come in a few sizes: each size's padstack is written out once.
  std::map<std::pair<Coord, Coord>, std::string> by_size;
  for (std::size_t i = 0; i < board.vias.size(); ++i) {
    const kv_board::BoardVia& via = board.vias[i];
    if (!carried(via.auto_routed, via.locked, options)) continue;
    auto [known, added] = by_size.try_emplace({via.diameter, via.drill});
    if (added) {
      known->second = vias.register_definition(
          via_padstack_definition(board.copper_layers, via.diameter, via.drill),
          via_padstack_name(board.copper_layers.size(), via.diameter, via.drill));
    }
    names[i] = known->second;
  }
  return names;
}

namespace {

// Tokens in lines of at most eight, one space between them.
void write_in_lines(SexprWriter& writer, const std::vector<std::string>& tokens) {
  for (std::size_t i = 0; i < tokens.size(); i += 8) {
    std::string line;
    for (std::size_t k = i; k < std::min(tokens.size(), i + 8); ++k) {
      if (k > i) line += ' ';
      line += tokens[k];
    }
    writer.line(line);
  }
}

struct ClassEntry {
  std::string name;  // as written
  std::vector<std::size_t> nets;
  Coord clearance = 0;
  std::vector<std::size_t> barriers;
};

}  // namespace

void write_network(SexprWriter& writer, const kv_board::BuiltBoard& board, const NetNames& nets,
                   const std::vector<std::pair<std::size_t, std::string>>& pin_refs,
                   const std::vector<std::string>& class_vias, Coord margin,
                   NetworkCounts& counts) {
  writer.open("network");
  std::vector<std::vector<std::string>> pins(board.nets.size());
  for (const auto& [pad, ref] : pin_refs) {
    if (const auto net = board.pads[pad].net) pins[*net].push_back(ref);
  }
  for (std::size_t n = 0; n < board.nets.size(); ++n) {
    writer.open("net " + quote_token(nets.list[n]));
    writer.open("pins");
    write_in_lines(writer, pins[n]);
    writer.close();
    writer.close();
  }
  counts.nets = board.nets.size();

  // Groups by (class, barrier list); std::vector's order puts a prefix first.
  std::map<std::pair<std::size_t, std::vector<std::size_t>>, std::vector<std::size_t>> groups;
  for (std::size_t n = 0; n < board.nets.size(); ++n) {
    groups[{board.nets[n].net_class, barrier_numbers(board, n)}].push_back(n);
  }
  std::vector<ClassEntry> entries;
  // Class names come from the design: cleaned so that they stay one token, and kept
  // apart when two of them meet after cleaning.
  TakenNames taken;
  for (const auto& [key, group_nets] : groups) {
    const auto& [class_index, barriers] = key;
    const kv_board::BoardNetClass* net_class =
        class_index < board.classes.size() ? &board.classes[class_index] : nullptr;
    std::string name = class_index == 0 || !net_class ? "kicad_default" : net_class->name;
    if (!barriers.empty()) {
      name += ".field";
      for (std::size_t i = 0; i < barriers.size(); ++i) {
        if (i > 0) name += '+';
        name += std::to_string(barriers[i] + 1);
      }
    }
    name = quote_token(unique_name(clean_name(name), "~", taken));
    writer.open("class " + name);
    std::vector<std::string> tokens;
    tokens.reserve(group_nets.size());
    for (const std::size_t n : group_nets) tokens.push_back(quote_token(nets.list[n]));
    write_in_lines(writer, tokens);
    if (class_index < class_vias.size() && !class_vias[class_index].empty()) {
      writer.line("(circuit (use_via " + quote_token(class_vias[class_index]) + "))");
    }
    const Coord width = net_class ? net_class->width : board.recommended.track_width;
    const Coord own = net_class ? net_class->clearance.value_or(0) : 0;
    const Coord clearance = kv_geom::sat_add(std::max(board.recommended.clearance, own), margin);
    writer.line("(rule (width " + format_um(width) + ") (clearance " + format_um(clearance) +
                "))");
    writer.close();
    entries.push_back({name, group_nets, clearance, barriers});
    ++counts.classes;
  }

  std::map<std::pair<std::size_t, std::size_t>, Coord> pairs;
  for (std::size_t z = 0; z < board.barriers.size(); ++z) {
    const kv_board::IsolationBarrier& barrier = board.barriers[z];
    auto holds = [&](const ClassEntry& e) { return std::ranges::binary_search(e.barriers, z); };
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!holds(entries[i])) continue;
      for (std::size_t j = 0; j < entries.size(); ++j) {
        if (holds(entries[j])) continue;
        const bool across = std::ranges::any_of(entries[j].nets, [&](std::size_t n) {
          return std::ranges::find(barrier.logic, n) != barrier.logic.end();
        });
        if (!across) continue;
        const Coord v = std::max({kv_geom::sat_add(barrier.gap, margin), entries[i].clearance,
                                  entries[j].clearance});
        Coord& stored = pairs.try_emplace({std::min(i, j), std::max(i, j)}, v).first->second;
        stored = std::max(stored, v);
      }
    }
  }
  for (const auto& [key, v] : pairs) {
    writer.line("(class_class (classes " + entries[key.first].name + " " +
                entries[key.second].name + ") (rule (clearance " + format_um(v) + ")))");
  }
  counts.class_pairs = pairs.size();
  writer.close();
}

void write_wiring(SexprWriter& writer, const kv_board::BuiltBoard& board, const NetNames& nets,
                  const std::vector<std::optional<std::string>>& via_padstacks,
                  const DsnOptions& options, NetworkCounts& counts) {
  writer.open("wiring");
  for (const kv_board::BoardTrack& track : board.tracks) {
    if (!carried(track.auto_routed, track.locked, options)) continue;
    std::vector<kv_geom::Point> points;
    for (const kv_board::TrackPiece& piece : track.pieces) {
      std::vector<kv_geom::Segment> segments;
      if (const auto* line = std::get_if<kv_board::TrackPiece::Line>(&piece.piece)) {
        segments.push_back({line->a, line->b});
      } else {
        segments = kv_board::flatten_path_element(piece, 1'000);
      }
      for (const kv_geom::Segment& s : segments) {
        if (points.empty()) points.push_back(s.a);
        points.push_back(s.b);
      }
    }
    if (points.size() < 2) continue;
    writer.open("wire");
    writer.open("path " + std::string(layer_name(track.layer)) + " " + format_um(track.width));
    writer.points(points);
    writer.close();
    const bool protect = !track.auto_routed || track.locked;
    writer.line("(net " + quote_token(nets.list[track.net]) + ") (type " +
                (protect ? "protect" : "normal") + ")");
    writer.close();
    ++counts.wires;
  }
  for (std::size_t i = 0; i < board.vias.size(); ++i) {
    if (i >= via_padstacks.size() || !via_padstacks[i]) continue;
    const kv_board::BoardVia& via = board.vias[i];
    const bool protect = !via.auto_routed || via.locked;
    writer.line("(via " + quote_token(*via_padstacks[i]) + " " + format_um(via.position.x) + " " +
                format_um(via.position.y) + " (net " + quote_token(nets.list[via.net]) +
                ") (type " + (protect ? "protect" : "normal") + "))");
    ++counts.vias;
  }
  writer.close();
}

}  // namespace kv_specctra
