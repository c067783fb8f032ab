#include "desktop/window.hpp"

#include <stdexcept>

#include "desktop/desktop.hpp"
#include "platform/sync.hpp"

namespace korvane {

std::optional<std::uint32_t> system_light_theme() {
  return std::nullopt;
}

WindowLook window_look(Appearance appearance, const ThemeReader& read_light_theme) {
  switch (appearance) {
    case Appearance::light:
      return {Theme::light, LIGHT_BACKGROUND};
    case Appearance::dark:
      return {Theme::dark, DARK_BACKGROUND};
    case Appearance::system:
      break;
  }
  const std::optional<std::uint32_t> light = read_light_theme ? read_light_theme() : std::nullopt;
  return {std::nullopt, light == 0u ? DARK_BACKGROUND : LIGHT_BACKGROUND};
}

std::expected<void, std::string> create_main_window(App& app, Desktop& desktop,
                                                    const ThemeReader& read_light_theme) {
  GpuPreference gpu;
  Appearance appearance;
  {
    auto settings = desktop.settings.lock();
    if (settings.was_poisoned()) throw std::runtime_error("the settings lock was poisoned");
    gpu = settings->gpu;
    appearance = settings->appearance;
  }
  const WindowConfig* configured = nullptr;
  for (const WindowConfig& w : app.config().windows) {
    if (w.label == "main") {
      configured = &w;
      break;
    }
  }
  if (configured == nullptr) return std::unexpected(std::string(MAIN_WINDOW_MISSING));
  WindowConfig window = *configured;
  const WindowLook look = window_look(appearance, read_light_theme);
  window.theme = look.theme;
  window.background = look.background;
  window.browser_args = webview_browser_args(gpu);
  app.add_window(std::move(window));
  return {};
}

}  // namespace korvane
