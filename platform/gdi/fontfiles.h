// Where the font files of the Debian packages are: fixed places below the font roots
// (/usr/share/fonts and /usr/local/share/fonts, or the colon-separated list in $ZUR_FONT_DIRS
// instead), without fontconfig, so a desktop draws the same on every machine with the same
// packages.
#pragma once
#include <string>

namespace gdi::fonts {

// The host path of a file given relative to a font root ("truetype/dejavu/DejaVuSans.ttf"),
// or empty with *error naming the Debian package that holds it.
std::string find_font_file(const char* relative, const char* package, std::string* error);

}  // namespace gdi::fonts
