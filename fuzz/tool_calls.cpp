// The model's tool calls are outside input: the first byte picks the tool and how near
// its budget the turn is, the rest is the call's argument JSON. Never a crash; every
// answer is a JSON object; a failure puts "error" first (after "ok": false for a build or
// a proposal); no counter passes its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "copilot/tools/context.hpp"
#include "copilot/tools/dispatch.hpp"
#include "design/build.hpp"
#include "kv-json/parse.hpp"
#include "kv-model/text.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "store/project_store.hpp"

namespace {

using korvane::Budget;

struct Fixture {
  korvane::Runtime runtime{korvane::RuntimeOptions{.worker_threads = 2, .blocking = {}}};
  korvane::SharedLibrary library = korvane::load_library_state(
      "/nonexistent/korvane-fuzz/library", std::make_shared<korvane::KicadLibraries>());
  korvane::DesignBuild start;

  Fixture() {
    std::ifstream in(KV_EXAMPLE_DESIGN, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto value = kv_json::parse_json_value(text.str());
    if (!value) std::abort();
    auto design = korvane::design_from_value(*value);
    if (!design) std::abort();
    auto context = korvane::BuildContext::detached();
    auto built = korvane::DesignBuild::build(*design, {library, nullptr}, *context, false, {});
    if (!built) std::abort();
    start = std::move(*built);
  }
};

Fixture& fixture() {
  static Fixture* instance = new Fixture();  // never torn down: workers may still be parked
  return *instance;
}

constexpr Budget BUDGETS[] = {Budget::builds,          Budget::lookups,  Budget::online_searches,
                              Budget::datasheet_reads, Budget::pictures, Budget::proposals};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto& f = fixture();
  const auto kind = static_cast<korvane::ToolKind>(data[0] % 10);
  const unsigned nearness = (data[0] / 10) % 3;  // fresh, one unit left, none left
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  auto parsed = kv_json::parse_json_value(rest);
  // The agent client hands over parsed JSON, so its texts are UTF-8: input that doesn't
  // parse arrives as one text, its bad bytes replaced.
  kv_json::Value arguments =
      parsed ? std::move(*parsed) : kv_json::Value(kv_model::lossy_utf8(rest));

  auto context = std::make_shared<korvane::ToolContext>(f.runtime, f.start,
                                                        korvane::BuildLibrary{f.library, nullptr},
                                                        korvane::BuildContext::detached());
  context->pictures_allowed = true;
  context->selection = {"r1", "nope"};
  for (auto budget : BUDGETS) {
    const auto limit = korvane::budget_limit(budget);
    auto& count = context->state.budgets.counts[static_cast<std::size_t>(budget)];
    count = nearness == 0 ? 0 : nearness == 1 ? limit - 1 : limit;
  }

  auto result = f.runtime.block_on(korvane::dispatch_tool(context, kind, std::move(arguments)));
  auto answer = kv_json::parse_json_value(result.text_result_for_llm);
  if (!answer || !answer->is_object() || answer->object().empty()) std::abort();
  const auto& object = answer->object();
  if (result.result_type == "failure") {
    const bool error_first = object.at(0).key == "error";
    // A failed build or proposal answers "ok": false first, then its error or errors.
    const bool not_ok_first = object.size() > 1 && object.at(0).key == "ok" &&
                              object.at(0).value == kv_json::Value(false) &&
                              object.at(1).key.starts_with("error");
    if (!error_first && !not_ok_first) std::abort();
    if (result.error != result.text_result_for_llm) std::abort();
  } else if (result.result_type != "success") {
    std::abort();
  }
  for (auto budget : BUDGETS) {
    if (context->state.budgets.used(budget) > korvane::budget_limit(budget)) std::abort();
  }
  return 0;
}
