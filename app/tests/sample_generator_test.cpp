// Not a check: run by hand (--gtest_also_run_disabled_tests) with KV_SAMPLES_OUT naming a
// folder, it places every sample's parts with the placer and routes the board with the
// autorouter over the built-in library, and writes each design there as "{id}.json",
// from which app/samples/designs.cpp is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kv-board/design_bundle.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/library.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/patch.hpp"
#include "kv-model/resolve.hpp"
#include "kv-model/write_design.hpp"
#include "kv-place/lib.hpp"
#include "kv-route/autoroute_entry.hpp"
#include "samples/samples.hpp"

namespace {

TEST(SampleGenerator, DISABLED_PlaceAndRouteTheSamples) {
  const char* out = std::getenv("KV_SAMPLES_OUT");
  if (out == nullptr || *out == '\0') GTEST_SKIP() << "KV_SAMPLES_OUT names no folder";
  const bool route = std::getenv("KV_SAMPLES_ROUTE") != nullptr;
  auto library = std::make_shared<const kv_library::Library>(kv_library::builtin_library());
  for (const auto& sample : korvane::samples::sample_table()) {
    auto design = korvane::samples::read_sample_design(sample);
    ASSERT_TRUE(design.has_value()) << design.error();
    auto bundle = kv_board::build_design_bundle(std::move(*design), library);
    ASSERT_TRUE(bundle.board && bundle.circuit)
        << sample.id << ": " << bundle.board_failure.value_or(bundle.circuit_failure.value_or(""));
    const kv_model::ParameterScope parameters = kv_model::parameter_scope(bundle.design);
    kv_place::PlaceRequest request;
    request.board = bundle.board.get();
    request.circuit = bundle.circuit.get();
    request.layout = &bundle.design.layout;
    request.parameters = &parameters;
    request.options.budget = std::chrono::seconds(20);
    request.options.starts = 4;
    auto placed = kv_place::place_parts_run(request);
    ASSERT_TRUE(placed.has_value()) << sample.id << ": " << placed.error().message;
    std::printf("%s: %s; unplaced %zu\n", std::string(sample.id).c_str(), placed->summary.c_str(),
                placed->unplaced.size());
    auto changes = kv_model::parse_changes(placed->changes);
    ASSERT_TRUE(changes.has_value()) << kv_model::to_string(changes.error());
    auto moved = kv_model::apply_changes(bundle.design, std::move(*changes));
    ASSERT_TRUE(moved.has_value()) << kv_model::to_string(moved.error());
    kv_model::Design result = std::move(*moved);

    if (route) {
      auto again = kv_board::build_design_bundle(result, library);
      ASSERT_TRUE(again.input.has_value()) << sample.id;
      kv_route::RouteRequest ask;
      ask.time_limit = 120;
      const auto options = kv_route::route_options_from_request(ask);
      auto routed = kv_route::run_autoroute(*again.input, kv_board::EmptyDrawings{}, options, {}, nullptr);
      ASSERT_TRUE(routed.has_value()) << sample.id << ": " << routed.error();
      std::printf("%s: routed %llu/%llu connections\n", std::string(sample.id).c_str(),
                  static_cast<unsigned long long>(routed->stats.connections_routed),
                  static_cast<unsigned long long>(routed->stats.connections));
      auto finished = kv_model::apply_changes(again.design, routed->change);
      ASSERT_TRUE(finished.has_value()) << kv_model::to_string(finished.error());
      result = std::move(*finished);
    }

    auto written = kv_model::write_design(result);
    ASSERT_TRUE(written.has_value()) << kv_model::to_string(written.error());
    std::ofstream(std::filesystem::path(out) / (std::string(sample.id) + ".json"))
        << kv_json::to_compact(*written);
  }
}

}  // namespace
