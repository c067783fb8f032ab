#include "kv-catalog/providers/jlcsearch.hpp"

#include <cmath>

#include "kv-catalog/lcsc.hpp"
#include "kv-catalog/list_rules.hpp"
#include "kv-json/number.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/value.hpp"
#include "kv-model/text.hpp"

namespace kv_catalog {

namespace {

using kv_json::Value;
using Pairs = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string> text_member(const Value& entry, std::string_view key) {
  const Value* v = entry.find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const std::string_view t = kv_model::trim_white_space(v->string());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<bool> flag_member(const Value& entry, std::string_view key) {
  const Value* v = entry.find(key);
  if (v == nullptr || !v->is_bool()) return std::nullopt;
  return v->as_bool();
}

std::vector<PriceBreak> one_price(const Value* v) {
  if (v == nullptr || !v->is_number()) return {};
  const double p = v->number_as_f64();
  if (!usable_price(p)) return {};
  return {PriceBreak{1, p}};
}

std::string lcsc_text(const Value& v) {
  if (v.is_string()) return v.string();
  if (v.is_u64()) return std::to_string(v.as_u64());
  if (v.is_i64()) return std::to_string(v.as_i64());
  if (v.is_f64()) return kv_model::plain_decimal(v.as_f64());
  return {};
}

}  // namespace

std::string form_urlencode(std::span<const std::pair<std::string, std::string>> pairs) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  const auto encode = [&](std::string_view text) {
    for (char c : text) {
      const auto b = static_cast<unsigned char>(c);
      if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
          b == '*' || b == '-' || b == '.' || b == '_') {
        out += c;
      } else if (b == ' ') {
        out += '+';
      } else {
        out += '%';
        out += HEX[b >> 4];
        out += HEX[b & 0x0F];
      }
    }
  };
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += '&';
    encode(pairs[i].first);
    out += '=';
    encode(pairs[i].second);
  }
  return out;
}

std::optional<CatalogPart> parse_jlcsearch_part(const Value& entry, TimeMs checked_at) {
  if (!entry.is_object()) return std::nullopt;
  const Value* code = entry.find("lcsc");
  if (code == nullptr || !(code->is_string() || code->is_number())) return std::nullopt;
  auto lcsc = normalize_lcsc(lcsc_text(*code));
  if (!lcsc) return std::nullopt;
  CatalogPart part = CatalogPart::make(std::move(*lcsc), JLCSEARCH_PROVIDER.id, checked_at);
  part.mpn = text_member(entry, "mfr").value_or("");
  part.package = text_member(entry, "package");
  part.description = text_member(entry, "description").value_or("");
  part.category = text_member(entry, "category");
  part.subcategory = text_member(entry, "subcategory");
  if (const Value* s = entry.find("stock"); s != nullptr && s->is_u64()) part.stock = s->as_u64();
  if (auto at = text_member(entry, "stock_checked_at")) part.stock_checked_at = parse_utc_time(*at);
  const Value* price = entry.find("price");
  if (price != nullptr && price->is_number()) {
    part.prices = one_price(price);
  } else if (price != nullptr && price->is_string()) {
    part.prices = parse_price_breaks(price->string());
  } else {
    part.prices = one_price(entry.find("price1"));
  }
  const auto basic = flag_member(entry, "is_basic");
  const auto preferred = flag_member(entry, "is_preferred");
  if (basic == true) {
    part.jlc = JlcClass::basic;
  } else if (preferred == true) {
    part.jlc = JlcClass::preferred;
  } else if (basic == false && preferred == false) {
    part.jlc = JlcClass::extended;
  }
  if (auto text = text_member(entry, "attributes")) {
    if (auto inner = kv_json::parse_json_value(*text); inner && inner->is_object()) {
      for (const kv_json::Member& m : inner->object()) {
        if (m.value.is_string()) part.attributes.insert_or_assign(m.key, m.value.string());
      }
    }
  }
  part.derive_params();
  return part;
}

PartsResult read_jlcsearch_answer(const HttpResponse& answer, std::string_view list,
                                  TimeMs checked_at) {
  if (answer.status == 400) {
    std::string reason = "it rejected the search";
    if (auto body = kv_json::parse_json_value(answer.body); body && body->is_object()) {
      if (const Value* m = body->find("message"); m != nullptr && m->is_string()) reason = m->string();
    }
    return std::unexpected(ProviderError::failed("jlcsearch can't search for that: " + reason));
  }
  if (answer.status != 200) {
    return std::unexpected(
        ProviderError::failed("jlcsearch answered HTTP " + std::to_string(answer.status)));
  }
  auto parsed = parse_answer(answer.body, "jlcsearch's answer");
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  std::vector<CatalogPart> parts;
  const Value* entries = parsed->is_object() ? parsed->find(list) : nullptr;
  if (entries == nullptr || !entries->is_array()) return parts;
  for (const Value& entry : entries->array()) {
    if (auto part = parse_jlcsearch_part(entry, checked_at)) parts.push_back(std::move(*part));
  }
  return parts;
}

JlcSearch::JlcSearch(std::string_view base_address) {
  while (base_address.ends_with('/')) base_address.remove_suffix(1);
  base_ = std::string(base_address);
}

PartsResult JlcSearch::get(const WebClient& client, std::string_view path,
                           std::span<const std::pair<std::string, std::string>> pairs,
                           std::string_view list) const {
  HttpRequest request{.url = base_ + std::string(path) + "?" + form_urlencode(pairs),
                      .headers = {{"Accept", "application/json"}}};
  auto answer = client.fetch(request);
  if (!answer) return std::unexpected(ProviderError::from(answer.error()));
  return read_jlcsearch_answer(*answer, list, client.clock.now_ms());
}

PartsResult JlcSearch::lookup(const WebClient& client, std::span<const std::string> lcsc) const {
  std::vector<CatalogPart> out;
  for (const std::string& number : lcsc) {
    const Pairs pairs{{"search", number}};
    auto found = get(client, "/components/list.json", pairs, "components");
    if (!found) return found;
    keep_code_matches(*found, number, out);
  }
  return out;
}

PartsResult JlcSearch::search(const WebClient& client, const Search& search) const {
  Pairs pairs{{"search", std::string(kv_model::trim_white_space(search.text))}};
  if (search.package) {
    const std::string_view package = kv_model::trim_white_space(*search.package);
    if (!package.empty()) pairs.emplace_back("package", std::string(package));
  }
  return get(client, "/components/list.json", pairs, "components");
}

PartsResult JlcSearch::find_passives(const WebClient& client, const PassiveQuery& query) const {
  std::string_view path;
  std::string_view list;
  Pairs pairs;
  switch (query.cls) {
    case PassiveClass::resistor:
    case PassiveClass::capacitor:
      if (!query.has_value) return std::unexpected(ProviderError::unsupported());
      path = query.cls == PassiveClass::resistor ? "/resistors/list.json" : "/capacitors/list.json";
      list = query.cls == PassiveClass::resistor ? "resistors" : "capacitors";
      pairs.emplace_back(query.cls == PassiveClass::resistor ? "resistance" : "capacitance",
                         kv_model::plain_decimal(query.number));
      break;
    case PassiveClass::led:
      if (!query.color) return std::unexpected(ProviderError::unsupported());
      path = "/leds/list.json";
      list = "leds";
      pairs.emplace_back("color", *query.color);
      break;
    default:
      return std::unexpected(ProviderError::unsupported());
  }
  if (query.package) pairs.emplace_back("package", *query.package);
  auto found = get(client, path, pairs, list);
  if (!found) return found;
  if (query.cls != PassiveClass::led) {
    const char* category = query.cls == PassiveClass::resistor ? "Resistors" : "Capacitors";
    for (CatalogPart& part : *found) {
      if (part.category) continue;
      part.category = category;
      part.derive_params();
    }
    return found;
  }
  for (const CatalogPart& part : *found) {
    if (part.passive_class() == PassiveClass::led && part.params.color == *query.color) return found;
  }
  std::string colour = *query.color == "ir" ? "infrared" : *query.color == "uv" ? "UV" : *query.color;
  for (char& c : colour) {
    if (c == '-') c = ' ';
  }
  Pairs fallback{{"search", colour + " LED"}};
  if (query.package) fallback.emplace_back("package", *query.package);
  auto more = get(client, "/components/list.json", fallback, "components");
  if (!more) return more;
  for (CatalogPart& part : *more) found->push_back(std::move(part));
  return found;
}

}  // namespace kv_catalog
