#include "kv-model/error.hpp"

#include <array>
#include <iterator>
#include <string>
#include <unordered_map>

#include "kv-json/escape.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/keys.hpp"

namespace kv_model {
namespace {

constexpr char PATH_MARK = '\x01';
constexpr std::size_t SHOWN_ERRORS = 20;

bool is_identifier_key(std::string_view key) {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  for (char c : key) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  bool changed = false;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
    changed = true;
  }
  if (!changed) return;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

// The reader's words for the model's plain kinds, in the model's words.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> REWRITES{{
    {"expected f64", "expected a number"},
    {"expected u32", "expected a whole number"},
    {"expected u8", "expected a whole number"},
    {"expected u16", "expected a whole number"},
    {"expected u64", "expected a whole number"},
    {"expected i32", "expected a whole number"},
    {"expected usize", "expected a whole number"},
    {"expected a sequence", "expected a list"},
    {"expected a map", "expected an object"},
    {"expected an array of length 2", "expected a list of two values"},
    {"invalid type: sequence", "invalid type: list"},
    {"invalid type: map", "invalid type: object"},
}};

std::string reword(std::string message) {
  for (const auto& [from, to] : REWRITES) replace_all(message, from, to);
  constexpr std::string_view STRUCT = "expected struct ";
  if (auto cut = message.find(STRUCT); cut != std::string::npos) {
    message.resize(cut);
    message += "expected an object";
  }
  return message;
}

}  // namespace

ModelError ModelError::make(std::string path, std::string_view message) {
  return ModelError{std::move(path), end_sentence(message)};
}

ModelErrors ModelErrors::single(std::string path, std::string_view message) {
  return ModelErrors{{ModelError::make(std::move(path), message)}};
}

std::string end_sentence(std::string_view message) {
  std::string out(message);
  if (out.empty() || (out.back() != '.' && out.back() != '!' && out.back() != '?')) out += '.';
  return out;
}

std::string error_path_push(std::string_view parent, std::string_view key) {
  std::string out(parent);
  if (is_identifier_key(key)) {
    if (!out.empty()) out += '.';
    out += key;
  } else {
    out += '[';
    kv_json::append_quoted(out, key);
    out += ']';
  }
  return out;
}

std::vector<std::optional<std::string_view>> item_labels(
    std::span<const std::optional<std::string_view>> ids) {
  // Only usable ids can become labels, so only they are counted; each id's count is
  // found once and kept (the map's nodes stay where they are).
  std::unordered_map<std::string_view, std::size_t> counts;
  counts.reserve(ids.size());
  std::vector<const std::size_t*> count_of(ids.size(), nullptr);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!ids[i] || !is_usable_item_label(*ids[i])) continue;
    std::size_t& count = counts[*ids[i]];
    ++count;
    count_of[i] = &count;
  }
  std::vector<std::optional<std::string_view>> labels(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (count_of[i] && *count_of[i] == 1) labels[i] = ids[i];
  }
  return labels;
}

std::vector<std::optional<std::string_view>> json_item_ids(const kv_json::Value& array) {
  std::vector<std::optional<std::string_view>> ids;
  if (!array.is_array()) return ids;
  const auto& items = array.array();
  ids.reserve(items.size());
  for (const auto& item : items) {
    std::optional<std::string_view> id;
    if (item.is_object()) {
      const auto& object = item.object();
      if (const auto* value = object.find("id")) {
        if (value->is_string()) id = value->string();
      } else if (const auto* name = object.find("name")) {
        if (name->is_string()) id = name->string();
      }
    }
    ids.push_back(id);
  }
  return ids;
}

std::vector<std::optional<std::string_view>> item_keys(const kv_json::Value& array) {
  auto ids = json_item_ids(array);
  return item_labels(ids);
}

PathKeys error_path_keys(std::span<const kv_json::ErrorPathSegment> segments) {
  PathKeys keys;
  for (const auto& segment : segments) {
    switch (segment.kind) {
      case kv_json::ErrorPathSegment::Kind::Index:
        keys.emplace_back(IndexKey{segment.index});
        break;
      case kv_json::ErrorPathSegment::Kind::Key:
      case kv_json::ErrorPathSegment::Kind::VariantName:
        keys.emplace_back(NameKey{segment.text});
        break;
      case kv_json::ErrorPathSegment::Kind::Unknown:
        break;
    }
  }
  return keys;
}

std::vector<kv_json::Value> path_keys_to_json(PathKeys keys) {
  std::vector<kv_json::Value> values;
  values.reserve(keys.size());
  for (auto& key : keys) {
    if (auto* name = std::get_if<NameKey>(&key)) {
      values.emplace_back(std::move(*name));
    } else {
      values.emplace_back(std::get<IndexKey>(key));
    }
  }
  return values;
}

std::string error_with_path(PathKeys keys, std::string_view message) {
  if (keys.empty()) return std::string(message);
  std::string out;
  out += PATH_MARK;
  out += kv_json::to_compact(kv_json::Value(path_keys_to_json(std::move(keys))));
  out += PATH_MARK;
  out += message;
  return out;
}

std::string nested_read_error(PathKeys leading, kv_json::PathReadError failure) {
  PathKeys keys = std::move(leading);
  PathKeys recorded = error_path_keys(failure.path.segments);
  keys.insert(keys.end(), std::make_move_iterator(recorded.begin()),
              std::make_move_iterator(recorded.end()));
  if (auto split = split_embedded_path(failure.error.message)) {
    keys.insert(keys.end(), std::make_move_iterator(split->keys.begin()),
                std::make_move_iterator(split->keys.end()));
    return error_with_path(std::move(keys), split->message);
  }
  return error_with_path(std::move(keys), failure.error.message);
}

std::optional<EmbeddedPath> split_embedded_path(std::string_view text) {
  if (text.empty() || text[0] != PATH_MARK) return std::nullopt;
  std::size_t second = text.find(PATH_MARK, 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto parsed = kv_json::parse_json_value(text.substr(1, second - 1));
  if (!parsed || !parsed->is_array()) return std::nullopt;
  EmbeddedPath split;
  for (const auto& element : parsed->array()) {
    if (element.is_string()) {
      split.keys.emplace_back(NameKey{element.string()});
    } else if (element.is_u64()) {
      split.keys.emplace_back(IndexKey{element.as_u64()});
    } else if (element.is_number()) {
      // A position written with a sign, a fraction or an exponent names nothing usable.
      split.keys.emplace_back(IndexKey{0});
    } else {
      split.keys.emplace_back(NameKey{kv_json::to_compact(element)});
    }
  }
  split.message = std::string(text.substr(second + 1));
  return split;
}

ModelErrors model_error_from_read(const kv_json::PathReadError& failure,
                                  const kv_json::Value& document) {
  PathKeys keys = error_path_keys(failure.path.segments);
  std::string message = failure.error.message;
  if (auto split = split_embedded_path(message)) {
    keys.insert(keys.end(), std::make_move_iterator(split->keys.begin()),
                std::make_move_iterator(split->keys.end()));
    message = std::move(split->message);
  }
  std::string path;
  const kv_json::Value* node = &document;
  for (const auto& key : keys) {
    if (const auto* name = std::get_if<NameKey>(&key)) {
      path = error_path_push(path, *name);
      node = (node && node->is_object()) ? node->object().find(*name) : nullptr;
      continue;
    }
    IndexKey index = std::get<IndexKey>(key);
    std::optional<std::string_view> label;
    if (node && node->is_array()) {
      auto labels = item_keys(*node);
      if (index < labels.size()) label = labels[index];
    }
    path += '[';
    path += label ? std::string(*label) : std::to_string(index);
    path += ']';
    node = (node && node->is_array() && index < node->array().size()) ? &node->array()[index]
                                                                      : nullptr;
  }
  return ModelErrors::single(std::move(path), reword(std::move(message)));
}

std::string to_string(const ModelError& error) {
  if (error.path.empty()) return error.message;
  return "`" + error.path + "`: " + error.message;
}

std::string to_string(const ModelErrors& list) {
  std::string out;
  std::size_t shown = 0;
  for (const auto& error : list.errors) {
    if (shown == SHOWN_ERRORS) break;
    if (shown > 0) out += '\n';
    out += to_string(error);
    ++shown;
  }
  if (list.errors.size() > SHOWN_ERRORS) {
    out += "\n\u2026and " + std::to_string(list.errors.size() - SHOWN_ERRORS) + " more.";
  }
  return out;
}

std::string index_path(std::string_view parent, std::size_t index) {
  std::string out(parent);
  out += '[';
  out += std::to_string(index);
  out += ']';
  return out;
}

}  // namespace kv_model
