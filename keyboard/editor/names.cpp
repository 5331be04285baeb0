// Loads the key function names, labels, key names and state prefixes from LAYKOR.
#include "keyboard/editor/names.h"

#include "win16/windows.h"

namespace layko {

namespace {
struct Source {
  HINSTANCE lib;
  char buf[256];
};
const char* from_library(void* ctx, unsigned id) {
  Source* s = static_cast<Source*>(ctx);
  int n = LoadString(s->lib, id, s->buf, sizeof s->buf);
  return n > 0 ? s->buf : nullptr;
}
}  // namespace

void load_function_names_from(HINSTANCE lib) {
  Source s{lib, {0}};
  load_function_names(from_library, &s);
}

}  // namespace layko
