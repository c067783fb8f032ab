// A design's library snapshot: deep copies of every part (with the packages
// the design uses, built), block and interface type it uses, each labelled
// with the SHA-256 of its canonical JSON text. The stored document is that
// canonical text; reading it streams the text, checks its limits and verifies
// every hash. Building keeps it in step with what the design uses without
// ever replacing a pinned item; only `update` takes the library's version.
//
//   auto snap = kv_library::read_snapshot(text);          // or a sentence
//   std::string doc = snap->to_json();                   // byte-identical again
//   auto view = library.with_snapshot(*snap);            // the design's library
//   auto fresh = kv_library::Snapshot::for_design(library, Needs{}.part("r", "0603"));
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/record.hpp"
#include "kv-json/value.hpp"
#include "kv-library/library.hpp"

namespace kv_library {

// The most a snapshot holds, and the largest document read.
inline constexpr std::uint32_t SNAPSHOT_FORMAT = 1;
inline constexpr std::size_t SNAPSHOT_MAX_BYTES = 67'108'864;
inline constexpr std::size_t SNAPSHOT_MAX_PARTS = 2000;
inline constexpr std::size_t SNAPSHOT_MAX_BLOCKS = 1000;
inline constexpr std::size_t SNAPSHOT_MAX_INTERFACES = 500;
inline constexpr std::size_t SNAPSHOT_MAX_PACKAGES = 64;
inline constexpr std::size_t SNAPSHOT_MAX_PADS = 10000;
inline constexpr std::size_t SNAPSHOT_MAX_GRAPHICS = 100000;

// Canonical compact text: every object's keys sorted by their bytes at every
// depth, no whitespace, scalars exactly as the compact writer prints them
// (nothing normalised: 1 and 1.0 stay apart).
void write_canonical_json(const kv_json::Value& value, std::string& out);
std::string canonical_json_text(const kv_json::Value& value);
// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// The hash of an item's JSON value: SHA-256 of its canonical text.
std::string item_hash(const kv_json::Value& value);

struct PartItem {
  std::string hash;
  ItemOrigin origin = ItemOrigin::curated;
  std::optional<std::string> family;
  Part part;
  std::map<std::string, Resolved> packages;  // the pinned packages by name

  // A copy of the library's part with the named built packages (each matched
  // by its resolved name, exactly), hashed; or "The library's `{id}` has no
  // package `{name}`.".
  static std::expected<PartItem, std::string> from_library(const LibraryPart& entry,
                                                           const std::set<std::string>& names);
  // The library part the design sees: only the pinned packages, each with its
  // pinned footprint given inline and no body; a default that no longer
  // chooses is dropped.
  LibraryPart to_library_part() const;
  kv_json::Value to_value() const;
  // What the hash covers: part, family (null when absent) and packages.
  kv_json::Value content_value() const;

  friend bool operator==(const PartItem&, const PartItem&) = default;
};

struct BlockItem {
  std::string hash;
  ItemOrigin origin = ItemOrigin::curated;
  Block block;

  // Hash, copy, origin.
  static BlockItem from_library(const LibraryBlock& entry);
  kv_json::Value to_value() const;

  friend bool operator==(const BlockItem&, const BlockItem&) = default;
};

struct InterfaceItem {
  std::string hash;
  ItemOrigin origin = ItemOrigin::curated;
  InterfaceType interface;

  // Hash, copy, origin.
  static InterfaceItem make(const InterfaceType& interface, ItemOrigin origin);
  static InterfaceItem from_library(const LibraryInterface& entry);
  kv_json::Value to_value() const;

  friend bool operator==(const InterfaceItem&, const InterfaceItem&) = default;
};

std::string part_item_hash(const PartItem& item);
std::string block_hash(const Block& block);
std::string interface_hash(const InterfaceType& interface);

// What a design uses: parts with the package names chosen ("" for none
// named) and blocks.
struct Needs {
  std::map<std::string, std::set<std::string>> parts;
  std::set<std::string> blocks;

  Needs part(std::string_view id, std::optional<std::string_view> package = std::nullopt) &&;
  Needs block(std::string_view id) &&;
};

struct Snapshot {
  std::uint32_t format = SNAPSHOT_FORMAT;
  std::map<std::string, PartItem> parts;
  std::map<std::string, BlockItem> blocks;
  std::map<std::string, InterfaceItem> interfaces;

  kv_json::Value to_value() const;
  // The stored document: the canonical text of to_value().
  std::string to_json() const;
  // Nothing when the snapshot may be used, else its first problem; the
  // library's view passes verify_hashes off.
  std::optional<std::string> check(bool verify_hashes) const;

  // Adds what the design uses and the snapshot lacks; stops at the first
  // error, keeping what was added before it.
  std::optional<std::string> pin(const Library& library, const Needs& needs);
  static std::expected<Snapshot, std::string> for_design(const Library& library,
                                                         const Needs& needs);
  // Drops what the design no longer uses.
  void prune(const Needs& needs);
  // Replaces the named items with the library's current versions.
  std::optional<std::string> update(const Library& library, const std::vector<std::string>& ids);
  std::set<std::string> referenced_interfaces() const;
  void pin_interfaces(const Library& library);

  // The same ids of parts, blocks and interfaces, in the same order, with the same
  // item hashes; nothing else is compared. Cheap enough for memo checks.
  bool same_items(const Snapshot& other) const noexcept;

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Reads a stored document: the size limit first, then the streamed reading
// with the place of a refused value, then what follows it, then the check
// with hashes verified.
std::expected<Snapshot, std::string> read_snapshot(std::string_view text);

// The package names a snapshot keeps of a part for a request: none given, all
// packages; each "" (or an empty set) the part's default choice, or all when
// it has none; any other name the package it chooses (its own name), or
// Part::package's sentence.
std::expected<std::set<std::string>, std::string> snapshot_package_names(
    const Part& part, const std::optional<std::set<std::string>>& names);

const kv_json::RecordInfo& json_record(kv_json::Tag<PartItem>);
const kv_json::RecordInfo& json_record(kv_json::Tag<BlockItem>);
const kv_json::RecordInfo& json_record(kv_json::Tag<InterfaceItem>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Snapshot>);

}  // namespace kv_library
