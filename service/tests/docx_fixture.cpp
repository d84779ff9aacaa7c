/*
 * Builds zip packages for tests. make_zip writes the given entries through libzip to a uniquely
 * named temporary file, reads the archive back as bytes and deletes the file. foreign_docx uses it
 * to make a minimal Word package whose styles.xml is kForeignStyles.
 */
#include "docx_fixture.hpp"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "crypto.hpp"

namespace quorv::service::test {

// Defines only a default paragraph style and one heading style, both with theme fonts for
// East-Asian text and distinct colours and sizes.
const char* const kForeignStyles = R"XML(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme="minorHAnsi" w:eastAsiaTheme="minorEastAsia" w:hAnsiTheme="minorHAnsi"/><w:sz w:val="21"/></w:rPr></w:rPrDefault></w:docDefaults>
<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/><w:rPr><w:color w:val="333333"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="1"><w:name w:val="heading 1"/><w:basedOn w:val="a"/><w:rPr><w:rFonts w:asciiTheme="majorHAnsi" w:eastAsiaTheme="majorEastAsia"/><w:b/><w:color w:val="AA0000"/><w:sz w:val="44"/></w:rPr></w:style>
</w:styles>)XML";

std::string make_zip(const std::map<std::string, std::string>& entries) {
  const auto path =
      std::filesystem::temp_directory_path() / ("quorv-zip-" + random_hex(8) + ".zip");
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  // Entries are added in the map's sorted order, and ZIP_FL_OVERWRITE replaces an entry of the
  // same name.
  for (const auto& [name, content] : entries) {
    // With freep 0 libzip neither copies nor frees the buffer; it reads the content when zip_close
    // writes the archive, so the caller's map must live until then, which it does.
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE);
  }
  zip_close(zip);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  // The temporary file is removed once read, so only the returned bytes remain.
  std::filesystem::remove(path);
  return s.str();
}

std::string foreign_docx() {
  return make_zip({
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/></Types>)"},
      {"word/document.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>x</w:t></w:r></w:p></w:body></w:document>)"},
      {"word/styles.xml", kForeignStyles},
  });
}

}  // namespace quorv::service::test
