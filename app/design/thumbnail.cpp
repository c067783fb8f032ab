#include "design/thumbnail.hpp"

#include <atomic>
#include <thread>

#include "kv-json/record_io.hpp"
#include "kv-model/design_json.hpp"
#include "kv-model/siphash.hpp"
#include "kv-render/thumbnail.hpp"
#include "kv-schematic/lib.hpp"

namespace korvane {

namespace {

std::atomic<std::uint64_t> drawn{0};

constexpr char SEPARATOR = '\xff';

std::string png_text(const std::vector<std::uint8_t>& png) {
  return std::string(png.begin(), png.end());
}

// The schematic's SVG, none when the build has no circuit or no library is given.
std::optional<std::string> schematic_svg(const DesignBuild& build, const LibraryState* library) {
  if (!build.circuit || library == nullptr) return std::nullopt;
  auto held = library->read_library();
  const kv_schematic::GeneratedSchematic doc = kv_schematic::generate_schematic(
      *build.circuit, *held, build.design.schematic, {build.design.title, std::nullopt, false});
  return kv_schematic::render_schematic_svg(doc, kv_schematic::SvgStyle::make_default());
}

}  // namespace

std::uint64_t thumbnail_key(std::string_view scene_tag,
                            const std::optional<kv_model::Board>& board) {
  kv_model::SipHasher13 hasher;
  hasher.write(scene_tag);
  hasher.write(std::string_view(&SEPARATOR, 1));
  hasher.write(board ? kv_json::to_json_text(*board) : std::string("null"));
  hasher.write(std::string_view(&SEPARATOR, 1));
  return hasher.finish();
}

SharedThumbnail ThumbnailCache::find(std::uint64_t key) const {
  std::lock_guard lock(mutex_);
  for (const auto& [held, picture] : entries_)
    if (held == key) return picture;
  return nullptr;
}

void ThumbnailCache::add(std::uint64_t key, SharedThumbnail picture) {
  std::lock_guard lock(mutex_);
  if (entries_.size() >= LIMIT) entries_.pop_front();
  entries_.emplace_back(key, std::move(picture));
}

ThumbnailCache& thumbnail_cache() {
  static ThumbnailCache cache;
  return cache;
}

std::expected<std::string, std::string> make_thumbnail(const DesignBuild& build,
                                                       const LibraryState* library) {
  drawn.fetch_add(1);
  if (build.board && build.board->board) {
    if (auto png = kv_render::board_thumbnail(*build.board->board)) return png_text(*png);
  }
  std::optional<std::string> svg;
  try {
    svg = schematic_svg(build, library);
  } catch (...) {
    // A schematic that cannot be generated gives way to the generic drawing, as a board
    // that cannot be drawn gives way to the schematic.
  }
  auto png = kv_render::render_thumbnail(nullptr, svg ? std::optional<std::string_view>(*svg)
                                                      : std::nullopt);
  if (!png) return std::unexpected(std::move(png.error()));
  return png_text(*png);
}

SharedThumbnail design_thumbnail(const DesignBuild& build, const LibraryState* library) {
  std::jthread preparing;
  std::optional<std::uint64_t> key;
  if (build.board && build.board->scene) {
    std::shared_ptr<SceneCells> scene = build.board->scene;
    preparing = std::jthread([scene] { (void)scene->compressed_scene(); });
    if (scene->board_scene()) key = thumbnail_key(scene->scene_tag(), build.design.board);
  }
  if (key) {
    if (SharedThumbnail hit = thumbnail_cache().find(*key)) return hit;
  }
  auto picture =
      std::make_shared<const std::expected<std::string, std::string>>(make_thumbnail(build, library));
  if (key) thumbnail_cache().add(*key, picture);
  return picture;
}

SharedBytes thumbnail_bytes(const SharedThumbnail& picture) {
  if (!picture || !*picture) return nullptr;
  return std::make_shared<const std::string>(**picture);
}

std::uint64_t thumbnails_drawn() { return drawn.load(); }

}  // namespace korvane
