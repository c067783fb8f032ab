// The KiCad board reader and import against a plain byte scanner (the
// reference: it only counts lists and atoms), on the largest kicad-demos
// board (video.kicad_pcb) and on a generated board of 20,000 segments, 10,000
// vias and 100 filled zones. Each body reports its time as a multiple of the
// scanner on the same text ("x_scanner"); the whole-text parse shows what the
// shared s-expression reader alone costs. The reader's peak heap, counted by
// this program's own operator new, is reported against the file's size: a
// streamed read holds one top-level element at a time besides its records.
// When Debian's pcbnew module imports, its LoadBoard of the demo board (timed
// by a python child of its own) is reported beside the reader.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "sexpr_scan.hpp"
#include "kv-kicad/import/board.hpp"
#include "parse_ratio.hpp"

namespace {

// Counting is on only while the peak is measured, so the timed runs pay nothing.
std::atomic<bool> counting{false};
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

void count_alloc(void* p) {
  if (p == nullptr || !counting.load(std::memory_order_relaxed)) return;
  const auto n = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t now = live_bytes.fetch_add(n, std::memory_order_relaxed) + n;
  std::int64_t peak = peak_bytes.load(std::memory_order_relaxed);
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void count_free(void* p) {
  if (p == nullptr || !counting.load(std::memory_order_relaxed)) return;
  live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

// The counting operators pair malloc with free themselves; GCC cannot see
// that through the inlined standard allocator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  count_alloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  count_free(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  count_free(p);
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

const std::string DEMO = "/usr/share/kicad/demos/video/video.kicad_pcb";

const std::string& demo_text() {
  static const std::string text = [] {
    std::ifstream in(DEMO, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return text;
}

// Shaped like a routed four-layer board: long runs of segments and vias
// between footprints, and large filled zones.
const std::string& generated_text() {
  static const std::string text = [] {
    std::string t =
        "(kicad_pcb (version 20221018) (generator pcbnew)\n"
        "  (general (thickness 1.6))\n"
        "  (layers (0 \"F.Cu\" signal) (1 \"In1.Cu\" signal) (2 \"In2.Cu\" signal)"
        " (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n";
    for (int n = 1; n <= 200; ++n)
      t += "  (net " + std::to_string(n) + " \"N" + std::to_string(n) + "\")\n";
    t += "  (gr_rect (start 0 0) (end 300 200) (layer \"Edge.Cuts\") (stroke (width 0.1) (type "
         "default)))\n";
    char line[256];
    for (int i = 0; i < 20000; ++i) {
      const double x = 5 + (i % 290), y = 5 + (i / 290) % 190;
      std::snprintf(
          line, sizeof line,
          "  (segment (start %.4f %.4f) (end %.4f %.4f) (width 0.25) (layer \"%s\") (net %d) "
          "(uuid \"%08x-0000-0000-0000-000000000000\"))\n",
          x, y, x + 0.7, y + 0.3, i % 2 ? "B.Cu" : "F.Cu", 1 + i % 200, i);
      t += line;
    }
    for (int i = 0; i < 10000; ++i) {
      std::snprintf(
          line, sizeof line,
          "  (via (at %.4f %.4f) (size 0.6) (drill 0.3) (layers \"F.Cu\" \"B.Cu\") (net %d) "
          "(uuid \"%08x-1111-0000-0000-000000000000\"))\n",
          5 + (i % 290) + 0.5, 5 + (i / 290) % 190 + 0.5, 1 + i % 200, i);
      t += line;
    }
    for (int z = 0; z < 100; ++z) {
      const double x0 = 3 * (z % 10) * 10, y0 = 2 * (z / 10) * 10;
      t += "  (zone (net " + std::to_string(1 + z) + ") (net_name \"N" + std::to_string(1 + z) +
           "\") (layer \"In1.Cu\") (priority 1) (connect_pads (clearance 0.3)) (min_thickness 0.25)"
           " (filled_areas_thickness no) (fill yes (thermal_gap 0.5) (thermal_bridge_width 0.5))\n";
      std::snprintf(
          line, sizeof line,
          "    (polygon (pts (xy %.1f %.1f) (xy %.1f %.1f) (xy %.1f %.1f) (xy %.1f %.1f)))\n", x0,
          y0, x0 + 30, y0, x0 + 30, y0 + 20, x0, y0 + 20);
      t += line;
      t += "    (filled_polygon (layer \"In1.Cu\") (pts";
      for (int k = 0; k < 600; ++k) {
        std::snprintf(line, sizeof line, " (xy %.4f %.4f)", x0 + 0.05 * k, y0 + (k % 2) * 0.2);
        t += line;
      }
      t += "))\n  )\n";
    }
    t += ")\n";
    return t;
  }();
  return text;
}

const std::string& text_of(int which) {
  return which == 0 ? demo_text() : generated_text();
}

std::uint64_t scan(std::string_view t) { return scan_sexpr_text(t); }

bool usable(benchmark::State& state, const std::string& text) {
  if (text.empty()) {
    state.SkipWithError("kicad-demos is not installed");
    return false;
  }
  return true;
}

void scanner(benchmark::State& state) {
  const std::string& text = text_of(static_cast<int>(state.range(0)));
  if (!usable(state, text)) return;
  run_reference(state, [&] { benchmark::DoNotOptimize(scan(text)); });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void reader(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& text = text_of(which);
  if (!usable(state, text)) return;
  auto reference = [&] { benchmark::DoNotOptimize(scan(text)); };
  run_against(state, reference, "x_scanner", [&] {
    auto board = kv_kicad::read_kicad_board(text);
    if (!board) std::abort();
    benchmark::DoNotOptimize(board);
  });
  // Peak heap of one read, against the file.
  live_bytes.store(0);
  peak_bytes.store(0);
  counting.store(true);
  std::int64_t kept = 0;
  {
    auto board = kv_kicad::read_kicad_board(text);
    kept = live_bytes.load();
    benchmark::DoNotOptimize(board);
  }
  counting.store(false);
  state.counters["peak_MB"] = static_cast<double>(peak_bytes.load()) / 1e6;
  // What the records hold at the end; the peak above it is the element in hand.
  state.counters["records_MB"] = static_cast<double>(kept) / 1e6;
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The whole text as one tree: what the shared s-expression reader costs
// before any record is made (the streamed reader builds the same nodes, one
// top-level element at a time).
void whole_tree(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& text = text_of(which);
  if (!usable(state, text)) return;
  auto reference = [&] { benchmark::DoNotOptimize(scan(text)); };
  run_against(state, reference, "x_scanner", [&] {
    auto tree = kv_kicad::parse_sexpr(text, kv_kicad::BOARD_LIMITS);
    if (!tree) std::abort();
    benchmark::DoNotOptimize(tree);
  });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void reader_and_import(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& text = text_of(which);
  if (!usable(state, text)) return;
  auto reference = [&] { benchmark::DoNotOptimize(scan(text)); };
  run_against(state, reference, "x_scanner", [&] {
    auto board = kv_kicad::read_kicad_board(text);
    if (!board) std::abort();
    kv_kicad::NetNameMap nets;
    std::vector<kv_kicad::KicadNote> notes;
    auto imported = kv_kicad::import_kicad_board(*board, nets, notes);
    if (!imported || !*imported) std::abort();
    benchmark::DoNotOptimize(imported);
  });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// KiCad's own load of the demo board, timed inside a python child; the path is
// this program's constant, so nothing from outside reaches the command.
void kicad_load(benchmark::State& state) {
  if (demo_text().empty()) {
    state.SkipWithError("kicad-demos is not installed");
    return;
  }
  const std::string command =
      "/usr/bin/python3 -c \"import time, pcbnew; t = time.perf_counter(); "
      "pcbnew.LoadBoard('" +
      DEMO + "'); print(time.perf_counter() - t)\" 2>/dev/null";
  double seconds = -1;
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) break;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    pclose(pipe);
    if (seconds < 0) break;
  }
  if (seconds < 0) {
    state.SkipWithError("Debian's pcbnew python module is not importable");
    return;
  }
  state.counters["load_ms"] = seconds * 1e3;
}

BENCHMARK(scanner)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(whole_tree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(reader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(reader_and_import)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(kicad_load)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
