// The order page's commands beside plain references in the same run: "order_estimate" of
// the document-limit board over loopback (its build cached) against `estimate_order_cost`
// called on the same build; the BOM costing of a 500-line bill (lines from 1,000 parts,
// the service's terms, the pricing and the reply) against a bare `Catalog::price_lines`
// of the same lines; and the saving of a 20 MB package (zip, side files, read-back)
// against one atomic write of its bytes. The catalogue holds every number fresh, so
// nothing goes online.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/projects.hpp"
#include "exports/outputs.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-catalog/provider_info.hpp"
#include "kv-fab/order_estimate.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/write_design.hpp"
#include "limit_design.hpp"
#include "order/commands.hpp"
#include "order/frame.hpp"
#include "order/orders.hpp"
#include "order/save.hpp"
#include "program_fixture.hpp"
#include "sourcing/bom_lines.hpp"
#include "sourcing/cost_bom.hpp"
#include "sourcing/summary.hpp"
#include "store/files.hpp"

namespace {

constexpr kv_catalog::TimeMs NOW = 1'700'000'000'000;
constexpr std::size_t LINES = 500;

class FixedClock final : public kv_catalog::Clock {
 public:
  kv_catalog::TimeMs now_ms() const override { return NOW; }
  bool sleep(std::int64_t, const kv_catalog::Cancel&) const override { return true; }
};

class NoNetwork final : public kv_catalog::HttpTransport {
 public:
  std::expected<kv_catalog::HttpResponse, kv_catalog::HttpFailure> send(
      kv_catalog::HttpRequest, const kv_catalog::Cancel&) const override {
    return std::unexpected(
        kv_catalog::HttpFailure{"offline", kv_catalog::HttpFailureKind::ConnectFailed});
  }
};

std::filesystem::path scratch(std::string_view name) {
  auto path = std::filesystem::temp_directory_path() /
              ("korvane-orders-bench-" + std::to_string(::getpid())) / name;
  std::filesystem::create_directories(path);
  return path;
}

struct Costing {
  std::filesystem::path folder = scratch("catalog");
  std::unique_ptr<kv_catalog::Catalog> catalog;
  std::vector<kv_circuit::Component> parts;
  kv_model::Design design;
  std::vector<kv_catalog::BomLine> lines;
  kv_catalog::BomPricing pricing;
  Costing() {
    catalog = std::make_unique<kv_catalog::Catalog>(kv_catalog::catalog_settings(
        folder, std::make_shared<NoNetwork>(), std::make_shared<FixedClock>(), "1.0"));
    std::vector<kv_catalog::CatalogPart> records;
    for (std::size_t i = 0; i < LINES; ++i) {
      const std::string number = "C" + std::to_string(1000 + i);
      auto record = kv_catalog::CatalogPart::make(number, kv_catalog::JLCSEARCH_PROVIDER.id, NOW);
      record.jlc = i % 3 == 0 ? kv_library::JlcClass::extended : kv_library::JlcClass::basic;
      record.stock = 100'000;
      record.prices = {{1, 0.01 + double(i % 7) / 1000}, {100, 0.008}};
      records.push_back(std::move(record));
      for (int copy = 0; copy < 2; ++copy) {
        kv_circuit::Component c;
        c.designator = "R" + std::to_string(2 * i + copy + 1);
        c.path = "p/" + c.designator;
        c.part = "resistor";
        c.sourcing.lcsc = copy == 0 ? number : "c" + number.substr(1);
        parts.push_back(std::move(c));
      }
    }
    catalog->remember(kv_catalog::JLCSEARCH_PROVIDER, std::move(records));
    design.board.emplace();
    design.board->process = "jlcpcb/2-layer";
    lines = korvane::sourcing::bom_lines(parts, design).lines;
    auto terms = korvane::sourcing::assembly_terms(design, "jlcpcb", std::nullopt);
    if (!terms || !*terms || lines.size() != LINES) std::abort();
    pricing = {(*terms)->currency, (*terms)->fees};
  }
};

const Costing& costing() {
  static const Costing c;
  return c;
}

// The command's work once the circuit is built: lines, terms, pricing, reply.
void BM_CostBom(benchmark::State& state) {
  const Costing& c = costing();
  for (auto _ : state) {
    auto bom = korvane::sourcing::bom_lines(c.parts, c.design);
    auto terms = korvane::sourcing::assembly_terms(c.design, "jlcpcb", std::nullopt);
    kv_catalog::BomPricing pricing{(*terms)->currency, (*terms)->fees};
    auto priced = c.catalog->price_lines(bom.lines, 10, pricing);
    std::string reply = korvane::sourcing::bom_cost_json(priced, *terms, bom.unsourced);
    benchmark::DoNotOptimize(reply.data());
  }
}

void BM_PriceLinesReference(benchmark::State& state) {
  const Costing& c = costing();
  for (auto _ : state) {
    auto priced = c.catalog->price_lines(c.lines, 10, c.pricing);
    benchmark::DoNotOptimize(priced.price.total);
  }
}

constexpr std::string_view ORDER =
    R"({"process":"jlcpcb/4-layer","options":{"thickness":1.6,"outerCopper":1,"innerCopper":0.5,)"
    R"("mask":"green","silk":"white","finish":"hasl-lead-free"},"quantity":10})";

// The program with the limit design committed and its build made once.
struct Estimating {
  korvane::testing::InProcessProgram program{4};
  std::unique_ptr<korvane::testing::HttpClient> page;
  std::string id;
  std::string body;
  std::shared_ptr<const korvane::DesignBuild> build;
  Estimating() {
    korvane::order::register_order_commands(program.shell.dispatcher);
    page = program.connect();
    id = kv_json::parse_json_value(program.invoke(*page, "create_project").body)
             ->find("id")
             ->string();
    const std::string design =
        kv_json::to_compact(kv_model::write_design(limit_design_detail::limit_design()).value());
    auto committed = program.invoke(
        *page, "commit_edit",
        R"({"id":")" + id + R"(","epoch":0,"design":)" + design + R"(,"label":"Bench"})");
    if (committed.status != 200) std::abort();
    body =
        R"({"id":")" + id + R"(","source":{"kind":"revision"},"order":)" + std::string(ORDER) + "}";
    if (program.invoke(*page, "order_estimate", body).status != 200) std::abort();
    std::optional<std::string> revision;
    {
      korvane::StoreLock store(*program.desktop);
      revision = store->read_project(id)->current_revision();
    }
    auto outputs = program.shell.app->states().get<korvane::exports::Outputs>();
    build = outputs->builds.get(korvane::build_key(id, revision));
    if (!build) std::abort();
  }
};

Estimating& estimating() {
  static Estimating e;
  return e;
}

void BM_OrderEstimate(benchmark::State& state) {
  Estimating& e = estimating();
  for (auto _ : state) {
    auto reply = e.program.invoke(*e.page, "order_estimate", e.body);
    if (reply.status != 200) std::abort();
    benchmark::DoNotOptimize(reply.body.data());
  }
}

void BM_EstimateReference(benchmark::State& state) {
  Estimating& e = estimating();
  const auto form = kv_json::from_text<kv_fab::OrderForm>(ORDER);
  for (auto _ : state) {
    auto view = korvane::order::board_view(e.build);
    auto order = korvane::order::fab_order(*form, std::nullopt);
    auto estimates =
        kv_fab::estimate_order_cost(view->input, order->form, order->process, std::nullopt);
    benchmark::DoNotOptimize(estimates.total);
  }
}

struct Saving {
  std::filesystem::path folder = scratch("save");
  korvane::order::KeptPackage kept;
  Saving() {
    std::string bytes(20'000'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
    kept.package.archive = std::move(bytes);
    kept.package.beside = {{"order-bom.csv", std::string(4'000, 'b'), {}},
                           {"order-cpl.csv", std::string(6'000, 'c'), {}}};
  }
};

const Saving& saving() {
  static const Saving s;
  return s;
}

void BM_SavePackage(benchmark::State& state) {
  const Saving& s = saving();
  for (auto _ : state) {
    auto saved = korvane::order::write_package_files(s.folder / "order.zip", s.kept);
    if (!saved) std::abort();
    benchmark::DoNotOptimize(saved->files.data());
  }
}

void BM_AtomicWriteReference(benchmark::State& state) {
  const Saving& s = saving();
  for (auto _ : state) {
    auto written = korvane::write_file_atomic(s.folder / "plain.zip", s.kept.package.archive);
    if (!written) std::abort();
  }
}

}  // namespace

BENCHMARK(BM_OrderEstimate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EstimateReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CostBom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PriceLinesReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtomicWriteReference)->Unit(benchmark::kMillisecond);
