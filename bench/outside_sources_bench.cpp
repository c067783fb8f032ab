// The outside-source commands over loopback against the engine calls they wrap, in the
// same run: "catalog_lookup" of 1,000 numbers against a bare Catalog::lookup_numbers of
// the same list (both answered by an in-process provider that knows every number), a
// cached "datasheet_page" against a cold one (the reader child drawing it), and
// "import_kicad_libraries" of Debian's Resistor_SMD.pretty against a bare
// import_kicad_libraries conversion of it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "datasheets/commands.hpp"
#include "datasheets/fetch.hpp"
#include "datasheets/service.hpp"
#include "datasheets/worker.hpp"
#include "imports/kicad_import.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "library/catalog_commands.hpp"
#include "program_fixture.hpp"

namespace {

using korvane::testing::InProcessProgram;

const std::filesystem::path PRETTY = "/usr/share/kicad/footprints/Resistor_SMD.pretty";

// Every number asked is found: one JLCPCB-style record per code in the request.
class AllKnown final : public kv_catalog::HttpTransport {
 public:
  std::expected<kv_catalog::HttpResponse, kv_catalog::HttpFailure> send(
      kv_catalog::HttpRequest request, const kv_catalog::Cancel&) const override {
    std::string data;
    if (auto body = kv_json::parse_json_value(request.body); body && body->find("componentCodes")) {
      for (const kv_json::Value& code : body->find("componentCodes")->array()) {
        if (!data.empty()) data += ",";
        data += R"({"componentCode":")" + code.string() + R"(","stockCount":10})";
      }
    }
    return kv_catalog::HttpResponse{
        200, {}, R"({"code":200,"success":true,"data":[)" + data + "]}"};
  }
};

struct NullClock final : kv_catalog::Clock {
  kv_catalog::TimeMs now_ms() const override { return 1'790'000'000'000; }
  bool sleep(std::int64_t, const kv_catalog::Cancel&) const override { return true; }
};

struct Program : InProcessProgram {
  std::string lookup_body;
  std::vector<std::string> numbers;
  std::string datasheet;
  Program() : InProcessProgram(4) {
    korvane::register_catalog_commands(shell.dispatcher);
    korvane::datasheets::register_datasheet_commands(shell.dispatcher);
    korvane::imports::register_kicad_import_commands(shell.dispatcher);
    desktop->credentials = std::make_shared<korvane::MemoryKeyStore>();
    desktop->catalog = make_catalog();
    (void)desktop->catalog->configure({kv_catalog::JlcpcbKeys{"a", "b", "c"}, false});
    lookup_body = R"({"lcsc":[)";
    for (int i = 0; i < 1000; ++i) {
      numbers.push_back("C" + std::to_string(100'000 + i));
      lookup_body += (i ? ",\"" : "\"") + numbers.back() + "\"";
    }
    lookup_body += "]}";
    korvane::datasheets::Worker worker{KORVANE_BIN, {"--read-pdf"}};
    auto runner =
        korvane::datasheets::job_runner(shell.app->runtime(), shell.app->launcher(), worker);
    shell.app->states().manage(korvane::datasheets::make_datasheet_service(
        worker, std::move(runner), std::make_shared<korvane::datasheets::Fetcher>(),
        dir.path() / "cache" / "datasheets"));
    const auto pdfs = dir.path() / "pdfs";
    const std::string command = "python3 " KV_PDF_SCRIPT " " + pdfs.string();
    if (std::system(command.c_str()) != 0) std::abort();
    auto client = connect();
    auto opened = invoke(*client, "open_datasheet",
                         R"({"path":")" + (pdfs / "simple.pdf").string() + R"("})");
    datasheet = kv_json::parse_json_value(opened.body)->find("id")->string();
  }
  std::shared_ptr<kv_catalog::Catalog> make_catalog() {
    kv_catalog::CatalogSettings s = kv_catalog::catalog_settings(
        std::nullopt, std::make_shared<AllKnown>(), std::make_shared<NullClock>(), "1.0");
    s.request_spacing_ms = 0;
    return std::make_shared<kv_catalog::Catalog>(std::move(s));
  }
};

Program& program() {
  static Program* instance = new Program();  // never torn down: workers may still be parked
  return *instance;
}

void BM_LookupCommand(benchmark::State& state) {
  Program& p = program();
  auto client = p.connect();
  for (auto _ : state) {
    (void)p.desktop->catalog->clear_cache();
    auto reply = p.invoke(*client, "catalog_lookup", p.lookup_body);
    if (reply.status != 200) state.SkipWithError("catalog_lookup failed");
    benchmark::DoNotOptimize(reply.body);
  }
}
BENCHMARK(BM_LookupCommand)->Unit(benchmark::kMillisecond);

void BM_LookupBare(benchmark::State& state) {
  Program& p = program();
  auto catalog = p.make_catalog();
  (void)catalog->configure({kv_catalog::JlcpcbKeys{"a", "b", "c"}, false});
  for (auto _ : state) {
    (void)catalog->clear_cache();
    auto result = catalog->lookup_numbers(p.numbers, false);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_LookupBare)->Unit(benchmark::kMillisecond);

void BM_PageCached(benchmark::State& state) {
  Program& p = program();
  auto client = p.connect();
  const std::string body = R"({"id":")" + p.datasheet + R"(","page":1,"width":400})";
  (void)p.invoke(*client, "datasheet_page", body);
  for (auto _ : state) {
    auto reply = p.invoke(*client, "datasheet_page", body);
    if (reply.status != 200) state.SkipWithError("datasheet_page failed");
    benchmark::DoNotOptimize(reply.body);
  }
}
BENCHMARK(BM_PageCached)->Unit(benchmark::kMicrosecond);

void BM_PageCold(benchmark::State& state) {
  Program& p = program();
  auto client = p.connect();
  std::uint32_t width = 100;
  for (auto _ : state) {
    // Each width is a new entry, so the reader child draws it.
    const std::string body =
        R"({"id":")" + p.datasheet + R"(","page":1,"width":)" + std::to_string(width++) + "}";
    auto reply = p.invoke(*client, "datasheet_page", body);
    if (reply.status != 200) state.SkipWithError("datasheet_page failed");
    benchmark::DoNotOptimize(reply.body);
  }
}
BENCHMARK(BM_PageCold)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ImportCommand(benchmark::State& state) {
  if (!std::filesystem::exists(PRETTY)) {
    state.SkipWithError("kicad-footprints is not installed");
    return;
  }
  Program& p = program();
  auto client = p.connect();
  const std::string body = R"({"paths":[")" + PRETTY.string() + R"("]})";
  for (auto _ : state) {
    auto reply = p.invoke(*client, "import_kicad_libraries", body);
    if (reply.status != 200) state.SkipWithError("import_kicad_libraries failed");
    benchmark::DoNotOptimize(reply.body);
  }
}
BENCHMARK(BM_ImportCommand)->Unit(benchmark::kMillisecond);

struct NoInterfaces final : kv_library::InterfaceLookup {
  const kv_library::InterfaceType* interface(std::string_view) const override { return nullptr; }
};

void BM_ImportBare(benchmark::State& state) {
  if (!std::filesystem::exists(PRETTY)) {
    state.SkipWithError("kicad-footprints is not installed");
    return;
  }
  const std::vector<std::filesystem::path> paths = {PRETTY};
  const NoInterfaces lookup;
  for (auto _ : state) {
    auto result = kv_kicad::import_kicad_libraries(paths, lookup, nullptr);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ImportBare)->Unit(benchmark::kMillisecond);

}  // namespace
