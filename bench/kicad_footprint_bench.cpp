// Reading and converting KiCad footprints against parsing the same bytes:
// every file of Debian's kicad-footprints, and apart the files with custom
// pads (whose conversion unites rings) and those without. The reference is `parse_sexpr` of the
// same texts in the same run; "parses" is read + convert time over parse
// time. "us_per_file" is the time of one file.
//
// When Debian's pcbnew module is importable by /usr/bin/python3, one more
// benchmark times pcbnew's footprint loader over the same libraries in a python
// child (which times itself) and reports our read + convert time over its
// time as "pcbnew".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "parse_ratio.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path ROOT = "/usr/share/kicad/footprints";

struct FootprintFile {
  std::string nickname;
  std::string text;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::vector<FootprintFile>& all_files() {
  static const std::vector<FootprintFile> files = [] {
    std::vector<fs::path> paths;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(ROOT, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".kicad_mod") paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<FootprintFile> out;
    out.reserve(paths.size());
    for (const auto& p : paths) out.push_back({p.parent_path().stem().string(), read_file(p)});
    return out;
  }();
  return files;
}

std::vector<FootprintFile> with_custom_pads(bool wanted) {
  std::vector<FootprintFile> out;
  for (const auto& f : all_files()) {
    if ((f.text.find(" custom ") != std::string::npos) == wanted) out.push_back(f);
  }
  return out;
}
const std::vector<FootprintFile>& custom_files() {
  static const std::vector<FootprintFile> files = with_custom_pads(true);
  return files;
}
const std::vector<FootprintFile>& plain_files() {
  static const std::vector<FootprintFile> files = with_custom_pads(false);
  return files;
}

void parse_all(const std::vector<FootprintFile>& files) {
  for (const auto& f : files) {
    auto tree = kv_kicad::parse_sexpr(f.text);
    benchmark::DoNotOptimize(tree);
  }
}

std::size_t read_convert_all(const std::vector<FootprintFile>& files) {
  std::size_t converted = 0;
  for (const auto& f : files) {
    auto fp = kv_kicad::read_kicad_footprint_file(f.text, kv_kicad::SexprLimits{});
    if (!fp) continue;
    auto result = kv_kicad::convert_kicad_footprint(*fp, f.nickname);
    converted += result.has_value();
    benchmark::DoNotOptimize(result);
  }
  return converted;
}

template <const std::vector<FootprintFile>& (*Files)()>
void BM_Parse(benchmark::State& state) {
  const auto& files = Files();
  if (files.empty()) {
    state.SkipWithError("Debian's kicad-footprints is not installed");
    return;
  }
  run_reference(state, [&] { parse_all(files); });
  state.counters["files"] = static_cast<double>(files.size());
}

template <const std::vector<FootprintFile>& (*Files)()>
void BM_ReadConvert(benchmark::State& state) {
  const auto& files = Files();
  if (files.empty()) {
    state.SkipWithError("Debian's kicad-footprints is not installed");
    return;
  }
  std::size_t converted = 0;
  const double seconds = run_against(
      state, [&] { parse_all(files); }, "parses", [&] { converted = read_convert_all(files); });
  state.counters["converted"] = static_cast<double>(converted);
  state.counters["us_per_file"] =
      seconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) /
      static_cast<double>(files.size()) * 1e6;
}

// Our read + convert of every file over the time pcbnew's own loader takes for
// the same libraries, as the python child measured it (below 1: faster).
void BM_AgainstPcbnew(benchmark::State& state) {
  if (all_files().empty() ||
      std::system("/usr/bin/python3 -c 'import pcbnew' >/dev/null 2>&1") != 0) {
    state.SkipWithError("Debian's pcbnew module is not importable by /usr/bin/python3");
    return;
  }
  // A fixed script over the fixed library folder: nothing outside goes in.
  // One plugin a library, as KiCad's library table holds it: the module's
  // FootprintLoad makes a plugin on every call that reads the whole folder
  // again and is never freed (quadratic, and out of memory on this library).
  const char* script =
      "/usr/bin/python3 -c '\n"
      "import os, time, pcbnew\n"
      "root = \"/usr/share/kicad/footprints\"\n"
      "libs = sorted(d for d in os.listdir(root) if d.endswith(\".pretty\"))\n"
      "names = [[n[:-10] for n in sorted(os.listdir(os.path.join(root, l)))"
      " if n.endswith(\".kicad_mod\")] for l in libs]\n"
      "start = time.process_time()\n"
      "for l, fps in zip(libs, names):\n"
      "  plugin = pcbnew.IO_MGR.PluginFind(pcbnew.IO_MGR.KICAD_SEXP)\n"
      "  for n in fps: plugin.FootprintLoad(os.path.join(root, l), n)\n"
      "  pcbnew.IO_MGR.PluginRelease(plugin)\n"
      "print(time.process_time() - start)\n"
      "' 2>/dev/null";
  double pcbnew_seconds = 0;
  for (auto _ : state) {
    FILE* child = popen(script, "r");
    if (!child) {
      state.SkipWithError("the python child did not start");
      return;
    }
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, child) != nullptr;
    pclose(child);
    if (!got) {
      state.SkipWithError("the python child printed no time");
      return;
    }
    pcbnew_seconds = std::strtod(line, nullptr);
  }
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const double start = parse_ratio_detail::thread_seconds();
    read_convert_all(all_files());
    best = std::min(best, parse_ratio_detail::thread_seconds() - start);
  }
  state.counters["pcbnew_s"] = pcbnew_seconds;
  state.counters["pcbnew"] = pcbnew_seconds > 0 ? best / pcbnew_seconds : 0;
}

}  // namespace

BENCHMARK(BM_Parse<all_files>)->Name("KicadFootprints/Parse")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadConvert<all_files>)
    ->Name("KicadFootprints/ReadConvert")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse<custom_files>)->Name("KicadCustomPads/Parse")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadConvert<custom_files>)
    ->Name("KicadCustomPads/ReadConvert")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse<plain_files>)->Name("KicadPlainPads/Parse")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadConvert<plain_files>)
    ->Name("KicadPlainPads/ReadConvert")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgainstPcbnew)
    ->Name("KicadFootprints/AgainstPcbnew")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
