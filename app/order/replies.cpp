#include "order/replies.hpp"

#include <limits>

#include "kv-fab/written_as.hpp"
#include "kv-fabs/price.hpp"
#include "kv-fabs/profile_json.hpp"
#include "kv-json/codec.hpp"

namespace korvane::order {

namespace {

using kv_json::FieldInfo;
using kv_json::flat;
using kv_json::opt;
using kv_json::req;

using kv_fab::ItemPointer;
using kv_fab::ReadinessItem;
constexpr FieldInfo POINTER_FIELDS[] = {
    opt<&ItemPointer::part>("part").always_written(),
    opt<&ItemPointer::net>("net").always_written(),
    opt<&ItemPointer::designator>("designator").always_written(),
    opt<&ItemPointer::zone>("zone").always_written(),
    opt<&ItemPointer::finding>("finding").always_written(),
    opt<&ItemPointer::at>("at").always_written(),
};
constexpr kv_json::RecordInfo POINTER_INFO{.expecting = "struct Pointer",
                                           .fields = POINTER_FIELDS};
using PointerForm = kv_fab::WrittenAs<POINTER_INFO, ItemPointer>;

constexpr FieldInfo CHECK_FIELDS[] = {
    req<&ReadinessItem::id>("id"),
    req<&ReadinessItem::status>("status"),
    req<&ReadinessItem::title>("title"),
    req<&ReadinessItem::text>("text"),
    req<&ReadinessItem::pointers, kv_json::ListOf<PointerForm>>("pointers"),
};
constexpr kv_json::RecordInfo CHECK_INFO{.expecting = "struct ReadinessCheck",
                                         .fields = CHECK_FIELDS};

constexpr FieldInfo ROW_FIELDS[] = {
    req<&PriceBreakRow::quantity>("quantity"),
    req<&PriceBreakRow::priced>("priced"),
    req<&PriceBreakRow::boards>("boards"),
    opt<&PriceBreakRow::bare>("bare").always_written(),
    opt<&PriceBreakRow::assembled>("assembled").always_written(),
    req<&PriceBreakRow::complete>("complete"),
    opt<&PriceBreakRow::unavailable>("unavailable").always_written(),
};

constexpr FieldInfo BREAKS_FIELDS[] = {
    req<&PriceBreaks::currency>("currency"),
    req<&PriceBreaks::rows>("rows"),
    req<&PriceBreaks::assembled>("assembled"),
};

constexpr FieldInfo FEE_FIELDS[] = {
    req<&PartFee::item>("item"),
    req<&PartFee::classes>("classes"),
    req<&PartFee::amount>("amount"),
};

constexpr FieldInfo SOURCE_FIELDS[] = {
    req<&PriceSource::source>("source"),       req<&PriceSource::name>("name"),
    req<&PriceSource::list>("list"),           req<&PriceSource::parts>("parts"),
    opt<&PriceSource::checked>("checked").always_written(),
};

constexpr FieldInfo ESTIMATE_FIELDS[] = {
    flat<&EstimateReply::estimates>(),
    req<&EstimateReply::notes>("notes"),
    req<&EstimateReply::sources>("sources"),
    req<&EstimateReply::online_lookups>("onlineLookups"),
    req<&EstimateReply::fresh>("fresh"),
    req<&EstimateReply::cancelled>("cancelled"),
    req<&EstimateReply::part_fees>("partFees"),
};

std::uint32_t saturated(std::uint64_t n) {
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(n > MAX ? MAX : n);
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<PriceBreakRow>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct PriceBreakRow",
                                            .fields = ROW_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<PriceBreaks>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct PriceBreaks",
                                            .fields = BREAKS_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<PartFee>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct PartFee", .fields = FEE_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<PriceSource>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct PriceSource",
                                            .fields = SOURCE_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<EstimateReply>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct EstimateReply",
                                            .fields = ESTIMATE_FIELDS};
  return INFO;
}

PriceBreakRow price_break_row(std::uint32_t quantity, const kv_fab::Estimates& estimates,
                              std::uint64_t per_panel) {
  PriceBreakRow row;
  row.quantity = quantity;
  const auto& board = estimates.board.estimate;
  row.priced = board ? board->quantity : quantity;
  row.boards = saturated(std::uint64_t{row.priced} * per_panel);
  if (board) row.bare = board->total;
  if (estimates.assembly && estimates.assembly->estimate) row.assembled = estimates.total;
  row.complete = estimates.complete;
  if (estimates.board.unavailable) {
    row.unavailable = estimates.board.unavailable;
  } else if (estimates.assembly) {
    row.unavailable = estimates.assembly->unavailable;
  }
  return row;
}

void ReadinessReply::write(const type& items, kv_json::Sink& sink) {
  kv_json::ListOf<kv_fab::WrittenAs<CHECK_INFO, ReadinessItem>>::write(items, sink);
}

std::vector<PartFee> part_fees(const kv_fab::OrderForm& form, const kv_fabs::Profile& profile) {
  std::vector<PartFee> out;
  if (!form.assembly || !form.assembly->service || !profile.assembly) return out;
  const kv_fabs::Service* service = kv_fabs::assembly_service(profile, *form.assembly->service);
  if (service == nullptr) return out;
  for (const kv_fabs::Fee& fee : service->fees) {
    if (fee.basis != kv_fabs::FeeBasis::UniquePart) continue;
    out.push_back(PartFee{fee.item, fee.classes, fee.amount.value_or(0)});
  }
  return out;
}

}  // namespace korvane::order
