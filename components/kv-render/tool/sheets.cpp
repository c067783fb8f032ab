#include "kv-render/tool/sheets.hpp"

#include <algorithm>
#include <cmath>

#include "kv-model/text.hpp"
#include "kv-render/frame.hpp"
#include "kv-render/names.hpp"
#include "kv-schematic/lib.hpp"

namespace kv_render {
namespace {

namespace ks = kv_schematic;
using Box = std::array<double, 4>;

bool equal_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string thing_word(TargetKind kind) {
  return std::string(target_kind_word(kind));
}

Box rect_box(const ks::SchematicRect& r) {
  return {r.min.x, r.min.y, r.max.x, r.max.y};
}

bool within(const ks::MmPoint& p, const ks::SchematicRect& r) {
  return r.min.x - 1e-6 <= p.x && p.x <= r.max.x + 1e-6 && r.min.y - 1e-6 <= p.y && p.y <= r.max.y + 1e-6;
}

bool on(const SheetThing& t, std::uint32_t sheet) {
  return std::find(t.sheets.begin(), t.sheets.end(), sheet) != t.sheets.end();
}

const ks::SchematicSheet* sheet_numbered(const ks::GeneratedSchematic& s, std::uint32_t n) {
  for (const auto& sheet : s.sheets)
    if (sheet.number == n) return &sheet;
  return nullptr;
}

std::string join_sheets(const std::vector<std::uint32_t>& sheets) {
  std::vector<std::string> words;
  for (auto n : sheets) words.push_back(std::to_string(n));
  return join_with_and_render(words);
}

std::string replace_and(std::string s) {
  for (std::size_t at = s.find(" and "); at != std::string::npos; at = s.find(" and ", at + 4))
    s.replace(at, 5, " or ");
  return s;
}

}  // namespace

std::string_view frame_block_name(std::string_view id) {
  return id.size() >= 6 && id.starts_with("frame:") ? id.substr(6) : id;
}

void SheetIndex::add(TargetKind kind, std::string_view id, std::string_view label, std::uint32_t sheet) {
  for (auto& t : things)
    if (t.kind == kind && t.id == id) {
      const auto at = std::lower_bound(t.sheets.begin(), t.sheets.end(), sheet);
      if (at == t.sheets.end() || *at != sheet) t.sheets.insert(at, sheet);
      return;
    }
  things.push_back({std::string(id), std::string(label), {sheet}, kind});
}

std::expected<SheetThing, std::string> SheetIndex::find(std::string_view name,
                                                            std::initializer_list<TargetKind> kinds) const {
  const std::string_view n = kv_model::trim_white_space(name);
  for (int pass = 0; pass < 3; ++pass)
    for (TargetKind kind : kinds)
      for (const auto& t : things) {
        if (t.kind != kind) continue;
        const bool hit = pass == 0   ? t.id == n
                         : pass == 1 ? !t.label.empty() && t.label == n
                                     : equal_ascii_case(t.id, n) || equal_ascii_case(t.label, n);
        if (hit) return t;
      }
  std::vector<std::string> words, candidates;
  for (TargetKind kind : kinds) {
    words.push_back(thing_word(kind));
    for (const auto& t : things) {
      if (t.kind != kind) continue;
      if (!t.id.empty()) candidates.push_back(t.id);
      if (!t.label.empty()) candidates.push_back(t.label);
    }
  }
  return std::unexpected("There's no " + replace_and(join_with_and_render(words)) + " `" + std::string(n) +
                         "` in the schematic." + did_you_mean(n, candidates));
}

SheetIndex index_schematic(const ks::GeneratedSchematic& s) {
  SheetIndex index;
  for (const auto& sym : s.symbols) index.add(TargetKind::Part, sym.id, sym.designator, sym.sheet);
  for (const auto& f : s.frames) index.add(TargetKind::Block, frame_block_name(f.id), f.title, f.sheet);
  for (const auto& net : s.nets)
    for (auto sheet : net.sheets) index.add(TargetKind::Net, net.name, "", sheet);
  return index;
}

std::string thing_phrase(const SheetThing& t) {
  if (t.kind == TargetKind::Part && !t.label.empty()) return "part " + t.label + " (`" + t.id + "`)";
  if (t.kind == TargetKind::Block && !t.label.empty() && t.label != t.id)
    return "block `" + t.id + "` (" + t.label + ")";
  return thing_word(t.kind) + " " + t.id;
}

std::string sheets_phrase(const SheetThing& t) {
  if (t.sheets.size() == 1) return "sheet " + std::to_string(t.sheets.front());
  return "sheets " + join_sheets(t.sheets);
}

std::optional<std::uint32_t> sheet_of_region(const std::vector<ks::SchematicSheet>& sheets, const Box& r) {
  const ks::MmPoint c{(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
  for (const auto& s : sheets)
    if (within(c, {s.origin, {s.origin.x + s.size.x, s.origin.y + s.size.y}})) return s.number;
  return std::nullopt;
}

std::string sheet_extents_list(const std::vector<ks::SchematicSheet>& sheets) {
  std::vector<std::string> spans;
  for (const auto& s : sheets)
    spans.push_back("sheet " + std::to_string(s.number) + " y " + format_mm(s.origin.y) + " to " +
                    format_mm(s.origin.y + s.size.y) + " mm");
  return join_with_and_render(spans);
}

std::vector<std::string> block_highlight_ids(const ks::GeneratedSchematic& s, const SheetThing& t,
                                             std::uint32_t sheet) {
  if (t.kind != TargetKind::Block) return {t.id};
  std::vector<std::string> ids;
  for (const auto& f : s.frames) {
    if (f.sheet != sheet || frame_block_name(f.id) != t.id) continue;
    ids.push_back(f.id);
    for (const auto& w : s.wires)
      if (w.sheet == sheet && w.frame && *w.frame == f.id) ids.push_back(w.id);
    for (const auto& l : s.labels)
      if (l.sheet == sheet && l.frame && *l.frame == f.id) ids.push_back(l.id);
    for (const auto& j : s.junctions)
      if (j.sheet == sheet && within(j.at, f.bounds)) ids.push_back(j.id);
    for (const auto& n : s.no_connects)
      if (n.sheet == sheet && within(n.at, f.bounds)) ids.push_back(n.id);
    break;
  }
  return ids;
}

std::pair<std::size_t, std::uint32_t> tally_sheet(std::pair<std::size_t, std::uint32_t> best, std::uint32_t sheet,
                                                  const std::vector<SheetThing>& things) {
  const auto count = static_cast<std::size_t>(
      std::count_if(things.begin(), things.end(), [&](const SheetThing& t) { return on(t, sheet); }));
  if (count > best.first || (count == best.first && sheet < best.second)) return {count, sheet};
  return best;
}

std::uint32_t busiest_sheet(std::uint32_t count, const std::vector<SheetThing>& things) {
  // Sheet 1 first, then the rest folded in rising order.
  auto best = tally_sheet({0, 1}, 1, things);
  for (std::uint32_t n = 2; n <= count; ++n) best = tally_sheet(best, n, things);
  return best.second;
}

std::vector<SchematicTarget> drawn_items(const ks::GeneratedSchematic& s, std::uint32_t sheet) {
  std::vector<SchematicTarget> out;
  for (const auto& w : s.wires) {
    if (w.sheet != sheet || w.points.size() < 2) continue;
    for (std::size_t i = 0; i + 1 < w.points.size(); ++i) {
      const auto& a = w.points[i];
      const auto& b = w.points[i + 1];
      out.push_back({w.net, "", {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)},
                     TargetKind::Net});
    }
  }
  for (const auto& l : s.labels)
    if (l.sheet == sheet) out.push_back({l.text, "", rect_box(l.bounds), TargetKind::Net});
  for (const auto& sym : s.symbols) {
    if (sym.sheet != sheet) continue;
    for (const auto& p : sym.pins)
      if (p.net)
        out.push_back({*p.net, "", {std::min(p.at.x, p.end.x), std::min(p.at.y, p.end.y),
                                    std::max(p.at.x, p.end.x), std::max(p.at.y, p.end.y)},
                       TargetKind::Net});
  }
  for (const auto& sym : s.symbols)
    if (sym.sheet == sheet) out.push_back({sym.id, sym.designator, rect_box(sym.body), TargetKind::Part});
  for (const auto& f : s.frames)
    if (f.sheet == sheet)
      out.push_back({std::string(frame_block_name(f.id)), f.title, rect_box(f.bounds), TargetKind::Block});
  return out;
}

std::string block_line(const ks::GeneratedSchematic& s, const ks::SchematicFrame& f) {
  std::string members;
  const std::size_t shown = std::min<std::size_t>(30, f.parts.size());
  for (std::size_t i = 0; i < shown; ++i) {
    std::string name = f.parts[i];
    for (const auto& sym : s.symbols)
      if (sym.id == f.parts[i]) {
        name = sym.designator;
        break;
      }
    members += (i ? ", " : "") + name;
  }
  std::string line = "`" + std::string(frame_block_name(f.id)) + "` \u201c" + f.title + "\u201d: " + members;
  if (f.parts.size() > 30) line += " and " + std::to_string(f.parts.size() - 30) + " more";
  return line;
}

std::pair<std::uint32_t, std::uint32_t> schematic_picture_size(std::optional<std::uint32_t> width,
                                                               std::optional<std::uint32_t> height, double w,
                                                               double h) {
  if (width && height) return {*width, *height};
  if (width) return {*width, std::min(1200u, std::max(240u, 3 * *width / 4))};
  if (height) return {std::min(1600u, std::max(320u, 4 * *height / 3)), *height};
  // The margins are the picture frame's f32 sizes widened to f64.
  constexpr double side = static_cast<double>(16.8f), top = static_cast<double>(45.8f);
  const double r = std::min({(1600 - side) / w, (1200 - top) / h, 8.748906386701663});
  const auto held = [](double v, double lo, double hi) {
    return static_cast<std::uint32_t>(std::clamp(std::ceil(v), lo, hi));
  };
  return {held(w * r + side, 800, 1600), held(h * r + top, 600, 1200)};
}

std::expected<SchematicSheetView, std::string> render_schematic_view(const ks::GeneratedSchematic& s,
                                                                     const RenderRequest& request) {
  if (s.sheets.empty()) return std::unexpected("The schematic has no sheets yet.");
  const SheetIndex index = index_schematic(s);

  std::optional<SheetThing> thing;
  std::optional<Box> region;
  if (request.focus) {
    const RenderFocus& f = *request.focus;
    if (f.kind == RenderFocus::Kind::Region) {
      const Box r{std::min(f.min[0], f.max[0]), std::min(f.min[1], f.max[1]), std::max(f.min[0], f.max[0]),
                  std::max(f.min[1], f.max[1])};
      if (!(r[2] > r[0] && r[3] > r[1]))
        return std::unexpected(
            "`focus.region`'s corners must differ in both x and y (they're the box's opposite corners, in mm).");
      region = r;
    } else {
      const TargetKind kind = f.kind == RenderFocus::Kind::Net     ? TargetKind::Net
                              : f.kind == RenderFocus::Kind::Block ? TargetKind::Block
                                                                   : TargetKind::Part;
      auto found = index.find(f.name, {kind});
      if (!found) return std::unexpected(std::move(found.error()));
      thing = std::move(*found);
    }
  }
  std::vector<SheetThing> highlighted;
  for (const auto& name : request.highlight) {
    auto found = index.find(name, {TargetKind::Part, TargetKind::Block, TargetKind::Net});
    if (!found) return std::unexpected(std::move(found.error()));
    if (std::find(highlighted.begin(), highlighted.end(), *found) == highlighted.end())
      highlighted.push_back(std::move(*found));
  }

  const auto count = static_cast<std::uint32_t>(s.sheets.size());
  const std::string extents_tail =
      " Schematic coordinates run from sheet 1's top-left corner, x right and y down, with later sheets below "
      "it: " + sheet_extents_list(s.sheets) + ".";
  std::uint32_t n = 0;
  if (request.sheet) {
    n = *request.sheet;
    if (n > count)
      return std::unexpected("There's no sheet " + std::to_string(n) + ": the schematic has " +
                             std::to_string(count) + " sheet" + (count == 1 ? "" : "s") + ".");
    if (thing && !on(*thing, n))
      return std::unexpected(thing_phrase(*thing) + " is on " + sheets_phrase(*thing) + ", not sheet " +
                             std::to_string(n) + "; leave out `sheet` to draw it where it is.");
    if (region && sheet_of_region(s.sheets, *region) != n)
      return std::unexpected("That region isn't on sheet " + std::to_string(n) + "." + extents_tail);
  } else if (thing) {
    n = thing->sheets.front();
  } else if (region) {
    const auto at = sheet_of_region(s.sheets, *region);
    if (!at) return std::unexpected("That region isn't on a sheet." + extents_tail);
    n = *at;
  } else {
    n = busiest_sheet(count, highlighted);
  }
  const ks::SchematicSheet* sheet = sheet_numbered(s, n);
  if (!sheet) return std::unexpected("The schematic's sheet " + std::to_string(n) + " is missing.");

  const auto items = drawn_items(s, n);
  std::vector<const SchematicTarget*> focus_items;
  if (thing) {
    for (const auto& it : items)
      if (it.kind == thing->kind && it.id == thing->id) focus_items.push_back(&it);
    if (focus_items.empty())
      return std::unexpected(thing_phrase(*thing) + " has nothing drawn on sheet " + std::to_string(n) +
                             " to zoom to.");
  }
  std::vector<HighlightGroup> groups;
  std::vector<std::string> ids;
  std::vector<const SheetThing*> here, elsewhere;
  for (const auto& t : highlighted) (on(t, n) ? here : elsewhere).push_back(&t);
  for (const auto* t : here) {
    HighlightGroup g;
    for (const auto& it : items)
      if (it.kind == t->kind && it.id == t->id) g.push_back(&it);
    if (!g.empty()) groups.push_back(std::move(g));
    for (auto& id : block_highlight_ids(s, *t, n)) ids.push_back(std::move(id));
  }

  auto style = ks::SvgStyle::make_default();
  style.palette = ks::SvgPalette::screen();
  style.highlight = std::move(ids);
  style.sheet = n;
  auto svg = read_schematic_svg(ks::render_schematic_svg(s, style));
  if (!svg) return std::unexpected(std::move(svg.error()));

  Box box{sheet->origin.x, sheet->origin.y, sheet->origin.x + sheet->size.x, sheet->origin.y + sheet->size.y};
  if (thing) {
    Box u = focus_items.front()->box;
    for (const auto* it : focus_items)
      u = {std::min(u[0], it->box[0]), std::min(u[1], it->box[1]), std::max(u[2], it->box[2]),
           std::max(u[3], it->box[3])};
    box = target_view_region(u, thing->kind);
  } else if (region) {
    box = *region;
  }
  const auto [W, H] = schematic_picture_size(request.width, request.height, box[2] - box[0], box[3] - box[1]);
  SchematicView view{.region = region, .title = "Sheet " + std::to_string(n) + " of " + std::to_string(count),
                     .width = W, .height = H};
  std::optional<std::vector<const SchematicTarget*>> focus;
  if (thing) focus = focus_items;
  auto picture = render_schematic_picture(*svg, groups, focus, view);
  if (!picture) return std::unexpected(std::move(picture.error()));

  std::vector<std::string> notes;
  notes.push_back(
      "Schematic coordinates are millimeters from sheet 1's top-left corner, x right and y down, as "
      "`schematic.at` and `focus.region` use them; sheet " + std::to_string(n) + " spans x " +
      format_mm(sheet->origin.x) + " to " + format_mm(sheet->origin.x + sheet->size.x) + " mm, y " +
      format_mm(sheet->origin.y) + " to " + format_mm(sheet->origin.y + sheet->size.y) + " mm.");
  if (!here.empty())
    notes.push_back("Highlighted things are drawn in orange (the schematic's highlight color), everything else lighter.");
  if (!elsewhere.empty()) {
    std::vector<std::string> lines;
    for (const auto* t : elsewhere) lines.push_back(thing_phrase(*t) + " is on " + sheets_phrase(*t));
    notes.push_back("Not on this sheet: " + join_with_and_render(lines) + ".");
  }
  if (thing && thing->sheets.size() >= 2)
    notes.push_back(thing_phrase(*thing) + " is drawn on " + sheets_phrase(*thing) + ".");
  std::vector<const ks::SchematicFrame*> listed;
  if (!region && (!thing || thing->kind == TargetKind::Block))
    for (const auto& f : s.frames)
      if (f.sheet == n && (!thing || frame_block_name(f.id) == thing->id)) listed.push_back(&f);
  if (!listed.empty()) {
    std::string entries;
    for (const auto* f : listed) entries += (entries.empty() ? "" : "; ") + block_line(s, *f);
    notes.push_back(std::string(thing ? "Its parts" : "Blocks on this sheet, with their parts") + ": " + entries + ".");
    const double t = picture->scale * 1.27 * 0.72;
    if (!(t >= 7))
      notes.push_back(thing ? "To read pins and values, zoom in to one of its parts ({\"focus\": {\"part\": \u2026}}) "
                              "or a region of it."
                            : "To read pins and values, zoom in: {\"focus\": {\"block\": \u2026}} or {\"focus\": "
                              "{\"part\": \u2026}}.");
  }
  if (!thing && !region && count >= 2) {
    std::string entries;
    for (const auto& other : s.sheets) {
      if (other.number == n) continue;
      std::string names;
      for (const auto& f : s.frames)
        if (f.sheet == other.number) names += (names.empty() ? "`" : ", `") + std::string(frame_block_name(f.id)) + "`";
      entries += (entries.empty() ? "" : "; ") + ("sheet " + std::to_string(other.number)) +
                 (names.empty() ? "" : " (" + names + ")");
    }
    notes.push_back("Other sheets: " + entries + ".");
  }
  return SchematicSheetView{std::move(picture->picture), std::move(notes)};
}

}  // namespace kv_render
