# cmake -DIN=icon.png -DOUT=app_icon.cpp -P embed_icon.cmake
file(READ ${IN} HEX HEX)
string(LENGTH "${HEX}" LEN)
math(EXPR SIZE "${LEN} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BYTES "${HEX}")
file(WRITE ${OUT} "// Generated from icons/icon.png. Do not edit.
#include <string_view>
namespace quorv {
namespace {
const unsigned char kIcon[] = {${BYTES}};
}
std::string_view app_icon_png() {
  return std::string_view(reinterpret_cast<const char*>(kIcon), ${SIZE});
}
}  // namespace quorv
")
