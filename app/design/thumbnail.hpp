#pragma once

// The picture kept with a revision: the board from the top when the build has one, else
// the whole schematic, else the renderer's fixed drawing of a generic board. Pictures of
// built boards are kept in a small process-wide cache keyed by the board's scene and its
// board section, so committing the same board again draws nothing.
//
//   SharedThumbnail png = design_thumbnail(build, library.get());

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "design/build.hpp"
#include "kv-model/board.hpp"
#include "library/library.hpp"

namespace korvane {

// The PNG bytes or the failure text, shared as it was made.
using SharedThumbnail = std::shared_ptr<const std::expected<std::string, std::string>>;

// The cache key: SipHash-1-3 (both keys zero) over the scene tag, one byte 0xFF, the
// board section's compact text (defaults and empty members left out; "null" without a
// section) and one byte 0xFF.
std::uint64_t thumbnail_key(std::string_view scene_tag, const std::optional<kv_model::Board>& board);

// First in, first out, at most LIMIT pictures; one lock, never held while drawing. Two
// callers that miss together both draw and both add (the older copy leaves first).
class ThumbnailCache {
 public:
  static constexpr std::size_t LIMIT = 8;
  SharedThumbnail find(std::uint64_t key) const;
  void add(std::uint64_t key, SharedThumbnail picture);

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<std::uint64_t, SharedThumbnail>> entries_;
};
ThumbnailCache& thumbnail_cache();

// Draws the picture, never through the cache. Without a drawable board the schematic is
// generated (with `library`, when the build has a circuit) and drawn from its SVG.
std::expected<std::string, std::string> make_thumbnail(const DesignBuild& build,
                                                       const LibraryState* library);

// The build's picture through the cache. The build's compressed scene is prepared on a
// thread of its own meanwhile, finished before this returns. A build whose board scene
// cannot be drawn is drawn every time, uncached.
SharedThumbnail design_thumbnail(const DesignBuild& build, const LibraryState* library);

// The picture's bytes for the store, none when drawing failed.
SharedBytes thumbnail_bytes(const SharedThumbnail& picture);

// How many pictures were drawn in this process.
std::uint64_t thumbnails_drawn();

}  // namespace korvane
