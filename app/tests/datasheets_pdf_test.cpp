// The PDF work run in-process, for what the reader child can't be made to show from the
// outside: the text deadline (the child always allows 90 seconds).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "datasheets/pdf.hpp"
#include "datasheets_fixture.hpp"

namespace {

using namespace korvane::datasheets;

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DatasheetPdf, TheDeadlineStopsAfterTheFirstPage) {
  const auto bytes = file_bytes(korvane::testing::pdf_path("simple"));
  ASSERT_FALSE(bytes.empty());
  const auto now = std::chrono::steady_clock::now();
  // Past the deadline before the first page: that page is still read, no other.
  auto late = read_text(bytes, now - std::chrono::seconds(1));
  ASSERT_TRUE(late.has_value()) << late.error();
  EXPECT_EQ(late->count, 2u);
  ASSERT_EQ(late->pages.size(), 1u);
  EXPECT_NE(late->pages[0].find("LM358 Dual Amplifier"), std::string::npos);
  EXPECT_EQ(late->title, std::optional<std::string>("LM358 Dual Amplifier"));
  // With time left every page is read.
  auto in_time = read_text(bytes, now + std::chrono::hours(1));
  ASSERT_TRUE(in_time.has_value()) << in_time.error();
  EXPECT_EQ(in_time->pages.size(), 2u);
  EXPECT_EQ(in_time->pages[0], late->pages[0]);
}

}  // namespace
