// Record reading and writing against the plain parser on the same text: the
// figures that matter are the ratios to BM_ParseTree.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kv-json/record_io.hpp"

namespace {

using kv_json::dflt;
using kv_json::opt;
using kv_json::req;
using kv_json::Tag;

enum class Kind : std::uint8_t { Input, Output, Power };
constexpr std::string_view KIND_WORDS[] = {"input", "output", "power"};
constexpr kv_json::EnumInfo KIND{KIND_WORDS};
constexpr const kv_json::EnumInfo& json_enum(Tag<Kind>) {
  return KIND;
}

struct Pin {
  std::string number;
  std::string name;
  Kind type = Kind::Input;
  std::vector<std::string> aliases;
  bool active_low = false;
  std::optional<double> current;
};
constexpr kv_json::FieldInfo PIN_FIELDS[] = {
    req<&Pin::number>("number"),
    req<&Pin::name>("name"),
    req<&Pin::type>("type"),
    dflt<&Pin::aliases>("aliases").skip_empty(),
    dflt<&Pin::active_low>("activeLow").skip_false(),
    opt<&Pin::current>("current"),
};
constexpr kv_json::RecordInfo PIN{"struct Pin", PIN_FIELDS};
constexpr const kv_json::RecordInfo& json_record(Tag<Pin>) {
  return PIN;
}

struct Part {
  std::string id;
  std::vector<Pin> pins;
};
constexpr kv_json::FieldInfo PART_FIELDS[] = {req<&Part::id>("id"), req<&Part::pins>("pins")};
constexpr kv_json::RecordInfo PART{"struct Part", PART_FIELDS};
constexpr const kv_json::RecordInfo& json_record(Tag<Part>) {
  return PART;
}

std::string part_text() {
  Part part{"mcu", {}};
  for (int i = 0; i < 2000; ++i) {
    part.pins.push_back({std::to_string(i + 1),
                         "PA" + std::to_string(i),
                         Kind(i % 3),
                         {"GPIO" + std::to_string(i)},
                         i % 2 == 0,
                         i % 4 == 0 ? std::optional<double>(0.025) : std::nullopt});
  }
  return kv_json::to_json_text(part);
}

void BM_ParseTree(benchmark::State& state) {
  const std::string text = part_text();
  for (auto _ : state) benchmark::DoNotOptimize(kv_json::parse_json_value(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ParseTree);

void BM_ReadTextRoute(benchmark::State& state) {
  const std::string text = part_text();
  for (auto _ : state) {
    kv_json::Reader reader(text);
    benchmark::DoNotOptimize(kv_json::from_text_with_path<Part>(reader));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ReadTextRoute);

void BM_ReadValueRoute(benchmark::State& state) {
  const std::string text = part_text();
  const kv_json::Value tree = *kv_json::parse_json_value(text);
  for (auto _ : state) benchmark::DoNotOptimize(kv_json::from_value_with_path<Part>(tree));
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ReadValueRoute);

void BM_WriteCompact(benchmark::State& state) {
  const std::string text = part_text();
  const Part part = *kv_json::from_text<Part>(text);
  for (auto _ : state) benchmark::DoNotOptimize(kv_json::to_json_text(part));
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_WriteCompact);

}  // namespace
