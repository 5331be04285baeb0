// AddFontResource and RemoveFontResource: the program names a font file by its DOS path,
// which is mapped to the host's before the font cache opens it.
#include <string>
#include "gdi/fonts.h"
#include "gdi/gdi.h"
#include "win16/files.h"

namespace {

std::string host_path(LPCSTR file) {
  char host[1024];
  if (files_dos_to_host(file, host, sizeof host)) return host;
  return file;
}

}  // namespace

int AddFontResource(LPCSTR file) {
  if (!file || !*file) return 0;
  return gdi::fonts::add_resource(host_path(file));
}

BOOL RemoveFontResource(LPCSTR file) {
  if (!file || !*file) return FALSE;
  return gdi::fonts::remove_resource(host_path(file)) ? TRUE : FALSE;
}
