#include "shell/opener.hpp"

namespace korvane {

std::expected<void, std::string> open_with_system(ProcessLauncher& launcher,
                                                  std::string_view target) {
  ProcessSpec spec;
  spec.program = "xdg-open";
  spec.args = {std::string(target)};
  spec.out = Stdio::null;
  spec.err = Stdio::null;
  auto child = launcher.spawn(spec);
  if (!child) return std::unexpected(std::move(child.error()));
  child->detach();
  return {};
}

}  // namespace korvane
