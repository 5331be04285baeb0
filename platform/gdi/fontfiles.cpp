/*
 * Tries the font roots in order and returns the first path that names a regular file, reading the
 * environment and the disk afresh on each call.
 */
#include "gdi/fontfiles.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

namespace gdi::fonts {
namespace {

std::vector<std::string> font_roots() {
  std::vector<std::string> roots;
  if (const char* env = std::getenv("ZUR_FONT_DIRS")) {
    std::string list = env;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      // Empty entries are skipped, so "/a::/b" gives just /a and /b.
      if (end > start) roots.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    // A variable that is set replaces the default roots even when it lists none.
    return roots;
  }
  roots.push_back("/usr/share/fonts");
  roots.push_back("/usr/local/share/fonts");
  return roots;
}

bool is_file(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a font file counts.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string find_font_file(const char* relative, const char* package, std::string* error) {
  for (const std::string& root : font_roots()) {
    std::string path = root + "/" + relative;
    if (is_file(path)) return path;
  }
  if (error) {
    *error = std::string("font file ") + relative + " not found";
    if (package && *package) *error += " (install the Debian package " + std::string(package) + ")";
  }
  return "";
}

}  // namespace gdi::fonts
