#include "updates/signature.hpp"

#include <openssl/evp.h>

#include <memory>

#include "kv-json/utf8.hpp"

namespace korvane::updates {

namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The text's lines; a line ends at "\n" (a "\r" before it is dropped).
std::optional<std::string_view> take_line(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  const std::size_t nl = text.find('\n');
  std::string_view line = text.substr(0, nl);
  text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The second line of a minisign file: two algorithm letters, the key id, the payload.
template <std::size_t N>
bool read_blob(std::string_view line, std::string& algorithm, std::array<std::uint8_t, 8>& id,
               std::array<std::uint8_t, N>& payload) {
  auto bytes = decode_base64(line);
  if (!bytes || bytes->size() != 2 + 8 + N) return false;
  algorithm = bytes->substr(0, 2);
  for (std::size_t i = 0; i < 8; ++i) id[i] = static_cast<std::uint8_t>((*bytes)[2 + i]);
  for (std::size_t i = 0; i < N; ++i) payload[i] = static_cast<std::uint8_t>((*bytes)[10 + i]);
  return true;
}

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

bool ed25519_verify(const PublicKey& key, const std::uint8_t* signature, std::string_view message) {
  PkeyPtr pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()),
      &EVP_PKEY_free);
  if (!pkey) return false;
  MdCtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(ctx.get(), signature, 64,
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_blake2b512(), nullptr) != 1) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

const std::string FORM = "the signature isn't in minisign's form";

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = sextet(c);
      if (v[k] < 0) return std::nullopt;
    }
    const std::uint32_t n =
        (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
        (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
    // The unused bits of a padded group must be zero, so every text has one reading.
    if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) return std::nullopt;
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size())
      n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(ALPHABET[(n >> 18) & 63]);
    out.push_back(ALPHABET[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? ALPHABET[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? ALPHABET[n & 63] : '=');
  }
  return out;
}

std::expected<PublicKey, std::string> read_public_key(std::string_view base64_text) {
  auto text = decode_base64(base64_text);
  if (!text) return std::unexpected(std::string("the public key isn't valid base64"));
  std::string_view rest = *text;
  auto comment = take_line(rest);
  auto blob = take_line(rest);
  PublicKey key;
  std::string algorithm;
  if (!comment || !comment->starts_with("untrusted comment: ") || !blob ||
      !read_blob(*blob, algorithm, key.key_id, key.key) || algorithm != "Ed") {
    return std::unexpected(std::string("the public key isn't in minisign's form"));
  }
  return key;
}

std::expected<PackageSignature, std::string> read_signature(std::string_view base64_text) {
  auto text = decode_base64(base64_text);
  if (!text) return std::unexpected(std::string("the signature isn't valid base64"));
  if (!kv_json::is_utf8(*text))
    return std::unexpected(std::string("the signature isn't valid text"));
  std::string_view rest = *text;
  auto comment = take_line(rest);
  auto blob = take_line(rest);
  auto trusted = take_line(rest);
  auto global = take_line(rest);
  while (auto extra = take_line(rest)) {
    if (!extra->empty()) return std::unexpected(FORM);
  }
  PackageSignature out;
  std::string algorithm;
  if (!comment || !comment->starts_with("untrusted comment: ") || !blob ||
      !read_blob(*blob, algorithm, out.key_id, out.signature) ||
      (algorithm != "Ed" && algorithm != "ED") || !trusted ||
      !trusted->starts_with("trusted comment: ") || !global) {
    return std::unexpected(FORM);
  }
  out.prehashed = algorithm == "ED";
  out.trusted_comment = std::string(trusted->substr(17));
  auto global_bytes = decode_base64(*global);
  if (!global_bytes || global_bytes->size() != 64) return std::unexpected(FORM);
  for (std::size_t i = 0; i < 64; ++i) {
    out.global_signature[i] = static_cast<std::uint8_t>((*global_bytes)[i]);
  }
  return out;
}

std::optional<std::string> signed_version(const PackageSignature& signature) {
  std::string_view rest = signature.trusted_comment;
  std::optional<std::string> found;
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of(" \t");
    const std::string_view item = rest.substr(0, end);
    if (item.starts_with("version:")) {
      if (found) return std::nullopt;  // two versions name none
      found = std::string(item.substr(8));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (found && found->empty()) return std::nullopt;
  return found;
}

std::expected<void, std::string> verify_package(std::string_view package,
                                                std::string_view signature_base64,
                                                std::string_view key_base64,
                                                std::string_view version) {
  auto key = read_public_key(key_base64);
  if (!key) return std::unexpected(std::move(key.error()));
  auto signature = read_signature(signature_base64);
  if (!signature) return std::unexpected(std::move(signature.error()));
  if (signature->key_id != key->key_id) {
    return std::unexpected(std::string("the package was signed with another key"));
  }
  std::string global_message(reinterpret_cast<const char*>(signature->signature.data()), 64);
  global_message += signature->trusted_comment;
  if (!ed25519_verify(*key, signature->global_signature.data(), global_message)) {
    return std::unexpected(std::string("the signature's trusted comment doesn't match the key"));
  }
  const auto named = signed_version(*signature);
  if (!named) return std::unexpected(std::string("the signature names no version"));
  if (*named != version) {
    return std::unexpected("the signature is for version " + *named + ", not " +
                           std::string(version));
  }
  std::optional<std::string> digest;
  std::string_view message = package;
  if (signature->prehashed) {
    digest = blake2b512(package);
    if (!digest) return std::unexpected(std::string("the package's digest couldn't be computed"));
    message = *digest;
  }
  if (!ed25519_verify(*key, signature->signature.data(), message)) {
    return std::unexpected(std::string("the signature doesn't match the package"));
  }
  return {};
}

}  // namespace korvane::updates
