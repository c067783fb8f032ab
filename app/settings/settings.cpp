#include "settings/settings.hpp"

#include <stdexcept>
#include <utility>

#include "kv-json/record_io.hpp"
#include "kv-model/text.hpp"
#include "store/documents.hpp"

namespace korvane {
namespace {

using kv_json::Buffered;
using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::Kind;
using kv_json::Link;
using kv_json::opt;
using kv_json::ReadStatus;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::Sink;
using kv_json::Source;
using kv_json::UnknownKeys;

bool is_tier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// A tier that is no word of letters, digits, "-" and "_" (1 to 40 of them, blanks around
// allowed) falls back to the default; a good one is kept in lower case.
struct TierCodec {
  using type = std::string;
  static ReadStatus read(std::string& out, Source& src, const Link& link) {
    auto held = kv_json::buffer_value(src, link);
    if (!held) return std::unexpected(std::move(held.error()));
    out = std::string(DEFAULT_TIER);
    if (held->kind != Kind::String) return {};
    const std::string_view tier = kv_model::trim_white_space(held->text);
    if (tier.empty() || tier.size() > 40) return {};
    std::string lower;
    lower.reserve(tier.size());
    for (char c : tier) {
      if (!is_tier_char(c)) return {};
      lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    out = std::move(lower);
    return {};
  }
  static void write(const std::string& in, Sink& sink) { sink.string(in); }
};

inline constexpr std::string_view FABS[] = {"jlcpcb", "pcbway", "oshpark", "generic"};

// Only the four board houses' exact names are kept.
struct FabCodec {
  using type = std::string;
  static ReadStatus read(std::string& out, Source& src, const Link& link) {
    auto held = kv_json::buffer_value(src, link);
    if (!held) return std::unexpected(std::move(held.error()));
    out = std::string(DEFAULT_FAB);
    if (held->kind != Kind::String) return {};
    for (std::string_view fab : FABS) {
      if (held->text == fab) out = held->text;
    }
    return {};
  }
  static void write(const std::string& in, Sink& sink) { sink.string(in); }
};

// A flag that reads as true unless it is a boolean false.
struct LenientTrue {
  using type = bool;
  static ReadStatus read(bool& out, Source& src, const Link& link) {
    auto held = kv_json::buffer_value(src, link);
    if (!held) return std::unexpected(std::move(held.error()));
    out = held->kind == Kind::Bool ? held->flag : true;
    return {};
  }
  static void write(const bool& in, Sink& sink) { sink.boolean(in); }
};

template <class E>
using LenientEnum = kv_json::Lenient<kv_json::Codec<E>>;

// Every key falls back on its own, except "model" and "effort", whose wrong type fails the
// whole read; a key given twice fails it too (the text route refuses the repetition).
const FieldInfo SETTINGS_FIELDS[] = {
    dflt<&Settings::ai, kv_json::Lenient<kv_json::Codec<AiProvider>>>("ai"),
    opt<&Settings::model>("model").always_written(),
    opt<&Settings::effort>("effort").always_written(),
    dflt<&Settings::tier, TierCodec>("tier"),
    dflt<&Settings::byok, kv_json::LenientList<kv_json::Codec<ByokConnection>>>("byok"),
    dflt<&Settings::local, kv_json::Lenient<kv_json::Codec<std::optional<LocalConnection>>>>(
        "local"),
    dflt<&Settings::gpu, LenientEnum<GpuPreference>>("gpu"),
    dflt<&Settings::appearance, LenientEnum<Appearance>>("appearance"),
    dflt<&Settings::units, LenientEnum<Units>>("units"),
    dflt<&Settings::fab, FabCodec>("fab"),
    dflt<&Settings::online_lookups, LenientTrue>("onlineLookups"),
    dflt<&Settings::check_for_updates, LenientTrue>("checkForUpdates"),
};
const RecordInfo SETTINGS{.expecting = "struct Settings",
                          .fields = SETTINGS_FIELDS,
                          .unknown = UnknownKeys::Skip,
                          .array_form = true};

}  // namespace

const RecordInfo& json_record(kv_json::Tag<Settings>) {
  return SETTINGS;
}

std::expected<Settings, std::string> read_settings(std::string_view text) {
  auto settings = kv_json::from_text<Settings>(text);
  if (!settings) return std::unexpected(settings.error().text());
  return std::move(*settings);
}

std::string write_settings(const Settings& settings) {
  return kv_json::to_json_text(settings);
}

std::expected<void, std::string> save_settings(const std::filesystem::path& data_dir,
                                               const Settings& settings) {
  return write_document_bytes(data_dir / SETTINGS_FILE, write_settings(settings));
}

Settings Settings::load(const std::filesystem::path& data_dir) {
  auto bytes = read_document_bytes(data_dir / SETTINGS_FILE);
  if (!bytes) return defaults();
  auto settings = read_settings(*bytes);
  if (!settings) return defaults();
  return std::move(*settings);
}

std::expected<void, std::string> Settings::set_appearance(PoisonMutex<Settings>& held,
                                                          const std::filesystem::path& data_dir,
                                                          Appearance appearance) {
  auto settings = held.lock();
  // A holder that failed may have left the record half changed; saving it could write
  // that to the file.
  if (settings.was_poisoned()) throw std::runtime_error("the settings lock was poisoned");
  if (settings->appearance == appearance) return {};
  Settings changed = *settings;
  changed.appearance = appearance;
  if (auto saved = save_settings(data_dir, changed); !saved) return saved;
  *settings = std::move(changed);
  return {};
}

}  // namespace korvane
