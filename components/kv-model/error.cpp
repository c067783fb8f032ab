#include "kv-model/error.hpp"

#include <array>
#include <string>
#include <unordered_map>

#include "kv-json/escape.hpp"
#include "kv-json/parse.hpp"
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
  std::unordered_map<std::string_view, std::size_t> counts;
  counts.reserve(ids.size());
  for (const auto& id : ids) {
    if (id) ++counts[*id];
  }
  std::vector<std::optional<std::string_view>> labels(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] && is_usable_item_label(*ids[i]) && counts[*ids[i]] == 1) labels[i] = ids[i];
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

std::string reader_error_with_path(const ErrorPath& path, std::string_view message) {
  if (path.empty()) return std::string(message);
  std::string out;
  out += PATH_MARK;
  out += '[';
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += ',';
    if (const auto* key = std::get_if<std::string>(&path[i])) {
      kv_json::append_quoted(out, *key);
    } else {
      out += std::to_string(std::get<std::uint64_t>(path[i]));
    }
  }
  out += ']';
  out += PATH_MARK;
  out += message;
  return out;
}

std::string nested_reader_error(const ErrorPath& prefix, const ErrorPath& inner_path,
                                std::string_view inner_message) {
  ErrorPath path = prefix;
  path.insert(path.end(), inner_path.begin(), inner_path.end());
  if (auto split = split_path_message(inner_message)) {
    path.insert(path.end(), split->steps.begin(), split->steps.end());
    return reader_error_with_path(path, split->message);
  }
  return reader_error_with_path(path, inner_message);
}

std::optional<SplitMessage> split_path_message(std::string_view text) {
  if (text.empty() || text[0] != PATH_MARK) return std::nullopt;
  std::size_t second = text.find(PATH_MARK, 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto parsed = kv_json::parse_json_value(text.substr(1, second - 1));
  if (!parsed || !parsed->is_array()) return std::nullopt;
  SplitMessage split;
  for (const auto& element : parsed->array()) {
    if (element.is_string()) {
      split.steps.emplace_back(element.string());
    } else if (element.is_u64()) {
      split.steps.emplace_back(element.as_u64());
    } else if (element.is_number()) {
      // A position written with a sign, a fraction or an exponent names nothing usable.
      split.steps.emplace_back(std::uint64_t{0});
    } else {
      split.steps.emplace_back(kv_json::to_compact(element));
    }
  }
  split.message = std::string(text.substr(second + 1));
  return split;
}

ModelErrors model_error_from_reader(const ErrorPath& reader_path, std::string_view reader_message,
                                    const kv_json::Value& document) {
  ErrorPath steps = reader_path;
  std::string message(reader_message);
  if (auto split = split_path_message(reader_message)) {
    steps.insert(steps.end(), split->steps.begin(), split->steps.end());
    message = std::move(split->message);
  }
  std::string path;
  const kv_json::Value* node = &document;
  for (const auto& step : steps) {
    if (const auto* key = std::get_if<std::string>(&step)) {
      path = error_path_push(path, *key);
      node = (node && node->is_object()) ? node->object().find(*key) : nullptr;
      continue;
    }
    std::uint64_t index = std::get<std::uint64_t>(step);
    std::optional<std::string_view> label;
    if (node && node->is_array()) {
      auto keys = item_keys(*node);
      if (index < keys.size()) label = keys[index];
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

}  // namespace kv_model
