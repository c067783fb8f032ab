#include "kv-board/drc.hpp"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <unordered_set>

#include "kv-board/drc_copper.hpp"
#include "kv-board/drc_impedance.hpp"
#include "kv-board/drc_nets.hpp"
#include "kv-board/drc_parts.hpp"
#include "kv-board/drc_silk.hpp"
#include "kv-board/drc_sizes.hpp"
#include "kv-board/fill_keys.hpp"
#include "kv-board/rules.hpp"
#include "kv-board/units.hpp"
#include "kv-fabs/process.hpp"

namespace kv_board {

namespace {

constexpr std::size_t ID_LIMIT = 200;

std::string_view layer_text(std::uint8_t code) {
  return copper_layer_name(code);
}

std::optional<std::string> net_name(const BuiltBoard& board, std::optional<std::size_t> net) {
  if (!net || *net >= board.nets.size()) return std::nullopt;
  return board.nets[*net].name;
}

std::string net_suffix(const std::optional<std::string>& name) {
  return name ? " (" + *name + ")" : std::string();
}

double stored_mm(Coord nm) {
  return static_cast<double>(nm) / 1'000'000.0 + 0.0;
}

}  // namespace

std::string cancellable_error_fmt(const BoardError& error) {
  if (const auto* message = std::get_if<std::string>(&error)) return *message;
  return "the operation was cancelled";
}

// ---- findings and places ----

std::string finding_id(std::string_view rule, const std::vector<std::string>& keys) {
  std::string raw = "drc.";
  raw += rule;
  for (const std::string& key : keys) {
    raw += '.';
    raw += key;
  }
  // One "_" per character (not per byte) outside "!".."~": a UTF-8 character is its lead
  // byte and the continuation bytes after it.
  std::string id;
  id.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size() && id.size() < ID_LIMIT; ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if ((c & 0xC0) == 0x80) continue;
    id += c >= 33 && c <= 126 ? static_cast<char>(c) : '_';
  }
  return id;
}

DrcFinding DrcFinding::make(std::string_view rule, const std::vector<std::string>& keys,
                            Severity severity, std::string message, std::vector<DrcPlace> places) {
  DrcFinding f;
  f.id = finding_id(rule, keys);
  f.rule = rule;
  f.severity = severity;
  f.message = std::move(message);
  f.places = std::move(places);
  return f;
}

DrcPlace DrcPlace::make(DrcPlaceKind kind, std::string item, std::optional<std::string> net,
                        std::optional<std::string> layer, std::optional<Point> at) {
  DrcPlace p;
  p.kind = kind;
  switch (kind) {
    case DrcPlaceKind::Pad:
      p.key = "p:" + item;
      break;
    case DrcPlaceKind::Track:
      p.key = "t:" + item;
      break;
    case DrcPlaceKind::Via:
      p.key = "v:" + item;
      break;
    case DrcPlaceKind::Fill:
      p.key = "z:" + item + ":" + layer.value_or("");
      break;
    case DrcPlaceKind::Component:
      p.key = "c:" + item;
      break;
    case DrcPlaceKind::Marking:
      p.key = "m:" + item;
      break;
    case DrcPlaceKind::Keepout:
      p.key = "k:" + item;
      break;
    case DrcPlaceKind::Board:
      p.key = "b:";
      break;
  }
  p.item = std::move(item);
  p.net = std::move(net);
  p.layer = std::move(layer);
  if (at) p.at = std::pair{stored_mm(at->x), stored_mm(at->y)};
  return p;
}

std::strong_ordering drc_finding_cmp(const DrcFinding& a, const DrcFinding& b) {
  if (auto c = a.severity <=> b.severity; c != 0) return c;
  if (auto c = a.rule <=> b.rule; c != 0) return c;
  return std::string_view(a.id) <=> std::string_view(b.id);
}

void dedup_findings_by_id(std::vector<DrcFinding>& findings) {
  // Views into the ids, so decided before anything moves (a moved short id changes address).
  std::vector<bool> keep(findings.size());
  {
    std::unordered_set<std::string_view> seen;
    seen.reserve(findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i) keep[i] = seen.insert(findings[i].id).second;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) findings[kept] = std::move(findings[i]);
    ++kept;
  }
  findings.resize(kept);
}

std::map<std::string, std::string> waiver_map(const std::vector<kv_model::Waiver>& waivers) {
  std::map<std::string, std::string> map;
  for (const kv_model::Waiver& w : waivers) map.insert_or_assign(w.id, w.note);
  return map;
}

std::string drawing_owner_id(const BuiltBoard& board, const BoardGraphic& graphic) {
  if (graphic.owner.kind == ArtOwner::Kind::Part) return board.parts.at(graphic.owner.index).id;
  return board.design_graphics.at(graphic.owner.index).id;
}

DrcPlace drc_place(const DrcContext& context, CopperRef item, std::uint8_t layer,
                   std::optional<Point> at) {
  const BuiltBoard& board = *context.board;
  std::optional<std::string> layer_name;
  if (layer < 4) layer_name = std::string(layer_text(layer));
  switch (item.kind) {
    case 0:
      return DrcPlace::make(DrcPlaceKind::Pad, board.pad_ref(item.index),
                            net_name(board, board.pads.at(item.index).net), layer_name, at);
    case 1: {
      const BoardTrack& t = board.tracks.at(item.index);
      return DrcPlace::make(DrcPlaceKind::Track, t.id, net_name(board, t.net), layer_name, at);
    }
    case 2: {
      const BoardVia& v = board.vias.at(item.index);
      return DrcPlace::make(DrcPlaceKind::Via, v.id, net_name(board, v.net), layer_name, at);
    }
    default:
      return DrcPlace::make(DrcPlaceKind::Marking,
                            drawing_owner_id(board, board.drawings.at(item.index)), std::nullopt,
                            layer_name, at);
  }
}

std::string copper_place_key(const BuiltBoard& board, CopperRef item) {
  switch (item.kind) {
    case 0:
      (void)board.pads.at(item.index);  // an unknown pad fails as drc_place fails
      return "p:" + board.pad_ref(item.index);
    case 1:
      return "t:" + board.tracks.at(item.index).id;
    case 2:
      return "v:" + board.vias.at(item.index).id;
    default:
      return "m:" + drawing_owner_id(board, board.drawings.at(item.index));
  }
}

DrcPlace fill_place(const DrcContext& context, std::size_t fill, std::optional<Point> at) {
  if (context.fills == nullptr) throw std::logic_error("fill places come from fills");
  const ZoneFill& f = context.fills->at(fill);
  const BuiltBoard& board = *context.board;
  return DrcPlace::make(DrcPlaceKind::Fill, board.zones.at(f.zone).id, board.nets.at(f.net).name,
                        std::string(layer_text(f.layer)), at);
}

std::string item_phrase(const DrcContext& context, CopperRef item) {
  const BuiltBoard& board = *context.board;
  switch (item.kind) {
    case 0:
      return board.pad_phrase(item.index) +
             net_suffix(net_name(board, board.pads.at(item.index).net));
    case 1: {
      const BoardTrack& t = board.tracks.at(item.index);
      return "track `" + t.id + "`" + net_suffix(net_name(board, t.net));
    }
    case 2: {
      const BoardVia& v = board.vias.at(item.index);
      return "via `" + v.id + "`" + net_suffix(net_name(board, v.net));
    }
    default: {
      const BoardGraphic& g = board.drawings.at(item.index);
      if (g.owner.kind == ArtOwner::Kind::Part)
        return board.part_phrase(g.owner.index) + "'s copper graphic";
      return "the copper graphic `" + drawing_owner_id(board, g) + "`";
    }
  }
}

std::string limit_phrase(const DrcContext& context, bool recommended, Coord minimum,
                         Coord recommendation) {
  const std::string fab = process_label(context.board->process);
  if (recommended)
    return "Korvane recommends " + format_mm(recommendation) + " for " + fab + " (its minimum is " +
           format_mm(minimum) + ")";
  return fab + " needs at least " + format_mm(minimum);
}

std::optional<std::string> rule_source(const BuiltBoard& board, std::string_view rule) {
  const kv_fabs::ProcessRef ref = board.process.process;
  if (ref.profile == nullptr || ref.process == nullptr) return std::nullopt;
  const kv_fabs::Cited* cited = kv_fabs::rule(ref, rule, board.process.options);
  if (cited == nullptr) return std::nullopt;
  const kv_fabs::Source* source = ref.source(cited->source);
  if (source == nullptr) return std::nullopt;
  return source->url;
}

std::string process_id(const BuiltBoard& board) {
  const kv_fabs::ProcessRef ref = board.process.process;
  // Process ids already carry their profile's id ("jlcpcb/2-layer"), as profiles name them.
  if (ref.process != nullptr) return ref.process->id;
  return board.process.unknown_process.value_or("");
}

// ---- fingerprints ----

namespace {

void hash_rules(KeyHasher& h, const BoardRules& r) {
  for (Coord v : {r.clearance,
                  r.track_width,
                  r.via_drill,
                  r.via_diameter,
                  r.via_annular_ring,
                  r.annular_ring,
                  r.drill,
                  r.max_drill,
                  r.npth_drill,
                  r.slot_width,
                  r.npth_slot_width,
                  r.hole_to_hole,
                  r.via_to_via,
                  r.hole_clearance,
                  r.pth_hole_clearance,
                  r.pad_to_pad,
                  r.edge_clearance,
                  r.silk_width,
                  r.silk_text_height,
                  r.silk_clearance,
                  r.mask_web,
                  r.mask_expansion,
                  r.mask_to_trace})
    h.i64(v);
  h.opt_i64(r.inner_hole_clearance);
  h.opt_i64(r.inner_pth_clearance);
}

void hash_names(KeyHasher& h, const BuiltBoard& board, const std::vector<std::size_t>& nets) {
  h.u64(nets.size());
  for (std::size_t n : nets) h.text(n < board.nets.size() ? board.nets[n].name : "");
}

void hash_box(KeyHasher& h, const std::optional<Rect>& box) {
  h.u8(box ? 1 : 0);
  if (!box) return;
  h.i64(box->min_x);
  h.i64(box->min_y);
  h.i64(box->max_x);
  h.i64(box->max_y);
}

std::optional<Rect> mark_box(const BoardGraphic& g) {
  const Coord grow = (g.width + 1) / 2;
  if (const auto* line = std::get_if<BoardGraphic::Line>(&g.shape))
    return Rect::from_corners(line->a, line->b).inflate(grow);
  if (const auto* arc = std::get_if<kv_geom::CircularArc>(&g.shape))
    return arc->bounds().inflate(grow);
  return std::get<PolygonSet>(g.shape).bounds();
}

std::uint64_t rules_fingerprint(const BuiltBoard& board) {
  KeyHasher h;
  h.text(process_id(board));
  hash_rules(h, board.minimum);
  hash_rules(h, board.recommended);
  h.u64(board.classes.size());
  BoardNetClass::hash_into(board.classes, h);
  h.u64(board.copper_layers.size());
  h.u64(board.zones.size());
  for (const BoardZone& z : board.zones) h.i64(z.clearance);
  h.u64(board.nets.size());
  for (const BoardNet& n : board.nets) h.u64(n.net_class);
  for (const IsolationBarrier& b : board.barriers) {
    hash_names(h, board, b.field);
    hash_names(h, board, b.logic);
    h.i64(b.gap);
    h.u64(b.parts.size());
    for (std::size_t p : b.parts) h.text(p < board.parts.size() ? board.parts[p].id : "");
  }
  return h.finish();
}

void hash_hole(KeyHasher& h, const BoardHole& hole) {
  if (hole.shape == BoardHole::Shape::Slot && hole.start != hole.end) {
    h.u8(1);
    h.point(hole.start);
    h.point(hole.end);
  } else {
    h.u8(0);
    h.point(hole.shape == BoardHole::Shape::Slot ? hole.start : hole.centre);
  }
  h.i64(hole.diameter);
}

std::uint64_t pad_fingerprint(const BuiltBoard& board, std::size_t i) {
  const BoardPad& pad = board.pads[i];
  KeyHasher h;
  pad.stroke.hash_into(h);
  h.i64(pad.stroke.width);
  h.u64(pad.layers.size());
  for (CopperCode l : pad.layers) h.u64(l);
  h.u64(pad.mask.size());
  for (std::uint8_t s : pad.mask) h.u64(s);
  pad.shape.hash_into(h);
  h.i64(pad.mask_margin);
  const bool known_part = pad.part < board.parts.size();
  h.u8(known_part && board.parts[pad.part].placed ? 1 : 0);
  const auto net = net_name(board, pad.net);
  h.u64(net ? 1 : 0);
  if (net) h.text(*net);
  h.u64(pad.hole ? 1 : 0);
  if (pad.hole) hash_hole(h, *pad.hole);
  // Messages name the pad by its part's designator, so a renamed part changes its pads.
  h.text(known_part ? board.parts[pad.part].designator : "");
  // The pad function decides which rule holds two pads apart.
  h.u64(static_cast<std::uint64_t>(pad.function.kind));
  return h.finish();
}

std::uint64_t track_fingerprint(const BuiltBoard& board, const BoardTrack& t) {
  KeyHasher h;
  h.u64(t.layer);
  h.i64(t.width);
  h.text(t.net < board.nets.size() ? board.nets[t.net].name : "");
  for (const TrackPiece& piece : t.pieces) {
    if (const auto* line = std::get_if<TrackPiece::Line>(&piece.piece)) {
      h.point(line->a);
      h.point(line->b);
      hash_box(h, Rect::from_corners(line->a, line->b));
    } else {
      const auto& arc = std::get<kv_geom::CircularArc>(piece.piece);
      h.point(arc.start);
      h.point(arc.end);
      h.point(arc.center);
      hash_box(h, arc.bounds());
    }
  }
  return h.finish();
}

}  // namespace

std::map<std::string, std::uint64_t> drc_fingerprints(const BuiltBoard& board,
                                                      const std::vector<ZoneFill>* fills) {
  // Entries in the order they are given; a later entry of a key replaces an earlier one.
  using Entry = std::pair<std::string, std::uint64_t>;
  std::vector<Entry> entries;
  entries.emplace_back("b:rules", rules_fingerprint(board));
  // Pads, tracks and vias hash on the pool, each into its own slot.
  const std::size_t pads = entries.size(), tracks = pads + board.pads.size(),
                    vias = tracks + board.tracks.size(), items = vias + board.vias.size();
  entries.resize(items);
  tbb::parallel_for(std::size_t{0}, items - pads, [&](std::size_t k) {
    const std::size_t at = pads + k;
    if (at < tracks) {
      entries[at] = {"p:" + board.pad_ref(k), pad_fingerprint(board, k)};
    } else if (at < vias) {
      const BoardTrack& t = board.tracks[at - tracks];
      entries[at] = {"t:" + t.id, track_fingerprint(board, t)};
    } else {
      const BoardVia& v = board.vias[at - vias];
      KeyHasher h;
      h.point(v.position);
      h.i64(v.diameter);
      h.i64(v.drill);
      h.text(v.net < board.nets.size() ? board.nets[v.net].name : "");
      entries[at] = {"v:" + v.id, h.finish()};
    }
  });
  if (fills != nullptr) {
    for (const ZoneFill& f : *fills) {
      if (f.zone >= board.zones.size()) continue;
      entries.emplace_back("z:" + board.zones[f.zone].id + ":" + std::string(layer_text(f.layer)),
                           f.fingerprint);
    }
  }
  std::map<std::string, std::vector<std::size_t>> owners;
  for (std::size_t i = 0; i < board.drawings.size(); ++i)
    owners[drawing_owner_id(board, board.drawings[i])].push_back(i);
  for (const auto& [owner, marks] : owners) {
    KeyHasher h;
    for (std::size_t i : marks) {
      const BoardGraphic& g = board.drawings[i];
      h.u8(g.layer.kind);
      h.u8(g.layer.index);
      hash_box(h, mark_box(g));
      // A part's copper graphic is named by the part's designator in messages.
      if (g.owner.kind == ArtOwner::Kind::Part) h.text(board.parts[g.owner.index].designator);
    }
    entries.emplace_back("m:" + owner, h.finish());
  }
  for (const BoardPart& p : board.parts) {
    KeyHasher h;
    h.u64(p.courtyard.size());
    for (Point q : p.courtyard) h.point(q);
    h.u8(p.placed ? 1 : 0);
    h.u64(p.bottom ? 1 : 0);
    h.point(p.position);
    hash_box(h, p.bounds);
    entries.emplace_back("c:" + p.id, h.finish());
  }
  // Sorted by key, a key's last entry last, the map fills from its end in one pass.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  tbb::parallel_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (const auto c = entries[a].first.compare(entries[b].first); c != 0) return c < 0;
    return a < b;
  });
  std::map<std::string, std::uint64_t> map;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + 1 < order.size() && entries[order[k + 1]].first == entries[order[k]].first) continue;
    Entry& e = entries[order[k]];
    map.emplace_hint(map.end(), std::move(e.first), e.second);
  }
  return map;
}

// ---- the stage ----

DrcFamilies default_families() {
  DrcFamilies f;
  f.copper = [](const DrcContext& c, FindingList& out) { return drc_copper(c, out); };
  // The six families run as parallel arms of the stage.
  f.sizes = [](const DrcContext& c, FindingList& out) { return drc_sizes(c, out); };
  f.impedance = [](const DrcContext& c, FindingList& out) { drc_impedance(c, out); };
  f.silk = [](const DrcContext& c, FindingList& out) { return drc_silk(c, out); };
  f.parts = drc_parts;
  f.nets = [](const DrcContext& c, const Connectivity& n, FindingList& out) {
    drc_nets(c, n, out);
  };
  return f;
}

namespace {

using SequentialLists = std::vector<FindingList>;  // sizes, impedance, parts, nets

std::expected<SequentialLists, BoardError> drc_sequential_arm(const DrcContext& context,
                                                              const DrcOptions& options,
                                                              const Connectivity& connectivity,
                                                              const DrcFamilies& families) {
  SequentialLists lists(4);
  if (auto r = families.sizes(context, lists[0]); !r) return std::unexpected(r.error());
  families.impedance(context, lists[1]);
  if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed))
    return std::unexpected(BoardError{FillCancelled{}});
  if (auto r = families.parts(context, lists[2]); !r) return std::unexpected(r.error());
  if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed))
    return std::unexpected(BoardError{FillCancelled{}});
  families.nets(context, connectivity, lists[3]);
  // The net checks stop early when cancelled, so their lists are not to be trusted then.
  if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed))
    return std::unexpected(BoardError{FillCancelled{}});
  return lists;
}

}  // namespace

std::expected<StageResult, BoardError> drc_run_families(const DrcContext& context,
                                                        const DrcOptions& options,
                                                        const Connectivity& connectivity,
                                                        const DrcFamilies& families) {
  std::optional<std::expected<std::pair<std::uint64_t, FindingList>, BoardError>> copper;
  std::optional<std::expected<FindingList, BoardError>> silk;
  std::optional<std::expected<SequentialLists, BoardError>> sequential;
  // Both arms of each join run to their end; the outcome is decided afterwards.
  tbb::parallel_invoke(
      [&] {
        FindingList list;
        auto count = families.copper(context, list);
        if (count)
          copper.emplace(std::pair{*count, std::move(list)});
        else
          copper.emplace(std::unexpected(count.error()));
      },
      [&] {
        tbb::parallel_invoke(
            [&] {
              FindingList list;
              auto done = families.silk(context, list);
              if (done)
                silk.emplace(std::move(list));
              else
                silk.emplace(std::unexpected(done.error()));
            },
            [&] {
              sequential.emplace(drc_sequential_arm(context, options, connectivity, families));
            });
      });
  if (!*copper) return std::unexpected((*copper).error());
  if (!*sequential) return std::unexpected((*sequential).error());
  if (!*silk) return std::unexpected((*silk).error());
  StageResult result;
  result.pairs = (*copper)->first;
  result.lists.reserve(6);
  result.lists.push_back(std::move((*copper)->second));
  result.lists.push_back(std::move((**sequential)[0]));
  result.lists.push_back(std::move((**sequential)[1]));
  result.lists.push_back(std::move(**silk));
  result.lists.push_back(std::move((**sequential)[2]));
  result.lists.push_back(std::move((**sequential)[3]));
  return result;
}

// ---- the driver ----

std::expected<DrcReport, BoardError> run_drc(const BuiltBoard& board,
                                             const std::vector<ZoneFill>* fills,
                                             const Connectivity& connectivity,
                                             const DrcOptions& options) {
  return run_drc(board, fills, connectivity, options, default_families());
}

std::expected<DrcReport, BoardError> run_drc(const BuiltBoard& board,
                                             const std::vector<ZoneFill>* fills,
                                             const Connectivity& connectivity,
                                             const DrcOptions& options,
                                             const DrcFamilies& families) {
  DrcReport report;
  report.fingerprints = drc_fingerprints(board, fills);
  const DrcReport* previous = options.previous;
  bool incremental = false;
  if (previous != nullptr) {
    const auto now = report.fingerprints.find("b:rules");
    const auto then = previous->fingerprints.find("b:rules");
    const bool now_has = now != report.fingerprints.end();
    const bool then_has = then != previous->fingerprints.end();
    incremental = now_has == then_has && (!now_has || now->second == then->second);
  }
  std::unordered_set<std::string> changed;
  if (incremental) {
    // Both maps are in key order: one walk finds new, changed and vanished keys.
    auto now = report.fingerprints.begin();
    auto then = previous->fingerprints.begin();
    const auto now_end = report.fingerprints.end();
    const auto then_end = previous->fingerprints.end();
    while (now != now_end || then != then_end) {
      if (then == then_end || (now != now_end && now->first < then->first)) {
        changed.insert(now->first);
        ++now;
      } else if (now == now_end || then->first < now->first) {
        changed.insert(then->first);
        ++then;
      } else {
        if (now->second != then->second) changed.insert(now->first);
        ++now;
        ++then;
      }
    }
  }
  DrcContext context{&board, fills, incremental ? &changed : nullptr, options.cancel};
  auto stage = drc_run_families(context, options, connectivity, families);
  if (!stage) return std::unexpected(std::move(stage.error()));

  // Every finding by address: the stage's lists in order, then the carried ones; each is
  // moved or copied once, into its sorted place.
  struct Ref {
    DrcFinding* own = nullptr;            // from this run, moved
    const DrcFinding* carried = nullptr;  // from the previous report, copied
    const DrcFinding& finding() const { return own != nullptr ? *own : *carried; }
  };
  std::vector<Ref> refs;
  std::size_t total = 0;
  for (const FindingList& list : stage->lists) total += list.size();
  refs.reserve(total);
  for (FindingList& list : stage->lists)
    for (DrcFinding& f : list) refs.push_back({&f, nullptr});
  if (incremental) {
    static constexpr std::string_view PAIR_RULES[] = {"short", "clearance", "isolation",
                                                      "hole-to-hole", "hole-clearance"};
    // Only pair findings are carried over, so only their ids can be found again.
    std::unordered_set<std::string_view> found;
    for (const Ref& r : refs)
      if (std::find(std::begin(PAIR_RULES), std::end(PAIR_RULES), r.own->rule) !=
          std::end(PAIR_RULES))
        found.insert(r.own->id);
    for (const DrcFinding& f : previous->findings) {
      if (std::find(std::begin(PAIR_RULES), std::end(PAIR_RULES), f.rule) == std::end(PAIR_RULES))
        continue;
      const bool touched = std::any_of(f.places.begin(), f.places.end(),
                                       [&](const DrcPlace& p) { return changed.contains(p.key); });
      if (touched || found.contains(f.id)) continue;
      refs.push_back({nullptr, &f});
    }
  }
  struct SortKey {
    Severity severity;
    std::string_view rule;
    std::string_view id;
    std::size_t index;
  };
  std::vector<SortKey> keys(refs.size());
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const DrcFinding& f = refs[i].finding();
    keys[i] = {f.severity, f.rule, f.id, i};
  }
  // The first finding of each id, as `dedup_findings_by_id` keeps it: by id, then position.
  tbb::parallel_sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
    if (const auto c = a.id.compare(b.id); c != 0) return c < 0;
    return a.index < b.index;
  });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < keys.size(); ++k)
    if (k == 0 || keys[k].id != keys[k - 1].id) keys[kept++] = keys[k];
  keys.resize(kept);
  // No two findings share an id now, so severity, rule and id order them totally and any
  // sort gives the stable sort's order. The keys are in id order already: a stable sort
  // by severity and rule keeps it within each rule.
  std::stable_sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
    if (a.severity != b.severity) return a.severity < b.severity;
    return a.rule < b.rule;
  });
  const auto waivers = waiver_map(options.waivers);
  std::vector<DrcFinding> findings(keys.size());
  tbb::parallel_for(std::size_t{0}, keys.size(), [&](std::size_t k) {
    const Ref& r = refs[keys[k].index];
    DrcFinding& f = findings[k];
    if (r.own != nullptr)
      f = std::move(*r.own);
    else
      f = *r.carried;
    const auto it = waivers.find(f.id);
    if (it != waivers.end())
      f.waived = it->second;
    else
      f.waived.reset();
  });
  for (const DrcFinding& f : findings) {
    if (f.waived) {
      ++report.waived;
      continue;
    }
    if (f.severity == Severity::error) ++report.errors;
    if (f.severity == Severity::warning) ++report.warnings;
    if (f.severity == Severity::info) ++report.notes;
  }
  if (incremental) report.changed_keys = changed.size();
  report.process = process_id(board);
  report.pairs = stage->pairs;
  report.findings = std::move(findings);
  return report;
}

}  // namespace kv_board
