#include "system_face.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace quorv::service {

namespace {

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// A configuration of the lookup's own, released with it: fontconfig's implicit default
// configuration lives until exit, and part of it is never freed.
struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;

const FcChar8* text(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

bool has_family(FcPattern* pattern, const std::string& family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, text(family)) == 0) return true;
  }
  return false;
}

}  // namespace

SystemFace find_system_face(const std::string& family, bool bold) {
  const std::string wanted = family + (bold ? " Bold" : " Regular");
  Config config(FcInitLoadConfigAndFonts());
  if (!config) return {{}, "fontconfig could not load its configuration"};
  Pattern pattern(FcPatternCreate());
  if (!pattern) return {{}, "out of memory"};
  FcPatternAddString(pattern.get(), FC_FAMILY, text(family));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(config.get(), pattern.get(), &result));
  // Fontconfig always offers something; only the family itself, in that weight, will do.
  int weight = 0;
  if (!match || !has_family(match.get(), family) ||
      FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight) != FcResultMatch ||
      (bold ? weight < FC_WEIGHT_DEMIBOLD : weight >= FC_WEIGHT_MEDIUM)) {
    return {{}, wanted + " is not installed"};
  }
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
    return {{}, wanted + " has no file"};
  }
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
  // The high bits number the named instances of a variable font; the face is the low ones.
  return {{reinterpret_cast<const char*>(file), static_cast<unsigned>(index) & 0xFFFFu}, {}};
}

}  // namespace quorv::service
