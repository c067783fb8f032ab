// A KiCad board file (.kicad_pcb, KiCad 5 to 10) as records.
//
// The reader streams the file: it holds one top-level element as a tree at a
// time, copies out what it keeps and drops the tree before the next one, so
// memory follows the largest element (a footprint, a filled zone) and the kept
// records, not the file. Values stay as KiCad writes them: millimetres and
// degrees in KiCad's frame (+Y down), KiCad's layer names. Nets are resolved to
// names through the file's net table, wherever in the file it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/items/items.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/sexpr/sexpr.hpp"

namespace kv_kicad {

struct KicadStackupLayer {
  std::string name;  // the leading atoms joined by one space ("dielectric 1")
  std::optional<std::string> type;
  std::optional<std::string> color;
  std::optional<std::string> material;
  std::optional<double> thickness;
  std::optional<double> epsilon_r;
  std::optional<double> loss_tangent;
  std::vector<Sexpr> extras;
  friend bool operator==(const KicadStackupLayer&, const KicadStackupLayer&) = default;
};

struct KicadStackup {
  std::vector<KicadStackupLayer> layers;
  std::optional<std::string> copper_finish;
  std::optional<std::string> edge_connector;
  std::optional<bool> dielectric_constraints;
  std::optional<bool> castellated_pads;  // absent when the file doesn't say
  std::optional<bool> edge_plating;
  std::vector<Sexpr> extras;
  friend bool operator==(const KicadStackup&, const KicadStackup&) = default;
};

struct KicadSetup {
  std::optional<double> pad_to_mask_clearance;
  std::optional<double> solder_mask_min_width;
  std::optional<double> pad_to_paste_clearance;
  std::optional<double> pad_to_paste_clearance_ratio;
  std::optional<KicadPoint> aux_axis_origin;
  std::optional<KicadPoint> grid_origin;
  std::optional<bool> allow_soldermask_bridges_in_footprints;
  std::optional<KicadStackup> stackup;
  std::vector<Sexpr> extras;  // pcbplotparams, tenting and every other child
  friend bool operator==(const KicadSetup&, const KicadSetup&) = default;
};

struct KicadLayer {
  std::int64_t number = 0;
  std::string name;
  std::string kind;  // "signal", "user", ... as written
  std::optional<std::string> user_name;
  friend bool operator==(const KicadLayer&, const KicadLayer&) = default;
};

struct KicadSegment {
  KicadPoint start, end;
  double width = 0;
  std::string layer;
  std::optional<std::string> net;
  std::optional<std::string> uuid;
  bool locked = false;
  friend bool operator==(const KicadSegment&, const KicadSegment&) = default;
};

struct KicadTrackArc {
  KicadPoint start, mid, end;
  double width = 0;
  std::string layer;
  std::optional<std::string> net;
  std::optional<std::string> uuid;
  bool locked = false;
  friend bool operator==(const KicadTrackArc&, const KicadTrackArc&) = default;
};

struct KicadVia {
  KicadPoint at;
  double size = 0;
  double drill = 0;
  std::vector<std::string> layers;
  std::optional<std::string> via_type;  // "blind", "micro" or "buried"; absent: through
  bool locked = false;
  bool free = false;
  std::optional<bool> remove_unused_layers;
  std::optional<bool> keep_end_layers;
  std::optional<std::string> net;
  std::optional<std::string> uuid;
  std::vector<Sexpr> extras;  // child lists none of the fields above name
  friend bool operator==(const KicadVia&, const KicadVia&) = default;
};

// A free text (`gr_text`) or shape (`gr_line`, `gr_poly`, ...) of the board.
using KicadDrawing = std::variant<KicadText, KicadGraphic>;

struct KicadBoard {
  std::optional<double> thickness;  // of `general`
  KicadSetup setup;
  std::vector<KicadLayer> layers;
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<KicadNet> nets;
  std::vector<KicadFootprint> footprints;
  std::vector<KicadDrawing> drawings;
  std::vector<KicadSegment> segments;
  std::vector<KicadTrackArc> arcs;
  std::vector<KicadVia> vias;
  std::vector<KicadZone> zones;
  std::vector<Sexpr> extras;  // every other top-level list, `general` included
  std::optional<std::string> generator;
  std::optional<std::string> generator_version;
  std::optional<std::string> paper;
  std::optional<std::uint32_t> version;
  friend bool operator==(const KicadBoard&, const KicadBoard&) = default;
};

// The board's limits of the project import: 256 MiB of text, lists 64 deep,
// tokens of 4 MiB, 50,000,000 items.
inline constexpr SexprLimits BOARD_LIMITS{268'435'456, 64, 4'194'304, 50'000'000};

KicadResult<KicadBoard> read_kicad_board(std::string_view bytes, SexprLimits limits = BOARD_LIMITS,
                                         std::size_t buffer_bytes = SEXPR_BUFFER_BYTES);

// The whole `setup` element.
KicadResult<KicadSetup> read_kicad_setup(const Sexpr& node);
// The whole `stackup` element.
KicadResult<KicadStackup> read_board_stackup(const Sexpr& node);

// The texts of the atoms among `nodes` up to the first list.
std::vector<std::string> leading_atom_texts(std::span<const Sexpr> nodes);

// Argument 1 of the first `uuid` child, else of the first `tstamp` child.
KicadResult<std::optional<std::string>> read_item_uuid(const Sexpr& node);
// The first bare "blind", "micro" or "buried" among the via's arguments.
std::optional<std::string> read_via_type(const Sexpr& node);
// Whether a child list of a via is none of the ones the via record names.
bool is_other_via_child(std::string_view head);

}  // namespace kv_kicad
