#pragma once

// The machine's graphics adapters, found once per process, and the preference that
// starts the main window's web view on the high-performance adapter of a hybrid machine.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"

namespace korvane {

class Desktop;

// One adapter as the platform describes it.
struct AdapterDescription {
  std::u16string description;  // up to 128 UTF-16 units, NUL-padded
  std::uint32_t vendor_id = 0;
  std::uint32_t device_id = 0;
  std::uint64_t dedicated_memory = 0;  // bytes
  std::uint32_t flags = 0;
};
inline constexpr std::uint32_t ADAPTER_FLAG_SOFTWARE = 2;

// The platform's two enumerations: by high-performance and by minimum-power order.
struct AdapterProbe {
  std::vector<AdapterDescription> high_performance;
  std::vector<AdapterDescription> minimum_power;
};
using AdapterSource = std::function<AdapterProbe()>;

struct GpuAdapter {
  std::string name;
  std::string vendor = {};  // empty when the vendor is none of the named ones
  std::uint64_t memory_mib = 0;
  std::uint32_t vendor_id = 0;
  std::uint32_t device_id = 0;
  bool software = false;
};

// "NVIDIA", "AMD", "Intel", "Qualcomm", "Microsoft", or "".
std::string_view vendor_name(std::uint32_t vendor_id);
// The name cut at the first NUL, decoded with U+FFFD for every unpaired surrogate and
// trimmed; memory in whole MiB; software by its flag or as the Basic Render Driver.
GpuAdapter adapter_from(const AdapterDescription& description);
// Without software adapters and without repeats of a (vendor id, device id) pair.
std::vector<GpuAdapter> filter_adapters(const std::vector<AdapterDescription>& list);

// This platform's adapters: every "card*/device" under the DRM class folder, in name
// order, with its vendor and device ids; named from the vendor table, memory unknown.
// There is no preference order, so both orders are the same.
AdapterProbe drm_adapters(const std::filesystem::path& drm = "/sys/class/drm");
AdapterProbe system_adapters();

struct GpuSnapshot {
  std::vector<GpuAdapter> adapters;
  std::optional<GpuAdapter> minimum_power;
  // Whether the high-performance switch applied when the start-up took the snapshot.
  bool applied = false;

  // Takes a snapshot; `preference` is the start-up's, none for the graphics query.
  static GpuSnapshot take(const AdapterSource& source, std::optional<GpuPreference> preference);
  // Hybrid: the first adapter differs from the minimum-power one in vendor or device id.
  bool hybrid() const;
};

// The process-wide snapshot, taken by the first caller.
const GpuSnapshot& gpu_snapshot(std::optional<GpuPreference> preference,
                                const AdapterSource& source = system_adapters);

inline constexpr std::string_view BASE_BROWSER_ARGS =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";
inline constexpr std::string_view HIGH_PERFORMANCE_SWITCH = "--force_high_performance_gpu";

std::string webview_browser_args(GpuPreference preference, const GpuSnapshot& snapshot);
// Over the process-wide snapshot (taken here with this preference on first use).
std::string webview_browser_args(GpuPreference preference);

// The graphics record of a snapshot and a preference.
std::string graphics_info_json(const GpuSnapshot& snapshot, GpuPreference preference);
// Over the process-wide snapshot.
std::string graphics_info_for(GpuPreference preference);
// "graphics_info": the held preference, read and answered under the settings lock.
std::string read_graphics_info(Desktop& desktop);
// "set_gpu_preference": saves the preference, then answers the record for it ("applied"
// still tells the running process); the save's error text when it fails.
std::expected<std::string, std::string> store_gpu_preference(Desktop& desktop,
                                                             GpuPreference preference);

}  // namespace korvane
