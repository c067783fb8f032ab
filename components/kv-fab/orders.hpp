// Questions the order's Parts ask of an order form and its house: the default
// order, how many boards, which assembly service, whether the house solders
// the through-hole parts, and the stack-up the boards are made with.
#pragma once

#include <cstdint>
#include <optional>

#include "kv-fab/order.hpp"
#include "kv-fabs/process.hpp"
#include "kv-fabs/profile.hpp"

namespace kv_fab {

// The process's board pricing's minimum quantity, else its first quantity,
// else 5 (also without board pricing).
std::uint32_t default_quantity(kv_fabs::ProcessRef process);

// The generic 2-layer process with its default options and quantity; no
// assembly, stencil, panel or stack-up.
OrderForm default_order();

// The service the order names in the profile, or none.
const kv_fabs::Service* chosen_service(const OrderForm& order, const kv_fabs::Profile& profile);

// Whether the house solders the order's through-hole parts: not when the order
// has no assembly or leaves them to the user, nor when the profile has no
// assembly section; yes when it lists no services; not when the order names
// none; else the named service's word (no when no service has that id).
bool fab_solders_through_hole(const OrderForm& order, const kv_fabs::Profile& profile);

// The stack-up the order names when the process lists it, else the process's
// stack-up for the order's options.
std::optional<kv_fabs::Stackup> order_stackup(kv_fabs::ProcessRef process, const OrderForm& order);

}  // namespace kv_fab
