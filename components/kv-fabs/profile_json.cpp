// The enumerations' words and the output-file map.
#include <array>
#include <string_view>

#include "kv-fabs/profile_json.hpp"

namespace kv_fabs {

using namespace std::string_view_literals;

namespace {

// Spellings in declaration order: the order the unknown-variant message lists.
constexpr std::array FORM_SECTION_WORDS{"board"sv, "assembly"sv, "stencil"sv};
constexpr std::array FORM_FROM_WORDS{
    "process"sv,   "layers"sv,      "size"sv,        "width"sv,        "height"sv,
    "quantity"sv,  "boards"sv,      "delivery"sv,    "panelColumns"sv, "panelRows"sv,
    "thickness"sv, "outerCopper"sv, "innerCopper"sv, "mask"sv,         "silk"sv,
    "finish"sv,    "castellated"sv, "stackup"sv,     "service"sv,      "sides"sv,
    "stencil"sv,   "uniqueParts"sv, "smdParts"sv,    "thtParts"sv,     "remark"sv};
constexpr std::array SEVERITY_WORDS{"error"sv, "warning"sv};
constexpr std::array LAYER_KIND_WORDS{"copper"sv, "prepreg"sv, "core"sv};
constexpr std::array DRILL_UNITS_WORDS{"mm"sv, "inch"sv};
constexpr std::array SLOT_STYLE_WORDS{"route"sv, "g85"sv};
constexpr std::array BOM_FIELD_WORDS{"item"sv,        "value"sv, "designators"sv,  "quantity"sv,
                                     "footprint"sv,   "lcsc"sv,  "manufacturer"sv, "mpn"sv,
                                     "description"sv, "mount"sv, "notes"sv};
constexpr std::array CPL_FIELD_WORDS{"designator"sv, "value"sv, "footprint"sv, "x"sv,
                                     "y"sv,          "side"sv,  "rotation"sv,  "refX"sv,
                                     "refY"sv,       "padX"sv,  "padY"sv};
constexpr std::array CPL_UNITS_WORDS{"mm"sv, "mil"sv};
constexpr std::array ZERO_ORIENTATION_WORDS{"tape"sv, "unpublished"sv, "ipc-7351b"sv};
constexpr std::array BOTTOM_ANGLES_WORDS{"from-top"sv, "from-below"sv};
constexpr std::array SIDE_WORDS{"top"sv, "bottom"sv};
constexpr std::array SEPARATION_WORDS{"mouse-bites"sv, "v-score"sv};
constexpr std::array PART_CLASS_WORDS{"basic"sv, "preferred"sv, "extended"sv};
constexpr std::array FEE_BASIS_WORDS{"order"sv,         "side"sv,       "smtJoint"sv,
                                     "thtJoint"sv,      "thtOrder"sv,   "uniquePart"sv,
                                     "largeBoard"sv,    "xrayPart"sv,   "smtMinimumPerBoard"sv,
                                     "boardQuantity"sv, "minimumOver"sv};
constexpr std::array FILE_KEY_WORDS{"F.Cu"sv,    "In1.Cu"sv,   "In2.Cu"sv,       "B.Cu"sv,
                                    "F.Mask"sv,  "B.Mask"sv,   "F.Silkscreen"sv, "B.Silkscreen"sv,
                                    "F.Paste"sv, "B.Paste"sv,  "Edge.Cuts"sv,    "PTH"sv,
                                    "NPTH"sv,    "DrillMap"sv, "IPC-D-356"sv};

template <class E>
struct Words;
#define KV_FABS_WORDS(E, LIST)                \
  template <>                                 \
  struct Words<E> {                           \
    static constexpr const auto& list = LIST; \
  };
KV_FABS_WORDS(FormSection, FORM_SECTION_WORDS)
KV_FABS_WORDS(FormFrom, FORM_FROM_WORDS)
KV_FABS_WORDS(Severity, SEVERITY_WORDS)
KV_FABS_WORDS(LayerKind, LAYER_KIND_WORDS)
KV_FABS_WORDS(DrillUnits, DRILL_UNITS_WORDS)
KV_FABS_WORDS(SlotStyle, SLOT_STYLE_WORDS)
KV_FABS_WORDS(BomField, BOM_FIELD_WORDS)
KV_FABS_WORDS(CplField, CPL_FIELD_WORDS)
KV_FABS_WORDS(CplUnits, CPL_UNITS_WORDS)
KV_FABS_WORDS(ZeroOrientation, ZERO_ORIENTATION_WORDS)
KV_FABS_WORDS(BottomAngles, BOTTOM_ANGLES_WORDS)
KV_FABS_WORDS(Side, SIDE_WORDS)
KV_FABS_WORDS(Separation, SEPARATION_WORDS)
KV_FABS_WORDS(PartClass, PART_CLASS_WORDS)
KV_FABS_WORDS(FeeBasis, FEE_BASIS_WORDS)
KV_FABS_WORDS(FileKey, FILE_KEY_WORDS)
#undef KV_FABS_WORDS

static_assert(FORM_FROM_WORDS.size() == 25 && BOM_FIELD_WORDS.size() == 11 &&
              CPL_FIELD_WORDS.size() == 11 && FEE_BASIS_WORDS.size() == 11 &&
              FILE_KEY_WORDS.size() == 15);

}  // namespace

#define KV_FABS_ENUM(E)                                                        \
  const kv_json::EnumInfo& json_enum(kv_json::Tag<E>) {                        \
    static constexpr kv_json::EnumInfo INFO{Words<E>::list};                   \
    return INFO;                                                               \
  }                                                                            \
  std::string_view word(E v) {                                                 \
    const auto i = static_cast<std::size_t>(v);                                \
    return i < Words<E>::list.size() ? Words<E>::list[i] : std::string_view{}; \
  }
KV_FABS_ENUMS(KV_FABS_ENUM)
#undef KV_FABS_ENUM

}  // namespace kv_fabs

namespace kv_json {

ReadStatus Codec<std::map<kv_fabs::FileKey, std::string>>::read(type& out, Source& src,
                                                                const Link& link) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  if (*next != Next::Object) return fail(src, link, invalid_type_here(src, EXPECT_MAP));
  if (auto ok = src.begin_object(); !ok) return fail(src, link, std::move(ok.error()));
  const EnumInfo& words = json_enum(Tag<kv_fabs::FileKey>{});
  // Bounded by the input: every key consumes it.
  while (true) {
    auto key = src.next_key();
    if (!key) return fail(src, link, std::move(key.error()));
    if (!*key) break;
    const std::uint32_t file = words.find(**key);
    if (file >= words.variant_count()) {
      return fail(src, link, src.error(unknown_variant(**key, words.name_list())));
    }
    if (auto ok = src.enter_value(); !ok) return fail(src, link, std::move(ok.error()));
    auto name = read_string(src, link);
    if (!name) return std::unexpected(std::move(name.error()));
    out.insert_or_assign(static_cast<kv_fabs::FileKey>(file), std::move(*name));
  }
  if (auto ok = src.end_object(); !ok) return fail(src, link, std::move(ok.error()));
  return {};
}

void Codec<std::map<kv_fabs::FileKey, std::string>>::write(const type& in, Sink& sink) {
  sink.begin_object(in.size());
  for (const auto& [file, name] : in) {
    sink.key(kv_fabs::word(file));
    sink.string(name);
  }
  sink.end_object();
}

}  // namespace kv_json
