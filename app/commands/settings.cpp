// Settings commands, system and graphics information, and the links the front end may
// open.

#include "commands/settings.hpp"

#include <stdexcept>

#include "design/editor.hpp"
#include "graphics/graphics.hpp"
#include "graphics/system_info.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "desktop/settings_ops.hpp"
#include "jobs/jobs.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"
#include "platform/runtime.hpp"
#include "settings/byok.hpp"
#include "settings/rules.hpp"
#include "shell/managed.hpp"
#include "shell/opener.hpp"

namespace korvane {

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) return std::unexpected(std::move(name.error()))

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Outcome view_after(Desktop& desktop, std::expected<void, std::string> changed) {
  if (!changed) return std::unexpected(std::move(changed.error()));
  return answer_json_text(settings_view(desktop));
}

Outcome get_settings(Call& call) {
  TRY_ARG(state, call.state<Desktop>("state"));
  return answer_json_text(settings_view(**state));
}

Outcome set_units(Call& call) {
  TRY_ARG(units, call.value<Units>("units"));
  TRY_ARG(state, call.state<Desktop>("state"));
  return view_after(**state,
                    change_settings(**state, [&](Settings& s) -> std::expected<void, std::string> {
                      s.units = *units;
                      return {};
                    }));
}

Outcome set_appearance(Call& call) {
  TRY_ARG(appearance, call.value<Appearance>("appearance"));
  TRY_ARG(state, call.state<Desktop>("state"));
  if (auto set = Settings::set_appearance((*state)->settings, (*state)->data_dir, *appearance);
      !set) {
    return std::unexpected(std::move(set.error()));
  }
  return answer_null();
}

Outcome set_model_body(Call& call) {
  std::optional<std::string> model, effort;
  for (auto [key, slot] : {std::pair{"model", &model}, std::pair{"effort", &effort}}) {
    // Either may be left out, which clears it.
    if (call.has(key)) {
      TRY_ARG(value, call.value<std::optional<std::string>>(key));
      *slot = std::move(*value);
    }
  }
  TRY_ARG(state, call.state<Desktop>("state"));
  return view_after(**state,
                    change_settings(**state, [&](Settings& s) -> std::expected<void, std::string> {
                      set_model(s, model, effort);
                      return {};
                    }));
}

Outcome set_fab(Call& call) {
  TRY_ARG(fab, call.text("fab"));
  TRY_ARG(state, call.state<Desktop>("state"));
  // Checked before the lock is taken.
  TRY_ARG(name, check_fab(kv_model::trim_white_space(*fab)));
  return view_after(**state,
                    change_settings(**state, [&](Settings& s) -> std::expected<void, std::string> {
                      s.fab = *name;
                      return {};
                    }));
}

Outcome set_gpu_preference(Call& call) {
  TRY_ARG(preference, call.value<GpuPreference>("preference"));
  TRY_ARG(state, call.state<Desktop>("state"));
  TRY_ARG(info, store_gpu_preference(**state, *preference));
  return answer_json_text(std::move(*info));
}

Outcome set_check_for_updates(Call& call) {
  TRY_ARG(on, call.value<bool>("on"));
  TRY_ARG(desktop, call.state<Desktop>("desktop"));
  TRY_ARG(updates, call.state<updates::Updates>("updates"));
  auto changed = change_settings(**desktop, [&](Settings& s) -> std::expected<void, std::string> {
    s.check_for_updates = *on;
    return {};
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (*on) (*updates)->wake.notify_one();
  return answer_json_text(settings_view(**desktop));
}

Outcome set_ai_provider(Call& call) {
  TRY_ARG(provider, call.value<AiProvider>("provider"));
  TRY_ARG(state, call.state<Desktop>("state"));
  return view_after(**state, change_settings(**state, [&](Settings& s) {
    return choose_provider(s, *provider);
  }));
}

Outcome system_info(Call& call) {
  return answer_json_text(system_info_json(*call.app()));
}

Outcome graphics_info(Call& call) {
  TRY_ARG(state, call.state<Desktop>("state"));
  return answer_json_text(read_graphics_info(**state));
}

Outcome open_address(Call& call, std::string_view address) {
  if (auto opened = open_with_system(call.app()->launcher(), address); !opened) {
    return std::unexpected("Could not open the browser: " + opened.error());
  }
  return answer_null();
}

Outcome open_url(Call& call) {
  TRY_ARG(url, call.text("url"));
  TRY_ARG(address, check_web_address(*url));
  return open_address(call, *address);
}

Outcome open_link(Call& call) {
  TRY_ARG(kind, call.text("kind"));
  if (*kind != "copilot-plans") return std::unexpected(std::string("Unknown link."));
  return open_address(call, COPILOT_PLANS_PAGE);
}

Outcome open_device_page(Call& call) {
  TRY_ARG(url, call.text("url"));
  // Taken as given: no trimming, only the two sign-in prefixes.
  if (!url->starts_with(GITHUB_DEVICE_PAGE) && !url->starts_with(GITHUB_OAUTH_PAGE)) {
    return std::unexpected(std::string("Only GitHub's sign-in page can be opened from here."));
  }
  return open_address(call, *url);
}

Outcome show_data_folder(Call& call) {
  TRY_ARG(state, call.state<Desktop>("state"));
  if (auto opened = open_with_system(call.app()->launcher(), (*state)->data_dir.string());
      !opened) {
    return std::unexpected("Could not open the data folder: " + opened.error());
  }
  return answer_null();
}

Outcome cancel_edit(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(state, call.state<Desktop>("state"));
  (*state)->editor->cancel(*id);
  StoreLock store(**state);
  store->cancel_change_of(*id);
  return answer_null();
}

Outcome cancel_job(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(keep, call.flag("keep"));
  TRY_ARG(desktop, call.state<Desktop>("desktop"));
  TRY_ARG(jobs, call.state<jobs::Jobs>("jobs"));
  (*jobs)->cancel(*id, *keep, **desktop);
  return answer_null();
}

// An optional text argument: left out or null is none.
std::expected<std::optional<std::string>, std::string> optional_arg(Call& call,
                                                                    std::string_view key) {
  if (!call.has(key)) return std::optional<std::string>{};
  return call.value<std::optional<std::string>>(key);
}

// The request of a command that carries a key, and the key read from it: both are wiped
// however the command ends.
class KeyRequest {
 public:
  explicit KeyRequest(Call& call) : call_(call) {}
  ~KeyRequest() {
    if (key_) wipe(*key_);
    call_.wipe_request();
  }
  KeyRequest(const KeyRequest&) = delete;
  KeyRequest& operator=(const KeyRequest&) = delete;
  // The "apiKey" argument: left out or null is none.
  std::expected<std::optional<std::string>*, std::string> key() {
    auto read = optional_arg(call_, "apiKey");
    if (!read) return std::unexpected(std::move(read.error()));
    key_ = std::move(*read);
    return &key_;
  }

 private:
  Call& call_;
  std::optional<std::string> key_;
};

Outcome save_byok_connection(Call& call) {
  KeyRequest request(call);
  TRY_ARG(connection, call.value<ByokConnection>("connection"));
  TRY_ARG(api_key_slot, request.key());
  auto* api_key = *api_key_slot;
  TRY_ARG(run, call.flag("run"));
  TRY_ARG(state, call.state<Desktop>("state"));
  Desktop& desktop = **state;
  auto checked = check_connection(*connection);
  if (!checked) {
    if (*api_key) wipe(**api_key);
    return std::unexpected(std::move(checked.error()));
  }
  if (*api_key) {
    auto key = check_api_key(**api_key);
    wipe(**api_key);
    if (!key) return std::unexpected(std::move(key.error()));
    // An empty key keeps the one stored before; a key is written before the settings and
    // stays stored when they fail.
    if (!key->empty()) {
      auto written = write_byok_api_key(CredentialStore(desktop.credentials), checked->name, *key);
      wipe(*key);
      if (!written) return std::unexpected(std::move(written.error()));
    }
  }
  return view_after(desktop,
                    change_settings(desktop, [&](Settings& s) -> std::expected<void, std::string> {
                      auto saved = save_connection(s, *checked);
                      if (!saved) return std::unexpected(std::move(saved.error()));
                      if (*run) return choose_provider(s, AiProvider{*saved});
                      return {};
                    }));
}

Outcome delete_byok_connection(Call& call) {
  TRY_ARG(name, call.text("name"));
  TRY_ARG(state, call.state<Desktop>("state"));
  Desktop& desktop = **state;
  // The key goes first; a missing one counts as removed.
  if (auto removed =
          delete_credential(CredentialStore(desktop.credentials), byok_credential_target(*name));
      !removed) {
    return std::unexpected(std::move(removed.error()));
  }
  return view_after(desktop,
                    change_settings(desktop, [&](Settings& s) -> std::expected<void, std::string> {
                      remove_connection(s, *name);
                      return {};
                    }));
}

struct PreparedTest {
  ByokConnection connection;
  std::optional<std::string> key;
};

std::expected<PreparedTest, std::string> prepare_connection_test(Call& call) {
  KeyRequest request(call);
  TRY_ARG(connection, call.value<ByokConnection>("connection"));
  TRY_ARG(api_key_slot, request.key());
  auto* api_key = *api_key_slot;
  TRY_ARG(state, call.state<Desktop>("state"));
  Desktop& desktop = **state;
  auto checked = check_connection(*connection);
  std::optional<std::string> key;
  if (*api_key) {
    // The key becomes a request header: a line break in it would add headers of the
    // caller's choosing.
    auto given = check_api_key(**api_key);
    wipe(**api_key);
    if (given && checked && !given->empty()) {
      key = std::move(*given);
    } else if (given) {
      wipe(*given);
    } else if (checked) {
      return std::unexpected(std::move(given.error()));
    }
  }
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (!key) {
    // The stored key goes only to the address it was saved for: a test of another
    // address could otherwise send it to a host of the caller's choosing.
    bool same_address = false;
    {
      auto held = desktop.settings.lock();
      if (held.was_poisoned()) throw std::runtime_error("the settings lock was poisoned");
      for (const ByokConnection& saved : held->byok) {
        if (saved.name == checked->name) {
          same_address = saved.base_url == checked->base_url;
          break;
        }
      }
    }
    if (same_address) {
      auto stored = read_byok_api_key(CredentialStore(desktop.credentials), checked->name);
      if (!stored) return std::unexpected(std::move(stored.error()));
      key = std::move(*stored);
    }
  }
  return PreparedTest{std::move(*checked), std::move(key)};
}

// The request goes out on the blocking pool; no lock is held while it is out.
Task<Outcome> test_byok_connection(Call& call) {
  auto prepared = prepare_connection_test(call);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  auto handle = call.app()->runtime().spawn_blocking([test = std::move(*prepared)]() mutable {
    return run_connection_test(test.connection, std::move(test.key));
  });
  auto tested = co_await handle.join();
  co_return tested
      ? Outcome(answer_json_text(connection_test_json(*tested)))
      : Outcome(std::unexpected(stopped_unexpectedly("The connection test", tested.error())));
}

#undef TRY_ARG

template <Outcome (*Body)(Call&)>
Task<Outcome> run_sync(Call& call) {
  co_return Body(call);
}

}  // namespace

std::expected<std::string, std::string> check_web_address(std::string_view text) {
  const std::string refused = "Only https web addresses can be opened from here.";
  const std::string_view trimmed = kv_model::trim_white_space(text);
  const std::size_t colon = trimmed.find("://");
  if (colon == std::string_view::npos || lower(trimmed.substr(0, colon)) != "https") {
    return std::unexpected(refused);
  }
  std::string_view rest = trimmed.substr(colon + 3);
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  std::string userinfo;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    userinfo = std::string(authority.substr(0, at + 1));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (!host.starts_with('[')) {
    if (const std::size_t p = host.rfind(':'); p != std::string_view::npos) {
      port = host.substr(p + 1);
      host = host.substr(0, p);
    }
  }
  if (host.empty()) return std::unexpected(refused);
  for (char c : std::string(host) + std::string(port) + std::string(tail)) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == '<' || c == '>' || c == '"' || c == '\\') {
      return std::unexpected(refused);
    }
  }
  for (char c : port) {
    if (c < '0' || c > '9') return std::unexpected(refused);
  }
  // The normal form: scheme and host in lower case, the default port left out, and a
  // path of at least "/".
  std::string normal = "https://" + userinfo + lower(host);
  if (!port.empty() && port != "443") normal += ":" + std::string(port);
  if (!tail.starts_with('/')) normal += "/";
  normal += tail;
  return normal;
}

void register_settings_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("get_settings", &run_sync<get_settings>);
  dispatcher.register_task("set_units", &run_sync<set_units>);
  dispatcher.register_task("set_appearance", &run_sync<set_appearance>);
  dispatcher.register_task("set_model", &run_sync<set_model_body>);
  dispatcher.register_task("set_fab", &run_sync<set_fab>);
  dispatcher.register_task("set_gpu_preference", &run_sync<set_gpu_preference>);
  dispatcher.register_task("set_check_for_updates", &run_sync<set_check_for_updates>);
  dispatcher.register_task("set_ai_provider", &run_sync<set_ai_provider>);
  dispatcher.register_task("system_info", &run_sync<system_info>);
  dispatcher.register_task("graphics_info", &run_sync<graphics_info>);
  dispatcher.register_task("open_url", &run_sync<open_url>);
  dispatcher.register_task("open_link", &run_sync<open_link>);
  dispatcher.register_task("open_device_page", &run_sync<open_device_page>);
  dispatcher.register_task("show_data_folder", &run_sync<show_data_folder>);
  dispatcher.register_task("save_byok_connection", &run_sync<save_byok_connection>);
  dispatcher.register_task("delete_byok_connection", &run_sync<delete_byok_connection>);
  dispatcher.register_task("test_byok_connection", &test_byok_connection);
  dispatcher.register_task("cancel_edit", &run_blocking<cancel_edit>);
  dispatcher.register_task("cancel_job", &run_blocking<cancel_job>);
}

}  // namespace korvane
