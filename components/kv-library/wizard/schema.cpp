// The three forms of the draft schema. Nothing is cached: each call reads the
// constant text anew and hands the caller a value of its own.
#include "kv-library/wizard/schema.hpp"

#include <algorithm>
#include <cassert>
#include <string>
#include <utility>

#include "kv-json/parse.hpp"

namespace kv_library {
namespace {

constexpr std::string_view DEFS_PREFIX = "#/$defs/";

// The one-line stand-in of a compact field: items, type, enum, first sentence.
kv_json::Value summary_of(const kv_json::Value& field) {
  kv_json::Object out;
  const kv_json::Value* type = field.find("type");
  kv_json::Value t = type != nullptr ? *type : kv_json::Value("object");
  if (t.is_string() && t.string() == "array") {
    const kv_json::Value* items = field.find("items");
    const kv_json::Value* item_type = items != nullptr ? items->find("type") : nullptr;
    kv_json::Object item;
    item.insert("type", item_type != nullptr ? *item_type : kv_json::Value("object"));
    out.insert("items", kv_json::Value(std::move(item)));
  }
  out.insert("type", std::move(t));
  if (const kv_json::Value* e = field.find("enum")) out.insert("enum", *e);
  if (const kv_json::Value* d = field.find("description"); d != nullptr && d->is_string()) {
    const std::string& text = d->string();
    std::size_t stop = text.find(". ");
    out.insert("description",
               kv_json::Value(stop == std::string::npos ? text : text.substr(0, stop + 1)));
  }
  return kv_json::Value(std::move(out));
}

// The compact field that holds the path, with list positions left out.
std::optional<std::string_view> compact_field_of(std::string_view path) {
  std::string plain;
  bool in_brackets = false;
  for (char c : path) {
    if (c == '[') {
      in_brackets = true;
    } else if (c == ']') {
      in_brackets = false;
    } else if (!in_brackets) {
      plain += c;
    }
  }
  for (std::string_view field : compact_draft_fields) {
    if (plain.size() < field.size() || plain.compare(0, field.size(), field) != 0) continue;
    if (plain.size() == field.size() || plain[field.size()] == '.') return field;
  }
  return std::nullopt;
}

}  // namespace

kv_json::Value* schema_at_path(kv_json::Value& schema, std::string_view path) {
  kv_json::Value* at = &schema;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = path.find('.', start);
    std::string_view segment =
        path.substr(start, dot == std::string_view::npos ? path.npos : dot - start);
    if (const kv_json::Value* type = at->find("type");
        type != nullptr && type->is_string() && type->string() == "array") {
      at = at->find("items");
      if (at == nullptr) return nullptr;
    }
    at = at->find("properties");
    if (at == nullptr) return nullptr;
    at = at->find(segment);
    if (at == nullptr) return nullptr;
    if (dot == std::string_view::npos) return at;
    start = dot + 1;
  }
}

void inline_schema_refs(kv_json::Value& value, const kv_json::Value& definitions) {
  if (kv_json::Array* items = value.if_array()) {
    for (kv_json::Value& item : *items) inline_schema_refs(item, definitions);
    return;
  }
  kv_json::Object* object = value.if_object();
  if (object == nullptr) return;
  if (std::optional<kv_json::Value> ref = object->shift_remove("$ref"); ref && ref->is_string()) {
    std::string_view name = ref->string();
    while (name.starts_with(DEFS_PREFIX)) name.remove_prefix(DEFS_PREFIX.size());
    const kv_json::Value* def = definitions.find(name);
    if (def != nullptr && def->is_object()) {
      for (const kv_json::Member& m : def->object()) {
        if (!object->contains(m.key)) object->insert(m.key, m.value);
      }
    }
  }
  for (std::size_t i = 0; i < object->size(); ++i) {
    inline_schema_refs(object->value_at(i), definitions);
  }
}

kv_json::Value without_nulls(kv_json::Value value) {
  if (kv_json::Array* items = value.if_array()) {
    for (kv_json::Value& item : *items) item = without_nulls(std::move(item));
    return value;
  }
  const kv_json::Object* object = value.if_object();
  if (object == nullptr) return value;
  kv_json::Object out;
  for (std::size_t i = 0; i < object->size(); ++i) {
    const kv_json::Member& m = object->at(i);
    if (m.value.is_null()) continue;
    out.insert_new(m.key, without_nulls(std::move(value.object().value_at(i))));
  }
  return kv_json::Value(std::move(out));
}

kv_json::Value part_draft_schema() {
  auto parsed = kv_json::parse_json_value(part_draft_schema_text());
  assert(parsed && "the draft schema is JSON");
  kv_json::Value value = parsed ? std::move(*parsed) : kv_json::Value(kv_json::Object{});
  kv_json::Value definitions;
  if (kv_json::Object* object = value.if_object()) {
    object->shift_remove("$schema");
    object->shift_remove("title");
    if (auto defs = object->shift_remove("$defs")) definitions = std::move(*defs);
  }
  inline_schema_refs(value, definitions);
  return value;
}

kv_json::Value part_draft_tool_schema() {
  kv_json::Value schema = part_draft_schema();
  for (std::string_view path : compact_draft_fields) {
    kv_json::Value* field = schema_at_path(schema, path);
    if (field == nullptr) continue;
    *field = summary_of(*field);
  }
  return schema;
}

std::optional<kv_json::Value> part_draft_field_schema(std::string_view path) {
  std::optional<std::string_view> field = compact_field_of(path);
  if (!field) return std::nullopt;
  kv_json::Value schema = part_draft_schema();
  kv_json::Value* found = schema_at_path(schema, *field);
  if (found == nullptr) return std::nullopt;
  return std::move(*found);
}

std::optional<kv_json::Value> draft_schema_piece(std::string_view path) {
  const std::string_view top = path.substr(0, std::min(path.find('.'), path.find('[')));
  if (top.empty()) return std::nullopt;
  kv_json::Value schema = part_draft_schema();
  kv_json::Value* properties = schema.find("properties");
  kv_json::Value* piece = properties != nullptr ? properties->find(top) : nullptr;
  if (piece == nullptr) return std::nullopt;
  return std::move(*piece);
}

}  // namespace kv_library
