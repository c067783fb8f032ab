#include "graphics/graphics.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>

#include "desktop/desktop.hpp"
#include "desktop/settings_ops.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"
#include "platform/sync.hpp"

namespace korvane {

namespace {

void append_utf8(std::string& out, char32_t cp) {
  std::uint8_t buffer[U8_MAX_LENGTH];
  std::int32_t n = 0;
  UBool error = false;
  U8_APPEND(buffer, n, U8_MAX_LENGTH, static_cast<UChar32>(cp), error);
  if (error) return;  // never for a scalar value
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

std::string decode_description(const std::u16string& units) {
  const std::size_t end = std::min(units.find(u'\0'), units.size());
  std::string out;
  for (std::size_t i = 0; i < end; ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < end && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                           (static_cast<char32_t>(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return std::string(kv_model::trim_white_space(out));
}

// A sysfs number such as "0x10de\n".
std::optional<std::uint32_t> read_hex_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || !text.starts_with("0x") || text.size() > 10 || text.size() < 3) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (char c : text.substr(2)) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return value;
}

}  // namespace

std::string_view vendor_name(std::uint32_t vendor_id) {
  switch (vendor_id) {
    case 0x10DE:
      return "NVIDIA";
    case 0x1002:
    case 0x1022:
      return "AMD";
    case 0x8086:
      return "Intel";
    case 0x5143:
      return "Qualcomm";
    case 0x1414:
      return "Microsoft";
    default:
      return "";
  }
}

GpuAdapter adapter_from(const AdapterDescription& d) {
  GpuAdapter a;
  a.name = decode_description(d.description);
  a.vendor = std::string(vendor_name(d.vendor_id));
  a.memory_mib = d.dedicated_memory >> 20;
  a.vendor_id = d.vendor_id;
  a.device_id = d.device_id;
  a.software =
      (d.flags & ADAPTER_FLAG_SOFTWARE) != 0 || (d.vendor_id == 0x1414 && d.device_id == 0x8C);
  return a;
}

std::vector<GpuAdapter> filter_adapters(const std::vector<AdapterDescription>& list) {
  std::vector<GpuAdapter> out;
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  for (const AdapterDescription& d : list) {
    GpuAdapter a = adapter_from(d);
    if (a.software || !seen.insert({a.vendor_id, a.device_id}).second) continue;
    out.push_back(std::move(a));
  }
  return out;
}

AdapterProbe drm_adapters(const std::filesystem::path& drm) {
  std::vector<std::filesystem::path> cards;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(drm, ec)) {
    const std::string name = entry.path().filename().string();
    // "card0", not the connectors "card0-HDMI-A-1".
    if (name.starts_with("card") && name.size() > 4 &&
        name.find_first_not_of("0123456789", 4) == std::string::npos) {
      cards.push_back(entry.path());
    }
  }
  std::sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) {
    const std::string x = a.filename().string(), y = b.filename().string();
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });
  AdapterProbe probe;
  for (const auto& card : cards) {
    const auto vendor = read_hex_file(card / "device" / "vendor");
    const auto device = read_hex_file(card / "device" / "device");
    if (!vendor || !device) continue;
    AdapterDescription d;
    const std::string_view name = vendor_name(*vendor);
    d.description.assign(name.begin(), name.end());
    d.vendor_id = *vendor;
    d.device_id = *device;
    probe.high_performance.push_back(d);
  }
  probe.minimum_power = probe.high_performance;
  return probe;
}

AdapterProbe system_adapters() {
  return drm_adapters();
}

bool GpuSnapshot::hybrid() const {
  return !adapters.empty() && minimum_power &&
         (minimum_power->vendor_id != adapters.front().vendor_id ||
          minimum_power->device_id != adapters.front().device_id);
}

GpuSnapshot GpuSnapshot::take(const AdapterSource& source,
                              std::optional<GpuPreference> preference) {
  const AdapterProbe probe = source ? source() : AdapterProbe{};
  GpuSnapshot snapshot;
  snapshot.adapters = filter_adapters(probe.high_performance);
  if (auto low = filter_adapters(probe.minimum_power); !low.empty()) {
    snapshot.minimum_power = std::move(low.front());
  }
  snapshot.applied = preference == GpuPreference::high_performance && snapshot.hybrid();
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
  if (preference == GpuPreference::high_performance && snapshot.hybrid()) {
    args += ' ';
    args += HIGH_PERFORMANCE_SWITCH;
  }
  return args;
}

std::string webview_browser_args(GpuPreference preference) {
  return webview_browser_args(preference, gpu_snapshot(preference));
}

std::string graphics_info_json(const GpuSnapshot& snapshot, GpuPreference preference) {
  const bool hybrid = snapshot.hybrid();
  std::string out;
  kv_json::CompactWriter w(out);
  w.begin_object();
  w.key("adapters");
  w.begin_array();
  for (std::size_t i = 0; i < snapshot.adapters.size(); ++i) {
    const GpuAdapter& a = snapshot.adapters[i];
    w.begin_object();
    w.key("name");
    w.string(a.name);
    w.key("vendor");
    w.string(a.vendor);
    w.key("memory");
    w.u64(a.memory_mib);
    w.key("highPerformance");
    w.boolean(hybrid && i == 0);
    w.end_object();
  }
  w.end_array();
  w.key("preference");
  kv_json::write_json(preference, w);
  w.key("hybrid");
  w.boolean(hybrid);
  w.key("highPerformance");
  if (hybrid) {
    w.string(snapshot.adapters.front().name);
  } else {
    w.null();
  }
  w.key("applied");
  w.boolean(snapshot.applied);
  w.end_object();
  return out;
}

std::string graphics_info_for(GpuPreference preference) {
  return graphics_info_json(gpu_snapshot(std::nullopt), preference);
}

std::string read_graphics_info(Desktop& desktop) {
  auto held = desktop.settings.lock();
  if (held.was_poisoned()) throw std::runtime_error("the settings lock was poisoned");
  return graphics_info_for(held->gpu);
}

std::expected<std::string, std::string> store_gpu_preference(Desktop& desktop,
                                                             GpuPreference preference) {
  auto changed = change_settings(desktop, [&](Settings& s) -> std::expected<void, std::string> {
    s.gpu = preference;
    return {};
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  return graphics_info_for(preference);
}

}  // namespace korvane
