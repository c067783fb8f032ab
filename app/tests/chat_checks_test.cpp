// The chat message's checks before a project is opened, the selection note and the
// revision label: each a table of cases with the exact sentence or text expected.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "copilot/chat_checks.hpp"
#include "datasheets_fixture.hpp"
#include "kv-model/design.hpp"
#include "temp_dir.hpp"
#include "updates/signature.hpp"

namespace korvane {
namespace {

AttachedImage picture(std::string name, std::string mime, std::string bytes) {
  return {std::move(name), std::move(mime), updates::encode_base64(bytes)};
}

AttachedImage png(std::string name = "board.png") {
  return picture(std::move(name), "image/png", "\x89PNG....");
}

TEST(ChatChecks, Messages) {
  const std::string exactly(8'000, 'x');
  // 8,000 scalars of two bytes each, with blanks around them that trimming takes off.
  std::string wide = " \u3000";
  for (int i = 0; i < 8'000; ++i) wide += "\u00e9";
  wide += "\u2028\t";
  struct Case {
    std::string name;
    std::string prompt;
    std::vector<AttachedImage> images;
    std::size_t datasheets;
    std::string expected;  // the message, or the refusal
    bool ok;
  } cases[] = {
      {"trimmed", "  Add a 10k pull-up\n", {}, 0, "Add a 10k pull-up", true},
      {"8,000 characters", exactly, {}, 0, exactly, true},
      {"8,001 characters", exactly + "y", {}, 0, std::string(CHAT_PROMPT_REFUSED), false},
      {"8,000 scalars, Unicode blanks trimmed", wide, {}, 0, wide.substr(4, 16'000), true},
      {"8,001 scalars", wide + "\u00e9", {}, 0, std::string(CHAT_PROMPT_REFUSED), false},
      {"empty", "", {}, 0, std::string(CHAT_PROMPT_REFUSED), false},
      {"only white space", " \u00a0\n", {}, 0, std::string(CHAT_PROMPT_REFUSED), false},
      {"blank with a picture", " \n", {png()}, 0, std::string(CHAT_PICTURES_MESSAGE), true},
      {"blank with a picture and a datasheet",
       "",
       {png()},
       1,
       std::string(CHAT_DATASHEETS_MESSAGE),
       true},
      {"blank with a datasheet", "", {}, 1, std::string(CHAT_DATASHEETS_MESSAGE), true},
      {"six attachments", "x", {png(), png(), png(), png()}, 2, "x", true},
      // Counted before any picture is looked at: the bad first picture is never read.
      {"seven attachments",
       "x",
       {AttachedImage{"bad", "image/png", "%%%"}, png(), png(), png()},
       3,
       std::string(CHAT_TOO_MANY_ATTACHMENTS),
       false},
  };
  for (const Case& c : cases) {
    const auto got = check_chat_message(c.prompt, c.images, c.datasheets);
    ASSERT_EQ(got.has_value(), c.ok) << c.name << ": " << (got ? *got : got.error());
    EXPECT_EQ(got ? *got : got.error(), c.expected) << c.name;
  }
}

TEST(ChatChecks, Pictures) {
  const std::string cap(CHAT_PICTURE_BYTES, 'p');
  struct Case {
    std::string name;
    std::vector<AttachedImage> images;
    std::string expected;  // empty: all pass
  } cases[] = {
      {"each type",
       {picture("a", "image/png", "1"), picture("b", "image/gif", "12"),
        picture("c", "image/jpeg", "123"), picture("d", "image/webp", "")},
       ""},
      {"not Base64",
       {AttachedImage{"scan.png", "image/png", "abc$"}},
       "scan.png could not be read."},
      {"missing padding", {AttachedImage{"p.png", "image/png", "YQ"}}, "p.png could not be read."},
      {"URL-safe alphabet",
       {AttachedImage{"p.png", "image/png", "-_-_"}},
       "p.png could not be read."},
      {"white space inside",
       {AttachedImage{"p.png", "image/png", "YWJj\nZGVm"}},
       "p.png could not be read."},
      {"svg, even small",
       {picture("logo.svg", "image/svg+xml", "<svg/>")},
       "logo.svg must be a PNG, JPEG, WebP or GIF under 5 MB."},
      {"capital letters",
       {picture("a.png", "IMAGE/PNG", "1")},
       "a.png must be a PNG, JPEG, WebP or GIF under 5 MB."},
      {"with parameters",
       {picture("a.png", "image/png; charset=x", "1")},
       "a.png must be a PNG, JPEG, WebP or GIF under 5 MB."},
      {"exactly 5,000,000 bytes", {picture("big.png", "image/png", cap)}, ""},
      {"5,000,001 bytes",
       {picture("big.png", "image/png", cap + "p")},
       "big.png must be a PNG, JPEG, WebP or GIF under 5 MB."},
      {"the first bad one decides",
       {png("ok.png"), picture("one.gif", "image/tiff", "1"),
        AttachedImage{"two", "image/png", "!"}},
       "one.gif must be a PNG, JPEG, WebP or GIF under 5 MB."},
  };
  for (const Case& c : cases) {
    const auto got = check_pictures(c.images);
    EXPECT_EQ(got.value_or(""), c.expected) << c.name;
    // The message check answers the same sentence.
    const auto message = check_chat_message("x", c.images, 0);
    EXPECT_EQ(message ? "" : message.error(), c.expected) << c.name;
  }
}

TEST(ChatChecks, AttachedDatasheets) {
  testing::TempDir dir;
  std::ifstream in(testing::pdf_path("simple"), std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  const auto stored = datasheets::store_project_datasheet(dir.path(), "sensor.pdf", bytes);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  const std::string id = stored->id;
  const std::string missing = "ds0123456789abcdef01234567";
  struct Case {
    std::string name;
    std::vector<std::string> ids;
    std::string answer;  // the names read, or the sentence
  } cases[] = {
      {"none", {}, ""},
      {"one", {id}, "sensor.pdf"},
      {"a path is no id",
       {id, "../../settings"},
       "The datasheet `../../settings` is no longer in this project."},
      {"gone", {missing, "../x"}, "The datasheet `" + missing + "` is no longer in this project."},
  };
  for (const Case& c : cases) {
    const auto got = resolve_chat_datasheets(dir.path(), c.ids);
    std::string answer;
    if (got) {
      for (const auto& index : *got) answer += index.name;
    } else {
      answer = got.error();
    }
    EXPECT_EQ(answer, c.answer) << c.name;
  }
}

TEST(ChatChecks, SelectionPicksDistinctEntries) {
  std::vector<std::string> entries;
  for (int i = 0; i < 30; ++i) entries.push_back("r" + std::to_string(i));
  entries.insert(entries.begin() + 3, "r0");  // repeats count once
  entries.push_back("r29");
  const PickedSelection picked = pick_selection(entries);
  ASSERT_EQ(picked.kept.size(), 24u);
  EXPECT_EQ(picked.kept[2], "r2");
  EXPECT_EQ(picked.kept[3], "r3");
  EXPECT_EQ(picked.kept.back(), "r23");
  EXPECT_EQ(picked.more, 6u);
  const std::vector<std::string> few = {"a", "b", "a"};
  EXPECT_EQ(pick_selection(few).kept, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(pick_selection(few).more, 0u);
}

TEST(ChatChecks, SelectionNote) {
  kv_model::Design d;
  kv_model::Part r;
  r.id = "r_led";
  r.part = "resistor";
  r.value = "1k";
  r.name = "LED resistor";
  d.parts = {r};
  kv_model::Block ldo;
  ldo.id = "ldo";
  ldo.block = "ldo-3v3";
  d.blocks = {ldo};
  d.nets = {kv_model::NamedNet{"GND", {}}};
  EXPECT_EQ(selection_note(d, {}), "");
  const std::string prefix =
      "[Selected in the editor: \"this\", \"it\" and \"the selected part(s)\" mean these "
      "(get_design lists them as `selection`):\n";
  EXPECT_EQ(selection_note(d, {{"r_led", "ldo", "GND", "gone"}, 0}),
            prefix +
                "- part `r_led` \"LED resistor\": `resistor`, 1k\n"
                "- block `ldo`: `ldo-3v3`\n"
                "- net `GND`\n"
                "- `gone`: no longer in the design]");
  EXPECT_EQ(selection_note(d, {{"gone"}, 6}),
            prefix + "- `gone`: no longer in the design\n- and 6 more]");
}

TEST(ChatChecks, RevisionLabel) {
  const std::string eighty(80, 'a');
  struct Case {
    std::string message;
    std::string label;
  } cases[] = {
      {"Add a 10k pull-up", "Add a 10k pull-up"},
      {"Add\t a\n\n10k \u00a0pull-up", "Add a 10k pull-up"},
      {"", "Edit"},
      {" \n ", "Edit"},
      {eighty, eighty},
      {eighty + "b", std::string(79, 'a') + "\u2026"},
      // Counted in characters, not bytes.
      {std::string(40, 'a') + std::string(40, ' ') + "\u00e9\u00e9",
       std::string(40, 'a') + " \u00e9\u00e9"},
      {[] {
         std::string s;
         for (int i = 0; i < 81; ++i) s += "\u00e9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 79; ++i) s += "\u00e9";
         return s + "\u2026";
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(chat_revision_label(c.message), c.label) << c.message;
}

}  // namespace
}  // namespace korvane
