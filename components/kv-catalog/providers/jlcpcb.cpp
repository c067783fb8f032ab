#include "kv-catalog/providers/jlcpcb.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <string.h>

#include <limits>
#include <random>

#include "kv-catalog/attributes.hpp"
#include "kv-catalog/lcsc.hpp"
#include "kv-json/escape.hpp"
#include "kv-json/value.hpp"
#include "kv-model/text.hpp"

namespace kv_catalog {

namespace {

using kv_json::Value;

void wipe(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

std::string trimmed(std::string_view text) { return std::string(kv_model::trim_white_space(text)); }

// Scalar values of a UTF-8 text.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080 to U+009F.
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

const Value* member(const Value& object, std::string_view key) {
  return object.is_object() ? object.find(key) : nullptr;
}

std::optional<std::int64_t> integer_code(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_i64()) return v->as_i64();
  if (v->is_u64() && v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(v->as_u64());
  }
  return std::nullopt;
}

std::string rejected_text(std::int64_t status) {
  return "JLCPCB rejected the API keys (" + std::to_string(status) +
         "); check the App ID, Access Key and Secret Key in Settings › Libraries, and that "
         "JLCPCB has approved your Parts API access";
}

}  // namespace

bool JlcpcbKeys::is_complete() const {
  return !kv_model::trim_white_space(app_id).empty() &&
         !kv_model::trim_white_space(access_key).empty() &&
         !kv_model::trim_white_space(secret_key).empty();
}

std::expected<JlcpcbKeys, std::string> check_jlcpcb_keys(const JlcpcbKeys& entered) {
  JlcpcbKeys keys{trimmed(entered.app_id), trimmed(entered.access_key), trimmed(entered.secret_key)};
  std::string refusal;
  if (!keys.is_complete()) {
    refusal = "The JLCPCB Parts API needs all three of App ID, Access Key and Secret Key.";
  } else {
    for (const std::string* k : {&keys.app_id, &keys.access_key, &keys.secret_key}) {
      if (scalar_count(*k) > 256 || has_control(*k)) {
        refusal =
            "Those don't look like JLCPCB Parts API keys: each is one line of at most 256 "
            "characters.";
      }
    }
  }
  if (refusal.empty()) return keys;
  wipe(keys.secret_key);
  return std::unexpected(std::move(refusal));
}

std::string jlcpcb_authorization(const JlcpcbKeys& keys, std::string_view method,
                                 std::string_view path, std::int64_t timestamp,
                                 std::string_view nonce, std::string_view body) {
  const std::string stamp = std::to_string(timestamp);
  std::string text;
  text.reserve(method.size() + path.size() + stamp.size() + nonce.size() + body.size() + 5);
  for (std::string_view line : {method, path, std::string_view(stamp), nonce, body}) {
    text += line;
    text += '\n';
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  HMAC(EVP_sha256(), keys.secret_key.data(), static_cast<int>(keys.secret_key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &mac_size);
  char signature[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(signature), mac,
                                      static_cast<int>(mac_size));
  explicit_bzero(mac, sizeof mac);
  std::string out = "JOP appid=\"" + keys.app_id + "\",accesskey=\"" + keys.access_key +
                    "\",nonce=\"" + std::string(nonce) + "\",timestamp=\"" + stamp +
                    "\",signature=\"" + std::string(signature, static_cast<std::size_t>(written)) +
                    "\"";
  return out;
}

std::string random_nonce() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // The OS's source, should OpenSSL's be unavailable.
    std::random_device device;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += HEX[b >> 4];
    out += HEX[b & 0x0F];
  }
  return out;
}

namespace {

// A string value that is not blank, trimmed.
std::optional<std::string> text_of(const Value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  std::string t = trimmed(v->string());
  if (t.empty()) return std::nullopt;
  return t;
}

// The members a component reads, found in one pass over its (distinct) keys.
struct ComponentMembers {
  const Value* code = nullptr;
  const Value* model = nullptr;
  const Value* manufacturer = nullptr;
  const Value* brand = nullptr;
  const Value* description = nullptr;
  const Value* specification = nullptr;
  const Value* first_type = nullptr;
  const Value* second_type = nullptr;
  const Value* library_type = nullptr;
  const Value* links[3] = {nullptr, nullptr, nullptr};
  const Value* joints = nullptr;
  const Value* stock = nullptr;
  const Value* prices = nullptr;
  const Value* parameters = nullptr;

  explicit ComponentMembers(const kv_json::Object& object) {
    struct Slot {
      std::string_view key;
      const Value* ComponentMembers::*slot;
    };
    static constexpr Slot SLOTS[] = {
        {"componentCode", &ComponentMembers::code},
        {"componentModel", &ComponentMembers::model},
        {"manufacturer", &ComponentMembers::manufacturer},
        {"componentBrandEn", &ComponentMembers::brand},
        {"description", &ComponentMembers::description},
        {"componentSpecification", &ComponentMembers::specification},
        {"firstTypeName", &ComponentMembers::first_type},
        {"secondTypeName", &ComponentMembers::second_type},
        {"libraryType", &ComponentMembers::library_type},
        {"solderJointCount", &ComponentMembers::joints},
        {"stockCount", &ComponentMembers::stock},
        {"priceRanges", &ComponentMembers::prices},
        {"parameters", &ComponentMembers::parameters},
    };
    static constexpr std::string_view LINKS[] = {"datasheetUrl", "dataManualUrl",
                                                 "dataManualOfficialLink"};
    for (const kv_json::Member& m : object) {
      const std::string_view key = m.key;
      bool placed = false;
      for (const Slot& s : SLOTS) {
        if (s.key == key) {
          this->*s.slot = &m.value;
          placed = true;
          break;
        }
      }
      if (placed) continue;
      for (std::size_t i = 0; i < 3; ++i) {
        if (LINKS[i] == key) links[i] = &m.value;
      }
    }
  }
};

std::optional<JlcClass> class_word(const Value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  std::string word = trimmed(v->string());
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (word == "base" || word == "basic") return JlcClass::basic;
  if (word == "preferred") return JlcClass::preferred;
  if (word == "expand" || word == "extended") return JlcClass::extended;
  return std::nullopt;
}

std::optional<CatalogPart> read_component(TimeMs checked_at, const Value& element,
                                          ValueReadings* readings) {
  if (!element.is_object()) return std::nullopt;
  const ComponentMembers m(element.object());
  if (m.code == nullptr || !m.code->is_string()) return std::nullopt;
  const std::string code_text = trimmed(m.code->string());
  if (code_text.empty()) return std::nullopt;
  auto lcsc = normalize_lcsc(code_text);
  if (!lcsc) return std::nullopt;
  CatalogPart part = CatalogPart::make(std::move(*lcsc), JLCPCB_PROVIDER.id, checked_at);
  part.mpn = text_of(m.model).value_or("");
  part.manufacturer = text_of(m.manufacturer);
  if (!part.manufacturer) part.manufacturer = text_of(m.brand);
  part.description = text_of(m.description).value_or("");
  part.package = text_of(m.specification);
  part.category = text_of(m.first_type);
  part.subcategory = text_of(m.second_type);
  part.jlc = class_word(m.library_type);
  for (const Value* v : m.links) {
    auto link = text_of(v);
    if (link && (link->starts_with("https://") || link->starts_with("http://"))) {
      part.datasheet = std::move(link);
      break;
    }
  }
  if (const Value* j = m.joints;
      j != nullptr && j->is_u64() && j->as_u64() >= 1 &&
      j->as_u64() <= std::numeric_limits<std::uint32_t>::max()) {
    part.joints = static_cast<std::uint32_t>(j->as_u64());
  }
  if (const Value* s = m.stock; s != nullptr && s->is_u64()) {
    part.stock = s->as_u64();
  }
  if (const Value* p = m.prices; p != nullptr && p->is_array()) {
    part.prices = read_price_breaks(p->array());
    sort_price_breaks(part.prices);
  }
  if (const Value* list = m.parameters; list != nullptr && list->is_array()) {
    for (const Value& entry : list->array()) {
      const Value* name = member(entry, "parameterName");
      const Value* value = member(entry, "parameterValue");
      if (name == nullptr || value == nullptr || !name->is_string() || !value->is_string()) continue;
      auto [it, inserted] = part.attributes.try_emplace(name->string(), value->string());
      if (inserted) continue;
      std::string_view stored = it->second;
      bool known = false;
      for (std::size_t start = 0;;) {
        const std::size_t comma = stored.find(", ", start);
        if (stored.substr(start, comma - start) == value->string()) known = true;
        if (comma == std::string_view::npos || known) break;
        start = comma + 2;
      }
      if (!known) it->second += ", " + value->string();
    }
  }
  part.params = params_from_attributes(part.passive_class(), part.description, part.attributes,
                                       readings);
  return part;
}

}  // namespace

std::optional<CatalogPart> read_jlcpcb_component(TimeMs checked_at, const Value& element) {
  return read_component(checked_at, element, nullptr);
}

PartsResult read_jlcpcb_answer(const WebClient& client, std::string_view url,
                               const HttpResponse& answer) {
  if (answer.status == 401 || answer.status == 403) {
    return std::unexpected(ProviderError::rejected(rejected_text(answer.status)));
  }
  if (answer.status < 200 || answer.status > 299) {
    return std::unexpected(ProviderError::failed("JLCPCB's Parts API answered HTTP " +
                                                 std::to_string(answer.status)));
  }
  const TimeMs checked_at = client.clock.now_ms();
  auto parsed = parse_answer(answer.body, "JLCPCB's answer");
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const Value& root = *parsed;
  const Value* message_value = member(root, "message");
  if (message_value == nullptr) message_value = member(root, "msg");
  const std::string message =
      message_value != nullptr && message_value->is_string() ? message_value->string() : "";
  const Value* flag = member(root, "success");
  if (flag == nullptr) flag = member(root, "successful");
  const bool success = flag == nullptr || !flag->is_bool() || flag->as_bool();
  const auto code = integer_code(member(root, "code"));
  if (!code) return std::unexpected(ProviderError::bad_answer("it has no `code`"));
  if (*code == 200 && success) {
    const Value* data = member(root, "data");
    if (data != nullptr && data->is_object()) data = data->find("componentDetailResponseVOList");
    std::vector<CatalogPart> parts;
    if (data != nullptr && data->is_array()) {
      parts.reserve(data->array().size());
      ValueReadings readings;
      for (const Value& element : data->array()) {
        if (auto part = read_component(checked_at, element, &readings)) {
          parts.push_back(std::move(*part));
        }
      }
    }
    return parts;
  }
  if (*code == 401 || *code == 403) return std::unexpected(ProviderError::rejected(rejected_text(*code)));
  if (*code == 429) return std::unexpected(ProviderError::rate_limited(client.slow_down_url(url)));
  std::string text = "JLCPCB's Parts API said " + std::to_string(*code);
  if (!message.empty()) text += ": " + message;
  return std::unexpected(ProviderError::failed(std::move(text)));
}

JlcpcbProvider::JlcpcbProvider(std::string_view base_address, JlcpcbKeys keys)
    : keys_(std::move(keys)) {
  while (base_address.ends_with('/')) base_address.remove_suffix(1);
  base_ = std::string(base_address);
}

JlcpcbProvider::~JlcpcbProvider() { wipe(keys_.secret_key); }

PartsResult JlcpcbProvider::lookup(const WebClient& client, std::span<const std::string> lcsc) const {
  std::string body = "{\"componentCodes\":[";
  for (std::size_t i = 0; i < lcsc.size(); ++i) {
    if (i > 0) body += ',';
    kv_json::append_quoted(body, lcsc[i]);
  }
  body += "]}";
  const std::string url = base_ + std::string(JLCPCB_LOOKUP_PATH);
  // Signed once: a retried send repeats this nonce and timestamp.
  HttpRequest request{.url = url,
                      .headers = {{"Content-Type", "application/json"},
                                  {"Accept", "application/json"},
                                  {"Authorization",
                                   jlcpcb_authorization(keys_, "POST", JLCPCB_LOOKUP_PATH,
                                                        unix_seconds(client.clock.now_ms()),
                                                        random_nonce(), body)}},
                      .body = std::move(body),
                      .post = true};
  auto answer = client.fetch(request);
  wipe(request.headers[2].value);
  if (!answer) return std::unexpected(ProviderError::from(answer.error()));
  return read_jlcpcb_answer(client, url, *answer);
}

}  // namespace kv_catalog
