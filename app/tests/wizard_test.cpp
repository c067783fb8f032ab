// The part wizard as the front end calls it over loopback, over a temporary library
// folder: opening parts as drafts, checking drafts, saving them (with exactly one
// "library-changed"), the datasheet dialog and the immediate proposal cancel; and the
// round trip of every built-in part through a draft and back.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "brannox-ai/failure/failure.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/user_parts.hpp"
#include "library/previews.hpp"
#include "library_commands_fixture.hpp"
#include "shell/managed.hpp"
#include "wizard/wizard.hpp"

namespace {

namespace fs = std::filesystem;
using korvane::testing::LibraryProgram;
using kv_json::Value;

std::string wizard_sentence_json(std::string_view sentence) {
  return kv_json::to_compact(Value(sentence));
}

Value wizard_parsed(std::string_view body) {
  auto value = kv_json::parse_json_value(body);
  EXPECT_TRUE(value) << body;
  return value ? std::move(*value) : Value();
}

std::vector<std::string> wizard_keys(const Value& v) {
  std::vector<std::string> out;
  for (const auto& m : v.object()) out.push_back(m.key);
  return out;
}

std::string draft_call(const Value& draft) {
  return R"({"draft":)" + kv_json::to_compact(draft) + "}";
}

TEST(Wizard, StripNullsKeepsArrayElements) {
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c :
       {Case{R"({"a":null,"b":[null,{"c":null}]})", R"({"b":[null,{}]})"},
        Case{R"(null)", R"(null)"}, Case{R"([null])", R"([null])"},
        Case{R"({"x":{"y":{"z":null,"w":1}},"v":null})", R"({"x":{"y":{"w":1}}})"}}) {
    const Value once = korvane::wizard::strip_nulls(wizard_parsed(c.in));
    EXPECT_EQ(kv_json::to_compact(once), c.out) << c.in;
    EXPECT_EQ(korvane::wizard::strip_nulls(once), once);
  }
}

TEST(Wizard, StoredDatasheetNames) {
  const std::string lower(64, 'a');
  struct Case {
    std::string hash;
    std::optional<std::string> name;
  };
  for (const Case& c :
       {Case{lower, "ds" + std::string(24, 'a') + ".pdf"},
        Case{std::string(64, 'F'), "ds" + std::string(24, 'f') + ".pdf"},
        Case{std::string(63, 'a'), std::nullopt}, Case{std::string(65, 'a'), std::nullopt},
        Case{std::string(63, 'a') + "g", std::nullopt},
        Case{"g" + std::string(63, 'a'), std::nullopt}}) {
    EXPECT_EQ(korvane::wizard::stored_datasheet_name(c.hash), c.name) << c.hash;
  }
}

TEST(Wizard, OpenPartDraft) {
  LibraryProgram program;
  auto page = program.connect();
  auto curated = program.invoke(*page, "open_part_draft", R"({"id":"ne555dr"})");
  ASSERT_EQ(curated.status, 200) << curated.body;
  const Value copy = wizard_parsed(curated.body);
  EXPECT_EQ(wizard_keys(copy), (std::vector<std::string>{"draft", "copy", "datasheet"}));
  EXPECT_TRUE(copy.find("copy")->as_bool());
  EXPECT_EQ(copy.find("draft")->find("id"), nullptr);
  EXPECT_TRUE(copy.find("datasheet")->is_null());

  auto own = program.invoke(*page, "open_part_draft", R"({"id":"user:my-res"})");
  ASSERT_EQ(own.status, 200) << own.body;
  const Value mine = wizard_parsed(own.body);
  EXPECT_FALSE(mine.find("copy")->as_bool());
  EXPECT_EQ(mine.find("draft")->find("id")->string(), "user:my-res");
  // The upper-case hash finds the file named with its digits in lower case.
  EXPECT_EQ(mine.find("datasheet")->string(),
            (program.library_root() / "datasheets" / std::string(korvane::testing::DATASHEET_FILE))
                .string());

  auto family = program.invoke(*page, "open_part_draft", R"({"id":"user:fam-2"})");
  EXPECT_EQ(family.status, 400);
  EXPECT_EQ(family.body,
            wizard_sentence_json("`user:fam-2` is one of a family of parts in your library folder: "
                          "edit its family file instead."));
  auto unknown = program.invoke(*page, "open_part_draft", R"({"id":" ne555dr"})");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_TRUE(unknown.body.starts_with("\"There's no part ` ne555dr` in the library"))
      << unknown.body;

  // A hash that isn't 64 hexadecimal digits names no file (the table of
  // StoredDatasheetNames); such a hash doesn't load as a part at all.
}

TEST(Wizard, CheckPartDraft) {
  LibraryProgram program;
  auto page = program.connect();
  for (const char* value : {R"("a text")", R"([1,2])", R"({"pins":7})"}) {
    auto reply =
        program.invoke(*page, "check_part_draft", std::string(R"({"draft":)") + value + "}");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Value check = wizard_parsed(reply.body);
    EXPECT_EQ(wizard_keys(check),
              (std::vector<std::string>{"id", "issues", "ready", "packages", "symbol", "exact"}));
    EXPECT_TRUE(check.find("id")->is_null());
    ASSERT_EQ(check.find("issues")->array().size(), 1u) << value;
    EXPECT_EQ(check.find("issues")->array()[0].find("code")->string(), "parse");
    EXPECT_FALSE(check.find("ready")->as_bool());
    EXPECT_EQ(kv_json::to_compact(*check.find("packages")), "[]");
    EXPECT_TRUE(check.find("symbol")->is_null());
  }

  // A draft of a built-in part checks clean and shows the part's own symbol.
  Value draft =
      *wizard_parsed(program.invoke(*page, "open_part_draft", R"({"id":"ne555dr"})").body).find("draft");
  auto clean = wizard_parsed(program.invoke(*page, "check_part_draft", draft_call(draft)).body);
  EXPECT_TRUE(clean.find("ready")->as_bool()) << kv_json::to_compact(*clean.find("issues"));
  // Warnings alone leave the draft ready.
  ASSERT_FALSE(clean.find("issues")->array().empty());
  for (const Value& issue : clean.find("issues")->array()) {
    EXPECT_NE(issue.find("severity")->string(), "error") << kv_json::to_compact(issue);
  }
  EXPECT_TRUE(clean.find("exact")->as_bool());
  EXPECT_TRUE(clean.find("symbol")->is_object());
  EXPECT_TRUE(clean.find("id")->string().starts_with("user:"));
  for (const Value& package : clean.find("packages")->array()) {
    EXPECT_NE(package.find("footprint"), nullptr) << kv_json::to_compact(package);
  }

  // Errors still list every package and an approximate symbol from the pins.
  Value broken = draft;
  broken.object().insert("name", Value(""));
  kv_json::Array packages = broken.find("packages")->array();
  packages.push_back(Value(kv_json::Object()));
  broken.object().insert("packages", Value(packages));
  auto refused = wizard_parsed(program.invoke(*page, "check_part_draft", draft_call(broken)).body);
  EXPECT_FALSE(refused.find("ready")->as_bool());
  EXPECT_FALSE(refused.find("exact")->as_bool());
  EXPECT_TRUE(refused.find("symbol")->is_object());
  ASSERT_EQ(refused.find("packages")->array().size(), packages.size());
  EXPECT_EQ(kv_json::to_compact(refused.find("packages")->array().back()),
            R"({"problem":"Describe the package as the datasheet does (`SOIC-8`)."})");
}

TEST(Wizard, FootprintViewPadsInNaturalOrder) {
  kv_library::Footprint footprint;
  for (const char* number : {"10", "A1", "2", "1", "2"}) {
    kv_library::Pad pad;
    pad.number = number;
    footprint.pads.push_back(pad);
  }
  const Value view = korvane::footprint_preview(footprint);
  EXPECT_EQ(kv_json::to_compact(*view.find("pads")), R"(["1","2","10","A1"])");
}

TEST(Wizard, SaveMessagesAndReplaced) {
  LibraryProgram program;
  auto page = program.connect();
  auto events = korvane::testing::connected_page(program);
  ASSERT_TRUE(events);
  Value draft =
      *wizard_parsed(program.invoke(*page, "open_part_draft", R"({"id":"ne555dr"})").body).find("draft");
  draft.object().insert("name", Value("My timer"));

  auto unreadable = program.invoke(*page, "save_part_draft", R"({"draft":"no"})");
  EXPECT_EQ(unreadable.status, 400);
  const Value failure = wizard_parsed(unreadable.body);
  EXPECT_EQ(wizard_keys(failure), (std::vector<std::string>{"message", "issues"}));
  EXPECT_EQ(failure.find("message")->string(), korvane::wizard::DRAFT_UNREADABLE);
  EXPECT_EQ(failure.find("issues")->array().size(), 1u);

  Value one = draft;
  one.object().insert("name", Value(""));
  auto singular = wizard_parsed(program.invoke(*page, "save_part_draft", draft_call(one)).body);
  EXPECT_EQ(singular.find("message")->string(), "Fix the problem the checks found before saving.")
      << kv_json::to_compact(singular);
  Value two = one;
  two.object().insert("description", Value(""));
  auto plural = wizard_parsed(program.invoke(*page, "save_part_draft", draft_call(two)).body);
  std::size_t errors = 0;
  for (const Value& issue : plural.find("issues")->array()) {
    errors += issue.find("severity")->string() == "error";
  }
  EXPECT_EQ(plural.find("message")->string(),
            "Fix the " + std::to_string(errors) + " problems the checks found before saving.");
  EXPECT_EQ(errors, 2u) << kv_json::to_compact(plural);
  EXPECT_TRUE(korvane::wizard::fix_before_saving(2) ==
              "Fix the 2 problems the checks found before saving.");
  EXPECT_TRUE(kv_library::user_part_files(program.library_root()).size() == 2)
      << "a refused save writes nothing";

  auto first = program.invoke(*page, "save_part_draft", draft_call(draft));
  ASSERT_EQ(first.status, 200) << first.body;
  const Value saved = wizard_parsed(first.body);
  EXPECT_EQ(wizard_keys(saved), (std::vector<std::string>{"id", "name", "file", "replaced"}));
  EXPECT_EQ(saved.find("name")->string(), "My timer");
  EXPECT_FALSE(saved.find("replaced")->as_bool());
  const std::string file = saved.find("file")->string();
  EXPECT_TRUE(file.starts_with("parts/") && file.ends_with(".json")) << file;
  EXPECT_TRUE(fs::is_regular_file(program.library_root() / file));
  ASSERT_TRUE(program.shell.app->emit("sentinel", "{}"));
  EXPECT_EQ(events->read(), korvane::testing::LIBRARY_CHANGED);
  EXPECT_EQ(events->read(), korvane::testing::SENTINEL);

  draft.object().insert("id", Value(saved.find("id")->string()));
  auto again = wizard_parsed(program.invoke(*page, "save_part_draft", draft_call(draft)).body);
  EXPECT_TRUE(again.find("replaced")->as_bool()) << kv_json::to_compact(again);
  EXPECT_EQ(again.find("file")->string(), file);
  ASSERT_TRUE(program.shell.app->emit("sentinel", "{}"));
  EXPECT_EQ(events->read(), korvane::testing::LIBRARY_CHANGED);
  EXPECT_EQ(events->read(), korvane::testing::SENTINEL);

  // A library folder that can't be made: the system's text, no issues, no event.
  fs::remove_all(program.library_root());
  std::ofstream(program.library_root()) << "a file in the way";
  auto blocked = program.invoke(*page, "save_part_draft", draft_call(draft));
  EXPECT_EQ(blocked.status, 400);
  const Value no_folder = wizard_parsed(blocked.body);
  EXPECT_TRUE(no_folder.find("message")->string().starts_with(korvane::wizard::NO_LIBRARY_FOLDER))
      << blocked.body;
  EXPECT_TRUE(no_folder.find("message")->string().ends_with("."));
  EXPECT_EQ(kv_json::to_compact(*no_folder.find("issues")), "[]");
  ASSERT_TRUE(program.shell.app->emit("sentinel", "{}"));
  EXPECT_EQ(events->read(), korvane::testing::SENTINEL);
}

TEST(Wizard, LibraryFileText) {
  struct Case {
    fs::path folder, file;
    std::string text;
  };
  for (const Case& c : {Case{"/d/library", "/d/library/parts/a.json", "parts/a.json"},
                        Case{"/d/library/", "/d/library/parts/a.json", "parts/a.json"},
                        Case{"/d/library", "/d/libraryx/parts/a.json", "/d/libraryx/parts/a.json"},
                        Case{"/d/library", "/e/a.json", "/e/a.json"}}) {
    EXPECT_EQ(korvane::wizard::library_file_text(c.folder, c.file), c.text) << c.file;
  }
}

TEST(Wizard, StampDatasheet) {
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c :
       {Case{R"({"name":"x"})", R"({"name":"x","datasheet":{"file":"f.pdf","sha256":"h"}})"},
        Case{R"({"datasheet":{"title":"T","file":"old"}})",
             R"({"datasheet":{"title":"T","file":"f.pdf","sha256":"h"}})"},
        Case{R"({"datasheet":"a link"})", R"({"datasheet":"a link"})"},
        Case{R"({"datasheet":null})", R"({"datasheet":null})"}, Case{R"([1])", R"([1])"}}) {
    EXPECT_EQ(kv_json::to_compact(korvane::wizard::stamp_datasheet(wizard_parsed(c.in), "f.pdf", "h")),
              c.out)
        << c.in;
  }
}

TEST(Wizard, ProposalFailureText) {
  using brannox_ai::failure::Failure;
  using brannox_ai::failure::FailureReason;
  struct Case {
    bool message_only;
    Failure failure;
    std::string_view text;
  };
  const Failure detailed{FailureReason::RateLimit, "Too many requests.", "slow down", 30,
                         "https://example.test/limits"};
  const Failure bare{FailureReason::Network, "No connection.", std::nullopt, std::nullopt,
                     std::nullopt};
  for (const Case& c : {Case{true, detailed, "Too many requests."},
                        Case{false, detailed, "Too many requests. (slow down)"},
                        Case{true, bare, "No connection."}, Case{false, bare, "No connection."}}) {
    EXPECT_EQ(korvane::wizard::proposal_failure_text(c.message_only, c.failure), c.text)
        << c.message_only << " " << c.failure.message;
  }
}

// A dialog program that writes its arguments, one a line, to "args", prints the content
// of "answer" and exits with the status in "status".
fs::path wizard_scripted_dialog(const fs::path& dir) {
  const fs::path script = dir / "dialog";
  std::ofstream(script) << "#!/bin/sh\n"
                           "here=$(dirname \"$0\")\n"
                           ": > \"$here/args\"\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$here/args\"; done\n"
                           "cat \"$here/answer\"\n"
                           "exit $(cat \"$here/status\")\n";
  ::chmod(script.c_str(), 0755);
  return script;
}

std::string wizard_read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(Wizard, PickPartDatasheet) {
  LibraryProgram program;
  auto page = program.connect();
  const fs::path dir = program.dir.path() / "dialog-dir";
  fs::create_directories(dir);
  korvane::testing::EnvVar dialog("KORVANE_DIALOG", wizard_scripted_dialog(dir).string());
  std::ofstream(dir / "answer") << "";
  std::ofstream(dir / "status") << "1";
  auto cancelled = program.invoke(*page, "pick_part_datasheet");
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.body, "null");
  EXPECT_EQ(wizard_read(dir / "args"), "open\nOpen the part's datasheet\n\nDatasheets (PDF)|*.pdf\n");
  std::ofstream(dir / "answer") << "/home/me/the part.pdf\n";
  std::ofstream(dir / "status") << "0";
  auto chosen = program.invoke(*page, "pick_part_datasheet");
  EXPECT_EQ(chosen.body, "\"/home/me/the part.pdf\"");
}

TEST(Wizard, CancelProposePartAnswersOnTheCallingThread) {
  korvane::testing::ShellFixture shell(1);
  korvane::register_wizard_commands(shell.dispatcher);
  auto proposals = shell.app->states().get<korvane::copilot::part::Proposals>();
  ASSERT_TRUE(proposals);
  // Nothing running: answered all the same.
  auto idle = shell.call("cancel_propose_part", "{}");
  ASSERT_TRUE(shell.dispatcher.dispatch(idle));
  ASSERT_EQ(shell.answers->count(), 1u);
  korvane::CancellationToken token;
  *proposals->running.lock() = korvane::copilot::part::Proposals::Current{0, token};
  auto call = shell.call("cancel_propose_part", "{}");
  ASSERT_TRUE(shell.dispatcher.dispatch(call));
  // Answered before dispatch returned: no worker was needed.
  ASSERT_EQ(shell.answers->count(), 2u);
  EXPECT_EQ(shell.answers->at(1).body, "null");
  EXPECT_TRUE(token.is_cancelled());
}

// Every built-in part opens as a draft, checks with no error, saves into a fresh folder
// and loads back as the same part apart from its id and origin.
TEST(Wizard, EveryBuiltInPartRoundTrips) {
  LibraryProgram program;
  std::vector<std::string> ids;
  {
    auto state = program.desktop->library();
    auto library = state->read_library();
    for (const auto& [id, part] : library->parts) {
      // A part with no pin table at all (the fiducial) can't be a draft: the draft check
      // asks for the datasheet's pins or for pins taken from the footprint.
      const bool pinless = part->part.pins.empty() && !part->part.pins_from_footprint;
      if (part->origin == kv_library::ItemOrigin::curated && !part->family && !pinless) {
        ids.push_back(id);
      }
    }
  }
  ASSERT_GT(ids.size(), 100u);
  std::size_t saved = 0;
  for (const std::string& id : ids) {
    auto opened = korvane::wizard::open_part_draft_body(*program.desktop, id);
    ASSERT_TRUE(opened) << opened.error();
    Value draft = *opened->find("draft");
    const Value check = korvane::wizard::check_part_draft(*program.desktop, draft);
    for (const Value& issue : check.find("issues")->array()) {
      EXPECT_NE(issue.find("severity")->string(), "error")
          << id << ": " << kv_json::to_compact(issue);
    }
    auto written = korvane::wizard::save_part_draft(*program.desktop, draft);
    if (!written) {
      ADD_FAILURE() << id << ": " << kv_json::to_compact(written.error());
      continue;
    }
    ++saved;
    const std::string new_id = written->find("id")->string();
    auto state = program.desktop->library();
    auto library = state->read_library();
    auto back = library->find_part(new_id);
    ASSERT_TRUE(back) << back.error();
    auto original = library->find_part(id);
    ASSERT_TRUE(original);
    kv_library::Part expected = (*original)->part;
    kv_library::Part got = (*back)->part;
    expected.id = got.id;
    EXPECT_EQ((*back)->origin, kv_library::ItemOrigin::user);
    // A save stamps what the wizard adds to every part: its note first, the day it was
    // checked, and the user's own verification.
    auto& notes = got.provenance.notes;
    EXPECT_TRUE(!notes.empty() && notes.front().starts_with("Made in the Part wizard")) << id;
    if (!notes.empty()) notes.erase(notes.begin());
    EXPECT_TRUE(got.provenance.checked.has_value()) << id;
    got.provenance.checked = expected.provenance.checked;
    EXPECT_EQ(got.verification, kv_library::Verification::user) << id;
    got.verification = expected.verification;
    EXPECT_TRUE(got == expected) << id << " differs:\n"
                                 << kv_json::to_json_text(got) << "\n"
                                 << kv_json::to_json_text(expected);
  }
  EXPECT_EQ(saved, ids.size());
}

}  // namespace
