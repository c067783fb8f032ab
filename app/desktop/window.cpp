#include "desktop/window.hpp"

#include <stdexcept>

#include "desktop/desktop.hpp"
#include "platform/sync.hpp"

namespace korvane {

AdapterList system_adapters() {
  return {};
}

std::optional<std::uint32_t> system_light_theme() {
  return std::nullopt;
}

bool GpuSnapshot::switch_helps() const {
  return !adapters.empty() && minimum_power && minimum_power->luid != adapters.front().luid;
}

GpuSnapshot GpuSnapshot::take(const AdapterSource& source,
                              std::optional<GpuPreference> preference) {
  AdapterList list = source ? source() : AdapterList{};
  GpuSnapshot snapshot{std::move(list.high_performance), std::move(list.minimum_power), false};
  snapshot.applied = preference == GpuPreference::high_performance && snapshot.switch_helps();
  return snapshot;
}

const GpuSnapshot& gpu_snapshot(std::optional<GpuPreference> preference,
                                const AdapterSource& source) {
  static OnceCell<GpuSnapshot> cell;
  return *cell.get_or_init(
      [&]() -> OnceCell<GpuSnapshot>::Outcome { return GpuSnapshot::take(source, preference); });
}

std::string webview_browser_args(GpuPreference preference, const GpuSnapshot& snapshot) {
  std::string args(BASE_BROWSER_ARGS);
  if (preference == GpuPreference::high_performance && snapshot.switch_helps()) {
    args += ' ';
    args += HIGH_PERFORMANCE_SWITCH;
  }
  return args;
}

std::string webview_browser_args(GpuPreference preference) {
  return webview_browser_args(preference, gpu_snapshot(preference));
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
