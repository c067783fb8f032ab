#include "settings/rules.hpp"

#include <charconv>
#include <functional>
#include <vector>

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

struct Address {
  std::string scheme;
  std::string host;  // as written, brackets included for IPv6
};

// The scheme and host of an absolute http(s) address, or none when it has no host.
std::optional<Address> parse_address(std::string_view text) {
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Address a;
  a.scheme = ascii_lower(text.substr(0, colon));
  for (char c : a.scheme) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      return std::nullopt;
    }
  }
  std::string_view rest = text.substr(colon + 3);
  // Browsers end an http(s) host at a backslash as at "/", curl does not; an "@" after a
  // backslash would make the two read different hosts, so the host ends there too and
  // such an address is never taken for this computer.
  const bool special = a.scheme == "http" || a.scheme == "https";
  std::string_view authority = rest.substr(0, rest.find_first_of(special ? "/?#\\" : "/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) port = after.substr(1);
    host = host.substr(0, close + 1);
  } else if (const std::size_t p = host.rfind(':'); p != std::string_view::npos) {
    port = host.substr(p + 1);
    host = host.substr(0, p);
  }
  // Digits only, up to 65535; an empty port means the scheme's own.
  unsigned long number = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
    if (number > 65535) return std::nullopt;
  }
  for (char c : host) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == '<' || c == '>' || c == '\\' || c == '"') {
      return std::nullopt;
    }
  }
  if (host.empty()) return std::nullopt;
  a.host = ascii_lower(host);
  return a;
}

bool is_ipv4_loopback(std::string_view host) {
  // Exactly four decimal parts of 0 to 255, the first 127.
  std::vector<unsigned> parts;
  std::size_t start = 0;
  while (parts.size() <= 4) {
    const std::size_t dot = host.find('.', start);
    const std::string_view part =
        host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    unsigned value = 0;
    const auto [stop, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || stop != part.data() + part.size() || value > 255) {
      return false;
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts.size() == 4 && parts[0] == 127;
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
  std::string_view text = kv_model::trim_white_space(address);
  while (text.ends_with('/')) text.remove_suffix(1);
  auto parsed = parse_address(text);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) {
    return std::unexpected(backquoted(text) +
                           " isn't a service's address: write it as http(s)://host/path, with "
                           "the placeholders filled in.");
  }
  return std::string(text);
}

bool is_loopback_address(std::string_view address) {
  auto parsed = parse_address(address);
  if (!parsed) return false;
  return parsed->host == "localhost" || parsed->host == "[::1]" || is_ipv4_loopback(parsed->host);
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
  if (ascii_lower(*address).starts_with("http://") && !is_loopback_address(*address)) {
    return std::unexpected(backquoted(*address) +
                           " must use https, or http on this computer (127.0.0.1, localhost or "
                           "[::1]).");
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
