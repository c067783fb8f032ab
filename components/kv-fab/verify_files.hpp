// The per-file steps of the package verification.
//
//   attribute_free_texts({{"Demo-F_Cu.gbr", PackageFileKind::TopCopper, text}})
//       // {{"Demo-F_Cu.gbr", text without its TF.FileFunction line, "\n" line ends}}
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fab/files.hpp"
#include "kv-fab/order.hpp"
#include "kv-geom/point.hpp"
#include "kv-gerber/ipc356.hpp"

namespace kv_fab {

// A text file of the package as the verification holds it.
struct FabFileText {
  std::string_view name;
  PackageFileKind kind = PackageFileKind::TopCopper;
  std::string_view text;
};

// A file's name and its text without the file-function attribute.
struct NamedText {
  std::string name;
  std::string text;
  bool operator==(const NamedText&) const = default;
};

// Each file but the test netlist, in order, with every line holding
// "TF.FileFunction" dropped, so that a fab matching names before attributes
// can be imitated. Lines split at "\n" (a "\r" before it belongs to the
// break) and joined with "\n", no break after the last.
std::vector<NamedText> attribute_free_texts(const std::vector<FabFileText>& files);

// The panel's V-score lines (none for a single board) moved by the negated
// origin of the package's files (saturating) against the lines the outline
// file draws, both normalised and sorted, compared exactly; else one error
// of check "outline": "{file}'s V-score lines aren't the panel's: it draws
// {n}, and the panel has {m} where they don't match."
void check_vscore_lines(std::string_view file, std::span<const kv_geom::Segment> panel_lines,
                        kv_geom::Point origin, std::span<const kv_geom::Segment> file_lines,
                        std::vector<PackageFinding>& findings);

// The board's expected test points (on the file's 2,540 nm grid) against the
// file's, sorted; when they differ one error of check "netlist" counting the
// file's points the board lacks and the board's the file lacks, each copy of a
// point looked up in the other list.
void check_test_points(std::string_view file, std::span<const kv_gerber::TestPoint> board_points,
                       std::span<const kv_gerber::TestPoint> file_points, std::vector<PackageFinding>& findings);

}  // namespace kv_fab
