#pragma once
// Values cross the bridge as JSON with object keys kept in insertion order, so records are
// serialised with their members in the documented order.
#include <nlohmann/json.hpp>

namespace quorv {
using Json = nlohmann::ordered_json;
}
