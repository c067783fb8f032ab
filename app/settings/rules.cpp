#include "settings/rules.hpp"

#include <functional>
#include <vector>

#include "kv-http/address.hpp"
#include "kv-http/client.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"

namespace korvane {

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string backquoted(std::string_view text) {
  return "`" + std::string(text) + "`";
}

}  // namespace

bool check_connection_name(std::string_view name) {
  bool named = !name.empty() && name.size() <= 64;
  for (char c : name) named = named && is_name_char(c);
  return named;
}

std::string default_tier() {
  return std::string(DEFAULT_TIER);
}

std::optional<std::string> normalize_setting_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = kv_model::trim_white_space(*text);
  if (trimmed.empty() || trimmed.size() > 100) return std::nullopt;
  std::size_t i = 0;
  while (i < trimmed.size()) {
    const auto c = kv_model::decode_utf8(trimmed, i);
    if (c.code < 0x20 || (c.code >= 0x7f && c.code <= 0x9f)) return std::nullopt;
    i += c.size;
  }
  return std::string(trimmed);
}

std::expected<std::string, std::string> check_tier(std::string_view tier) {
  const std::string_view trimmed = kv_model::trim_white_space(tier);
  bool ok = !trimmed.empty() && trimmed.size() <= 40;
  for (char c : trimmed) ok = ok && is_name_char(c);
  if (!ok) return std::unexpected(backquoted(trimmed) + " isn't a Brannox AI tier.");
  return ascii_lower(trimmed);
}

std::expected<std::string, std::string> check_base_url(std::string_view address) {
  // Trimmed and without a trailing "/" at once: white space before the last "/" ("/v /")
  // comes off too, so a checked address passes its check again unchanged.
  std::string_view text = kv_model::trim_white_space(address);
  while (text.ends_with('/')) text = kv_model::trim_white_space(text.substr(0, text.size() - 1));
  auto parsed = kv_http::parse_address(text);
  // A control character would reach the request line or a header as it stands.
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") ||
      !kv_http::is_header_text(text) || text.find('\t') != std::string_view::npos) {
    return std::unexpected(backquoted(text) +
                           " isn't a service's address: write it as http(s)://host/path, with "
                           "the placeholders filled in.");
  }
  return std::string(text);
}

std::expected<std::string, std::string> check_model_name(std::string_view model) {
  const std::string_view trimmed = kv_model::trim_white_space(model);
  if (trimmed.empty() || trimmed.find_first_of("<>") != std::string_view::npos) {
    return std::unexpected(std::string("Name the model (or the deployment) the connection uses."));
  }
  auto clean = normalize_setting_text(std::string(trimmed));
  if (!clean) return std::unexpected(std::string("That model name is too long."));
  return std::move(*clean);
}

std::expected<std::optional<std::string>, std::string> check_wire_api(
    const std::optional<std::string>& api) {
  auto clean = normalize_setting_text(api);
  if (!clean) return std::optional<std::string>{};
  if (*clean != "completions" && *clean != "responses") {
    return std::unexpected(backquoted(*clean) +
                           " isn't an API Korvane can use; choose completions or responses.");
  }
  return clean;
}

std::expected<std::string, std::string> check_fab(std::string_view fab) {
  for (std::string_view known : {"jlcpcb", "pcbway", "oshpark", "generic"}) {
    if (fab == known) return std::string(known);
  }
  return std::unexpected(backquoted(fab) +
                         " isn't a fab Korvane knows; choose jlcpcb, pcbway, oshpark or generic.");
}

std::expected<ByokConnection, std::string> check_connection(const ByokConnection& in) {
  ByokConnection out;
  const std::string_view name = kv_model::trim_white_space(in.name);
  if (!check_connection_name(name)) {
    return std::unexpected(std::string(
        "Name the connection with letters, digits, - and _ only (up to 64), such as openai or "
        "work-azure."));
  }
  out.name = std::string(name);
  out.type = ascii_lower(kv_model::trim_white_space(in.type));
  if (out.type != "openai" && out.type != "azure" && out.type != "anthropic") {
    return std::unexpected(backquoted(out.type) +
                           " isn't a kind of service Korvane can use; choose openai, azure or "
                           "anthropic.");
  }
  if (out.type != "anthropic") {
    auto api = check_wire_api(in.wire_api);
    if (!api) return std::unexpected(std::move(api.error()));
    out.wire_api = std::move(*api);
  }
  out.preset = normalize_setting_text(in.preset);
  auto address = check_base_url(in.base_url);
  if (!address) return std::unexpected(std::move(address.error()));
  // The key travels with every request: in clear only to this computer.
  if (auto clear = kv_http::check_clear_text(*address); !clear) {
    return std::unexpected(std::move(clear.error()));
  }
  out.base_url = std::move(*address);
  auto model = check_model_name(in.model);
  if (!model) return std::unexpected(std::move(model.error()));
  out.model = std::move(*model);
  out.model_id = normalize_setting_text(in.model_id);
  if (out.type == "azure") out.azure_api_version = normalize_setting_text(in.azure_api_version);
  out.effort = normalize_setting_text(in.effort);
  if (in.max_prompt_tokens && *in.max_prompt_tokens >= 1)
    out.max_prompt_tokens = in.max_prompt_tokens;
  if (in.max_output_tokens && *in.max_output_tokens >= 1)
    out.max_output_tokens = in.max_output_tokens;
  out.vision = in.vision;
  return out;
}

void set_model(Settings& settings, const std::optional<std::string>& model,
               const std::optional<std::string>& effort) {
  settings.model = normalize_setting_text(model);
  if (settings.model == "auto") settings.model.reset();
  settings.effort = normalize_setting_text(effort);
  if (std::holds_alternative<CopilotProvider>(settings.ai)) {
    settings.ai = CopilotProvider{settings.model, settings.effort};
  }
}

std::expected<void, std::string> choose_provider(Settings& settings, const AiProvider& choice) {
  if (const auto* brannox = std::get_if<BrannoxProvider>(&choice)) {
    auto tier = check_tier(brannox->tier);
    if (!tier) return std::unexpected(std::move(tier.error()));
    settings.tier = *tier;
    settings.ai = BrannoxProvider{std::move(*tier)};
    return {};
  }
  if (const auto* copilot = std::get_if<CopilotProvider>(&choice)) {
    if (copilot->model || copilot->effort) set_model(settings, copilot->model, copilot->effort);
    settings.ai = CopilotProvider{settings.model, settings.effort};
    return {};
  }
  if (const auto* byok = std::get_if<ByokConnection>(&choice)) {
    const std::string_view name = kv_model::trim_white_space(byok->name);
    for (const ByokConnection& saved : settings.byok) {
      if (saved.name == name) {
        settings.ai = saved;
        return {};
      }
    }
    return std::unexpected("There's no connection named " + backquoted(name) + ": save it first.");
  }
  const auto& local = std::get<LocalConnection>(choice);
  LocalConnection checked;
  auto address = check_base_url(local.base_url);
  if (!address) return std::unexpected(std::move(address.error()));
  auto model = check_model_name(local.model);
  if (!model) return std::unexpected(std::move(model.error()));
  auto api = check_wire_api(local.wire_api);
  if (!api) return std::unexpected(std::move(api.error()));
  checked.server = local.server;
  checked.base_url = std::move(*address);
  checked.model = std::move(*model);
  checked.wire_api = std::move(*api);
  checked.vision = local.vision;
  if (local.max_prompt_tokens && *local.max_prompt_tokens >= 1) {
    checked.max_prompt_tokens = local.max_prompt_tokens;
  }
  if (local.max_output_tokens && *local.max_output_tokens >= 1) {
    checked.max_output_tokens = local.max_output_tokens;
  }
  settings.local = checked;
  settings.ai = std::move(checked);
  return {};
}

std::expected<ByokConnection, std::string> save_connection(Settings& settings,
                                                           const ByokConnection& connection) {
  auto checked = check_connection(connection);
  if (!checked) return checked;
  bool replaced = false;
  for (ByokConnection& saved : settings.byok) {
    if (saved.name == checked->name) {
      saved = *checked;
      replaced = true;
      break;
    }
  }
  if (!replaced) {
    if (settings.byok.size() >= MAX_CONNECTIONS) {
      return std::unexpected("Keep at most " + std::to_string(MAX_CONNECTIONS) +
                             " connections: remove one first.");
    }
    settings.byok.push_back(*checked);
  }
  if (auto* in_use = std::get_if<ByokConnection>(&settings.ai);
      in_use && in_use->name == checked->name) {
    settings.ai = *checked;
  }
  return checked;
}

void remove_connection(Settings& settings, std::string_view name) {
  std::erase_if(settings.byok, [&](const ByokConnection& c) { return c.name == name; });
  if (auto* in_use = std::get_if<ByokConnection>(&settings.ai); in_use && in_use->name == name) {
    settings.ai = BrannoxProvider{settings.tier};
  }
}

std::string settings_view_json(const Settings& settings,
                               const std::function<bool(std::string_view name)>& has_key) {
  std::string out;
  kv_json::CompactWriter w(out);
  auto optional_text = [&](const std::optional<std::string>& text) {
    if (text) {
      w.string(*text);
    } else {
      w.null();
    }
  };
  w.begin_object();
  w.key("engine");
  w.string("native");
  w.key("model");
  optional_text(settings.model);
  w.key("effort");
  optional_text(settings.effort);
  w.key("units");
  kv_json::write_json(settings.units, w);
  w.key("fab");
  w.string(settings.fab);
  w.key("appearance");
  kv_json::write_json(settings.appearance, w);
  w.key("onlineLookups");
  w.boolean(settings.online_lookups);
  w.key("checkForUpdates");
  w.boolean(settings.check_for_updates);
  w.key("ai");
  w.begin_object();
  w.key("provider");
  if (std::holds_alternative<CopilotProvider>(settings.ai)) {
    kv_json::write_json(AiProvider{CopilotProvider{settings.model, settings.effort}}, w);
  } else {
    kv_json::write_json(settings.ai, w);
  }
  w.key("tier");
  w.string(settings.tier);
  w.key("byok");
  w.begin_array();
  for (const ByokConnection& c : settings.byok) {
    // The connection's own members, then whether its key is stored.
    w.begin_object();
    kv_json::write_record_members(json_record(kv_json::Tag<ByokConnection>{}), &c, w);
    w.key("hasKey");
    w.boolean(has_key(c.name));
    w.end_object();
  }
  w.end_array();
  w.key("local");
  if (settings.local) {
    kv_json::write_json(*settings.local, w);
  } else {
    w.null();
  }
  w.end_object();
  w.end_object();
  return out;
}

}  // namespace korvane
