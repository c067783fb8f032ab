#include "boardedit/drawings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "boardedit/dxf/dxf.hpp"
#include "design/build.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "kv-board/svg.hpp"
#include "kv-json/codec.hpp"
#include "store/files.hpp"

namespace korvane::boardedit {

namespace fs = std::filesystem;

namespace {

using kv_json::FieldInfo;
using kv_json::RecordInfo;
using kv_json::req;

const FieldInfo DRAWING_ASSET_FIELDS[] = {
    req<&DrawingAsset::asset>("asset"),
    req<&DrawingAsset::size>("size"),
    req<&DrawingAsset::notes>("notes"),
};
const RecordInfo DRAWING_ASSET{"struct DrawingAsset", DRAWING_ASSET_FIELDS};

kv_board::SvgImportOptions drawing_limits() {
  kv_board::SvgImportOptions options;
  options.max_bytes = DRAWING_MAX_BYTES;
  options.max_points = DRAWING_MAX_POINTS;
  options.tolerance_ratio = DRAWING_TOLERANCE_RATIO;
  options.max_xml_nodes = DRAWING_MAX_NODES;
  return options;
}

// A path component as text for sentences: its bytes, each broken UTF-8 sequence shown as
// the replacement character.
std::string component_text(const fs::path& part) {
  const std::string bytes = part.string();
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool valid = length != 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (valid) {
      out.append(bytes, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string lower_extension(const fs::path& file) {
  std::string ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string without_full_stop(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// A file the user named: found, no larger than the cap (checked before reading), and
// read only when it is a regular file, without waiting on a FIFO or a device.
std::expected<std::string, std::string> read_outside_file(const fs::path& file,
                                                          std::uint64_t cap,
                                                          std::string_view too_large_tail) {
  const std::string name = component_text(file.filename());
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec || !fs::exists(status)) return std::unexpected("Korvane couldn't find " + name + ".");
  if (fs::is_regular_file(status)) {
    const auto size = fs::file_size(file, ec);
    if (!ec && size > cap) return std::unexpected(name + std::string(too_large_tail));
  }
  auto bytes = read_file_capped(file, cap);
  if (!bytes) {
    if (bytes.error() == FILE_TOO_LARGE) return std::unexpected(name + std::string(too_large_tail));
    return std::unexpected("Korvane couldn't read " + name + " (" +
                           without_full_stop(std::move(bytes.error())) + ").");
  }
  return bytes;
}

std::string save_failed(std::string_view why) {
  return "Korvane couldn't save the drawing (" + without_full_stop(std::string(why)) + ").";
}

// Takes the name by creating the file only when it does not exist yet, never through a
// link: true when this call made it, false when something is there already.
std::expected<bool, std::string> reserve(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == EEXIST) return false;
  return std::unexpected(save_failed(std::strerror(errno)));
}

}  // namespace

const RecordInfo& json_record(kv_json::Tag<DrawingAsset>) {
  return DRAWING_ASSET;
}

std::expected<fs::path, std::string> existing_project_assets_dir(Desktop& desktop,
                                                                 std::string_view id) {
  StoreLock store(desktop);
  auto project = store->read_project(id);
  if (!project) return std::unexpected(std::move(project.error()));
  return project_assets_dir(store->root(), id);
}

std::string drawing_file_stem(std::string_view name) {
  // Unicode lower-casing only matters here where it gives an ASCII letter: A-Z, the
  // Kelvin sign (k) and the capital I with a dot (i and a combining dot); every other
  // character becomes "-" either way.
  std::string mapped;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      char out = static_cast<char>(c);
      if (out >= 'A' && out <= 'Z') out = static_cast<char>(out - 'A' + 'a');
      const bool kept = (out >= 'a' && out <= 'z') || (out >= '0' && out <= '9') || out == '_';
      mapped += kept ? out : '-';
      ++i;
      continue;
    }
    std::size_t length = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + length > name.size()) length = 1;
    const std::string_view sequence = name.substr(i, length);
    if (sequence == "\u212A") {
      mapped += 'k';
    } else if (sequence == "\u0130") {
      mapped += "i-";
    } else {
      mapped += '-';
    }
    i += length;
  }
  std::string stem;
  for (char c : mapped)
    if (c != '-' || stem.empty() || stem.back() != '-') stem += c;
  const auto first = stem.find_first_not_of('-');
  if (first == std::string::npos) return "drawing";
  stem = stem.substr(first, stem.find_last_not_of('-') - first + 1);
  if (stem.size() > STEM_MAX_CHARS) stem.resize(STEM_MAX_CHARS);
  return stem;
}

std::array<double, 2> drawing_size(const kv_board::DrawingRings& contours) {
  double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x;
  double min_y = min_x, max_y = -min_x;
  bool any_x = false, any_y = false;
  for (const auto& contour : contours)
    for (const auto& [x, y] : contour) {
      if (!std::isnan(x)) {
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        any_x = true;
      }
      if (!std::isnan(y)) {
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
        any_y = true;
      }
    }
  const auto hundredths = [](double span) { return std::round(span * 100) / 100; };
  return {any_x ? hundredths(max_x - min_x) : 0.0, any_y ? hundredths(max_y - min_y) : 0.0};
}

std::expected<DrawingAsset, std::string> save_drawing_asset(const fs::path& assets,
                                                            std::string_view display_name,
                                                            std::string_view stem_source,
                                                            std::string_view svg,
                                                            std::vector<std::string> notes) {
  auto art = kv_board::import_svg_artwork(svg, drawing_limits());
  if (!art) return std::unexpected(std::move(art.error()));
  const std::array<double, 2> size = drawing_size(art->rings);
  if (!(size[0] > 0) || !(size[1] > 0))
    return std::unexpected(std::string(display_name) + " has nothing filled or outlined to use.");
  notes.insert(notes.end(), art->notes.begin(), art->notes.end());

  std::error_code ec;
  fs::create_directories(assets, ec);
  if (ec) return std::unexpected(save_failed(ec.message()));
  if (fs::is_symlink(fs::symlink_status(assets, ec)))
    return std::unexpected(save_failed(LINK_NOT_FOLLOWED));

  const std::string stem = drawing_file_stem(stem_source);
  for (std::uint64_t n = 1;; ++n) {
    const std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
    const fs::path file = assets / (name + ".svg");
    auto held = read_file_capped(file, DRAWING_FILE_MAX_BYTES, Links::refuse);
    if (held) {
      if (*held == svg) return DrawingAsset{name, size, std::move(notes)};
      continue;  // another drawing has this name (or is being written under it)
    }
    if (fs::exists(fs::symlink_status(file, ec))) continue;
    auto reserved = reserve(file);
    if (!reserved) return std::unexpected(std::move(reserved.error()));
    if (!*reserved) {
      --n;  // made by another save meanwhile: look at it again
      continue;
    }
    auto written = write_file_atomic(file, svg, Links::refuse);
    if (!written) {
      fs::remove(file, ec);
      return std::unexpected(save_failed(written.error()));
    }
    return DrawingAsset{name, size, std::move(notes)};
  }
}

std::expected<DrawingAsset, std::string> import_drawing_worker(const fs::path& assets,
                                                               const fs::path& file) {
  const std::string ext = lower_extension(file);
  if (ext != "svg" && ext != "dxf") return std::unexpected(std::string(NOT_A_DRAWING_FILE));
  const std::string name = component_text(file.filename());
  const std::string stem = component_text(file.stem());
  auto bytes = read_outside_file(file, DRAWING_FILE_MAX_BYTES,
                                 " is larger than 10 MB; simplify the drawing first.");
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (ext == "dxf") {
    auto drawing = dxf::dxf_to_svg(*bytes);
    if (!drawing) return std::unexpected(std::move(drawing.error()));
    return save_drawing_asset(assets, name, stem, drawing->svg, std::move(drawing->notes));
  }
  return save_drawing_asset(assets, name, stem, *bytes, {});
}

std::expected<DrawingAsset, std::string> save_logo_worker(const fs::path& assets,
                                                          std::string_view name,
                                                          std::string_view svg) {
  return save_drawing_asset(assets, name, name, svg, {});
}

std::optional<DrawingAsset> drawing_entry(const fs::path& file) {
  if (file.extension() != ".svg") return std::nullopt;
  const std::string stem = file.stem().string();
  if (drawing_file_stem(stem) != stem) return std::nullopt;
  auto bytes = read_file_capped(file, DRAWING_FILE_MAX_BYTES, Links::refuse);
  if (!bytes) return std::nullopt;
  auto art = kv_board::import_svg_artwork(*bytes, drawing_limits());
  if (!art) return std::nullopt;
  return DrawingAsset{stem, drawing_size(art->rings), std::move(art->notes)};
}

std::vector<DrawingAsset> list_drawings_worker(const fs::path& assets) {
  std::vector<DrawingAsset> out;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(assets, ec))) return out;
  fs::directory_iterator entries(assets, ec);
  if (ec) return out;
  for (const auto& entry : entries)
    if (auto drawing = drawing_entry(entry.path())) out.push_back(std::move(*drawing));
  std::sort(out.begin(), out.end(),
            [](const DrawingAsset& a, const DrawingAsset& b) { return a.asset < b.asset; });
  return out;
}

std::expected<std::string, std::string> read_picture_worker(const fs::path& file) {
  const std::string ext = lower_extension(file);
  if (ext != "png" && ext != "jpg" && ext != "jpeg")
    return std::unexpected(std::string(NOT_A_PICTURE_FILE));
  return read_outside_file(file, PICTURE_MAX_BYTES,
                           " is larger than 25 MB; save a smaller picture first.");
}

}  // namespace korvane::boardedit
