// A small program for the timing tests, which need a fresh process per
// setting of KV_FAB_TIMINGS. "nested" times a phase with a sub-phase;
// "failing" returns early from inside a timed scope; "threads" times eight
// workers, each with its own timer; "set-later" sets the variable after the
// first timer and times one more phase; "write" writes and zips two files
// through the package job's steps, the second writer failing with "fail";
// "package" builds the package of a bare 20 x 10 mm board and "refused" asks
// for one of a board without an outline, each without the probe's own timer.
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kv-fab/job.hpp"
#include "kv-fab/timing.hpp"
#include "kv-fabs/process.hpp"

namespace {

int build_package(bool with_outline) {
  kv_board::BuiltBoard board;
  board.copper_layers = {kv_board::F_CU, kv_board::B_CU};
  if (with_outline) {
    constexpr kv_geom::Coord MM = 1'000'000;
    kv_geom::Polygon p;
    p.outer.points = {{0, 0}, {20 * MM, 0}, {20 * MM, 10 * MM}, {0, 10 * MM}};
    board.area = kv_geom::PolygonSet::from_polygon(std::move(p));
    board.outline.polygons = board.area;
    kv_geom::Path path{.start = {0, 0}, .steps = {}};
    path.line_to({20 * MM, 0}).line_to({20 * MM, 10 * MM}).line_to({0, 10 * MM}).close();
    board.outline.paths = {path};
  }
  kv_fab::FabOrder order;
  order.process = *kv_fabs::find_process("generic/2-layer");
  order.form.process = "generic/2-layer";
  order.form.options = kv_fabs::default_options(order.process);
  order.form.quantity = 5;
  const std::vector<kv_board::ZoneFill> fills;
  const kv_fab::PackageInput input{.board_name = "probe", .fab = {&board, &fills, nullptr, nullptr, {}}};
  auto package = kv_fab::build_fab_package(input, order, kv_fab::FileContext{"1", std::nullopt, std::nullopt, false});
  return package.has_value() == with_outline ? 0 : 1;
}

int failing_step() {
  const auto timer = kv_fab::PhaseTimer::start("  artwork");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "package" || mode == "refused") return build_package(mode == "package");
  const auto outer = kv_fab::PhaseTimer::start("package");
  if (mode == "nested") {
    const auto plan = kv_fab::PhaseTimer::start("plan");
    const auto sub = kv_fab::PhaseTimer::start("  expected ", "nets");
  } else if (mode == "failing") {
    const auto plan = kv_fab::PhaseTimer::start("plan");
    if (failing_step() != 0) return 0;
  } else if (mode == "threads") {
    const auto write = kv_fab::PhaseTimer::start("write");
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i)
      workers.emplace_back([i] {
        const auto t = kv_fab::PhaseTimer::start("  write ", "file" + std::to_string(i) + std::string(200, 'x'));
      });
    for (auto& w : workers) w.join();
  } else if (mode == "write" || mode == "fail") {
    kv_fab::PlannedFiles files;
    files.archive = {{kv_fab::PackageFileKind::TopCopper, "a.gbr"}};
    files.beside = {{kv_fab::PackageFileKind::ReadMe, "b.txt"}};
    const auto written = kv_fab::write_package_files(
        files, [&](const kv_fab::PlannedFile& f) -> std::expected<kv_fab::PackageFile, kv_fab::FabError> {
          if (mode == "fail" && f.name == "b.txt") return std::unexpected(kv_fab::FabError{.message = "no"});
          return kv_fab::PackageFile{.name = f.name, .bytes = "x", .kind = f.kind};
        });
    if (!written) return 0;
    if (!kv_fab::zip_and_unzip(*written, files, std::nullopt)) return 1;
  } else if (mode == "set-later") {
    if (kv_fab::fab_timings_enabled()) ::unsetenv("KV_FAB_TIMINGS");
    else ::setenv("KV_FAB_TIMINGS", "1", 1);
    const auto later = kv_fab::PhaseTimer::start("later");
  }
  return 0;
}
