#include "kv-fab/verify.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <string_view>
#include <utility>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "kv-fab/areas.hpp"
#include "kv-fab/preview.hpp"
#include "kv-fab/timing.hpp"
#include "kv-fab/utf8.hpp"
#include "kv-fab/verify_copper.hpp"
#include "kv-fab/verify_tables.hpp"
#include "kv-fab/workers.hpp"
#include "kv-gerber/compare.hpp"
#include "kv-gerber/excellon_reader.hpp"
#include "kv-gerber/gerber_image.hpp"
#include "kv-gerber/gerber_reader.hpp"
#include "kv-gerber/ipc356.hpp"

namespace kv_fab {
namespace {

using kv_gerber::FileFunction;
using kv_gerber::FileFunctionKind;
using kv_gerber::FileRole;
using kv_gerber::RoleKind;

FileRole role_of_function(const FileFunction& f) {
  const auto side = [&] { return static_cast<std::uint8_t>(f.side == kv_gerber::BoardSide::Bot ? 1 : 0); };
  switch (f.kind) {
    case FileFunctionKind::Copper: return {RoleKind::Copper, 0, static_cast<std::int32_t>(f.layer), 0};
    case FileFunctionKind::Soldermask: return {RoleKind::SolderMask, side(), 0, 0};
    case FileFunctionKind::Legend: return {RoleKind::Silkscreen, side(), 0, 0};
    case FileFunctionKind::Paste: return {RoleKind::Paste, side(), 0, 0};
    case FileFunctionKind::Profile: return {RoleKind::BoardOutline, 0, 0, 0};
    case FileFunctionKind::Plated:
    case FileFunctionKind::NonPlated:
      return {RoleKind::Drill, static_cast<std::uint8_t>(f.kind == FileFunctionKind::Plated ? 1 : 0),
              static_cast<std::int32_t>(f.layer), static_cast<std::int32_t>(f.to_layer)};
    case FileFunctionKind::Component: return {RoleKind::Component, side(), 0, 0};
    default: return {RoleKind::Other, 0, 0, 0};
  }
}

using Content = std::variant<kv_gerber::GerberImage, kv_gerber::DrillFile, kv_gerber::Ipc356File>;

}  // namespace

std::expected<kv_gerber::FabSet, std::string> read_back_files(std::span<const FabFileText> files) {
  struct Read {
    std::string_view name;
    Content content;
    std::optional<FileFunction> function;
  };
  std::vector<Read> read;
  for (const FabFileText& f : files) {
    switch (kv_gerber::sniff_fab_file(f.name, f.text)) {
      case kv_gerber::FabFileKind::Gerber: {
        auto image = kv_gerber::read_gerber(f.text);
        if (!image) return std::unexpected(std::string(f.name) + ": " + image.error().text());
        auto function = kv_gerber::find_file_function(image->file_attributes);
        read.push_back({f.name, std::move(*image), function});
        break;
      }
      case kv_gerber::FabFileKind::Excellon: {
        auto drill = kv_gerber::read_excellon(f.text);
        if (!drill) return std::unexpected(std::string(f.name) + ": " + drill.error().text());
        auto function = kv_gerber::find_file_function(drill->file_attributes);
        read.push_back({f.name, std::move(*drill), function});
        break;
      }
      case kv_gerber::FabFileKind::Ipc356: {
        auto netlist = kv_gerber::read_ipc356(f.text);
        if (!netlist) return std::unexpected(std::string(f.name) + ": " + netlist.error().text());
        read.push_back({f.name, std::move(*netlist), std::nullopt});
        break;
      }
      case kv_gerber::FabFileKind::Other:
        break;
    }
  }
  std::uint32_t inner = 0, highest = 0;
  for (const Read& r : read) {
    if (kv_gerber::recognise_fab_set(r.name).kind == kv_gerber::NameRoleKind::InnerCopper) ++inner;
    if (std::holds_alternative<kv_gerber::GerberImage>(r.content) && r.function &&
        r.function->kind == FileFunctionKind::Copper)
      highest = std::max(highest, r.function->layer);
  }
  const std::uint32_t copper = std::max(2 + inner, highest);
  kv_gerber::FabSet out;
  out.reserve(read.size());
  for (Read& r : read) {
    FileRole role;
    const kv_gerber::NameRole by_name = kv_gerber::recognise_fab_set(r.name);
    if (std::holds_alternative<kv_gerber::Ipc356File>(r.content)) {
      role = {RoleKind::Netlist, 0, 0, 0};
    } else if (r.function) {
      role = role_of_function(*r.function);
    } else if (const auto* drill = std::get_if<kv_gerber::DrillFile>(&r.content)) {
      const bool plated = drill->is_plated().value_or(by_name.kind != kv_gerber::NameRoleKind::NonPlatedDrill);
      role = {RoleKind::Drill, static_cast<std::uint8_t>(plated ? 1 : 0), 1, static_cast<std::int32_t>(copper)};
    } else {
      role = kv_gerber::file_role_from_name(by_name, copper);
    }
    out.push_back(kv_gerber::ReadBackFile{std::string(r.name), std::move(r.content), role});
  }
  return out;
}

std::string describe_role(const FileRole& role) {
  const std::string side = role.flag != 0 ? "bottom" : "top";
  switch (role.kind) {
    case RoleKind::Copper: return "copper layer " + std::to_string(role.layer);
    case RoleKind::SolderMask: return side + " solder mask";
    case RoleKind::Silkscreen: return side + " silkscreen";
    case RoleKind::Paste: return side + " paste";
    case RoleKind::BoardOutline: return "board outline";
    case RoleKind::Component: return side + " component layer";
    case RoleKind::Drill: return role.flag != 0 ? "plated drill file" : "non-plated drill file";
    case RoleKind::Netlist: return "netlist";
    case RoleKind::Other: break;
  }
  return "another kind of file";
}

bool same_role(const FileRole& a, const FileRole& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case RoleKind::Copper: return a.layer == b.layer;
    case RoleKind::SolderMask:
    case RoleKind::Silkscreen:
    case RoleKind::Paste:
    case RoleKind::Component: return a.flag == b.flag;
    case RoleKind::Drill: return a.flag == b.flag && a.layer == b.layer && a.last_layer == b.last_layer;
    default: return true;
  }
}

FileRole expected_role(PackageFileKind kind, std::uint32_t copper_layers) {
  const auto n = static_cast<std::int32_t>(copper_layers);
  using K = PackageFileKind;
  switch (kind) {
    case K::TopCopper: return {RoleKind::Copper, 0, 1, 0};
    case K::InnerCopper1: return {RoleKind::Copper, 0, 2, 0};
    case K::InnerCopper2: return {RoleKind::Copper, 0, 3, 0};
    case K::BottomCopper: return {RoleKind::Copper, 0, n, 0};
    case K::TopSolderMask: return {RoleKind::SolderMask, 0, 0, 0};
    case K::BottomSolderMask: return {RoleKind::SolderMask, 1, 0, 0};
    case K::TopSilkscreen: return {RoleKind::Silkscreen, 0, 0, 0};
    case K::BottomSilkscreen: return {RoleKind::Silkscreen, 1, 0, 0};
    case K::TopPaste: return {RoleKind::Paste, 0, 0, 0};
    case K::BottomPaste: return {RoleKind::Paste, 1, 0, 0};
    case K::BoardOutline: return {RoleKind::BoardOutline, 0, 0, 0};
    case K::PlatedHoles: return {RoleKind::Drill, 1, 1, n};
    case K::NonPlatedHoles: return {RoleKind::Drill, 0, 1, n};
    case K::TestNetlist: return {RoleKind::Netlist, 0, 0, 0};
    default: return {RoleKind::Other, 0, 0, 0};
  }
}

namespace {

std::string fixed3(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  return buffer;
}

std::string drill_label(kv_geom::Coord diameter, bool plated) {
  return "Drill " + fixed3(static_cast<double>(diameter) / 1e6) + "mm " + (plated ? "plated" : "non-plated");
}

std::string label_tail(std::string_view label) {
  while (label.starts_with("Drill ")) label.remove_prefix(6);
  return std::string(label);
}

bool is_slot(const kv_board::ArtDrill& hole) {
  return hole.shape == kv_board::BoardHole::Shape::Slot && hole.start != hole.end;
}

kv_geom::Point file_point(const FabPlan& plan, kv_geom::Point p) {
  kv_geom::Point out;
  if (__builtin_sub_overflow(p.x, plan.origin.x, &out.x))
    out.x = plan.origin.x < 0 ? std::numeric_limits<kv_geom::Coord>::max() : std::numeric_limits<kv_geom::Coord>::min();
  if (__builtin_sub_overflow(p.y, plan.origin.y, &out.y))
    out.y = plan.origin.y < 0 ? std::numeric_limits<kv_geom::Coord>::max() : std::numeric_limits<kv_geom::Coord>::min();
  return out;
}

PackageFinding drills_finding(Severity severity, std::string_view file, std::string message,
                              PackageCheck check = PackageCheck::Drills) {
  return PackageFinding{.at = std::nullopt, .message = std::move(message), .file = std::string(file),
                        .severity = severity, .check = check};
}

constexpr kv_geom::ArcTolerance kBoardTolerance{200, false};

// Board coordinates into the files': shifted by the negated origin.
kv_geom::Transform package_transform(const FabPlan& plan) {
  return kv_geom::Transform{.rotation = 0.0, .mirror = false, .offset = file_point(plan, {0, 0})};
}

void reader_warnings(std::string_view name, const std::vector<std::string>& warnings, PackageCheck check,
                     std::vector<PackageFinding>& findings) {
  for (const std::string& w : warnings)
    findings.push_back(drills_finding(Severity::Warning, name, std::string(name) + ": " + w, check));
}

}  // namespace

void compare_with_board(const FabPlan& plan, std::string_view title, std::string_view name,
                        const kv_geom::PolygonSet& expected, const kv_geom::PolygonSet& actual,
                        kv_geom::Coord tolerance, PackageCheck check, std::vector<PackageFinding>& findings) {
  const auto compared = kv_gerber::compare_shapes(expected, actual, tolerance);
  if (!compared) {
    findings.push_back(
        drills_finding(Severity::Error, name, std::string(name) + ": " + compared.error().text(), check));
    return;
  }
  if (compared->width <= tolerance) return;
  std::string place;
  std::optional<std::array<double, 2>> at;
  if (compared->widest_point) {
    Place described = describe_place(plan, *compared->widest_point);
    place = " " + described.text;
    at = described.at;
  }
  PackageFinding finding = drills_finding(
      Severity::Error, name,
      "The " + std::string(title) + " (" + std::string(name) + ") differs from the board by up to " +
          fixed3(static_cast<double>(compared->width) / 1e6) + " mm" + place + ": the file isn't the board.",
      check);
  finding.at = at;
  findings.push_back(std::move(finding));
}

void check_layer_file(const FabPlan& plan, PackageFileKind kind, std::string_view name,
                      const kv_gerber::GerberImage& image, std::vector<PackageFinding>& findings,
                      const kv_gerber::GerberResult<kv_geom::PolygonSet>* drawn_known) {
  reader_warnings(name, image.warnings, PackageCheck::Layer, findings);
  const bool mask = kind == PackageFileKind::TopSolderMask || kind == PackageFileKind::BottomSolderMask;
  const kv_gerber::FilePolarity want = mask ? kv_gerber::FilePolarity::Negative : kv_gerber::FilePolarity::Positive;
  if (kv_gerber::file_polarity(image.file_attributes) != want)
    findings.push_back(drills_finding(Severity::Error, name,
                                      std::string(name) + " doesn't say it's " + (mask ? "Negative" : "Positive") +
                                          " (.FilePolarity), so the fab could image it inverted.",
                                      PackageCheck::Layer));
  const kv_board::ArtLayer* layer = artwork_layer(plan, kind);
  if (layer == nullptr) return;
  // The board's area and the file's are independent: worked out side by side.
  std::optional<std::expected<kv_geom::PolygonSet, FabError>> board_area;
  std::optional<kv_gerber::GerberResult<kv_geom::PolygonSet>> drawn_area;
  if (drawn_known != nullptr)
    board_area.emplace(artwork_area(*layer, kBoardTolerance));
  else
    tbb::parallel_invoke([&] { board_area.emplace(artwork_area(*layer, kBoardTolerance)); },
                         [&] { drawn_area.emplace(kv_gerber::image_geometry(image, kBoardTolerance)); });
  auto& board = *board_area;
  if (!board) {
    findings.push_back(drills_finding(Severity::Error, name, board.error().message, PackageCheck::Layer));
    return;
  }
  const auto& drawn = drawn_known != nullptr ? *drawn_known : *drawn_area;
  if (!drawn) {
    findings.push_back(
        drills_finding(Severity::Error, name, std::string(name) + ": " + drawn.error().text(), PackageCheck::Layer));
    return;
  }
  compare_with_board(plan, title(kind), name, package_transform(plan).apply_polygons(*board), *drawn, 1000,
                     PackageCheck::Layer, findings);
}

void check_outline_file(const FabPlan& plan, std::string_view name, const kv_gerber::GerberImage& image,
                        std::vector<PackageFinding>& findings) {
  reader_warnings(name, image.warnings, PackageCheck::Outline, findings);
  auto drawn = kv_gerber::board_profile(image, kBoardTolerance);
  if (!drawn) {
    findings.push_back(
        drills_finding(Severity::Error, name, std::string(name) + ": " + drawn.error().text(), PackageCheck::Outline));
    return;
  }
  auto board = outline_area(plan.artwork.profile, kBoardTolerance);
  if (!board) {
    findings.push_back(drills_finding(Severity::Error, name, board.error().message, PackageCheck::Outline));
    return;
  }
  compare_with_board(plan, "Board outline", name, package_transform(plan).apply_polygons(*board), *drawn, 1000,
                     PackageCheck::Outline, findings);
}

void check_drill_file(const FabPlan& plan, PackageFileKind kind, std::string_view name,
                      const kv_gerber::DrillFile& drill, std::string_view raw, std::vector<PackageFinding>& findings) {
  const kv_fabs::Profile& profile = *plan.order->process.profile;
  const kv_fabs::DrillFormat& format = profile.outputs.drill;
  const bool inch = format.units == kv_fabs::DrillUnits::Inch;
  const std::string expected = inch ? "inches" : "millimeters";
  const std::string stated = !drill.unit                                      ? "no stated unit"
                             : *drill.unit == kv_gerber::LengthUnit::Inch ? "inches"
                                                                              : "millimeters";
  if (stated != expected)
    findings.push_back(drills_finding(Severity::Error, name,
                                      std::string(name) + " is in " + stated + " where " + profile.name + " asks for " +
                                          expected + "."));
  for (const std::string& w : drill.warnings)
    findings.push_back(drills_finding(Severity::Warning, name, std::string(name) + ": " + w));

  const bool plated = kind == PackageFileKind::PlatedHoles;
  const kv_geom::Coord grid = inch ? 2540 : 1;
  std::map<std::pair<kv_geom::Coord, bool>, std::uint64_t> board, file;
  std::vector<const kv_board::ArtDrill*> seen;
  for (const kv_board::ArtDrill& hole : plan.artwork.drills) {
    if (hole.plated != plated) continue;
    const bool slot = is_slot(hole);
    const bool repeated = std::any_of(seen.begin(), seen.end(), [&](const kv_board::ArtDrill* h) {
      return h->centre == hole.centre && h->diameter == hole.diameter && is_slot(*h) == slot &&
             (!slot || (h->start == hole.start && h->end == hole.end));
    });
    if (repeated) continue;
    seen.push_back(&hole);
    const kv_geom::Coord rounded = (hole.diameter + grid / 2) / grid * grid;
    ++board[{rounded, slot}];
  }
  for (const kv_gerber::DrillHole& h : drill.holes) ++file[{drill.tool_diameter(h.tool), false}];
  for (const kv_gerber::DrillSlot& sl : drill.slots) ++file[{drill.tool_diameter(sl.tool), true}];
  std::map<std::pair<kv_geom::Coord, bool>, int> keys;
  for (const auto& [key, n] : board) keys[key] = 0;
  for (const auto& [key, n] : file) keys[key] = 0;
  for (const auto& [key, unused] : keys) {
    const auto b = board.contains(key) ? board.at(key) : 0;
    const auto f = file.contains(key) ? file.at(key) : 0;
    if (b == f) continue;
    findings.push_back(drills_finding(Severity::Error, name,
                                      std::string(name) + " has " + std::to_string(f) + " " +
                                          (key.second ? "slots" : "holes") + " of " +
                                          fixed3(static_cast<double>(key.first) / 1e6) + " mm where the board has " +
                                          std::to_string(b) + "."));
  }

  if (auto board_holes = drill_outline(plan.artwork.drills, plated, kBoardTolerance.max_error, false); !board_holes) {
    findings.push_back(drills_finding(Severity::Error, name, board_holes.error()));
  } else if (auto drilled = kv_gerber::drill_shapes(drill, kBoardTolerance); !drilled) {
    findings.push_back(drills_finding(Severity::Error, name, std::string(name) + ": " + drilled.error().fmt()));
  } else {
    compare_with_board(plan, title(kind), name, package_transform(plan).apply_polygons(*board_holes), *drilled,
                       std::max<kv_geom::Coord>(1000, grid), PackageCheck::Drills, findings);
  }

  if (!drill.slots.empty()) {
    const bool g85 = format.slots == kv_fabs::SlotStyle::G85;
    if (raw.find(g85 ? "G85" : "M15") == std::string_view::npos)
      findings.push_back(drills_finding(Severity::Error, name,
                                        std::string(name) + "'s slots aren't " +
                                            (g85 ? "G85 canned slots" : "routed slots") + ", which " + profile.name +
                                            " asks for."));
  }
}

void check_drill_map(const FabPlan& plan, std::string_view name, const kv_gerber::GerberImage& image,
                     std::vector<PackageFinding>& findings) {
  for (const std::string& w : image.warnings)
    findings.push_back(drills_finding(Severity::Warning, name, std::string(name) + ": " + w, PackageCheck::Files));
  const auto function = kv_gerber::find_file_function(image.file_attributes);
  if (!function || function->kind != FileFunctionKind::Drillmap)
    findings.push_back(drills_finding(Severity::Error, name,
                                      std::string(name) + " doesn't say it's a drill map (.FileFunction,Drillmap).",
                                      PackageCheck::Files));

  kv_gerber::GerberImage profile_only = image;
  keep_profile_objects(profile_only.objects, image);
  if (auto drawn_outline = kv_gerber::board_profile(profile_only, kBoardTolerance); !drawn_outline) {
    findings.push_back(drills_finding(Severity::Error, name, std::string(name) + ": " + drawn_outline.error().text()));
  } else if (auto board_outline = outline_area(plan.artwork.profile, kBoardTolerance); !board_outline) {
    findings.push_back(drills_finding(Severity::Error, name, std::string(name) + ": " + board_outline.error().message));
  } else {
    compare_with_board(plan, "drill map's board outline", name, package_transform(plan).apply_polygons(*board_outline),
                       *drawn_outline, 1000, PackageCheck::Drills, findings);
  }

  std::map<std::string, std::vector<kv_geom::Point>> expected, drawn;
  for (const kv_board::ArtDrill& hole : plan.artwork.drills) {
    const kv_geom::Point at = is_slot(hole) ? kv_geom::Point{static_cast<kv_geom::Coord>(
                                                                 (static_cast<__int128>(hole.start.x) + hole.end.x) / 2),
                                                             static_cast<kv_geom::Coord>(
                                                                 (static_cast<__int128>(hole.start.y) + hole.end.y) / 2)}
                                            : hole.centre;
    expected[drill_label(hole.diameter, hole.plated)].push_back(file_point(plan, at));
  }
  for (const kv_gerber::ImageObject& o : image.objects) {
    if (o.kind != kv_gerber::ObjectKind::Flash) continue;
    const auto f = kv_gerber::object_aper_function(image, o);
    if (f && f->kind == kv_gerber::AperKind::Other && f->free_text.size() >= 6 && f->free_text.starts_with("Drill "))
      drawn[f->free_text].push_back(o.position);
  }
  const auto near = [](kv_geom::Point a, kv_geom::Point b) {
    const auto d = [](kv_geom::Coord p, kv_geom::Coord q) {
      return p > q ? static_cast<__int128>(p) - q : static_cast<__int128>(q) - p;
    };
    return d(a.x, b.x) <= 1000 && d(a.y, b.y) <= 1000;
  };
  for (const auto& [label, points] : expected) {
    std::vector<kv_geom::Point> marks;
    if (auto it = drawn.find(label); it != drawn.end()) {
      marks = std::move(it->second);
      drawn.erase(it);
    }
    std::vector<kv_geom::Point> unmarked;
    for (const kv_geom::Point& p : points) {
      const auto hit = std::find_if(marks.begin(), marks.end(), [&](kv_geom::Point m) { return near(m, p); });
      if (hit == marks.end()) {
        unmarked.push_back(p);
        continue;
      }
      *hit = marks.back();
      marks.pop_back();
    }
    const std::string tail = label_tail(label);
    if (!unmarked.empty())
      findings.push_back(drills_finding(Severity::Error, name,
                                        std::string(name) + " doesn't mark " + std::to_string(unmarked.size()) +
                                            " of the board's " + tail + " holes, the first " +
                                            describe_place(plan, unmarked.front()).text + "."));
    if (!marks.empty())
      findings.push_back(drills_finding(Severity::Error, name,
                                        std::string(name) + " marks " + std::to_string(marks.size()) + " " + tail +
                                            (marks.size() == 1 ? " hole" : " holes") + " where the board has none, the first " +
                                            describe_place(plan, marks.front()).text + "."));
  }
  for (const auto& [label, points] : drawn)
    findings.push_back(drills_finding(Severity::Error, name,
                                      std::string(name) + " marks " + std::to_string(points.size()) +
                                          " holes with a tool the board doesn't have (" + label_tail(label) + ")."));
}

void keep_profile_objects(std::vector<kv_gerber::ImageObject>& objects, const kv_gerber::GerberImage& image) {
  std::erase_if(objects, [&](const kv_gerber::ImageObject& object) {
    const auto function = kv_gerber::object_aper_function(image, object);
    return !function || function->kind != kv_gerber::AperKind::Profile;
  });
}

namespace {

PackageFinding files_check(Severity severity, std::string_view file, std::string message) {
  return PackageFinding{.at = std::nullopt,
                        .message = std::move(message),
                        .file = std::string(file),
                        .severity = severity,
                        .check = PackageCheck::Files};
}

const kv_gerber::ReadBackFile* record_named(const kv_gerber::FabSet& set, std::string_view name) {
  for (const auto& r : set)
    if (r.name == name) return &r;
  return nullptr;
}

// One image file's read-back check: its record (none ends the check), its
// role, then the checks of its kind. Timed "  check {name}".
std::vector<PackageFinding> check_read_back_file(const FabPlan& plan, const FabFileText& image,
                                                 const kv_gerber::FabSet& read,
                                                 std::span<const kv_geom::Segment> vcuts,
                                                 kv_gerber::KnownAreas areas) {
  std::vector<PackageFinding> out;
  const std::string name(image.name);
  const kv_gerber::ReadBackFile* record = record_named(read, name);
  if (record == nullptr) {
    out.push_back(files_check(Severity::Error, name,
                              name + " isn't a Gerber, drill or netlist file, so it can't be the " +
                                  std::string(title(image.kind)) + "."));
    return out;
  }
  const FileRole expected = expected_role(image.kind, plan.layer_count);
  if (!same_role(record->role, expected))
    out.push_back(files_check(Severity::Error, name,
                              name + " reads as the " + describe_role(record->role) + " where it should be the " +
                                  describe_role(expected) + "."));
  const PhaseTimer file_timer = PhaseTimer::start("  check ", name);
  if (const auto* drill = std::get_if<kv_gerber::DrillFile>(&record->content)) {
    if (image.kind == PackageFileKind::PlatedHoles || image.kind == PackageFileKind::NonPlatedHoles)
      check_drill_file(plan, image.kind, name, *drill, image.text, out);
  } else if (const auto* netlist = std::get_if<kv_gerber::Ipc356File>(&record->content)) {
    check_test_points(name, plan.expected_nets.points, netlist->points, out);
  } else if (const auto* gerber = std::get_if<kv_gerber::GerberImage>(&record->content)) {
    if (image.kind == PackageFileKind::DrillMap) check_drill_map(plan, name, *gerber, out);
    if (image.kind <= PackageFileKind::BottomPaste) {
      const auto index = static_cast<std::size_t>(record - read.data());
      check_layer_file(plan, image.kind, name, *gerber, out, index < areas.size() ? areas[index] : nullptr);
    }
    if (image.kind == PackageFileKind::BoardOutline) {
      check_outline_file(plan, name, *gerber, out);
      check_vscore_lines(name, plan.panel ? std::span(plan.panel->vscores) : std::span<const kv_geom::Segment>{},
                         plan.origin, vcuts, out);
    }
  }
  return out;
}

// The netlist the board itself gives, as the package's netlist file would
// read back; the points as they stand should the writer refuse them.
kv_gerber::ReadBackFile board_netlist_record(const FabPlan& plan) {
  kv_gerber::Ipc356File netlist{plan.expected_nets.job, plan.expected_nets.points};
  if (auto text = write_test_netlist(plan.expected_nets, "0"))
    if (auto read_back = kv_gerber::read_ipc356(*text)) netlist = std::move(*read_back);
  return kv_gerber::ReadBackFile{"board.ipc", std::move(netlist), FileRole{RoleKind::Netlist, 0, 0, 0}};
}

const ArchiveEntry* text_entry_named(std::span<const ArchiveEntry* const> texts, std::string_view name) {
  for (const ArchiveEntry* e : texts)
    if (e->name == name) return e;
  return nullptr;
}

}  // namespace

std::vector<FabFileText> fab_file_texts(std::span<const PlannedFile> files,
                                        std::span<const ArchiveEntry* const> texts) {
  std::vector<FabFileText> out;
  for (const PlannedFile& f : files)
    if (f.kind <= PackageFileKind::TestNetlist)
      if (const ArchiveEntry* e = text_entry_named(texts, f.name)) out.push_back({f.name, f.kind, e->content});
  return out;
}

std::vector<PackageFinding> verify_package(const FabPlan& plan, const std::vector<ArchiveEntry>& entries) {
  std::vector<PackageFinding> out;
  auto files_finding = [&](Severity severity, std::string_view file, std::string message) {
    out.push_back(files_check(severity, file, std::move(message)));
  };
  auto entry_named = [&](std::string_view name) {
    return std::find_if(entries.begin(), entries.end(), [&](const ArchiveEntry& e) { return e.name == name; });
  };
  auto planned_named = [&](std::string_view name) {
    for (const auto* list : {&plan.files.archive, &plan.files.beside})
      for (const PlannedFile& f : *list)
        if (f.name == name) return true;
    return false;
  };

  for (const auto* list : {&plan.files.archive, &plan.files.beside})
    for (const PlannedFile& f : *list)
      if (entry_named(f.name) == entries.end())
        files_finding(Severity::Error, f.name, f.name + " (" + std::string(title(f.kind)) + ") is missing.");

  std::vector<const ArchiveEntry*> texts;
  for (const ArchiveEntry& e : entries) {
    if (!planned_named(e.name)) {
      files_finding(Severity::Warning, e.name, e.name + " isn't one of this package's files.");
    } else if (!is_utf8(e.content)) {
      files_finding(Severity::Error, e.name, e.name + " isn't text.");
    } else {
      texts.push_back(&e);
    }
  }
  const std::vector<FabFileText> images = fab_file_texts(plan.files.archive, texts);

  std::expected<kv_gerber::FabSet, std::string> read;
  {
    const PhaseTimer timer = PhaseTimer::start("  read the files");
    read = read_back_files(images);
  }
  if (!read) {
    out.push_back(PackageFinding{.at = std::nullopt,
                                 .message = "The files can't be read back: " + read.error(),
                                 .file = std::nullopt,
                                 .severity = Severity::Error,
                                 .check = PackageCheck::Files});
    return out;
  }

  // V-cut lines are the panel's, not the board's outline: out of the outline
  // images before anything reads them.
  const std::vector<kv_geom::Segment> vcuts = split_vcut_lines(*read);
  // The copper is held against a netlist even when the package carries none.
  if (std::none_of(images.begin(), images.end(),
                   [](const FabFileText& i) { return i.kind == PackageFileKind::TestNetlist; }))
    read->push_back(board_netlist_record(plan));

  // The copper images' areas serve both the layer checks and the net check,
  // so each is worked out once, all of them side by side, before either runs.
  const kv_gerber::FabSet& files = *read;
  std::vector<std::optional<kv_gerber::GerberResult<kv_geom::PolygonSet>>> area_results(files.size());
  {
    std::vector<std::size_t> copper;
    for (std::size_t i = 0; i < files.size(); ++i)
      if (files[i].role.kind == RoleKind::Copper && std::holds_alternative<kv_gerber::GerberImage>(files[i].content))
        copper.push_back(i);
    tbb::parallel_for(std::size_t{0}, copper.size(), [&](std::size_t k) {
      const std::size_t i = copper[k];
      area_results[i].emplace(
          kv_gerber::image_geometry(std::get<kv_gerber::GerberImage>(files[i].content), kBoardTolerance));
    });
  }
  std::vector<const kv_gerber::GerberResult<kv_geom::PolygonSet>*> known(files.size(), nullptr);
  for (std::size_t i = 0; i < files.size(); ++i)
    if (area_results[i]) known[i] = &*area_results[i];
  const kv_gerber::KnownAreas areas(known);

  // One worker per file and one for the nets; the lists are merged in file
  // order whichever ends first.
  std::vector<std::function<std::vector<PackageFinding>()>> jobs;
  jobs.reserve(images.size() + 1);
  for (const FabFileText& image : images)
    jobs.emplace_back(
        [&plan, &image, &files, &vcuts, areas] { return check_read_back_file(plan, image, files, vcuts, areas); });
  jobs.emplace_back([&plan, &files, areas] {
    const PhaseTimer timer = PhaseTimer::start("  check nets");
    std::vector<PackageFinding> nets;
    check_copper_nets(plan, files, nets, areas);
    return nets;
  });
  std::vector<WorkerSlot<std::vector<PackageFinding>>> slots = run_scoped(jobs);
  for (std::size_t i = 0; i < images.size(); ++i) {
    std::vector<PackageFinding> found = take_slot(slots[i]);
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  std::vector<PackageFinding> copper = take_slot(slots.back());

  {
    const PhaseTimer timer = PhaseTimer::start("  check names");
    std::vector<FabFileText> without_netlist;
    for (const FabFileText& image : images)
      if (image.kind != PackageFileKind::TestNetlist) without_netlist.push_back(image);
    const std::vector<NamedText> stripped = attribute_free_texts(without_netlist);
    std::vector<FabFileText> stripped_texts;
    for (std::size_t i = 0; i < stripped.size(); ++i)
      stripped_texts.push_back({stripped[i].name, without_netlist[i].kind, stripped[i].text});
    if (auto by_name = read_back_files(stripped_texts))
      for (const kv_gerber::ReadBackFile& r : *by_name) {
        const kv_gerber::ReadBackFile* full = record_named(files, r.name);
        // A name can't tell a drill file's span (a name-only read spans at
        // least two layers, even on a single-sided board): plating decides.
        const bool same = full != nullptr && (r.role.kind == RoleKind::Drill && full->role.kind == RoleKind::Drill
                                                  ? r.role.flag == full->role.flag
                                                  : same_role(r.role, full->role));
        if (full != nullptr && !same)
          files_finding(Severity::Warning, r.name,
                        "By its name alone, " + r.name + " reads as the " + describe_role(r.role) + ", not the " +
                            describe_role(full->role) +
                            ": a fab that matches names before X2 attributes may take it for the wrong file.");
      }
  }
  out.insert(out.end(), std::make_move_iterator(copper.begin()), std::make_move_iterator(copper.end()));

  const kv_fabs::Profile& profile = *plan.order->process.profile;
  if (!plan.assembly || !profile.assembly) return out;
  std::optional<kv_geom::PolygonSet> outline;
  if (auto shape = kv_gerber::fab_set_outline(files, kv_geom::ArcTolerance{200, false}); shape && *shape)
    outline = std::move(**shape);
  for (const PlannedFile& f : plan.files.beside) {
    const ArchiveEntry* e = text_entry_named(texts, f.name);
    if (e == nullptr) continue;
    if (f.kind == PackageFileKind::BillOfMaterials)
      check_bom(e->name, e->content, profile.assembly->bom, plan.assembly->bom, plan.assembly->dnp, out);
    else if (f.kind == PackageFileKind::PickAndPlace)
      check_placement_file(e->name, e->content, profile.assembly->cpl, plan.assembly->rows,
                           outline ? &*outline : nullptr, plan.origin, out);
  }
  check_bom_placements(plan.assembly->bom, plan.assembly->rows, out);
  return out;
}

}  // namespace kv_fab
