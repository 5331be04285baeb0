// The few desktop services the frame reaches outside KERNEL and USER: the DOS PSP and the
// utility library's ini file name and host language. Where the desktop does not offer them
// the engine runs as its own PSP with the default private ini file and language 0.
#include <cstring>

#include "engine/frame/engine.h"

// FRAME_HAVE_DOS and FRAME_HAVE_ZURUTILS are set by the build when those services exist.
#ifdef FRAME_HAVE_DOS
#include "win16/dos.h"
#endif
#ifdef FRAME_HAVE_ZURUTILS
#include "zurutils/zurutils.h"
#endif
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

uint16_t frame_get_psp() {
#ifdef FRAME_HAVE_DOS
  return dos_get_psp();
#else
  return 0;
#endif
}

void frame_set_psp(uint16_t psp) {
#ifdef FRAME_HAVE_DOS
  dos_set_psp(psp);
#else
  (void)psp;
#endif
}

void frame_ini_file_name(char* out, int size) {
#ifdef FRAME_HAVE_ZURUTILS
  GETYKDINIFILENAME(out, (WORD)size);
#else
  std::strncpy(out, "ZUR.INI", (size_t)size - 1);
  out[size - 1] = 0;
#endif
}

void frame_host_language(uint16_t* country, uint16_t* xltb) {
#ifdef FRAME_HAVE_ZURUTILS
  GETHOSTLANGINDEX(country, xltb);
#else
  *country = 0;
  *xltb = 0;
#endif
}

}  // namespace ENGINE_NS
