// The program korvane: the desktop application's back end behind the loopback shell.

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "ai/account_commands.hpp"
#include "ai/agent_commands.hpp"
#include "ai/engine_commands.hpp"
#include "boardedit/commands.hpp"
#include "boardsetup/commands.hpp"
#include "order/commands.hpp"
#include "commands/design.hpp"
#include "commands/preview.hpp"
#include "commands/dispatcher.hpp"
#include "copilot/chat_run.hpp"
#include "commands/fix.hpp"
#include "commands/projects.hpp"
#include "commands/settings.hpp"
#include "jobs/frame.hpp"
#include "library/catalog_commands.hpp"
#include "library/commands.hpp"
#include "routing/commands.hpp"
#include "wizard/commands.hpp"
#include "datasheets/child.hpp"
#include "datasheets/commands.hpp"
#include "desktop/setup.hpp"
#include "imports/attachments.hpp"
#include "imports/kicad_import.hpp"
#include "imports/project_import.hpp"
#include "exports/commands.hpp"
#include "platform/runtime.hpp"
#include "shell/app.hpp"
#include "shell/managed.hpp"
#include "shell/server.hpp"
#include "samples/commands.hpp"
#include "sim/commands.hpp"
#include "updates/commands.hpp"
#include "updates/updates.hpp"

namespace {

// The configuration is built on a thread with an 8 MiB stack, the stack the program's
// deeper start-up work is allowed.
std::optional<korvane::AppConfig> build_config_on_large_stack() {
  struct Job {
    std::optional<korvane::AppConfig> config;
  } job;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::nullopt;
  pthread_attr_setstacksize(&attr, std::size_t{8} << 20);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        static_cast<Job*>(arg)->config = korvane::build_app_config();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  pthread_join(thread, nullptr);
  return std::move(job.config);
}

[[noreturn]] void stop(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The PDF reader child, in the sanitizer build: fontconfig keeps the font list it builds on
// first use for the process's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

int main(int argc, char** argv) {
  using namespace korvane;
  // The PDF reader child ends here, before the runtime, TBB or settings exist, and
  // without any further clean-up.
  if (auto code = datasheets::run_child(argc, argv)) std::_Exit(*code);

  auto config = build_config_on_large_stack();
  if (!config) stop("unable to create thread with 8MiB stack", "");
#ifdef KORVANE_UPDATE_KEY
  // A test build: packages signed with the test key install.
  config->updater->public_key = KORVANE_UPDATE_KEY;
#endif
#ifdef KORVANE_UPDATE_FIRST_CHECK_SECONDS
  config->updater->first_check_seconds = KORVANE_UPDATE_FIRST_CHECK_SECONDS;
#endif
#ifdef KORVANE_VERSION_OVERRIDE
  config->version = KORVANE_VERSION_OVERRIDE;
#endif
  updates::keep_program_arguments(argc, argv);
  updates::apply_update_endpoint_override(*config);

  Runtime runtime;
  auto app = std::make_shared<App>(std::move(*config), runtime);
  manage_startup_states(app->states());
  Dispatcher dispatcher(runtime);
  register_immediate_commands(dispatcher);
  register_project_commands(dispatcher);
  register_design_commands(dispatcher);
  register_preview_commands(dispatcher);
  register_fix_commands(dispatcher);
  jobs::register_job_commands(dispatcher);
  routing::register_routing_commands(dispatcher);
  register_settings_commands(dispatcher);
  ai::register_account_commands(dispatcher);
  ai::register_engine_commands(dispatcher);
  ai::register_agent_commands(dispatcher);
  register_chat_commands(dispatcher);
  boardsetup::register_board_setup_commands(dispatcher);
  order::register_order_commands(dispatcher);
  boardedit::register_board_edit_commands(dispatcher);
  register_library_commands(dispatcher);
  register_catalog_commands(dispatcher);
  datasheets::register_datasheet_commands(dispatcher);
  imports::register_attachment_commands(dispatcher);
  imports::register_kicad_import_commands(dispatcher);
  imports::register_project_import_commands(dispatcher);
  register_wizard_commands(dispatcher);
  updates::register_update_commands(dispatcher);
  sim::register_simulation_commands(dispatcher);
  samples::register_sample_commands(dispatcher);
  exports::register_export_commands(dispatcher);

  auto server = Server::bind(dispatcher, app);
  if (!server) stop("Korvane could not start", server.error());
  (*server)->exit_on_signals();

  if (auto ready = setup(app); !ready) stop("Korvane", ready.error());
  samples::start_sample_warm_up(runtime);

  // Requests are served only once the setup hook has run.
  std::printf("%s\n", (*server)->address_line().c_str());
  std::fflush(stdout);
  // The same, ready to paste, on the error stream: the first line of the output stays
  // the one a program reads.
  std::fputs((*server)->shell_lines().c_str(), stderr);
  std::fflush(stderr);
  (*server)->start();
  (*server)->run();
  std::fflush(stdout);
  std::_Exit(0);
}
