// The order form as the front end sends it: which members may be left out, which refuse
// null, and the keys the form and its panel refuse.
#include <gtest/gtest.h>

#include "kv-fab/order.hpp"
#include "kv-json/record_io.hpp"

namespace {

const std::string ORDER_FORM_READER_OPTIONS =
    R"("options":{"thickness":1.6,"outerCopper":1,"innerCopper":0.5,"mask":"green","silk":"white","finish":"hasl-lead-free"})";

std::string order_form_reader_form(const std::string& more) {
  return R"({"process":"jlcpcb/2-layer",)" + ORDER_FORM_READER_OPTIONS + R"(,"quantity":5)" + more + "}";
}

std::string panel(const std::string& separation, const std::string& more = "") {
  return R"(,"panel":{"columns":2,"rows":1,"spacing":0,"rails":{"width":5,"sides":"all"},"separation":)" +
         separation + more + "}";
}

TEST(OrderFormReader, MembersAndRefusals) {
  const struct {
    std::string text;
    bool reads;
  } cases[] = {
      {order_form_reader_form(""), true},
      {order_form_reader_form(R"(,"stencil":true,"leaveThroughHole":true,"castellated":false)"), false},  // not a form key
      {order_form_reader_form(R"(,"stencil":null)"), false},
      {order_form_reader_form(R"(,"leaveThroughHole":null)"), false},
      {order_form_reader_form(R"(,"Stencil":true)"), false},
      {order_form_reader_form(R"(,"colour":"red")"), false},
      {order_form_reader_form(R"(,"assembly":null,"panel":null,"stackup":null)"), true},
      {order_form_reader_form(R"(,"assembly":{"sides":["top"],"service":null})"), true},
      {order_form_reader_form(panel(R"({"kind":"vScore"})")), true},
      {order_form_reader_form(panel(R"({"kind":"vScore","hole":1})")), true},
      {order_form_reader_form(panel(R"({"kind":"mouseBites","hole":0.5,"pitch":0.8,"tabWidth":5})")), true},
      {order_form_reader_form(panel(R"({"kind":"mouseBites","hole":0.5,"pitch":0.8})")), false},
      {order_form_reader_form(panel(R"({"kind":"mouseBites","hole":0.5,"pitch":0.8,"tabWidth":5,"x":1})")), false},
      {order_form_reader_form(panel(R"({"kind":"vScore"})", R"(,"Rows":1)")), false},
      {order_form_reader_form(panel(R"(["mouseBites",0.5,0.8,5])")), true},
      {order_form_reader_form(panel(R"(["vScore",1])")), false},
  };
  for (const auto& c : cases) {
    const auto read = kv_json::from_text<kv_fab::OrderForm>(c.text);
    EXPECT_EQ(read.has_value(), c.reads) << c.text;
  }
  const auto plain = kv_json::from_text<kv_fab::OrderForm>(order_form_reader_form("")).value();
  EXPECT_FALSE(plain.stencil);
  EXPECT_FALSE(plain.leave_through_hole);
  EXPECT_FALSE(plain.options.castellated);
  EXPECT_FALSE(plain.assembly || plain.panel || plain.stackup);
  const auto castellated = kv_json::from_text<kv_fab::OrderForm>(
      R"({"process":"p","options":{"thickness":1.6,"outerCopper":1,"innerCopper":0.5,"mask":"green","silk":"white","finish":"enig","castellated":null},"quantity":1})");
  EXPECT_FALSE(castellated.has_value());
}

}  // namespace
