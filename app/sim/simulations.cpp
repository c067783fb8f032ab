#include "sim/simulations.hpp"

#include <cstdlib>
#include <span>
#include <system_error>
#include <vector>

#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"
#include "kv-sim/run.hpp"

namespace korvane::sim {

namespace {

void optional_text(kv_json::Sink& sink, std::string_view key, const std::optional<std::string>& text) {
  sink.key(key);
  if (text) {
    sink.string(*text);
  } else {
    sink.null();
  }
}

}  // namespace

std::string ngspice_status_json(const NgspiceStatus& status) {
  std::string text;
  kv_json::CompactWriter writer(text);
  writer.begin_object();
  writer.key("available");
  writer.boolean(status.available);
  optional_text(writer, "version", status.version);
  optional_text(writer, "program", status.program);
  optional_text(writer, "source", status.source);
  optional_text(writer, "problem", status.problem);
  writer.key("license");
  writer.string(status.license);
  writer.end_object();
  return text;
}

RunGuard::~RunGuard() {
  if (owner_ != nullptr) owner_->finish(project_, run_);
}

RunGuard Simulations::begin(std::string project) {
  kv_process::StopFlag flag;
  const std::uint64_t run = next_run_.fetch_add(1);
  {
    std::lock_guard lock(runs_mutex_);
    auto [it, fresh] = runs_.try_emplace(project, Entry{run, flag});
    if (!fresh) {
      it->second.flag.stop();
      it->second = Entry{run, flag};
    }
  }
  return RunGuard(*this, std::move(project), run, std::move(flag));
}

void Simulations::cancel(std::string_view project) {
  std::lock_guard lock(runs_mutex_);
  if (auto it = runs_.find(project); it != runs_.end()) it->second.flag.stop();
}

std::optional<std::uint64_t> Simulations::current_run(std::string_view project) const {
  std::lock_guard lock(runs_mutex_);
  if (auto it = runs_.find(project); it != runs_.end()) return it->second.run;
  return std::nullopt;
}

void Simulations::finish(const std::string& project, std::uint64_t run) {
  std::lock_guard lock(runs_mutex_);
  // A newer run of the project has its own entry there; that one stays.
  if (auto it = runs_.find(project); it != runs_.end() && it->second.run == run) runs_.erase(it);
}

NgspiceStatus Simulations::ngspice_status(kv_process::ProcessLauncher& launcher, bool refresh,
                                          const std::optional<std::filesystem::path>& resources) {
  std::lock_guard lock(status_mutex_);
  if (status_ && !refresh) return *status_;
  status_ = detect_ngspice(launcher, resources);
  return *status_;
}

std::optional<std::filesystem::path> resource_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

NgspiceStatus detect_ngspice(kv_process::ProcessLauncher& launcher,
                             const std::optional<std::filesystem::path>& resources) {
  NgspiceStatus status;
  std::vector<std::filesystem::path> candidates;
  if (resources) candidates.push_back(*resources / "resources" / "ngspice");
  auto found = kv_sim::locate_ngspice(candidates);
  if (!found) {
    status.problem = kv_sim::sim_error_text(found.error());
    return status;
  }
  const char* variable = std::getenv(std::string(kv_sim::NGSPICE_VARIABLE).c_str());
  status.source = (variable != nullptr && *variable != '\0') ? "environment" : "bundled";
  status.program = kv_model::lossy_utf8(found->string());
  status.path = *found;
  auto version = kv_sim::ngspice_version(launcher, *found);
  if (version) {
    status.available = true;
    status.version = std::move(*version);
  } else {
    status.problem = std::string(NGSPICE_BROKEN) + kv_sim::sim_error_text(version.error()) +
                     " Reinstall Korvane, or set " + std::string(kv_sim::NGSPICE_VARIABLE) +
                     " to a working ngspice.";
  }
  return status;
}

}  // namespace korvane::sim
