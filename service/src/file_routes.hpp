#pragma once
// The file host: produced documents and avatars (/f/<token>/<name>) and update packages
// (/releases/<file>).
#include <httplib.h>

#include "file_store.hpp"
#include "releases.hpp"

namespace quorv::service {

void register_file_routes(httplib::Server& server, FileStore& files, Releases& releases);

}  // namespace quorv::service
