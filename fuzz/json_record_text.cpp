// Drives the streamed text route over a nested record with every field kind:
// no input may crash it, and whatever it reads must write back to text that
// reads again to the same text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-json/tagged.hpp"

namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::Tag;

enum class Shape : std::uint8_t { Round, Square };
constexpr kv_json::EnumName SHAPE_READ[] = {{"round", 0}, {"circle", 0}, {"square", 1}};
constexpr std::string_view SHAPE_WORDS[] = {"round", "square"};
constexpr kv_json::EnumInfo SHAPE{SHAPE_WORDS, SHAPE_READ};
constexpr const kv_json::EnumInfo& json_enum(Tag<Shape>) {
  return SHAPE;
}

struct Line {
  std::array<double, 2> start{};
  std::array<double, 2> end{};
};
constexpr FieldInfo LINE_FIELDS[] = {req<&Line::start>("start"), req<&Line::end>("end")};
constexpr RecordInfo LINE{"struct variant Graphic::Line", LINE_FIELDS};
constexpr const RecordInfo& json_record(Tag<Line>) {
  return LINE;
}

struct Label {
  std::string text;
  std::optional<std::uint8_t> size;
};
constexpr FieldInfo LABEL_FIELDS[] = {req<&Label::text>("text"), opt<&Label::size>("size")};
constexpr RecordInfo LABEL{"struct variant Graphic::Label", LABEL_FIELDS};
constexpr const RecordInfo& json_record(Tag<Label>) {
  return LABEL;
}

using Graphic = std::variant<Line, Label>;
constexpr std::string_view GRAPHIC_WORDS[] = {"line", "label"};
constexpr kv_json::EnumInfo GRAPHIC_KINDS{GRAPHIC_WORDS};
constexpr kv_json::InternallyTagged GRAPHIC{"kind", "internally tagged enum Graphic",
                                            &GRAPHIC_KINDS};
constexpr const kv_json::InternallyTagged& json_tagged(Tag<Graphic>) {
  return GRAPHIC;
}

struct Node;
constexpr const RecordInfo& json_record(Tag<Node>);

struct Node {
  std::string name;
  std::uint32_t count = 0;
  std::int64_t offset = 0;
  bool on = false;
  Shape shape = Shape::Round;
  std::vector<double> values;
  std::map<std::string, Shape> shapes;
  std::optional<std::pair<std::string, std::array<double, 2>>> anchor;
  std::vector<Graphic> graphics;
  kv_json::Value extra;
  std::vector<Node> children;
};
constexpr FieldInfo NODE_FIELDS[] = {
    req<&Node::name>("name"),
    dflt<&Node::count>("count"),
    dflt<&Node::offset>("offset"),
    dflt<&Node::on>("on").skip_false(),
    dflt<&Node::shape>("shape"),
    dflt<&Node::values>("values").skip_empty(),
    dflt<&Node::shapes>("shapes").skip_empty(),
    opt<&Node::anchor>("anchor"),
    dflt<&Node::graphics>("graphics").skip_empty(),
    dflt<&Node::extra>("extra"),
    dflt<&Node::children>("children").skip_empty(),
};
constexpr RecordInfo NODE{"struct Node", NODE_FIELDS};
constexpr const RecordInfo& json_record(Tag<Node>) {
  return NODE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kv_json::Reader reader(text);
  auto tracked = kv_json::from_text_with_path<Node>(reader);
  if (!tracked) {
    (void)kv_json::error_path_text(tracked.error().path);
    (void)tracked.error().error.text();
  }
  auto node = kv_json::from_text<Node>(text);
  if (!node) return 0;
  // What was read writes back as text that reads to the same record.
  std::string once = kv_json::to_json_text(*node);
  if (kv_json::json_size(*node) != once.size()) __builtin_trap();
  auto again = kv_json::from_text<Node>(once);
  if (!again || kv_json::to_json_text(*again) != once) __builtin_trap();
  // The value and buffered routes read the same text alike.
  auto value = kv_json::parse_json_value(once);
  if (!value) __builtin_trap();
  auto from_value = kv_json::from_value<Node>(*value);
  if (!from_value || kv_json::to_json_text(*from_value) != once) __builtin_trap();
  return 0;
}
