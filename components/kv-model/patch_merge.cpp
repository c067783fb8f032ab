#include "kv-model/patch_merge.hpp"

#include <string>
#include <vector>

#include "kv-model/text.hpp"

namespace kv_model {

void add_error(ModelErrors& errors, std::string path, std::string_view message) {
  errors.errors.push_back(ModelError::make(std::move(path), message));
}

std::string entry_path(std::string_view path, std::optional<std::string_view> label,
                       std::size_t index) {
  if (!label) return index_path(path, index);
  std::string out(path);
  out += '[';
  out += *label;
  out += ']';
  return out;
}

void check_insert_before_keys(ModelErrors& errors, std::string_view path,
                              const std::map<std::string, std::string>& insert_before,
                              std::span<const std::string_view> allowed) {
  for (const auto& [list, id] : insert_before) {
    bool known = false;
    for (const std::string_view name : allowed) known = known || name == list;
    if (known) continue;
    add_error(errors, error_path_push(path, list),
              "new items can go before an item of " + quoted_list(allowed, "or"));
  }
}

const std::string* anchor_of(const std::map<std::string, std::string>& insert_before,
                             std::string_view list) {
  auto hit = insert_before.find(std::string(list));
  return hit == insert_before.end() ? nullptr : &hit->second;
}

std::string no_item_to_remove(std::string_view kind, std::string_view key, std::string_view hint) {
  std::string out = "there's no ";
  out += kind;
  out += " `";
  out += key;
  out += "` to remove";
  out += hint;
  return out;
}

std::string no_item_to_insert_before(std::string_view kind, std::string_view key) {
  std::string out = "there's no ";
  out += kind;
  out += " `";
  out += key;
  out += "` to insert before";
  return out;
}

std::string removed_and_edited(std::string_view key) {
  return "`" + std::string(key) + "` is removed and edited in one change";
}

std::string edited_twice(std::string_view key) {
  return "`" + std::string(key) + "` is edited twice in one change";
}

}  // namespace kv_model
