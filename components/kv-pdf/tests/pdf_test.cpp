#include "kv-pdf/pdf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <regex>

#include "../../kv-font/tests/ft_face.hpp"
#include "kv-font/subset.hpp"
#include "kv-pdf/font.hpp"
#include "pdf_reader.hpp"

namespace kv_pdf {
namespace {

using namespace std::literals;

using testing::as_text;
using testing::pdf_objects;
using testing::run_command;
using testing::save_pdf;
using testing::stream_of;

constexpr PdfStroke BLACK_LINE{.width = 0.25};

PdfPage a4() {
  return PdfPage{.width = 210, .height = 297};
}

std::string write(const std::vector<PdfPage>& pages, const std::vector<OutlineItem>& outline = {},
                  const DocumentInfo& info = {.title = "T", .subject = "S"}) {
  auto file = write_pdf_document(pages, outline, info);
  EXPECT_TRUE(file) << file.error();
  return file ? as_text(*file) : std::string();
}

// The uncompressed content stream of page k.
std::string contents(const std::string& file, int object) {
  return stream_of(pdf_objects(file).at(object));
}

TEST(PdfWriter, NumbersAreShortestFloatTexts) {
  const double k = 72 / 25.4;
  struct Row {
    double value;
    const char* text;
  } rows[] = {
      {0.25 * k, "0.70866144"},
      {210 * k, "595.2756"},
      {297 * k, "841.8898"},
      {2.4 * k, "6.8031497"},
      {225 / 255.0, "0.88235295"},
      {612, "612"},
      {-0.0, "0"},
      {0, "0"},
      {-1.5, "-1.5"},
      {1e-50, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {1e10, "10000000000"},
  };
  for (auto r : rows) EXPECT_EQ(pdf_number(r.value), r.text) << r.value;
  const std::string huge = pdf_number(std::numeric_limits<double>::infinity());
  EXPECT_EQ(huge.find_first_not_of("0123456789"), std::string::npos);
}

TEST(PdfWriter, DateTextsAsTheInfoDictionaryWritesThem) {
  struct Row {
    const char* text;
    std::optional<std::string> date;
  } rows[] = {
      {"2024-03-05", "D:20240305"},
      {"2024-03-05 14:07", "D:202403051407"},
      {"2024-03-05T14:07Z", "D:202403051407"},
      {"2024-03-05T14:07:09Z", "D:20240305140709Z"},
      {"2024-03-05T14:07:09+02:00", "D:20240305140709+02'00"},
      {"2024-03-05T14:07:09-05:30", "D:20240305140709-05'30"},
      {"2024-03-05T14:07:09+00:00", "D:20240305140709Z"},
      {"2024-03-05T14:07:09-00:00", "D:20240305140709Z"},
      {"2024-13-05", std::nullopt},
      {"2024-00-05", std::nullopt},
      {" 2024-02-30 ", "D:20240230"},
      {"2024-02-00", "D:20240201"},
      {"2024-02-45", "D:20240231"},
      {"2024-03-05x", std::nullopt},
      {"2024-03-05T14:07:09+1:00", "D:20240305140709"},
      {"2024-03-05T29:75:80", "D:20240305235959"},
      {"2024-03-05T14:07:09+30:99", "D:20240305140709+23'59"},
      {"2024-03-05T14:07:09+ab:00", std::nullopt},
      {"2024-03-05T1x:07", std::nullopt},
      {"2024-03-05T14:0", std::nullopt},
      {"2024-03-05T14:07:x9", "D:202403051407"},
      {"+024-+3-+5", "D:00240305"},
      {"2024/03/05", std::nullopt},
      {"2024-03-0", std::nullopt},
      {"", std::nullopt},
      {"2024-+-05", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(pdf_date(r.text), r.date) << r.text;
  // In the file: both dates, or none at all.
  auto file = write({a4()}, {}, {.title = "T", .subject = "S", .date = "2024-03-05T14:07:09Z"});
  EXPECT_NE(file.find("/CreationDate (D:20240305140709Z) /ModDate (D:20240305140709Z)"),
            std::string::npos);
  file = write({a4()}, {}, {.title = "T", .subject = "S", .date = "2024-13-05"});
  EXPECT_EQ(file.find("Date"), std::string::npos);
}

TEST(PdfWriter, NoPagesIsASentence) {
  EXPECT_EQ(write_pdf_document({}, {}, {}),
            std::unexpected(std::string("The document has no pages.")));
}

TEST(PdfWriter, BlankPageGoldenBytes) {
  const std::string file = write({a4()}, {}, {.title = "Blank", .subject = "Test"});
  const std::string empty_stream = as_text(deflate_bytes({}));
  std::string want =
      "%PDF-1.7\n%\x80\x80\x80\x80\n\n"
      "5 0 obj\n<< /Filter /FlateDecode /Length 8 >>\nstream\n" +
      empty_stream +
      "\nendstream\nendobj\n"
      "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2756 841.8898] /Contents 5 0 R "
      "/Resources << /Font << >> >> >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [4 0 R] /Count 1 >>\nendobj\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Lang (en) >>\nendobj\n"
      "3 0 obj\n<< /Title (Blank) /Subject (Test) /Creator (Korvane) /Producer (Korvane kv-pdf "
      "0.1.0) >>\nendobj\n";
  ASSERT_EQ(file.substr(0, want.size()), want);
  // The cross-reference table: 20-byte entries at the objects' offsets.
  const std::size_t xref = want.size();
  std::string table = "xref\n0 6\n0000000000 65535 f \n";
  for (int n = 1; n <= 5; ++n) {
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n",
                  file.find("\n" + std::to_string(n) + " 0 obj\n") + 1);
    table += entry;
  }
  EXPECT_EQ(file.substr(xref, table.size()), table);
  const std::regex trailer(
      "trailer\n<< /Size 6 /Root 1 0 R /Info 3 0 R /ID \\[<([0-9A-F]{32})> <\\1>\\] "
      ">>\nstartxref\n" +
      std::to_string(xref) + "\n%%EOF$");
  EXPECT_TRUE(std::regex_match(file.substr(xref + table.size()), trailer))
      << file.substr(xref + table.size());
  EXPECT_EQ(empty_stream.size(), 8u);
}

TEST(PdfWriter, RepeatedStateIsWrittenOnce) {
  PdfPage page = a4();
  page.line({10, 10}, {20, 10}, BLACK_LINE);
  page.line({10, 20}, {20, 20}, BLACK_LINE);
  const std::string file = write({page});
  EXPECT_EQ(contents(file, 5),
            "0 0 0 RG\n0.70866144 w\n[] 0 d\n0 J\n0 j\n"
            "28.346457 813.54333 m\n56.692913 813.54333 l\nS\n"
            "28.346457 785.19684 m\n56.692913 785.19684 l\nS");
}

TEST(PdfWriter, PaintingOperatorsAndTheFillColourCache) {
  PdfPage page = a4();
  page.text({.text = "A", .at = {10, 20}, .size = 2.4});
  page.ops.push_back(PdfPath{std::nullopt, PdfFill{}, rect_path({0, 0}, {1, 1})});
  page.ops.push_back(PdfPath{PdfStroke{.dash = std::pair(1.0, 0.5),
                                       .width = 0.1,
                                       .join = LineJoin::Round,
                                       .cap = LineCap::Square,
                                       .color = {225, 0, 255}},
                             PdfFill{{225, 0, 0}, true}, polyline_path({{0, 0}, {1, 0}}, false)});
  page.ops.push_back(PdfPath{std::nullopt, PdfFill{{225, 0, 0}, true}, {}});
  page.ops.push_back(PdfPath{BLACK_LINE, PdfFill{{225, 0, 0}, false}, {}});
  page.ops.push_back(PdfPath{std::nullopt, std::nullopt, {}});
  const std::string file = write({page});
  EXPECT_EQ(contents(file, 10),
            "0 0 0 rg\nBT\n/F0 6.8031497 Tf\n1 0 0 1 28.346457 785.19684 Tm\n(\x00\x01) Tj\nET\n"
            "0 841.8898 m\n2.8346457 841.8898 l\n2.8346457 839.0551 l\n0 839.0551 l\nh\nf\n"
            "0.88235295 0 0 rg\n0.88235295 0 1 RG\n0.28346458 w\n[2.8346457 1.4173229] 0 d\n"
            "2 J\n1 j\n0 841.8898 m\n2.8346457 841.8898 l\nB*\n"
            "f*\n"
            "0 0 0 RG\n0.70866144 w\n[] 0 d\n0 J\n0 j\nB\n"
            "n"s);
}

TEST(PdfWriter, RotatedAndAlignedTextIsPlacedAtItsOrigin) {
  PdfPage page = a4();
  page.text({.text = "Hello world",
             .at = {100, 50},
             .size = 10,
             .rotation = 90,
             .align = TextAlign::Right});
  const std::string c = contents(write({page}), 10);
  // cos 90 is not exactly 0 in doubles; the float text says so.
  const std::string origin =
      pdf_number(100 * 72 / 25.4) + ' ' + pdf_number((297 - 50 - 48.88) * 72 / 25.4);
  EXPECT_NE(c.find(" 1 -1 " + pdf_number(std::cos(std::numbers::pi / 2)) + ' ' + origin + " Tm"),
            std::string::npos)
      << c;
}

TEST(PdfWriter, OutlineNumberingCountsAndDestinations) {
  std::vector<PdfPage> pages(3, a4());
  std::vector<OutlineItem> outline = {
      {"First", {{"Child one", {}, 1}, {"Child two", {}, 99}}, 0},
      {"Second", {}, 2},
  };
  const std::string file = write(pages, outline);
  const auto objs = pdf_objects(file);
  // Pages at 4, 6, 8; root 10; top level 11, 12; children 13, 14.
  EXPECT_EQ(objs.at(10), "<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 4 >>");
  EXPECT_EQ(objs.at(11),
            "<< /Title (First) /Parent 10 0 R /Next 12 0 R /First 13 0 R /Last 14 0 R /Count 2 "
            "/Dest [4 0 R /Fit] >>");
  EXPECT_EQ(objs.at(12), "<< /Title (Second) /Parent 10 0 R /Prev 11 0 R /Dest [8 0 R /Fit] >>");
  EXPECT_EQ(objs.at(13), "<< /Title (Child one) /Parent 11 0 R /Next 14 0 R /Dest [6 0 R /Fit] >>");
  EXPECT_EQ(objs.at(14), "<< /Title (Child two) /Parent 11 0 R /Prev 13 0 R /Dest [8 0 R /Fit] >>");
  EXPECT_EQ(objs.at(1),
            "<< /Type /Catalog /Pages 2 0 R /Lang (en) /Outlines 10 0 R /PageMode /UseOutlines >>");
  // qpdf reads the same outline objects.
  const std::string path = save_pdf(std::vector<std::uint8_t>(file.begin(), file.end()), "outline");
  const auto root = run_command("qpdf --show-object=10 " + path);
  EXPECT_EQ(root.output, "<< /Count 4 /First 11 0 R /Last 12 0 R /Type /Outlines >>\n");
  const auto second = run_command("qpdf --show-object=14 " + path);
  EXPECT_EQ(second.output,
            "<< /Dest [ 8 0 R /Fit ] /Parent 11 0 R /Prev 13 0 R /Title (Child two) >>\n");
  const auto check = run_command("qpdf --check " + path);
  EXPECT_EQ(check.status, 0) << check.output;
  std::remove(path.c_str());
  EXPECT_EQ(outline[0].count(), 3u);
  const OutlineItem moved = outline[0].shifted(5);
  EXPECT_EQ(moved.page, 5u);
  EXPECT_EQ(moved.children[1].page, 104u);
}

TEST(PdfWriter, InfoStringsLiteralWhenPlainElseUtf16) {
  const std::string file = write({a4()}, {}, {.title = "Caf\u00e9 (1)", .subject = "Plain (a\\b)"});
  const auto info = pdf_objects(file).at(3);
  EXPECT_NE(info.find("/Title <FEFF00430061006600E90020002800310029>"), std::string::npos) << info;
  EXPECT_NE(info.find("/Subject (Plain \\(a\\\\b\\))"), std::string::npos) << info;
}

TEST(PdfWriter, FontObjectsByTheFacesInUse) {
  struct Row {
    std::vector<bool> bold;
    std::vector<std::string> base_fonts;  // 4 and, with two faces, 9
  } rows[] = {
      {{false}, {"AtkinsonHyperlegible-Regular"}},
      {{true}, {"AtkinsonHyperlegible-Bold"}},
      {{true, false}, {"AtkinsonHyperlegible-Regular", "AtkinsonHyperlegible-Bold"}},
  };
  for (const auto& r : rows) {
    PdfPage page = a4();
    for (bool b : r.bold) page.text({.text = "AA", .at = {10, 10}, .size = 3, .bold = b});
    const std::string file = write({page});
    const auto objs = pdf_objects(file);
    for (std::size_t i = 0; i < r.base_fonts.size(); ++i) {
      const int n = 4 + 5 * int(i);
      std::smatch m;
      const std::string& type0 = objs.at(n);
      ASSERT_TRUE(std::regex_search(type0, m, std::regex("/BaseFont /([A-Z]{6})\\+(\\S+) ")));
      EXPECT_EQ(m[2], r.base_fonts[i]);
      EXPECT_NE(type0.find("/DescendantFonts [" + std::to_string(n + 1) + " 0 R] /ToUnicode " +
                           std::to_string(n + 4) + " 0 R"),
                std::string::npos);
      // Two-letter text of one glyph: .notdef and A.
      const PdfFont& face = pdf_fonts()[r.base_fonts[i].ends_with("Bold")];
      EXPECT_NE(
          objs.at(n + 1).find("/DW 0 /CIDToGIDMap /Identity /W [0 [" + pdf_number(face.advance(0)) +
                              ' ' + pdf_number(face.advance(face.glyph_for(U'A'))) + "]]"),
          std::string::npos)
          << objs.at(n + 1);
      EXPECT_NE(stream_of(objs.at(n + 4)).find("1 beginbfchar\n<0001> <0041>\nendbfchar"),
                std::string::npos);
    }
    const std::string resources = r.base_fonts.size() == 2 ? "/F0 4 0 R /F1 9 0 R" : "/F0 4 0 R";
    EXPECT_NE(file.find("/Resources << /Font << " + resources + " >> >>"), std::string::npos);
  }
}

TEST(PdfWriter, FontDescriptorsCarryTheFaceMetrics) {
  PdfPage page = a4();
  page.text({.text = "x", .size = 3});
  page.text({.text = "x", .size = 3, .bold = true});
  const auto objs = pdf_objects(write({page}));
  EXPECT_NE(objs.at(6).find("/Flags 4 /FontBBox [-58 -250 1290 888] /ItalicAngle 0 /Ascent 950 "
                            "/Descent -290 /CapHeight 668 /StemV 43.271606 /FontFile2 7 0 R"),
            std::string::npos)
      << objs.at(6);
  EXPECT_NE(objs.at(11).find("/FontBBox [-70 -251 1382 926] /ItalicAngle 0 /Ascent 950 "
                             "/Descent -290 /CapHeight 668 /StemV 124.75309 /FontFile2 12 0 R"),
            std::string::npos)
      << objs.at(11);
}

TEST(PdfWriter, MissingCharactersShareTheQuestionMarkAndSubstitutesAreRecorded) {
  PdfPage page = a4();
  page.text({.text = "\u4e2d\u4e8c?", .size = 3});
  page.text({.text = "\u2126\u03a9 \u2300", .size = 3});
  const auto objs = pdf_objects(write({page}));
  const std::string cmap = stream_of(objs.at(8));
  // ?, space, Ø and Ω: four glyphs, each recorded with the character it shows.
  EXPECT_NE(cmap.find("4 beginbfchar\n"), std::string::npos) << cmap;
  for (const char* dest : {"<003F>", "<0020>", "<00D8>", "<03A9>"})
    EXPECT_NE(cmap.find(dest), std::string::npos) << dest;
}

TEST(PdfWriter, ToUnicodeBlocksHoldAtMostAHundredEntries) {
  PdfPage page = a4();
  std::string text;
  for (char32_t c = 0x21; c < 0x7F; ++c) append_utf8(text, c);
  for (char32_t c = 0xC0; c < 0x100; ++c) append_utf8(text, c);
  page.text({.text = text, .size = 3});
  const std::string cmap = stream_of(pdf_objects(write({page})).at(8));
  EXPECT_NE(cmap.find("100 beginbfchar\n"), std::string::npos);
  EXPECT_NE(cmap.find("endbfchar\n58 beginbfchar\n"), std::string::npos) << cmap;
}

TEST(PdfWriter, SubsetTagFollowsTheGlyphSet) {
  const std::vector<std::uint16_t> a = {0, 36, 72}, b = {0, 36, 72, 73};
  EXPECT_EQ(subset_tag(a), subset_tag(a));
  EXPECT_NE(subset_tag(a), subset_tag(b));
  // FNV-1a of the empty input is the offset basis; its base-26 digits, least first.
  std::uint64_t h = 0xcbf29ce484222325ull;
  std::string want;
  for (int i = 0; i < 6; ++i, h /= 26) want += char('A' + h % 26);
  EXPECT_EQ(subset_tag({}), want);
  PdfPage one = a4(), two = a4();
  one.text({.text = "Ab", .size = 3});
  two.text({.text = "bA", .size = 5});
  const std::regex tag("/BaseFont /([A-Z]{6})\\+");
  std::smatch m1, m2;
  const std::string f1 = write({one}), f2 = write({two});
  ASSERT_TRUE(std::regex_search(f1, m1, tag));
  ASSERT_TRUE(std::regex_search(f2, m2, tag));
  EXPECT_EQ(m1[1], m2[1]);
}

// A hundred pages of numbered parts, long enough for the writer to hash, subset
// and compress beside its other work.
std::vector<PdfPage> long_document() {
  std::vector<PdfPage> pages;
  for (int k = 0; k < 100; ++k) {
    PdfPage p = a4();
    for (int i = 0; i < 60; ++i)
      p.text({.text = "C" + std::to_string(k * 60 + i) + " 100n",
              .at = {10, 10 + 4.0 * i},
              .size = 2.4,
              .bold = i % 7 == 0});
    p.line({10, 5}, {200, 5.0 + k}, BLACK_LINE);
    pages.push_back(p);
  }
  return pages;
}

// The font objects depend on the glyphs alone: those of the long document are
// those of one page showing the same characters in the same faces.
TEST(PdfWriter, LongAndShortDocumentsWithTheSameGlyphsEmbedTheSameFonts) {
  const std::vector<PdfPage> pages = long_document();
  PdfPage one = a4();
  for (const bool bold : {false, true}) {
    std::string all;
    for (const auto& p : pages)
      for (const auto& op : p.ops)
        if (const auto* t = std::get_if<TextRun>(&op); t && t->bold == bold) all += t->text;
    one.text({.text = all, .at = {10, 10}, .size = 2.4, .bold = bold});
  }
  const auto long_objs = pdf_objects(write(pages)), short_objs = pdf_objects(write({one}));
  for (int n = 4; n <= 13; ++n) EXPECT_EQ(long_objs.at(n), short_objs.at(n)) << "object " << n;
}

// The /ID is FNV-1a over every page's uncompressed stream in page order, then the
// title (the first half) and then the subject (the second); both for a small
// document and for one big enough that the hash runs beside the deflates.
TEST(PdfWriter, IdHashesTheStreamsThenTitleThenSubject) {
  auto fnv = [](std::uint64_t& h, std::string_view bytes) {
    for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
  };
  auto hex = [](std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
    return std::string(buf);
  };
  const std::vector<PdfPage> pages = long_document();
  for (const auto& doc : {std::vector<PdfPage>{a4()}, pages}) {
    const DocumentInfo info{.title = "Pl\u00e4ne", .subject = "Board (rev. B)"};
    const std::string file = write(doc, {}, info);
    const auto objs = pdf_objects(file);
    const int fonts = doc.size() == 1 ? 0 : 2;
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::size_t content_bytes = 0;
    for (std::size_t k = 0; k < doc.size(); ++k) {
      const std::string content = stream_of(objs.at(5 + 5 * fonts + 2 * static_cast<int>(k)));
      content_bytes += content.size();
      fnv(h, content);
    }
    if (doc.size() > 1) {
      EXPECT_GT(content_bytes, 384u * 1024);  // well past the 256 KiB at which it does
    }
    fnv(h, info.title);
    const std::uint64_t h1 = h;
    fnv(h, info.subject);
    const std::string id = "<" + hex(h1) + hex(h) + ">";
    EXPECT_NE(file.find("/ID [" + id + ' ' + id + "]"), std::string::npos)
        << doc.size() << " pages, " << id;
  }
}

// A document drawn with every kind of operation and text that needs escaping.
std::vector<PdfPage> sample_document() {
  std::vector<PdfPage> pages;
  PdfPage p = a4();
  std::string many;  // enough glyphs that new ids reach 0x0A, 0x0D, 0x28, 0x29 and 0x5C
  for (char32_t c = 0x21; c < 0x7F; ++c) append_utf8(many, c);
  p.text({.text = "Assembly drawing (top side)", .at = {20, 30}, .size = 5, .bold = true});
  p.text({.text = "R1 10k \u00b11% \u2126 \u2300 0.8 \u25cf \u2715", .at = {20, 40}, .size = 3});
  p.text({.text = many, .at = {10, 60}, .size = 2.4});
  p.text({.text = "Rotated", .at = {150, 200}, .size = 4, .rotation = 90});
  p.ops.push_back(PdfPath{BLACK_LINE, PdfFill{{200, 200, 200}, false}, circle_path({50, 100}, 10)});
  p.ops.push_back(PdfPath{PdfStroke{.dash = std::pair(2.0, 1.0), .width = 0.35}, std::nullopt,
                          rect_path({10, 10}, {200, 287})});
  pages.push_back(p);
  PdfPage q{.width = 420, .height = 297};
  q.text({.text = "Second page", .at = {210, 150}, .size = 6, .align = TextAlign::Center});
  pages.push_back(q);
  return pages;
}

TEST(PdfWriter, IndependentReadersAcceptTheFile) {
  const auto pages = sample_document();
  const std::vector<OutlineItem> outline = {{"Top", {{"Detail", {}, 1}}, 0}};
  const DocumentInfo info{
      .title = "Board \u00e9", .subject = "Assembly", .date = "2024-03-05T14:07:09+02:00"};
  auto bytes = write_pdf_document(pages, outline, info);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(write_pdf_document(pages, outline, info), bytes);
  const std::string path = save_pdf(*bytes, "sample");

  const auto check = run_command("qpdf --check " + path);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos);
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

  const auto fonts = run_command("pdffonts " + path);
  EXPECT_EQ(fonts.status, 0) << fonts.output;
  EXPECT_TRUE(std::regex_search(
      fonts.output, std::regex("[A-Z]{6}\\+AtkinsonHyperlegible-Regular +CID TrueType +Identity-H "
                               "+yes +yes +yes +4 +0")))
      << fonts.output;
  EXPECT_TRUE(std::regex_search(
      fonts.output, std::regex("[A-Z]{6}\\+AtkinsonHyperlegible-Bold +CID TrueType +Identity-H "
                               "+yes +yes +yes +9 +0")))
      << fonts.output;

  const auto text = run_command("pdftotext -layout " + path + " -");
  EXPECT_EQ(text.status, 0) << text.output;
  std::string many;
  for (char32_t c = 0x21; c < 0x7F; ++c) append_utf8(many, c);
  for (const std::string& want : std::vector<std::string>{
           "Assembly drawing (top side)", "R1 10k \u00b11% \u03a9 \u00d8 0.8 \u2022 \u00d7", many,
           std::string("Second page")})
    EXPECT_NE(text.output.find(want), std::string::npos) << want << "\n" << text.output;

  const auto info_out = run_command("pdfinfo " + path);
  EXPECT_NE(info_out.output.find("Title:           Board \u00e9"), std::string::npos)
      << info_out.output;
  EXPECT_NE(info_out.output.find("Subject:         Assembly"), std::string::npos);
  EXPECT_NE(info_out.output.find("Pages:           2"), std::string::npos);
  EXPECT_NE(info_out.output.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos)
      << info_out.output;
  EXPECT_TRUE(
      std::regex_search(info_out.output, std::regex("CreationDate: +Tue Mar  5 1[24]:07:09 2024")))
      << info_out.output;
  std::remove(path.c_str());
}

TEST(PdfWriter, EmbeddedSubsetsLoadAndShowTheirGlyphs) {
  const auto pages = sample_document();
  const std::string file = write(pages);
  const auto objs = pdf_objects(file);
  for (int n : {7, 12}) {
    const std::string font = stream_of(objs.at(n));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(font.data()),
                                              font.size());
    auto face = kv_font::parse_face(bytes);
    ASSERT_TRUE(face) << face.error();
    EXPECT_NE(objs.at(n).find("/Length1 " + std::to_string(font.size()) + " "), std::string::npos);
    // The W array has exactly the renumbered glyphs; components of composites
    // (past them in the subset) have none.
    const std::string& cid = objs.at(n - 2);
    const std::size_t w = cid.find("/W [0 [");
    ASSERT_NE(w, std::string::npos);
    const std::string list = cid.substr(w + 7, cid.find("]]", w) - w - 7);
    const std::size_t entries = std::count(list.begin(), list.end(), ' ') + 1;
    EXPECT_LE(entries, face->num_glyphs);
    // FreeType reads the subset, and each code shows the glyph of its character.
    kv_font::FtFace ft(bytes);
    ASSERT_TRUE(ft.face);
    const PdfFont& original = pdf_fonts()[n == 12];
    kv_font::FtFace whole(original.data);
    const std::u32string shown = n == 12 ? U"Assembly drawing (top side)" : U"R1 10k Second page";
    const auto r = kv_font::renumber_glyphs([&] {
      std::vector<std::uint16_t> used;
      for (const auto& page : pages)
        for (const auto& op : page.ops)
          if (auto* t = std::get_if<TextRun>(&op); t && t->bold == (n == 12))
            for (char32_t c : decode_utf8(t->text)) used.push_back(original.glyph_for(c));
      return used;
    }());
    for (char32_t c : shown) {
      const std::uint16_t g = original.glyph_for(c);
      const auto want = whole.outline(g);
      const auto got = ft.outline(r.new_id.at(g));
      ASSERT_TRUE(want && got);
      EXPECT_EQ(got->advance, want->advance);
      ASSERT_EQ(got->points.size(), want->points.size()) << std::uint32_t(c);
      for (std::size_t i = 0; i < got->points.size(); ++i) {
        EXPECT_EQ(got->points[i].x, want->points[i].x);
        EXPECT_EQ(got->points[i].y, want->points[i].y);
      }
    }
  }
}

// pikepdf's reading of a file: catalog, pages, fonts by page resource and the
// outline walked through its links (tests/pikepdf_report.py prints one fact a line).
// The Debian interpreter is named: python3-pikepdf installs into it.
std::string pikepdf_report(const std::string& file, const std::string& name) {
  const std::string path = save_pdf(std::vector<std::uint8_t>(file.begin(), file.end()), name);
  const auto r = run_command("/usr/bin/python3 " + std::string(KV_TEST_DATA_DIR) +
                             "/../pikepdf_report.py " + path);
  std::remove(path.c_str());
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

TEST(PdfWriter, PikepdfFindsTheObjectsFontsAndOutline) {
  const auto pages = sample_document();
  const std::vector<OutlineItem> outline = {
      {"Top", {{"D\u00e9tail", {}, 1}, {"Past the end", {}, 9}}, 0},
      {"Second", {}, 1},
  };
  const std::string file = write(pages, outline, {.title = "Board", .subject = "Assembly"});
  // The W array holds exactly the renumbered glyphs of each face, .notdef first.
  std::size_t glyphs[2] = {0, 0};
  for (int bold = 0; bold < 2; ++bold) {
    std::vector<std::uint16_t> used;
    for (const auto& page : pages)
      for (const auto& op : page.ops)
        if (auto* t = std::get_if<TextRun>(&op); t && t->bold == bool(bold))
          for (char32_t c : decode_utf8(t->text))
            used.push_back(pdf_fonts()[bold == 1].glyph_for(c));
    glyphs[bold] = kv_font::renumber_glyphs(used).face_ids.size();
  }
  const std::string want =
      "catalog 1 /Catalog lang en\n"
      "pages 2 /Pages count 2\n"
      "info 3 title 'Board'\n"
      "page 0 14 fonts /F0=4 /F1=9\n"
      "page 1 16 fonts /F0=4 /F1=9\n"
      "font /F0 4 /Type0 AtkinsonHyperlegible-Regular cid 5 /CIDFontType2 descriptor 6 file 7 "
      "tounicode 8 w 0+" +
      std::to_string(glyphs[0]) +
      "\n"
      "font /F1 9 /Type0 AtkinsonHyperlegible-Bold cid 10 /CIDFontType2 descriptor 11 file 12 "
      "tounicode 13 w 0+" +
      std::to_string(glyphs[1]) +
      "\n"
      "outlines 18 count 4\n"
      "  item 19 'Top' count 2 page 0\n"
      "    item 21 'D\u00e9tail' count 0 page 1\n"
      "    item 22 'Past the end' count 0 page 1\n"
      "  item 20 'Second' count 0 page 1\n";
  EXPECT_EQ(pikepdf_report(file, "pikepdf"), want);

  // The same check on broken copies (same length, so the offsets still hold):
  // each must show up in pikepdf's reading.
  const auto objects = pdf_objects(file);
  const std::string& cid = objects.at(5);
  const std::size_t list_end = cid.find("]]", cid.find("/W [0 ["));
  const std::size_t last_space = cid.rfind(' ', list_end);
  std::string shorter_w = cid;
  shorter_w.replace(last_space, list_end - last_space, std::string(list_end - last_space, ' '));
  struct Broken {
    std::string from, to, line;
  } rows[] = {
      {"/Lang (en)", "/Lang (de)", "catalog 1 /Catalog lang de\n"},
      {cid, shorter_w, "w 0+" + std::to_string(glyphs[0] - 1) + "\n"},
      {"/Outlines /First 19 0 R /Last 20 0 R /Count 4",
       "/Outlines /First 19 0 R /Last 20 0 R /Count 3", "outlines 18 count 3\n"},
      {"/Title (Second) /Parent 18 0 R /Prev 19 0 R /Dest [16",
       "/Title (Second) /Parent 18 0 R /Prev 19 0 R /Dest [14", "'Second' count 0 page 0\n"},
  };
  for (const auto& r : rows) {
    std::string broken = file;
    const std::size_t at = broken.find(r.from);
    ASSERT_NE(at, std::string::npos) << r.from;
    broken.replace(at, r.from.size(), r.to);
    const std::string report = pikepdf_report(broken, "pikepdf-broken");
    EXPECT_NE(report, want) << r.to;
    EXPECT_NE(report.find(r.line), std::string::npos) << report;
  }
}

}  // namespace
}  // namespace kv_pdf
