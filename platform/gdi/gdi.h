// GDI: device contexts, drawing objects, bitmaps, text and fonts on in-memory surfaces.
// Drawing is pixel-exact and aliased, as the 16-bit desktop drew. Handles are 16-bit, from
// GDI's own table; object handles start at 0x100, so the class-brush convention
// (HBRUSH)(COLOR_x + 1) never names an object.
#pragma once
#include "win16/user.h"
#include "win16/win16_types.h"

typedef HANDLE HGDIOBJ;
typedef HANDLE HPEN;
typedef HANDLE HBITMAP;
typedef HANDLE HRGN;
typedef HANDLE HPALETTE;
typedef DWORD COLORREF;
typedef int16_t INT;

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i)))

// ---- Device contexts ---------------------------------------------------------------------------
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[16];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

HDC GetDC(HWND hwnd);        // client area; hwnd 0 gives the whole screen
HDC GetWindowDC(HWND hwnd);  // whole window, frame included
int ReleaseDC(HWND hwnd, HDC hdc);
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
void EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC CreateCompatibleDC(HDC hdc);  // a memory DC holding a 1x1 monochrome bitmap
// Printers and the display: driver "DISPLAY" or a printer's driver, device the printer's name
// from WIN.INI, output its port. CreateIC answers GetDeviceCaps and text metrics only.
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init_data);
HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init_data);
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);               // the saved level, 0 on failure
BOOL RestoreDC(HDC hdc, int level);  // level < 0: relative to the current one

#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define RASTERCAPS 38
#define TEXTCAPS 34
#define CLIPCAPS 36
#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define RC_BITBLT 0x0001
#define RC_BANDING 0x0002
#define RC_SCALING 0x0004
#define RC_BITMAP64 0x0008
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
int GetDeviceCaps(HDC hdc, int index);

// ---- Coordinates and clipping ------------------------------------------------------------------
#define MM_TEXT 1
int SetMapMode(HDC hdc, int mode);  // MM_TEXT only
int GetMapMode(HDC hdc);
DWORD SetViewportOrg(HDC hdc, int x, int y);  // previous origin, MAKELONG(x, y)
DWORD SetWindowOrg(HDC hdc, int x, int y);
DWORD GetViewportOrg(HDC hdc);
DWORD GetWindowOrg(HDC hdc);
BOOL DPtoLP(HDC hdc, POINT* pts, int count);
BOOL LPtoDP(HDC hdc, POINT* pts, int count);

#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int GetClipBox(HDC hdc, LPRECT rect);
BOOL PtVisible(HDC hdc, int x, int y);
BOOL RectVisible(HDC hdc, const RECT* rect);
// Regions are rectangles or unions of them (enough for update and clip regions).
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
int SelectClipRgn(HDC hdc, HRGN rgn);  // 0 restores the DC's whole area
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
BOOL PtInRegion(HRGN rgn, int x, int y);
int GetRgnBox(HRGN rgn, LPRECT rect);

// ---- Colours and modes -------------------------------------------------------------------------
#define TRANSPARENT 1
#define OPAQUE 2
COLORREF SetTextColor(HDC hdc, COLORREF color);  // previous colour
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
// The display has the 16 colours of the VGA palette; a colour is drawn as its nearest one
// for pens and text, dithered for brushes where it is not one of the 16.
COLORREF GetNearestColor(HDC hdc, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);  // CLR_INVALID outside the clip
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
#define CLR_INVALID 0xFFFFFFFF

#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16
int SetROP2(HDC hdc, int rop2);
int GetROP2(HDC hdc);

// ---- Objects -------------------------------------------------------------------------------------
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
};

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5
struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  INT lbHatch;  // HS_* for BS_HATCHED, the HBITMAP for BS_PATTERN
};

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* lp);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);  // the bitmap's first 8x8 pixels, copied
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
HGDIOBJ GetStockObject(int index);
// Pens, brushes, fonts and bitmaps; returns the object it replaces (0 on failure). A region
// selects as SelectClipRgn and returns its result.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
// Stock objects are not deleted; an object selected into a DC is not deleted (FALSE).
BOOL DeleteObject(HGDIOBJ obj);
int GetObject(HGDIOBJ obj, int size, void* out);  // LOGPEN, LOGBRUSH, LOGFONT or BITMAP
BOOL UnrealizeObject(HGDIOBJ obj);
BOOL SetBrushOrg(HDC hdc, int x, int y);  // previous origin as DWORD in 3.x; TRUE here

// ---- Lines and shapes ------------------------------------------------------------------------------
DWORD MoveTo(HDC hdc, int x, int y);  // previous position, MAKELONG(x, y)
DWORD GetCurrentPosition(HDC hdc);
BOOL LineTo(HDC hdc, int x, int y);   // the end point is not drawn
BOOL Polyline(HDC hdc, const POINT* pts, int count);
// Shapes are outlined with the pen and filled with the brush; right and bottom are exclusive.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int ew, int eh);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
#define ALTERNATE 1
#define WINDING 2
int SetPolyFillMode(HDC hdc, int mode);
BOOL Polygon(HDC hdc, const POINT* pts, int count);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);   // brush may be (HBRUSH)(COLOR_x + 1)
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);  // one pixel wide
void InvertRect(HDC hdc, const RECT* rect);
void DrawFocusRect(HDC hdc, const RECT* rect);  // dotted, XOR: twice removes it
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
BOOL PaintRgn(HDC hdc, HRGN rgn);

// ---- Bitmaps ---------------------------------------------------------------------------------------
struct BITMAP {
  INT bmType;
  INT bmWidth;
  INT bmHeight;
  INT bmWidthBytes;  // rows padded to 16 bits, as device-dependent bitmaps are
  BYTE bmPlanes;
  BYTE bmBitsPixel;
  void* bmBits;
};

struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // > 0: rows bottom-up
  WORD biPlanes;
  WORD biBitCount;  // 1, 4, 8 or 24
  DWORD biCompression;  // BI_RGB only
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define CBM_INIT 0x04L

// Device-dependent bitmaps: planes x bits of 1 x 1 is monochrome, else colour at the
// display's format. bits, when given, are rows padded to 16 bits, top-down.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
HBITMAP CreateBitmapIndirect(const BITMAP* bm);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits);
LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits);
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage);
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage);
int SetDIBitsToDevice(HDC hdc, int x, int y, int cx, int cy, int src_x, int src_y, UINT start,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
int StretchDIBits(HDC hdc, int x, int y, int cx, int cy, int src_x, int src_y, int src_cx,
                  int src_cy, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// A bitmap resource of the instance's module (desktop.h's BitmapResource table), as a
// device-dependent bitmap at the display's format (monochrome when the resource is 1 bit).
HBITMAP LoadBitmap(HINSTANCE hinst, LPCSTR name);

// Ternary raster operations: the result for every combination of pattern (brush), source and
// destination bits, in the high word's low byte.
#define SRCCOPY 0x00CC0020L
#define SRCPAINT 0x00EE0086L
#define SRCAND 0x008800C6L
#define SRCINVERT 0x00660046L
#define SRCERASE 0x00440328L
#define NOTSRCCOPY 0x00330008L
#define NOTSRCERASE 0x001100A6L
#define MERGECOPY 0x00C000CAL
#define MERGEPAINT 0x00BB0226L
#define PATCOPY 0x00F00021L
#define PATPAINT 0x00FB0A09L
#define PATINVERT 0x005A0049L
#define DSTINVERT 0x00550009L
#define BLACKNESS 0x00000042L
#define WHITENESS 0x00FF0062L
// Monochrome to colour: 1 bits become the destination's background colour, 0 bits its text
// colour. Colour to monochrome: pixels of the source's background colour become 1, others 0.
BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y, DWORD rop);
BOOL PatBlt(HDC hdc, int x, int y, int cx, int cy, DWORD rop);
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
int SetStretchBltMode(HDC hdc, int mode);
BOOL StretchBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y, int src_cx,
                int src_cy, DWORD rop);

// ---- Text and fonts ----------------------------------------------------------------------------------
#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define OEM_CHARSET 255
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
struct LOGFONT {
  INT lfHeight;  // > 0: cell height; < 0: character height (cell less internal leading)
  INT lfWidth;
  INT lfEscapement;
  INT lfOrientation;
  INT lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};
typedef LOGFONT* LPLOGFONT;

#define TMPF_FIXED_PITCH 0x01  // set when the font is VARIABLE pitch, as the 3.x flag is
struct TEXTMETRIC {
  INT tmHeight;
  INT tmAscent;
  INT tmDescent;
  INT tmInternalLeading;
  INT tmExternalLeading;
  INT tmAveCharWidth;
  INT tmMaxCharWidth;
  INT tmWeight;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  INT tmOverhang;
  INT tmDigitizedAspectX;
  INT tmDigitizedAspectY;
};
typedef TEXTMETRIC* LPTEXTMETRIC;

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                 BYTE underline, BYTE strikeout, BYTE charset, BYTE out_precision,
                 BYTE clip_precision, BYTE quality, BYTE pitch_and_family, LPCSTR face);
HFONT CreateFontIndirect(const LOGFONT* lf);
BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC tm);
int GetTextFace(HDC hdc, int size, LPSTR face);
BOOL GetCharWidth(HDC hdc, UINT first, UINT last, int* widths);
DWORD GetTextExtent(HDC hdc, LPCSTR text, int count);  // MAKELONG(cx, cy)
// The string's characters are ANSI (OEM for an OEM_CHARSET font). Drawn at the current
// alignment; in OPAQUE mode the cell is first filled with the background colour.
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
int SetTextCharacterExtra(HDC hdc, int extra);
int SetTextJustification(HDC hdc, int break_extra, int break_count);
BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count);
#define ETO_GRAYED 0x0001
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const int* dx);
LONG TabbedTextOut(HDC hdc, int x, int y, LPCSTR text, int count, int tab_count,
                   const int* tabs, int tab_origin);
DWORD GetTabbedTextExtent(HDC hdc, LPCSTR text, int count, int tab_count, const int* tabs);
#define DT_TOP 0x0000
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_WORDBREAK 0x0010
#define DT_SINGLELINE 0x0020
#define DT_EXPANDTABS 0x0040
#define DT_TABSTOP 0x0080
#define DT_NOCLIP 0x0100
#define DT_EXTERNALLEADING 0x0200
#define DT_CALCRECT 0x0400
#define DT_NOPREFIX 0x0800
#define DT_INTERNAL 0x1000
// '&' marks the next character's underline unless DT_NOPREFIX; returns the text's height.
int DrawText(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format);
// Draws text greyed (disabled look); fn 0 draws the string as TextOut would.
typedef BOOL (*GRAYSTRINGPROC)(HDC hdc, LPARAM data, int count);
BOOL GrayString(HDC hdc, HBRUSH brush, GRAYSTRINGPROC fn, LPARAM data, int count, int x, int y,
                int cx, int cy);

// Font files: the suite's own font resource files (as the build makes them) or any font
// file FreeType reads. Returns the number of faces added, 0 on failure. WM_FONTCHANGE is the
// caller's to broadcast, as on the 16-bit desktop.
int AddFontResource(LPCSTR file);
BOOL RemoveFontResource(LPCSTR file);
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004
typedef int (*FONTENUMPROC)(const LOGFONT* lf, const TEXTMETRIC* tm, int font_type, LPARAM data);
// face 0 enumerates one font per face name; a face name enumerates its sizes.
int EnumFonts(HDC hdc, LPCSTR face, FONTENUMPROC proc, LPARAM data);

// ---- Printing ---------------------------------------------------------------------------------------
struct DOCINFO {
  SHORT cbSize;
  LPCSTR lpszDocName;
  LPCSTR lpszOutput;
};
typedef BOOL (*ABORTPROC)(HDC hdc, int error);
#define SP_ERROR (-1)
#define SP_APPABORT (-2)
#define SP_USERABORT (-3)
#define SP_OUTOFDISK (-4)
#define SP_OUTOFMEMORY (-5)
int StartDoc(HDC hdc, const DOCINFO* di);  // job id > 0, or SP_ERROR
int StartPage(HDC hdc);
int EndPage(HDC hdc);
int EndDoc(HDC hdc);
int AbortDoc(HDC hdc);
int SetAbortProc(HDC hdc, ABORTPROC proc);

#define NEWFRAME 1
#define ABORTDOC 2
#define NEXTBAND 3
#define SETABORTPROC 9
#define STARTDOC 10
#define ENDDOC 11
#define GETPHYSPAGESIZE 12
#define GETPRINTINGOFFSET 13
#define QUERYESCSUPPORT 8
#define BANDINFO 24
struct BANDINFOSTRUCT {
  BOOL fGraphicsFlag;
  BOOL fTextFlag;
  RECT rcGraphicsRect;
};
// The printing escapes: in and out as the 16-bit desktop gave them (STARTDOC in: the
// document name; NEXTBAND out: the band's RECT; QUERYESCSUPPORT in: the escape's number).
int Escape(HDC hdc, int escape, int count, LPCSTR in, void* out);

// ---- System colours (the 3.1 default scheme) ------------------------------------------------------
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_ENDCOLORS COLOR_BTNHIGHLIGHT
COLORREF GetSysColor(int index);
// Changes the scheme; the caller (USER) broadcasts WM_SYSCOLORCHANGE and repaints.
void SetSysColors(int count, const int* indexes, const COLORREF* colors);
// One shared solid brush per system colour, never deleted.
HBRUSH GetSysColorBrush(int index);
