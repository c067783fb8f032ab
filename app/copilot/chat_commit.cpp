#include "copilot/chat_commit.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "copilot/chat_turn.hpp"
#include "copilot/drafts.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/outputs.hpp"
#include "exports/schematic.hpp"
#include "kv-model/text.hpp"

namespace korvane {

namespace {

using EngineReason = brannox_ai::failure::FailureReason;

[[noreturn]] void fatal(std::string_view why) {
  std::fprintf(stderr, "korvane: %.*s\n", static_cast<int>(why.size()), why.data());
  std::abort();
}

void remove_draft(Desktop& desktop, std::string_view project_id) {
  std::shared_ptr<const TurnDraft> removed;
  {
    auto drafts = desktop.drafts.lock();
    if (drafts.was_poisoned()) fatal("the drafts lock was left by a failed holder");
    if (auto at = drafts->find(project_id); at != drafts->end()) {
      removed = std::move(at->second);
      drafts->erase(at);
    }
  }
}

std::vector<ChatLine> two_lines(ChatUserLine user, std::string assistant) {
  std::vector<ChatLine> lines;
  lines.push_back(ChatLine{"user", std::move(user.text), std::move(user.attachments)});
  lines.push_back(ChatLine{"assistant", std::move(assistant), {}});
  return lines;
}

}  // namespace

bool is_account_failure(const brannox_ai::failure::Failure& failure) {
  switch (failure.reason) {
    case EngineReason::SignIn:
    case EngineReason::Credits:
    case EngineReason::Suspended:
    case EngineReason::Update:
      return true;
    default:
      return false;
  }
}

Failure stored_failure(const brannox_ai::failure::Failure& failure) {
  Failure out;
  const std::string_view word = brannox_ai::failure::reason_name(failure.reason);
  const auto* words = std::begin(FAILURE_REASON_WORDS);
  const auto* found = std::find(words, std::end(FAILURE_REASON_WORDS), word);
  out.reason = found == std::end(FAILURE_REASON_WORDS)
                   ? FailureReason::other
                   : static_cast<FailureReason>(found - words);
  out.detail = failure.detail;
  out.retry_after = failure.retry_after;
  out.url = failure.url;
  return out;
}

ProviderKind stored_provider(brannox_ai::failure::ProviderKind kind) {
  switch (kind) {
    case brannox_ai::failure::ProviderKind::Copilot:
      return ProviderKind::copilot;
    case brannox_ai::failure::ProviderKind::Brannox:
      return ProviderKind::brannox;
    case brannox_ai::failure::ProviderKind::Byok:
      return ProviderKind::byok;
    case brannox_ai::failure::ProviderKind::Local:
      return ProviderKind::local;
  }
  return ProviderKind::copilot;
}

std::expected<OpenedProject, std::string> commit_chat_design(Desktop& desktop,
                                                             exports::Outputs& outputs,
                                                             const ChangeTicket& ticket,
                                                             ChatOutcome outcome, ChatUserLine user,
                                                             RevisionInfo entry,
                                                             const ChatCommitOptions& options) {
  // The drafts lock is let go before the store lock is taken: the two are never held
  // together.
  remove_draft(desktop, ticket.project_id);

  StoreLock store(desktop);
  std::expected<OpenedProject, std::string> answer = std::unexpected(std::string());
  if (auto* failed = std::get_if<ChatFailed>(&outcome)) {
    const auto& f = failed->failure;
    const bool quiet =
        options.record_no_failure || (is_account_failure(f) && !options.record_all_failures);
    if (!quiet) {
      auto saved = store->save_reply(ticket, two_lines(std::move(user), std::string(WARNING_PREFIX) + f.message),
                                     stored_failure(f));
      if (saved) (void)store->set_last_outcome(std::move(*saved), options.provider, options.cost);
    }
    answer = std::unexpected(f.message);
  } else if (auto* unchanged = std::get_if<ChatUnchanged>(&outcome)) {
    auto saved = store->save_reply(ticket, two_lines(std::move(user), std::move(unchanged->reply)),
                                   std::nullopt);
    if (saved) saved = store->set_last_outcome(std::move(*saved), options.provider, options.cost);
    if (saved) {
      answer = store->current_revision(std::move(*saved));
    } else {
      answer = std::unexpected(std::move(saved.error()));
    }
  } else {
    auto& changed = std::get<ChatChanged>(outcome);
    auto committed = store->commit_revision(
        ticket, changed.build.store_view(), std::move(entry),
        two_lines(std::move(user), assistant_line(changed.reply, true)), std::nullopt);
    if (committed) committed = store->set_last_outcome(std::move(*committed), options.provider, options.cost);
    if (committed) {
      if (auto revision = committed->current_revision()) {
        outputs.builds.insert(build_key(ticket.project_id, revision),
                              std::make_shared<const DesignBuild>(std::move(changed.build)));
        exports::prebuild_schematic(desktop.app, ticket.project_id, *revision);
      }
      answer = store->current_revision(std::move(*committed));
    } else {
      answer = std::unexpected(std::move(committed.error()));
    }
  }
  store->release_change(ticket.change_id);
  return answer;
}

}  // namespace korvane
