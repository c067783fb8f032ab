#pragma once

// The "about" details: which Windows, which WebView2 runtime, which version of the
// program.

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

class App;

// The registry values a Windows description is built from; each may be missing.
struct WindowsVersion {
  std::optional<std::string> current_build;
  std::optional<std::uint32_t> ubr;
  std::optional<std::string> edition_id;
  std::optional<std::string> display_version;
};
// "Windows 11 Pro 23H2 (build 22631.4317)", or "Windows (version unknown)".
std::string describe_windows(const WindowsVersion& version);

// {"windows", "webview2", "version"}. This platform has no registry to read the Windows
// values from and no WebView2 runtime to ask.
std::string system_info_json(const App& app, const WindowsVersion& version = {});

}  // namespace korvane
