#include "desktop/settings_ops.hpp"

#include <stdexcept>

#include "desktop/desktop.hpp"
#include "kv-json/parse.hpp"
#include "kv-model/text.hpp"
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
  auto blob = desktop.credentials->read(byok_credential_target(name));
  if (!blob || !*blob) return false;
  auto value = kv_json::parse_json_value(**blob);
  std::string key;
  if (value && value->is_object()) {
    for (const char* field : {"apiKey", "api_key", "key"}) {
      if (const auto* text = value->find(field); text != nullptr && text->is_string()) {
        key = text->string();
        break;
      }
    }
  } else if (value && value->is_string()) {
    key = value->string();
  }
  const bool present = !kv_model::trim_white_space(key).empty();
  // The key itself is never kept past this answer.
  std::fill(key.begin(), key.end(), '\0');
  std::fill((*blob)->begin(), (*blob)->end(), '\0');
  return present;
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
