// A small program that the crash tests start as a child.
//
//   write-loop PATH SIZE   rewrite PATH atomically with SIZE bytes of one letter, the
//                          letter changing every round, until killed; prints "w"
//                          after the first complete write
//   commit-loop ROOT ID    commit revisions of the project ROOT/ID until killed, printing
//                          each revision id once its commit has returned
//   fenced-alloc           fence memory as the PDF reader child does, then ask for 3 GiB;
//                          the fence ends the process; "granted" when it let the block through
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "datasheets/child.hpp"
#include "kv-model/design_ops.hpp"
#include "store/files.hpp"
#include "store/project_store.hpp"

namespace {

int write_loop(const char* path, const char* size_text) {
  const std::size_t size = std::strtoull(size_text, nullptr, 10);
  for (unsigned round = 0;; ++round) {
    const std::string content(size, static_cast<char>('A' + round % 26));
    if (!korvane::write_file_atomic(path, content)) return 2;
    if (round == 0) {
      // Tells the test that writing is under way.
      std::fputs("w\n", stdout);
      std::fflush(stdout);
    }
  }
}

int commit_loop(const char* root, const char* id) {
  korvane::ProjectStore store(root);
  for (unsigned round = 0;; ++round) {
    auto project = store.read_project(id);
    if (!project) return 2;
    auto claim = store.begin_change(id, project->epoch);
    if (!claim) return 3;
    korvane::StoreBuild build;
    build.design = kv_model::new_design("Round " + std::to_string(round));
    build.report.engine = "test";
    build.picture = std::make_shared<const std::string>(std::string(20000, 'p'));
    build.board = std::make_shared<korvane::SceneCells>(
        [round]() -> std::expected<korvane::SharedBytes, std::string> {
          return std::make_shared<const std::string>("KVB1" + std::string(50000, 'a' + round % 26));
        });
    if (round % 3 == 0) {
      build.snapshot =
          std::make_shared<korvane::JsonTextSnapshot>("{\"round\":" + std::to_string(round) + "}");
    }
    auto done = store.commit_revision(
        claim->ticket, build, store.history_entry("Round", korvane::RevisionSource::editor), {},
        round % 2 ? std::optional<std::string>("k") : std::nullopt);
    store.release_change(claim->ticket.change_id);
    if (!done) return 4;
    std::printf("%s\n", done->revisions.back().c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write-loop" && argc == 4) return write_loop(argv[2], argv[3]);
  if (mode == "commit-loop" && argc == 4) return commit_loop(argv[2], argv[3]);
  if (mode == "fenced-alloc") {
    korvane::datasheets::fence_memory();
    auto* volatile block = new char[std::size_t{3} << 30];
    std::puts("granted");
    delete[] block;
    return 0;
  }
  return 64;
}
