#include "library/catalog_keys.hpp"

#include "kv-catalog/catalog.hpp"
#include "kv-json/record.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"

namespace korvane {

namespace {
using kv_json::req;
constexpr kv_json::FieldInfo KEYS_FIELDS[] = {
    req<&Keys::app_id>("appId"),
    req<&Keys::access_key>("accessKey"),
    req<&Keys::secret_key>("secretKey"),
};
constexpr kv_json::RecordInfo KEYS{.expecting = "struct Keys", .fields = KEYS_FIELDS};
constexpr kv_json::FieldInfo SECRET_FIELDS[] = {
    req<&Secret::access_key>("accessKey"),
    req<&Secret::secret_key>("secretKey"),
};
constexpr kv_json::RecordInfo SECRET{.expecting = "struct Secret", .fields = SECRET_FIELDS};
}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<Keys>) {
  return KEYS;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<Secret>) {
  return SECRET;
}

void wipe_keys(kv_catalog::JlcpcbKeys& keys) noexcept {
  brannox_ai::account::wipe(keys.app_id);
  brannox_ai::account::wipe(keys.access_key);
  brannox_ai::account::wipe(keys.secret_key);
}

std::expected<void, std::string> store_jlcpcb_keys(KeyStore& store,
                                                   const kv_catalog::JlcpcbKeys& keys) {
  std::string blob;
  blob.reserve(keys.access_key.size() + keys.secret_key.size() + 64);
  {
    kv_json::CompactWriter w(blob);
    w.begin_object();
    w.key("accessKey");
    w.string(keys.access_key);
    w.key("secretKey");
    w.string(keys.secret_key);
    w.end_object();
  }
  auto written = store.write(JLCPCB_KEYS_TARGET, keys.app_id, blob);
  brannox_ai::account::wipe(blob);
  return written;
}

std::expected<std::optional<kv_catalog::JlcpcbKeys>, std::string> read_jlcpcb_keys(
    KeyStore& store) {
  auto blob = store.read(JLCPCB_KEYS_TARGET);
  if (!blob) return std::unexpected(std::string(KEYS_UNREADABLE));
  if (!*blob) return std::optional<kv_catalog::JlcpcbKeys>{};
  auto secret = kv_json::from_text<Secret>(**blob);
  brannox_ai::account::wipe(**blob);
  if (!secret) return std::unexpected(std::string(KEYS_UNREADABLE));
  kv_catalog::JlcpcbKeys keys;
  keys.access_key = std::move(secret->access_key);
  keys.secret_key = std::move(secret->secret_key);
  auto user = store.user_name(JLCPCB_KEYS_TARGET);
  if (!user) {
    wipe_keys(keys);
    return std::unexpected(std::move(user.error()));
  }
  if (*user) keys.app_id = std::move(**user);
  return std::optional<kv_catalog::JlcpcbKeys>(std::move(keys));
}

std::expected<void, std::string> apply_jlcpcb_keys(kv_catalog::Catalog& catalog, KeyStore& store,
                                                   std::optional<kv_catalog::JlcpcbKeys> keys,
                                                   bool online_lookups, bool forget) {
  if (keys) {
    if (auto stored = store_jlcpcb_keys(store, *keys); !stored) {
      wipe_keys(*keys);
      return stored;
    }
  } else {
    if (forget) {
      if (auto removed = store.remove(JLCPCB_KEYS_TARGET); !removed) return removed;
    }
    auto read = read_jlcpcb_keys(store);
    if (read && *read) keys = std::move(**read);
  }
  kv_catalog::CatalogChoices choices;
  choices.keys = keys;
  choices.online_lookups = online_lookups;
  if (keys) wipe_keys(*keys);
  (void)catalog.configure(std::move(choices));
  return {};
}

}  // namespace korvane
