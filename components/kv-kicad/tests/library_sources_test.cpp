#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <set>
#include <unordered_set>
#include <string>
#include <vector>

#include "kv-kicad/import/library.hpp"
#include "kv-kicad/sexpr/read.hpp"

namespace kv_kicad {

inline void PrintTo(const SkippedItem& s, std::ostream* os) { *os << "{" << s.item << " | " << s.reason << "}"; }

namespace {

namespace fs = std::filesystem;

const fs::path DEBIAN_TEMPLATE = "/usr/share/kicad/template";
const fs::path VIDEO_DEMO = "/usr/share/kicad/demos/video";

constexpr std::string_view OWN = "it is one of KiCad's own libraries, which Korvane already has";
constexpr std::string_view LOOP = "it leads back to a table that is already being read";

class LibrarySources : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kv-kicad-sources-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const fs::path& relative, std::string_view text = "") {
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  struct Walked {
    std::vector<LibrarySource> sources;
    std::vector<SkippedItem> skipped;
    std::uint64_t budget = 0;
  };
  static Walked walk(const fs::path& path, bool top_level = true) {
    Walked w;
    collect_library_sources(path, std::nullopt, top_level, w.budget, w.sources, w.skipped);
    return w;
  }
  static std::string reason_of(const Walked& w, std::string_view item) {
    for (const auto& s : w.skipped) {
      if (s.item == item) return s.reason;
    }
    return "<none>";
  }

  fs::path dir_;
};

TEST(LibTableRows, Fields) {
  struct Case {
    const char* text;
    std::optional<LibTableRow> want;
  };
  const Case cases[] = {
      {R"((lib (name Device)(uri "${KIPRJMOD}/Device.kicad_sym")))",
       LibTableRow{"Device", "KiCad", "${KIPRJMOD}/Device.kicad_sym"}},
      {R"((lib (name Device)(type Legacy)(uri x)(descr "d")))", LibTableRow{"Device", "Legacy", "x"}},
      {R"((lib (name 74xx)(type)(uri x)))", LibTableRow{"74xx", "KiCad", "x"}},
      {R"((lib () x (name "A B")(uri (nested))(uri y)))", std::nullopt},  // first uri counts
      {R"((lib (name Device)(type KiCad)))", std::nullopt},
      {R"((lib (name)(uri x)))", std::nullopt},
      {R"((lib (name (a))(uri x)))", std::nullopt},
      {R"((lib))", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto node = parse_sexpr(c.text);
    ASSERT_TRUE(node) << c.text;
    EXPECT_EQ(read_lib_table_row(*node), c.want) << c.text;
  }
  EXPECT_EQ(read_lib_table_row(Sexpr::symbol("lib")), std::nullopt);
}

TEST(LibraryUris, Expansion) {
  const fs::path folder = "/projects/demo";
  const std::string_view suffixes[] = {"_SYMBOL_DIR", "_FOOTPRINT_DIR"};
  ::setenv("KV_TEST_MYLIB", "/opt/libs", 1);
  ::unsetenv("KV_TEST_UNSET");
  ::unsetenv("KISYS3DMOD");
  struct Case {
    const char* uri;
    std::variant<std::string, KicadOwn> want;  // a path, KiCad's own, or a message
    bool message = false;
  };
  const Case cases[] = {
      {"${KIPRJMOD}/libs/footprints.pretty", std::string("/projects/demo/libs/footprints.pretty")},
      {"$(KIPRJMOD)/a.kicad_sym", std::string("/projects/demo/a.kicad_sym")},
      {"${KV_TEST_MYLIB}/x.pretty", std::string("/opt/libs/x.pretty")},
      {"rel/x$y.pretty", std::string("/projects/demo/rel/x$y.pretty")},
      {"/abs/$", std::string("/abs/$")},
      {"${KICAD9_SYMBOL_DIR}/Device.kicad_sym", KicadOwn{}},
      {"${KICAD_SYMBOL_DIR}/Device.kicad_sym", KicadOwn{}},
      {"$(KICAD8_FOOTPRINT_DIR)/R.pretty", KicadOwn{}},
      {"${KISYSMOD}/R.pretty", KicadOwn{}},
      {"${KICAD9_3DMODEL_DIR}/x", std::string("it uses ${KICAD9_3DMODEL_DIR}, which isn't set"),
       true},
      {"${KISYS3DMOD}/x", std::string("it uses ${KISYS3DMOD}, which isn't set"), true},
      {"$(KV_TEST_UNSET)/x", std::string("it uses ${KV_TEST_UNSET}, which isn't set"), true},
      {"${KIPRJMOD/x", std::string("`${KIPRJMOD/x` has an unclosed `${`"), true},
      {"a/$(B}", std::string("`a/$(B}` has an unclosed `$(`"), true},
      // The first own folder decides before a later unset name is looked at.
      {"${KICAD6_FOOTPRINT_DIR}/${KV_TEST_UNSET}", KicadOwn{}},
  };
  for (const Case& c : cases) {
    const auto got = expand_library_uri(c.uri, folder, suffixes);
    if (c.message) {
      ASSERT_FALSE(got) << c.uri;
      EXPECT_EQ(got.error(), std::get<std::string>(c.want)) << c.uri;
    } else if (std::holds_alternative<KicadOwn>(c.want)) {
      ASSERT_TRUE(got) << c.uri;
      EXPECT_TRUE(std::holds_alternative<KicadOwn>(*got)) << c.uri;
    } else {
      ASSERT_TRUE(got) << c.uri << ": " << got.error();
      ASSERT_TRUE(std::holds_alternative<fs::path>(*got)) << c.uri;
      EXPECT_EQ(std::get<fs::path>(*got).string(), std::get<std::string>(c.want)) << c.uri;
    }
  }
  const std::string_view models[] = {"_3DMODEL_DIR"};
  ASSERT_TRUE(expand_library_uri("${KISYS3DMOD}/x.wrl", folder, models));
  EXPECT_TRUE(std::holds_alternative<KicadOwn>(*expand_library_uri("${KISYS3DMOD}/x.wrl", folder, models)));
  ::unsetenv("KV_TEST_MYLIB");
}

TEST_F(LibrarySources, DebianTemplateTablesAreKicadsOwn) {
  if (!fs::exists(DEBIAN_TEMPLATE / "fp-lib-table")) GTEST_SKIP() << "no KiCad template";
  for (const char* table : {"fp-lib-table", "sym-lib-table"}) {
    const Walked w = walk(DEBIAN_TEMPLATE / table);
    EXPECT_TRUE(w.sources.empty()) << table;
    ASSERT_GT(w.skipped.size(), 100u) << table;
    for (const auto& s : w.skipped) {
      EXPECT_TRUE(s.item.ends_with(std::string(" in ") + table)) << s.item;
      if (s.item == std::string("Audio_Module in ") + table) {
        EXPECT_EQ(s.reason, "Kicad libraries aren't supported (KiCad's own format is)");
      } else {
        EXPECT_EQ(s.reason, OWN) << s.item;
      }
    }
    EXPECT_GT(w.budget, 0u);  // tables count against the import's reads
  }
}

TEST_F(LibrarySources, VideoDemoProjectLibraries) {
  if (!fs::exists(VIDEO_DEMO / "fp-lib-table")) GTEST_SKIP() << "no KiCad demos";
  fs::copy(VIDEO_DEMO / "fp-lib-table", dir_ / "fp-lib-table");
  fs::copy(VIDEO_DEMO / "sym-lib-table", dir_ / "sym-lib-table");
  fs::copy(VIDEO_DEMO / "libs", dir_ / "libs", fs::copy_options::recursive);
  write("notes.txt", "x");  // ignored in a chosen folder
  const Walked w = walk(dir_);
  ASSERT_EQ(w.sources.size(), 2u);
  const auto* footprints = std::get_if<FootprintLibrary>(&w.sources[0]);
  ASSERT_NE(footprints, nullptr);
  EXPECT_EQ(footprints->name, "footprints");
  EXPECT_EQ(footprints->base, dir_);
  EXPECT_EQ(footprints->files, list_library_files(dir_ / "libs/footprints.pretty", "kicad_mod"));
  EXPECT_GT(footprints->files.size(), 3u);
  EXPECT_TRUE(std::is_sorted(footprints->files.begin(), footprints->files.end(),
                             [](auto& a, auto& b) { return a.native() < b.native(); }));
  const auto* symbols = std::get_if<SymbolLibrary>(&w.sources[1]);
  ASSERT_NE(symbols, nullptr);
  EXPECT_EQ(symbols->name, "video_schlib");
  EXPECT_EQ(symbols->files, (std::vector<fs::path>{dir_ / "libs/video_schlib.kicad_sym"}));
  EXPECT_EQ(w.skipped.size(), 13u);
  EXPECT_EQ(reason_of(w, "Package_QFP in fp-lib-table"), OWN);
}

TEST_F(LibrarySources, TablesThatLeadBackEnd) {
  // A table naming itself, and two tables naming each other.
  write("self/fp-lib-table", "(fp_lib_table (lib (name me)(uri ${KIPRJMOD}/fp-lib-table)))");
  write("a/fp-lib-table", "(fp_lib_table (lib (name b)(uri ${KIPRJMOD}/../b/fp-lib-table)))");
  write("b/fp-lib-table",
        "(fp_lib_table (lib (name a)(uri ${KIPRJMOD}/../a/fp-lib-table))"
        "(lib (name r)(uri ${KIPRJMOD}/R.pretty)))");
  fs::create_directories(dir_ / "b/R.pretty");
  const Walked self = walk(dir_ / "self/fp-lib-table");
  EXPECT_TRUE(self.sources.empty());
  EXPECT_EQ(self.skipped, (std::vector<SkippedItem>{{"fp-lib-table", std::string(LOOP)}}));
  EXPECT_EQ(self.budget, fs::file_size(dir_ / "self/fp-lib-table"));  // read once

  const Walked loop = walk(dir_ / "a/fp-lib-table");
  ASSERT_EQ(loop.sources.size(), 1u);
  EXPECT_EQ(std::get<FootprintLibrary>(loop.sources[0]).name, "r");
  EXPECT_EQ(std::get<FootprintLibrary>(loop.sources[0]).base, dir_ / "a/../b");
  EXPECT_EQ(loop.skipped, (std::vector<SkippedItem>{{"fp-lib-table", std::string(LOOP)}}));

  // A chain deeper than the limit stops with the same reason.
  for (int i = 0; i < 20; ++i) {
    write("deep/" + std::to_string(i) + "/sym-lib-table",
          "(sym_lib_table (lib (name n)(uri ${KIPRJMOD}/../" + std::to_string(i + 1) +
              "/sym-lib-table)))");
  }
  write("deep/20/sym-lib-table", "(sym_lib_table)");
  const Walked deep = walk(dir_ / "deep/0/sym-lib-table");
  EXPECT_EQ(deep.skipped, (std::vector<SkippedItem>{{"sym-lib-table", std::string(LOOP)}}));
}

TEST_F(LibrarySources, NamesExtensionsAndReasons) {
  const std::string kicad5 =
      "KiCad 5 libraries aren't supported; open them in KiCad 6 or newer and save them first";
  const std::string not_library =
      "isn't a KiCad library (.kicad_sym, .kicad_mod, .pretty, .kicad_symdir or a library table)";
  for (const char* name : {"x.lib", "x.dcm", "x.mod"}) {
    EXPECT_EQ(walk(write(name)).skipped, (std::vector<SkippedItem>{{name, kicad5}}));
  }
  for (const char* name : {"x.LIB", "x.Kicad_sym", "readme"}) {
    EXPECT_EQ(walk(write(name)).skipped, (std::vector<SkippedItem>{{name, not_library}}));
  }
  // Only the exact extension is listed.
  write("Lib.pretty/R.kicad_mod");
  write("Lib.pretty/B.KICAD_MOD");
  write("Lib.pretty/C.kicad_mod.bak");
  const Walked lib = walk(dir_ / "Lib.pretty");
  ASSERT_EQ(lib.sources.size(), 1u);
  EXPECT_EQ(lib.sources[0], LibrarySource(FootprintLibrary{
                                "Lib", {dir_ / "Lib.pretty/R.kicad_mod"}, dir_}));
  // A footprint file alone joins its folder's library, based like the folder.
  EXPECT_EQ(walk(dir_ / "Lib.pretty/R.kicad_mod").sources[0],
            LibrarySource(FootprintLibrary{"Lib", {dir_ / "Lib.pretty/R.kicad_mod"}, dir_}));
  EXPECT_EQ(walk(write("MyParts/S.kicad_mod")).sources[0],
            LibrarySource(FootprintLibrary{"MyParts", {dir_ / "MyParts/S.kicad_mod"}, dir_ / "MyParts"}));
  EXPECT_EQ(loose_footprints_library_name("S.kicad_mod"), "footprints");

  // A folder of loose footprints holds no library; an empty .pretty does,
  // and a .kicad_symdir lists its symbol files.
  EXPECT_EQ(walk(dir_ / "MyParts").skipped,
            (std::vector<SkippedItem>{
                {"MyParts", "the folder holds no KiCad symbol or footprint libraries"}}));
  fs::create_directories(dir_ / "Chosen/Empty.pretty");
  fs::create_directories(dir_ / "Chosen/plain");
  write("Chosen/Sym.kicad_symdir/a.kicad_sym");
  write("Chosen/Sym.kicad_symdir/b.txt");
  const Walked chosen = walk(dir_ / "Chosen");
  EXPECT_TRUE(chosen.skipped.empty());
  ASSERT_EQ(chosen.sources.size(), 2u);
  EXPECT_EQ(chosen.sources[0], LibrarySource(FootprintLibrary{"Empty", {}, dir_ / "Chosen"}));
  EXPECT_EQ(chosen.sources[1],
            LibrarySource(SymbolLibrary{"Sym", {dir_ / "Chosen/Sym.kicad_symdir/a.kicad_sym"}}));

  // A folder named like a table is a folder; a table's plain folder row is refused.
  fs::create_directories(dir_ / "T/fp-lib-table");
  EXPECT_EQ(walk(dir_ / "T/fp-lib-table", false).skipped,
            (std::vector<SkippedItem>{
                {"fp-lib-table", "isn't a KiCad library folder (.kicad_symdir or .pretty)"}}));
}

TEST_F(LibrarySources, TableRows) {
  ::unsetenv("KV_TEST_NOT_SET");
  write("proj/Mine.pretty/R.kicad_mod");
  write("proj/sym.kicad_sym");
  write("proj/plain/x");
  write("proj/sym-lib-table",
        "(fp_lib_table\n"  // either head in either file name
        "  (lib (name R)(type Legacy)(uri x))\n"
        "  (lib (name Fp)(uri ${KIPRJMOD}/Mine.pretty))\n"
        "  (lib (name S)(type KiCad)(uri sym.kicad_sym))\n"
        "  (lib (name Gone)(uri ${KIPRJMOD}/gone.pretty))\n"
        "  (lib (name Unset)(uri \"$(KV_TEST_NOT_SET)/a\"))\n"
        "  (lib (name Open)(uri ${KIPRJMOD/a))\n"
        "  (lib (name Plain)(uri plain))\n"
        "  (lib (name Own)(uri ${KISYSMOD}/R.pretty))\n"
        "  (lib (name NoUri))\n"
        "  (other (name X)(uri y)))\n");
  const Walked w = walk(dir_ / "proj/sym-lib-table");
  ASSERT_EQ(w.sources.size(), 2u);
  EXPECT_EQ(w.sources[0], LibrarySource(FootprintLibrary{
                              "Fp", {dir_ / "proj/Mine.pretty/R.kicad_mod"}, dir_ / "proj"}));
  EXPECT_EQ(w.sources[1], LibrarySource(SymbolLibrary{"S", {dir_ / "proj/sym.kicad_sym"}}));
  const std::vector<SkippedItem> want = {
      {"R in sym-lib-table", "Legacy libraries aren't supported (KiCad's own format is)"},
      {"Gone in sym-lib-table", (dir_ / "proj/gone.pretty").string() + " doesn't exist"},
      {"Unset in sym-lib-table", "it uses ${KV_TEST_NOT_SET}, which isn't set"},
      {"Open in sym-lib-table", "`${KIPRJMOD/a` has an unclosed `${`"},
      {"plain", "isn't a KiCad library folder (.kicad_symdir or .pretty)"},
      {"Own in sym-lib-table", std::string(OWN)},
  };
  EXPECT_EQ(w.skipped, want);

  // Tables that don't read.
  write("bad1/fp-lib-table", "(kicad_symbol_lib)");
  write("bad2/fp-lib-table", "(fp_lib_table (lib");
  write("bad3/fp-lib-table", "");
  EXPECT_EQ(reason_of(walk(dir_ / "bad1/fp-lib-table"), "fp-lib-table"),
            "fp-lib-table isn't a KiCad library table");
  EXPECT_TRUE(reason_of(walk(dir_ / "bad2/fp-lib-table"), "fp-lib-table").starts_with("fp-lib-table: "));
  EXPECT_EQ(walk(dir_ / "bad3/fp-lib-table").skipped.size(), 1u);
  const fs::path big = write("big/sym-lib-table", "(sym_lib_table)");
  fs::resize_file(big, LIBRARY_TABLE_MAX_BYTES + 1);
  EXPECT_EQ(reason_of(walk(big), "sym-lib-table"),
            "sym-lib-table is 16.0 MB; files over 16 MB aren't read");
}

TEST_F(LibrarySources, FileLimitOfOneImport) {
  write("Many.pretty/0.kicad_mod");
  for (int i = 1; i < 20'000; ++i) {
    std::ofstream(dir_ / "Many.pretty" / (std::to_string(i) + ".kicad_mod"));
  }
  const fs::path chosen[] = {dir_ / "Many.pretty", dir_ / "missing.kicad_sym"};
  const auto accepted = collect_chosen_libraries(chosen);
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(source_file_count(accepted->sources.at(0)), 20'000u);
  EXPECT_EQ(accepted->skipped,
            (std::vector<SkippedItem>{{"missing.kicad_sym", "doesn't exist"}}));
  const fs::path extra = write("extra.kicad_sym");
  const fs::path more[] = {dir_ / "Many.pretty", extra};
  EXPECT_EQ(collect_chosen_libraries(more).error(),
            "the libraries have 20001 files; at most 20000 are imported at once");
}

// 64-bit FNV-1a, written out here on its own.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
  return h;
}

std::string six_hex(std::uint64_t h) {
  char text[16];
  std::snprintf(text, sizeof text, "%06llx", static_cast<unsigned long long>(h & 0xFFFFFF));
  return text;
}

TEST(ImportedPartIds, RepeatsNeverReplaceATakenId) {
  std::unordered_set<std::string> taken;
  const std::string first = make_part_id("Lib", "R_0603", taken);
  const std::string second = make_part_id("lib", "R_0603", taken);
  EXPECT_EQ(first, "lib.r_0603");
  EXPECT_EQ(second, "lib.r_0603-" + six_hex(fnv1a("lib:R_0603")));
  // The same texts again: the suffixed id is taken, so another is drawn.
  std::set<std::string> seen = {first, second};
  for (int i = 0; i < 40; ++i) {
    const std::string again = make_part_id("lib", "R_0603", taken);
    EXPECT_TRUE(seen.insert(again).second) << again;
    EXPECT_TRUE(again.starts_with("lib.r_0603-")) << again;
  }
  EXPECT_EQ(taken.size(), seen.size());
  // Long pieces are cut: 24 and 39 characters, and 56 bytes before a suffix.
  const std::string lib(30, 'a'), name(45, 'b');
  const std::string long_id = make_part_id(lib, name, taken);
  EXPECT_EQ(long_id, std::string(24, 'a') + "." + std::string(39, 'b'));
  const std::string long_again = make_part_id(lib, name, taken);
  EXPECT_EQ(long_again, long_id.substr(0, 56) + "-" + six_hex(fnv1a(lib + ":" + name)));
}

}  // namespace
}  // namespace kv_kicad
