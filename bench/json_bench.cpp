// Parse and compact write of a design-like document of about 8 MiB (nested
// objects, many floats and short strings), our JSON layer against nlohmann-json,
// RapidJSON (full-precision numbers, a DOM) and simdjson's DOM in the same run, the
// last two when their packages are installed; and the parse of a unicode-heavy
// document of about 21 MB (a translated parts catalogue: long texts in Latin,
// Cyrillic, Greek, Chinese, Japanese, Korean, Hebrew and Arabic script with signs and
// emoji, a few escapes) against RapidJSON. Throughput is bytes of compact text per
// second; where RapidJSON is there, each of our parses reports "rapidjson_speed", its
// speed as a multiple of RapidJSON's on the same text in the same iterations (above 1
// when ours is the faster).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#if KV_BENCH_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif
#if KV_BENCH_SIMDJSON
#include <simdjson.h>
#endif

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "parse_ratio.hpp"

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

constexpr std::size_t TARGET_BYTES = 8u << 20;

Value point(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> coord(-150.0, 150.0);
  // Board coordinates: a mix of round and full-precision values.
  const double x = coord(rng);
  const double y = coord(rng);
  return Value(Array{Value(rng() % 4 ? std::round(x * 100) / 100 : x),
                     Value(rng() % 4 ? std::round(y * 100) / 100 : y)});
}

Value make_part(std::mt19937_64& rng, std::size_t i) {
  static const char* const values[] = {"10k", "100n", "4.7u", "LED red", "STM32G031", "1N4148"};
  Object part;
  part.insert("id", Value("r" + std::to_string(i)));
  part.insert("part", Value("passives/resistor_0603"));
  part.insert("value", Value(values[rng() % 6]));
  part.insert("at", point(rng));
  part.insert("rotate", Value(static_cast<double>(rng() % 4) * 90.0));
  part.insert("dnp", Value(rng() % 10 == 0));
  Object attrs;
  attrs.insert("tolerance", Value("1%"));
  attrs.insert("power", Value(0.1));
  part.insert("attributes", Value(std::move(attrs)));
  return Value(std::move(part));
}

Value make_track(std::mt19937_64& rng, std::size_t i) {
  Object track;
  track.insert("id", Value("t" + std::to_string(i)));
  track.insert("net", Value("GND"));
  track.insert("layer", Value("F.Cu"));
  track.insert("width", Value(0.25));
  Array path;
  const std::size_t n = 2 + rng() % 6;
  for (std::size_t k = 0; k < n; ++k) path.push_back(point(rng));
  track.insert("path", Value(std::move(path)));
  track.insert("locked", Value(false));
  return Value(std::move(track));
}

const std::string& document_text() {
  static const std::string text = [] {
    std::mt19937_64 rng(7);
    Object doc;
    doc.insert("version", Value(1));
    doc.insert("title", Value("Benchmark board"));
    Array parts;
    Array tracks;
    std::size_t bytes = 0;
    for (std::size_t i = 0; bytes < TARGET_BYTES; ++i) {
      parts.push_back(make_part(rng, i));
      bytes += kv_json::compact_size(parts.back());
      tracks.push_back(make_track(rng, i));
      bytes += kv_json::compact_size(tracks.back());
    }
    Object layout;
    layout.insert("tracks", Value(std::move(tracks)));
    doc.insert("parts", Value(std::move(parts)));
    doc.insert("layout", Value(std::move(layout)));
    return kv_json::to_compact(Value(std::move(doc)));
  }();
  return text;
}

constexpr std::size_t UNICODE_BYTES = 21'000'000;

const std::string& unicode_text() {
  static const std::string text = [] {
    static const char* const words[] = {
        "Widerstand",
        "r\u00e9sistance",
        "condensateur",
        "\u0440\u0435\u0437\u0438\u0441\u0442\u043e\u0440",
        "\u043a\u043e\u043d\u0434\u0435\u043d\u0441\u0430\u0442\u043e\u0440",
        "\u03b1\u03bd\u03c4\u03af\u03c3\u03c4\u03b1\u03c3\u03b7",
        "\u03c0\u03c5\u03ba\u03bd\u03c9\u03c4\u03ae\u03c2",
        "\u7535\u963b\u5668",
        "\u7535\u5bb9\u5668",
        "\u62b5\u6297\u5668",
        "\u30b3\u30f3\u30c7\u30f3\u30b5",
        "\uc800\ud56d\uae30",
        "\ucd95\uc804\uae30",
        "\u05de\u05d2\u05d1\u05e8",
        "\u0645\u0642\u0627\u0648\u0645\u0629",
        "\U0001F50C",
        "\u26A1",
        "\u00b5F",
        "\u03a9",
        "\u00b15\u00a0%",
        "\u2103",
        "\u201cquoted\u201d",
        "\"inch\"",
        "line\nbreak",
        "\u00e4\u00f6\u00fc\u00df"};
    constexpr std::size_t WORDS = sizeof words / sizeof words[0];
    std::mt19937_64 rng(9);
    const auto phrase = [&](std::size_t count) {
      std::string out;
      for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) out += ' ';
        out += words[rng() % WORDS];
      }
      return out;
    };
    Array records;
    std::size_t bytes = 0;
    for (std::size_t i = 0; bytes < UNICODE_BYTES; ++i) {
      Object record;
      record.insert("id", Value("part-" + std::to_string(i)));
      record.insert("name", Value(phrase(3)));
      record.insert("description", Value(phrase(20 + rng() % 20)));
      Array keywords;
      for (std::size_t k = 2 + rng() % 4; k > 0; --k) keywords.push_back(Value(phrase(1)));
      record.insert("keywords", Value(std::move(keywords)));
      record.insert("stock", Value(static_cast<std::uint64_t>(rng() % 100000)));
      record.insert("price", Value(static_cast<double>(rng() % 100000) / 100));
      records.push_back(Value(std::move(record)));
      bytes += kv_json::compact_size(records.back()) + 1;
    }
    Object doc;
    doc.insert("catalogue", Value("Translated parts"));
    doc.insert("parts", Value(std::move(records)));
    return kv_json::to_compact(Value(std::move(doc)));
  }();
  return text;
}

using TextOf = const std::string& (*)();

void parse_kv_json(benchmark::State& state, const std::string& text) {
  auto v = kv_json::parse_json_value(text);
  if (!v) state.SkipWithError("parse failed");
  benchmark::DoNotOptimize(v);
}

#if KV_BENCH_RAPIDJSON
// Full precision: correctly rounded doubles, as every parser here must give.
void parse_rapidjson(benchmark::State& state, const std::string& text) {
  rapidjson::Document d;
  d.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
  if (d.HasParseError()) state.SkipWithError("parse failed");
  benchmark::DoNotOptimize(d);
}

void BM_ParseRapidJson(benchmark::State& state, TextOf text_of) {
  const std::string& text = text_of();
  run_reference(state, [&] { parse_rapidjson(state, text); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
#endif

void BM_ParseKvJson(benchmark::State& state, TextOf text_of) {
  const std::string& text = text_of();
#if KV_BENCH_RAPIDJSON
  run_speed_against(
      state, [&] { parse_rapidjson(state, text); }, "rapidjson_speed",
      [&] { parse_kv_json(state, text); });
#else
  for (auto _ : state) parse_kv_json(state, text);
#endif
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <class Json>
void BM_ParseNlohmann(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    Json j = Json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

#if KV_BENCH_RAPIDJSON
void BM_WriteRapidJson(benchmark::State& state) {
  const std::string& text = document_text();
  rapidjson::Document d;
  d.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
  for (auto _ : state) {
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    d.Accept(writer);
    benchmark::DoNotOptimize(out.GetString());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
#endif

#if KV_BENCH_SIMDJSON
// The DOM parser, reused across iterations as its documentation advises; the padded
// copy of the text is made once, outside the timing.
void BM_ParseSimdjsonDom(benchmark::State& state) {
  const std::string& text = document_text();
  const simdjson::padded_string padded(text);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
#endif

void BM_WriteKvJson(benchmark::State& state) {
  const std::string& text = document_text();
  const Value v = *kv_json::parse_json_value(text);
  for (auto _ : state) {
    std::string out;
    kv_json::write_compact(v, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <class Json>
void BM_WriteNlohmann(benchmark::State& state) {
  const std::string& text = document_text();
  const Json j = Json::parse(text);
  for (auto _ : state) {
    std::string out = j.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// RapidJSON before ours on each text: our rows report their speed against it.
#if KV_BENCH_RAPIDJSON
BENCHMARK_CAPTURE(BM_ParseRapidJson, design, &document_text)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK_CAPTURE(BM_ParseKvJson, design, &document_text)->Unit(benchmark::kMillisecond);
#if KV_BENCH_RAPIDJSON
BENCHMARK_CAPTURE(BM_ParseRapidJson, unicode, &unicode_text)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK_CAPTURE(BM_ParseKvJson, unicode, &unicode_text)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ParseNlohmann, nlohmann::ordered_json)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ParseNlohmann, nlohmann::json)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteKvJson)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_WriteNlohmann, nlohmann::ordered_json)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_WriteNlohmann, nlohmann::json)->Unit(benchmark::kMillisecond);
#if KV_BENCH_RAPIDJSON
BENCHMARK(BM_WriteRapidJson)->Unit(benchmark::kMillisecond);
#endif
// Last: its wide vector instructions can lower the clock of the core for a while
// after it, which would slow whichever benchmark came next.
#if KV_BENCH_SIMDJSON
BENCHMARK(BM_ParseSimdjsonDom)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
