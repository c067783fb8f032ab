#include "kv-fab/netlist.hpp"

#include <algorithm>
#include <compare>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "kv-board/connectivity.hpp"
#include "kv-board/copper.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-geom/triangulate.hpp"

namespace kv_fab {

namespace {

using kv_board::BoardPad;
using kv_board::BuiltBoard;
using kv_gerber::TestPoint;
using kv_geom::Coord;
using kv_geom::Point;
using kv_geom::PolygonSet;

constexpr kv_geom::ArcTolerance OUTLINE_TOLERANCE{1'000, false};
constexpr std::size_t DESIGNATOR_LIMIT = 6;
constexpr std::size_t PIN_LIMIT = 4;
constexpr std::string_view BASE36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  return out;
}

std::int64_t saturating_neg(std::int64_t a) {
  return a == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                       : -a;
}

// Longer than the field, or a byte the field can't carry as itself (a blank, a
// control character, any byte of a non-ASCII character).
bool needs_alias(std::string_view text, std::size_t limit) {
  if (text.size() > limit) return true;
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 33 || b > 126;
  });
}

std::string base36(std::uint64_t value, std::size_t digits) {
  std::string out(digits, '0');
  for (std::size_t i = digits; i-- > 0;) {
    out[i] = BASE36[value % 36];
    value /= 36;
  }
  return out;
}

// Aliases "{letter}{digits base-36 digits}" for the texts that need one, in byte
// order; one counter raised before every try, values already taken skipped.
std::map<std::string, std::string> make_aliases(const std::set<std::string>& texts,
                                                std::size_t limit, char letter,
                                                std::size_t digits) {
  std::map<std::string, std::string> out;
  std::uint64_t counter = 0;
  std::uint64_t top = 1;
  for (std::size_t i = 0; i < digits; ++i) top *= 36;
  for (const std::string& text : texts) {
    if (text.empty() || !needs_alias(text, limit)) continue;
    // With every value used up the text stays as it is, and the writer refuses it.
    while (++counter < top) {
      std::string alias = letter + base36(counter, digits);
      if (texts.contains(alias)) continue;
      out.emplace(text, std::move(alias));
      break;
    }
  }
  return out;
}

bool pad_kept(const BuiltBoard& board, const BoardPad& pad) {
  return pad.part < board.parts.size() && board.parts[pad.part].placed && !pad.layers.empty();
}

std::uint32_t access_layer(const BuiltBoard& board, const BoardPad& pad) {
  for (std::size_t i = 0; i < board.copper_layers.size(); ++i)
    if (pad.on_layer(board.copper_layers[i])) return static_cast<std::uint32_t>(i + 1);
  return 1;
}

// The package drills this pad's hole non-plated: its own non-plated hole, or any
// pad hole of a one-layer board.
bool drilled_unplated(const BuiltBoard& board, const BoardPad& pad) {
  return pad.hole && (!pad.hole->plated || board.copper_layers.size() == 1);
}

std::optional<Point> interior_of(const PolygonSet& set) {
  auto point = kv_geom::interior_point(set);
  if (!point || !*point) return std::nullopt;
  return **point;
}

// The pad's centre when it lies on its copper, else a point inside the copper;
// for a pad drilled non-plated, a point of the copper left around the hole (the
// copper check cuts that hole out, so the centre would be off copper).
Point probe_point(const BuiltBoard& board, const BoardPad& pad) {
  // Every built-in shape is symmetric about its centre, which therefore lies on
  // its copper: only a custom outline or a hole in the middle needs the outline.
  if (!std::holds_alternative<kv_board::BoardPadShape::Custom>(pad.shape.shape) &&
      !drilled_unplated(board, pad))
    return pad.position;
  auto outline = pad.copper_polygons(OUTLINE_TOLERANCE);
  if (!outline) return pad.position;
  const bool on_copper = outline->contains(pad.position);
  PolygonSet copper = PolygonSet::from_contour(std::move(*outline));
  if (drilled_unplated(board, pad)) {
    auto hole = kv_board::hole_stroke(*pad.hole).outline(0, OUTLINE_TOLERANCE);
    if (hole) {
      auto rest = kv_geom::difference(copper, *hole);
      if (rest && !rest->polygons.empty())
        if (auto p = interior_of(*rest)) return *p;
    }
  }
  if (on_copper) return pad.position;
  if (auto p = interior_of(copper)) return *p;
  return pad.position;
}

TestPoint pad_point(const BuiltBoard& board, const BoardPad& pad) {
  TestPoint p;
  if (pad.net && *pad.net < board.nets.size()) p.net = board.nets[*pad.net].name;
  p.designator = part_label(board, pad.part);
  p.pin = pad.number;
  if (!(pad.hole && pad.hole->plated)) p.access = access_layer(board, pad);
  if (pad.hole) p.hole = kv_gerber::TestHole{pad.hole->diameter, pad.hole->plated};
  const Point at = probe_point(board, pad);
  p.x = at.x;
  p.y = at.y;
  const auto [hx, hy] = pad.shape.half_extents();
  p.size_x = 2 * hx;
  p.size_y = std::holds_alternative<kv_board::BoardPadShape::Circle>(pad.shape.shape) ? 0 : 2 * hy;
  p.rotation = pad.rotation;
  p.top_mask_open = std::find(pad.mask.begin(), pad.mask.end(), 0) != pad.mask.end();
  p.bottom_mask_open = std::find(pad.mask.begin(), pad.mask.end(), 1) != pad.mask.end();
  return p;
}

// The board opens no solder mask over vias: both sides covered.
TestPoint via_point(const BuiltBoard& board, const kv_board::BoardVia& via) {
  TestPoint p;
  if (via.net < board.nets.size()) p.net = board.nets[via.net].name;
  p.designator = "VIA";
  p.hole = kv_gerber::TestHole{via.drill, true};
  p.x = via.position.x;
  p.y = via.position.y;
  p.size_x = via.diameter;
  p.mid_point = true;
  return p;
}

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// A written name's first 16 bytes as two big-endian words (short names padded
// with zero bytes): comparing the words orders most names without reading
// their bytes again; equal words fall back on the texts.
struct NameKey {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::size_t index = 0;
};

std::uint64_t big_endian_word(std::string_view text, std::size_t from) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t at = from + i;
    const std::uint64_t byte = at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
    word = (word << 8) | byte;
  }
  return word;
}

NameKey name_key(std::string_view text, std::size_t index) {
  return {big_endian_word(text, 0), big_endian_word(text, 8), index};
}

// Byte order of the names, as std::string compares them.
bool name_less(const NameKey& a, const NameKey& b, const std::vector<std::string>& names) {
  if (a.head != b.head) return a.head < b.head;
  if (a.tail != b.tail) return a.tail < b.tail;
  const std::string& x = names[a.index];
  const std::string& y = names[b.index];
  // Equal words: for names of at most 16 bytes the shorter is the other's
  // prefix up to zero bytes, and comes first.
  if (x.size() <= 16 && y.size() <= 16) return x.size() < y.size();
  return x < y;
}

std::string with_copy(std::string name, const BoardCopy& copy, std::size_t copies) {
  if (copies < 2) return name;
  name += '_';
  name += std::to_string(copy.number);
  return name;
}

std::string net_name(std::string_view net, const BoardCopy& copy, std::size_t copies) {
  if (copies < 2 || net.empty()) return std::string(net);
  return "Board_" + std::to_string(copy.number) + "-" + std::string(net);
}

}  // namespace

std::string part_label(const BuiltBoard& board, std::size_t part) {
  if (part >= board.parts.size()) return {};
  const auto& p = board.parts[part];
  return p.designator.empty() ? p.id : p.designator;
}

std::string pad_key(const BuiltBoard& board, std::size_t pad) {
  const BoardPad& p = board.pads[pad];
  std::string key = part_label(board, p.part);
  if (!p.number.empty()) {
    key += '-';
    key += p.number;
  }
  return key;
}

void union_sets(std::vector<std::size_t>& parent, std::size_t a, std::size_t b) {
  const std::size_t ra = find_root(parent, a);
  const std::size_t rb = find_root(parent, b);
  if (ra == rb) return;
  if (ra < rb)
    parent[rb] = ra;
  else
    parent[ra] = rb;
}

BoardCopy single_board_copy(const BuiltBoard& board) {
  BoardCopy copy;
  if (auto box = board.area.bounds()) {
    copy.offset_x = saturating_neg(box->min_x);
    copy.offset_y = saturating_neg(box->min_y);
  }
  return copy;
}

FabNetlist build_fab_netlist(const BuiltBoard& board, const std::vector<kv_board::ZoneFill>* fills,
                             std::string_view job, std::span<const BoardCopy> copies) {
  FabNetlist out;
  out.job = std::string(job);

  // 1. Base points in board coordinates: kept pads, then vias. They are built
  // where the first copy's points go, and the other copies are made from them.
  std::vector<std::size_t> kept;
  std::vector<TestPoint>& base = out.points;
  base.reserve((board.pads.size() + board.vias.size()) * std::max<std::size_t>(copies.size(), 1));
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    if (!pad_kept(board, board.pads[i])) continue;
    kept.push_back(i);
    base.push_back(pad_point(board, board.pads[i]));
  }
  for (const auto& via : board.vias) base.push_back(via_point(board, via));

  std::vector<std::string> keys;
  keys.reserve(kept.size());
  for (std::size_t i : kept) keys.push_back(pad_key(board, i));

  // 2. Connected pieces: islands joined where one part's pads share a number.
  const kv_board::Connectivity connectivity = kv_board::board_copper_islands(board, fills);
  std::vector<std::size_t> parent(connectivity.islands.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  std::unordered_map<std::string_view, std::size_t> first_island;
  first_island.reserve(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::size_t pad = kept[k];
    if (pad >= connectivity.pad_islands.size() || !connectivity.pad_islands[pad]) continue;
    if (board.pads[pad].number.empty()) continue;
    const std::size_t island = *connectivity.pad_islands[pad];
    auto [it, inserted] = first_island.emplace(keys[k], island);
    if (!inserted) union_sets(parent, it->second, island);
  }
  // Each root's pads (places in `kept`, in order) as one flat list, and its vias.
  std::vector<std::size_t> pad_root(kept.size(), parent.size());
  std::vector<std::size_t> member_start(parent.size() + 1, 0);
  std::vector<std::uint64_t> root_vias(parent.size(), 0);
  std::vector<bool> root_used(parent.size(), false);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::size_t pad = kept[k];
    if (pad >= connectivity.pad_islands.size() || !connectivity.pad_islands[pad]) continue;
    const std::size_t root = find_root(parent, *connectivity.pad_islands[pad]);
    pad_root[k] = root;
    ++member_start[root + 1];
    root_used[root] = true;
  }
  for (std::size_t island : connectivity.via_islands) {
    const std::size_t root = find_root(parent, island);
    ++root_vias[root];
    root_used[root] = true;
  }
  for (std::size_t r = 0; r < parent.size(); ++r) member_start[r + 1] += member_start[r];
  std::vector<std::size_t> members(member_start.back());
  {
    std::vector<std::size_t> fill(member_start.begin(), member_start.end() - 1);
    for (std::size_t k = 0; k < kept.size(); ++k)
      if (pad_root[k] < parent.size()) members[fill[pad_root[k]]++] = k;
  }
  // The used roots by net name: gathered by net first, so each name is looked up
  // once per net rather than once per piece.
  std::vector<std::vector<std::size_t>> roots_by_net(board.nets.size() + 1);
  for (std::size_t root = 0; root < parent.size(); ++root) {
    if (!root_used[root]) continue;
    const std::size_t net = connectivity.islands[root].net;
    roots_by_net[std::min(net, board.nets.size())].push_back(root);
  }
  std::map<std::string_view, std::vector<std::size_t>> base_nets;
  for (std::size_t net = 0; net < roots_by_net.size(); ++net) {
    if (roots_by_net[net].empty()) continue;
    const std::string_view name =
        net < board.nets.size() ? std::string_view(board.nets[net].name) : std::string_view();
    auto& roots = base_nets[name];
    if (roots.empty())
      roots = std::move(roots_by_net[net]);
    else
      roots.insert(roots.end(), roots_by_net[net].begin(), roots_by_net[net].end());
  }

  // 3. Aliases of the written designators and of pad numbers too long for the file.
  const std::size_t count = copies.size();
  std::set<std::string> designators;
  {
    std::vector<bool> part_kept(board.parts.size(), false);
    for (std::size_t pad : kept) part_kept[board.pads[pad].part] = true;
    for (const BoardCopy& copy : copies)
      for (std::size_t part = 0; part < part_kept.size(); ++part)
        if (part_kept[part]) designators.insert(with_copy(part_label(board, part), copy, count));
  }
  out.aliases = make_aliases(designators, DESIGNATOR_LIMIT, 'Z', 5);
  // Most boards have no pad number over the field: the set of numbers is built
  // only when one needs an alias.
  if (std::any_of(kept.begin(), kept.end(), [&](std::size_t pad) {
        return needs_alias(board.pads[pad].number, PIN_LIMIT);
      })) {
    std::set<std::string> numbers;
    for (std::size_t pad : kept) numbers.insert(board.pads[pad].number);
    out.pin_aliases = make_aliases(numbers, PIN_LIMIT, 'P', 3);
  }
  if (!out.pin_aliases.empty())
    for (std::size_t k = 0; k < kept.size(); ++k)
      if (auto it = out.pin_aliases.find(base[k].pin); it != out.pin_aliases.end())
        base[k].pin = it->second;

  // 4. Copies: shifted, suffixed, aliased, the groups renamed and sorted again.
  const std::size_t points = base.size();
  out.pin_keys.reserve(kept.size() * count);
  std::vector<std::string> written(kept.size());
  // Per copy, the written designator of each part (of the parts with kept pads).
  std::vector<std::vector<std::string>> copy_designators(
      count, std::vector<std::string>(board.parts.size()));
  // Each copy's distinct written names in byte order, one run per copy.
  std::vector<std::string> all_names;
  all_names.reserve(kept.size() * count);
  std::vector<std::size_t> runs;
  std::vector<NameKey> order(kept.size());
  std::vector<std::uint32_t> rank(kept.size());
  std::vector<std::uint32_t> flat;
  std::vector<std::size_t> starts;
  std::vector<std::size_t> by_order;
  for (std::size_t c = 0; c < count; ++c) {
    const BoardCopy& copy = copies[c];
    const bool last = c + 1 == count;
    std::vector<std::string>& designators = copy_designators[c];
    for (std::size_t k = 0; k < kept.size(); ++k) {
      // Pads of one part follow each other: its designator is worked out once.
      const std::size_t part = board.pads[kept[k]].part;
      if (k == 0 || part != board.pads[kept[k - 1]].part) {
        std::string designator = with_copy(base[k].designator, copy, count);
        if (auto it = out.aliases.find(designator); it != out.aliases.end())
          designator = it->second;
        designators[part] = std::move(designator);
      }
      std::string& name = written[k];
      name = designators[part];
      if (!base[k].pin.empty()) {
        name += '-';
        name += base[k].pin;
      }
      if (last)
        out.pin_keys.insert_or_assign(name, std::move(keys[k]));
      else
        out.pin_keys.insert_or_assign(name, keys[k]);
    }

    // The copy's names sorted once; equal names share a rank, so ranks order
    // the groups' names exactly as the names themselves do.
    for (std::size_t k = 0; k < kept.size(); ++k) order[k] = name_key(written[k], k);
    std::sort(order.begin(), order.end(),
              [&](const NameKey& a, const NameKey& b) { return name_less(a, b, written); });
    const std::size_t run_start = all_names.size();
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::size_t k = order[i].index;
      if (i == 0 || written[k] != all_names.back()) all_names.push_back(written[k]);
      rank[k] = static_cast<std::uint32_t>(all_names.size() - run_start - 1);
    }
    runs.push_back(all_names.size());
    const auto name_of = [&](std::uint32_t r) -> const std::string& {
      return all_names[run_start + r];
    };

    for (const auto& [net, groups] : base_nets) {
      flat.clear();
      starts.assign(1, 0);
      for (std::size_t root : groups) {
        for (std::size_t m = member_start[root]; m < member_start[root + 1]; ++m)
          flat.push_back(rank[members[m]]);
        std::sort(flat.begin() + std::ptrdiff_t(starts.back()), flat.end());
        starts.push_back(flat.size());
      }
      const auto ranks_of = [&](std::size_t g) {
        return std::span(flat).subspan(starts[g], starts[g + 1] - starts[g]);
      };
      by_order.resize(groups.size());
      for (std::size_t g = 0; g < groups.size(); ++g) by_order[g] = g;
      std::sort(by_order.begin(), by_order.end(), [&](std::size_t a, std::size_t b) {
        const auto ra = ranks_of(a);
        const auto rb = ranks_of(b);
        const auto c = std::lexicographical_compare_three_way(ra.begin(), ra.end(), rb.begin(),
                                                              rb.end());
        if (c != 0) return c < 0;
        return root_vias[groups[a]] < root_vias[groups[b]];
      });
      std::vector<NetGroup> renamed;
      renamed.reserve(groups.size());
      for (std::size_t g : by_order) {
        NetGroup& group = renamed.emplace_back();
        group.vias = root_vias[groups[g]];
        group.names.reserve(starts[g + 1] - starts[g]);
        for (std::uint32_t r : ranks_of(g)) group.names.push_back(name_of(r));
      }
      out.nets[net_name(net, copy, count)] = std::move(renamed);
    }
  }
  // The points: the later copies made from the base points, then the base
  // points made the first copy's in place.
  const auto place = [&](TestPoint& p, std::size_t i, std::size_t c) {
    p.x = saturating_add(p.x, copies[c].offset_x);
    p.y = saturating_add(p.y, copies[c].offset_y);
    if (count >= 2) p.net = net_name(p.net, copies[c], count);
    if (i < kept.size()) p.designator = copy_designators[c][board.pads[kept[i]].part];
  };
  for (std::size_t c = 1; c < count; ++c)
    for (std::size_t i = 0; i < points; ++i) place(out.points.emplace_back(base[i]), i, c);
  if (count > 0)
    for (std::size_t i = 0; i < points; ++i) place(out.points[i], i, 0);
  else
    out.points.clear();
  // The runs merged into one list in byte order, then into the set at its end each time.
  for (std::size_t r = 1; r < runs.size(); ++r)
    std::inplace_merge(all_names.begin(), all_names.begin() + std::ptrdiff_t(runs[r - 1]),
                       all_names.begin() + std::ptrdiff_t(runs[r]));
  all_names.erase(std::unique(all_names.begin(), all_names.end()), all_names.end());
  for (std::string& name : all_names)
    out.written_names.emplace_hint(out.written_names.end(), std::move(name));
  return out;
}

PadKeyIndex pad_key_index(const BuiltBoard& board) {
  PadKeyIndex index;
  for (std::size_t i = 0; i < board.pads.size(); ++i)
    if (pad_kept(board, board.pads[i])) index[pad_key(board, i)].push_back(i);
  return index;
}

bool pads_form_one_piece(const BuiltBoard& board, std::span<const std::string> keys) {
  return pads_form_one_piece(board, pad_key_index(board), keys);
}

bool pads_form_one_piece(const BuiltBoard& board, const PadKeyIndex& index, std::span<const std::string> keys) {
  std::vector<std::size_t> pads;
  std::vector<bool> matched(keys.size(), false);
  for (std::size_t k = 0; k < keys.size(); ++k)
    if (const auto found = index.find(keys[k]); found != index.end()) {
      matched[k] = true;
      pads.insert(pads.end(), found->second.begin(), found->second.end());
    }
  std::sort(pads.begin(), pads.end());
  pads.erase(std::unique(pads.begin(), pads.end()), pads.end());
  if (pads.size() < 2) return false;
  if (std::find(matched.begin(), matched.end(), false) != matched.end()) return false;
  std::vector<std::size_t> parent(pads.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  for (std::size_t i = 0; i < pads.size(); ++i) {
    const BoardPad& a = board.pads[pads[i]];
    for (std::size_t j = i + 1; j < pads.size(); ++j) {
      const BoardPad& b = board.pads[pads[j]];
      const bool shared = std::any_of(a.layers.begin(), a.layers.end(),
                                      [&](kv_board::CopperCode l) { return b.on_layer(l); });
      if (shared && kv_board::Stroke::touches(a.stroke, b.stroke)) union_sets(parent, i, j);
    }
  }
  const std::size_t first = find_root(parent, 0);
  for (std::size_t i = 1; i < parent.size(); ++i)
    if (find_root(parent, i) != first) return false;
  return true;
}

std::string display_point_name(const FabNetlist& netlist, std::string_view name) {
  const std::size_t dash = name.find('-');
  const std::string_view head = name.substr(0, dash);
  std::string designator(head);
  for (const auto& [text, alias] : netlist.aliases)
    if (alias == head) {
      designator = text;
      break;
    }
  if (dash == std::string_view::npos) return designator;
  const std::string_view rest = name.substr(dash + 1);
  std::string pin(rest);
  for (const auto& [text, alias] : netlist.pin_aliases)
    if (alias == rest) {
      pin = text;
      break;
    }
  return designator + "-" + pin;
}

std::vector<PadRow> netlist_pad_rows(const BuiltBoard& board, std::size_t begin,
                                     std::size_t end) {
  std::vector<PadRow> rows;
  end = std::min(end, board.pads.size());
  for (std::size_t i = begin; i < end; ++i) {
    if (!pad_kept(board, board.pads[i])) continue;
    rows.push_back({pad_key(board, i), part_label(board, board.pads[i].part), board.pads[i].number});
  }
  return rows;
}

std::vector<std::size_t> named_pads(const BuiltBoard& board, std::size_t begin, std::size_t end,
                                    std::span<const std::string> references) {
  std::vector<std::size_t> out;
  if (references.empty()) return out;
  end = std::min(end, board.pads.size());
  for (std::size_t i = begin; i < end; ++i) {
    if (!pad_kept(board, board.pads[i])) continue;
    const std::string key = pad_key(board, i);
    if (std::find(references.begin(), references.end(), key) != references.end())
      out.push_back(i);
  }
  return out;
}

std::string designator_pad_reference(const DesignatorMap& designators,
                                     std::string_view reference) {
  const std::size_t dash = reference.find('-');
  auto it = designators.find(reference.substr(0, dash));
  if (it == designators.end()) return std::string(reference);
  if (dash == std::string_view::npos) return it->second;
  return it->second + "-" + std::string(reference.substr(dash + 1));
}

std::vector<std::string> designator_pad_references(std::span<const std::string> references,
                                                   const DesignatorMap& designators) {
  return first_designator_pad_references(references, references.size(), designators);
}

std::vector<std::string> first_designator_pad_references(std::span<const std::string> references,
                                                         std::size_t n,
                                                         const DesignatorMap& designators) {
  std::vector<std::string> out;
  const std::size_t count = std::min(n, references.size());
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(designator_pad_reference(designators, references[i]));
  return out;
}

std::vector<std::string> references_on_copper(std::span<const std::string> group,
                                              const std::set<std::string, std::less<>>& on_copper) {
  std::vector<std::string> out;
  for (const std::string& r : group)
    if (on_copper.contains(r)) out.push_back(r);
  return out;
}

namespace {

// Halves away from zero onto the 0.0001 inch grid.
std::int64_t on_file_grid(std::int64_t v) {
  constexpr std::int64_t GRID = 2'540;
  const std::int64_t half = v > 0 ? GRID / 2 : v < 0 ? -GRID / 2 : 0;
  return saturating_add(v, half) / GRID * GRID;
}

}  // namespace

std::vector<TestPointKey> board_test_point_keys(std::span<const TestPoint> points) {
  std::vector<TestPointKey> out;
  out.reserve(points.size());
  for (const TestPoint& p : points)
    out.push_back({p.net, p.designator, p.pin, on_file_grid(p.x), on_file_grid(p.y)});
  return out;
}

std::vector<TestPointKey> file_test_point_keys(std::span<const TestPoint> points) {
  std::vector<TestPointKey> out;
  out.reserve(points.size());
  for (const TestPoint& p : points) out.push_back({p.net, p.designator, p.pin, p.x, p.y});
  return out;
}

std::string alias_comment_line(std::string_view text) {
  std::string line = "C  ";
  line.append(text.substr(0, 69));
  line.resize(80, ' ');
  return line;
}

kv_gerber::GerberResult<std::string> write_test_netlist(const FabNetlist& netlist,
                                                        std::string_view header) {
  kv_gerber::TestNetlist file{netlist.job, netlist.points, netlist.aliases};
  auto text = kv_gerber::write_ipc356(file, header);
  if (!text) return text;
  if (netlist.aliases.empty() && netlist.pin_aliases.empty()) return text;

  std::string block;
  const auto add = [&](std::string_view line) {
    block += alias_comment_line(line);
    block += '\n';
  };
  const auto add_pairs = [&](const std::map<std::string, std::string>& aliases) {
    std::vector<std::pair<std::string_view, std::string_view>> rows;
    for (const auto& [text, alias] : aliases) rows.emplace_back(alias, text);
    std::sort(rows.begin(), rows.end());
    for (const auto& [alias, text] : rows) {
      std::string line(alias);
      line.resize(std::max<std::size_t>(line.size(), DESIGNATOR_LIMIT), ' ');
      line += ' ';
      line += text;
      add(line);
    }
  };
  if (!netlist.aliases.empty()) {
    add("Designators over " + std::to_string(DESIGNATOR_LIMIT) +
        " characters are written as aliases:");
    add_pairs(netlist.aliases);
  }
  if (!netlist.pin_aliases.empty()) {
    add("Pin numbers over " + std::to_string(PIN_LIMIT) + " characters are written as aliases:");
    add_pairs(netlist.pin_aliases);
  }

  std::string out;
  out.reserve(text->size() + block.size());
  bool inserted = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!inserted && (line.empty() || (line[0] != 'C' && line[0] != 'P'))) {
      out += block;
      inserted = true;
    }
    out += line;
    out += '\n';
  }
  if (!inserted) out += block;
  return out;
}

}  // namespace kv_fab
