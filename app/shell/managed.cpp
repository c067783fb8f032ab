#include "shell/managed.hpp"

#include <memory>
#include <utility>

#include "copilot/part/proposal_session.hpp"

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
  auto proposals = std::make_shared<copilot::part::Proposals>();
  proposals->session = [](AppHandle app, std::shared_ptr<Desktop>,
                          std::shared_ptr<datasheets::viewer::Viewer>,
                          copilot::part::PartProposalRequest asked, CancellationToken token) {
    return part::run_part_proposal(std::move(app),
                                   {std::move(asked.datasheet), std::move(asked.request),
                                    std::move(asked.draft)},
                                   std::move(token));
  };
  states.manage(std::move(proposals));
  states.manage(std::make_shared<updates::Updates>());
}

}  // namespace korvane
