#pragma once

#include <expected>
#include <string>

#include "commands/dispatcher.hpp"
#include "platform/runtime.hpp"

namespace korvane {
struct DesignBuild;
}

namespace korvane::samples {

// "list_samples", "read_sample_thumbnail" and "open_sample".
void register_sample_commands(Dispatcher& dispatcher);

// Makes the sample list on the blocking pool, so that the first "list_samples" on the
// main thread finds it made (or hands its reply to a pool thread that waits for it).
void start_sample_warm_up(Runtime& runtime);

// A seam for tests: replaces the drawing of a sample's thumbnail (none: the renderer).
using ThumbnailDrawer = std::expected<std::string, std::string> (*)(const DesignBuild& build);
void set_thumbnail_drawer_for_tests(ThumbnailDrawer drawer);
// How many sample builds the thumbnails have started in this process.
std::uint64_t thumbnail_builds();

}  // namespace korvane::samples
