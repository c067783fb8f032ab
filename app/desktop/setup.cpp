#include "desktop/setup.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "ai/account_commands.hpp"
#include "ai/agent_commands.hpp"
#include "ai/engine_commands.hpp"
#include "brannox-ai/engine/engine.hpp"
#include "brannox-ai/engine/start.hpp"
#include "datasheets/fetch.hpp"
#include "datasheets/service.hpp"
#include "desktop/desktop.hpp"
#include "desktop/window.hpp"
#include "exports/board3d.hpp"
#include "exports/kicad_cli.hpp"
#include "library/catalog_commands.hpp"
#include "platform/os_error.hpp"
#include "settings/settings.hpp"
#include "store/leftovers.hpp"
#include "updates/updates.hpp"

namespace korvane {

namespace {

// An XDG folder variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> xdg_folder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::expected<Folders, std::string> find_folders() {
  auto override = data_dir_override();
  if (!override) return std::unexpected(std::move(override.error()));
  if (*override) return Folders{**override, **override};
  std::optional<std::filesystem::path> data = xdg_folder("XDG_DATA_HOME");
  std::optional<std::filesystem::path> cache = xdg_folder("XDG_CACHE_HOME");
  if (!data || !cache) {
    auto home = home_folder();
    if (!home) return std::unexpected(std::string("The user's home folder is unknown."));
    if (!data) data = *home / ".local" / "share";
    if (!cache) cache = *home / ".cache";
  }
  return Folders{*data / APP_IDENTIFIER, *cache / APP_IDENTIFIER};
}

std::expected<UniqueFd, std::string> take_instance_lock(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / LOCK_FILE;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return std::unexpected(os_error_text(errno));
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(std::string(ALREADY_OPEN));  // fd closes here
  return fd;
}

void show_startup_failure(std::string_view text) {
  std::fprintf(stderr, "Korvane: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(1);
}

std::expected<void, std::string> setup(const AppHandle& app) {
  // 1. Data folder and cache base.
  auto folders = find_folders();
  if (!folders) show_startup_failure(folders.error());
  // 2. The agent's working folder, with every missing parent.
  {
    std::error_code ec;
    std::filesystem::create_directories(folders->data_dir / "agent-work", ec);
    if (ec) show_startup_failure(os_error_text(ec.value()));
  }
  // 3. One copy per data folder.
  auto lock = take_instance_lock(folders->data_dir);
  if (!lock) show_startup_failure(lock.error());
  // 4. Settings; never fails.
  Settings settings = Settings::load(folders->data_dir);
  // 5-7. The catalogue client over cache/catalog and its keys are made with Desktop below,
  //      once the secret store is there. The account client's failure closes the lock file
  //      before it is shown.
  // 8. The resource folder is the executable's folder; unknown, the program goes on
  //    without one (and so without KiCad's index).
  std::optional<std::filesystem::path> resource_dir;
  {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && program.has_parent_path()) resource_dir = program.parent_path();
  }
  // 9. The project store over "projects"; its failure closes the lock first.
  auto store = open_project_store(folders->data_dir / "projects");
  if (!store) {
    *lock = UniqueFd();
    show_startup_failure(store.error());
  }
  //    What killed saves left behind goes now: the lock is held and no save runs yet.
  (void)remove_save_leftovers(folders->data_dir / "projects");
  // 10-12. The assistant engine comes with its service; the KiCad index holder is made
  //      with Desktop below.
  //      The datasheet service: its reader child is this program with "--read-pdf", its
  //      downloads go through the datasheet client.
  {
    auto fetcher = std::make_shared<datasheets::Fetcher>();
    fetcher->client = datasheets::curl_datasheet_client(app->runtime());
    auto worker = datasheets::own_worker();
    auto runner = datasheets::job_runner(app->runtime(), app->launcher(), worker);
    app->states().manage(datasheets::make_datasheet_service(
        std::move(worker), std::move(runner), std::move(fetcher),
        folders->cache_base / "datasheets"));
  }
  // KiCad's 3D models other than VRML are converted by kicad-cli in the background and
  // kept in the cache folder; the shared model store is made with these settings.
  exports::configure_model_store(exports::model_converter_settings(
      std::shared_ptr<kv_process::ProcessLauncher>(app, &app->launcher()), folders->cache_base / "cache" / "models"));
  // 13. Desktop.
  auto desktop = std::make_shared<Desktop>(app, folders->data_dir, std::move(settings),
                                           std::move(*lock), std::move(*store));
  // Own-key connections' keys live in the desktop's Secret Service.
  desktop->credentials = secret_service_key_store();
  desktop->catalog = make_desktop_catalog(*desktop, app->config().version);
  // The hosted AI service's client shares that store; its tiers are kept under "cache".
  ai::manage_brannox_account(*app, desktop->credentials, folders->data_dir);
  // The assistant engine; its start task runs once Desktop is registered.
  desktop->engine = std::make_shared<brannox_ai::engine::Engine>(ai::application_engine_config(), app->launcher());
  ai::share_sign_in_slot(*app, *desktop);
  // The KiCad libraries holder over the index shipped in the resource folder.
  desktop->kicad = std::make_shared<KicadLibraries>(kicad_index_path(resource_dir));
  // 14. The user's library folders; the outcome is ignored.
  (void)desktop->library_dir();
  // 15. From here on every command reaches Desktop.
  app->states().manage(desktop);
  // 16.
  set_global_app(app);
  // 17. The update check, the KiCad index warm-up and the assistant's start. The
  //     assistant's start task is not waited for and reports nothing.
  app->runtime().spawn(updates::update_check_loop(app));
  // KiCad's index opens once on a blocking worker; requests meanwhile are told it is
  // still opening, and a search that needs it waits for the same opening.
  (void)app->runtime().spawn_blocking([kicad = desktop->kicad] { kicad->open_index(); });
  {
    brannox_ai::providers::AiProvider provider = desktop->settings.lock()->ai;
    auto account = app->states().get<ai::BrannoxAccount>();
    (void)app->runtime().spawn_blocking([desktop, account, provider = std::move(provider)] {
      brannox_ai::engine::start_engine(*desktop->engine, provider, desktop->data_dir,
                                       account ? account->client.get() : nullptr);
    });
  }
  // 18.
  return create_main_window(*app, *desktop);
}

}  // namespace korvane
