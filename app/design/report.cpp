#include "design/report.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/error.hpp"
#include "kv-model/schematic.hpp"
#include "kv-model/text.hpp"

namespace korvane {

namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::UnknownKeys;

// A place's position: [x, y]. A null coordinate stands for one that was not finite
// when written, so the position reads as absent rather than failing the whole report.
struct AtCodec {
  using type = std::optional<std::array<double, 2>>;
  static kv_json::ReadStatus read(type& out, kv_json::Source& src, const kv_json::Link& link) {
    auto value = kv_json::read_free_value(src, link);
    if (!value) return std::unexpected(std::move(value.error()));
    if (value->is_null()) {
      out.reset();
      return {};
    }
    if (value->is_array()) {
      const auto& items = value->array();
      if (items.size() == 2 && (items[0].is_null() || items[1].is_null())) {
        out.reset();
        return {};
      }
    }
    auto pair = kv_json::from_value<std::array<double, 2>>(*value);
    if (!pair) return kv_json::fail(src, link, src.error(pair.error().message));
    out = *pair;
    return {};
  }
  static void write(const type& in, kv_json::Sink& sink) {
    if (!in) {
      sink.null();
      return;
    }
    kv_json::Codec<std::array<double, 2>>::write(*in, sink);
  }
};

const FieldInfo PLACE_FIELDS[] = {
    opt<&ReportPlace::part>("part"),
    opt<&ReportPlace::pin>("pin"),
    opt<&ReportPlace::net>("net"),
    opt<&ReportPlace::track>("track"),
    opt<&ReportPlace::via>("via"),
    opt<&ReportPlace::zone>("zone"),
    opt<&ReportPlace::graphic>("graphic"),
    opt<&ReportPlace::keepout>("keepout"),
    kv_json::field<&ReportPlace::at, AtCodec, kv_json::detail::SkipRule::Absent>(
        "at", kv_json::Presence::Optional),
    opt<&ReportPlace::layer>("layer"),
};
const RecordInfo PLACE_RECORD{"struct Place", PLACE_FIELDS, UnknownKeys::Skip};

const FieldInfo FIX_FIELDS[] = {
    req<&ReportFix::label>("label"),
    opt<&ReportFix::changes>("changes"),
    opt<&ReportFix::prompt>("prompt"),
};
const RecordInfo FIX_RECORD{"struct Fix", FIX_FIELDS, UnknownKeys::Skip};

const FieldInfo FINDING_FIELDS[] = {
    req<&ReportFinding::id>("id"),
    req<&ReportFinding::kind>("kind"),
    req<&ReportFinding::severity>("severity"),
    req<&ReportFinding::text>("text"),
    dflt<&ReportFinding::places>("places").skip_empty(),
    dflt<&ReportFinding::fixes>("fixes").skip_empty(),
    opt<&ReportFinding::source>("source"),
    opt<&ReportFinding::waived>("waived"),
};
const RecordInfo FINDING_RECORD{"struct Finding", FINDING_FIELDS, UnknownKeys::Skip};

const FieldInfo REPORT_FIELDS[] = {
    req<&Report::engine>("engine"),
    dflt<&Report::findings>("findings"),
    dflt<&Report::stats>("stats"),
    opt<&Report::error>("error"),
};
const RecordInfo REPORT_RECORD{"struct Report", REPORT_FIELDS, UnknownKeys::Skip};

// The text cut to at most `limit` bytes, dropping whole characters from its end.
std::string cut_at_char(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Step back over continuation bytes so no character is split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

const RecordInfo& json_record(kv_json::Tag<ReportPlace>) {
  return PLACE_RECORD;
}
const RecordInfo& json_record(kv_json::Tag<ReportFix>) {
  return FIX_RECORD;
}
const RecordInfo& json_record(kv_json::Tag<ReportFinding>) {
  return FINDING_RECORD;
}
const RecordInfo& json_record(kv_json::Tag<Report>) {
  return REPORT_RECORD;
}

std::string write_report(const Report& report) {
  return kv_json::to_json_text(report);
}

std::expected<Report, std::string> parse_report(std::string_view text) {
  auto read = kv_json::from_text<Report>(text);
  if (!read) return std::unexpected(read.error().text());
  return std::move(*read);
}

std::optional<std::string> item_in_path(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = path.substr(prefix.size());
  const auto close = rest.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  std::string candidate(rest.substr(0, close));
  if (candidate.size() >= 2 && candidate.front() == '"') {
    if (auto value = kv_json::parse_json_value(candidate); value && value->is_string())
      candidate = value->string();
  }
  if (candidate.empty()) return std::nullopt;
  if (std::all_of(candidate.begin(), candidate.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return candidate;
}

ReportFinding finding_from_model_error(const kv_model::ModelError& error) {
  ReportFinding out;
  out.id = error.path.empty() ? std::string("design") : cut_at_char("design/" + error.path, 200);
  out.kind = FindingKind::design;
  out.severity = Severity::error;
  out.text = kv_model::to_string(error);
  std::optional<std::string> part;
  for (std::string_view prefix : {"parts[", "blocks[", "layout.place["}) {
    part = item_in_path(error.path, prefix);
    if (part) break;
  }
  if (part) {
    ReportPlace place;
    place.part = std::move(part);
    out.places.push_back(std::move(place));
  } else if (auto net = item_in_path(error.path, "nets[")) {
    ReportPlace place;
    place.net = std::move(net);
    out.places.push_back(std::move(place));
  }
  return out;
}

void apply_waivers(std::vector<ReportFinding>& findings,
                   const std::vector<kv_model::Waiver>& waivers) {
  if (waivers.empty()) return;
  std::map<std::string, std::string> notes;
  for (const kv_model::Waiver& waiver : waivers) notes.insert_or_assign(waiver.id, waiver.note);
  for (ReportFinding& finding : findings) {
    if (auto it = notes.find(finding.id); it != notes.end()) finding.waived = it->second;
  }
}

void sort_findings(std::vector<ReportFinding>& findings) {
  std::stable_sort(findings.begin(), findings.end(),
                   [](const ReportFinding& a, const ReportFinding& b) {
                     if (a.severity != b.severity) return a.severity < b.severity;
                     return !a.waived.has_value() && b.waived.has_value();
                   });
}

Report report_for_view(const Report& report) {
  if (report.findings.size() <= VIEW_FINDINGS_LIMIT) return report;
  Report out;
  out.engine = report.engine;
  out.error = report.error;
  out.findings.assign(report.findings.begin(),
                      report.findings.begin() + static_cast<std::ptrdiff_t>(VIEW_FINDINGS_LIMIT));
  out.stats = report.stats;
  out.stats.insert_or_assign(
      "findingsNotShown",
      kv_json::Value(static_cast<std::uint64_t>(report.findings.size() - VIEW_FINDINGS_LIMIT)));
  return out;
}

std::string closed_sentence(std::string text) {
  if (!text.empty() && !text.ends_with('.') && !text.ends_with('!') && !text.ends_with('?'))
    text.push_back('.');
  return text;
}

ReportFinding circuit_failure_finding() {
  ReportFinding out;
  out.id = "erc";
  out.kind = FindingKind::erc;
  out.text = std::string(CIRCUIT_FAILURE_TEXT);
  return out;
}

ReportFinding board_failure_finding(std::string_view reason) {
  ReportFinding out;
  out.id = "drc.board";
  out.kind = FindingKind::drc;
  out.text = closed_sentence("Korvane couldn't build the board: " + std::string(reason));
  return out;
}

}  // namespace korvane
