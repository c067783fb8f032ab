// The PDF reader child, in process (the job and answer forms) and as the real program.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "datasheets/child.hpp"
#include "datasheets/protocol.hpp"
#include "datasheets_fixture.hpp"
#include "kv-json/parse.hpp"

namespace {

using namespace korvane::datasheets;
using korvane::testing::pdf_path;
using korvane::testing::read_job_text;
using korvane::testing::run_reader_child;

TEST(DatasheetProtocol, JobsAreReadStrictly) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"job":"read","path":"/a.pdf"})", true},
      {R"({"path":"/a.pdf","pages":[3,1],"width":800,"job":"draw"})", true},
      {R"( {"job":"read","path":"/a.pdf"} )" "\n", true},
      {R"({"job":"read","path":"/a.pdf","extra":1})", false},
      {R"({"job":"draw","path":"/a.pdf","pages":[-1],"width":8})", false},
      {R"({"job":"draw","path":"/a.pdf","pages":[1],"width":4294967296})", false},
      {R"({"job":"read","path":"/a.pdf"} x)", false},
      {R"({"job":"read","path":"/a.pdf"}{})", false},
      {R"({"job":"write","path":"/a.pdf"})", false},
      {R"({"job":"read"})", false},
      {R"(["read","/a.pdf"])", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_job(c.text).has_value(), c.ok) << c.text;
  const auto draw = parse_job(cases[1].text);
  ASSERT_TRUE(draw);
  EXPECT_EQ(std::get<DrawJob>(*draw), (DrawJob{"/a.pdf", {3, 1}, 800}));
  EXPECT_EQ(*write_job(*draw), R"({"job":"draw","path":"/a.pdf","pages":[3,1],"width":800})");
  EXPECT_FALSE(write_job(ReadJob{"/a\xff.pdf"}).has_value());
}

TEST(DatasheetProtocol, AnswersHaveExactlyOneKey) {
  EXPECT_EQ(write_answer(FailedAnswer{"it couldn't be opened"}), R"({"failed":"it couldn't be opened"})");
  EXPECT_EQ(write_answer(TextAnswer{Text{std::nullopt, 2, {"a", ""}}}),
            R"({"text":{"title":null,"count":2,"pages":["a",""]}})");
  const std::pair<std::string, bool> cases[] = {
      {R"({"pictures":["iVBO"]})", true},
      {R"({"failed":"x","text":null})", false},
      {R"({"failed":"x","failed":"y"})", false},
      {R"({"failed":"x"} trailing)", false},
      {R"({"other":"x"})", false},
      {R"({})", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(parse_answer(text).has_value(), ok) << text;
}

TEST(DatasheetProtocol, VerdictOnAnswerAndExitCode) {
  const std::string text = R"({"text":{"title":null,"count":1,"pages":["a"]}})";
  struct Case {
    std::string out;
    int code;
    std::string error;  // empty: the answer stands
  };
  const Case cases[] = {
      {text, 0, ""},
      {text, 1, std::string(READER_STOPPED)},
      {text, 3, std::string(READER_STOPPED)},
      {"", 0, std::string(READER_STOPPED)},
      {text + " x", 0, std::string(READER_STOPPED)},
      {R"({"failed":"it is larger than 50 MB"})", 1, "it is larger than 50 MB"},
  };
  for (const auto& c : cases) {
    auto verdict = judge_answer(c.out, c.code);
    EXPECT_EQ(verdict ? std::string() : verdict.error(), c.error) << c.out << " " << c.code;
  }
}

TEST(DatasheetProtocol, ParentIdIsAPlainDecimalU32) {
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {"123", 123}, {"+123", 123}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
      {"-1", std::nullopt}, {"12a", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"++1", std::nullopt}, {" 1", std::nullopt}};
  for (const auto& [text, pid] : cases) EXPECT_EQ(parse_parent_pid(text), pid) << text;
}

std::optional<Text> child_text(const std::string& name) {
  auto run = run_reader_child(read_job_text(pdf_path(name)));
  EXPECT_EQ(run.code, 0);
  auto answer = parse_answer(run.out);
  if (!answer || !std::holds_alternative<TextAnswer>(*answer)) {
    ADD_FAILURE() << name << ": " << run.out.substr(0, 300);
    return std::nullopt;
  }
  return std::get<TextAnswer>(*answer).text;
}

std::string child_failure(const std::string& input) {
  auto run = run_reader_child(input);
  EXPECT_EQ(run.code, 0);
  auto answer = parse_answer(run.out);
  if (!answer || !std::holds_alternative<FailedAnswer>(*answer)) return "<no failure> " + run.out.substr(0, 200);
  return std::get<FailedAnswer>(*answer).failed;
}

TEST(DatasheetChild, ReadsPageTextInReadingOrder) {
  struct Case {
    std::string file;
    std::string page;
  };
  const Case cases[] = {
      {"simple", "LM358 Dual Amplifier\n\nElectrical Characteristics\nSupply voltage 3 V to 32 V"
                 "\n\nAbsolute maximum ratings"},
      // Filled and stroked once; an offset repeat once; a word twice in one run; invisible
      // text kept; a TJ array kerned apart reads as two words.
      {"repeats", "Bold\nTwice\necho echo\nHidden\nKern ed"},
      {"columns", "left0   right0\nleft1   right1\nleft2   right2"},
      {"rotated", "Turned page"},
      // The soft hyphen goes and leaves its advance as a gap; the no-break space is a space.
      {"hyphen", "co operate now"},
      {"type3", "AfiA"},
      // The annotation's appearance is not read.
      {"annot", "Body"},
  };
  for (const auto& c : cases) {
    auto text = child_text(c.file);
    ASSERT_TRUE(text) << c.file;
    ASSERT_FALSE(text->pages.empty());
    EXPECT_EQ(text->pages[0], c.page) << c.file;
  }
  auto simple = child_text("simple");
  ASSERT_TRUE(simple);
  EXPECT_EQ(simple->count, 2u);
  EXPECT_EQ(simple->pages, (std::vector<std::string>{simple->pages[0], ""}));
  EXPECT_EQ(simple->title, "LM358 Dual Amplifier");
}

TEST(DatasheetChild, WordOrderAgreesWithPdftotext) {
  for (const std::string name : {"simple", "columns", "rotated"}) {
    const std::string command = "pdftotext -layout -f 1 -l 1 " + pdf_path(name) + " -";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string theirs;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) theirs.append(buffer, n);
    ::pclose(pipe);
    auto ours = child_text(name);
    ASSERT_TRUE(ours);
    auto words = [](const std::string& text) {
      std::vector<std::string> out;
      std::string word;
      for (const char c : text + " ") {
        if (std::isspace(static_cast<unsigned char>(c))) {
          if (!word.empty()) out.push_back(word);
          word.clear();
        } else {
          word += c;
        }
      }
      return out;
    };
    EXPECT_EQ(words(ours->pages[0]), words(theirs)) << name;
  }
}

TEST(DatasheetChild, LimitsOnPagesAndPageText) {
  auto many = child_text("many");
  ASSERT_TRUE(many);
  EXPECT_EQ(many->count, 5000u);
  EXPECT_EQ(many->pages.size(), 3000u);
  EXPECT_EQ(many->pages[2999], "p2999");
  auto long_page = child_text("long");
  ASSERT_TRUE(long_page);
  // 398 lines of 150 letters pass 60,000 bytes; the page keeps 60,000 characters and "…".
  EXPECT_EQ(long_page->pages[0].size(), 60'000u + 3);
  EXPECT_TRUE(long_page->pages[0].ends_with("\u2026"));
}

TEST(DatasheetChild, TitleFromTheDocumentInformation) {
  auto titled = child_text("titled");
  ASSERT_TRUE(titled);
  // UTF-16 with a byte-order mark; the lone surrogate at its end becomes U+FFFD.
  EXPECT_EQ(titled->title, "LM358 \uFFFD");
}

TEST(DatasheetChild, FailuresAreAnswered) {
  korvane::testing::TempDir dir;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    return (dir.path() / name).string();
  };
  const std::string big = write("big.pdf", std::string(50'000'001, ' '));
  const std::string limit = write("limit.pdf", std::string(50'000'000, ' '));
  const std::string junk = write("junk.pdf", "%!PS-Adobe-3.0\n");
  const std::string locked = (dir.path() / "locked.pdf").string();
  const std::string open = (dir.path() / "open.pdf").string();
  ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- " + pdf_path("simple") + " " + locked).c_str()), 0);
  ASSERT_EQ(std::system(("qpdf --encrypt '' owner 256 -- " + pdf_path("simple") + " " + open).c_str()), 0);
  EXPECT_EQ(child_failure(read_job_text(big)), TOO_LARGE);
  EXPECT_EQ(child_failure(read_job_text(limit)), "it is damaged or isn't a PDF");
  EXPECT_EQ(child_failure(read_job_text(junk)), "it is damaged or isn't a PDF");
  EXPECT_EQ(child_failure(read_job_text(locked)), "it is password-protected");
  EXPECT_EQ(child_failure(read_job_text((dir.path() / "none.pdf").string())), NOT_OPENED);
  EXPECT_EQ(child_failure(read_job_text(pdf_path("empty"))), "it has no pages");
  auto opened = child_text("simple");
  auto run = run_reader_child(read_job_text(open));
  auto answer = parse_answer(run.out);
  ASSERT_TRUE(answer && std::holds_alternative<TextAnswer>(*answer)) << run.out;
  EXPECT_EQ(std::get<TextAnswer>(*answer).text.pages, opened->pages);
}

TEST(DatasheetChild, JobsThatCannotBeRead) {
  EXPECT_EQ(child_failure(""), UNKNOWN_JOB);
  EXPECT_EQ(child_failure("not json"), UNKNOWN_JOB);
  EXPECT_EQ(child_failure(R"({"job":"read"})"), UNKNOWN_JOB);
  // A job padded to the limit is read; one byte more is refused although it parses.
  std::string job = read_job_text(pdf_path("simple"));
  job.resize(JOB_LIMIT, ' ');
  EXPECT_TRUE(parse_answer(run_reader_child(job).out).has_value());
  EXPECT_NE(run_reader_child(job).out.find("\"text\""), std::string::npos);
  job.push_back(' ');
  EXPECT_EQ(child_failure(job), UNKNOWN_JOB);
  // No or a malformed parent variable: no watch, the job is answered.
  for (const std::string value : {"-5", "abc", "4294967296"}) {
    auto run = run_reader_child(read_job_text(pdf_path("simple")), {{PARENT_VAR, value}});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("\"text\""), std::string::npos) << value;
  }
}

std::vector<std::string> child_pictures(const std::string& job, std::string* failure = nullptr) {
  auto run = run_reader_child(job);
  auto answer = parse_answer(run.out);
  if (answer && std::holds_alternative<FailedAnswer>(*answer) && failure != nullptr)
    *failure = std::get<FailedAnswer>(*answer).failed;
  if (!answer || !std::holds_alternative<PicturesAnswer>(*answer)) return {};
  std::vector<std::string> pngs;
  for (const auto& b64 : std::get<PicturesAnswer>(*answer).pictures) {
    std::string png(b64.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    png.resize(static_cast<std::size_t>(n) - std::count(b64.end() - 2, b64.end(), '='));
    pngs.push_back(png);
  }
  return pngs;
}

struct Size {
  std::uint32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
// Decodes the whole picture with libpng; a zero size when it doesn't decode.
Size decoded_size(const std::string& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  return {image.width, image.height};
}

Size pdftoppm_size(const std::string& pdf, int page, int width) {
  korvane::testing::TempDir dir;
  const std::string base = (dir.path() / "p").string();
  const std::string command = "pdftoppm -png -scale-to-x " + std::to_string(width) + " -scale-to-y -1 -f " +
                              std::to_string(page) + " -l " + std::to_string(page) + " -singlefile " + pdf + " " + base;
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(base + ".png", std::ios::binary);
  return decoded_size(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::string draw_job(const std::string& pdf, const std::string& pages, int width) {
  return R"({"job":"draw","path":")" + pdf + R"(","pages":)" + pages + R"(,"width":)" + std::to_string(width) + "}";
}

TEST(DatasheetChild, DrawsPagesInTheOrderAsked) {
  const auto pngs = child_pictures(draw_job(pdf_path("simple"), "[2,1]", 1000));
  ASSERT_EQ(pngs.size(), 2u);
  EXPECT_EQ(decoded_size(pngs[0]), (Size{1000, 1416}));
  EXPECT_EQ(decoded_size(pngs[1]), pdftoppm_size(pdf_path("simple"), 1, 1000));
  EXPECT_NE(pngs[0], pngs[1]);  // the blank page 2 comes first
  // The height bound: A4 at 3,000 is 2,000 tall and about 1,413 wide.
  const auto tall = child_pictures(draw_job(pdf_path("simple"), "[1]", 3000));
  ASSERT_EQ(tall.size(), 1u);
  EXPECT_EQ(decoded_size(tall[0]).height, 2000u);
  EXPECT_NEAR(decoded_size(tall[0]).width, 1413, 1);
  // A page turned by /Rotate is measured turned: 842 points wide.
  const auto turned = child_pictures(draw_job(pdf_path("rotated"), "[1]", 500));
  ASSERT_EQ(turned.size(), 1u);
  EXPECT_EQ(decoded_size(turned[0]), (Size{500, 354}));
  EXPECT_TRUE(child_pictures(draw_job(pdf_path("simple"), "[]", 100)).empty());
  auto none = run_reader_child(draw_job(pdf_path("simple"), "[]", 100));
  EXPECT_EQ(none.out, R"({"pictures":[]})");
}

// The picture's RGB pixels, row by row; empty when it doesn't decode.
struct Pixels {
  std::uint32_t width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool dark(std::uint32_t x, std::uint32_t y) const {
    const auto* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return p[0] < 128 || p[1] < 128 || p[2] < 128;
  }
};
Pixels decoded_pixels(const std::string& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGB;
  Pixels out{image.width, image.height, std::vector<unsigned char>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  return out;
}

TEST(DatasheetChild, PicturesDrawAnnotationsOnWhite) {
  // At 595 pixels an A4-sized test page is drawn one pixel a point.
  const auto annot = child_pictures(draw_job(pdf_path("annot"), "[1]", 595));
  ASSERT_EQ(annot.size(), 1u);
  const auto page = decoded_pixels(annot[0]);
  ASSERT_EQ(page.width, 595u);
  ASSERT_NEAR(page.height, 842u, 1u);
  // The annotation's appearance ("Stamped" in its box from 72,500 to 172,520 in page
  // points) is drawn, though the text reader leaves it out.
  int stamped = 0;
  for (std::uint32_t y = 842 - 520; y < 842 - 500; ++y)
    for (std::uint32_t x = 72; x < 172; ++x) stamped += page.dark(x, y);
  EXPECT_GT(stamped, 20);
  // A page with no content has nothing painted: it comes out white, not transparent black.
  const auto blank = child_pictures(draw_job(pdf_path("simple"), "[2]", 200));
  ASSERT_EQ(blank.size(), 1u);
  const auto empty = decoded_pixels(blank[0]);
  ASSERT_FALSE(empty.rgb.empty());
  EXPECT_TRUE(std::all_of(empty.rgb.begin(), empty.rgb.end(), [](unsigned char c) { return c == 255; }));
}

TEST(DatasheetChild, DrawingRefusesMissingPages) {
  for (const auto& [pages, missing] : {std::pair{"[1,0]", "0"}, std::pair{"[1,3]", "3"}}) {
    std::string failure;
    EXPECT_TRUE(child_pictures(draw_job(pdf_path("simple"), pages, 100), &failure).empty());
    EXPECT_EQ(failure, std::string("it has no page ") + missing);
  }
  // An empty page tree is not refused for drawing; its pages are.
  std::string failure;
  child_pictures(draw_job(pdf_path("empty"), "[1]", 100), &failure);
  EXPECT_EQ(failure, "it has no page 1");
}

TEST(DatasheetChild, EndsWhenItsParentEnds) {
  korvane::ProcessSpec sleeper_spec;
  sleeper_spec.program = "sleep";
  sleeper_spec.args = {"30"};
  sleeper_spec.out = korvane::Stdio::null;
  sleeper_spec.err = korvane::Stdio::null;
  auto sleeper = korvane::testing::datasheet_launcher().spawn(sleeper_spec);
  ASSERT_TRUE(sleeper);
  korvane::ProcessSpec spec;
  spec.program = KORVANE_BIN;
  spec.args = {"--read-pdf"};
  spec.env = {{PARENT_VAR, std::to_string(sleeper->pid())}};
  spec.in = korvane::Stdio::pipe;  // held open: the child waits for its job
  auto child = korvane::testing::datasheet_launcher().spawn(spec);
  ASSERT_TRUE(child);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(child->try_wait().has_value());
  sleeper->kill_group();
  sleeper->wait();
  const auto end = child->wait_limited(std::chrono::steady_clock::now() + std::chrono::seconds(10), nullptr);
  EXPECT_EQ(end.end, korvane::RunEnd::exited);
  EXPECT_EQ(end.status.code, 3);
}

TEST(DatasheetChild, EndsWhenItsParentIsGoneBeforeItLooks) {
  korvane::ProcessSpec sleeper_spec;
  sleeper_spec.program = "sleep";
  sleeper_spec.args = {"30"};
  sleeper_spec.out = korvane::Stdio::null;
  sleeper_spec.err = korvane::Stdio::null;
  auto sleeper = korvane::testing::datasheet_launcher().spawn(sleeper_spec);
  ASSERT_TRUE(sleeper);
  const pid_t gone = sleeper->pid();
  sleeper->kill_group();
  sleeper->wait();
  korvane::ProcessSpec spec;
  spec.program = KORVANE_BIN;
  spec.args = {"--read-pdf"};
  spec.env = {{PARENT_VAR, std::to_string(gone)}};
  spec.in = korvane::Stdio::pipe;  // held open: only the parent's end can end it
  auto child = korvane::testing::datasheet_launcher().spawn(spec);
  ASSERT_TRUE(child);
  const auto end = child->wait_limited(std::chrono::steady_clock::now() + std::chrono::seconds(10), nullptr);
  EXPECT_EQ(end.end, korvane::RunEnd::exited);
  EXPECT_EQ(end.status.code, 3);
}

TEST(DatasheetChild, ClosedOutputGivesExitCodeOne) {
  korvane::ProcessSpec spec;
  spec.program = KORVANE_BIN;
  spec.args = {"--read-pdf"};
  spec.in = korvane::Stdio::pipe;
  auto child = korvane::testing::datasheet_launcher().spawn(spec);
  ASSERT_TRUE(child);
  child->stdout_pipe().reset();
  const std::string job = "{}";
  ASSERT_EQ(::write(child->stdin_pipe().get(), job.data(), job.size()), 2);
  child->stdin_pipe().reset();
  EXPECT_EQ(child->wait().code, 1);
}

TEST(DatasheetChild, TheMemoryFenceRefusesThreeGibibytes) {
  if (!MEMORY_FENCED) GTEST_SKIP() << "the sanitizer build has no memory fence";
  korvane::ProcessSpec spec;
  spec.program = KORVANE_TEST_HELPER;
  spec.args = {"fenced-alloc"};
  korvane::RunOptions options;
  options.time_limit = std::chrono::seconds(60);
  auto ran = korvane::run_process(korvane::testing::datasheet_launcher(), spec, options);
  ASSERT_TRUE(ran);
  // The allocator either calls the fence's handler (exit code 4) or aborts; either way
  // the block is never handed out.
  EXPECT_EQ(ran->out, "");
  const auto& status = ran->finished.status;
  EXPECT_TRUE(status.code == OUT_OF_MEMORY_EXIT || status.signal == SIGABRT) << status.describe();
}

}  // namespace
