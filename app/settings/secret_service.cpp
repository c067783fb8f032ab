// The key store over the desktop's Secret Service (libsecret).
#include <libsecret/secret.h>
#include <string.h>

#include "platform/descriptors.hpp"

#include "settings/key_store.hpp"

namespace korvane {

namespace {

const SecretSchema SCHEMA = {"com.korvane.desktop.Credential",
                             SECRET_SCHEMA_NONE,
                             {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                              {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                             0,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr};

std::string take_error(GError* error) {
  std::string text =
      error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// GLib ends the whole program when it can't make the wake-up descriptor a synchronous
// call needs ("Creating pipes for GWakeup"), so a call is refused while the process is
// out of descriptors.
constexpr int SPARE_DESCRIPTORS = 4;
constexpr std::string_view OUT_OF_DESCRIPTORS =
    "the program has run out of open files for the moment";

class SecretServiceKeyStore final : public KeyStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view target) override {
    if (!descriptors_to_spare(SPARE_DESCRIPTORS)) return std::unexpected(std::string(OUT_OF_DESCRIPTORS));
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr) return std::unexpected(take_error(error));
    const std::string key(target);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(key.c_str()));
    // Without SECRET_SEARCH_UNLOCK: a locked item is never unlocked and nobody is asked.
    GList* items = secret_service_search_sync(service, &SCHEMA, attributes,
                                              SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (error != nullptr) return std::unexpected(take_error(error));
    std::expected<std::optional<std::string>, std::string> out = std::optional<std::string>{};
    if (items != nullptr) {
      SecretValue* value = secret_item_get_secret(SECRET_ITEM(items->data));
      if (value == nullptr) {
        out = std::unexpected(std::string("the entry is locked"));
      } else {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        out = std::optional<std::string>{std::string(bytes, length)};
        secret_value_unref(value);
      }
    }
    g_list_free_full(items, g_object_unref);
    return out;
  }

  std::expected<void, std::string> write(std::string_view target, std::string_view user,
                                         std::string_view secret) override {
    if (!descriptors_to_spare(SPARE_DESCRIPTORS)) return std::unexpected(std::string(OUT_OF_DESCRIPTORS));
    const std::string t(target), u(user);
    std::string s(secret);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        &SCHEMA, SECRET_COLLECTION_DEFAULT, t.c_str(), s.c_str(), nullptr, &error, "target",
        t.c_str(), "user", u.c_str(), nullptr);
    explicit_bzero(s.data(), s.size());
    if (!stored) return std::unexpected(take_error(error));
    return {};
  }

  std::expected<std::optional<std::string>, std::string> user_name(
      std::string_view target) override {
    if (!descriptors_to_spare(SPARE_DESCRIPTORS)) return std::unexpected(std::string(OUT_OF_DESCRIPTORS));
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr) return std::unexpected(take_error(error));
    const std::string key(target);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(key.c_str()));
    // The owner is an attribute: the secret itself is not loaded.
    GList* items = secret_service_search_sync(service, &SCHEMA, attributes, SECRET_SEARCH_NONE,
                                              nullptr, &error);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (error != nullptr) return std::unexpected(take_error(error));
    std::optional<std::string> out;
    if (items != nullptr) {
      GHashTable* found = secret_item_get_attributes(SECRET_ITEM(items->data));
      const auto* user =
          found != nullptr ? static_cast<const char*>(g_hash_table_lookup(found, "user")) : nullptr;
      out = std::string(user != nullptr ? user : "");
      if (found != nullptr) g_hash_table_unref(found);
    }
    g_list_free_full(items, g_object_unref);
    return out;
  }

  std::expected<void, std::string> remove(std::string_view target) override {
    if (!descriptors_to_spare(SPARE_DESCRIPTORS)) return std::unexpected(std::string(OUT_OF_DESCRIPTORS));
    const std::string t(target);
    GError* error = nullptr;
    // Nothing to remove is no failure.
    secret_password_clear_sync(&SCHEMA, nullptr, &error, "target", t.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(take_error(error));
    return {};
  }
};

}  // namespace

std::unique_ptr<KeyStore> secret_service_key_store() {
  return std::make_unique<SecretServiceKeyStore>();
}

}  // namespace korvane
