// The KiCad s-expression reader against a plain byte scanner (the reference,
// written here: it only counts lists and atoms and skips strings), on the
// whole Debian kicad-symbols library and the largest kicad-demos board; the
// symbol-library reader on the symbols; and
// the printer on the parsed board. Figures are MB/s (bytes_per_second);
// compare each against the scanner of the same input in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sexpr_scan.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/symbol/symbol.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::vector<std::string>& symbol_files() {
  static const std::vector<std::string> files = [] {
    std::vector<fs::path> paths;
    std::error_code ec;
    for (fs::directory_iterator it("/usr/share/kicad/symbols", ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->path().extension() == ".kicad_sym") paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> texts;
    for (const auto& p : paths) texts.push_back(read_file(p));
    return texts;
  }();
  return files;
}

const std::vector<std::string>& board_file() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> texts;
    const fs::path p = "/usr/share/kicad/demos/video/video.kicad_pcb";
    if (fs::exists(p)) texts.push_back(read_file(p));
    return texts;
  }();
  return files;
}

std::int64_t total_bytes(const std::vector<std::string>& texts) {
  std::int64_t n = 0;
  for (const auto& t : texts) n += static_cast<std::int64_t>(t.size());
  return n;
}

std::uint64_t scan(std::string_view t) { return scan_sexpr_text(t); }

template <class Fn>
void run(benchmark::State& state, const std::vector<std::string>& texts, Fn fn) {
  if (texts.empty()) {
    state.SkipWithError("the KiCad packages are not installed");
    return;
  }
  for (auto _ : state) {
    for (const auto& t : texts) fn(t);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(texts));
}

void scanner(benchmark::State& state, const std::vector<std::string>& texts) {
  run(state, texts, [](const std::string& t) { benchmark::DoNotOptimize(scan(t)); });
}

void token_loop(benchmark::State& state, const std::vector<std::string>& texts) {
  run(state, texts, [](const std::string& t) {
    kv_kicad::SexprReader reader(t, kv_kicad::SexprLimits{});
    std::uint64_t tokens = 0;
    for (;;) {
      auto token = kv_kicad::read_sexpr(reader);
      if (!token || token->kind == kv_kicad::SexprToken::Kind::End) break;
      ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  });
}

void parse(benchmark::State& state, const std::vector<std::string>& texts) {
  run(state, texts, [](const std::string& t) {
    auto tree = kv_kicad::parse_sexpr(t);
    benchmark::DoNotOptimize(tree);
  });
}

void symbol_lib(benchmark::State& state, const std::vector<std::string>& texts) {
  run(state, texts, [](const std::string& t) {
    auto lib = kv_kicad::read_kicad_symbol_lib(t, kv_kicad::SexprLimits{});
    benchmark::DoNotOptimize(lib);
  });
}

void print(benchmark::State& state, const std::vector<std::string>& texts) {
  std::vector<kv_kicad::Sexpr> trees;
  for (const auto& t : texts) {
    if (auto tree = kv_kicad::parse_sexpr(t)) trees.push_back(std::move(*tree));
  }
  if (trees.empty()) {
    state.SkipWithError("the KiCad packages are not installed");
    return;
  }
  std::int64_t printed = 0;
  for (auto _ : state) {
    for (const auto& tree : trees) {
      auto text = tree.to_text();
      printed += static_cast<std::int64_t>(text.size());
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetBytesProcessed(printed);
}

BENCHMARK_CAPTURE(scanner, symbols, symbol_files())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(token_loop, symbols, symbol_files())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, symbols, symbol_files())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(symbol_lib, symbols, symbol_files())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scanner, board, board_file())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(token_loop, board, board_file())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, board, board_file())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(print, board, board_file())->Unit(benchmark::kMillisecond);

}  // namespace
