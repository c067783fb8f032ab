// The project commands against the running program over its loopback address: good and
// bad calls, thumbnails as raw bytes, the opener, and a kill in the middle of renames.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <random>
#include <thread>

#include "korvane_program.hpp"
#include "store/files.hpp"
#include "store_fixture.hpp"

namespace fs = std::filesystem;
using korvane::testing::Korvane;
using korvane::testing::make_build;
using korvane::testing::png;
using korvane::testing::slurp;
using korvane::testing::spit;
using korvane::testing::TempDir;

namespace {

// A project with three revisions (the last one undone), made on disk before the program
// starts.
struct Seeded {
  std::string id;
  std::vector<std::string> revisions;
  std::uint64_t epoch = 0;
};

Seeded seed(const fs::path& data) {
  korvane::ProjectStore store(data / "projects");
  fs::create_directories(data / "projects");
  korvane::Project p = store.create_project("Amp").value();
  for (const char* title : {"Amp", "Amp v2", "Amp v3"}) {
    auto claim = store.begin_change(p.id, p.epoch).value();
    p = store
            .commit_revision(
                claim.ticket, make_build(title, {.board = true, .picture = true, .snapshot = ""}),
                store.history_entry(title, korvane::RevisionSource::editor), {}, std::nullopt)
            .value();
    store.release_change(claim.ticket.change_id);
  }
  p = store.move_cursor(p.id, p.epoch, -1).value();
  return {p.id, p.revisions, p.epoch};
}

std::string korvane_store_process_quoted(const std::string& text) {
  return "\"" + text + "\"";
}

korvane::testing::HttpReply send_thumbnail(Korvane& k, const std::string& bytes,
                                           const korvane::testing::Headers& extra,
                                           bool as_bytes = true) {
  auto headers = k.headers();
  if (as_bytes) headers.push_back({"Content-Type", "application/octet-stream"});
  for (const auto& h : extra) headers.push_back(h);
  return korvane::testing::http_once(k.port, "/invoke/save_thumbnail", bytes, headers);
}

TEST(KorvaneStoreProgram, ProjectCommandsAnswerAndRefuseOverLoopback) {
  TempDir dir;
  const Seeded s = seed(dir.path());
  // A fake opener that records its arguments.
  fs::create_directories(dir.path() / "bin");
  spit(dir.path() / "bin" / "xdg-open",
       "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (dir.path() / "opened").string() + "\"\n");
  fs::permissions(dir.path() / "bin" / "xdg-open", fs::perms::owner_all);
  auto k = Korvane::start({{"KORVANE_DATA_DIR", dir.path().string()},
                           {"PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin"}});
  ASSERT_TRUE(k.serving()) << k.first_line;

  auto list = kv_json::parse_json_value(k.invoke("list_projects").body).value();
  ASSERT_EQ(list.array().size(), 1u);
  EXPECT_EQ(list.array()[0].find("name")->string(), "Amp v2");

  // Refused calls change nothing on disk.
  const auto before = korvane::testing::snapshot(dir.path() / "projects");
  const std::string bad = "0123";
  struct Case {
    std::string command, body, reply;
  };
  const Case refused[] = {
      {"open_project", R"({"id":"nope"})", korvane_store_process_quoted("Invalid project or revision ID.")},
      {"open_project", R"({"id":")" + korvane::new_uuid_v4() + R"("})",
       korvane_store_process_quoted("No such file or directory (os error 2)")},
      {"rename_project", R"({"id":")" + s.id + R"(","name":"   "})",
       korvane_store_process_quoted("A name needs 1 to 90 characters.")},
      {"history",
       R"({"id":")" + s.id + R"(","epoch":)" + std::to_string(s.epoch - 1) + R"(,"delta":-1})",
       korvane_store_process_quoted("The current revision changed.")},
      {"history",
       R"({"id":")" + s.id + R"(","epoch":)" + std::to_string(s.epoch) + R"(,"delta":0})",
       korvane_store_process_quoted("No revision in that direction.")},
      {"history",
       R"({"id":")" + s.id + R"(","epoch":)" + std::to_string(s.epoch) + R"(,"delta":-3})",
       korvane_store_process_quoted("No revision in that direction.")},
      {"history", R"({"id":")" + s.id + R"(","epoch":-1,"delta":1})",
       korvane_store_process_quoted("invalid args `epoch` for command `history`: invalid value: integer `-1`, "
              "expected u64")},
      {"delete_project", R"({"id":"x"})", korvane_store_process_quoted("Invalid project or revision ID.")},
      {"duplicate_project", R"({"id":"x"})", korvane_store_process_quoted("Invalid project or revision ID.")},
      {"reveal_project", R"({"id":")" + korvane::new_uuid_v4() + R"("})",
       korvane_store_process_quoted("That design is no longer on this computer.")},
      {"read_thumbnail", R"({"id":"x"})", korvane_store_process_quoted("Invalid project or revision ID.")},
  };
  for (const Case& c : refused) {
    auto reply = k.invoke(c.command, c.body);
    EXPECT_EQ(reply.status, 400) << c.command << " " << c.body;
    EXPECT_EQ(reply.body, c.reply) << c.command << " " << c.body;
  }
  const korvane::testing::Headers ids = {{"thumbnail-project", s.id},
                                         {"thumbnail-revision", s.revisions[1]}};
  std::string big = png(16, 16, 4'000'001);
  const struct {
    std::string bytes;
    korvane::testing::Headers headers;
    bool as_bytes;
    std::string reply;
  } thumbnails[] = {
      {"{}", ids, false, "Send the thumbnail as PNG bytes."},
      {big, ids, true, "The thumbnail is larger than 4 MB."},
      {"\xff\xd8\xff\xe0 a jpeg picture, not a png", ids, true, "That isn't a PNG picture."},
      {png(2049, 16), ids, true, "A thumbnail is 16 to 2048 pixels a side."},
      {png(16, 16), {{"thumbnail-project", s.id}}, true, "The request has no thumbnail-revision."},
      {png(16, 16), {}, true, "The request has no thumbnail-project."},
      {png(16, 16),
       {{"thumbnail-project", s.id}, {"thumbnail-revision", korvane::new_uuid_v4()}},
       true,
       "That revision no longer exists."},
  };
  for (const auto& t : thumbnails) {
    auto reply = send_thumbnail(k, t.bytes, t.headers, t.as_bytes);
    EXPECT_EQ(reply.body, korvane_store_process_quoted(t.reply)) << t.reply;
  }
  EXPECT_EQ(korvane::testing::snapshot(dir.path() / "projects"), before);

  // A good thumbnail is stored and read back as bytes.
  auto stored = send_thumbnail(k, png(2048, 2048), ids);
  EXPECT_EQ(stored.status, 200) << stored.body;
  EXPECT_NE(stored.body.find(R"("name":"Amp v2")"), std::string::npos) << stored.body;
  auto picture = k.invoke("read_thumbnail", R"({"id":")" + s.id + R"("})");
  EXPECT_EQ(picture.content_type, "application/octet-stream");
  EXPECT_EQ(picture.body, png(2048, 2048));

  // Redo, then open: the view follows the cursor.
  auto redo =
      kv_json::parse_json_value(k.invoke("history", R"({"id":")" + s.id + R"(","epoch":)" +
                                                        std::to_string(s.epoch) + R"(,"delta":1})")
                                    .body);
  ASSERT_TRUE(redo && redo->is_object());
  EXPECT_EQ(redo->find("name")->string(), "Amp v3");
  EXPECT_EQ(redo->find("revisionNumber")->as_u64(), 3u);
  EXPECT_EQ(redo->find("canRedo")->as_bool(), false);
  EXPECT_EQ(redo->find("epoch")->as_u64(), s.epoch + 1);
  auto opened =
      kv_json::parse_json_value(k.invoke("open_project", R"({"id":")" + s.id + R"("})").body);
  EXPECT_EQ(*opened, *redo);

  // Create, rename, duplicate, delete.
  auto created = kv_json::parse_json_value(k.invoke("create_project").body).value();
  const std::string fresh = created.find("id")->string();
  EXPECT_EQ(created.find("name")->string(), "Untitled board");
  EXPECT_TRUE(created.find("revision")->is_null());
  auto renamed =
      kv_json::parse_json_value(
          k.invoke("rename_project", R"({"id":")" + fresh + R"(","name":" Lamp  kit "})").body)
          .value();
  EXPECT_EQ(renamed.find("name")->string(), "Lamp kit");
  EXPECT_EQ(renamed.find("epoch")->as_u64(), 1u);
  auto copy =
      kv_json::parse_json_value(k.invoke("duplicate_project", R"({"id":")" + s.id + R"("})").body)
          .value();
  EXPECT_EQ(copy.find("name")->string(), "Amp v3 2");
  auto remaining =
      kv_json::parse_json_value(k.invoke("delete_project", R"({"id":")" + fresh + R"("})").body)
          .value();
  EXPECT_EQ(remaining.array().size(), 2u);
  EXPECT_FALSE(fs::exists(dir.path() / "projects" / fresh));

  // The opener is shown the folder that holds the project.
  EXPECT_EQ(k.invoke("reveal_project", R"({"id":")" + s.id + R"("})").body, "null");
  // The opener isn't waited for: the file may exist before its line is written.
  const std::string shown = (dir.path() / "projects").string() + "\n";
  for (int i = 0;
       i < 250 && !(fs::exists(dir.path() / "opened") && slurp(dir.path() / "opened") == shown);
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(slurp(dir.path() / "opened"), shown);
}

TEST(KorvaneStoreProgram, RevealWithoutAnOpener) {
  TempDir dir;
  const Seeded s = seed(dir.path());
  fs::create_directories(dir.path() / "empty");
  auto k = Korvane::start(
      {{"KORVANE_DATA_DIR", dir.path().string()}, {"PATH", (dir.path() / "empty").string()}});
  ASSERT_TRUE(k.serving()) << k.first_line;
  EXPECT_EQ(k.invoke("reveal_project", R"({"id":")" + s.id + R"("})").body,
            korvane_store_process_quoted("Windows Explorer is unavailable."));
}

TEST(KorvaneStoreProgram, KilledDuringRenamesLeavesAReadableProject) {
  TempDir dir;
  const Seeded s = seed(dir.path());
  std::mt19937 random(7);
  for (int round = 0; round < 3; ++round) {
    auto k = Korvane::start_on(dir.path());
    ASSERT_TRUE(k.serving()) << k.first_line;
    std::atomic<bool> stop{false};
    std::string last;  // the revision of the last rename answered
    std::atomic<int> answered{0};
    std::thread renamer([&] {
      for (int i = 0; !stop.load(); ++i) {
        auto reply = k.invoke("rename_project", R"({"id":")" + s.id + R"(","name":"Name )" +
                                                    std::to_string(round) + "-" +
                                                    std::to_string(i) + R"("})");
        auto view = kv_json::parse_json_value(reply.body);
        if (reply.status != 200 || !view || !view->is_object()) break;
        last = view->find("revision")->string();
        ++answered;
      }
    });
    // A loaded machine may take a while for the first answer: the kill comes only after one.
    for (int i = 0; i < 1000 && answered.load() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 200));
    ::kill(k.child->pid(), SIGKILL);
    k.finish();
    stop = true;
    renamer.join();
    ASSERT_FALSE(last.empty());

    korvane::ProjectStore store(dir.path() / "projects");
    auto project = store.read_project(s.id);
    ASSERT_TRUE(project) << project.error();
    for (const std::string& revision : project->revisions) {
      EXPECT_TRUE(store.read_revision_design(s.id, revision)) << revision;
    }
    EXPECT_NE(std::find(project->revisions.begin(), project->revisions.end(), last),
              project->revisions.end());
  }
}

}  // namespace
