// The package verification: the package as it came back (the archive's
// entries, then the documents written beside it) held against the plan that
// made it, and the read-back of its Gerber, drill and netlist files.
//
//   auto files = read_back_files({{"board.GTL", PackageFileKind::TopCopper, text}});
//   auto findings = verify_package(plan, entries);   // never fails: findings only
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kv-fab/files.hpp"
#include "kv-fab/order.hpp"
#include "kv-fab/plan.hpp"
#include "kv-fab/verify_files.hpp"
#include "kv-gerber/fabset.hpp"

namespace kv_fab {

// The planned files of kinds 0 to 14, in plan order, each with the text of the
// first entry of its name (byte for byte); a file without one is left out.
std::vector<FabFileText> fab_file_texts(std::span<const PlannedFile> files,
                                        std::span<const ArchiveEntry* const> texts);

// Each file read by the reader its content calls for (Gerber, Excellon or
// IPC-D-356; anything else gets no record), in order, with its role: a
// Gerber or Excellon file's X2 file function when it has one, else its name's
// role on a board of max(2 + inner copper names, the highest copper layer an
// X2 function names) layers (an Excellon file without one spans them all,
// plated as its own attributes say, else plated unless its name says
// non-plated); a netlist is a netlist. The first file that doesn't read fails
// the whole as "{name}: {reader's error}".
std::expected<kv_gerber::FabSet, std::string> read_back_files(std::span<const FabFileText> files);

// "copper layer 2", "bottom solder mask", "plated drill file", "netlist",
// "another kind of file", ...: a file's role in the findings' words.
std::string describe_role(const kv_gerber::FileRole& role);

// Same kind and, by kind, the same copper layer, side, or plating and span.
bool same_role(const kv_gerber::FileRole& a, const kv_gerber::FileRole& b);

// The role a planned file of that kind must read back as, on a board of that
// many copper layers (kinds 0 to 14).
kv_gerber::FileRole expected_role(PackageFileKind kind, std::uint32_t copper_layers);

// Every object of the list (an image's, or a copy of one) whose aperture
// function in the image's attribute sets isn't Profile taken out, the rest in
// order: what a drill map keeps to be held against the board's outline.
void keep_profile_objects(std::vector<kv_gerber::ImageObject>& objects, const kv_gerber::GerberImage& image);

// The board's shape (expected) against the file's (actual), both in the
// files' coordinates: a difference wider than the tolerance is one error of
// the given check, "The {title} ({file}) differs from the board by up to {d}
// mm{place}: the file isn't the board.", `at` set when the place has a point;
// a comparison that fails is "{file}: {error}".
void compare_with_board(const FabPlan& plan, std::string_view title, std::string_view name,
                        const kv_geom::PolygonSet& expected, const kv_geom::PolygonSet& actual,
                        kv_geom::Coord tolerance, PackageCheck check, std::vector<PackageFinding>& findings);

// A layer file (kinds 0 to 9) as read back: the reader's warnings, its
// polarity (Negative on the masks, Positive elsewhere), then its dark area
// against the board's artwork of the same copper slot or side, if the board
// has that layer. Check "layer". `drawn`, when given, is the image's area
// already worked out at the check's 200 nm tolerance.
void check_layer_file(const FabPlan& plan, PackageFileKind kind, std::string_view name,
                      const kv_gerber::GerberImage& image, std::vector<PackageFinding>& findings,
                      const kv_gerber::GerberResult<kv_geom::PolygonSet>* drawn = nullptr);

// The outline file: the reader's warnings, then the board profile it draws
// against the board's outline. Check "outline".
void check_outline_file(const FabPlan& plan, std::string_view name, const kv_gerber::GerberImage& image,
                        std::vector<PackageFinding>& findings);

// A drill file (kind 11 or 12) against the house's drill format and the
// plan's holes of its plating: its units, the reader's warnings, the count of
// holes and of slots per diameter (the board's rounded to the drill grid,
// repeats of a hole counted once), the drilled area against the board's holes
// of that plating (within the larger of 1,000 nm and the grid), and the slot
// style. Check "drills".
void check_drill_file(const FabPlan& plan, PackageFileKind kind, std::string_view name,
                      const kv_gerber::DrillFile& drill, std::string_view raw, std::vector<PackageFinding>& findings);

// The drill map against the plan's holes: the reader's warnings, its file
// function, the board outline its Profile objects draw against the board's,
// then marker by marker per drill label (within 1,000 nm each way):
// the board's holes it doesn't mark, the markers where the board has none, and
// labels of tools the board doesn't have.
void check_drill_map(const FabPlan& plan, std::string_view name, const kv_gerber::GerberImage& image,
                     std::vector<PackageFinding>& findings);

// The findings of the package as it came back, in the order of its checks:
// planned files missing, entries foreign to the plan or not text, the read-back
// of the layer, drill and netlist files (a failure ends the checks), each
// file's role and content against the board (one worker per file), the files
// a fab matching names before X2 attributes would take for others, the
// copper's nets against the board's (checked on a worker beside the files,
// against a netlist made from the plan, "board.ipc", when the package has
// none), then the bill of materials and the placement file against the plan's
// rows, with the outline the outline file gives. Times "  read the files",
// "  check {name}", "  check nets" and "  check names".
std::vector<PackageFinding> verify_package(const FabPlan& plan, const std::vector<ArchiveEntry>& entries);

}  // namespace kv_fab
