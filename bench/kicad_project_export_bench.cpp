// The KiCad project export of the circuit-heavy design (twenty sensor nodes:
// 200 blocks, their parts and the fifty loose parts of each node, drawn on many
// sheets), split into its steps: the project library, the schematic generator,
// the sheet writer, the written sheets read back as KiCad forms their nets,
// and the whole export; beside the project import of the exported folder in
// the same run. The board file's writer has its own benchmark
// (kicad_board_writer) at 2,000 parts on four layers.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "circuit_heavy_design.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-kicad/export/project.hpp"
#include "kv-kicad/export/project_folder.hpp"
#include "kv-kicad/export/sheet.hpp"
#include "kv-kicad/import/netlist.hpp"
#include "kv-kicad/import/project.hpp"
#include "kv-library/library.hpp"
#include "kv-schematic/lib.hpp"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  explicit Fixture(std::size_t units)
      : design(circuit_heavy_design::design(units)),
        circuit(kv_circuit::build_circuit(design, library)),
        folder(fs::temp_directory_path() /
               ("kv-export-bench-" + std::to_string(::getpid()) + "-" + std::to_string(units))) {}
  kv_library::Library library = kv_library::builtin_library();
  kv_model::Design design;
  kv_circuit::Circuit circuit;
  fs::path folder;
  kv_kicad::KicadExportContext context() const {
    kv_kicad::KicadExportContext c{"bench", design.title, std::nullopt, 1, {}};
    for (const auto& net : circuit.nets) {
      if (net.origin != kv_circuit::NetOrigin::pin) c.nets.insert(net.name);
    }
    return c;
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

// Twenty nodes (2,160 components), or nine (972, within what an import takes).
Fixture& fixture(std::size_t units = 20) {
  static Fixture twenty(20);
  static Fixture nine(9);
  return units == 9 ? nine : twenty;
}

void BM_ProjectLibrary(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::vector<kv_kicad::KicadNote> notes;
    benchmark::DoNotOptimize(kv_kicad::build_project_library(
        {f.library, f.circuit.components, nullptr, std::nullopt, "bench"}, notes));
  }
  state.counters["components"] = double(f.circuit.components.size());
}
BENCHMARK(BM_ProjectLibrary)->Unit(benchmark::kMillisecond);

void BM_SchematicGenerator(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kv_schematic::generate_schematic(
        f.circuit, f.library, f.design.schematic, {f.design.title, std::nullopt, false}));
  }
}
BENCHMARK(BM_SchematicGenerator)->Unit(benchmark::kMillisecond);

void BM_SheetWriter(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<kv_kicad::KicadNote> notes;
  const auto project = kv_kicad::build_project_library(
      {f.library, f.circuit.components, nullptr, std::nullopt, "bench"}, notes);
  const auto schematic = kv_schematic::generate_schematic(f.circuit, f.library, f.design.schematic,
                                                          {f.design.title, std::nullopt, false});
  const auto context = f.context();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<kv_kicad::KicadNote> sheet_notes;
    const auto set = kv_kicad::write_kicad_sheet(schematic, project.symbols, context, sheet_notes);
    bytes = 0;
    for (const auto& d : set.documents) bytes += d.document.to_text().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["sheets"] = double(schematic.sheets.size());
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_SheetWriter)->Unit(benchmark::kMillisecond);

void BM_WholeExport(benchmark::State& state) {
  Fixture& f = fixture(std::size_t(state.range(0)));
  kv_kicad::KicadExportInput input(f.design, f.library, f.circuit);
  input.project_name = "bench";
  std::size_t files = 0;
  for (auto _ : state) {
    auto out = kv_kicad::export_kicad_project(input, f.folder);
    if (!out) {
      state.SkipWithError(out.error().c_str());
      return;
    }
    files = out->files.size();
  }
  state.counters["files"] = double(files);
  state.counters["components"] = double(f.circuit.components.size());
}
BENCHMARK(BM_WholeExport)->Arg(20)->Arg(9)->Unit(benchmark::kMillisecond);

// The read-back alone: the written root sheet read as KiCad forms its nets.
void BM_ReadBack(benchmark::State& state) {
  Fixture& f = fixture();
  kv_kicad::KicadExportInput input(f.design, f.library, f.circuit);
  input.project_name = "bench";
  if (!kv_kicad::export_kicad_project(input, f.folder)) {
    state.SkipWithError("export failed");
    return;
  }
  for (auto _ : state) {
    std::uint64_t budget = 0;
    std::vector<kv_kicad::KicadNote> notes;
    benchmark::DoNotOptimize(
        kv_kicad::read_kicad_netlist(f.folder / "bench.kicad_sch", f.folder, budget, notes));
  }
}
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond);

void BM_ImportOfTheExport(benchmark::State& state) {
  Fixture& f = fixture(9);
  kv_kicad::KicadExportInput input(f.design, f.library, f.circuit);
  input.project_name = "bench";
  if (!kv_kicad::export_kicad_project(input, f.folder)) {
    state.SkipWithError("export failed");
    return;
  }
  for (auto _ : state) {
    auto imported = kv_kicad::import_project_from_kicad(f.folder, f.library, nullptr);
    if (!imported) {
      state.SkipWithError(imported.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(imported);
  }
}
BENCHMARK(BM_ImportOfTheExport)->Unit(benchmark::kMillisecond);

}  // namespace
