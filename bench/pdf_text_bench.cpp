// The datasheet reader against poppler's own tools, each run one process start end to
// end, over a generated 100-page datasheet-like file; and the page count from raw bytes
// against a plain scan of the same 50 MB.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "datasheets/project.hpp"
#include "platform/process.hpp"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() / "korvane-pdf-bench";
    const std::string command = "python3 " KV_PDF_SCRIPT " " + path.string() + " --bench";
    if (std::system(command.c_str()) != 0) std::abort();
    return path;
  }();
  return dir;
}

std::string bench_pdf() { return (folder() / "bench.pdf").string(); }

korvane::ProcessLauncher& launcher() {
  static korvane::ProcessLauncher instance;
  return instance;
}

std::size_t run(const std::filesystem::path& program, std::vector<std::string> args, std::string input = {}) {
  korvane::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  korvane::RunOptions options;
  options.input = std::move(input);
  options.output_limit = std::size_t{512} << 20;
  auto ran = korvane::run_process(launcher(), spec, options);
  if (!ran || !ran->finished.status.success()) std::abort();
  return ran->out.size();
}

void BM_ReaderChildText(benchmark::State& state) {
  const std::string job = R"({"job":"read","path":")" + bench_pdf() + R"("})";
  for (auto _ : state) benchmark::DoNotOptimize(run(KORVANE_BIN, {"--read-pdf"}, job));
}
void BM_Pdftotext(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(run("pdftotext", {bench_pdf(), "-"}));
}
void BM_ReaderChildDraw(benchmark::State& state) {
  const std::string job = R"({"job":"draw","path":")" + bench_pdf() + R"(","pages":[1],"width":1000})";
  for (auto _ : state) benchmark::DoNotOptimize(run(KORVANE_BIN, {"--read-pdf"}, job));
}
void BM_Pdftoppm(benchmark::State& state) {
  const std::string out = (folder() / "page").string();
  for (auto _ : state)
    benchmark::DoNotOptimize(run("pdftoppm", {"-png", "-scale-to-x", "1000", "-scale-to-y", "-1", "-f", "1",
                                              "-l", "1", "-singlefile", bench_pdf(), out}));
}

// 50 MB made of the bench file's objects repeated, and of roots with no "endobj".
const std::string& ordinary() {
  static const std::string bytes = [] {
    std::ifstream in(bench_pdf(), std::ios::binary);
    const std::string one(std::istreambuf_iterator<char>(in), {});
    std::string out;
    while (out.size() < 50'000'000) out += one;
    return out;
  }();
  return bytes;
}
const std::string& adversarial() {
  static const std::string bytes = [] {
    std::string out = "%PDF-1.7\n1 0 obj\n";
    while (out.size() < 50'000'000) out += "/Type/Pages/Count 1 ";
    return out;
  }();
  return bytes;
}

void page_count(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) benchmark::DoNotOptimize(korvane::datasheets::pdf_page_count(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
// The reference: one memmem pass counting the root key.
void scan(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    std::size_t n = 0;
    const char* at = bytes.data();
    const char* end = at + bytes.size();
    while (const void* hit = ::memmem(at, static_cast<std::size_t>(end - at), "/Type/Pages", 11)) {
      ++n;
      at = static_cast<const char*>(hit) + 11;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
void BM_PageCountOrdinary(benchmark::State& state) { page_count(state, ordinary()); }
void BM_ScanOrdinary(benchmark::State& state) { scan(state, ordinary()); }
void BM_PageCountAdversarial(benchmark::State& state) { page_count(state, adversarial()); }
void BM_ScanAdversarial(benchmark::State& state) { scan(state, adversarial()); }

}  // namespace

BENCHMARK(BM_ReaderChildText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Pdftotext)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ReaderChildDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Pdftoppm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PageCountOrdinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanOrdinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageCountAdversarial)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanAdversarial)->Unit(benchmark::kMillisecond)->Iterations(3);
