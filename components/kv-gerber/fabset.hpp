// A package's files as read back (a fab set): what kind each file is from its first
// characters and name, which layer it serves from its name, and the layers the copper
// check, the preview and the verification assemble from the recognised files.
//
//   sniff_fab_file("board.ipc", text) == FabFileKind::Ipc356;
//   file_role_from_name(recognise_fab_set("board-In2_Cu.gbr"), 4);   // copper layer 3
//   auto report = check_fab_set_copper(files, {.max_error = 200});
//
// Where several files claim one place the first in package order wins, except that the
// copper check keeps every copper file and every drill file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kv-geom/arc.hpp"
#include "kv-geom/polygon.hpp"
#include "kv-gerber/connectivity.hpp"
#include "kv-gerber/excellon_reader.hpp"
#include "kv-gerber/gerber_image.hpp"
#include "kv-gerber/ipc356.hpp"
#include "kv-gerber/preview.hpp"

namespace kv_gerber {

enum class FabFileKind : std::uint8_t { Gerber = 0, Excellon = 1, Ipc356 = 2, Other = 3 };

// The layer a file's name alone claims.
enum class NameRoleKind : std::uint8_t {
  TopCopper = 0,
  BottomCopper = 1,
  InnerCopper = 2,
  SolderMask = 3,
  Silkscreen = 4,
  Paste = 5,
  BoardOutline = 6,
  Drill = 7,
  NonPlatedDrill = 8,
  Unrecognised = 9,
};

struct NameRole {
  NameRoleKind kind = NameRoleKind::Unrecognised;
  std::uint8_t bottom = 0;   // solder mask, silkscreen, paste
  std::uint32_t number = 0;  // inner copper
  bool operator==(const NameRole&) const = default;
};

enum class RoleKind : std::uint8_t {
  Copper = 0,
  SolderMask = 1,
  Silkscreen = 2,
  Paste = 3,
  BoardOutline = 4,
  Component = 5,
  Drill = 6,
  Netlist = 7,
  Other = 8,
};

// What a read-back file is. `flag` is the bottom side for the sided kinds and the plated
// flag for drill files; copper uses `layer`, a drill file spans `layer` to `last_layer`.
struct FileRole {
  RoleKind kind = RoleKind::Other;
  std::uint8_t flag = 0;
  std::int32_t layer = 0;
  std::int32_t last_layer = 0;
  bool operator==(const FileRole&) const = default;
};

FabFileKind sniff_fab_file(std::string_view name, std::string_view content);
NameRole recognise_fab_set(std::string_view name);
FileRole file_role_from_name(const NameRole& role, std::uint32_t copper_layers);

// One package file as read back; files of kind Other have none.
struct ReadBackFile {
  std::string name;
  std::variant<GerberImage, DrillFile, Ipc356File> content;
  FileRole role;
};
using FabSet = std::vector<ReadBackFile>;

// Image areas a caller has already worked out, by the set's file index: entry i, when
// not null, is image_geometry of set[i]'s image at the same tolerance. A shorter span
// (or none) leaves the rest to be worked out here.
using KnownAreas = std::span<const GerberResult<PolygonSet>* const>;

// Every copper file's image, sorted by layer (set order among equals, both kept).
GerberResult<std::vector<std::pair<std::uint32_t, PolygonSet>>> fab_set_copper_layers(
    const FabSet& set, kv_geom::ArcTolerance tol, KnownAreas known = {});
// The first netlist's points, else the pads of the outer copper layers.
GerberResult<std::vector<NetPoint>> fab_set_net_points(const FabSet& set,
                                                       kv_geom::ArcTolerance tol);
GerberResult<CopperReport> check_fab_set_copper(const FabSet& set, kv_geom::ArcTolerance tol,
                                                KnownAreas known = {});
GerberResult<PreviewLayers> fab_set_preview_layers(const FabSet& set, kv_geom::ArcTolerance tol);
GerberResult<std::optional<PolygonSet>> fab_set_outline(const FabSet& set,
                                                        kv_geom::ArcTolerance tol);

}  // namespace kv_gerber
