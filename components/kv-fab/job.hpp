// The steps of the package job after the plan: every planned file written at
// once on threads of its own, the archived ones zipped in memory, the zip read
// straight back and its names checked.
//
//   auto written = write_package_files(plan.files, writer);   // archive list, then beside list
//   auto zipped = zip_and_unzip(std::move(*written), plan.files, plan.created);
//   zipped->archive;    // the zip's bytes
//   zipped->findings;   // check_zip_names's
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fab/archive.hpp"
#include "kv-fab/files.hpp"
#include "kv-fab/gerber_files.hpp"
#include "kv-fab/order.hpp"
#include "kv-fab/plan.hpp"
#include "kv-fab/readme.hpp"

namespace kv_fab {

// One planned file of the plan, written from the plan alone (it may run beside
// the writers of the other files). Refusals, after "{title} ({name}): ": "a
// {n}-layer board has no such file", "the board has no such layer", the test
// netlist writer's message; "{name} has nothing to list" for an assembly
// table of a plan without assembly rows. The layer, outline and drill writers'
// own refusals keep their own form.
std::expected<PackageFile, FabError> write_fab_set(const FabPlan& plan, const FileContext& context,
                                                   const PlannedFile& file);

// What the read-me says, worked out from the plan.
ReadmeInput readme_input(const FabPlan& plan, const FileContext& context);

// Writes one planned file; it may run beside the writers of the other files.
using PackageFileWriter = std::function<std::expected<PackageFile, FabError>(const PlannedFile&)>;

// The files of the archive list, then of the beside list, one thread each,
// under the "write" timer with "  write {name}" per file; the files in list
// order, or the first error in list order, whichever writer failed first.
std::expected<std::vector<PackageFile>, FabError> write_package_files(const PlannedFiles& files,
                                                                      const PackageFileWriter& write);

// The package once zipped and read back.
struct ZippedPackage {
  std::string archive;                  // the zip's bytes
  std::vector<PackageFile> archived;    // the files in the zip, in written order
  std::vector<PackageFile> beside;      // the files kept beside it
  std::vector<ArchiveEntry> entries;    // what the zip gives back
  std::vector<PackageFinding> findings; // of the names check
};

// The written files split by the archive list's exact names, the archived
// ones zipped with the creation time's stamp and read back (the "zip and
// unzip" timer), then their names checked. Fails with the zip's sentence.
std::expected<ZippedPackage, FabError> zip_and_unzip(std::vector<PackageFile> written, const PlannedFiles& files,
                                                     std::optional<std::string_view> created);

// A built package: its plan, the zip and the files beside it, and every
// finding sorted by severity, then check (ties in the order they were made:
// the plan's, the names check's, the verification's).
struct FabPackage {
  FabPlan plan;
  std::string archive;
  std::vector<PackageFile> archived;
  std::vector<PackageFile> beside;
  std::vector<PackageFinding> findings;

  // No finding is an error.
  bool is_ready() const;
};

// The package job: the plan ("plan"), every file at once ("write"), the zip
// written and read back ("zip and unzip"), its names checked, and the package
// as read back verified ("read-back"), all inside "package". Fails with the
// plan's refusal, a writer's (the first in list order) or the zip's sentence.
std::expected<FabPackage, FabError> build_fab_package(const PackageInput& input, const FabOrder& order,
                                                      const FileContext& context);

}  // namespace kv_fab
