#pragma once
// download_to_folder: a produced file fetched from its file host straight into the user's folder,
// so that it never crosses the page.
#include "core/download_folders.hpp"
#include "platform/background_tasks.hpp"
#include "platform/desktop.hpp"
#include "shell/command_registry.hpp"
#include "shell/http_facility.hpp"

namespace quorv {

// The download runs as a task of `tasks` and answers once the file is in place; stopping the
// runner cancels it (and removes what it had written).
void register_download_command(CommandRegistry& commands, TaskRunner& tasks, HttpFacility& http,
                               const KnownFolders& folders, const DownloadFolders& chosen);

}  // namespace quorv
