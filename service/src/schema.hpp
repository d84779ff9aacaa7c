#pragma once
#include "database.hpp"

namespace quorv::service {

// Creates the tables when they do not exist yet.
void create_schema(Database& db);

}  // namespace quorv::service
