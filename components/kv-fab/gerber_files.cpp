#include "kv-fab/gerber_files.hpp"

#include <algorithm>
#include <variant>

#include "kv-geom/boolean.hpp"

namespace kv_fab {

using kv_board::ArtFunction;
using kv_board::PadFunction;
using kv_gerber::AperFunction;
using kv_gerber::AperKind;
using kv_gerber::GerberPadShape;
using kv_gerber::GerberWriter;

namespace {

Coord negate(Coord v) { return kv_geom::sat_sub(0, v); }

bool is_fiducial(const AperFunction& f) { return f.kind == AperKind::FiducialPad; }

kv_gerber::ObjectAttributes net_attributes(const std::optional<std::string>& net) {
  kv_gerber::ObjectAttributes a;
  a.net = net.value_or(std::string());
  return a;
}

}  // namespace

kv_gerber::GerberHeader package_file_header(const FileContext& context,
                                            const kv_gerber::FileFunction& function,
                                            std::string_view title) {
  kv_gerber::GerberHeader h;
  h.title = std::string(title);
  h.software_version = context.version;
  h.creation_date = context.created;
  h.project = context.project;
  h.same_coordinates = std::nullopt;
  h.part.kind = context.panel ? kv_gerber::FilePart::Kind::Array : kv_gerber::FilePart::Kind::Single;
  h.file_function = function;
  h.negative = function.kind == kv_gerber::FileFunctionKind::Soldermask;
  return h;
}

FabError context_failure(std::string_view phrase, std::string_view inner) {
  std::string message(phrase);
  message += ": ";
  message += inner;
  return FabError{FabError::Kind::Design, std::move(message)};
}

std::expected<kv_board::Artwork, FabError> artwork_failure(
    std::expected<kv_board::Artwork, std::string> result) {
  if (!result) return std::unexpected(context_failure("The board's artwork", result.error()));
  return std::move(*result);
}

kv_geom::Transform origin_shift(Point origin) {
  kv_geom::Transform t;
  t.offset = Point{negate(origin.x), negate(origin.y)};
  return t;
}

std::optional<AperFunction> copper_aper_function(const ArtFunction& function, bool outer) {
  switch (function.kind) {
    case ArtFunction::Kind::Conductor:
      return AperFunction::of(AperKind::Conductor);
    case ArtFunction::Kind::NonConductor:
      return AperFunction::of(AperKind::NonConductor);
    case ArtFunction::Kind::Pad:
      break;
  }
  using K = PadFunction::Kind;
  switch (function.pad.kind) {
    case K::SmdPad:
      return outer ? AperFunction::smd_pad(kv_gerber::PadDefinition::CuDef)
                   : AperFunction::of(AperKind::ComponentPad);
    case K::ComponentPad:
      return AperFunction::of(AperKind::ComponentPad);
    case K::ViaPad:
      return AperFunction::of(AperKind::ViaPad);
    case K::HeatsinkPad:
      return AperFunction::of(AperKind::HeatsinkPad);
    case K::FiducialPad:
      return AperFunction::fiducial_pad(function.pad.local ? kv_gerber::FiducialScope::Local
                                                           : kv_gerber::FiducialScope::Global);
    case K::TestPad:
      return outer ? AperFunction::of(AperKind::TestPad) : AperFunction::of(AperKind::ComponentPad);
    case K::ConnectorPad:
      return outer ? AperFunction::of(AperKind::ConnectorPad)
                   : AperFunction::of(AperKind::ComponentPad);
    case K::None:
      return std::nullopt;
  }
  return std::nullopt;
}

GerberPadShape pad_shape_of(const kv_board::Aperture& aperture) {
  using A = kv_board::Aperture;
  return std::visit(
      [](const auto& s) -> GerberPadShape {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, A::Circle>) {
          return GerberPadShape::circle(s.diameter);
        } else if constexpr (std::is_same_v<S, A::Rectangle>) {
          return GerberPadShape::rectangle(s.width, s.height);
        } else if constexpr (std::is_same_v<S, A::RoundedRectangle>) {
          return GerberPadShape::rounded_rect(s.width, s.height, s.radius);
        } else if constexpr (std::is_same_v<S, A::Oval>) {
          return GerberPadShape::oval(s.width, s.height);
        } else {
          return GerberPadShape::custom(s.points);
        }
      },
      aperture.shape);
}

namespace {

// Writes every object of the layer; the failure's cause, without the file's context.
kv_gerber::GerberResult<void> write_layer_objects(GerberWriter& w, const kv_board::ArtLayer& layer,
                                                  const GerberFileRequest& request,
                                                  std::optional<std::string>& cause) {
  const auto& file = request.file_function;
  const bool copper = file.kind == kv_gerber::FileFunctionKind::Copper;
  const bool outer = copper && file.copper_side != kv_gerber::CopperSide::Inr;
  const kv_geom::Transform shift = origin_shift(request.origin);
  const AperFunction material = AperFunction::of(AperKind::Material);
  const kv_gerber::ObjectAttributes none;

  // The function and attributes of one object, or the pad-without-copper cause.
  auto classify = [&](const ArtFunction& f, const std::optional<std::string>& net)
      -> std::optional<std::pair<AperFunction, kv_gerber::ObjectAttributes>> {
    if (!copper) return std::pair{material, none};
    auto function = copper_aper_function(f, outer);
    if (!function) {
      cause = "a pad without copper is on a copper layer";
      return std::nullopt;
    }
    return std::pair{*std::move(function), net_attributes(net)};
  };

  for (const auto& flash : layer.flashes) {
    auto c = classify(flash.function, flash.net);
    if (!c) return {};
    auto& [function, attributes] = *c;
    if (copper && is_fiducial(function) &&
        std::find(request.panel_fiducials.begin(), request.panel_fiducials.end(),
                  flash.position) != request.panel_fiducials.end()) {
      function = AperFunction::fiducial_pad(kv_gerber::FiducialScope::Panel);
    }
    if (copper && outer && flash.pin) {
      attributes.pin = kv_gerber::PinAttribute{flash.pin->first, flash.pin->second, std::nullopt};
    }
    if (auto r = w.add_pad(pad_shape_of(flash.aperture), shift.apply(flash.position),
                           flash.rotation, function, attributes);
        !r)
      return r;
  }
  for (const auto& draw : layer.draws) {
    auto c = classify(draw.function, draw.net);
    if (!c) return {};
    const auto& [function, attributes] = *c;
    kv_gerber::GerberResult<void> r;
    if (const auto* arc = std::get_if<kv_geom::CircularArc>(&draw.piece.piece)) {
      r = w.add_arc(shift.apply_arc(*arc), draw.width, function, attributes);
    } else {
      const auto& line = std::get<kv_board::TrackPiece::Line>(draw.piece.piece);
      if (line.a == line.b) {
        // The writer refuses lines without length: a dot is a round flash.
        r = w.add_pad(GerberPadShape::circle(draw.width), shift.apply(line.a), 0.0, function,
                      attributes);
      } else {
        r = w.add_segment(shift.apply(line.a), shift.apply(line.b), draw.width, function,
                          attributes);
      }
    }
    if (!r) return r;
  }
  const auto& regions = layer.regions;
  for (std::size_t i = 0; i < regions.size();) {
    std::size_t end = i + 1;
    while (end < regions.size() && regions[end].function == regions[i].function &&
           regions[end].net == regions[i].net)
      ++end;
    auto c = classify(regions[i].function, regions[i].net);
    if (!c) return {};
    // A whole pour's rings unite back into the fill's own polygons: take those directly.
    if (const kv_geom::PolygonSet* polygons = layer.region_polygons(i, end)) {
      if (auto r = w.add_region(shift.apply_polygons(*polygons), c->first, c->second); !r)
        return r;
      i = end;
      continue;
    }
    std::vector<kv_geom::Contour> rings;
    rings.reserve(end - i);
    for (std::size_t k = i; k < end; ++k) rings.push_back(regions[k].contour);
    auto united = kv_geom::union_polygon_list(rings, kv_geom::FillRule::NonZero);
    if (!united) {
      cause = united.error().fmt();
      return {};
    }
    if (auto r = w.add_region(shift.apply_polygons(*united), c->first, c->second); !r) return r;
    i = end;
  }
  return {};
}

}  // namespace

std::expected<std::string, FabError> write_layer_gerber(const kv_board::ArtLayer& layer,
                                                        const GerberFileRequest& request,
                                                        const FileContext& context) {
  const std::string phrase = request.title + " (" + kv_board::art_layer_name(layer.layer) + ")";
  auto writer = with_file_title(
      GerberWriter::new_(package_file_header(context, request.file_function, request.title),
                         request.attributes_as_comments, request.object_attributes),
      phrase);
  if (!writer) return std::unexpected(std::move(writer.error()));
  std::optional<std::string> cause;
  auto written = write_layer_objects(*writer, layer, request, cause);
  if (!written) return std::unexpected(context_failure(phrase, written.error().text()));
  if (cause) return std::unexpected(context_failure(phrase, *cause));
  return kv_gerber::write_gerber(std::move(*writer));
}

std::expected<std::string, FabError> write_outline_gerber(
    const std::vector<kv_geom::Path>& outline, const std::vector<kv_geom::Segment>& vscores,
    const GerberFileRequest& request, const FileContext& context) {
  auto writer = with_file_title(
      GerberWriter::new_(package_file_header(context, request.file_function, request.title),
                         request.attributes_as_comments, request.object_attributes),
      request.title);
  if (!writer) return std::unexpected(std::move(writer.error()));
  const kv_geom::Transform shift = origin_shift(request.origin);
  const kv_gerber::ObjectAttributes none;
  const AperFunction profile = AperFunction::of(AperKind::Profile);
  for (const auto& path : outline) {
    auto r = with_file_title(writer->add_line(shift.apply_path(path), PROFILE_WIDTH, profile, none),
                             request.title);
    if (!r) return std::unexpected(std::move(r.error()));
  }
  const AperFunction vcut = AperFunction::with_text(AperKind::Other, "V-CUT");
  for (const auto& line : vscores) {
    auto r = with_file_title(
        writer->add_segment(shift.apply(line.a), shift.apply(line.b), PROFILE_WIDTH, vcut, none),
        request.title);
    if (!r) return std::unexpected(std::move(r.error()));
  }
  return kv_gerber::write_gerber(std::move(*writer));
}

}  // namespace kv_fab
