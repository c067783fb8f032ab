#pragma once

// Whether an http address stays on this computer, judged as the transport reads it.
// Plain http is allowed only there: every request may carry a key.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kv_http {

struct Address {
  std::string scheme;  // lower case
  std::string host;    // lower case, brackets kept for IPv6
};

// The scheme and host of an absolute address, or none when it has no host.
std::optional<Address> parse_address(std::string_view text);

// Whether a host names this computer in one of its canonical spellings: "localhost",
// "[::1]", or 127.0.0.0/8 as four decimal parts without leading zeros. Every other
// numeric form is refused: the transport reads "0127.0.0.1" as octal (87.0.0.1), and
// "127.1", "2130706433" or "0x7f.0.0.1" differently from a plain reading.
bool is_loopback_host(std::string_view host);

// Whether the address's host is loopback both as parse_address reads it and as the
// transport will connect: a host that the two read differently is not loopback.
bool is_loopback_address(std::string_view address);

// The address unchanged when it is https, or http to this computer; otherwise
// "`{address}` must use https, or http on this computer (127.0.0.1, localhost or [::1]).".
// Other schemes pass: they are refused where an address is read.
std::expected<void, std::string> check_clear_text(std::string_view address);
// That refusal's sentence for the address as written.
std::string clear_text_refusal(std::string_view address);

// The address in the transport parser's normal form with its scheme (lower case), or
// that parser's reason when it cannot read the text.
struct NormalAddress {
  std::string text;
  std::string scheme;
};
std::expected<NormalAddress, std::string> normal_address(std::string_view text);

}  // namespace kv_http
