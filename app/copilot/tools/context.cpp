#include "copilot/tools/context.hpp"

namespace korvane {

ToolContext::ToolContext(Runtime& runtime_in, DesignBuild start, BuildLibrary library_in,
                         std::shared_ptr<BuildContext> build_context_in)
    : runtime(runtime_in),
      start_build(std::move(start)),
      library(std::move(library_in)),
      build_context(std::move(build_context_in)) {
  state.design = start_build.design;
  state.report = start_build.report;
  state.circuit = start_build.circuit;
}

void adopt_build(const ToolContext& context, TurnState& state, const DesignBuild& build,
                 std::uint64_t number) {
  state.design = build.design;
  state.report = build.report;
  state.circuit = build.circuit;
  state.cached_text.reset();
  state.failure_note.reset();
  if (context.builds) context.builds(build, number);
}

}  // namespace korvane
