// The Gerber X2 files of a package: one per copper, mask, silkscreen and paste layer of
// the board's artwork, and the profile file of the outline (with a panel's V-score lines).
// Every file is seen from the top, never mirrored, with the request's origin at (0, 0).
//
//   GerberFileRequest top{.title = "Top copper", .file_function = *package_file_function(
//                             PackageFileKind::TopCopper, 2), .origin = {-20 * MM, -15 * MM}};
//   auto bytes = write_layer_gerber(*art.layer(0, 0), top, context);   // or a FabError
//
// Failures read "{title} ({layer}): {cause}" for a layer and "{title}: {cause}" for the
// outline; the phrases the package steps put before an inner error live here too.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kv-board/artwork.hpp"
#include "kv-fab/order.hpp"
#include "kv-geom/path.hpp"
#include "kv-gerber/gerber_writer.hpp"

namespace kv_fab {

using kv_geom::Coord;
using kv_geom::Point;

// What every file of one package shares.
struct FileContext {
  std::string version;                             // the generating software's version
  std::optional<std::string> created;              // ISO 8601 with a time zone
  std::optional<kv_gerber::ProjectId> project;     // name, GUID, revision
  bool panel = false;                              // the package is for a panel of boards
  bool operator==(const FileContext&) const = default;
};

// What the file-set writer hands over for one Gerber file.
struct GerberFileRequest {
  std::string title;
  kv_gerber::FileFunction file_function;
  std::vector<Point> panel_fiducials;  // a panel's rail fiducials, before the origin shift
  Point origin;                        // becomes (0, 0) in the file
  bool attributes_as_comments = false;
  bool object_attributes = true;
  bool operator==(const GerberFileRequest&) const = default;
};

// The X2 header of a package file: the context's version, date and project, no
// same-coordinates value, negative only for a solder mask, part "Array" for a panel.
kv_gerber::GerberHeader package_file_header(const FileContext& context,
                                            const kv_gerber::FileFunction& function,
                                            std::string_view title);

// "{phrase}: {inner}" as a design failure.
FabError context_failure(std::string_view phrase, std::string_view inner);

// A writer's refusal as "{title}: {message}"; a success passes through.
template <class T>
std::expected<T, FabError> with_file_title(kv_gerber::GerberResult<T> result,
                                           std::string_view title) {
  if (!result) return std::unexpected(context_failure(title, result.error().text()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A geometry failure as "{phrase}: {message}"; a success passes through.
template <class T>
std::expected<T, FabError> with_geometry_context(kv_geom::GeomResult<T> result,
                                                 std::string_view phrase) {
  if (!result) return std::unexpected(context_failure(phrase, result.error().fmt()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A built artwork passes through; its failure becomes "The board's artwork: {message}".
std::expected<kv_board::Artwork, FabError> artwork_failure(
    std::expected<kv_board::Artwork, std::string> result);

// The aperture function of an artwork object in a copper file; none for a pad without
// copper, which no copper file may hold.
std::optional<kv_gerber::AperFunction> copper_aper_function(const kv_board::ArtFunction& function,
                                                            bool outer);

// The flash shape as the writer's pad shape (an outline keeps its points).
kv_gerber::GerberPadShape pad_shape_of(const kv_board::Aperture& aperture);

std::expected<std::string, FabError> write_layer_gerber(const kv_board::ArtLayer& layer,
                                                        const GerberFileRequest& request,
                                                        const FileContext& context);

// The outline paths as 0.15 mm "Profile" draws, then each V-score line as an
// "Other,V-CUT" line of the same width.
std::expected<std::string, FabError> write_outline_gerber(
    const std::vector<kv_geom::Path>& outline, const std::vector<kv_geom::Segment>& vscores,
    const GerberFileRequest& request, const FileContext& context);

// The stroke width of the outline and V-score lines.
inline constexpr Coord PROFILE_WIDTH = 150'000;

// The placement of a package file: a translation by minus the origin, saturating.
kv_geom::Transform origin_shift(Point origin);

}  // namespace kv_fab
