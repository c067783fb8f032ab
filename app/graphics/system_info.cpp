#include "graphics/system_info.hpp"

#include <charconv>

#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"
#include "shell/app.hpp"

namespace korvane {

std::string describe_windows(const WindowsVersion& version) {
  if (!version.current_build) return "Windows (version unknown)";
  std::string_view digits = kv_model::trim_white_space(*version.current_build);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint32_t build = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), build);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return "Windows (version unknown)";
  }
  std::string out = build >= 22000 ? "Windows 11" : "Windows 10";
  if (version.edition_id && !version.edition_id->empty()) {
    if (*version.edition_id == "Core") {
      out += " Home";
    } else if (*version.edition_id == "Professional") {
      out += " Pro";
    } else {
      out += " " + *version.edition_id;
    }
  }
  if (version.display_version && !version.display_version->empty()) {
    out += " " + *version.display_version;
  }
  out += " (build " + std::to_string(build);
  if (version.ubr) out += "." + std::to_string(*version.ubr);
  out += ")";
  return out;
}

std::string system_info_json(const App& app, const WindowsVersion& version) {
  std::string out;
  kv_json::CompactWriter w(out);
  w.begin_object();
  w.key("windows");
  w.string(describe_windows(version));
  w.key("webview2");
  w.string("unknown");
  w.key("version");
  w.string(app.config().version);
  w.end_object();
  return out;
}

}  // namespace korvane
