// The JSON form of change records: one table per record, keys in declaration order
// (the order of the array form and of the unknown-field message). Every key may be
// left out; lists and maps are written only with entries and single values only
// when present, so a change that sets a default value still says so. The nested
// design records keep their own writers' rules.
#include <utility>

#include "kv-json/record_io.hpp"
#include "kv-json/value.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/design_json.hpp"
#include "kv-model/migrate.hpp"
#include "kv-model/write_support.hpp"

namespace kv_json {

template <>
struct Codec<kv_model::PinOrPart> {
  using type = kv_model::PinOrPart;
  // A pin when the text holds "." or "#", a whole part or block otherwise; each
  // parser speaks for itself.
  static ReadStatus read(type& out, Source& src, const Link& link) {
    auto next = src.peek();
    if (!next) return fail(src, link, std::move(next.error()));
    if (*next != Next::String) {
      return fail(src, link, invalid_type_here(src, kv_model::PIN_OR_PART_EXPECTED));
    }
    auto scalar = src.scalar();
    if (!scalar) return fail(src, link, std::move(scalar.error()));
    auto parsed = kv_model::parse_pin_or_part(scalar->text);
    if (!parsed) return fail(src, link, src.error(std::move(parsed.error())));
    out = std::move(*parsed);
    return {};
  }
  static void write(const type& in, Sink& sink) { sink.string(in.fmt()); }
};

}  // namespace kv_json

namespace kv_model {

const kv_json::RecordInfo& json_record(kv_json::Tag<PartChange>);
const kv_json::RecordInfo& json_record(kv_json::Tag<BoardChanges>);
const kv_json::RecordInfo& json_record(kv_json::Tag<AutoRoutes>);
const kv_json::RecordInfo& json_record(kv_json::Tag<LayoutChanges>);
const kv_json::RecordInfo& json_record(kv_json::Tag<SchematicChanges>);
const kv_json::RecordInfo& json_record(kv_json::Tag<AssemblyChanges>);
const kv_json::RecordInfo& json_record(kv_json::Tag<ChecksChanges>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Changes>);

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;

// A list or map: empty when left out, written only with entries.
template <auto M>
constexpr FieldInfo entries(std::string_view key) {
  return kv_json::dflt<M>(key).skip_empty();
}

constexpr FieldInfo PART_CHANGE_FIELDS[] = {
    req<&PartChange::id>("id"),
    opt<&PartChange::part>("part"),
    opt<&PartChange::value>("value"),
    opt<&PartChange::package>("package"),
    opt<&PartChange::name>("name"),
    opt<&PartChange::note>("note"),
    opt<&PartChange::dnp>("dnp"),
    opt<&PartChange::sourcing>("sourcing"),
    entries<&PartChange::attributes>("attributes"),
};

constexpr FieldInfo BOARD_CHANGES_FIELDS[] = {
    opt<&BoardChanges::outline>("outline"),
    entries<&BoardChanges::cutouts>("cutouts"),
    entries<&BoardChanges::remove_cutouts>("removeCutouts"),
    opt<&BoardChanges::layers>("layers"),
    opt<&BoardChanges::thickness>("thickness"),
    opt<&BoardChanges::copper>("copper"),
    opt<&BoardChanges::process>("process"),
    opt<&BoardChanges::mask>("mask"),
    opt<&BoardChanges::silk>("silk"),
    opt<&BoardChanges::finish>("finish"),
    opt<&BoardChanges::castellated>("castellated"),
    entries<&BoardChanges::net_classes>("netClasses"),
    entries<&BoardChanges::remove_net_classes>("removeNetClasses"),
    // Left out when it sets no rule.
    omit_default(kv_json::dflt<&BoardChanges::rules>("rules")),
    entries<&BoardChanges::reset>("reset"),
    entries<&BoardChanges::insert_before>("insertBefore"),
};

constexpr FieldInfo AUTO_ROUTES_FIELDS[] = {
    entries<&AutoRoutes::nets>("nets"),
    entries<&AutoRoutes::tracks>("tracks"),
    entries<&AutoRoutes::vias>("vias"),
};

constexpr FieldInfo LAYOUT_CHANGES_FIELDS[] = {
    entries<&LayoutChanges::place>("place"),
    entries<&LayoutChanges::remove_place>("removePlace"),
    entries<&LayoutChanges::designators>("designators"),
    entries<&LayoutChanges::remove_designators>("removeDesignators"),
    entries<&LayoutChanges::legends>("legends"),
    entries<&LayoutChanges::remove_legends>("removeLegends"),
    entries<&LayoutChanges::constraints>("constraints"),
    entries<&LayoutChanges::remove_constraints>("removeConstraints"),
    entries<&LayoutChanges::tracks>("tracks"),
    entries<&LayoutChanges::remove_tracks>("removeTracks"),
    entries<&LayoutChanges::vias>("vias"),
    entries<&LayoutChanges::remove_vias>("removeVias"),
    opt<&LayoutChanges::auto_routes>("autoRoutes"),
    entries<&LayoutChanges::zones>("zones"),
    entries<&LayoutChanges::remove_zones>("removeZones"),
    entries<&LayoutChanges::keepouts>("keepouts"),
    entries<&LayoutChanges::remove_keepouts>("removeKeepouts"),
    entries<&LayoutChanges::graphics>("graphics"),
    entries<&LayoutChanges::remove_graphics>("removeGraphics"),
    entries<&LayoutChanges::insert_before>("insertBefore"),
};

constexpr FieldInfo SCHEMATIC_CHANGES_FIELDS[] = {
    opt<&SchematicChanges::sheet>("sheet"),
    entries<&SchematicChanges::at>("at"),
    entries<&SchematicChanges::remove_at>("removeAt"),
    entries<&SchematicChanges::symbols>("symbols"),
    entries<&SchematicChanges::remove_symbols>("removeSymbols"),
    entries<&SchematicChanges::draw>("draw"),
    entries<&SchematicChanges::remove_draw>("removeDraw"),
    entries<&SchematicChanges::reset>("reset"),
};

constexpr FieldInfo ASSEMBLY_CHANGES_FIELDS[] = {
    opt<&AssemblyChanges::side>("side"),
    opt<&AssemblyChanges::exclude>("exclude"),  // [] is written: it clears the list
    entries<&AssemblyChanges::rotations>("rotations"),
    entries<&AssemblyChanges::remove_rotations>("removeRotations"),
    entries<&AssemblyChanges::offsets>("offsets"),
    entries<&AssemblyChanges::remove_offsets>("removeOffsets"),
};

constexpr FieldInfo CHECKS_CHANGES_FIELDS[] = {
    entries<&ChecksChanges::waived>("waived"),
    entries<&ChecksChanges::remove_waived>("removeWaived"),
};

constexpr FieldInfo CHANGES_FIELDS[] = {
    opt<&Changes::title>("title"),
    entries<&Changes::brief>("brief"),
    entries<&Changes::remove_brief>("removeBrief"),
    entries<&Changes::parameters>("parameters"),
    entries<&Changes::remove_parameters>("removeParameters"),
    opt<&Changes::board>("board"),
    entries<&Changes::blocks>("blocks"),
    entries<&Changes::remove_blocks>("removeBlocks"),
    entries<&Changes::parts>("parts"),
    entries<&Changes::remove_parts>("removeParts"),
    entries<&Changes::remove_overrides>("removeOverrides"),
    entries<&Changes::nets>("nets"),
    entries<&Changes::remove_nets>("removeNets"),
    entries<&Changes::disconnect>("disconnect"),
    entries<&Changes::rename_nets>("renameNets"),
    entries<&Changes::pinmux>("pinmux"),
    entries<&Changes::remove_pinmux>("removePinmux"),
    entries<&Changes::designators>("designators"),
    entries<&Changes::remove_designators>("removeDesignators"),
    opt<&Changes::layout>("layout"),
    opt<&Changes::schematic>("schematic"),
    opt<&Changes::assembly>("assembly"),
    opt<&Changes::checks>("checks"),
    entries<&Changes::insert_before>("insertBefore"),
};

}  // namespace

#define KV_CHANGE_RECORD(T, FIELDS)                         \
  const RecordInfo& json_record(kv_json::Tag<T>) {          \
    static constexpr RecordInfo INFO{"struct " #T, FIELDS}; \
    return INFO;                                            \
  }
KV_CHANGE_RECORD(PartChange, PART_CHANGE_FIELDS)
KV_CHANGE_RECORD(BoardChanges, BOARD_CHANGES_FIELDS)
KV_CHANGE_RECORD(AutoRoutes, AUTO_ROUTES_FIELDS)
KV_CHANGE_RECORD(LayoutChanges, LAYOUT_CHANGES_FIELDS)
KV_CHANGE_RECORD(SchematicChanges, SCHEMATIC_CHANGES_FIELDS)
KV_CHANGE_RECORD(AssemblyChanges, ASSEMBLY_CHANGES_FIELDS)
KV_CHANGE_RECORD(ChecksChanges, CHECKS_CHANGES_FIELDS)
KV_CHANGE_RECORD(Changes, CHANGES_FIELDS)
#undef KV_CHANGE_RECORD

std::expected<Changes, ModelErrors> parse_changes(const kv_json::Value& value) {
  if (auto size = check_json_size(value, "These changes are"); !size) {
    return std::unexpected(std::move(size.error()));
  }
  auto changes = kv_json::from_value_with_path<Changes>(value);
  if (!changes) {
    return std::unexpected(model_error_from_read(changes.error(), value));
  }
  return std::move(*changes);
}

std::expected<kv_json::Value, ModelErrors> write_changes(const Changes& changes) {
  CanonicalBuilder builder;
  kv_json::write_json(changes, builder);
  if (builder.tripped()) return std::unexpected(non_finite_error(changes));
  return builder.take();
}

}  // namespace kv_model
