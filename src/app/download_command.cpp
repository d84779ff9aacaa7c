/*
 * Registers the asynchronous, permissioned download_to_folder command. Its handler reads the url,
 * fileName and optional downloadDir arguments into a FileDownload. A background task then fetches
 * and saves the file and answers with the saved result or its error.
 */
#include "app/download_command.hpp"

#include <memory>
#include <stop_token>

#include "core/file_download.hpp"
#include "platform/stop_notice.hpp"

namespace quorv {

void register_download_command(CommandRegistry& commands, TaskRunner& tasks, HttpFacility& http,
                               const KnownFolders& folders, const DownloadFolders& chosen) {
  commands.add_async(
      "download_to_folder", CommandAccess::Permissioned,
      [&tasks, &http, &folders, &chosen](const Args& args, const CallContext&, Reply reply) {
        // Arguments are read in turn; the first one that fails answers with its error, and nothing
        // starts.
        auto url = args.text("url");
        if (!url) return reply(fail(url.error()));
        auto name = args.text("fileName");
        if (!name) return reply(fail(name.error()));
        auto dir = args.optional_text("downloadDir");
        if (!dir) return reply(fail(dir.error()));
        FileDownload download{std::move(url).value(), std::move(name).value(),
                              std::move(dir).value()};

        // The reply is shared, so the task can answer it, or the handler can when the runner
        // refuses the task.
        auto shared_reply = std::make_shared<Reply>(std::move(reply));
        const bool started = tasks.submit(
            "download_to_folder", [&http, &folders, &chosen, download = std::move(download),
                                   shared_reply](std::stop_token stop) {
              HttpCancel cancel;
              // Ties the task's stop token to cancel, so stopping the runner cancels the transfer
              // in progress.
              const StopNotice cancel_on_stop(stop, [&cancel] { cancel.cancel(); });
              auto saved = download_to_folder(http, download, folders, chosen, cancel);
              if (!saved) return (*shared_reply)(fail(saved.error()));
              (*shared_reply)(to_json(saved.value()));
            });
        // A refused submit still answers, so the page never waits for ever.
        if (!started) (*shared_reply)(fail("the program is ending"));
      });
}

}  // namespace quorv
