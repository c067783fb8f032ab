#include "updates/install.hpp"

#include <exception>
#include <stdexcept>

#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "jobs/jobs.hpp"
#include "kv-json/sink.hpp"
#include "shell/app.hpp"
#include "shell/managed.hpp"

namespace korvane::updates {

namespace {

// Clears the flag on every way out but the restart.
struct InstallingFlag {
  std::atomic<bool>& flag;
  ~InstallingFlag() { flag.store(false); }
};

}  // namespace

InstallGate install_refusal(const GateFacts& facts) {
  const std::string tail(INSTALL_TAIL);
  if (facts.proposal) return GateRefuse{"The AI is still drafting a part. " + tail};
  if (!facts.change_project) return GateFree{};
  if (facts.job_label) {
    return GateRefuse{*facts.job_label + " is still running on \u201c" + *facts.change_project +
                      "\u201d. " + tail};
  }
  if (facts.chat_turns > 0) {
    return GateRefuse{"The AI is still working on \u201c" + *facts.change_project + "\u201d. " +
                      tail};
  }
  return GateWait{};
}

InstallGate install_blocker(App& app, const ProjectStore& store) {
  GateFacts facts;
  if (auto proposals = app.states().get<copilot::part::Proposals>()) {
    facts.proposal = proposals->running.lock()->has_value();
  }
  if (const auto& change = store.active_change()) {
    auto project = store.read_project(change->project_id);
    facts.change_project = project ? project->name : std::string("a design");
    if (auto jobs = app.states().get<jobs::Jobs>()) {
      if (auto label = jobs->running_label(change->project_id))
        facts.job_label = std::string(*label);
    }
    if (auto updates = app.states().get<Updates>()) facts.chat_turns = updates->chat_turns.load();
  }
  return install_refusal(facts);
}

std::string progress_json(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  std::string out;
  kv_json::CompactWriter w(out);
  w.begin_object();
  w.key("downloaded");
  w.u64(downloaded);
  w.key("total");
  if (total) {
    w.u64(*total);
  } else {
    w.null();
  }
  w.end_object();
  return out;
}

std::optional<std::string> ProgressThrottle::piece(std::size_t length,
                                                   std::optional<std::uint64_t> total) {
  downloaded_ += length;
  const auto at = now_();
  if (sent_ && at - *sent_ < PROGRESS_INTERVAL) return std::nullopt;
  sent_ = at;
  return progress_json(downloaded_, total);
}

std::string ProgressThrottle::last(std::uint64_t bytes, std::optional<std::uint64_t> total) const {
  return progress_json(bytes, total.value_or(bytes));
}

std::optional<std::string> install_step(App& app, Updates& updates, const UpdateHandle& release,
                                        const SharedBytes& bytes) {
  auto desktop = app.states().get<Desktop>();
  if (!desktop) throw std::logic_error("the desktop state isn't managed");
  const auto started = updates.hooks.monotonic();
  while (true) {
    std::optional<StoreLock> store;
    store.emplace(*desktop);
    InstallGate gate = install_blocker(app, **store);
    if (auto* refuse = std::get_if<GateRefuse>(&gate)) return std::move(refuse->sentence);
    if (std::holds_alternative<GateFree>(gate)) {
      // The lock stays held, so no change can begin while the package goes in.
      auto updater = Updater::build(app.config());
      if (!updater) return update_error_message(START_CONTEXT, updater.error());
      if (auto verified = updater->verify(release, *bytes); !verified) {
        return update_error_message(START_CONTEXT, verified.error());
      }
      auto program = updater->install(release, *bytes, desktop->data_dir);
      if (!program) return update_error_message(START_CONTEXT, program.error());
      store.reset();
      std::string failed = updates.hooks.restart(*program);
      return with_reason(START_CONTEXT, failed);
    }
    if (updates.hooks.monotonic() - started >= SAVE_WAIT_LIMIT) return std::string(STILL_SAVING);
    store.reset();
    updates.hooks.sleep(SAVE_POLL);
  }
}

std::optional<std::string> install_pending_update(App& app, Updates& updates) {
  auto desktop = app.states().get<Desktop>();
  if (!desktop) throw std::logic_error("the desktop state isn't managed");
  {
    StoreLock store(*desktop);
    InstallGate gate = install_blocker(app, *store);
    if (auto* refuse = std::get_if<GateRefuse>(&gate)) return std::move(refuse->sentence);
  }
  if (updates.installing.exchange(true)) return std::string(ALREADY_UPDATING);
  InstallingFlag clear{updates.installing};

  auto pending = updates.pending_clone();
  if (!pending) {
    if (auto checked = check_for_updates_now(app, updates); !checked) return checked.error();
    pending = updates.pending_clone();
    if (!pending) return std::string(UP_TO_DATE);
  }
  SharedBytes bytes = pending->download;
  if (!bytes) {
    auto updater = Updater::build(app.config());
    if (!updater) return update_error_message(DOWNLOAD_CONTEXT, updater.error());
    ProgressThrottle throttle(updates.hooks.monotonic);
    std::optional<std::uint64_t> server_total;
    auto downloaded = updater->download(
        pending->release, [&](std::size_t length, std::optional<std::uint64_t> total) {
          server_total = total;
          if (auto payload = throttle.piece(length, total)) {
            (void)app.emit("update-progress", *payload);
          }
        });
    if (!downloaded) return update_error_message(DOWNLOAD_CONTEXT, downloaded.error());
    (void)app.emit("update-progress", throttle.last(downloaded->size(), server_total));
    bytes = std::make_shared<const std::string>(std::move(*downloaded));
    updates.keep_download(pending->release.version, bytes);
  }
  try {
    return install_step(app, updates, pending->release, bytes);
  } catch (const std::exception& e) {
    return with_reason(START_CONTEXT, e.what());
  }
}

}  // namespace korvane::updates
