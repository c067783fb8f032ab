// Reading a KiCad board as a stream of top-level elements. Nets that tracks
// and vias name by number alone are resolved after the whole file, since KiCad
// 5 writes its net table first but nothing forbids it later.
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "kv-kicad/board/board.hpp"

namespace kv_kicad {

namespace {

template <class T>
std::unexpected<KicadError> fail(T& result) {
  return std::unexpected(std::move(result.error()));
}

enum class TrackList : std::uint8_t { Segments, Arcs, Vias };

struct PendingNet {
  std::uint64_t position = 0;
  TrackList list = TrackList::Segments;
  std::int64_t number = 0;
};

// The layer number as KiCad means it: the whole part, saturating.
std::int64_t saturating_whole(double value) {
  if (std::isnan(value)) return 0;
  constexpr double top = 9223372036854775808.0;  // 2^63
  if (value >= top) return std::numeric_limits<std::int64_t>::max();
  if (value < -top) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

KicadResult<void> read_layer_rows(const Sexpr& node, std::vector<KicadLayer>& rows) {
  for (const Sexpr& row : node.args()) {
    if (row.is_atom()) continue;
    if (row.items.empty() || !row.items[0].is_number()) {
      KicadError error{"a layer row starts with its number", std::nullopt};
      if (row.line != 0) error.line = row.line;
      return std::unexpected(std::move(error));
    }
    KicadLayer layer;
    layer.number = saturating_whole(*row.items[0].as_number());
    if (row.items.size() > 1 && row.items[1].is_atom()) layer.name = row.items[1].text;
    if (row.items.size() > 2 && row.items[2].is_atom()) layer.kind = row.items[2].text;
    if (row.items.size() > 3 && row.items[3].is_atom()) layer.user_name = row.items[3].text;
    rows.push_back(std::move(layer));
  }
  return {};
}

KicadResult<KicadPoint> required_point(const Sexpr& node, std::string_view name) {
  auto child = node.require(name);
  if (!child) return fail(child);
  auto xy = (*child)->xy();
  if (!xy) return fail(xy);
  return KicadPoint{xy->first, xy->second};
}

KicadResult<double> required_number(const Sexpr& node, std::string_view name) {
  auto child = node.require(name);
  if (!child) return fail(child);
  return (*child)->number_at(0);
}

KicadResult<std::string> required_text(const Sexpr& node, std::string_view name) {
  auto child = node.require(name);
  if (!child) return fail(child);
  return (*child)->text_at(0);
}

// The item's net: a name given here, nothing, or a number to resolve later.
KicadResult<std::optional<std::string>> read_net_ref(const Sexpr& node, TrackList list,
                                                     std::uint64_t position,
                                                     std::vector<PendingNet>& pending) {
  const Sexpr* ref = node.child("net");
  if (ref == nullptr) return std::optional<std::string>{};
  auto net = read_kicad_net(*ref);
  if (!net) return fail(net);
  if (!net->name.empty()) return std::optional<std::string>{std::move(net->name)};
  if (net->number) {
    pending.push_back({position, list, *net->number});
    return std::optional<std::string>{};
  }
  return std::optional<std::string>{std::string{}};
}

template <class Track>
KicadResult<void> read_track_tail(const Sexpr& node, Track& track, TrackList list,
                                  std::uint64_t position, std::vector<PendingNet>& pending) {
  auto width = required_number(node, "width");
  if (!width) return fail(width);
  track.width = *width;
  auto layer = required_text(node, "layer");
  if (!layer) return fail(layer);
  track.layer = std::move(*layer);
  track.locked = node.flag("locked");
  auto net = read_net_ref(node, list, position, pending);
  if (!net) return fail(net);
  track.net = std::move(*net);
  auto uuid = read_item_uuid(node);
  if (!uuid) return fail(uuid);
  track.uuid = std::move(*uuid);
  return {};
}

KicadResult<KicadSegment> read_segment(const Sexpr& node, std::uint64_t position,
                                       std::vector<PendingNet>& pending) {
  KicadSegment segment;
  auto start = required_point(node, "start");
  if (!start) return fail(start);
  segment.start = *start;
  auto end = required_point(node, "end");
  if (!end) return fail(end);
  segment.end = *end;
  if (auto tail = read_track_tail(node, segment, TrackList::Segments, position, pending); !tail) {
    return fail(tail);
  }
  return segment;
}

KicadResult<KicadTrackArc> read_track_arc(const Sexpr& node, std::uint64_t position,
                                          std::vector<PendingNet>& pending) {
  KicadTrackArc arc;
  for (auto [name, slot] :
       {std::pair{"start", &arc.start}, std::pair{"mid", &arc.mid}, std::pair{"end", &arc.end}}) {
    auto point = required_point(node, name);
    if (!point) return fail(point);
    *slot = *point;
  }
  if (auto tail = read_track_tail(node, arc, TrackList::Arcs, position, pending); !tail) {
    return fail(tail);
  }
  return arc;
}

KicadResult<KicadVia> read_via(const Sexpr& node, std::uint64_t position,
                               std::vector<PendingNet>& pending) {
  KicadVia via;
  via.via_type = read_via_type(node);
  auto at = required_point(node, "at");
  if (!at) return fail(at);
  via.at = *at;
  auto size = required_number(node, "size");
  if (!size) return fail(size);
  via.size = *size;
  auto drill = required_number(node, "drill");
  if (!drill) return fail(drill);
  via.drill = *drill;
  auto layers = node.require("layers");
  if (!layers) return fail(layers);
  via.layers = sexpr_atom_texts((*layers)->args());
  via.locked = node.flag("locked");
  via.free = node.flag("free");
  if (const Sexpr* c = node.child("remove_unused_layers")) via.remove_unused_layers = c->is_true();
  if (const Sexpr* c = node.child("keep_end_layers")) via.keep_end_layers = c->is_true();
  auto net = read_net_ref(node, TrackList::Vias, position, pending);
  if (!net) return fail(net);
  via.net = std::move(*net);
  auto uuid = read_item_uuid(node);
  if (!uuid) return fail(uuid);
  via.uuid = std::move(*uuid);
  for (const Sexpr& child : node.args()) {
    if (child.is_list() && is_other_via_child(child.head())) via.extras.push_back(child);
  }
  return via;
}

// ---- zones read from the token stream
//
// Filled polygons hold most of a board's bytes: the points of each one's
// first `pts` go straight from the tokens into points while they are plain
// (xy x y) entries; the first other entry and all after it, and the rest of
// the zone, are read as a tree, so the zone reads exactly as from a tree.

bool is_token(const SexprToken& token, SexprToken::Kind kind, std::string_view text = {}) {
  return token.kind == kind && (text.empty() || token.text == text);
}

KicadResult<Sexpr> read_child_after(SexprReader& reader, std::span<const SexprToken> taken) {
  auto child = read_sexpr_value_after(reader, taken);
  if (!child) return fail(child);
  // Inside an open list the reader ends a value or fails; never none.
  if (!*child) return std::unexpected(KicadError{"a list ended early", reader.line()});
  return std::move(**child);
}

// The rest of a `pts` list whose `(` and name were read.
KicadResult<Sexpr> read_streamed_pts(SexprReader& reader, std::uint32_t line,
                                     std::vector<PtsItem>& ready) {
  static const std::string XY = "xy";
  Sexpr pts = Sexpr::empty_list(line);
  pts.items.push_back(Sexpr::symbol("pts"));
  bool plain = true;
  std::string x_text, y_text;
  for (;;) {
    auto token = read_sexpr(reader);
    if (!token) return fail(token);
    if (token->kind == SexprToken::Kind::Close) return pts;
    if (!plain || token->kind != SexprToken::Kind::Open) {
      plain = false;
      auto child = read_child_after(reader, std::span(&*token, 1));
      if (!child) return fail(child);
      pts.items.push_back(std::move(*child));
      continue;
    }
    // Taken tokens own their texts, as the reader's next read drops its own.
    std::array<SexprToken, 5> taken{*token};
    std::size_t count = 1;
    const auto take = [&](const SexprToken& t) { taken[count++] = t; };
    auto head = read_sexpr(reader);
    if (!head) return fail(head);
    if (is_token(*head, SexprToken::Kind::Symbol, XY)) {
      take({SexprToken::Kind::Symbol, XY, 0});
      auto x = read_sexpr(reader);
      if (!x) return fail(x);
      if (is_token(*x, SexprToken::Kind::Number)) {
        x_text.assign(x->text);
        take({SexprToken::Kind::Number, x_text, 0});
        auto y = read_sexpr(reader);
        if (!y) return fail(y);
        if (is_token(*y, SexprToken::Kind::Number)) {
          y_text.assign(y->text);
          take({SexprToken::Kind::Number, y_text, 0});
          auto close = read_sexpr(reader);
          if (!close) return fail(close);
          const auto xv = sexpr_number_value(x_text), yv = sexpr_number_value(y_text);
          if (close->kind == SexprToken::Kind::Close && xv && yv) {
            ready.push_back(KicadPoint{*xv, *yv});
            continue;
          }
          take(*close);
        } else {
          take(*y);
        }
      } else {
        take(*x);
      }
    } else {
      take(*head);
    }
    plain = false;
    auto child = read_child_after(reader, std::span(taken.data(), count));
    if (!child) return fail(child);
    pts.items.push_back(std::move(*child));
  }
}

// The rest of a `filled_polygon` list whose `(` and name were read.
KicadResult<Sexpr> read_streamed_filled_polygon(SexprReader& reader, std::uint32_t line,
                                                std::vector<PtsItem>& ready) {
  Sexpr polygon = Sexpr::empty_list(line);
  polygon.items.push_back(Sexpr::symbol("filled_polygon"));
  bool pts_seen = false;
  for (;;) {
    auto token = read_sexpr(reader);
    if (!token) return fail(token);
    if (token->kind == SexprToken::Kind::Close) return polygon;
    if (!pts_seen && token->kind == SexprToken::Kind::Open) {
      const SexprToken open = *token;
      auto head = read_sexpr(reader);
      if (!head) return fail(head);
      if (is_token(*head, SexprToken::Kind::Symbol, "pts")) {
        pts_seen = true;
        auto pts = read_streamed_pts(reader, open.line, ready);
        if (!pts) return fail(pts);
        polygon.items.push_back(std::move(*pts));
        continue;
      }
      const SexprToken taken[] = {open, *head};
      auto child = read_child_after(reader, taken);
      if (!child) return fail(child);
      polygon.items.push_back(std::move(*child));
      continue;
    }
    auto child = read_child_after(reader, std::span(&*token, 1));
    if (!child) return fail(child);
    polygon.items.push_back(std::move(*child));
  }
}

// The rest of a `zone` list whose `(` and name were read: `node` gets the
// zone as the tree reader gives it, but for the points taken, which come
// back one list a filled polygon.
KicadResult<std::vector<std::vector<PtsItem>>> read_streamed_zone(SexprReader& reader, Sexpr& node) {
  node.items.push_back(Sexpr::symbol("zone"));
  std::vector<std::vector<PtsItem>> filled;
  for (;;) {
    auto token = read_sexpr(reader);
    if (!token) return fail(token);
    if (token->kind == SexprToken::Kind::Close) break;
    if (token->kind == SexprToken::Kind::Open) {
      const SexprToken open = *token;
      auto head = read_sexpr(reader);
      if (!head) return fail(head);
      if (is_token(*head, SexprToken::Kind::Symbol, "filled_polygon")) {
        auto polygon = read_streamed_filled_polygon(reader, open.line, filled.emplace_back());
        if (!polygon) return fail(polygon);
        node.items.push_back(std::move(*polygon));
        continue;
      }
      const SexprToken taken[] = {open, *head};
      auto child = read_child_after(reader, taken);
      if (!child) return fail(child);
      node.items.push_back(std::move(*child));
      continue;
    }
    auto child = read_child_after(reader, std::span(&*token, 1));
    if (!child) return fail(child);
    node.items.push_back(std::move(*child));
  }
  return filled;
}

bool is_graphic_head(std::string_view head) {
  return head == "gr_line" || head == "gr_arc" || head == "gr_circle" || head == "gr_rect" ||
         head == "gr_poly" || head == "gr_curve";
}

KicadResult<void> read_element(const Sexpr& node, KicadBoard& board,
                               std::vector<PendingNet>& pending) {
  const std::string_view head = node.head();
  if (head == "version") {
    auto v = node.int_at(0);
    if (!v) return fail(v);
    const std::int64_t top = std::numeric_limits<std::uint32_t>::max();
    board.version = static_cast<std::uint32_t>(*v <= 0 ? 0 : std::min(*v, top));
  } else if (head == "generator" || head == "generator_version" || head == "paper" ||
             head == "page") {
    auto text = node.text_at(0);
    if (!text) return fail(text);
    auto& slot = head == "generator"           ? board.generator
                 : head == "generator_version" ? board.generator_version
                                               : board.paper;
    slot = std::move(*text);
  } else if (head == "general") {
    if (const Sexpr* thickness = node.child("thickness")) {
      auto v = thickness->number_at(0);
      if (!v) return fail(v);
      board.thickness = *v;
    }
    board.extras.push_back(node);
  } else if (head == "layers") {
    return read_layer_rows(node, board.layers);
  } else if (head == "setup") {
    auto setup = read_kicad_setup(node);
    if (!setup) return fail(setup);
    board.setup = std::move(*setup);
  } else if (head == "property") {
    auto name = node.text_at(0);
    if (!name) return fail(name);
    auto value = node.text_at(1);
    board.properties.emplace_back(std::move(*name), value ? std::move(*value) : std::string{});
  } else if (head == "net") {
    auto net = read_kicad_net(node);
    if (!net) return fail(net);
    board.nets.push_back(std::move(*net));
  } else if (head == "footprint" || head == "module") {
    auto footprint = read_kicad_footprint_node(node);
    if (!footprint) return fail(footprint);
    board.footprints.push_back(std::move(*footprint));
  } else if (head == "gr_text") {
    auto text = read_kicad_text(node);
    if (!text) return fail(text);
    board.drawings.emplace_back(std::move(*text));
  } else if (is_graphic_head(head)) {
    auto graphic = read_kicad_graphic(node);
    if (!graphic) return fail(graphic);
    board.drawings.emplace_back(std::move(*graphic));
  } else if (head == "segment") {
    auto segment = read_segment(node, board.segments.size(), pending);
    if (!segment) return fail(segment);
    board.segments.push_back(std::move(*segment));
  } else if (head == "arc") {
    auto arc = read_track_arc(node, board.arcs.size(), pending);
    if (!arc) return fail(arc);
    board.arcs.push_back(std::move(*arc));
  } else if (head == "via") {
    auto via = read_via(node, board.vias.size(), pending);
    if (!via) return fail(via);
    board.vias.push_back(std::move(*via));
  } else if (head == "zone") {
    auto zone = read_kicad_zone(node);
    if (!zone) return fail(zone);
    board.zones.push_back(std::move(*zone));
  } else {
    board.extras.push_back(node);
  }
  return {};
}

void resolve_pending_nets(KicadBoard& board, const std::vector<PendingNet>& pending) {
  if (pending.empty()) return;
  std::map<std::int64_t, const std::string*> names;
  for (const KicadNet& net : board.nets) {
    if (net.number) names.insert_or_assign(*net.number, &net.name);
  }
  for (const PendingNet& ref : pending) {
    const auto found = names.find(ref.number);
    if (found == names.end()) continue;
    std::optional<std::string>* slot = nullptr;
    switch (ref.list) {
      case TrackList::Segments:
        slot = &board.segments[ref.position].net;
        break;
      case TrackList::Arcs:
        slot = &board.arcs[ref.position].net;
        break;
      case TrackList::Vias:
        slot = &board.vias[ref.position].net;
        break;
    }
    *slot = *found->second;
  }
}

}  // namespace

bool is_other_via_child(std::string_view head) {
  for (std::string_view known : {"at", "size", "drill", "layers", "locked", "free", "net", "uuid",
                                 "tstamp", "remove_unused_layers", "keep_end_layers"}) {
    if (head == known) return false;
  }
  return true;
}

KicadResult<std::optional<std::string>> read_item_uuid(const Sexpr& node) {
  const Sexpr* id = node.child("uuid");
  if (id == nullptr) id = node.child("tstamp");
  if (id == nullptr) return std::optional<std::string>{};
  auto text = id->text_at(0);
  if (!text) return fail(text);
  return std::optional<std::string>{std::move(*text)};
}

std::optional<std::string> read_via_type(const Sexpr& node) {
  for (const Sexpr& arg : node.args()) {
    if (arg.kind != Sexpr::Kind::Symbol) continue;
    if (arg.text == "blind" || arg.text == "micro" || arg.text == "buried") return arg.text;
  }
  return std::nullopt;
}

KicadResult<KicadBoard> read_kicad_board(std::string_view bytes, SexprLimits limits,
                                         std::size_t buffer_bytes) {
  SexprReader reader(bytes, limits, buffer_bytes);
  auto head = open_sexpr_stream(reader);
  if (!head) return fail(head);
  if (*head != "kicad_pcb") {
    return std::unexpected(
        KicadError{"this isn't a board (it doesn't start with `(kicad_pcb`)", 1});
  }
  KicadBoard board;
  std::vector<PendingNet> pending;
  for (;;) {
    auto first = read_sexpr(reader);
    if (!first) return fail(first);
    std::optional<SexprToken> second;
    if (first->kind == SexprToken::Kind::Open) {
      const SexprToken open = *first;
      auto head = read_sexpr(reader);
      if (!head) return fail(head);
      if (is_token(*head, SexprToken::Kind::Symbol, "zone")) {
        Sexpr zone_node = Sexpr::empty_list(open.line);
        auto filled = read_streamed_zone(reader, zone_node);
        if (!filled) return fail(filled);
        auto zone = read_kicad_zone(zone_node, *filled);
        if (!zone) {
          KicadError error = std::move(zone.error());
          if (!error.line && open.line != 0) error.line = open.line;
          return std::unexpected(std::move(error));
        }
        board.zones.push_back(std::move(*zone));
        continue;
      }
      first = open;
      second = *head;
    }
    const SexprToken taken[] = {*first, second.value_or(SexprToken{})};
    auto value = read_sexpr_value_after(reader, std::span(taken, second ? 2 : 1));
    if (!value) return fail(value);
    if (!*value) break;
    const Sexpr& node = **value;
    if (node.is_atom()) continue;
    if (node.items.empty() || node.items[0].kind != Sexpr::Kind::Symbol) {
      board.extras.push_back(std::move(**value));
      continue;
    }
    if (auto read = read_element(node, board, pending); !read) {
      KicadError error = std::move(read.error());
      if (!error.line && node.line != 0) error.line = node.line;
      return std::unexpected(std::move(error));
    }
  }
  if (auto end = finish_sexpr_stream(reader); !end) return fail(end);
  resolve_pending_nets(board, pending);
  return board;
}

}  // namespace kv_kicad
