#include "desktop/settings_ops.hpp"

#include <stdexcept>

#include "desktop/desktop.hpp"
#include "settings/byok.hpp"
#include "settings/rules.hpp"

namespace korvane {

namespace {

PoisonMutex<Settings>::Guard lock_settings(Desktop& desktop) {
  auto guard = desktop.settings.lock();
  if (guard.was_poisoned()) throw std::runtime_error("the settings lock was poisoned");
  return guard;
}

}  // namespace

bool has_byok_key(Desktop& desktop, std::string_view name) {
  auto key = read_byok_api_key(CredentialStore(desktop.credentials), name);
  if (!key || !*key) return false;
  wipe(**key);
  return true;
}

std::string settings_view(Desktop& desktop) {
  auto held = lock_settings(desktop);
  return settings_view_json(*held,
                            [&](std::string_view name) { return has_byok_key(desktop, name); });
}

std::expected<void, std::string> change_settings(
    Desktop& desktop, const std::function<std::expected<void, std::string>(Settings&)>& change) {
  auto held = lock_settings(desktop);
  Settings copy = *held;
  if (auto changed = change(copy); !changed) return changed;
  if (auto saved = save_settings(desktop.data_dir, copy); !saved) return saved;
  *held = std::move(copy);
  return {};
}

}  // namespace korvane
