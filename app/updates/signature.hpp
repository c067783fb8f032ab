#pragma once

// Package signatures in the minisign form: Ed25519 over the package (or over its
// BLAKE2b-512 digest), and a second signature over the first and a trusted comment that
// names the version the package was signed for. The key and the signature files are each
// carried as base64 of their text.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::updates {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct PackageSignature {
  bool prehashed = false;  // "ED": over the BLAKE2b-512 digest; "Ed": over the bytes
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Strict base64 (the standard alphabet, padding required, no white space).
std::optional<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// Each answers its reason on failure; every reason is a signature-check failure.
std::expected<PublicKey, std::string> read_public_key(std::string_view base64_text);
std::expected<PackageSignature, std::string> read_signature(std::string_view base64_text);
// The value of the trusted comment's "version:" item.
std::optional<std::string> signed_version(const PackageSignature& signature);

// Checks the package against the key: the key ids match, the trusted comment is the
// key's, it names exactly `version`, and the package bytes are the signed ones.
std::expected<void, std::string> verify_package(std::string_view package,
                                                std::string_view signature_base64,
                                                std::string_view key_base64,
                                                std::string_view version);

}  // namespace korvane::updates
