#pragma once

// What saves that were killed midway leave in the project store: ".building-XXXXXX"
// folders beside a project's revisions and ".tmpXXXXXX" files beside the files they were
// to replace. Nothing refers to them: a revision is recorded only under its final name,
// which is a UUID and never starts with a dot.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace korvane {

// Whether a name is exactly what a save gives its temporary file or folder.
bool is_temporary_file_name(std::string_view name);
bool is_building_folder_name(std::string_view name);

struct LeftoversRemoved {
  std::size_t folders = 0;
  std::size_t files = 0;
};

// Removes the leftovers inside the store at `root`: temporary files in each project's
// folder, its "revisions" folder and their subfolders (a regular file only), and building
// folders in "revisions" (a real folder only, never a link). Only project folders named
// by a project ID are entered, links are never followed, and nothing else is touched.
// Meant for start-up, under the single-instance lock, before any save can run; a failure
// to remove one leaves it for the next start.
LeftoversRemoved remove_save_leftovers(const std::filesystem::path& root);

}  // namespace korvane
