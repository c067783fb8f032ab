// Order queries.
#include "kv-fab/orders.hpp"

#include "kv-fabs/price.hpp"

namespace kv_fab {

std::uint32_t default_quantity(kv_fabs::ProcessRef process) {
  const kv_fabs::BoardPricing* pricing = process.board_pricing();
  if (pricing == nullptr) return 5;
  if (pricing->min_quantity) return *pricing->min_quantity;
  if (!pricing->quantities.empty()) return pricing->quantities.front();
  return 5;
}

OrderForm default_order() {
  const kv_fabs::ProcessRef process = kv_fabs::generic_process(2);
  OrderForm order;
  order.process = process.process->id;  // a process id is its profile key already
  order.options = kv_fabs::default_options(process);
  order.quantity = default_quantity(process);
  return order;
}

const kv_fabs::Service* chosen_service(const OrderForm& order, const kv_fabs::Profile& profile) {
  if (!order.assembly || !profile.assembly || !order.assembly->service) return nullptr;
  return kv_fabs::assembly_service(profile, *order.assembly->service);
}

bool fab_solders_through_hole(const OrderForm& order, const kv_fabs::Profile& profile) {
  if (!order.assembly || order.leave_through_hole) return false;
  if (!profile.assembly) return false;
  if (profile.assembly->services.empty()) return true;
  if (!order.assembly->service) return false;
  const kv_fabs::Service* service = kv_fabs::assembly_service(profile, *order.assembly->service);
  return service != nullptr && service->through_hole;
}

std::optional<kv_fabs::Stackup> order_stackup(kv_fabs::ProcessRef process, const OrderForm& order) {
  if (order.stackup) {
    for (const kv_fabs::Stackup* stackup : kv_fabs::stackups(process)) {
      if (stackup->id == *order.stackup) return *stackup;
    }
  }
  return kv_fabs::stackup_for(process, order.options);
}

}  // namespace kv_fab
