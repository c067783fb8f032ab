// The project's order history on disk and the packages kept in memory: damage shrinks
// the list, 50 are kept newest first, and two saves of one project keep both orders.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "kv-json/record_io.hpp"
#include "order/frame.hpp"
#include "order/history.hpp"
#include "order/orders.hpp"
#include "temp_dir.hpp"

namespace {

using namespace korvane::order;
using korvane::testing::TempDir;

SavedOrder saved(std::string time) {
  SavedOrder o;
  o.time = std::move(time);
  o.revision = 3;
  o.fab = "jlcpcb";
  o.fab_name = "JLCPCB";
  o.process = "jlcpcb/2-layer";
  o.process_name = "2-layer";
  o.form.process = "jlcpcb/2-layer";
  o.form.options = kv_fabs::Options{1.6, 1, 0.5, "green", "white", "hasl-lead-free", false};
  o.form.quantity = 5;
  o.estimate = SavedEstimate{12.5, "USD", std::nullopt, true};
  o.path = "/tmp/board.zip";
  o.folder = "/tmp";
  o.files = {"board.zip", "board-bom.csv"};
  return o;
}

void order_history_write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(OrderHistory, NewestFirstAndFiftyKept) {
  TempDir dir;
  const auto path = dir.path() / ORDERS_FILE;
  EXPECT_TRUE(read_orders(path).empty());
  for (int i = 1; i <= 51; ++i) ASSERT_TRUE(save_order(path, saved("t" + std::to_string(i))));
  const auto orders = read_orders(path);
  ASSERT_EQ(orders.size(), 50u);
  EXPECT_EQ(orders.front().time, "t51");
  EXPECT_EQ(orders.back().time, "t2");
  EXPECT_EQ(orders.front(), saved("t51"));
  // Compact: no white space outside the strings.
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, orders_text(orders));
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(OrderHistory, DamageShrinksTheList) {
  const std::string good = kv_json::to_json_text(saved("good"));
  std::string no_time = good;
  no_time.replace(no_time.find("\"time\""), 13, "\"when\":\"good\"");
  std::string extra = good;
  extra.insert(1, R"("later":{"x":1},)");
  std::string estimate_extra = good;
  estimate_extra.insert(estimate_extra.find("\"total\""), R"("tax":1,)");
  std::string form_extra = good;
  form_extra.insert(form_extra.find("\"process\":\"jlcpcb/2-layer\",\"options\""), R"("colour":1,)");
  SavedOrder without = saved("none");
  without.estimate.reset();
  const std::string null_estimate = kv_json::to_json_text(without);
  // The array form: the members in their order.
  const std::string array_form =
      R"(["t",3,"jlcpcb","JLCPCB","jlcpcb/2-layer","2-layer",)" +
      kv_json::to_json_text(saved("t").form) + R"(,[12.5,"USD",null,true],"/tmp/a.zip","/tmp",["a.zip"]])";
  const struct {
    std::string text;
    std::size_t kept;
  } cases[] = {
      {"[" + null_estimate + "," + array_form + "]", 2},
      {"[" + good + "]", 1},
      {"[" + good + ",{\"time\":1}," + no_time + ",7]", 1},
      {"[" + extra + "," + estimate_extra + "]", 2},  // unknown keys of the order and estimate
      {"[" + form_extra + "]", 0},                    // the form refuses its unknown keys
      {"{\"orders\":[" + good + "]}", 0},
      {"[" + good, 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_orders(c.text).size(), c.kept) << c.text.substr(0, 80);
  }

  TempDir dir;
  const auto path = dir.path() / ORDERS_FILE;
  order_history_write(path, "[" + good + ",{\"time\":1}]");
  ASSERT_TRUE(save_order(path, saved("new")));
  const auto orders = read_orders(path);
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0].time, "new");
  EXPECT_EQ(orders[1].time, "good");

  // One byte over the cap reads as none, padding and all.
  std::string big = "[" + good + "]";
  big.append(ORDERS_MAX_BYTES + 1 - big.size(), ' ');
  order_history_write(path, big);
  EXPECT_TRUE(read_orders(path).empty());
  big.pop_back();
  order_history_write(path, big);
  EXPECT_EQ(read_orders(path).size(), 1u);
}

// The read-change-write of one project's history under its lock, as saving does.
void save_locked(Orders& orders, const std::filesystem::path& path, std::string time) {
  auto lock = orders.history_lock("project");
  std::lock_guard held(*lock);
  ASSERT_TRUE(save_order(path, saved(std::move(time))));
}

TEST(OrderHistory, SavesOfOneProjectUnderItsLockKeepEveryOrder) {
  TempDir dir;
  const auto path = dir.path() / ORDERS_FILE;
  Orders orders;
  EXPECT_EQ(orders.history_lock("project"), orders.history_lock("project"));
  EXPECT_NE(orders.history_lock("project"), orders.history_lock("other"));
  std::vector<std::thread> savers;
  for (int t = 0; t < 4; ++t) {
    savers.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) save_locked(orders, path, std::to_string(t) + "-" + std::to_string(i));
    });
  }
  for (auto& s : savers) s.join();
  EXPECT_EQ(read_orders(path).size(), 40u);
}

TEST(OrderPackages, ThreeNewestKeptUnderTokens) {
  Orders orders;
  std::vector<std::string> tokens;
  for (int i = 0; i < 4; ++i) {
    auto kept = std::make_shared<KeptPackage>();
    kept->project_id = std::to_string(i);
    tokens.push_back(orders.put(kept));
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"package-1", "package-2", "package-3", "package-4"}));
  EXPECT_EQ(orders.get("package-1").error(), PACKAGE_NOT_KEPT);
  EXPECT_EQ(orders.get("package-9").error(), PACKAGE_NOT_KEPT);
  for (int i = 1; i < 4; ++i) {
    auto got = orders.get(tokens[i]);
    ASSERT_TRUE(got) << tokens[i];
    EXPECT_EQ((*got)->project_id, std::to_string(i));
  }
  orders.add_saved("/a/b/board.zip");
  EXPECT_TRUE(orders.was_saved("/a//b/board.zip"));
  EXPECT_FALSE(orders.was_saved("/a/b/board2.zip"));
}

TEST(OrderFrame, LocalStampAndProjectIds) {
  const std::time_t at = 1'772'600'767;  // 2026-03-04T05:06:07Z
  const std::pair<long, const char*> stamps[] = {
      {0, "2026-03-04T05:06:07+00:00"},
      {3600, "2026-03-04T06:06:07+01:00"},
      {-(3 * 3600 + 30 * 60), "2026-03-04T01:36:07-03:30"},
      {14 * 3600, "2026-03-04T19:06:07+14:00"},
      {-12 * 3600, "2026-03-03T17:06:07-12:00"},
      {14 * 3600 + 60, "2026-03-04T05:06:07+00:00"},
      {-12 * 3600 - 60, "2026-03-04T05:06:07+00:00"},
  };
  for (const auto& [offset, text] : stamps) EXPECT_EQ(local_timestamp(at, offset), text) << offset;
  EXPECT_EQ(local_timestamp().size(), 25u);

  const std::pair<const char*, bool> ids[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"0f8fad5bd9cb469fa16570867728950e", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e0", false},
      {"0f8fad5g-d9cb-469f-a165-70867728950e", false},
      {"", false},
  };
  for (const auto& [id, guid] : ids) EXPECT_EQ(package_project_id(id).has_value(), guid) << id;
}

TEST(OrderFrame, ProcessFoundTrimmedAndQuantityLimit) {
  kv_fab::OrderForm form;
  form.options = kv_fabs::Options{1.6, 1, 0.5, "green", "white", "hasl-lead-free", false};
  const struct {
    const char* process;
    std::uint32_t quantity;
    const char* error;  // none: accepted
  } cases[] = {
      {"jlcpcb/2-layer", 100'000, nullptr},
      {"  jlcpcb/2-layer\t", 0, nullptr},
      {"jlcpcb/2-layer", 100'001, "Order at most 100,000 boards at a time."},
      {" nowhere/2-layer ", 1, "Korvane doesn't know the process ` nowhere/2-layer `."},
      {"jlcpcb", 1, "Korvane doesn't know the process `jlcpcb`."},
  };
  for (const auto& c : cases) {
    form.process = c.process;
    form.quantity = c.quantity;
    auto order = fab_order(form, "stamp");
    if (c.error == nullptr) {
      ASSERT_TRUE(order) << c.process << ": " << order.error();
      EXPECT_EQ(order->process.process->id, "jlcpcb/2-layer");
      EXPECT_EQ(order->created, "stamp");
      EXPECT_EQ(order->form, form);
    } else {
      EXPECT_EQ(order.error(), c.error) << c.process;
    }
  }
}

}  // namespace
