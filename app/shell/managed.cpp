#include "shell/managed.hpp"

#include <memory>

namespace korvane {

void copilot::part::Proposals::cancel() {
  auto held = running.lock();
  // A poisoned lock still holds a token worth cancelling.
  if (*held) (*held)->token.cancel();
}

void manage_startup_states(StateRegistry& states) {
  states.manage(std::make_shared<exports::Outputs>());
  states.manage(std::make_shared<order::Orders>());
  states.manage(std::make_shared<sim::Simulations>());
  states.manage(std::make_shared<routing::Routes>());
  states.manage(std::make_shared<jobs::Jobs>());
  states.manage(std::make_shared<datasheets::viewer::Viewer>());
  states.manage(std::make_shared<copilot::part::Proposals>());
  states.manage(std::make_shared<updates::Updates>());
}

}  // namespace korvane
