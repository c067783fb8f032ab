#pragma once

// "export_pdf": one of the seven documents of a build, made before the dialog asks where.

#include <optional>
#include <string>

#include "commands/frame.hpp"
#include "kv-pdf/documents.hpp"

namespace korvane {
struct DesignBuild;
class LibraryState;
}  // namespace korvane

namespace korvane::exports {

// Whether the build can give the document: everything with a board; without one the
// schematic, and the bill of materials and the pack of a design with no board section.
// Otherwise the reason the build has no board.
std::optional<std::string> pdf_unavailable(const DesignBuild& build, kv_pdf::DocumentKind kind);

// The document's bytes, or a sentence. The revision text is the committed revision's
// number; the time stamp is the local one.
std::expected<std::string, std::string> make_pdf_document(const DesignBuild& build,
                                                          const LibraryState& library,
                                                          kv_pdf::DocumentKind kind,
                                                          std::optional<std::uint64_t> revision,
                                                          const std::string& timestamp, bool values);

Task<Outcome> export_pdf_body(Call& call);

}  // namespace korvane::exports
