// The loopback judgement against the forms libcurl reads differently from a plain
// reading of the digits.
#include "kv-http/address.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Address, OnlyCanonicalLoopbackSpellingsAreLoopback) {
  struct Case {
    const char* address;
    bool loopback;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/v1", true},
      {"http://127.0.0.1", true},
      {"http://127.3.2.1/v1", true},
      {"http://127.255.255.255/", true},
      {"http://127.0.0.0/", true},
      {"http://localhost:9/v1", true},
      {"http://LocalHost/v1", true},
      {"http://[::1]:9/v1", true},
      {"HTTP://127.0.0.1/", true},
      {"http://user:pw@127.0.0.1:8/v1", true},
      // libcurl reads a leading zero as octal: 0127 is 87, so these reach 87.0.0.1.
      {"http://0127.0.0.1:8/v1", false},
      {"http://00127.0.0.1/v1", false},
      // Leading zeros elsewhere, octal and hexadecimal parts.
      {"http://127.0.0.01/", false},
      {"http://127.000.000.001/", false},
      {"http://0177.0.0.1/", false},
      {"http://0x7f.0.0.1/", false},
      {"http://0X7F.0.0.1/", false},
      // Fewer than four parts, or one number.
      {"http://127.1/", false},
      {"http://127.0.1/", false},
      {"http://2130706433/", false},
      {"http://0x7f000001/", false},
      {"http://017700000001/", false},
      // Out of range, signs, a trailing dot, too many parts, percent escapes.
      {"http://127.0.0.256/", false},
      {"http://+127.0.0.1/", false},
      {"http://127.0.0.1./", false},
      {"http://127.0.0.1.1/", false},
      {"http://%31%32%37.0.0.1/", false},
      {"http://localhost./", false},
      // IPv6 spellings other than [::1], IPv4-mapped ones included.
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://[::ffff:7f00:1]/", false},
      {"http://[0:0:0:0:0:0:0:1]/", false},
      {"http://[::0001]/", false},
      // Hosts that only look like this computer, or that the two parsers read apart.
      {"http://127.0.0.1.evil.example/v1", false},
      {"http://evil.example\\@127.0.0.1/v1", false},
      {"http://127.0.0.1@evil.example/v1", false},
      {"http://127.0.0.1:80@evil.example/", false},
      {"http://10.0.0.1/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kv_http::is_loopback_address(c.address), c.loopback) << c.address;
  }
}

TEST(Address, ClearTextOnlyOnThisComputer) {
  EXPECT_TRUE(kv_http::check_clear_text("https://0127.0.0.1/v1"));
  EXPECT_TRUE(kv_http::check_clear_text("http://127.0.0.1:1/v1"));
  // libcurl takes one slash, or three, as plain http to the host that follows.
  for (const char* address : {"http:/evil.example/v1", "http:///evil.example/v1",
                              "HTTP:/127.0.0.1/v1", "http:/127.0.0.1/v1"}) {
    EXPECT_FALSE(kv_http::check_clear_text(address)) << address;
  }
  auto refused = kv_http::check_clear_text("http://0127.0.0.1:8/v1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "`http://0127.0.0.1:8/v1` must use https, or http on this computer (127.0.0.1, "
            "localhost or [::1]).");
}

}  // namespace
