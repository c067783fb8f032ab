// Project datasheets: ids, the store and its index, the page count from raw bytes,
// local files, names from links, summaries and the sentences around reader failures.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "datasheets/project.hpp"
#include "datasheets/text.hpp"
#include "datasheets_fixture.hpp"

namespace {

using namespace korvane::datasheets;

std::string datasheets_project_slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string command_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(DatasheetProject, IdsAreTheContentDigest) {
  const std::string pdf = korvane::testing::pdf_path("simple");
  const std::string python = command_output(
      "python3 -c \"import hashlib,sys; print('ds' + hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest()[:24])\" " + pdf);
  EXPECT_EQ(datasheet_id(datasheets_project_slurp(pdf)), python);
  const std::pair<std::string, bool> cases[] = {
      {"ds0123456789abcdef01234567", true},  {"ds0123456789abcdeF01234567", false},
      {"DS0123456789abcdef01234567", false}, {"ds0123456789abcdef0123456", false},
      {"ds0123456789abcdef012345678", false}, {"ds0123456789abcdeg01234567", false}};
  for (const auto& [id, ok] : cases) EXPECT_EQ(is_datasheet_id(id), ok) << id;
}

TEST(DatasheetProject, StoringKeepsTheFirstRecord) {
  korvane::testing::TempDir dir;
  const std::string bytes = datasheets_project_slurp(korvane::testing::pdf_path("simple"));
  const std::string long_name(100, 'n');
  auto first = store_project_datasheet(dir.path(), long_name, bytes);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->name, std::string(80, 'n'));
  EXPECT_EQ(first->bytes, bytes.size());
  EXPECT_EQ(first->pages, 2u);
  EXPECT_EQ(datasheets_project_slurp(dir.path() / (first->id + ".json")),
            R"({"id":")" + first->id + R"(","name":")" + std::string(80, 'n') + R"(","bytes":)" +
                std::to_string(bytes.size()) + R"(,"pages":2})");
  auto again = store_project_datasheet(dir.path(), "other.pdf", bytes);
  EXPECT_EQ(again, first);
  EXPECT_EQ(read_index(dir.path(), first->id), first);
  EXPECT_EQ(store_project_datasheet(dir.path(), "drawing.ps", "%!PS-Adobe-3.0\n"),
            std::unexpected(std::string("drawing.ps isn't a PDF.")));
  // A record that names another id, or that doesn't read, is as good as none.
  const std::string gone = "The datasheet `" + first->id + "` is no longer in this project.";
  std::ofstream(dir.path() / (first->id + ".json")) << R"({"id":"ds000000000000000000000000","name":"x","bytes":1,"pages":null})";
  EXPECT_EQ(read_index(dir.path(), first->id), std::unexpected(gone));
  std::ofstream(dir.path() / (first->id + ".json")) << "{";
  EXPECT_EQ(read_index(dir.path(), first->id), std::unexpected(gone));
  // The folder can't be made: the message names the name as given.
  std::ofstream(dir.path() / "file") << "x";
  auto failed = store_project_datasheet(dir.path() / "file" / "sub", long_name, bytes);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not store " + long_name + ": ")) << failed.error();
}

TEST(DatasheetProject, PageCountFromRawBytes) {
  struct Case {
    std::string bytes;
    std::optional<std::uint32_t> pages;
  };
  const std::string lin = "%PDF-1.7\n1 0 obj << /Linearized 1 /L ";
  const Case cases[] = {
      {"1 0 obj << /Type /Pages /Count 3 >> endobj", 3},
      {"1 0 obj << /Type/Pages /Count +4 >> endobj", 4},
      // Kids are skipped; two roots that agree.
      {"1 0 obj << /Type /Pages /Count 2 >> endobj 2 0 obj << /Type /Pages /Parent 1 0 R /Count 9 >> endobj"
       " 5 0 obj << /Type/Pages /Count 2 >> endobj", 2},
      // Two roots of different numbers that disagree; one root redefined by an update.
      {"1 0 obj << /Type /Pages /Count 2 >> endobj 5 0 obj << /Type /Pages /Count 3 >> endobj", std::nullopt},
      {"2 0 obj << /Type /Pages /Count 2 >> endobj 2 0 obj << /Type /Pages /Count 3 >> endobj", 3},
      // An indirect count, a root without one.
      {"1 0 obj << /Type /Pages /Count 4 0 R >> endobj", std::nullopt},
      {"1 0 obj << /Type /Pages /Count 2 >> endobj 3 0 obj << /Type /Pages >> endobj", std::nullopt},
      {"1 0 obj << /Type /Pages /Count 0 >> endobj", std::nullopt},
      {"1 0 obj << /Type /Pages /Count 4294967296 >> endobj", std::nullopt},
      {"1 0 obj << /Type /Pages /Count 4294967295 >> endobj", 4294967295u},
      // A longer name is not the key; "endobj" is not an "obj".
      {"1 0 obj << /Type /PagesX /Count 3 >> endobj", std::nullopt},
      {"1 0 obj << /Type /Pages /Countx 3 /Count 5 >> endobj", 5},
      // The second root reaches back to object 7, not to the tail of "endobj", and reads
      // that object's count: the two agree.
      {"7 0 obj << /Type /Pages /Count 2 >> endobj endobj << /Type /Pages /Count 3 >> endobj", 2},
      {"no objects at all", std::nullopt},
      // Linearized: /L must be the file's length and /N present.
      {lin + "97 /N 6 >> endobj 2 0 obj << /Type /Pages /Count 2 >> endobj", 6},
      {lin + "96 /N 6 >> endobj 2 0 obj << /Type /Pages /Count 2 >> endobj", 2},
      {lin + "97 /Length 1 >> endobj 2 0 obj << /Type /Pages /Count 2 >> endobj", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_page_count(c.bytes), c.pages) << c.bytes << " (" << c.bytes.size() << ")";
}

TEST(DatasheetProject, PageCountAgreesWithQpdfAndPdfinfo) {
  for (const std::string name : {"simple", "many", "incremental", "linearized", "columns"}) {
    const std::string pdf = korvane::testing::pdf_path(name);
    const std::string qpdf = command_output("qpdf --show-npages " + pdf + " 2>/dev/null");
    const std::string pdfinfo = command_output("pdfinfo " + pdf + " 2>/dev/null | sed -n 's/^Pages: *//p'");
    EXPECT_EQ(qpdf, pdfinfo) << name;
    const auto ours = pdf_page_count(datasheets_project_slurp(pdf));
    ASSERT_TRUE(ours) << name;
    EXPECT_EQ(std::to_string(*ours), qpdf) << name;
  }
}

TEST(DatasheetProject, PageCountIsLinearOnAdversarialFiles) {
  // 50 MB of roots with no "endobj", and of "obj" keywords each followed by a root: a walk
  // from each key to its object's ends would take hours.
  std::string keys = "%PDF-1.7\n1 0 obj\n";
  while (keys.size() < 50'000'000) keys += "/Type/Pages/Count 1 ";
  std::string objects = "%PDF-1.7\n";
  while (objects.size() < 50'000'000) objects += "1 0 obj /Type/Pages /Count 1 ";
  for (const std::string* bytes : {&keys, &objects}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pdf_page_count(*bytes), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST(DatasheetProject, LocalFilesWithinTheCap) {
  korvane::testing::TempDir dir;
  std::ofstream(dir.path() / "limit.pdf") << std::string(50'000'000, 'x');
  std::ofstream(dir.path() / "big.pdf") << std::string(50'000'001, 'x');
  EXPECT_EQ(read_datasheet_file(dir.path() / "limit.pdf", "limit.pdf")->size(), 50'000'000u);
  EXPECT_EQ(read_datasheet_file(dir.path() / "big.pdf", "big.pdf"),
            std::unexpected(std::string("big.pdf is larger than 50 MB.")));
  auto missing = read_datasheet_file(dir.path() / "none.pdf", "none.pdf");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Could not read none.pdf: ")) << missing.error();
}

TEST(DatasheetProject, NamesFromLinks) {
  const std::string hundred(100, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"https://example.com/docs/datasheet.pdf?download=1#p3", "datasheet.pdf"},
      {"https://example.com/docs/lm358/", "lm358"},
      {"https://example.com", "example.com"},
      {"https://example.com/", "example.com"},
      {"https://example.com/" + hundred, std::string(80, 'a')},
      {"https:", "https:"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(name_from_url(url), name) << url;
}

TEST(DatasheetProject, SummariesAndMessages) {
  const std::string id = "ds0123456789abcdef01234567";
  struct Case {
    std::uint64_t bytes;
    std::optional<std::uint32_t> pages;
    std::string tail;
  };
  const Case cases[] = {
      {99'999, std::nullopt, ", 100 KB"}, {100'000, 1, ", 1 page, 0.1 MB"},
      {2'400'000, 2, ", 2 pages, 2.4 MB"}, {1, std::nullopt, ", 1 KB"}, {0, std::nullopt, ", 0 KB"},
      {2'450'000, std::nullopt, ", 2.5 MB"}, {149'999, std::nullopt, ", 0.1 MB"}};
  for (const auto& c : cases)
    EXPECT_EQ(datasheet_summary(Index{id, "LM358", c.bytes, c.pages}), "\"LM358\": id " + id + c.tail);
  EXPECT_EQ(datasheet_error_text("it is larger than 50 MB"),
            "The datasheet couldn't be read: it is larger than 50 MB.");
  EXPECT_EQ(datasheet_error_text("Reading the datasheet was cancelled."), "Reading the datasheet was cancelled.");
  EXPECT_EQ(datasheet_error_text("Korvane couldn't start its PDF reader (x)."),
            "Korvane couldn't start its PDF reader (x).");
}

TEST(DatasheetProject, ViewerLookups) {
  korvane::testing::TempDir dir;
  Viewer viewer;
  const std::string id = "ds0123456789abcdef01234567";
  EXPECT_FALSE(find_datasheet(viewer, dir.path(), id));
  std::ofstream(dir.path() / (id + ".pdf")) << "%PDF-1.7";
  EXPECT_EQ(find_datasheet(viewer, dir.path(), id), (OpenDatasheet{dir.path() / (id + ".pdf"), id + ".pdf"}));
  viewer.open[id] = OpenDatasheet{"/open.pdf", "Open"};
  EXPECT_EQ(find_datasheet(viewer, dir.path(), id)->name, "Open");
  auto png = std::make_shared<const std::string>("png");
  viewer.drawn.push_back({id, 2, 800, png});
  EXPECT_EQ(viewer_picture(viewer, id, 2, 800), png);
  EXPECT_EQ(viewer_picture(viewer, id, 2, 801), nullptr);
}

TEST(DatasheetText, Conversions) {
  EXPECT_EQ(slug_chars("my drawing (b)"), "my-drawing--b-");
  EXPECT_EQ(slug_chars("abc_019"), "abc_019");
  EXPECT_EQ(slug_chars(""), "");
  EXPECT_EQ(slug_chars("caf\xc3\xa9"), "caf-");
  EXPECT_EQ(latin1_text("\x41\xe9"), "A\xc3\xa9");
  EXPECT_EQ(clip_chars("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9\u2026");
  EXPECT_EQ(clip_chars("abc", 3), "abc");
  EXPECT_EQ(utf16be_text(std::string("\x00\x41\xd8\x3d\xde\x00\xdc\x00\x00", 9)), "A\U0001F600\uFFFD");
}

}  // namespace
