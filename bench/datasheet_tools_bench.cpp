// The datasheet reader's search over a long datasheet against one Horspool pass of the
// query's terms over the joined text, and the section scores of every page and kind
// against a plain find loop over the same phrases; and the order estimate of the README's
// example board (assembled, at JLCPCB) against bare estimate_order_cost plus
// check_readiness of the same board and order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "brannox-ai/datasheet/section.hpp"
#include "copilot/tools/datasheet_reader.hpp"
#include "copilot/tools/estimate_order.hpp"
#include "datasheets/protocol.hpp"
#include "example_designs.hpp"
#include "kv-fab/assembly_notes.hpp"
#include "kv-fab/order_estimate.hpp"
#include "kv-fab/orders.hpp"
#include "kv-fab/readiness.hpp"
#include "kv-json/record_io.hpp"
#include "order/frame.hpp"

namespace {

using brannox_ai::datasheet::SECTION_KINDS;

// 3,000 pages of about 2,000 characters, a few of them headed like sections.
const korvane::datasheets::Text& long_datasheet() {
  static const korvane::datasheets::Text text = [] {
    korvane::datasheets::Text out;
    const char* heads[] = {"pin configuration and functions", "electrical characteristics",
                           "typical application", "package outline", "detailed description"};
    for (int page = 0; page < 3000; ++page) {
      std::string body = std::string(heads[page % 5]) + "\n";
      while (body.size() < 2000)
        body += "vout " + std::to_string(page) + " the output voltage ripple at load current\n";
      out.pages.push_back(std::move(body));
    }
    out.count = out.pages.size();
    return out;
  }();
  return text;
}

void BM_DatasheetQuery(benchmark::State& state) {
  const auto& text = long_datasheet();
  const korvane::DatasheetRequest request{"bench", "output voltage ripple", {}, false};
  for (auto _ : state) benchmark::DoNotOptimize(korvane::datasheet_answer_body(request, text));
}
BENCHMARK(BM_DatasheetQuery)->Unit(benchmark::kMillisecond);

void BM_ReferenceHorspoolTerms(benchmark::State& state) {
  std::string joined;
  for (const auto& page : long_datasheet().pages) joined += page + "\n";
  const std::string terms[] = {"output", "voltage", "ripple"};
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const auto& term : terms) {
      const std::boyer_moore_horspool_searcher searcher(term.begin(), term.end());
      for (auto at = joined.begin();;) {
        const auto found = std::search(at, joined.end(), searcher);
        if (found == joined.end()) break;
        ++hits;
        at = found + static_cast<std::ptrdiff_t>(term.size());
      }
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_ReferenceHorspoolTerms)->Unit(benchmark::kMillisecond);

void BM_SectionScores(benchmark::State& state) {
  const auto& pages = long_datasheet().pages;
  for (auto _ : state) {
    std::uint64_t total = 0;
    for (const auto& page : pages) {
      const std::string_view whole(page);
      const auto head = whole.substr(0, whole.find('\n'));
      for (const auto kind : SECTION_KINDS)
        total += brannox_ai::datasheet::section_score(whole, head, kind).score;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_SectionScores)->Unit(benchmark::kMillisecond);

void BM_ReferenceFindLoop(benchmark::State& state) {
  const auto& pages = long_datasheet().pages;
  for (auto _ : state) {
    std::uint64_t total = 0;
    for (const auto& page : pages) {
      const std::string_view whole(page);
      const auto head = whole.substr(0, whole.find('\n'));
      for (const auto kind : SECTION_KINDS)
        for (const auto phrase : brannox_ai::datasheet::section_phrases(kind))
          for (const std::string_view part : {head, head, whole})
            for (auto at = part.find(phrase); at != std::string_view::npos;
                 at = part.find(phrase, at + phrase.size()))
              ++total;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ReferenceFindLoop)->Unit(benchmark::kMillisecond);

const std::shared_ptr<const korvane::DesignBuild>& example_build() {
  static const auto build = [] {
    auto context = korvane::BuildContext::detached();
    auto built = korvane::DesignBuild::build(
        bench_designs::design(0), korvane::BuildLibrary{bench_designs::library(), nullptr},
        *context, false, {});
    return std::make_shared<const korvane::DesignBuild>(std::move(built.value()));
  }();
  return build;
}

void BM_EstimateOrderAnswer(benchmark::State& state) {
  const auto args = kv_json::from_text<korvane::OrderArgs>(R"({"assembly":true})").value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvane::estimate_order_answer(example_build(), args, "jlcpcb", nullptr));
  }
}
BENCHMARK(BM_EstimateOrderAnswer)->Unit(benchmark::kMicrosecond);

void BM_ReferenceEstimateAndReadiness(benchmark::State& state) {
  const auto view = korvane::order::board_view(example_build()).value();
  const kv_fabs::ProcessRef process = *kv_fabs::find_process("jlcpcb/2-layer");
  kv_fab::OrderForm form;
  form.process = process.process->id;
  form.options = kv_fabs::default_options(process);
  form.quantity = kv_fab::default_quantity(process);
  form.assembly = kv_fab::assembly_sides(*process.profile, view.input.assembly);
  std::span<const kv_board::DrcFinding> findings;
  if (example_build()->board->rule_report) findings = example_build()->board->rule_report->findings;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kv_fab::estimate_order_cost(view.input, form, process, std::nullopt));
    benchmark::DoNotOptimize(
        kv_fab::check_readiness(view.input, form, process, findings, std::nullopt));
  }
}
BENCHMARK(BM_ReferenceEstimateAndReadiness)->Unit(benchmark::kMicrosecond);

}  // namespace
