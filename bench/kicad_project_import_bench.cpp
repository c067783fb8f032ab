// The schematic side of a KiCad project import against the plain byte
// scanner over the same files ("x_scanner"): the video demo (seven sheet
// files) read as a netlist, and with its board read and imported as well;
// and a generated hierarchy of 2,000 sheet instances and about 10,000 pins.
// The whole import of the video demo is timed against scanning its files.
// The files' parse alone is timed too, so the netlist walk (points,
// union-find, nets) shows as the difference.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kv-kicad/import/board.hpp"
#include "kv-kicad/import/netlist.hpp"
#include "kv-kicad/import/project.hpp"
#include "kv-kicad/index/mod.hpp"
#include "kv-library/library.hpp"
#include "parse_ratio.hpp"
#include "sexpr_scan.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path VIDEO = "/usr/share/kicad/demos/video";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Project {
  fs::path root;
  std::vector<std::string> schematics;  // every sheet file's text, each once
  std::string board;
};

const Project& video() {
  static const Project project = [] {
    Project p;
    std::error_code ec;
    if (!fs::is_directory(VIDEO, ec)) return p;
    p.root = VIDEO / "video.kicad_sch";
    for (const auto& e : fs::directory_iterator(VIDEO)) {
      if (e.path().extension() == ".kicad_sch") p.schematics.push_back(read_text(e.path()));
    }
    p.board = read_text(VIDEO / "video.kicad_pcb");
    return p;
  }();
  return project;
}

// A root placing 1,999 uses of one sheet (2,000 instances with the root);
// the sheet holds five one-pin parts on a chain of wires (9,995 pins), a
// label and a hierarchical label tied to the sheet pin of its use.
const Project& generated() {
  static const Project project = [] {
    Project p;
    const fs::path folder =
        fs::temp_directory_path() / ("kv_bench_hierarchy_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    static const fs::path remove_at_exit = folder;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(remove_at_exit, ec);
    });
    const std::string lib = R"((lib_symbols (symbol "Test:TP" (symbol "TP_1_1"
      (pin passive line (at 0 0 0) (length 1) (name "~") (number "1"))))))";
    std::string sub = "(kicad_sch (version 20231120) (uuid sub)\n" + lib + "\n";
    // Each use names its own references, as KiCad writes them.
    for (int k = 0; k < 5; ++k) {
      const int x = k * 10;
      sub += "(symbol (lib_id \"Test:TP\") (at " + std::to_string(x) + " 0 0) (uuid t" +
             std::to_string(k) + ") (property \"Reference\" \"TP?\") (property \"Value\" \"TP\")"
             " (instances (project \"p\"";
      for (int i = 0; i < 1999; ++i) {
        sub += " (path \"/root/s" + std::to_string(i) + "\" (reference \"TP" +
               std::to_string(i * 5 + k + 1) + "\"))";
      }
      sub += ")))\n";
      if (k > 0) sub += "(wire (pts (xy " + std::to_string(x - 10) + " 0) (xy " + std::to_string(x) + " 0)))\n";
    }
    sub += "(label \"MID\" (at 15 0 0))\n(hierarchical_label \"IN\" (at 40 0 0))\n)\n";
    std::string root = "(kicad_sch (version 20231120) (uuid root)\n" + lib + "\n";
    for (int i = 0; i < 1999; ++i) {
      root += "(sheet (at 0 0) (size 10 10) (uuid s" + std::to_string(i) +
              ") (property \"Sheetname\" \"S" + std::to_string(i) +
              "\") (property \"Sheetfile\" \"sub.kicad_sch\") (pin \"IN\" input (at " +
              std::to_string(i * 3) + " 50 0)))\n";
    }
    root += ")\n";
    std::ofstream(folder / "p.kicad_sch") << root;
    std::ofstream(folder / "sub.kicad_sch") << sub;
    p.root = folder / "p.kicad_sch";
    p.schematics = {root, sub};
    return p;
  }();
  return project;
}

const Project& project_of(benchmark::State& state) {
  return state.range(0) == 0 ? video() : generated();
}

void scan_all(const Project& p, bool with_board) {
  for (const std::string& t : p.schematics) benchmark::DoNotOptimize(scan_sexpr_text(t));
  if (with_board) benchmark::DoNotOptimize(scan_sexpr_text(p.board));
}

bool usable(benchmark::State& state, const Project& p) {
  if (p.schematics.empty()) {
    state.SkipWithError("kicad-demos is not installed");
    return false;
  }
  return true;
}

void scanner(benchmark::State& state) {
  const Project& p = project_of(state);
  if (!usable(state, p)) return;
  run_reference(state, [&] { scan_all(p, false); });
}

// The files parsed once each, no walk.
void parse_only(benchmark::State& state) {
  const Project& p = project_of(state);
  if (!usable(state, p)) return;
  run_against(
      state, [&] { scan_all(p, false); }, "x_scanner",
      [&] {
        for (const std::string& t : p.schematics) {
          auto sch = kv_kicad::read_kicad_schematic(t, kv_kicad::schematic_limits());
          if (!sch) std::abort();
          benchmark::DoNotOptimize(sch);
        }
      });
}

void netlist(benchmark::State& state) {
  const Project& p = project_of(state);
  if (!usable(state, p)) return;
  std::size_t pins = 0, nets = 0;
  run_against(
      state, [&] { scan_all(p, false); }, "x_scanner",
      [&] {
        std::uint64_t budget = 0;
        std::vector<kv_kicad::KicadNote> notes;
        auto n = kv_kicad::read_kicad_netlist(p.root, p.root.parent_path(), budget, notes);
        if (!n) std::abort();
        nets = n->nets.size();
        pins = 0;
        for (const auto& net : n->nets) pins += net.pins.size();
        benchmark::DoNotOptimize(n);
      });
  state.counters["nets"] = static_cast<double>(nets);
  state.counters["pins"] = static_cast<double>(pins);
}

// The video demo's schematic netlist, board read and board import together,
// against scanning the same schematic and board files.
void netlist_and_board(benchmark::State& state) {
  const Project& p = video();
  if (!usable(state, p)) return;
  run_against(
      state, [&] { scan_all(p, true); }, "x_scanner",
      [&] {
        std::uint64_t budget = 0;
        std::vector<kv_kicad::KicadNote> notes;
        auto n = kv_kicad::read_kicad_netlist(p.root, p.root.parent_path(), budget, notes);
        if (!n) std::abort();
        auto board = kv_kicad::read_kicad_board(p.board);
        if (!board) std::abort();
        kv_kicad::NetNameMap names;
        auto imported = kv_kicad::import_kicad_board(*board, names, notes);
        if (!imported || !*imported) std::abort();
        benchmark::DoNotOptimize(imported);
      });
}

// The whole import of the video demo (project file, seven sheets, board,
// parts through the built-in library and KiCad's index when it is built),
// against scanning the schematic and board files it reads.
void whole_import(benchmark::State& state) {
  const Project& p = video();
  if (!usable(state, p)) return;
  static const kv_library::Library library = kv_library::builtin_library();
  const kv_kicad::KicadIndex* index = nullptr;
#ifdef KV_KICAD_INDEX_FILE
  static const auto loaded = kv_kicad::load_kicad_index(KV_KICAD_INDEX_FILE);
  if (loaded) index = &*loaded;
#endif
  state.counters["with_index"] = index != nullptr;
  run_against(
      state, [&] { scan_all(p, true); }, "x_scanner",
      [&] {
        auto imported =
            kv_kicad::import_project_from_kicad(VIDEO / "video.kicad_pro", library, index);
        if (!imported) std::abort();
        benchmark::DoNotOptimize(imported);
      });
}

BENCHMARK(scanner)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_only)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(netlist)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(netlist_and_board)->Unit(benchmark::kMillisecond);
BENCHMARK(whole_import)->Unit(benchmark::kMillisecond);

}  // namespace
