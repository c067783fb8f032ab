// Order queries against the built-in profiles and copies changed to show each
// rule.
#include <gtest/gtest.h>

#include <string>

#include "kv-fab/orders.hpp"

namespace kv_fab {
namespace {

TEST(Orders, DefaultQuantityAndOrder) {
  EXPECT_EQ(default_quantity(*kv_fabs::find_process("oshpark/2-layer")), 3u);  // minQuantity
  EXPECT_EQ(default_quantity(*kv_fabs::find_process("jlcpcb/2-layer")), 5u);   // first quantity
  EXPECT_EQ(default_quantity(*kv_fabs::find_process("generic/2-layer")), 5u);  // no pricing
  kv_fabs::Profile jlc = *kv_fabs::find_profile("jlcpcb");
  const kv_fabs::ProcessRef ref{&jlc, &jlc.processes[1]};
  ASSERT_TRUE(jlc.pricing.has_value());
  kv_fabs::BoardPricing& pricing = jlc.pricing->boards[1];
  ASSERT_EQ(ref.board_pricing(), &pricing);
  pricing.quantities = {};
  EXPECT_EQ(default_quantity(ref), 5u);
  pricing.quantities = {10, 20};
  EXPECT_EQ(default_quantity(ref), 10u);
  pricing.min_quantity = 2;
  EXPECT_EQ(default_quantity(ref), 2u);

  const OrderForm order = default_order();
  EXPECT_EQ(order.process, "generic/2-layer");
  EXPECT_EQ(order.options, kv_fabs::default_options(kv_fabs::generic_process(2)));
  EXPECT_EQ(order.quantity, 5u);
  EXPECT_FALSE(order.assembly || order.panel || order.stackup || order.stencil ||
               order.leave_through_hole);
  ASSERT_TRUE(kv_fabs::find_process(order.process).has_value());
}

TEST(Orders, ThroughHoleSoldering) {
  const kv_fabs::Profile& jlc = *kv_fabs::find_profile("jlcpcb");
  kv_fabs::Profile no_th = jlc;
  no_th.assembly->services[1].through_hole = false;
  kv_fabs::Profile no_section = jlc;
  no_section.assembly.reset();
  // The generic house assembles with no services of its own to choose.
  const kv_fabs::Profile& no_services = *kv_fabs::find_profile("generic");
  ASSERT_TRUE(no_services.assembly && no_services.assembly->services.empty());

  OrderForm bare = default_order();
  OrderForm standard = bare;
  standard.assembly = AssemblyForm{{kv_fabs::Side::Top}, "standard"};
  OrderForm left = standard;
  left.leave_through_hole = true;
  OrderForm unnamed = standard;
  unnamed.assembly->service.reset();
  OrderForm unknown = standard;
  unknown.assembly->service = "premium";

  const struct {
    const char* what;
    const OrderForm& order;
    const kv_fabs::Profile& profile;
    bool solders;
  } cases[] = {
      {"no assembly", bare, jlc, false},
      {"left to the user", left, jlc, false},
      {"no assembly section", standard, no_section, false},
      {"no services listed", unnamed, no_services, true},
      {"no service named", unnamed, jlc, false},
      {"the named service solders them", standard, jlc, true},
      {"the named service doesn't", standard, no_th, false},
      {"no service of that id", unknown, jlc, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fab_solders_through_hole(c.order, c.profile), c.solders) << c.what;
  }
  EXPECT_EQ(chosen_service(standard, jlc), &jlc.assembly->services[1]);
  EXPECT_EQ(chosen_service(unknown, jlc), nullptr);
  EXPECT_EQ(chosen_service(unnamed, jlc), nullptr);
  EXPECT_EQ(chosen_service(bare, jlc), nullptr);
}

TEST(Orders, Stackup) {
  const kv_fabs::ProcessRef four = *kv_fabs::find_process("jlcpcb/4-layer-impedance");
  OrderForm order = default_order();
  order.options = kv_fabs::default_options(four);
  const auto fallback = kv_fabs::stackup_for(four, order.options);
  order.stackup = "JLC04161H-3313";
  const auto named = order_stackup(four, order);
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->id, "JLC04161H-3313");
  // An id the process doesn't list falls back to the options' stack-up.
  order.stackup = "jlc-2l-1.6";
  EXPECT_EQ(order_stackup(four, order), fallback);
  order.stackup.reset();
  EXPECT_EQ(order_stackup(four, order), fallback);
}

}  // namespace
}  // namespace kv_fab
