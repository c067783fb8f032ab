// The files of a fabrication package: their kinds and titles, the planned
// lists (archived and beside the archive) a board and order get, each board
// file's Gerber X2 file function, and the small steps the package job takes on
// its written files.
//
//   PlannedFiles set = plan_file_set(profile, {.board = "Demo", .copper_layers = 2, ...});
//   set.archive.front().name == "Demo-F_Cu.gbr";      // from the profile's templates
//   package_file_function(PackageFileKind::InnerCopper1, 2);   // fails: no such file
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kv-fabs/profile.hpp"
#include "kv-gerber/attributes.hpp"
#include "kv-gerber/excellon_reader.hpp"
#include "kv-gerber/gerber_image.hpp"
#include "kv-gerber/ipc356.hpp"

namespace kv_fab {

// The kinds of package file, in the order a board's files are listed. 0 to 14
// are the board files a profile's outputs name (kv-fabs's FileKey, same order).
enum class PackageFileKind : std::uint8_t {
  TopCopper,
  InnerCopper1,
  InnerCopper2,
  BottomCopper,
  TopSolderMask,
  BottomSolderMask,
  TopSilkscreen,
  BottomSilkscreen,
  TopPaste,
  BottomPaste,
  BoardOutline,
  PlatedHoles,
  NonPlatedHoles,
  DrillMap,
  TestNetlist,
  ReadMe,
  BillOfMaterials,
  PickAndPlace,
};

inline constexpr std::uint8_t PACKAGE_FILE_KINDS = 18;

// "Top copper", ..., "Pick and place": the file's name for people.
std::string_view title(PackageFileKind kind);

// The kind of a code 0 to 17, or none.
std::optional<PackageFileKind> package_file_kind(std::uint32_t code);

// The profile's key of a board file (codes 0 to 14), or none for the others.
std::optional<kv_fabs::FileKey> file_key(PackageFileKind kind);
PackageFileKind package_file_kind(kv_fabs::FileKey key);

// One written file of the package.
struct PackageFile {
  std::string name;
  std::string bytes;
  PackageFileKind kind = PackageFileKind::TopCopper;
  bool operator==(const PackageFile&) const = default;
};

// One file the plan lists: what is written and under which name.
struct PlannedFile {
  PackageFileKind kind = PackageFileKind::TopCopper;
  std::string name;
  bool operator==(const PlannedFile&) const = default;
};

// The two lists of planned files, each in writing (and zipping) order.
struct PlannedFiles {
  std::vector<PlannedFile> archive;
  std::vector<PlannedFile> beside;
  bool operator==(const PlannedFiles&) const = default;
};

// What decides a board's file set besides the profile.
struct FileSetInput {
  std::string board;  // the board's name; the files take its slug
  std::uint32_t copper_layers = 2;
  bool plated_holes = false;      // the board has at least one plated hole
  bool non_plated_holes = false;  // ... at least one non-plated hole
  bool assembly = false;          // the order asks for assembly
  bool stencil = false;           // the order asks for a stencil
};

// The archive and beside lists of a board and order. Paste layers only with
// assembly or a stencil; drill files only with their holes (never plated holes
// on a 1-layer board); the drill map only with a hole; the bill of materials
// and the placement file beside the archive when assembly is ordered and the
// house assembles; the read-me last, inside or beside.
PlannedFiles plan_file_set(const kv_fabs::Profile& profile, const FileSetInput& input);

// The read-me's name: the template filled when it holds "{board}", else the
// template itself inside the archive and "{slug}-{template}" beside it.
std::string readme_name(std::string_view file_template, std::string_view slug, bool in_archive);

// The X2 file function of a board file on a board of that many copper layers,
// or "a {n}-layer board has no such file", or "`{text}` isn't a Gerber file
// function" when the text the profile gives doesn't parse.
std::expected<kv_gerber::FileFunction, std::string> package_file_function(PackageFileKind kind,
                                                                          std::uint32_t layers);

// Every "{board}" replaced by the board's name, left to right.
std::string expand_file_template(std::string_view file_template, std::string_view board);

// "1 oz copper", or "1 oz outer and 0.5 oz inner copper" when an inner weight
// is given for a process of more than 3 copper layers.
std::string describe_copper(std::uint32_t layers, double outer_oz, std::optional<double> inner_oz);

// The written files a planned entry names (exact bytes), then the others, each
// list in input order.
std::pair<std::vector<PackageFile>, std::vector<PackageFile>> split_files_by_name(
    std::vector<PackageFile> files, const std::vector<PlannedFile>& listed);

// ---- the package read back and previewed ----

// One entry read back from the package's archive, in the archive's order.
struct ArchiveEntry {
  std::string name;
  std::string content;
  bool operator==(const ArchiveEntry&) const = default;
};

// The entries whose name a planned file has (exact bytes; the archived list
// first, then the files beside), each with that file's kind, moved in archive
// order; entries of no planned name are dropped, two of one name both kept.
std::vector<PackageFile> planned_package_files(std::vector<ArchiveEntry> entries,
                                               const PlannedFiles& plan);

// What reading one package file back gave: its image, or why it couldn't be read.
using LayerImage = std::variant<kv_gerber::GerberImage, kv_gerber::DrillFile, kv_gerber::Ipc356File>;
struct RecognisedLayer {
  std::string name;
  std::expected<LayerImage, std::string> image;
};

// The board files (kinds up to the test netlist) whose bytes are valid UTF-8,
// as (name, text) views of the files, in file order.
std::vector<std::pair<std::string_view, std::string_view>> preview_layer_texts(
    const std::vector<PackageFile>& files);

// A board file and the image read back from it, both the caller's.
struct PreviewLayerImage {
  const PackageFile* file = nullptr;
  PackageFileKind kind = PackageFileKind::TopCopper;
  const LayerImage* image = nullptr;
};

// The board files for which a recognised layer of the same name holds an image
// (the first such layer's), in file order.
std::vector<PreviewLayerImage> preview_layer_images(const std::vector<PackageFile>& files,
                                                    const std::vector<RecognisedLayer>& layers);

}  // namespace kv_fab
