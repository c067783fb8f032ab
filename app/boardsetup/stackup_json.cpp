#include "boardsetup/stackup_json.hpp"

#include <optional>
#include <string>

#include "kv-fabs/profile_json.hpp"
#include "kv-json/codec.hpp"

namespace korvane::boardsetup {

namespace {

void number_or_null(kv_json::Sink& sink, const std::optional<double>& value) {
  if (value) {
    sink.f64(*value);
  } else {
    sink.null();
  }
}

void text_or_null(kv_json::Sink& sink, const std::optional<std::string>& value) {
  if (value) {
    sink.string(*value);
  } else {
    sink.null();
  }
}

std::string_view kind_word(kv_fabs::LayerKind kind) {
  switch (kind) {
    case kv_fabs::LayerKind::Copper: return "copper";
    case kv_fabs::LayerKind::Prepreg: return "prepreg";
    case kv_fabs::LayerKind::Core: return "core";
  }
  return "copper";
}

void write_layer(const kv_fabs::StackLayer& layer, kv_json::Sink& sink) {
  sink.begin_object();
  sink.key("kind");
  sink.string(kind_word(layer.kind));
  sink.key("layer");
  text_or_null(sink, layer.layer);
  sink.key("material");
  text_or_null(sink, layer.material);
  sink.key("thickness");
  sink.f64(layer.thickness);
  sink.key("er");
  number_or_null(sink, layer.er);
  sink.key("outerTrace");
  number_or_null(sink, layer.outer_trace);
  sink.key("innerTrace");
  number_or_null(sink, layer.inner_trace);
  sink.key("traceSource");
  text_or_null(sink, layer.trace_source);
  sink.end_object();
}

}  // namespace

void write_stackup(const kv_fabs::Stackup& s, kv_json::Sink& sink) {
  sink.begin_object();
  sink.key("id");
  sink.string(s.id);
  sink.key("name");
  sink.string(s.name);
  sink.key("thickness");
  sink.f64(s.thickness);
  sink.key("outerCopper");
  sink.f64(s.outer_copper);
  sink.key("innerCopper");
  number_or_null(sink, s.inner_copper);
  sink.key("layers");
  sink.begin_array(s.layers.size());
  for (const auto& layer : s.layers) write_layer(layer, sink);
  sink.end_array();
  sink.key("mask");
  if (s.mask) {
    sink.begin_object();
    sink.key("overCopper");
    sink.f64(s.mask->over_copper);
    sink.key("overLaminate");
    number_or_null(sink, s.mask->over_laminate);
    sink.key("er");
    number_or_null(sink, s.mask->er);
    sink.key("source");
    text_or_null(sink, s.mask->source);
    sink.key("note");
    text_or_null(sink, s.mask->note);
    sink.end_object();
  } else {
    sink.null();
  }
  sink.key("trace");
  if (s.trace) {
    sink.begin_object();
    sink.key("etch");
    sink.f64(s.trace->etch);
    sink.key("outerThickness");
    number_or_null(sink, s.trace->outer_thickness);
    sink.key("source");
    sink.string(s.trace->source);
    sink.key("note");
    text_or_null(sink, s.trace->note);
    sink.end_object();
  } else {
    sink.null();
  }
  sink.key("source");
  sink.string(s.source);
  sink.key("note");
  text_or_null(sink, s.note);
  sink.key("verified");
  sink.boolean(s.verified);
  sink.end_object();
}

void write_marking(const kv_fabs::Marking& m, kv_json::Sink& sink) {
  sink.begin_object();
  sink.key("addedByDefault");
  sink.boolean(m.added_by_default);
  sink.key("choices");
  sink.begin_array(m.choices.size());
  for (const auto& choice : m.choices) {
    sink.begin_object();
    sink.key("id");
    sink.string(choice.id);
    sink.key("name");
    sink.string(choice.name);
    sink.key("fee");
    sink.f64(choice.fee);
    sink.key("placeholder");
    if (choice.placeholder) {
      sink.begin_object();
      sink.key("text");
      text_or_null(sink, choice.placeholder->text);
      sink.key("sizes");
      sink.begin_array(choice.placeholder->sizes.size());
      for (const auto& size : choice.placeholder->sizes) kv_json::Codec<kv_fabs::SizePair>::write(size, sink);
      sink.end_array();
      sink.end_object();
    } else {
      sink.null();
    }
    sink.key("note");
    text_or_null(sink, choice.note);
    sink.end_object();
  }
  sink.end_array();
  sink.key("source");
  sink.string(m.source);
  sink.key("note");
  sink.string(m.note);
  sink.end_object();
}

kv_json::ReadStatus StackupJson::read(kv_fabs::Stackup& out, kv_json::Source& src,
                                      const kv_json::Link& link) {
  return kv_json::Codec<kv_fabs::Stackup>::read(out, src, link);
}

}  // namespace korvane::boardsetup
