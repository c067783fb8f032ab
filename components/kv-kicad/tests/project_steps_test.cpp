#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kv-kicad/import/project.hpp"

namespace kv_kicad {
namespace {

namespace fs = std::filesystem;

class ProjectStepsFolder {
 public:
  ProjectStepsFolder() {
    static int n = 0;
    path_ = fs::temp_directory_path() /
            ("kv_project_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ProjectStepsFolder() { fs::remove_all(path_); }
  fs::path touch(const std::string& name) const {
    std::ofstream(path_ / name) << "x";
    return path_ / name;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const std::string ADVICE =
    "Korvane imports KiCad 6 to 10 projects, so open it in KiCad 6 or newer and save it first";

TEST(ProjectFiles, FoldersAndChosenFiles) {
  {
    ProjectStepsFolder f;  // one project beside a KiCad 5 one
    f.touch("a.kicad_pro"), f.touch("old.pro"), f.touch("a.kicad_sch");
    auto files = choose_kicad_project(f.path());
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(files->name, "a");
    EXPECT_EQ(files->project, f.path() / "a.kicad_pro");
    EXPECT_EQ(files->schematic, f.path() / "a.kicad_sch");
    EXPECT_EQ(files->board, std::nullopt);
  }
  {
    ProjectStepsFolder f;
    f.touch("a.kicad_pro"), f.touch("b.kicad_pro");
    EXPECT_EQ(choose_kicad_project(f.path()).error(),
              f.path().string() + " holds several KiCad projects; open one of them");
  }
  {
    ProjectStepsFolder f;
    f.touch("old.pro");
    EXPECT_EQ(choose_kicad_project(f.path()).error(),
              f.path().string() + " holds a KiCad 5 project; " + ADVICE);
  }
  {
    ProjectStepsFolder f;  // the folder test keeps the case; choosing the file folds it
    const fs::path upper = f.touch("x.KICAD_PRO");
    f.touch("x.kicad_pcb"), f.touch("y.kicad_sch"), f.touch("x.kicad_sch");
    EXPECT_EQ(choose_kicad_project(f.path()).error(),
              f.path().string() + " holds no KiCad project (.kicad_pro)");
    auto files = choose_kicad_project(upper);
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(files->project, std::nullopt);  // x.kicad_pro in lower case isn't there
    EXPECT_EQ(files->schematic, f.path() / "x.kicad_sch");
    EXPECT_EQ(files->board, f.path() / "x.kicad_pcb");
  }
  {
    ProjectStepsFolder f;
    const struct {
      std::string name;
      bool create;
      std::string error;
    } cases[] = {
        {"missing.kicad_pcb", false, "there's no file {p}"},
        {"missing.sch", false, "{p} is from KiCad 5; " + ADVICE},
        {"board.PRO", true, "{p} is from KiCad 5; " + ADVICE},
        {"missing.txt", false,
         "{p} isn't a KiCad project (.kicad_pro), schematic (.kicad_sch) or board (.kicad_pcb)"},
        {".kicad_pro", true,
         "{p} isn't a KiCad project (.kicad_pro), schematic (.kicad_sch) or board (.kicad_pcb)"},
        {"only.kicad_pro", true, "the project only has no schematic or board"},
    };
    for (const auto& c : cases) {
      const fs::path p = c.create ? f.touch(c.name) : f.path() / c.name;
      std::string expected = c.error;
      if (auto at = expected.find("{p}"); at != std::string::npos) expected.replace(at, 3, p.string());
      EXPECT_EQ(choose_kicad_project(p).error(), expected) << c.name;
    }
  }
}

TEST(ProjectFiles, Extensions) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"a.kicad_pro", "kicad_pro"}, {".kicad_pro", std::nullopt}, {"..", std::nullopt},
      {"x", std::nullopt},          {"a.", ""},                   {".a.SCH", "SCH"}};
  for (const auto& [name, ext] : cases) EXPECT_EQ(kicad_file_extension(name), ext) << name;
}

TEST(ProjectSteps, TitlesAndChangedNames) {
  EXPECT_EQ(kicad_project_title(std::string("Amp"), "proj"), "Amp");
  EXPECT_EQ(kicad_project_title(std::nullopt, "proj"), "proj");
  EXPECT_EQ(kicad_project_title(std::nullopt, "   "), "KiCad project");
  EXPECT_EQ(kicad_project_title(std::string(95, 'x'), "p"), std::string(90, 'x'));
  // Characters, not bytes, are counted.
  std::string accents;
  for (int i = 0; i < 95; ++i) accents += "\u00e9";
  EXPECT_EQ(kicad_project_title(accents, "p").size(), 180u);

  EXPECT_EQ(list_changed_net_names({}), std::nullopt);
  const std::vector<std::pair<std::string, std::string>> one{{"A B", "A_B"}};
  EXPECT_EQ(list_changed_net_names(one), "1 net name changed to Korvane's characters: `A B` is `A_B`");
  std::vector<std::pair<std::string, std::string>> six;
  for (char c = 'a'; c < 'g'; ++c) six.emplace_back(std::string(1, c) + " x", std::string(1, c) + "_x");
  EXPECT_EQ(list_changed_net_names(six),
            "6 net names changed to Korvane's characters: `a x` is `a_x`, `b x` is `b_x`, "
            "`c x` is `c_x`, `d x` is `d_x`, `e x` is `e_x`, \u2026");
}

KicadSchematicNet sch_net(std::optional<std::string> name, KicadPinSet pins) {
  KicadSchematicNet net;
  net.name = std::move(name);
  net.pins = std::move(pins);
  return net;
}

std::vector<std::string> project_steps_texts(const std::vector<KicadNote>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) {
    EXPECT_EQ(n.level, NOTE_WARNING);
    out.push_back(n.text);
  }
  return out;
}

const std::string CLOSING =
    "the board and the schematic disagree; the board's connections were imported (update the PCB "
    "from the schematic in KiCad to make them agree)";

TEST(Disagreements, FoundFromTheBoardFirst) {
  const std::set<std::string, std::less<>> imported{"R1", "R2", "R3", "R4", "R5", "R6"};
  const std::vector<KicadSchematicNet> schematic{
      sch_net("A", {{"R1", "1"}, {"R5", "1"}}),           // board joins A and B
      sch_net("B", {{"R2", "1"}}),
      sch_net(std::nullopt, {{"R3", "1"}, {"R3", "2"}}),  // on two board nets
      sch_net("C", {{"R4", "1"}, {"R4", "2"}}),           // one pin has no board net
      sch_net("D", {{"R6", "1"}}),                        // alone, no board net: fine
      sch_net("E", {{"X1", "1"}, {"X1", "2"}}),           // not imported
      sch_net("F", {{"R6", "2"}, {"J9", "1"}}),           // on one board net
  };
  const BoardPadNets board{
      {"N1", {{"R1", "1"}, {"R2", "1"}, {"R5", "1"}, {"H1", "1"}}},
      {"N2", {{"R3", "1"}}},
      {"N3", {{"R3", "2"}}},
      {"N4", {{"R4", "1"}}},
      {"N5", {{"R6", "2"}, {"Q1", "1"}}},
  };
  std::vector<KicadNote> notes;
  report_disagreements(schematic, board, imported, notes);
  EXPECT_EQ(project_steps_texts(notes),
            (std::vector<std::string>{
                "the board's net N1 joins H1.1, R1.1, R2.1, R5.1 that the schematic keeps apart",
                "the schematic's an unnamed net joins R3.1, R3.2 but the board doesn't",
                "the schematic's C joins R4.1, R4.2 but the board doesn't", CLOSING}));
  notes.clear();
  report_disagreements({}, board, imported, notes);
  EXPECT_TRUE(notes.empty());
}

TEST(Disagreements, TwentyAtMost) {
  for (const std::size_t count : {20u, 25u}) {
    std::vector<KicadSchematicNet> schematic;
    BoardPadNets board;
    std::set<std::string, std::less<>> imported;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string a = "A" + std::to_string(i), b = "B" + std::to_string(i);
      schematic.push_back(sch_net(a, {{a, "1"}}));
      schematic.push_back(sch_net(b, {{b, "1"}}));
      board["N" + std::to_string(100 + i)] = {{a, "1"}, {b, "1"}};
    }
    std::vector<KicadNote> notes;
    report_disagreements(schematic, board, imported, notes);
    const auto t = project_steps_texts(notes);
    ASSERT_EQ(t.size(), count == 20 ? 21u : 22u);
    EXPECT_EQ(t[0], "the board's net N100 joins A0.1, B0.1 that the schematic keeps apart");
    if (count == 25) {
      EXPECT_EQ(t[20], "\u2026 and 5 more differences between the schematic and the board");
    }
    EXPECT_EQ(t.back(), CLOSING);
  }
}

}  // namespace
}  // namespace kv_kicad
