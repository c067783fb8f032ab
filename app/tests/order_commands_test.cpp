// The order commands as the front end calls them over loopback, on the README example
// board: checks made before any build, the frame's sentences, price breaks against the
// estimate called directly, the package kept under tokens and checked by outside
// programs, and the order history.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "commands/settings.hpp"
#include "example_design.hpp"
#include "exports/outputs.hpp"
#include "kv-fab/order_estimate.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "order/commands.hpp"
#include "order/frame.hpp"
#include "order/history.hpp"
#include "order/orders.hpp"
#include "order/package_summary.hpp"
#include "order/replies.hpp"
#include "desktop/projects.hpp"
#include "program_fixture.hpp"
#include "temp_dir.hpp"

namespace {

using korvane::testing::example_text;
using korvane::testing::InProcessProgram;

constexpr std::string_view ORDER_COMMANDS_OPTIONS =
    R"({"thickness":1.6,"outerCopper":1,"innerCopper":0.5,"mask":"green","silk":"white","finish":"hasl-lead-free"})";

std::string form(std::string_view process, int quantity, std::string_view more = "") {
  return R"({"process":")" + std::string(process) + R"(","options":)" + std::string(ORDER_COMMANDS_OPTIONS) +
         R"(,"quantity":)" + std::to_string(quantity) + std::string(more) + "}";
}

std::string order_commands_sentence_json(std::string_view sentence) {
  return "\"" + std::string(sentence) + "\"";
}

struct OrderProgram : InProcessProgram {
  std::unique_ptr<korvane::testing::HttpClient> page;
  OrderProgram() {
    korvane::order::register_order_commands(shell.dispatcher);
    page = connect();
  }
  std::string create() const {
    return kv_json::parse_json_value(invoke(*page, "create_project").body)->find("id")->string();
  }
  std::string example() const {
    const std::string id = create();
    auto committed = invoke(*page, "commit_edit",
                            R"({"id":")" + id + R"(","epoch":0,"design":)" + example_text() +
                                R"(,"label":"Example"})");
    EXPECT_EQ(committed.status, 200) << committed.body.substr(0, 300);
    return id;
  }
  korvane::testing::HttpReply call(const std::string& command, const std::string& id,
                          const std::string& rest) const {
    return invoke(*page, command,
                  R"({"id":")" + id + R"(","source":{"kind":"revision"})" + rest + "}");
  }
  // The build the commands work on, through the same cache.
  std::shared_ptr<const korvane::DesignBuild> build(const std::string& id) const {
    auto outputs = shell.app->states().get<korvane::exports::Outputs>();
    return outputs->builds.get(korvane::build_key(id, current_revision(id)));
  }
  std::optional<std::string> current_revision(const std::string& id) const {
    korvane::StoreLock store(*desktop);
    return store->read_project(id)->current_revision();
  }
};

TEST(OrderCommands, QuantitiesCheckedBeforeAnyBuild) {
  OrderProgram program;
  auto outputs = program.shell.app->states().get<korvane::exports::Outputs>();
  const std::string many = "[1,1,1,1,1,1,1,1,1,1,1,1,1]";
  const std::pair<std::string, const char*> cases[] = {
      {"[]", "Ask for 1 to 12 quantities."},
      {many, "Ask for 1 to 12 quantities."},
      {"[5,0]", "Each quantity is 1 to 100,000 boards."},
      {"[100001,0]", "Each quantity is 1 to 100,000 boards."},
  };
  // A project that doesn't exist: the check stops the command before the store is asked.
  const std::string nobody = "00000000-0000-4000-8000-000000000000";
  for (const auto& [quantities, sentence] : cases) {
    auto reply = program.call("order_price_breaks", nobody,
                              R"(,"order":)" + form("jlcpcb/2-layer", 5) +
                                  R"(,"quantities":)" + quantities);
    EXPECT_EQ(reply.status, 400) << quantities;
    EXPECT_EQ(reply.body, order_commands_sentence_json(sentence)) << quantities;
  }
  EXPECT_EQ(outputs->builds.size(), 0u);
  auto twelve = program.call("order_price_breaks", nobody,
                             R"(,"order":)" + form("jlcpcb/2-layer", 5) +
                                 R"(,"quantities":[1,1,1,1,1,1,1,1,1,1,1,100000])");
  // Twelve quantities pass the check; the missing project answers then.
  EXPECT_EQ(twelve.status, 400);
  EXPECT_EQ(twelve.body.find("quantit"), std::string::npos) << twelve.body;
}

TEST(OrderCommands, FrameSentences) {
  OrderProgram program;
  const std::string id = program.example();
  const std::string empty = program.create();
  const std::string unknown = "Korvane doesn't know the process ` nowhere/2-layer `.";
  const struct {
    const char* command;
    std::string project;
    std::string rest;
    std::string sentence;
  } cases[] = {
      {"order_estimate", id, R"(,"order":)" + form(" nowhere/2-layer ", 5), unknown},
      {"order_readiness", id, R"(,"order":)" + form(" nowhere/2-layer ", 5), unknown},
      {"build_package", id, R"(,"order":)" + form(" nowhere/2-layer ", 5), unknown},
      {"order_price_breaks", id,
       R"(,"order":)" + form("jlcpcb/2-layer", 100001) + R"(,"quantities":[1])",
       std::string(korvane::order::TOO_MANY_BOARDS)},
      {"order_estimate", empty, R"(,"order":)" + form("jlcpcb/2-layer", 5),
       std::string(korvane::NO_BOARD_YET)},
      {"order_options", empty, "", std::string(korvane::NO_BOARD_YET)},
  };
  for (const auto& c : cases) {
    auto reply = program.call(c.command, c.project, c.rest);
    EXPECT_EQ(reply.status, 400) << c.command << " " << reply.body;
    EXPECT_EQ(reply.body, order_commands_sentence_json(c.sentence)) << c.command;
  }
  // Spaces around a known key are ignored.
  auto spaced = program.call("order_estimate", id, R"(,"order":)" + form(" jlcpcb/2-layer\\t", 5));
  EXPECT_EQ(spaced.status, 200) << spaced.body;
  auto missing = program.call("order_estimate", id, "");
  EXPECT_TRUE(missing.body.starts_with("\"invalid args `order`")) << missing.body;
}

TEST(OrderCommands, PriceBreaksMatchTheEstimate) {
  OrderProgram program;
  const std::string id = program.example();
  const std::string panel =
      R"(,"panel":{"columns":2,"rows":3,"spacing":0,"rails":{"width":5,"sides":"topBottom"},"separation":{"kind":"vScore"}})";
  for (const std::string& more : {std::string(), panel}) {
    auto reply = program.call("order_price_breaks", id,
                              R"(,"order":)" + form("jlcpcb/2-layer", 5, more) +
                                  R"(,"quantities":[10,1,10,30],"operation":"breaks")");
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto build = program.build(id);
    ASSERT_TRUE(build);
    auto view = korvane::order::board_view(build);
    ASSERT_TRUE(view) << view.error();
    auto order = *korvane::order::fab_order(
        *kv_json::from_text<kv_fab::OrderForm>(form("jlcpcb/2-layer", 5, more)), std::nullopt);
    const std::uint32_t per_panel = more.empty() ? 1 : 6;
    korvane::order::PriceBreaks expected;
    expected.assembled = false;
    for (std::uint32_t q : {10u, 1u, 10u, 30u}) {
      kv_fab::OrderForm f = order.form;
      f.quantity = q;
      const auto estimates = kv_fab::estimate_order_cost(view->input, f, order.process, std::nullopt);
      expected.currency = estimates.currency;
      ASSERT_TRUE(estimates.board.estimate) << *estimates.board.unavailable;
      korvane::order::PriceBreakRow row;
      row.quantity = q;
      row.priced = estimates.board.estimate->quantity;
      row.boards = row.priced * per_panel;
      row.bare = estimates.board.estimate->total;
      row.complete = estimates.complete;
      expected.rows.push_back(row);
    }
    EXPECT_EQ(reply.body, kv_json::to_json_text(expected));
  }
}

TEST(OrderCommands, EstimateReadinessAndOptions) {
  OrderProgram program;
  const std::string id = program.example();
  auto estimate = program.call("order_estimate", id, R"(,"order":)" + form("jlcpcb/2-layer", 5));
  ASSERT_EQ(estimate.status, 200) << estimate.body;
  const auto reply = kv_json::parse_json_value(estimate.body).value();
  EXPECT_TRUE(reply.find("assembly")->is_null());
  EXPECT_TRUE(reply.find("parts")->is_null());
  EXPECT_TRUE(reply.find("sources")->array().empty());
  EXPECT_TRUE(reply.find("partFees")->array().empty());
  EXPECT_TRUE(reply.find("onlineLookups")->as_bool());
  EXPECT_FALSE(reply.find("cancelled")->as_bool());

  auto readiness = program.call("order_readiness", id, R"(,"order":)" + form("jlcpcb/2-layer", 5));
  ASSERT_EQ(readiness.status, 200) << readiness.body;
  EXPECT_GE(kv_json::parse_json_value(readiness.body)->array().size(), 7u);

  auto options = program.call("order_options", id, "");
  ASSERT_EQ(options.status, 200) << options.body;
  EXPECT_EQ(kv_json::parse_json_value(options.body)->find("layers")->number_as_f64(), 2);
}

std::string order_commands_slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each Gerber unpacked from the archive is read by gerbv, which exports it again with its
// draws and flashes; gerbv may only complain of the attribute statements it doesn't know.
// A layer without objects is left out: gerbv takes it for an RS-274D or unknown file.
void expect_gerbers_open_in_gerbv(const std::vector<kv_fab::PackageFile>& archived,
                                  const std::filesystem::path& unpacked) {
  std::size_t gerbers = 0;
  for (const kv_fab::PackageFile& file : archived) {
    if (file.bytes.find("%FSLA") == std::string::npos) continue;
    if (file.bytes.find("D01*") == std::string::npos &&
        file.bytes.find("D03*") == std::string::npos) {
      continue;
    }
    ++gerbers;
    const auto in = unpacked / file.name;
    const auto again = unpacked / (file.name + ".gerbv");
    const auto said = unpacked / (file.name + ".stderr");
    const std::string run = "LC_ALL=C gerbv -x rs274x -o '" + again.string() + "' '" + in.string() +
                            "' > /dev/null 2> '" + said.string() + "'";
    EXPECT_EQ(std::system(run.c_str()), 0) << file.name;
    const std::string exported = order_commands_slurp(again);
    EXPECT_TRUE(exported.find("D01") != std::string::npos ||
                exported.find("D03") != std::string::npos)
        << file.name << " as gerbv exports it:\n"
        << exported.substr(0, 200);
    std::istringstream lines(order_commands_slurp(said));
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line.find("Unknown RS-274X extension found %T") != std::string::npos) {
        continue;
      }
      ADD_FAILURE() << file.name << ": gerbv said " << line;
    }
  }
  EXPECT_GE(gerbers, 6u);  // copper and mask of both sides, top silk, the outline
}

TEST(OrderCommands, PackagesKeptUnderTokensAndCheckedOutside) {
  OrderProgram program;
  const std::string id = program.example();
  std::string last;
  for (int i = 1; i <= 4; ++i) {
    auto reply = program.call("build_package", id, R"(,"order":)" + form("jlcpcb/2-layer", 5));
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 400);
    last = reply.body;
    EXPECT_EQ(kv_json::parse_json_value(reply.body)->find("token")->string(),
              "package-" + std::to_string(i));
  }
  auto orders = program.shell.app->states().get<korvane::order::Orders>();
  EXPECT_EQ(orders->get("package-1").error(), korvane::order::PACKAGE_NOT_KEPT);
  auto kept = orders->get("package-4");
  ASSERT_TRUE(kept);
  const auto summary = kv_json::parse_json_value(last).value();
  EXPECT_EQ(summary.find("archiveBytes")->number_as_f64(), (*kept)->package.archive.size());
  EXPECT_EQ(summary.find("fab")->string(), "jlcpcb");
  EXPECT_EQ(summary.find("process")->string(), "jlcpcb/2-layer");
  EXPECT_TRUE(summary.find("panel")->is_null());
  EXPECT_TRUE(summary.find("assembly")->is_null());
  EXPECT_FALSE(summary.find("readme")->is_null());
  EXPECT_GE((*kept)->revision, 1u);

  // Names unique ignoring case, and the zip as a zip tool reads it.
  std::set<std::string> names;
  for (const auto& file : summary.find("files")->array()) {
    std::string name = file.find("name")->string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  korvane::testing::TempDir dir;
  const auto zip = dir.path() / "package.zip";
  std::ofstream(zip, std::ios::binary) << (*kept)->package.archive;
  const std::string test = "unzip -tq '" + zip.string() + "' > /dev/null 2>&1";
  if (std::system("command -v unzip > /dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(test.c_str()), 0);
    if (std::system("command -v gerbv > /dev/null 2>&1") == 0) {
      const auto out = dir.path() / "files";
      const std::string unpack = "unzip -q '" + zip.string() + "' -d '" + out.string() + "'";
      ASSERT_EQ(std::system(unpack.c_str()), 0);
      expect_gerbers_open_in_gerbv((*kept)->package.archived, out);
    }
  }
}

TEST(OrderCommands, PackageSummarisesTheAssembly) {
  OrderProgram program;
  const std::string id = program.example();
  auto reply = program.call(
      "build_package", id,
      R"(,"order":)" + form("jlcpcb/2-layer", 5, R"(,"assembly":{"sides":["top"],"service":"economic"})"));
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 400);
  const kv_json::Value v = *kv_json::parse_json_value(reply.body);
  const kv_json::Value* assembly = v.find("assembly");
  ASSERT_TRUE(assembly != nullptr && assembly->is_object()) << reply.body.substr(0, 400);
  std::vector<std::string> keys;
  for (const auto& member : assembly->object()) keys.push_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"parts", "leftOff", "bom", "handSoldered", "pegged",
                                            "bottom", "fabCorrects", "summary"}));
  // Every fitted part is either placed by the house or named with why it isn't.
  std::set<std::string> named;
  for (const auto& part : assembly->find("parts")->array()) {
    named.insert(part.find("designator")->string());
  }
  for (const auto& part : assembly->find("leftOff")->array()) {
    EXPECT_FALSE(part.find("why")->string().empty());
    named.insert(part.find("designator")->string());
  }
  const auto build = program.build(id);
  ASSERT_TRUE(build && build->circuit);
  std::size_t fitted = 0;
  for (const auto& c : build->circuit->components) {
    if (c.category != kv_library::Category::mechanical) ++fitted;
  }
  EXPECT_EQ(named.size(), fitted);
  EXPECT_FALSE(assembly->find("bom")->array().empty());
  const kv_fabs::Profile* jlcpcb = kv_fabs::find_profile("jlcpcb");
  const auto& rotation = jlcpcb->assembly->rotation;
  EXPECT_EQ(assembly->find("fabCorrects")->as_bool(), rotation.fab_corrects);
  if (rotation.bottom) {
    EXPECT_EQ(assembly->find("bottom")->string(), kv_fabs::word(rotation.bottom->rule));
  } else {
    EXPECT_TRUE(assembly->find("bottom")->is_null());
  }
}

TEST(OrderCommands, HistoryOfTheProject) {
  OrderProgram program;
  const std::string id = program.create();
  auto none = program.invoke(*program.page, "order_history", R"({"id":")" + id + R"("})");
  ASSERT_EQ(none.status, 200) << none.body;
  EXPECT_EQ(none.body, "[]");
  std::filesystem::path path;
  {
    korvane::StoreLock store(*program.desktop);
    path = *store->project_side_file(id, korvane::order::ORDERS_FILE);
  }
  korvane::order::SavedOrder saved;
  saved.time = "2026-03-04T05:06:07+01:00";
  saved.form = *kv_json::from_text<kv_fab::OrderForm>(form("jlcpcb/2-layer", 5));
  ASSERT_TRUE(korvane::order::save_order(path, saved));
  auto one = program.invoke(*program.page, "order_history", R"({"id":")" + id + R"("})");
  EXPECT_EQ(one.body, "[" + kv_json::to_json_text(saved) + "]");
  auto bad = program.invoke(*program.page, "order_history", R"({"id":"nope"})");
  EXPECT_EQ(bad.status, 400);
}

TEST(OrderCommands, NotesNeedNoBoard) {
  OrderProgram program;
  const std::string empty = program.create();
  auto notes = program.call("order_notes", empty, R"(,"order":)" + form(" jlcpcb/2-layer ", 5));
  ASSERT_EQ(notes.status, 200) << notes.body;
  const auto reply = kv_json::parse_json_value(notes.body).value();
  EXPECT_EQ(reply.find("layers")->number_as_f64(), 2);
  ASSERT_TRUE(reply.find("impedance")->is_object()) << notes.body;
  EXPECT_TRUE(reply.find("impedance")->find("pairs")->array().empty());
  auto unknown = program.call("order_notes", empty, R"(,"order":)" + form("x/y", 5));
  EXPECT_EQ(unknown.body, order_commands_sentence_json("Korvane doesn't know the process `x/y`."));
}

// The example board on a house's process, and its layer count.
std::string example_on(std::string_view process, int layers) {
  std::string text = example_text();
  const std::string from = R"("layers": 2)";
  text.replace(text.find(from), from.size(),
               R"("layers": )" + std::to_string(layers) + R"(, "process": ")" +
                   std::string(process) + "\"");
  return text;
}

TEST(OrderCommands, LayerChoicePrefersFourLayersWithoutImpedance) {
  OrderProgram program;
  const std::string id = program.create();
  auto committed = program.invoke(*program.page, "commit_edit",
                                  R"({"id":")" + id + R"(","epoch":0,"design":)" +
                                      example_on("jlcpcb/2-layer", 2) + R"(,"label":"Example"})");
  ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 300);
  auto reply = program.call("layer_choice", id, "");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const auto choice = kv_json::parse_json_value(reply.body).value();
  ASSERT_TRUE(choice.is_object()) << reply.body;
  EXPECT_EQ(choice.find("fab")->string(), "JLCPCB");
  EXPECT_EQ(choice.find("from")->find("process")->string(), "jlcpcb/2-layer");
  EXPECT_EQ(choice.find("to")->find("process")->string(), "jlcpcb/4-layer");
  EXPECT_EQ(choice.find("to")->find("layers")->number_as_f64(), 4);
  EXPECT_EQ(kv_json::to_json_text(*choice.find("changes")),
            R"({"board":{"layers":4,"process":"jlcpcb/4-layer"}})");
  EXPECT_TRUE(choice.find("to")->find("board")->find("estimate")->is_object()) << reply.body;

  const std::string four = program.create();
  committed = program.invoke(*program.page, "commit_edit",
                             R"({"id":")" + four + R"(","epoch":0,"design":)" +
                                 example_on("jlcpcb/4-layer", 4) + R"(,"label":"Example"})");
  ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 300);
  auto none = program.call("layer_choice", four, "");
  EXPECT_EQ(none.body, "null");
}

// An xdg-open of the test's own that writes down what it was asked to open.
struct FakeOpener {
  korvane::testing::TempDir bin;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  FakeOpener() {
    const auto script = bin.path() / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (bin.path() / "opened").string()
                          << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("PATH", (bin.path().string() + ":" + old_path).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", old_path.c_str(), 1); }
  // What was opened, once the opener has run.
  std::string opened() const {
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(bin.path() / "opened");
      std::string line;
      if (std::getline(in, line)) return line;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
};

TEST(OrderCommands, ShowSavedOnlyPackagesKorvaneSaved) {
  OrderProgram program;
  FakeOpener opener;
  const std::string id = program.create();
  korvane::testing::TempDir folder;
  const auto zip = folder.path() / "board.zip";
  const auto other = folder.path() / "other.zip";
  std::ofstream(zip) << "zip";
  std::ofstream(other) << "zip";
  std::filesystem::path history;
  {
    korvane::StoreLock store(*program.desktop);
    history = *store->project_side_file(id, korvane::order::ORDERS_FILE);
  }
  korvane::order::SavedOrder saved;
  saved.time = "2026-03-04T05:06:07+01:00";
  saved.path = zip.string();
  saved.form = *kv_json::from_text<kv_fab::OrderForm>(form("jlcpcb/2-layer", 5));
  ASSERT_TRUE(korvane::order::save_order(history, saved));
  auto orders = program.shell.app->states().get<korvane::order::Orders>();
  orders->add_saved(folder.path() / "gone.zip");

  const std::string refused = order_commands_sentence_json("Only packages Korvane saved can be shown from here.");
  const struct {
    std::string body;
    std::string reply;
  } cases[] = {
      {R"({"path":")" + zip.string() + R"("})", refused},  // the history needs the project
      {R"({"path":")" + other.string() + R"(","id":")" + id + R"("})", refused},
      {R"({"path":")" + zip.string() + R"(","id":"nope"})", refused},
      {R"({"path":")" + (folder.path() / "gone.zip").string() + R"("})",
       order_commands_sentence_json("gone.zip is no longer there.")},
      {R"({"path":")" + zip.string() + R"(","id":")" + id + R"("})", "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(program.invoke(*program.page, "show_saved", c.body).body, c.reply) << c.body;
  }
  EXPECT_EQ(opener.opened(), folder.path().string());
}

TEST(OrderCommands, UploadPageOfAKnownHouse) {
  OrderProgram program;
  FakeOpener opener;
  auto unknown = program.invoke(*program.page, "open_upload_page", R"({"fab":" nowhere"})");
  EXPECT_EQ(unknown.body, order_commands_sentence_json("Korvane doesn't know the fab ` nowhere`."));
  auto opened = program.invoke(*program.page, "open_upload_page", R"({"fab":" jlcpcb "})");
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(opener.opened(), *korvane::check_web_address(kv_fabs::find_profile("jlcpcb")->upload.page));
}

// A save dialog that prints the content of "answer" beside it and exits 0.
std::filesystem::path answering_dialog(const std::filesystem::path& dir) {
  const auto script = dir / "dialog";
  std::ofstream(script) << "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

TEST(OrderCommands, SavePackageWritesReadsBackAndRecords) {
  OrderProgram program;
  FakeOpener opener;
  const std::string id = program.example();
  for (int i = 1; i <= 4; ++i) {
    auto built = program.call("build_package", id, R"(,"order":)" + form("jlcpcb/2-layer", 5));
    ASSERT_EQ(built.status, 200) << built.body.substr(0, 300);
  }
  korvane::testing::TempDir dir;
  const std::string old_dialog = std::getenv("KORVANE_DIALOG") ? std::getenv("KORVANE_DIALOG") : "";
  setenv("KORVANE_DIALOG", answering_dialog(dir.path()).c_str(), 1);
  std::ofstream(dir.path() / "answer") << (dir.path() / "board").string() << "\n";

  const std::string estimate = R"(,"estimate":{"total":12.5,"currency":"USD","checked":null,"complete":true})";
  auto refused = program.invoke(*program.page, "save_package", R"({"token":"package-1")" + estimate + "}");
  EXPECT_EQ(refused.body, order_commands_sentence_json(korvane::order::PACKAGE_NOT_KEPT));
  for (int round = 0; round < 2; ++round) {
    auto saved = program.invoke(*program.page, "save_package", R"({"token":"package-4")" + estimate + "}");
    ASSERT_EQ(saved.status, 200) << saved.body;
    const auto zip = dir.path() / "board.zip";
    EXPECT_EQ(saved.body, R"({"path":")" + zip.string() + R"(","folder":")" + dir.path().string() + R"("})");
    auto kept = program.shell.app->states().get<korvane::order::Orders>()->get("package-4");
    std::ifstream in(zip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, (*kept)->package.archive);
    for (const auto& file : (*kept)->package.beside) EXPECT_TRUE(std::filesystem::exists(dir.path() / file.name));
  }
  setenv("KORVANE_DIALOG", old_dialog.c_str(), 1);

  auto history = program.invoke(*program.page, "order_history", R"({"id":")" + id + R"("})");
  const auto orders = kv_json::parse_json_value(history.body).value();
  ASSERT_EQ(orders.array().size(), 2u) << history.body;
  const auto& first = orders.array().front();
  EXPECT_EQ(first.find("path")->string(), (dir.path() / "board.zip").string());
  EXPECT_EQ(first.find("files")->array().front().string(), "board.zip");
  EXPECT_EQ(first.find("estimate")->find("total")->number_as_f64(), 12.5);
  EXPECT_EQ(first.find("fab")->string(), "jlcpcb");

  auto shown = program.invoke(*program.page, "show_saved",
                              R"({"path":")" + (dir.path() / "board.zip").string() + R"("})");
  EXPECT_EQ(shown.body, "null");
  EXPECT_EQ(opener.opened(), dir.path().string());
}

TEST(OrderCommands, TwoSavesOfOneProjectKeepBothOrders) {
  OrderProgram program;
  const std::string id = program.example();
  auto built = program.call("build_package", id, R"(,"order":)" + form("jlcpcb/2-layer", 5));
  ASSERT_EQ(built.status, 200) << built.body.substr(0, 300);
  korvane::testing::TempDir dir;
  const std::string old_dialog = std::getenv("KORVANE_DIALOG") ? std::getenv("KORVANE_DIALOG") : "";
  setenv("KORVANE_DIALOG", answering_dialog(dir.path()).c_str(), 1);
  std::ofstream(dir.path() / "answer") << (dir.path() / "board.zip").string() << "\n";
  auto second = program.connect();
  constexpr int ROUNDS = 10;
  for (int round = 0; round < ROUNDS; ++round) {
    std::thread other([&] {
      EXPECT_EQ(program.invoke(*second, "save_package", R"({"token":"package-1"})").status, 200);
    });
    EXPECT_EQ(program.invoke(*program.page, "save_package", R"({"token":"package-1"})").status, 200);
    other.join();
  }
  setenv("KORVANE_DIALOG", old_dialog.c_str(), 1);
  auto history = program.invoke(*program.page, "order_history", R"({"id":")" + id + R"("})");
  EXPECT_EQ(kv_json::parse_json_value(history.body)->array().size(), 2u * ROUNDS);
}

TEST(OrderCommands, PackagePreviewsAsDataUrlsInMillimetres) {
  for (const auto& [given, held] : {std::pair{0u, 64u}, {63u, 64u}, {64u, 64u}, {500u, 500u},
                                    {2400u, 2400u}, {10000u, 2400u}}) {
    EXPECT_EQ(korvane::order::preview_size(given), held) << given;
  }
  kv_fab::PackagePicture picture;
  picture.png = {0x89};
  picture.top_left = {25'400'000, -1'000'000};
  const auto item = korvane::order::package_preview_item(picture);
  EXPECT_EQ(item.png, "data:image/png;base64,iQ==");
  EXPECT_EQ(item.top_left, (std::array<double, 2>{25.4, -1.0}));

  OrderProgram program;
  const std::string id = program.example();
  auto built = program.call("build_package", id, R"(,"order":)" + form("jlcpcb/2-layer", 5));
  ASSERT_EQ(built.status, 200) << built.body.substr(0, 300);
  auto previews = program.invoke(*program.page, "package_previews",
                                 R"({"token":"package-1","width":10,"height":10000})");
  ASSERT_EQ(previews.status, 200) << previews.body.substr(0, 300);
  const auto list = kv_json::parse_json_value(previews.body).value();
  ASSERT_FALSE(list.array().empty());
  for (const auto& p : list.array()) {
    EXPECT_TRUE(p.find("png")->string().starts_with("data:image/png;base64,iVBORw0KGgo"));
    EXPECT_LE(p.find("width")->number_as_f64(), 2400);
    EXPECT_LT(std::abs(p.find("topLeft")->array()[0].number_as_f64()), 1000);
  }
  auto gone = program.invoke(*program.page, "package_previews",
                             R"({"token":"package-9","width":100,"height":100})");
  EXPECT_EQ(gone.body, order_commands_sentence_json(korvane::order::PACKAGE_NOT_KEPT));
}

}  // namespace
