#pragma once
// How deeply the elements of an XML text nest, found in one pass without building anything.
#include <cstddef>
#include <string_view>

namespace quorv::service {

// True when elements nest more than `max_depth` deep. Comments, processing instructions, CDATA
// and declarations are skipped; quoted attribute values may hold ">".
bool xml_nests_deeper_than(std::string_view xml, std::size_t max_depth);

}  // namespace quorv::service
