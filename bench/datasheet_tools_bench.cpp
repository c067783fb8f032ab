// The datasheet reader's search over a long datasheet against one Horspool pass of the
// query's terms over the joined text, and the section scores of every page and kind
// against a plain find loop over the same phrases.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "brannox-ai/datasheet/section.hpp"
#include "copilot/tools/datasheet_reader.hpp"
#include "datasheets/protocol.hpp"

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

}  // namespace
