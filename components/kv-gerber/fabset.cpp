#include "kv-gerber/fabset.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include <tbb/parallel_for.h>

#include "kv-geom/boolean.hpp"
#include "kv-model/text.hpp"

namespace kv_gerber {
namespace {

constexpr std::size_t HEAD_CHARACTERS = 4096;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The first characters of the content; a byte that starts no character counts as one.
std::string_view head_of(std::string_view content) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < HEAD_CHARACTERS && at < content.size(); ++n)
    at += kv_model::decode_utf8(content, at).size;
  return content.substr(0, at);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos) {
      out.push_back(text.substr(at));
      return out;
    }
    out.push_back(text.substr(at, feed - at));
    at = feed + 1;
  }
}

std::optional<std::uint32_t> digits_u32(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::int32_t to_i32(std::uint64_t v) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(
      v, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())));
}

NameRole role(NameRoleKind kind, bool bottom = false, std::uint32_t number = 0) {
  return {kind, static_cast<std::uint8_t>(bottom ? 1 : 0), number};
}

}  // namespace

FabFileKind sniff_fab_file(std::string_view name, std::string_view content) {
  const std::string_view head = head_of(content);
  const std::vector<std::string_view> lines = split_lines(head);
  std::optional<std::string_view> first;
  for (std::string_view line : lines) {
    const std::string_view t = kv_model::trim_white_space(line);
    if (t.empty() || t == "%") continue;
    first = t;
    break;
  }
  if (contains(head, "%FS") || contains(head, "%MO")) return FabFileKind::Gerber;
  if (first && starts_with(*first, "G04") && contains(head, "%")) return FabFileKind::Gerber;
  if (first && *first == "M48") return FabFileKind::Excellon;
  if (first && starts_with(*first, ";")) {
    for (std::string_view line : lines)
      if (kv_model::trim_white_space(line) == "M48") return FabFileKind::Excellon;
  }
  const std::string lowered = lower_ascii(name);
  const bool netlist_name = ends_with(lowered, ".d356") || ends_with(lowered, ".ipc") ||
                            ends_with(lowered, ".356") || ends_with(lowered, ".ipc356");
  const auto any_line = [&](auto test) { return std::any_of(lines.begin(), lines.end(), test); };
  if (any_line(
          [](std::string_view l) { return starts_with(l, "P  ") || starts_with(l, "P JOB"); })) {
    if (contains(head, "IPC-D-356")) return FabFileKind::Ipc356;
    if (any_line([](std::string_view l) {
          return starts_with(l, "317") || starts_with(l, "327") || starts_with(l, "367");
        }))
      return FabFileKind::Ipc356;
  }
  if (netlist_name && any_line([](std::string_view l) { return starts_with(l, "999"); }))
    return FabFileKind::Ipc356;
  return FabFileKind::Other;
}

NameRole recognise_fab_set(std::string_view original) {
  const std::string name = lower_ascii(original);
  if (contains(name, "npth")) return role(NameRoleKind::NonPlatedDrill);
  const std::size_t dot = name.rfind('.');
  const std::string_view ext =
      dot == std::string::npos ? std::string_view{} : std::string_view(name).substr(dot + 1);
  struct Entry {
    std::string_view ext;
    NameRole role;
  };
  static const Entry TABLE[] = {
      {"gtl", role(NameRoleKind::TopCopper)},    {"gbl", role(NameRoleKind::BottomCopper)},
      {"gts", role(NameRoleKind::SolderMask)},   {"gbs", role(NameRoleKind::SolderMask, true)},
      {"gto", role(NameRoleKind::Silkscreen)},   {"gbo", role(NameRoleKind::Silkscreen, true)},
      {"gtp", role(NameRoleKind::Paste)},        {"gbp", role(NameRoleKind::Paste, true)},
      {"gko", role(NameRoleKind::BoardOutline)}, {"gm1", role(NameRoleKind::BoardOutline)},
      {"gml", role(NameRoleKind::BoardOutline)}, {"drl", role(NameRoleKind::Drill)},
      {"xln", role(NameRoleKind::Drill)},        {"txt", role(NameRoleKind::Drill)},
      {"drd", role(NameRoleKind::Drill)},        {"exc", role(NameRoleKind::Drill)},
  };
  for (const Entry& e : TABLE)
    if (ext == e.ext) return e.role;
  if (ext == "gm") return role(NameRoleKind::BoardOutline);
  if (starts_with(ext, "g")) {
    std::string_view rest = ext.substr(1);
    const bool minus_one = ends_with(rest, "l");
    if (minus_one) rest.remove_suffix(1);
    if (auto n = digits_u32(rest))
      return role(NameRoleKind::InnerCopper, false,
                  minus_one ? std::max<std::uint32_t>(*n, 2) - 1 : *n);
  }
  if (contains(name, "f_cu") || contains(name, "f.cu")) return role(NameRoleKind::TopCopper);
  if (contains(name, "b_cu") || contains(name, "b.cu")) return role(NameRoleKind::BottomCopper);
  if (contains(name, "in") && (contains(name, "_cu") || contains(name, ".cu"))) {
    const std::size_t at = name.find("in") + 2;
    std::size_t end = at;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    if (auto n = digits_u32(std::string_view(name).substr(at, end - at)))
      return role(NameRoleKind::InnerCopper, false, *n);
    return role(NameRoleKind::Unrecognised);
  }
  if (contains(name, "f_mask") || contains(name, "f.mask")) return role(NameRoleKind::SolderMask);
  if (contains(name, "b_mask") || contains(name, "b.mask"))
    return role(NameRoleKind::SolderMask, true);
  if (contains(name, "f_silk") || contains(name, "f.silk")) return role(NameRoleKind::Silkscreen);
  if (contains(name, "b_silk") || contains(name, "b.silk"))
    return role(NameRoleKind::Silkscreen, true);
  if (contains(name, "f_paste") || contains(name, "f.paste")) return role(NameRoleKind::Paste);
  if (contains(name, "b_paste") || contains(name, "b.paste"))
    return role(NameRoleKind::Paste, true);
  if (contains(name, "edge_cuts") || contains(name, "edge.cuts"))
    return role(NameRoleKind::BoardOutline);
  return role(NameRoleKind::Unrecognised);
}

FileRole file_role_from_name(const NameRole& name, std::uint32_t copper_layers) {
  switch (name.kind) {
    case NameRoleKind::TopCopper:
      return {RoleKind::Copper, 0, 1, 0};
    case NameRoleKind::BottomCopper:
      return {RoleKind::Copper, 0, to_i32(std::max<std::uint32_t>(copper_layers, 2)), 0};
    case NameRoleKind::InnerCopper:
      return {RoleKind::Copper, 0, to_i32(std::uint64_t{name.number} + 1), 0};
    case NameRoleKind::SolderMask:
      return {RoleKind::SolderMask, name.bottom, 0, 0};
    case NameRoleKind::Silkscreen:
      return {RoleKind::Silkscreen, name.bottom, 0, 0};
    case NameRoleKind::Paste:
      return {RoleKind::Paste, name.bottom, 0, 0};
    case NameRoleKind::BoardOutline:
      return {RoleKind::BoardOutline, 0, 0, 0};
    default:
      return {RoleKind::Other, 0, 0, 0};
  }
}

// ---------------------------------------------------------------------------------------
// Layers of a fab set

namespace {

const GerberImage* image_of(const ReadBackFile& f) {
  return std::get_if<GerberImage>(&f.content);
}

std::uint32_t copper_count(const FabSet& set) {
  std::uint32_t c = 0;
  for (const ReadBackFile& f : set)
    if (f.role.kind == RoleKind::Copper && f.role.layer > 0)
      c = std::max(c, static_cast<std::uint32_t>(f.role.layer));
  return c;
}

bool is_copper_file(const ReadBackFile& f, std::uint32_t layer) {
  return f.role.kind == RoleKind::Copper && image_of(f) && f.role.layer >= 0 &&
         static_cast<std::uint32_t>(f.role.layer) == layer;
}

const GerberImage* first_copper(const FabSet& set, std::uint32_t layer) {
  for (const ReadBackFile& f : set)
    if (is_copper_file(f, layer)) return image_of(f);
  return nullptr;
}

const GerberImage* first_sided(const FabSet& set, RoleKind kind, bool bottom) {
  for (const ReadBackFile& f : set)
    if (f.role.kind == kind && (f.role.flag != 0) == bottom && image_of(f)) return image_of(f);
  return nullptr;
}

GerberResult<std::optional<PolygonSet>> first_profile(const FabSet& set,
                                                      kv_geom::ArcTolerance tol) {
  for (const ReadBackFile& f : set) {
    if (f.role.kind != RoleKind::BoardOutline || !image_of(f)) continue;
    auto profile = board_profile(*image_of(f), tol);
    if (!profile) return std::unexpected(profile.error());
    return std::optional<PolygonSet>(std::move(*profile));
  }
  return std::optional<PolygonSet>();
}

GerberResult<PolygonSet> fab_set_holes(const FabSet& set, kv_geom::ArcTolerance tol) {
  std::vector<PolygonSet> shapes;
  for (const ReadBackFile& f : set) {
    const DrillFile* drill = std::get_if<DrillFile>(&f.content);
    if (f.role.kind != RoleKind::Drill || !drill) continue;
    auto s = drill_shapes(*drill, tol);
    if (!s) return std::unexpected(GerberError::geometry(s.error()));
    shapes.push_back(std::move(*s));
  }
  auto all = kv_geom::union_rings(shapes);
  if (!all) return std::unexpected(GerberError::geometry(all.error()));
  return std::move(*all);
}

struct SideLayers {
  PolygonSet copper;
  PolygonSet silk;
  std::optional<PolygonSet> mask;
};

GerberResult<SideLayers> fab_set_side_layers(const FabSet& set, kv_geom::ArcTolerance tol,
                                             const PolygonSet& outline, std::uint32_t layer,
                                             bool bottom) {
  SideLayers out;
  if (const GerberImage* mask = first_sided(set, RoleKind::SolderMask, bottom)) {
    auto image = image_geometry(*mask, tol);
    if (!image) return std::unexpected(image.error());
    // A positive mask image draws the mask itself; its openings are the rest of the board.
    if (file_polarity(mask->file_attributes) == FilePolarity::Positive) {
      auto openings = kv_geom::difference(outline, *image);
      if (!openings) return std::unexpected(GerberError::geometry(openings.error()));
      out.mask = std::move(*openings);
    } else {
      out.mask = std::move(*image);
    }
  }
  if (const GerberImage* copper = first_copper(set, layer)) {
    auto image = image_geometry(*copper, tol);
    if (!image) return std::unexpected(image.error());
    out.copper = std::move(*image);
  }
  if (const GerberImage* silk = first_sided(set, RoleKind::Silkscreen, bottom)) {
    auto image = image_geometry(*silk, tol);
    if (!image) return std::unexpected(image.error());
    out.silk = std::move(*image);
  }
  return out;
}

}  // namespace

GerberResult<std::vector<std::pair<std::uint32_t, PolygonSet>>> fab_set_copper_layers(
    const FabSet& set, kv_geom::ArcTolerance tol, KnownAreas known) {
  // The images' areas in parallel (those not known already), taken in file order
  // (the first failure wins).
  std::vector<std::size_t> copper;
  for (std::size_t i = 0; i < set.size(); ++i) {
    const ReadBackFile& f = set[i];
    if (f.role.kind == RoleKind::Copper && image_of(f) && f.role.layer >= 0) copper.push_back(i);
  }
  const auto known_area = [&](std::size_t file) -> const GerberResult<PolygonSet>* {
    return file < known.size() ? known[file] : nullptr;
  };
  std::vector<std::optional<GerberResult<PolygonSet>>> areas(copper.size());
  tbb::parallel_for(std::size_t{0}, copper.size(), [&](std::size_t i) {
    if (known_area(copper[i]) == nullptr) areas[i].emplace(image_geometry(*image_of(set[copper[i]]), tol));
  });
  std::vector<std::pair<std::uint32_t, PolygonSet>> out;
  for (std::size_t i = 0; i < copper.size(); ++i) {
    const auto layer = static_cast<std::uint32_t>(set[copper[i]].role.layer);
    if (const GerberResult<PolygonSet>* known_image = known_area(copper[i])) {
      if (!*known_image) return std::unexpected(known_image->error());
      out.emplace_back(layer, **known_image);
      continue;
    }
    GerberResult<PolygonSet>& image = *areas[i];
    if (!image) return std::unexpected(image.error());
    out.emplace_back(layer, std::move(*image));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

GerberResult<std::vector<NetPoint>> fab_set_net_points(const FabSet& set,
                                                       kv_geom::ArcTolerance tol) {
  std::vector<NetPoint> out;
  for (const ReadBackFile& f : set) {
    const Ipc356File* netlist = std::get_if<Ipc356File>(&f.content);
    if (!netlist) continue;
    out.reserve(netlist->points.size());
    for (const TestPoint& t : netlist->points) {
      NetPoint p;
      p.net = t.net;
      p.label = t.pin.empty() ? t.designator : t.designator + "-" + t.pin;
      if (!t.pin.empty() && !t.mid_point && !t.designator.empty())
        p.pin = std::pair(t.designator, t.pin);
      p.access = t.access ? NetPointAccess::on(*t.access) : NetPointAccess::all_layers();
      p.position = Point{t.x, t.y};
      out.push_back(std::move(p));
    }
    return out;
  }
  const std::uint32_t c = copper_count(set);
  if (const GerberImage* top = first_copper(set, 1)) {
    auto points = pad_points(*top, 1, tol);
    if (!points) return std::unexpected(points.error());
    out = std::move(*points);
  }
  if (c >= 2) {
    if (const GerberImage* bottom = first_copper(set, c)) {
      auto points = pad_points(*bottom, c, tol);
      if (!points) return std::unexpected(points.error());
      out.insert(out.end(), std::make_move_iterator(points->begin()),
                 std::make_move_iterator(points->end()));
    }
  }
  return out;
}

GerberResult<CopperReport> check_fab_set_copper(const FabSet& set, kv_geom::ArcTolerance tol,
                                                KnownAreas known) {
  auto layers = fab_set_copper_layers(set, tol, known);
  if (!layers) return std::unexpected(layers.error());
  std::vector<PlatedHole> holes;
  std::vector<PolygonSet> npth;
  for (const ReadBackFile& f : set) {
    const DrillFile* drill = std::get_if<DrillFile>(&f.content);
    if (f.role.kind != RoleKind::Drill || !drill) continue;
    if (f.role.flag != 0) {
      const auto first = static_cast<std::uint32_t>(std::max(f.role.layer, 0));
      const auto last = static_cast<std::uint32_t>(std::max(f.role.last_layer, 0));
      std::vector<PlatedHole> more = plated_holes_of(*drill, first, last, tol);
      holes.insert(holes.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
    } else {
      auto s = drill_shapes(*drill, tol);
      if (!s) return std::unexpected(GerberError::geometry(s.error()));
      npth.push_back(std::move(*s));
    }
  }
  auto npth_area = kv_geom::union_rings(npth);
  if (!npth_area) return std::unexpected(GerberError::geometry(npth_area.error()));
  auto profile = first_profile(set, tol);
  if (!profile) return std::unexpected(profile.error());
  auto copper = CopperConnectivity::build(*layers, holes, *npth_area, *profile);
  if (!copper) return std::unexpected(copper.error());
  auto points = fab_set_net_points(set, tol);
  if (!points) return std::unexpected(points.error());
  const std::uint32_t c = copper_count(set);
  for (NetPoint& p : *points)
    if (p.access.layer && *p.access.layer > c) p.access.layer = c;
  return gerber_connectivity(*copper, *points);
}

GerberResult<PreviewLayers> fab_set_preview_layers(const FabSet& set, kv_geom::ArcTolerance tol) {
  PreviewLayers out;
  auto profile = first_profile(set, tol);
  if (!profile) return std::unexpected(profile.error());
  if (*profile) out.outline = std::move(**profile);
  const std::uint32_t c = copper_count(set);
  auto top = fab_set_side_layers(set, tol, out.outline, 1, false);
  if (!top) return std::unexpected(top.error());
  auto bottom = fab_set_side_layers(set, tol, out.outline, c == 0 ? 1 : c, true);
  if (!bottom) return std::unexpected(bottom.error());
  auto holes = fab_set_holes(set, tol);
  if (!holes) return std::unexpected(holes.error());
  out.top_copper = std::move(top->copper);
  out.top_silk = std::move(top->silk);
  out.top_mask = std::move(top->mask);
  out.bottom_copper = std::move(bottom->copper);
  out.bottom_silk = std::move(bottom->silk);
  out.bottom_mask = std::move(bottom->mask);
  out.holes = std::move(*holes);
  return out;
}

GerberResult<std::optional<PolygonSet>> fab_set_outline(const FabSet& set,
                                                        kv_geom::ArcTolerance tol) {
  return first_profile(set, tol);
}

}  // namespace kv_gerber
