#pragma once

// What the project store takes from a design build: the design, its report, the circuit
// with its own writer, the drawn board scene with its tag and compressed form (made once, on first
// request), a picture, a library snapshot and the fast-mode flag. The store never builds;
// whoever built hands it this view.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "design/report.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/design.hpp"
#include "platform/sync.hpp"

namespace kv_library {
struct Snapshot;
}
namespace kv_circuit {
struct Circuit;
}

namespace korvane {

using SharedBytes = std::shared_ptr<const std::string>;

// A library snapshot: immutable, shared, and stored as the JSON text it writes. Its
// identity (the object, not its content) is what the store's memo compares.
class Snapshot {
 public:
  virtual ~Snapshot() = default;
  virtual std::string to_json() const = 0;
  // The pinned library items; none for a stand-in that keeps only text.
  virtual const kv_library::Snapshot* items() const { return nullptr; }
};
using SharedSnapshot = std::shared_ptr<const Snapshot>;

// The library's snapshot record, shared.
SharedSnapshot make_snapshot(kv_library::Snapshot items);

// Reads a stored snapshot's bytes back; none when they are not a snapshot.
using SnapshotReader = SharedSnapshot (*)(std::string_view bytes);

// The store's reader: the library's snapshot document, its hashes verified.
SharedSnapshot read_snapshot(std::string_view bytes);

// A snapshot kept as the JSON object text it was read from, pinning nothing: a stand-in
// for tests of the store, which only moves the text around.
class JsonTextSnapshot final : public Snapshot {
 public:
  explicit JsonTextSnapshot(std::string text) : text_(std::move(text)) {}
  std::string to_json() const override { return text_; }

 private:
  std::string text_;
};
SharedSnapshot read_json_text_snapshot(std::string_view bytes);

// A built circuit as the store writes it: the circuit's own writer, called straight into a
// compact writer over the revision's "circuit.json" buffer, with no value tree between.
class CircuitDocument {
 public:
  virtual ~CircuitDocument() = default;
  virtual void write(kv_json::Sink& sink) const = 0;
  // The circuit itself when the document holds one (a build's), none for a stand-in.
  virtual std::shared_ptr<const kv_circuit::Circuit> built() const { return nullptr; }
};
using SharedCircuit = std::shared_ptr<const CircuitDocument>;

// The compact JSON text of a circuit document.
std::string write_circuit_document(const CircuitDocument& circuit);

// A circuit document held as a JSON value: a stand-in for tests of the store.
class JsonValueCircuit final : public CircuitDocument {
 public:
  explicit JsonValueCircuit(kv_json::Value value) : value_(std::move(value)) {}
  void write(kv_json::Sink& sink) const override { sink.value(value_); }

 private:
  kv_json::Value value_;
};

// The board file of a revision: the tag of its scene and the bytes "board.kvb" holds.
struct BoardFile {
  std::string tag;
  SharedBytes bytes;
};

// A build's schematic once made: the document's JSON text, shared, or the sentence that
// says why there is none. A failure is kept like a result.
using SchematicResult = std::expected<std::shared_ptr<const std::string>, std::string>;

// The slot a build's schematic is kept in, keyed by the date printed on its sheets and the
// library it was made with. The library is held weakly and compared by identity (owner,
// never address), so a reloaded library, even one allocated where the old one was, makes
// the next read generate again.
class SchematicSlot {
 public:
  using Make = std::function<SchematicResult()>;
  // The kept result when it was made for this date and this library; otherwise `make`'s,
  // which is then kept. The slot's lock is held throughout, so concurrent reads of one
  // build wait for one generation. A throw from `make` leaves the slot as it was.
  SchematicResult get_or_make(std::string_view date, const std::shared_ptr<const void>& library,
                              const Make& make);
  // The kept result when it matches, without making one.
  std::optional<SchematicResult> peek(std::string_view date,
                                      const std::shared_ptr<const void>& library) const;

 private:
  bool matches(std::string_view date, const std::shared_ptr<const void>& library) const;
  mutable std::mutex mutex_;
  std::optional<std::string> date_;
  std::weak_ptr<const void> library_;
  std::optional<SchematicResult> result_;
};
using SharedSchematicSlot = std::shared_ptr<SchematicSlot>;

// A built board's once-only cells: the drawn scene (or the drawing's failure text), its
// tag, and the pair of tag and zlib-compressed scene. Each is made by its first reader
// while later readers wait, and is then kept unchanged.
class SceneCells {
 public:
  using Draw = std::function<std::expected<SharedBytes, std::string>()>;
  explicit SceneCells(Draw draw) : draw_(std::move(draw)) {}

  const std::expected<SharedBytes, std::string>& board_scene();
  // Only asked for once the scene was drawn.
  const std::string& scene_tag();
  const std::expected<BoardFile, std::string>& compressed_scene();

 private:
  Draw draw_;
  OnceCell<SharedBytes> scene_;
  OnceCell<std::string> tag_;
  OnceCell<BoardFile> compressed_;
};

struct StoreBuild {
  kv_model::Design design;
  Report report;
  SharedCircuit circuit;                          // none: the build has no circuit
  std::shared_ptr<SceneCells> board;              // none: no built board
  SharedBytes picture;                            // PNG bytes, none when not made
  SharedSnapshot snapshot;                        // none: the build pinned nothing
  SharedSchematicSlot schematic = std::make_shared<SchematicSlot>();
  bool fast = false;
};

// The content key of a file's bytes (a drawn scene's among them): the SipHash-1-3 of the
// bytes (both keys zero) as exactly 16 lower-case hexadecimal digits, "-", and the byte
// count in lower-case hexadecimal. Equal bytes, equal keys.
std::string content_key(std::string_view bytes);

// The scene as a zlib stream at compression level 1; a compression error's text.
std::expected<std::string, std::string> compress_scene(std::string_view scene);

// The scene held in a stored board file: bytes that begin "KVB1" are the scene itself
// (when within the limit); anything else must be a zlib stream inflating to at most
// `limit` bytes that begin "KVB1". At most limit + 1 bytes are ever inflated.
std::optional<std::string> read_stored_scene(std::string_view stored, std::uint64_t limit);

inline constexpr std::string_view SCENE_MAGIC = "KVB1";

}  // namespace korvane
