// The KiCad 10 board file of a built board: paper and page centring, the layer
// table, set-up and stack-up, one placed footprint per written part copied from
// the export's project library, board edges, legend labels and their groups,
// tracks, arcs, vias, zones with their fills and keep-outs as rule areas.
//
// The writer is a pure function of its input: every uuid comes from the
// export's seed and a name for the item, so equal inputs give equal bytes.
// Board lengths are nanometres with +Y up; the file's are millimetres on a page
// with +Y down, placed by the page offset.
//
//   std::vector<KicadNote> notes;
//   BoardFileInput input(built, library);
//   input.uuid_seed = seed;
//   auto text = write_kicad_pcb(input, notes);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/items/items.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-kicad/sexpr/sexpr.hpp"

namespace kv_kicad {

struct ProjectPin {
  std::optional<std::string> name;
  std::string type = "passive";  // KiCad's electrical type name
  bool no_connect = false;
  friend bool operator==(const ProjectPin&, const ProjectPin&) = default;
};

struct ProjectFootprintRef {
  std::string lib_id;     // the name the project's footprint library gives it
  std::size_t index = 0;  // into ProjectLibrary::footprints
  friend bool operator==(const ProjectFootprintRef&, const ProjectFootprintRef&) = default;
};

struct ProjectPart {
  std::string reference;
  std::string value;
  std::optional<ProjectFootprintRef> footprint;
  std::vector<std::pair<std::string, std::string>> fields;
  std::map<std::string, ProjectPin, std::less<>> pins;  // by pad number
  bool dnp = false;
  friend bool operator==(const ProjectPart&, const ProjectPart&) = default;
};

// The export's footprints and its part table, keyed by the board part's id.
struct ProjectLibrary {
  std::vector<KicadFootprint> footprints;
  std::map<std::string, ProjectPart, std::less<>> parts;
};

struct SheetRef {
  std::string path;
  std::string sheet_name;
  std::string sheet_file;
};

using PadNetKey = std::pair<std::string, std::string>;  // (reference, pad number)

struct BoardFileInput {
  BoardFileInput(const kv_board::BuiltBoard& built, const ProjectLibrary& library)
      : board(built), project(library) {}

  const kv_board::BuiltBoard& board;
  const ProjectLibrary& project;
  std::optional<std::pair<double, double>> origin;  // page mm of the board origin
  std::map<std::string, SheetRef, std::less<>> sheet_refs;
  std::map<PadNetKey, std::string> pad_nets;
  std::map<std::string, std::string, std::less<>> net_names;
  std::uint64_t uuid_seed = 0;
  std::string title;
  const std::vector<kv_board::ZoneFill>* fills = nullptr;
  std::optional<std::string> date;
};

// Never fails: what the file cannot carry becomes a note or is left out.
std::expected<std::string, std::string> write_kicad_pcb(const BoardFileInput& input,
                                                        std::vector<KicadNote>& notes);

// ---- the conventions every step shares -----------------------------------

struct PageOffset {
  double x = 0;
  double y = 0;
  friend bool operator==(const PageOffset&, const PageOffset&) = default;
};

// To 6 decimals, halves away from zero; zero is always +0.
double round_mm6(double mm);
// A nanometre length as the file's millimetres.
double kicad_mm(kv_geom::Coord nm);
// The page point of a board point (y flipped about the offset).
KicadPoint page_point(kv_geom::Point p, PageOffset offset);
// Into [0, 360) to 6 decimals, 360 after rounding giving 0.
double normalized_angle(double degrees);

// One board graphic per outline piece, in order, on `layer` with a solid
// stroke of `width`; a circle gets (fill no).
std::vector<KicadGraphic> edge_cuts_graphics(std::vector<KicadGraphicShape> pieces, double width,
                                             std::string_view layer);

struct PaperChoice {
  std::string_view name;
  double width = 0;
  double height = 0;
};
// The first of A4..A0 that holds the bounds with 20 mm on every side, else A0.
PaperChoice choose_paper(const kv_geom::Rect& bounds);
// The outline's bounds joined with every part's box.
kv_geom::Rect drawing_bounds(const kv_board::BuiltBoard& board);
// The board's centre on the paper's, each coordinate to a whole millimetre.
PageOffset centring_offset(const kv_geom::Rect& bounds, const PaperChoice& paper);

// The name the file gives a board net.
std::string kicad_net_name(const std::map<std::string, std::string, std::less<>>& names,
                           std::string_view net);

// A closed outline path as a ring for KiCad: flattened within 5 µm inside the
// curve, points kept 1 µm apart (also the last from the first), three at least.
std::optional<kv_geom::Contour> ring_from_outline_path(const kv_geom::Path& path);
// Rings sorted into outlines (counter-clockwise; all of them when none is)
// and holes, each hole given to the smallest outline holding its first point
// (the first on ties) and dropped when none does; in page points.
std::vector<std::vector<std::vector<PtsItem>>> group_contours_with_holes(
    const std::vector<kv_geom::Contour>& rings, PageOffset offset);

// The rings of an outline as KiCad polygons in page points: each polygon its
// outer ring, then the holes whose first point it holds (the smallest such
// outer; the first on ties). Rings keep points 1,000 nm apart and at least
// three of them.
std::vector<std::vector<std::vector<PtsItem>>> zone_outline_polygons(
    const std::vector<kv_geom::Path>& paths, PageOffset offset);

// The reference text of a footprint placed from the part's designator legend:
// shown at the legend's place in footprint coordinates, upright or at 90°,
// sized from the legend; hidden for a placed part without one.
struct ReferencePlacement {
  kv_geom::Point position;  // board nm
  double footprint_angle = 0;
  KicadPoint footprint_at;
  bool bottom = false;
  bool tall = false;
  kv_geom::Coord height = 0;
  kv_geom::Coord stroke = 0;
};
void place_reference_text(const std::optional<ReferencePlacement>& legend, bool placed,
                          PageOffset offset, std::optional<Sexpr::At>& at, TextEffects& effects,
                          bool& hidden);

// Only the words "mirror" kept, in their order.
void keep_mirror_justify(std::vector<std::string>& justify);
// "mirror" added to the justification words unless there.
void add_mirror_justify(std::vector<std::string>& justify);

// The unconnected no-connect pad nets of one footprint made unique: N, N_1, N_2,
// skipping names that pads elsewhere use.
std::string unique_no_connect_net(std::string_view net, std::set<std::string>& given,
                                  const std::map<PadNetKey, std::string>& pad_nets);

// The KiCad names of copper layer codes ("F.Cu", "In1.Cu", "In2.Cu", "B.Cu").
std::vector<std::string> copper_layer_names(const std::vector<kv_board::CopperCode>& layers);

// Whether a folder entry read without error is a KiCad 5 project file (".pro").
bool is_kicad5_project_entry(const std::expected<std::filesystem::path, std::error_code>& entry);

}  // namespace kv_kicad
