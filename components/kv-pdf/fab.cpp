#include "kv-pdf/fab.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "kv-board/outline.hpp"
#include "kv-board/stroke.hpp"
#include "kv-pdf/font.hpp"
#include "kv-pdf/panel.hpp"
#include "kv-pdf/words.hpp"

namespace kv_pdf {
namespace {

constexpr double NM = 1'000'000.0;
constexpr double HALF_SQRT2 = 0.7071067811865476;
constexpr PdfRgb NOTE_GREY{70, 70, 70};
constexpr std::string_view TITLE = "Fabrication drawing";

PdfStroke round_stroke(double width, PdfRgb colour = {}) {
  return {.width = width, .join = LineJoin::Round, .cap = LineCap::Round, .color = colour};
}

double width_mm(const kv_geom::Rect& r) {
  return double(static_cast<__int128>(r.max_x) - r.min_x) / NM;
}
double height_mm(const kv_geom::Rect& r) {
  return double(static_cast<__int128>(r.max_y) - r.min_y) / NM;
}

bool is_slot(const kv_board::BoardHole& h) {
  return h.shape == kv_board::BoardHole::Shape::Slot && h.start != h.end;
}

HoleKey key_of(const kv_board::BoardHole& h) {
  if (!h.plated) return {true, h.diameter, HoleUse::Mechanical};
  return {false, h.diameter,
          h.owner.kind == kv_board::HoleOwner::Kind::Pad ? HoleUse::Component : HoleUse::Via};
}

std::string mm2(double v) {
  return pdf_format_fixed(v, 2);
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// A box that records what a feature label must keep clear of.
struct OccupiedBox {
  bool hole = false;
  PdfPoint center;
  PdfPoint min, max;
};

void draw_heading(PdfPage& page, std::string_view heading, std::string_view note) {
  draw_drawing_heading(page, {10, 10}, heading, note);
}

double table_height(const TableLayout& layout) {
  double h = layout.header_height;
  for (double r : layout.row_heights) h += r;
  return h;
}

}  // namespace

HoleGroups group_drilled_holes(const kv_board::BuiltBoard& board) {
  std::vector<HoleKey> keys;
  keys.reserve(board.holes.size());
  for (const auto& h : board.holes) keys.push_back(key_of(h));
  std::vector<HoleKey> distinct = keys;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  HoleGroups out;
  std::uint64_t plated = 0, non_plated = 0;
  for (const auto& k : distinct)
    out.groups.push_back({.diameter = k.diameter,
                          .tool = k.non_plated ? ++non_plated : ++plated,
                          .plated = !k.non_plated,
                          .use = k.use});
  for (std::size_t i = 0; i < board.holes.size(); ++i) {
    const auto g = std::size_t(std::lower_bound(distinct.begin(), distinct.end(), keys[i]) -
                               distinct.begin());
    out.hole_group.push_back(g);
    const auto& h = board.holes[i];
    if (is_slot(h)) {
      const double w = double(h.diameter) / NM;
      out.groups[g].slots.push_back({w, w + board_distance_mm(h.start, h.end)});
    } else {
      ++out.groups[g].round_count;
    }
  }
  return out;
}

std::vector<PdfRow> drill_hole_table_rows(const std::vector<HoleGroup>& groups) {
  std::vector<PdfRow> rows;
  for (const auto& g : groups) {
    char tool[32];
    std::snprintf(tool, sizeof tool, "T%02llu", static_cast<unsigned long long>(g.tool));
    std::vector<std::pair<std::string, std::size_t>> sizes;
    for (const auto& [w, l] : g.slots) {
      std::string text = mm2(w) + " \u00d7 " + mm2(l);
      auto it = std::find_if(sizes.begin(), sizes.end(), [&](auto& s) { return s.first == text; });
      if (it == sizes.end())
        sizes.push_back({std::move(text), 1});
      else
        ++it->second;
    }
    std::vector<std::string> merged;
    for (auto& [text, n] : sizes)
      merged.push_back(n == 1 ? text : text + " (" + std::to_string(n) + ")");
    const char* use = !g.plated ? "Mechanical" : g.use == HoleUse::Component ? "Component" : "Via";
    rows.push_back({.cells = {"", g.plated ? "PTH" : "NPTH", tool, mm2(double(g.diameter) / NM), use,
                              g.round_count ? std::to_string(g.round_count) : "",
                              g.slots.empty() ? "" : std::to_string(g.slots.size()),
                              join(merged, ", ")}});
  }
  return rows;
}

PdfTable drill_hole_table(const std::vector<HoleGroup>& groups) {
  PdfTable t{.columns = {{"Mark", false, ColumnAlign::Centre},
                         {"File", false, ColumnAlign::Left},
                         {"Tool", false, ColumnAlign::Left},
                         {"\u00d8 (mm)", false, ColumnAlign::Right},
                         {"Use", false, ColumnAlign::Left},
                         {"Holes", false, ColumnAlign::Right},
                         {"Slots", false, ColumnAlign::Right},
                         {"Slot W \u00d7 L (mm)", true, ColumnAlign::Left}},
             .rows = drill_hole_table_rows(groups)};
  std::uint64_t holes = 0, slots = 0;
  for (const auto& g : groups) {
    holes += g.round_count;
    slots += g.slots.size();
  }
  t.rows.push_back({.cells = {"", "Total", "", "", "", std::to_string(holes),
                              slots ? std::to_string(slots) : "", ""},
                    .style = RowStyle::Bold});
  return t;
}

std::vector<MechanicalFeature> mechanical_features(const kv_board::BuiltBoard& board) {
  std::vector<MechanicalFeature> out;
  for (const auto& h : board.holes) {
    if (h.plated) continue;
    const double w = double(h.diameter) / NM;
    if (!is_slot(h)) {
      out.push_back({"", "Hole \u00d8" + mm2(w), h.centre, w / 2});
    } else {
      const double l = w + board_distance_mm(h.start, h.end);
      out.push_back({"", "Slot " + mm2(w) + " \u00d7 " + mm2(l), board_midpoint(h.start, h.end), l / 2});
    }
  }
  for (const auto& c : board.cutouts) {
    const auto bounds = c.shape.polygons.bounds();
    if (!bounds) continue;
    const double w = width_mm(*bounds), h = height_mm(*bounds);
    std::string description = "Cutout " + mm2(w) + " \u00d7 " + mm2(h);
    if (c.shape.paths.size() == 1) {
      auto elements = c.shape.paths[0].elements();
      if (elements && elements->size() == 1)
        if (const auto* arc = std::get_if<kv_geom::CircularArc>(&elements->front());
            arc && std::fabs(arc->sweep) == 360)
          description = "Cutout \u00d8" + mm2(2 * board_distance_mm(arc->center, arc->start));
    }
    out.push_back({"", std::move(description), bounds->center(), std::max(w, h) / 2});
  }
  std::stable_sort(out.begin(), out.end(), [](const MechanicalFeature& a, const MechanicalFeature& b) {
    return a.at.x != b.at.x ? a.at.x < b.at.x : a.at.y < b.at.y;
  });
  for (std::size_t i = 0; i < out.size(); ++i) out[i].label = "M" + std::to_string(i + 1);
  return out;
}

std::vector<PdfRow> feature_table_rows(const std::vector<MechanicalFeature>& features,
                                       kv_geom::Point origin) {
  std::vector<PdfRow> rows;
  for (const auto& f : features)
    rows.push_back({.cells = {f.label, f.description,
                              mm2(double(static_cast<__int128>(f.at.x) - origin.x) / NM),
                              mm2(double(static_cast<__int128>(f.at.y) - origin.y) / NM)}});
  return rows;
}

PdfTable feature_table(const std::vector<MechanicalFeature>& features, kv_geom::Point origin) {
  return {.columns = {{"Tag", false, ColumnAlign::Left},
                      {"Feature (mm)", true, ColumnAlign::Left},
                      {"X (mm)", false, ColumnAlign::Right},
                      {"Y (mm)", false, ColumnAlign::Right}},
          .rows = feature_table_rows(features, origin)};
}

std::pair<double, double> fabrication_paper(double w, double h) {
  if (w + 24 > 161.4 || h + 24 > 146.0) return {420, 297};
  return {297, 210};
}

FabFacts fab_facts(const BoardSource& source) {
  FabFacts f;
  if (source.fab_plan) {
    f.process = source.fab_plan->process;
    f.options = source.fab_plan->options;
    if (source.fab_plan->stackup && f.process.profile && f.process.process) {
      const auto& listed = f.process.process->stackups;
      if (std::find(listed.begin(), listed.end(), *source.fab_plan->stackup) != listed.end())
        if (const auto* s = f.process.profile->stackup(*source.fab_plan->stackup)) f.stackup = *s;
    }
  } else {
    f.process = source.board.process.process;
    f.options = source.board.process.options;
  }
  if (!f.stackup && f.process.profile && f.process.process)
    f.stackup = kv_fabs::stackup_for(f.process, f.options);
  return f;
}

std::optional<double> copper_gap(const kv_board::BuiltBoard& board) {
  std::optional<double> best;
  for (const auto layer : board.copper_layers) {
    for (std::size_t a = 0; a < board.copper.size(); ++a) {
      const auto& item = board.copper[a];
      if (item.layer != layer) continue;
      const auto box = item.stroke.bounds().inflate(1'000'000);
      for (const std::size_t b : board.copper_on(layer, box)) {
        if (b >= board.copper.size()) continue;
        const auto& other = board.copper[b];
        if (other.source == item.source) continue;
        if (item.source.kind == other.source.kind && item.source.index == other.source.index &&
            item.source.kind != kv_board::CopperSource::Kind::TrackPiece)
          continue;
        if (item.net && other.net && *item.net == *other.net) continue;
        const double g = kv_board::Stroke::gap(item.stroke, other.stroke);
        if (g > 0 && g < 1'000'000 && (!best || g < *best)) best = g;
      }
    }
  }
  return best;
}

std::vector<std::string> fabrication_notes(const BoardSource& source, const PdfOptions& options,
                                           const FabFacts& facts,
                                           const std::vector<HoleGroup>& groups) {
  const auto& board = source.board;
  const std::string house = facts.process.profile ? facts.process.profile->name : "";
  const std::string process_name = facts.process.process ? facts.process.process->name : "";
  const std::string process_id = facts.process.process ? facts.process.process->id : "";
  const auto bounds = kv_board::board_outline_bounds(board.outline);
  const double w = bounds ? width_mm(*bounds) : 0, h = bounds ? height_mm(*bounds) : 0;
  const std::size_t layers = board.copper_layers.size();
  std::vector<std::string> notes;
  notes.push_back("Fabricate to " + house + "'s " + process_name + " process (" + process_id +
                  "): a " + std::to_string(layers) + "-layer board, " + mm2(w) + " \u00d7 " + mm2(h) +
                  " mm, per the Gerber, drill and outline files that come with this drawing.");
  std::vector<std::string> materials;
  if (facts.stackup)
    for (const auto& l : facts.stackup->layers)
      if (l.kind != kv_fabs::LayerKind::Copper && l.material &&
          (materials.empty() || materials.back() != *l.material))
        materials.push_back(*l.material);
  notes.push_back(materials.empty() ? "Material: FR-4 glass epoxy."
                                    : "Material: FR-4 glass epoxy (" + join(materials, ", ") + ").");
  std::string thickness = "Finished thickness " + pdf_format_trimmed(facts.options.thickness, 3) +
                          " mm; outer copper " + pdf_copper_weight_text(facts.options.outer_copper) +
                          " finished";
  if (layers >= 4) thickness += ", inner copper " + pdf_copper_weight_text(facts.options.inner_copper);
  notes.push_back(thickness + ".");
  notes.push_back("Surface finish: " + pdf_finish_text(facts.options.finish) + ".");
  bool silk[2] = {false, false};
  for (const auto& g : board.drawings)
    if (g.layer.kind == 1 && g.layer.index < 2) silk[g.layer.index] = true;
  for (const auto& t : board.texts)
    if (t.layer.kind == 1 && t.layer.index < 2) silk[t.layer.index] = true;
  const std::string silk_colour = pdf_capitalise(facts.options.silk);
  std::string silk_phrase = "no silkscreen";
  if (silk[0] && silk[1])
    silk_phrase = silk_colour + " silkscreen on both sides";
  else if (silk[0] || silk[1])
    silk_phrase = silk_colour + " silkscreen on the " + (silk[0] ? "top" : "bottom");
  notes.push_back("Solder mask: " + pdf_capitalise(facts.options.mask) + " on both sides; " +
                  silk_phrase + ".");

  std::vector<std::string> copper;
  if (!board.tracks.empty()) {
    kv_geom::Coord narrowest = board.tracks.front().width;
    for (const auto& t : board.tracks) narrowest = std::min(narrowest, t.width);
    copper.push_back("narrowest track " + pdf_format_fixed(double(narrowest) / NM, 3) + " mm");
  }
  if (const auto gap = copper_gap(board))
    copper.push_back("smallest gap between copper of different nets " +
                     pdf_format_fixed(*gap / NM, 3) + " mm");
  if (source.fills) {
    std::optional<kv_geom::Coord> clearance;
    for (const auto& fill : *source.fills)
      if (!fill.copper.empty() && fill.zone < board.zones.size())
        clearance = std::min(clearance.value_or(board.zones[fill.zone].clearance),
                             board.zones[fill.zone].clearance);
    if (clearance)
      copper.push_back("pours keep " + pdf_format_fixed(double(*clearance) / NM, 3) +
                       " mm from other copper");
  }
  if (!copper.empty()) notes.push_back("Copper as designed: " + join(copper, "; ") + ".");

  std::vector<std::string> holes;
  if (!board.vias.empty()) {
    const kv_board::BoardVia* v = &board.vias.front();
    for (const auto& via : board.vias)
      if (via.drill < v->drill || (via.drill == v->drill && via.diameter < v->diameter)) v = &via;
    holes.push_back("smallest via " + mm2(double(v->drill) / NM) + " mm hole in a " +
                    mm2(double(v->diameter) / NM) + " mm pad (annular ring " +
                    pdf_format_fixed(double(v->diameter - v->drill) / NM / 2, 3) + " mm)");
  }
  std::optional<kv_geom::Coord> component, non_plated, slot;
  for (const auto& hole : board.holes) {
    if (is_slot(hole)) {
      slot = std::min(slot.value_or(hole.diameter), hole.diameter);
    } else if (!hole.plated) {
      non_plated = std::min(non_plated.value_or(hole.diameter), hole.diameter);
    } else if (hole.owner.kind == kv_board::HoleOwner::Kind::Pad) {
      component = std::min(component.value_or(hole.diameter), hole.diameter);
    }
  }
  if (component) holes.push_back("smallest plated component hole " + mm2(double(*component) / NM) + " mm");
  if (non_plated) holes.push_back("smallest non-plated hole " + mm2(double(*non_plated) / NM) + " mm");
  if (slot) holes.push_back("narrowest slot " + mm2(double(*slot) / NM) + " mm");
  if (!holes.empty()) {
    std::uint64_t total = 0;
    for (const auto& g : groups) total += g.round_count + g.slots.size();
    notes.push_back("Holes (" + std::to_string(total) + ", finished sizes): " + join(holes, "; ") + ".");
  }
  if (facts.options.castellated)
    notes.push_back(
        "Castellated: plated half holes along the board edge; keep the plating where the edge "
        "cuts them.");
  if (options.state_ipc_class) {
    const std::string c = std::to_string(unsigned(options.ipc_class));
    notes.push_back("Build and inspect to IPC-6012 Class " + c + "; workmanship to IPC-A-600 Class " +
                    c + ".");
  }
  const std::string base = facts.process.process && facts.process.process->impedance_control
                               ? "Controlled impedance: build to the stackup above."
                               : "Impedance is not controlled.";
  std::vector<std::string> classes;
  for (const auto& nc : board.classes) {
    if (!nc.pair) continue;
    const double pw = double(nc.pair->width) / NM, pg = double(nc.pair->gap) / NM;
    std::string suffix;
    if (facts.stackup)
      if (auto z = facts.stackup->pair_impedance("F.Cu", pw, pg))
        suffix = ", about " + pdf_format_trimmed(*z, 0) + " \u03a9 differential on the outer layers";
    classes.push_back("class " + nc.name + " pairs " + mm2(pw) + " mm wide, " + mm2(pg) +
                      " mm apart" + suffix);
  }
  notes.push_back(classes.empty() ? base
                                  : base + " Designed: " + join(classes, "; ") +
                                        " (calculated, bare copper).");
  if (facts.process.profile &&
      facts.process.profile->outputs.files.contains(kv_fabs::FileKey::IpcD356))
    notes.push_back("Electrically test every net against the IPC-D-356A netlist that comes with the files.");
  notes.push_back(
      "Do not scale this drawing. Dimensions are in millimeters; the Gerber and drill files govern.");
  return notes;
}

std::vector<std::string> draw_numbered_notes(PdfPage& page, PdfPoint p0, PdfPoint p1,
                                             const std::vector<std::string>& notes,
                                             std::size_t first_number) {
  page.text({.text = "Notes", .at = {p0.x, p0.y + 3.0}, .size = 2.6, .bold = true});
  double y = p0.y + 9.0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto lines = pdf_wrap_text(notes[i], (p1.x - p0.x) - 6.0, 2.4, false);
    if (p1.y < y + 3.168 * double(lines.size()))
      return {notes.begin() + std::ptrdiff_t(i), notes.end()};
    page.text({.text = std::to_string(first_number + i) + ".", .at = {p0.x + 4.5, y}, .size = 2.4,
               .align = TextAlign::Right});
    for (const auto& line : lines) {
      page.text({.text = line, .at = {p0.x + 6.0, y}, .size = 2.4});
      y += 3.168;
    }
    y += 1.2;
  }
  return {};
}

std::vector<PdfPage> note_continuation_pages(const std::vector<std::string>& notes,
                                            std::vector<std::string> left, double W, double H) {
  // Notes that do not fit go on further pages until every one is drawn: a
  // fabrication note missing from the drawing would never reach the board house.
  std::vector<PdfPage> pages;
  while (!left.empty()) {
    PdfPage more{.width = W, .height = H, .title = std::string(TITLE)};
    more.text({.text = "Fabrication notes (continued)", .at = {14, 18}, .size = 3.6, .bold = true});
    const std::size_t first = notes.size() - left.size() + 1;
    auto rest = draw_numbered_notes(more, {14, 27}, {W - 14, H - 37}, left, first);
    if (rest.size() == left.size()) {
      // A note taller than a whole page is drawn anyway, running past its foot.
      const std::vector<std::string> one{left.front()};
      draw_numbered_notes(more, {14, 27}, {W - 14, std::numeric_limits<double>::max()}, one, first);
      rest.erase(rest.begin());
    }
    left = std::move(rest);
    pages.push_back(std::move(more));
  }
  return pages;
}

std::vector<PdfPage> draw_stackup_page(const BoardSource& source, const PdfOptions& options,
                                       double W, double H, const std::vector<HoleGroup>& groups,
                                       const std::optional<PdfTable>& features) {
  const auto& board = source.board;
  const FabFacts facts = fab_facts(source);
  const double t = (W - 28) * 0.46;
  PdfPage page{.width = W, .height = H, .title = std::string(TITLE)};
  draw_heading(page, "Stackup and fabrication notes", "Thicknesses in mm. Copper is finished weight.");

  PdfTable table{.columns = {{"Layer", false, ColumnAlign::Left},
                             {"Material", true, ColumnAlign::Left},
                             {"Thickness", false, ColumnAlign::Right},
                             {"Copper", false, ColumnAlign::Left},
                             {"Dk", false, ColumnAlign::Right}}};
  std::vector<CrossSectionLayer> bands;
  const std::optional<kv_fabs::MaskCoat> coat = facts.stackup ? facts.stackup->mask : std::nullopt;
  table.rows.push_back(mask_stackup_row(facts.options, "Top", coat));
  push_mask_section_layer(facts.options, bands, "Top");
  constexpr PdfRgb COPPER{200, 127, 58}, LAMINATE{217, 207, 159};
  if (facts.stackup) {
    for (const auto& l : facts.stackup->layers) {
      if (l.kind == kv_fabs::LayerKind::Copper) {
        const std::string name = l.layer.value_or("");
        const std::string label = l.layer ? copper_layer_label(name) : "";
        const double weight = name == "F.Cu" || name == "B.Cu"
                                  ? facts.stackup->outer_copper
                                  : facts.stackup->inner_copper.value_or(facts.options.inner_copper);
        table.rows.push_back({.cells = {label, "Copper", pdf_format_fixed(l.thickness, 3),
                                        pdf_copper_weight_text(weight), ""}});
        bands.push_back({label, l.thickness, true, COPPER});
      } else {
        const std::string word = l.kind == kv_fabs::LayerKind::Prepreg ? "Prepreg" : "Core";
        const std::string material = l.material.value_or("FR-4");
        table.rows.push_back({.cells = {word, material, pdf_format_fixed(l.thickness, 3), "",
                                        l.er ? pdf_format_trimmed(*l.er, 2) : ""}});
        bands.push_back({word + ", " + material, l.thickness, false, LAMINATE});
      }
    }
  } else {
    for (const auto& e : board.stackup) {
      const double th = double(e.thickness) / NM;
      if (e.kind.kind == kv_board::StackKind::Kind::Mask) continue;
      if (e.kind.kind == kv_board::StackKind::Kind::Copper) {
        table.rows.push_back({.cells = {e.name, "Copper", pdf_format_fixed(th, 3),
                                        pdf_copper_weight_text(e.kind.weight), ""}});
        bands.push_back({e.name, th, true, COPPER});
      } else {
        table.rows.push_back({.cells = {e.name, "FR-4", pdf_format_fixed(th, 3), "", ""}});
        bands.push_back({e.name, th, false, LAMINATE});
      }
    }
  }
  table.rows.push_back(mask_stackup_row(facts.options, "Bottom", coat));
  push_mask_section_layer(facts.options, bands, "Bottom");
  table.rows.push_back(
      {.cells = {"Finished thickness", "",
                 pdf_format_fixed(facts.stackup ? facts.stackup->thickness : facts.options.thickness, 2),
                 "", ""},
       .style = RowStyle::Bold});
  const auto layout = layout_table(table, t);
  draw_table(layout, table, page, 0, table.rows.size(), 14, 27);

  const std::string house = facts.process.profile ? facts.process.profile->name : "";
  std::string note;
  if (!facts.stackup) {
    note = house + " publishes no stackup for these options; the layers are the board's as designed. Ask " +
           house + " for their build if it matters.";
  } else if (facts.stackup->verified) {
    std::string citation = facts.stackup->source;
    if (const auto* s = facts.process.source(facts.stackup->source))
      citation = s->url ? s->title + " (" + *s->url + "), checked " + s->checked : s->title;
    note = house + "'s stackup " + facts.stackup->name + " (" + facts.stackup->id + "), from " +
           citation + ".";
  } else {
    note = facts.stackup->name + ": derived by Korvane from the finished thickness, copper weight and " +
           house + "'s laminate. Ask " + house + " for their build if it matters.";
  }
  const double b = 27 + table_height(layout) + 3;
  const auto lines = pdf_wrap_text(note, t, 2.0, false);
  for (std::size_t i = 0; i < lines.size(); ++i)
    page.text({.text = lines[i], .at = {14, b + 2 + 2.6 * double(i)}, .size = 2.0, .color = NOTE_GREY});
  double y = b + 2.6 * double(lines.size()) + 4;

  if (features) {
    page.text({.text = "Mechanical features (non-plated)", .at = {14, y}, .size = 2.6, .bold = true});
    const auto fl = layout_table(*features, t);
    draw_table(fl, *features, page, 0, features->rows.size(), 14, y + 2);
    y += 2 + table_height(fl) + 6;
  }

  if (y + 30 <= H - 37) {
    page.text({.text = "Cross-section (not to scale)", .at = {14, y + 3}, .size = 2.6, .bold = true});
    const double n = double(bands.size());
    const double A = std::min(H - 37 - y - 10, 60.0) - 2.6 * n;
    double T = 0;
    for (const auto& band : bands)
      if (!band.copper && band.thickness > 0.05) T += band.thickness;
    T = std::max(T, 1e-6);
    const double r = 14 + std::min(0.45 * t, 60.0);
    double top = y + 7;
    std::vector<double> centres;
    for (const auto& band : bands) {
      const double bh = band.copper ? 2.6 : band.thickness <= 0.05 ? 2.0 : std::max(3.0, A * band.thickness / T);
      page.ops.emplace_back(PdfPath{PdfStroke{.width = 0.1, .cap = LineCap::Square, .color = {90, 90, 90}},
                                    PdfFill{.color = band.colour}, rect_path({14, top}, {r, top + bh})});
      centres.push_back(top + bh / 2);
      top += bh;
    }
    double previous = -1e300;
    for (std::size_t i = 0; i < bands.size(); ++i) {
      double ly = centres[i];
      if (ly < previous + 3.2) ly = previous + 3.2;
      previous = ly;
      page.ops.emplace_back(PdfPath{round_stroke(0.1, {90, 90, 90}), std::nullopt,
                                    polyline_path({{r + 1, centres[i]}, {r + 3, centres[i]},
                                                   {r + 5, ly}, {r + 6, ly}},
                                                  false)});
      page.text({.text = bands[i].label, .at = {r + 7, ly + 0.7}, .size = 2.0});
    }
  }

  const auto notes = fabrication_notes(source, options, facts, groups);
  auto left = draw_numbered_notes(page, {t + 22, 27}, {W - 14, H - 37}, notes, 1);
  std::vector<PdfPage> pages;
  pages.push_back(std::move(page));
  for (auto& more : note_continuation_pages(notes, std::move(left), W, H)) pages.push_back(std::move(more));
  return pages;
}

std::expected<PdfDocument, std::string> draw_fabrication_drawing(const BoardSource& source,
                                                                 const PdfOptions& options) {
  const auto& board = source.board;
  const auto bounds = kv_board::board_outline_bounds(board.outline);
  if (!bounds) return std::unexpected("The board has no outline to draw.");
  const kv_geom::Point origin{bounds->min_x, bounds->min_y};
  const auto grouped = group_drilled_holes(board);
  const auto features = mechanical_features(board);
  const auto [W, H] = fabrication_paper(width_mm(*bounds), height_mm(*bounds));
  const double split = (W - 28) * 0.6 + 14;
  const DrawingView view = fit_drawing_view(*bounds, {34, 33}, {split - 6, H - 57}, false);
  const double s = view.scale;

  PdfPage page{.width = W, .height = H, .title = std::string(TITLE), .scale = drawing_scale_label(view)};
  draw_heading(page, "Board outline and drill drawing, seen from the top",
               "Dimensions in mm from the origin mark, the board's lower-left corner (the fab files' 0, "
               "0). Hole sizes are finished sizes. Do not scale this drawing.");

  std::vector<PathSeg> outline;
  for (const auto& path : board.outline.paths) view.outline(outline, path);
  for (const auto& c : board.cutouts)
    for (const auto& path : c.shape.paths) view.outline(outline, path);
  if (!outline.empty())
    page.ops.emplace_back(PdfPath{round_stroke(0.35), std::nullopt, std::move(outline)});

  std::vector<PathSeg> hole_outlines, symbols;
  std::vector<OccupiedBox> occupied;
  for (std::size_t i = 0; i < board.holes.size(); ++i) {
    const auto& h = board.holes[i];
    const double r = double(h.diameter) / 2 / NM * s;
    const double z = std::clamp(2 * r, 1.2, 1.7);
    PdfPoint centre, lo, hi;
    if (!is_slot(h)) {
      centre = view.map(h.centre);
      if (2 * r > 2.04) {
        hole_outlines.push_back(PathSeg::move_to({centre.x + r, centre.y}));
        append_arc(hole_outlines, centre, r, 0, 360);
        hole_outlines.push_back(PathSeg::close());
      }
      lo = hi = centre;
    } else {
      const PdfPoint a = view.map(h.start), b = view.map(h.end);
      append_stadium(hole_outlines, a, b, r);
      centre = view.map(board_midpoint(h.start, h.end));
      lo = {std::min(a.x, b.x), std::min(a.y, b.y)};
      hi = {std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    const double grow = std::max(r, z / 2);
    occupied.push_back({true, centre, {lo.x - grow, lo.y - grow}, {hi.x + grow, hi.y + grow}});
    drill_symbol(symbols, grouped.hole_group[i], centre, z);
  }
  if (!hole_outlines.empty())
    page.ops.emplace_back(PdfPath{round_stroke(0.1, {120, 120, 120}), std::nullopt, std::move(hole_outlines)});
  if (!symbols.empty())
    page.ops.emplace_back(PdfPath{THIN_STROKE, std::nullopt, std::move(symbols)});

  const double cap = pdf_fonts().regular.cap_height(2.0);
  for (const auto& f : features) {
    const double w = pdf_text_width(f.label, 2.0, true);
    const PdfPoint p = view.map(f.at);
    const double d = f.half_extent * s * HALF_SQRT2 + 0.6;
    const PdfPoint candidates[] = {{p.x + d, p.y - d}, {p.x - d - w, p.y - d},
                                   {p.x + d, p.y + d + cap}, {p.x - d - w, p.y + d + cap}};
    auto collides = [&](PdfPoint at) {
      for (const auto& o : occupied) {
        if (o.hole && std::fabs(o.center.x - p.x) <= 0.01 && std::fabs(o.center.y - p.y) <= 0.01)
          continue;
        if (at.x < o.max.x && o.min.x < at.x + w && at.y - cap < o.max.y && o.min.y < at.y) return true;
      }
      return false;
    };
    PdfPoint at = candidates[0];
    for (const auto& c : candidates)
      if (!collides(c)) {
        at = c;
        break;
      }
    occupied.push_back({false, {}, {at.x, at.y - cap}, {at.x + w, at.y}});
    page.text({.text = f.label, .at = at, .size = 2.0, .bold = true});
  }

  const PdfPoint c0 = view.map({bounds->min_x, bounds->min_y});
  const PdfPoint c1 = view.map({bounds->max_x, bounds->max_y});
  const double left = std::min(c0.x, c1.x), right = std::max(c0.x, c1.x);
  const double top = std::min(c0.y, c1.y), bottom = std::max(c0.y, c1.y);
  draw_dimension(page, {left, bottom}, {right, bottom}, {0, 1}, 9, mm2(width_mm(*bounds)));
  draw_dimension(page, {left, bottom}, {left, top}, {-1, 0}, 9, mm2(height_mm(*bounds)));

  struct Callout {
    std::size_t count = 0;
    kv_geom::CircularArc arc;
  };
  std::map<long long, Callout> radii;
  for (const auto& path : board.outline.paths) {
    auto elements = path.elements();
    if (!elements) continue;
    for (const auto& e : *elements) {
      const auto* arc = std::get_if<kv_geom::CircularArc>(&e);
      if (!arc) continue;
      const double key_value = std::round(board_distance_mm(arc->center, arc->start) * NM / 10'000);
      const auto key = static_cast<long long>(std::clamp(key_value, -9e18, 9e18));
      auto [it, fresh] = radii.try_emplace(key, Callout{0, *arc});
      ++it->second.count;
      if (!fresh) {
        const auto m_new = arc->mid(), m_old = it->second.arc.mid();
        if (static_cast<__int128>(m_new.y) - m_new.x > static_cast<__int128>(m_old.y) - m_old.x)
          it->second.arc = *arc;
      }
    }
  }
  std::size_t called = 0;
  for (const auto& [key, callout] : radii) {
    if (called++ == 3) break;
    const PdfPoint m = view.map(callout.arc.mid()), c = view.map(callout.arc.center);
    const double len = std::max(std::hypot(m.x - c.x, m.y - c.y), 1e-9);
    const PdfPoint u{(m.x - c.x) / len, (m.y - c.y) / len};
    const PdfPoint e{m.x + 7 * u.x, m.y + 7 * u.y};
    const PdfPoint f{u.x >= 0 ? e.x + 4 : e.x - 4, e.y};
    page.line(m, e, THIN_STROKE);
    page.line(e, f, THIN_STROKE);
    const double vl = std::max(std::hypot(e.x - m.x, e.y - m.y), 1e-9);
    const PdfPoint v{(e.x - m.x) / vl, (e.y - m.y) / vl};
    const PdfPoint b{m.x + 1.6 * v.x, m.y + 1.6 * v.y};
    page.ops.emplace_back(PdfPath{std::nullopt, PdfFill{},
                                  polyline_path({m, {b.x - 0.45 * v.y, b.y + 0.45 * v.x},
                                                 {b.x + 0.45 * v.y, b.y - 0.45 * v.x}},
                                                true)});
    std::string text = "R" + mm2(board_distance_mm(callout.arc.center, callout.arc.start));
    if (callout.count >= 2) text += " (" + std::to_string(callout.count) + "\u00d7)";
    page.text({.text = std::move(text), .at = {u.x >= 0 ? f.x + 1.0 : f.x - 1.0, e.y + 0.8}, .size = 2.4,
               .align = u.x >= 0 ? TextAlign::Left : TextAlign::Right});
  }

  origin_mark(page, c0, 1.3, false);
  page.text({.text = "0, 0", .at = {c0.x - 1.8, c0.y + 4.0}, .size = 2.0, .align = TextAlign::Right});

  const double x0 = split + 8, x1 = W - 14, column_bottom = H - 37;
  double y = 37;
  if (grouped.groups.empty()) {
    page.text({.text = "No drilled holes: the board has no vias or through-hole pads.", .at = {x0, 30.0},
               .size = 2.6, .color = NOTE_GREY});
  } else {
    const auto table = drill_hole_table(grouped.groups);
    const auto layout = layout_table(table, x1 - x0);
    const auto rects = draw_table(layout, table, page, 0, table.rows.size(), x0, 27.0);
    std::vector<PathSeg> marks;
    for (std::size_t i = 0; i < rects.size() && i < grouped.groups.size(); ++i)
      drill_symbol(marks, i, {rects[i][0] + layout.widths[0] / 2, (rects[i][1] + rects[i][3]) / 2}, 1.7);
    if (!marks.empty()) page.ops.emplace_back(PdfPath{THIN_STROKE, std::nullopt, std::move(marks)});
    y = 27 + table_height(layout) + 6;
  }
  std::optional<PdfTable> deferred;
  if (!features.empty()) {
    auto table = feature_table(features, origin);
    const auto layout = layout_table(table, x1 - x0);
    if (y + 2 + table_height(layout) <= column_bottom) {
      page.text({.text = "Mechanical features (non-plated)", .at = {x0, y}, .size = 2.6, .bold = true});
      draw_table(layout, table, page, 0, table.rows.size(), x0, y + 2);
    } else {
      deferred = std::move(table);
    }
  }

  PdfDocument doc;
  doc.pages.push_back(std::move(page));
  doc.outline.push_back({"Outline and drills", {}, 0});
  doc.outline.push_back({"Stackup and notes", {}, 1});
  for (auto& p : draw_stackup_page(source, options, W, H, grouped.groups, deferred))
    doc.pages.push_back(std::move(p));
  if (auto panel = draw_panel_page(source)) {
    doc.outline.push_back({"Panel", {}, doc.pages.size()});
    doc.pages.push_back(std::move(*panel));
  }
  return doc;
}

}  // namespace kv_pdf
