#pragma once

// A project's drawings: SVG files in its "assets" folder, each under a stem made from
// what the user called it. Importing (SVG, or ASCII DXF turned into SVG), saving traced
// SVG text, listing the stored drawings and reading a picture for tracing. Files the user
// names are read through the capped reader (regular files only, the size refused before
// reading); files in the assets folder are written without following links, the name
// reserved by an exclusive create so that two saves never share a file.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-board/outline.hpp"
#include "kv-json/record.hpp"

namespace korvane {
class Desktop;
}

namespace korvane::boardedit {

inline constexpr std::uint64_t DRAWING_FILE_MAX_BYTES = 10'000'000;
inline constexpr std::uint64_t PICTURE_MAX_BYTES = 25'000'000;
inline constexpr std::size_t STEM_MAX_CHARS = 56;

inline constexpr std::string_view NOT_A_DRAWING_FILE = "Import a drawing saved as SVG or DXF.";
inline constexpr std::string_view NOT_A_PICTURE_FILE = "Trace a picture saved as PNG or JPEG.";

// One stored drawing: its asset name (the file is "{asset}.svg"), its extent in mm and the
// remarks of its conversion and reading.
struct DrawingAsset {
  std::string asset;
  std::array<double, 2> size{};
  std::vector<std::string> notes;
  friend bool operator==(const DrawingAsset&, const DrawingAsset&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<DrawingAsset>);

// The project's "assets" folder (not created here), or the store's sentence for a project
// that can't be read.
std::expected<std::filesystem::path, std::string> existing_project_assets_dir(Desktop& desktop,
                                                                              std::string_view id);

// Lower-cased (Unicode), every character but "a"-"z", "0"-"9" and "_" made "-", runs of
// "-" made one, "-" trimmed at both ends, then cut to 56 characters; "drawing" when
// nothing is left.
std::string drawing_file_stem(std::string_view name);

// [width, height] of every point's extent, rounded half away from zero to 0.01 mm; NaN
// coordinates skipped; [0, 0] without a point.
std::array<double, 2> drawing_size(const kv_board::DrawingRings& contours);

// Reads the SVG, refuses a drawing with nothing filled or outlined, and stores it as
// "{stem}.svg" (or "{stem}-2.svg", ...) in the assets folder: an identical file already
// there is reused without writing.
std::expected<DrawingAsset, std::string> save_drawing_asset(const std::filesystem::path& assets,
                                                            std::string_view display_name,
                                                            std::string_view stem_source,
                                                            std::string_view svg,
                                                            std::vector<std::string> notes);

// One file of the assets folder as a listed drawing: only an SVG ("svg" exactly) whose
// stem is its own canonical stem and that the SVG reader takes; none otherwise.
std::optional<DrawingAsset> drawing_entry(const std::filesystem::path& file);

// The workers of "import_drawing", "save_logo", "list_drawings" and "read_picture".
std::expected<DrawingAsset, std::string> import_drawing_worker(const std::filesystem::path& assets,
                                                               const std::filesystem::path& file);
std::expected<DrawingAsset, std::string> save_logo_worker(const std::filesystem::path& assets,
                                                          std::string_view name,
                                                          std::string_view svg);
std::vector<DrawingAsset> list_drawings_worker(const std::filesystem::path& assets);
std::expected<std::string, std::string> read_picture_worker(const std::filesystem::path& file);

}  // namespace korvane::boardedit
