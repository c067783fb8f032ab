#pragma once

// The user's settings: the record held by Desktop behind its settings lock and stored
// whole as "settings.json" in the data folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brannox-ai/providers/connections.hpp"
#include "kv-json/tagged.hpp"
#include "platform/sync.hpp"

namespace korvane {

enum class GpuPreference : std::uint8_t { high_performance, system };
enum class Units : std::uint8_t { mm, mil };
enum class Appearance : std::uint8_t { light, dark, system };

inline constexpr std::string_view GPU_PREFERENCE_WORDS[] = {"highPerformance", "system"};
inline constexpr std::string_view UNITS_WORDS[] = {"mm", "mil"};
inline constexpr std::string_view APPEARANCE_WORDS[] = {"light", "dark", "system"};
inline constexpr kv_json::EnumInfo GPU_PREFERENCE{GPU_PREFERENCE_WORDS};
inline constexpr kv_json::EnumInfo UNITS{UNITS_WORDS};
inline constexpr kv_json::EnumInfo APPEARANCE{APPEARANCE_WORDS};
constexpr const kv_json::EnumInfo& json_enum(kv_json::Tag<GpuPreference>) {
  return GPU_PREFERENCE;
}
constexpr const kv_json::EnumInfo& json_enum(kv_json::Tag<Units>) {
  return UNITS;
}
constexpr const kv_json::EnumInfo& json_enum(kv_json::Tag<Appearance>) {
  return APPEARANCE;
}

using brannox_ai::providers::DEFAULT_TIER;
inline constexpr std::string_view DEFAULT_FAB = "jlcpcb";

// The assistant back end and its connections belong to the assistant engine, which
// reads them; the settings keep them under their own names.
using brannox_ai::providers::AiProvider;
using brannox_ai::providers::BrannoxProvider;
using brannox_ai::providers::ByokConnection;
using brannox_ai::providers::CopilotProvider;
using brannox_ai::providers::LocalConnection;
using brannox_ai::providers::LocalServer;
using brannox_ai::providers::LOCAL_SERVER;
using brannox_ai::providers::LOCAL_SERVER_WORDS;
using brannox_ai::providers::json_enum;
using brannox_ai::providers::json_record;
using brannox_ai::providers::json_tagged;

struct Settings {
  AiProvider ai = BrannoxProvider{};
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::string tier{DEFAULT_TIER};
  std::vector<ByokConnection> byok;
  std::optional<LocalConnection> local;
  GpuPreference gpu = GpuPreference::high_performance;
  Appearance appearance = Appearance::light;
  Units units = Units::mm;
  std::string fab{DEFAULT_FAB};
  bool online_lookups = true;
  bool check_for_updates = true;

  friend bool operator==(const Settings&, const Settings&) = default;

  // The record that reading falls back to; the same as a value-initialised record.
  static Settings defaults() { return Settings{}; }

  // The record stored in `data_dir`/"settings.json", or the defaults when the file is
  // missing, too large or unreadable. Never fails and reports nothing.
  static Settings load(const std::filesystem::path& data_dir);

  // Changes the appearance of the held record and saves it; the held record changes only
  // once the file is written. Setting the held value again writes nothing.
  static std::expected<void, std::string> set_appearance(PoisonMutex<Settings>& held,
                                                         const std::filesystem::path& data_dir,
                                                         Appearance appearance);
};

inline constexpr std::string_view SETTINGS_FILE = "settings.json";

// Reads the text of a settings file by the per-key fallback rules; an error for the faults
// that discard the whole file (invalid JSON, a repeated key, text after the value, a
// "model" or "effort" that is neither a string nor null).
std::expected<Settings, std::string> read_settings(std::string_view text);
// The compact text of the record, keys in declared order.
std::string write_settings(const Settings& settings);
// Writes the whole record to `data_dir`/"settings.json"; the writer's error text on failure.
std::expected<void, std::string> save_settings(const std::filesystem::path& data_dir,
                                               const Settings& settings);

// Record tables, shared with the command readers of the settings commands.
const kv_json::RecordInfo& json_record(kv_json::Tag<Settings>);

}  // namespace korvane
