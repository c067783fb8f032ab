#pragma once

// A project's order history, "orders.json" in its folder: the packages saved for it,
// newest first, at most 50, written compactly. Reading never fails: damage shrinks
// the list, and the next save rewrites the file from what could be read.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fab/order.hpp"
#include "kv-json/record.hpp"

namespace korvane::order {

inline constexpr std::string_view ORDERS_FILE = "orders.json";
inline constexpr std::uint64_t ORDERS_MAX_BYTES = 8'000'000;
inline constexpr std::size_t ORDERS_KEPT = 50;

// The estimate shown when the package was saved. JSON: "total", "currency", "checked"
// (null when the prices weren't checked), "complete" (false when left out). The array
// form takes total and currency, then checked and complete when given.
struct SavedEstimate {
  double total = 0;
  std::string currency;
  std::optional<std::string> checked;
  bool complete = false;
  bool operator==(const SavedEstimate&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<SavedEstimate>);

// One saved package. JSON keys in this order: "time", "revision", "fab", "fabName",
// "process", "processName", "form", "estimate", "path", "folder", "files". Keys this
// version doesn't know are skipped, in the order and in its estimate.
struct SavedOrder {
  std::string time;
  std::optional<std::uint64_t> revision;  // always written; an older file may leave it out
  std::string fab;
  std::string fab_name;
  std::string process;
  std::string process_name;
  kv_fab::OrderForm form;
  std::optional<SavedEstimate> estimate;  // null when the page showed none
  std::string path;
  std::string folder;
  std::vector<std::string> files;
  bool operator==(const SavedOrder&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<SavedOrder>);

// The orders of the text: empty unless it is a JSON array; the entries that don't
// read as a saved order are left out, the rest keep their order.
std::vector<SavedOrder> parse_orders(std::string_view text);
// The file's orders; a missing, unreadable or larger file reads as none.
std::vector<SavedOrder> read_orders(const std::filesystem::path& path);
// The list as the file holds it: compact, newest first.
std::string orders_text(const std::vector<SavedOrder>& orders);
// The order put first and the oldest beyond 50 dropped, the file replaced atomically.
// The caller holds the project's history lock around it.
std::expected<void, std::string> save_order(const std::filesystem::path& path, SavedOrder order);

}  // namespace korvane::order
