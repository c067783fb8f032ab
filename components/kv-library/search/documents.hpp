// What a library part and a library block put into their search documents:
// names, words and part numbers with their weights, the value ranges their data
// states, and the words that let "ldo", "buck", "serial" or "can-fd" find parts
// whose data says so only in structured form.
//
//   SearchDocument doc = kv_library::part_document(part, resolved_packages);
#pragma once

#include <span>

#include "kv-library/block.hpp"
#include "kv-library/part.hpp"
#include "kv-library/search/scorer.hpp"

namespace kv_library {

class Library;

// `resolved` holds the part's built packages, in its package order.
SearchDocument part_document(const Part& part, std::span<const Resolved> resolved);
// The library gives the packages of the block's parts.
SearchDocument block_document(const Block& block, const Library& library);

}  // namespace kv_library
