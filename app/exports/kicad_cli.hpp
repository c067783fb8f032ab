#pragma once

// KiCad's command-line program as the 3D model converter runs it: through the
// application's process launcher, its output kept in the job's log.

#include <filesystem>
#include <memory>

#include "kv-3d/convert.hpp"
#include "kv-process/process.hpp"

namespace korvane::exports {

// One run: the argument list without a shell, standard input from the null device,
// standard output and error both appended to the run's log, the child's process group
// killed at the deadline; the child is looked at every 50 ms.
kv_3d::KicadRunResult run_kicad_cli(kv_process::ProcessLauncher& launcher, const kv_3d::KicadRun& run);

// The converter's settings for the application: conversions kept in `cache_dir`,
// kicad-cli found as the KiCad import finds it, each run through the launcher while it
// still exists (a run after it has gone fails to start and leaves no marker).
kv_3d::ConverterSettings model_converter_settings(std::weak_ptr<kv_process::ProcessLauncher> launcher,
                                                  std::filesystem::path cache_dir);

}  // namespace korvane::exports
