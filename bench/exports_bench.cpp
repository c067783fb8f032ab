// The export commands over loopback against the bare work they wrap, in the same run:
// "export_mechanical" of the limit board as GLB against `make_glb` plus an atomic write
// of its bytes; "read_board_3d" with the key the view already holds (the small "GLBK"
// frame; its median is the figure that counts); "save_csv" of 20 MB with its read-back
// against a plain `write_file_atomic` of the same bytes. The dialog is a script that
// names the file at once.
//
// GCC pairs asio's coroutine-frame allocator with the wrong delete when it inlines the
// awaits below and warns; asio allocates and frees the frames with its own matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "design/build.hpp"
#include "desktop/projects.hpp"
#include "exports/board3d.hpp"
#include "exports/commands.hpp"
#include "exports/outputs.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/write_design.hpp"
#include "limit_design.hpp"
#include "program_fixture.hpp"
#include "store/files.hpp"

namespace {

namespace fs = std::filesystem;
namespace ex = korvane::exports;

// The limit design committed once; the dialog answers `answer`.
struct Program {
  korvane::testing::InProcessProgram program{4};
  std::unique_ptr<korvane::testing::HttpClient> page = program.connect();
  fs::path dialog = program.dir.path() / "dialog";
  fs::path answer = program.dir.path() / "answer";
  std::string id;
  std::shared_ptr<const korvane::DesignBuild> build;

  Program() {
    ex::register_export_commands(program.shell.dispatcher);
    std::ofstream(dialog) << "#!/bin/sh\ncat \"" << answer.string() << "\"\n";
    ::chmod(dialog.c_str(), 0755);
    ::setenv("KORVANE_DIALOG", dialog.c_str(), 1);
    auto created = kv_json::parse_json_value(program.invoke(*page, "create_project").body);
    id = created->find("id")->string();
    const std::string design = kv_json::to_compact(kv_model::write_design(limit_design()).value());
    auto committed = program.invoke(*page, "commit_edit", R"({"id":")" + id + R"(","epoch":0,"design":)" +
                                                               design + R"(,"label":"Bench"})");
    if (committed.status != 200) return;
    korvane::StoreLock store(*program.desktop);
    auto project = store->read_project(id);
    auto outputs = program.shell.app->states().get<ex::Outputs>();
    if (project && outputs)
      build = outputs->builds.get(korvane::build_key(id, project->current_revision()));
  }
  static Program& get() {
    static Program instance;
    return instance;
  }
  void save_to(const fs::path& path) const { std::ofstream(answer) << path.string() << "\n"; }
  std::string source() const { return R"({"id":")" + id + R"(","source":{"kind":"revision"})"; }
};

void BM_ExportGlbCommand(benchmark::State& state) {
  Program& p = Program::get();
  if (!p.build) return state.SkipWithError("the limit design did not commit");
  const fs::path out = p.program.dir.path() / "board.glb";
  p.save_to(out);
  const std::string args = p.source() + R"(,"format":"glb"})";
  for (auto _ : state) {
    auto reply = p.program.invoke(*p.page, "export_mechanical", args);
    if (reply.status != 200) {
      state.SkipWithError(reply.body.substr(0, 200).c_str());
      break;
    }
  }
}

// The reference: the model and its GLB made afresh, then written atomically.
void BM_ExportGlbBare(benchmark::State& state) {
  Program& p = Program::get();
  if (!p.build) return state.SkipWithError("the limit design did not commit");
  const ex::ModelSources sources = ex::model_sources(*p.program.desktop);
  const fs::path out = p.program.dir.path() / "bare.glb";
  for (auto _ : state) {
    auto glb = ex::make_glb(*p.build, sources);
    if (!glb) {
      state.SkipWithError(glb.error().c_str());
      break;
    }
    if (!korvane::write_file_atomic(out, *glb->bytes)) {
      state.SkipWithError("the write failed");
      break;
    }
  }
}

void BM_ReadBoard3dKnown(benchmark::State& state) {
  Program& p = Program::get();
  if (!p.build) return state.SkipWithError("the limit design did not commit");
  auto whole = p.program.invoke(*p.page, "read_board_3d", p.source() + R"(,"known":""})");
  if (!whole.body.starts_with("GLBK") || whole.body.size() < 8)
    return state.SkipWithError("no GLBK frame");
  const std::uint32_t length = static_cast<unsigned char>(whole.body[4]) |
                               static_cast<unsigned char>(whole.body[5]) << 8 |
                               static_cast<unsigned char>(whole.body[6]) << 16 |
                               static_cast<unsigned char>(whole.body[7]) << 24;
  const std::string key = whole.body.substr(8, length);
  const std::string known = p.source() + R"(,"known":")" + key + "\"}";
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto reply = p.program.invoke(*p.page, "read_board_3d", known);
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (reply.status != 200 || reply.body.size() != 8 + key.size()) {
      state.SkipWithError("not the small frame");
      break;
    }
  }
  if (micros.empty()) return;
  std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
}

constexpr std::size_t CSV_BYTES = 20'000'000 - 3;  // the limit less the byte-order mark

const std::string& csv_text() {
  static const std::string text = [] {
    std::string row = "R1,10k,0603,C25804\n";
    std::string out;
    out.reserve(CSV_BYTES);
    while (out.size() + row.size() <= CSV_BYTES) out += row;
    out.append(CSV_BYTES - out.size(), 'x');
    return out;
  }();
  return text;
}

void BM_SaveCsvCommand(benchmark::State& state) {
  Program& p = Program::get();
  const fs::path out = p.program.dir.path() / "parts.csv";
  p.save_to(out);
  std::string args;
  {
    kv_json::CompactWriter writer(args);
    writer.begin_object();
    writer.key("text");
    writer.string(csv_text());
    writer.key("name");
    writer.string("parts");
    writer.end_object();
  }
  for (auto _ : state) {
    auto reply = p.program.invoke(*p.page, "save_csv", args);
    if (reply.status != 200) {
      state.SkipWithError(reply.body.substr(0, 200).c_str());
      break;
    }
  }
}

// What the frame costs before the command's own work: the same 20 MB text and one byte
// more, refused at the size check before any dialog.
void BM_SaveCsvRefusedOverLimit(benchmark::State& state) {
  Program& p = Program::get();
  std::string args;
  {
    kv_json::CompactWriter writer(args);
    writer.begin_object();
    writer.key("text");
    writer.string(csv_text() + "xxxx");
    writer.key("name");
    writer.string("parts");
    writer.end_object();
  }
  for (auto _ : state) {
    auto reply = p.program.invoke(*p.page, "save_csv", args);
    if (reply.status != 400) {
      state.SkipWithError("not refused");
      break;
    }
  }
}

void BM_SaveCsvBare(benchmark::State& state) {
  Program& p = Program::get();
  const fs::path out = p.program.dir.path() / "bare.csv";
  const std::string bytes = "\xEF\xBB\xBF" + csv_text();
  for (auto _ : state) {
    if (!korvane::write_file_atomic(out, bytes)) {
      state.SkipWithError("the write failed");
      break;
    }
  }
}

BENCHMARK(BM_ExportGlbCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportGlbBare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBoard3dKnown)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SaveCsvCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveCsvRefusedOverLimit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveCsvBare)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
