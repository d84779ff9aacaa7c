#pragma once
// An answer that costs pandoc a lot, for the tests of the converter's limits.
#include <string>

namespace quorv::service::test {

// Almost 2 MB of mixed inline markup on one line: minutes of pandoc and far more than 64 MB.
std::string one_line_answer();

}  // namespace quorv::service::test
