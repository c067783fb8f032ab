// Pages rendered by poppler's pdftoppm at 100 dpi against golden renders that were
// looked at: the text, the shapes and a table land where they are drawn.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>

#include "kv-pdf/pdf.hpp"
#include "kv-pdf/table.hpp"
#include "pdf_reader.hpp"

namespace kv_pdf {
namespace {

struct Gray {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

std::optional<Gray> read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_GRAY;
  Gray g{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, g.pixels.data(), 0, nullptr)) return std::nullopt;
  return g;
}

std::vector<PdfPage> render_document() {
  PdfPage p{.width = 210, .height = 297};
  p.text({.text = "Assembly drawing (top side)", .at = {20, 30}, .size = 6, .bold = true});
  p.text({.text = "R1 10k \u00b11% \u2126 \u2300 0.8", .at = {20, 42}, .size = 4});
  p.text({.text = "Rotated", .at = {40, 230}, .size = 6, .rotation = 90});
  p.text({.text = "Centred", .at = {105, 270}, .size = 5, .align = TextAlign::Center});
  p.ops.push_back(PdfPath{PdfStroke{.width = 0.5}, PdfFill{{200, 200, 200}, false},
                          circle_path({60, 110}, 25)});
  p.ops.push_back(PdfPath{PdfStroke{.dash = std::pair(3.0, 1.5), .width = 0.35}, std::nullopt,
                          rect_path({10, 10}, {200, 287})});
  PdfTable t{{{"Ref", false, ColumnAlign::Left},
              {"Value", false, ColumnAlign::Left},
              {"X (mm)", false, ColumnAlign::Right},
              {"Note", true, ColumnAlign::Centre}},
             {}};
  for (int i = 1; i <= 12; ++i)
    t.rows.push_back({{"R" + std::to_string(i), "10k", std::to_string(i * 2.5).substr(0, 5),
                       i % 4 == 0 ? "Do not populate" : ""},
                      i % 4 == 0 ? RowStyle::Muted : RowStyle::Normal});
  const auto layout = layout_table(t, 120);
  draw_table(layout, t, p, 0, t.rows.size(), 80, 150);
  return {p};
}

TEST(PdfRender, PopplerDrawsThePageAsTheGolden) {
  auto bytes = write_pdf_document(render_document(), {}, {.title = "Render", .subject = ""});
  ASSERT_TRUE(bytes);
  const std::string pdf = testing::save_pdf(*bytes, "render");
  const std::string out = pdf.substr(0, pdf.size() - 4) + "-page";
  const auto r = testing::run_command("pdftoppm -r 100 -gray -png -singlefile " + pdf + " " + out);
  ASSERT_EQ(r.status, 0) << r.output;
  const auto got = read_png(out + ".png");
  const auto want = read_png(std::string(KV_TEST_DATA_DIR) + "/golden/render_page.png");
  ASSERT_TRUE(got && want);
  ASSERT_EQ(std::pair(got->width, got->height), std::pair(want->width, want->height));
  // Antialiasing may differ between poppler builds: count the pixels that differ a
  // lot. One short word moved elsewhere makes several hundred.
  std::size_t far = 0;
  for (std::size_t i = 0; i < got->pixels.size(); ++i)
    far += std::abs(int(got->pixels[i]) - int(want->pixels[i])) > 96;
  EXPECT_LT(far, 150u) << far << " pixels differ";
  std::filesystem::remove(pdf);
  std::filesystem::remove(out + ".png");
}

}  // namespace
}  // namespace kv_pdf
