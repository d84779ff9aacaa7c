/*
 * Reads single entries from a zip archive held in memory and writes a copy of an archive with some
 * entries replaced, both through libzip. read_zip_entry opens the bytes as a read-only source and
 * checks the entry's recorded size against a limit before allocating anything. write_zip_with
 * first copies the original bytes to the output path, then reopens that file and overwrites or
 * adds the given entries, which libzip writes out when the archive is closed.
 */
#include "docx_package.hpp"

#include <zip.h>

#include <fstream>
#include <memory>

namespace quorv::service {

std::optional<std::string> read_zip_entry(std::string_view archive, const std::string& entry,
                                          std::size_t max_size) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  // On failure the source still belongs to this function, hence the free below; on success the
  // archive owns it, and the guard's zip_discard releases both.
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (zip == nullptr) {
    zip_source_free(source);
    return std::nullopt;
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> guard(zip, &zip_discard);
  zip_stat_t stat;
  zip_stat_init(&stat);
  // An entry whose size the archive does not record is refused, as is one over max_size, before
  // any buffer is allocated.
  if (zip_stat(zip, entry.c_str(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
      stat.size > max_size) {
    return std::nullopt;
  }
  zip_file_t* file = zip_fopen(zip, entry.c_str(), 0);
  if (file == nullptr) return std::nullopt;
  std::string data(static_cast<std::size_t>(stat.size), '\0');
  const zip_int64_t read = zip_fread(file, data.data(), data.size());
  zip_fclose(file);
  // A short read, say 100 of a recorded 120 bytes, is a failure rather than truncated data.
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) return std::nullopt;
  return data;
}

std::string write_zip_with(std::string_view archive,
                           const std::map<std::string, std::string>& entries,
                           const std::filesystem::path& out) {
  {
    // The inner scope closes the stream before libzip opens the same file.
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    if (!file) return "cannot write " + out.string();
  }
  int code = 0;
  zip_t* zip = zip_open(out.c_str(), 0, &code);
  if (zip == nullptr) return "not a zip archive";
  for (const auto& [name, content] : entries) {
    // The buffer is not copied and is read only when the archive is closed, so each content must
    // stay alive until zip_close.
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    if (source == nullptr ||
        zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      if (source != nullptr) zip_source_free(source);
      std::string message = zip_strerror(zip);
      zip_discard(zip);
      return message;
    }
  }
  if (zip_close(zip) != 0) {
    std::string message = zip_strerror(zip);
    zip_discard(zip);
    return message;
  }
  return {};
}

}  // namespace quorv::service
