#include "order/history.hpp"

#include <utility>

#include "kv-json/codec.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "store/files.hpp"

namespace korvane::order {

namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr FieldInfo ESTIMATE_FIELDS[] = {
    req<&SavedEstimate::total>("total"),
    req<&SavedEstimate::currency>("currency"),
    opt<&SavedEstimate::checked>("checked").always_written(),
    dflt<&SavedEstimate::complete>("complete"),
};

constexpr FieldInfo ORDER_FIELDS[] = {
    req<&SavedOrder::time>("time"),
    opt<&SavedOrder::revision>("revision").always_written(),
    req<&SavedOrder::fab>("fab"),
    req<&SavedOrder::fab_name>("fabName"),
    req<&SavedOrder::process>("process"),
    req<&SavedOrder::process_name>("processName"),
    req<&SavedOrder::form>("form"),
    opt<&SavedOrder::estimate>("estimate").always_written(),
    req<&SavedOrder::path>("path"),
    req<&SavedOrder::folder>("folder"),
    req<&SavedOrder::files>("files"),
};

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<SavedEstimate>) {
  // A later version may add members; an older one still lists the order.
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct SavedEstimate",
                                            .fields = ESTIMATE_FIELDS,
                                            .unknown = kv_json::UnknownKeys::Skip};
  return INFO;
}

const kv_json::RecordInfo& json_record(kv_json::Tag<SavedOrder>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct SavedOrder",
                                            .fields = ORDER_FIELDS,
                                            .unknown = kv_json::UnknownKeys::Skip};
  return INFO;
}

std::vector<SavedOrder> parse_orders(std::string_view text) {
  std::vector<SavedOrder> out;
  auto parsed = kv_json::parse_json_value(text);
  if (!parsed || !parsed->is_array()) return out;
  out.reserve(parsed->array().size());
  for (const kv_json::Value& entry : parsed->array()) {
    auto order = kv_json::from_value<SavedOrder>(entry);
    if (order) out.push_back(std::move(*order));
  }
  return out;
}

std::vector<SavedOrder> read_orders(const std::filesystem::path& path) {
  auto text = read_file_capped(path, ORDERS_MAX_BYTES);
  if (!text) return {};
  return parse_orders(*text);
}

std::string orders_text(const std::vector<SavedOrder>& orders) {
  return kv_json::to_json_text(orders);
}

std::expected<void, std::string> save_order(const std::filesystem::path& path, SavedOrder order) {
  std::vector<SavedOrder> orders = read_orders(path);
  orders.insert(orders.begin(), std::move(order));
  if (orders.size() > ORDERS_KEPT) orders.resize(ORDERS_KEPT);
  return write_file_atomic(path, orders_text(orders));
}

}  // namespace korvane::order
