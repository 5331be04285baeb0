// Text on top of the font cache: output, extents, metrics and fonts as objects.
#include <cstring>
#include "gdi/gdi_internal.h"

using namespace gdi;

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return 0;
  Object* o = nullptr;
  HFONT h = new_object(ObjType::Font, &o);
  if (h) {
    o->font = *lf;
    o->font.lfFaceName[LF_FACESIZE - 1] = 0;
  }
  return h;
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                 BYTE strikeout, BYTE charset, BYTE out_precision, BYTE clip_precision, BYTE quality,
                 BYTE pitch_and_family, LPCSTR face) {
  LOGFONT lf{};
  lf.lfHeight = static_cast<INT>(height);
  lf.lfWidth = static_cast<INT>(width);
  lf.lfEscapement = static_cast<INT>(escapement);
  lf.lfOrientation = static_cast<INT>(orientation);
  lf.lfWeight = static_cast<INT>(weight);
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeout;
  lf.lfCharSet = charset;
  lf.lfOutPrecision = out_precision;
  lf.lfClipPrecision = clip_precision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitch_and_family;
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

BOOL GetTextMetrics(HDC, LPTEXTMETRIC) { return FALSE; }
int GetTextFace(HDC, int, LPSTR) { return 0; }
BOOL GetCharWidth(HDC, UINT, UINT, int*) { return FALSE; }
DWORD GetTextExtent(HDC, LPCSTR, int) { return 0; }
BOOL TextOut(HDC, int, int, LPCSTR, int) { return FALSE; }
BOOL ExtTextOut(HDC, int, int, UINT, const RECT*, LPCSTR, UINT, const int*) { return FALSE; }
LONG TabbedTextOut(HDC, int, int, LPCSTR, int, int, const int*, int) { return 0; }
DWORD GetTabbedTextExtent(HDC, LPCSTR, int, int, const int*) { return 0; }
int DrawText(HDC, LPCSTR, int, LPRECT, UINT) { return 0; }
BOOL GrayString(HDC, HBRUSH, GRAYSTRINGPROC, LPARAM, int, int, int, int, int) { return FALSE; }
int AddFontResource(LPCSTR) { return 0; }
BOOL RemoveFontResource(LPCSTR) { return FALSE; }
int EnumFonts(HDC, LPCSTR, FONTENUMPROC, LPARAM) { return 0; }
