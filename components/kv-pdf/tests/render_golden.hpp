// Pages rendered by poppler's pdftoppm at 100 dpi against golden renders that
// were looked at. KV_UPDATE_GOLDEN=1 writes the renders as the new goldens.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pdf_reader.hpp"

namespace kv_pdf::testing {

struct Gray {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

inline std::optional<Gray> read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_GRAY;
  Gray g{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, g.pixels.data(), 0, nullptr)) return std::nullopt;
  return g;
}

// Page `page` (from 1) of the file against golden/<golden>.png, after qpdf has
// checked the whole file.
inline void expect_page_like_golden(const std::vector<std::uint8_t>& file, int page,
                                    const std::string& golden) {
  const std::string pdf = save_pdf(file, golden);
  const auto check = run_command("qpdf --check " + pdf);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  const std::string out = pdf.substr(0, pdf.size() - 4) + "-page";
  const std::string n = std::to_string(page);
  const auto r = run_command("pdftoppm -r 100 -gray -png -singlefile -f " + n + " -l " + n + " " +
                             pdf + " " + out);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string want_path = std::string(KV_TEST_DATA_DIR) + "/golden/" + golden + ".png";
  if (std::getenv("KV_UPDATE_GOLDEN") != nullptr)
    std::filesystem::copy_file(out + ".png", want_path,
                               std::filesystem::copy_options::overwrite_existing);
  const auto got = read_png(out + ".png");
  const auto want = read_png(want_path);
  ASSERT_TRUE(got && want) << golden;
  ASSERT_EQ(std::pair(got->width, got->height), std::pair(want->width, want->height));
  // Antialiasing may differ between poppler builds: count the pixels that differ a
  // lot. One short word moved elsewhere makes several hundred.
  std::size_t far = 0;
  for (std::size_t i = 0; i < got->pixels.size(); ++i)
    far += std::abs(int(got->pixels[i]) - int(want->pixels[i])) > 96;
  EXPECT_LT(far, 150u) << golden << ": " << far << " pixels differ";
  std::filesystem::remove(pdf);
  std::filesystem::remove(out + ".png");
}

}  // namespace kv_pdf::testing
