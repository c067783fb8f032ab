// The profile's records and enumerations declared to the record framework: one
// table per record, one word list per enumeration, and the codec of the one map
// keyed by an enumeration (`Outputs::files`).
//
// Internal to the profile component: other components read a profile with
// parse_profile.
#pragma once

#include <map>
#include <string>

#include "kv-fabs/profile.hpp"
#include "kv-json/codec.hpp"

namespace kv_fabs {

#define KV_FABS_RECORDS(X)                                                                         \
  X(Cited)                                                                                         \
  X(CitedRange)                                                                                    \
  X(Range)                                                                                         \
  X(When) X(Source) X(UploadApi) X(Upload) X(Placeholder) X(MarkingChoice) X(Marking) X(FormField) \
      X(UploadForm) X(RuleSet) X(Adjust) X(Constraint) X(NumberChoice) X(TextChoice)               \
          X(Availability) X(OptionSpecs) X(SizeLimit) X(Process) X(StackLayer) X(MaskCoat)         \
              X(TraceShape) X(Stackup) X(DrillFormat) X(Detection) X(Package) X(Outputs)           \
                  X(BomColumn) X(CplColumn) X(BomFormat) X(CplFormat) X(BottomRule)                \
                      X(RotationOffset) X(Rotation) X(Tier) X(Fee) X(AssemblyPromo) X(Quantity)    \
                          X(Combo) X(UnpricedFee) X(Service) X(PartsCatalog) X(Spacing)            \
                              X(PanelRules) X(Assembly) X(Charge) X(Adder) X(Promo) X(Unpriced)    \
                                  X(PriceTier) X(BoardPricing) X(Pricing) X(Profile)

#define KV_FABS_ENUMS(X)                                                                         \
  X(FormSection)                                                                                 \
  X(FormFrom)                                                                                    \
  X(Severity)                                                                                    \
  X(LayerKind) X(DrillUnits) X(SlotStyle) X(BomField) X(CplField) X(CplUnits) X(ZeroOrientation) \
      X(BottomAngles) X(Side) X(Separation) X(PartClass) X(FeeBasis) X(FileKey)

#define KV_FABS_DECLARE_RECORD(T) const kv_json::RecordInfo& json_record(kv_json::Tag<T>);
KV_FABS_RECORDS(KV_FABS_DECLARE_RECORD)
#undef KV_FABS_DECLARE_RECORD

#define KV_FABS_DECLARE_ENUM(E) const kv_json::EnumInfo& json_enum(kv_json::Tag<E>);
KV_FABS_ENUMS(KV_FABS_DECLARE_ENUM)
#undef KV_FABS_DECLARE_ENUM

}  // namespace kv_fabs

namespace kv_json {

// The output files by name: each key is a FileKey word, a repeated file keeps
// the later template. The map adds no step to the path: an unknown word and a
// value that is not text are both reported at the map itself.
template <>
struct Codec<std::map<kv_fabs::FileKey, std::string>> {
  using type = std::map<kv_fabs::FileKey, std::string>;
  static ReadStatus read(type& out, Source& src, const Link& link);
  static void write(const type& in, Sink& sink);
};

}  // namespace kv_json
