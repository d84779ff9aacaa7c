#pragma once
// The built print page (web/print, built by Vite into a folder of its own), held in memory and
// handed to the browser by the service itself under a made-up origin: the page's requests never
// reach a network, and any request outside the bundle is refused.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::service {

inline constexpr std::string_view kPrintOrigin = "https://print.quorvix.invalid";

class PrintPageBundle {
 public:
  struct File {
    std::string mime;
    std::string base64;  // as the DevTools protocol carries response bodies
  };

  // Reads every file under `dir`; empty with `error` set when there is no index.html.
  static std::optional<PrintPageBundle> load(const std::filesystem::path& dir, std::string& error);

  // The file a page address of the print origin names; nothing for any other address.
  const File* find(std::string_view url) const;

  std::string index_url() const { return std::string(kPrintOrigin) + "/index.html"; }

 private:
  std::map<std::string, File, std::less<>> files_;  // by path, "/index.html"
};

}  // namespace quorv::service
