// The clipboard: one for the desktop, opened by one window at a time. It owns the handles
// placed in it (global blocks for text, bitmaps for CF_BITMAP) and frees them when emptied.
// Text asked for in the other text format is converted on the way out (ANSI and OEM through
// the keyboard driver's tables, as 3.1 does), once, and kept.
#include <cstdio>
#include <cstring>
#include <map>

#include "win16/desktop_internal.h"
#include "win16/memory.h"

namespace dsk {

namespace {

struct Clipboard {
  bool open = false;
  HWND opener = 0;
  HTASK opener_task = 0;
  HWND owner = 0;
  std::map<UINT, HANDLE> data;   // in the order formats were set
  std::vector<UINT> order;
  uint64_t serial = 0;           // bumped at every change of the data
  uint64_t written = 0;          // the serial that --snapshot looked at last
  int snapshots = 0;
};
Clipboard g_clip;

void free_handle(UINT format, HANDLE h) {
  if (!h) return;
  if (format == CF_BITMAP) DeleteObject((HGDIOBJ)h);
  else GlobalFree((HGLOBAL)h);
}

typedef int (*ConvertProc)(LPCSTR src, LPSTR dst);

// The other text format, from the keyboard driver's ANSITOOEM (5) or OEMTOANSI (6); the text
// as it is without a driver.
HGLOBAL convert_text(HGLOBAL from, bool to_oem) {
  const char* src = (const char*)GlobalLock(from);
  if (!src) return 0;
  size_t n = strnlen(src, GlobalSize(from));
  HGLOBAL out = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, (DWORD)n + 1);
  char* dst = (char*)GlobalLock(out);
  if (dst) {
    std::string text(src, n);
    HMODULE kb = keyboard_module();
    auto conv = kb ? (ConvertProc)GetProcAddress((HINSTANCE)kb, MAKEINTRESOURCE(to_oem ? 5 : 6)) : nullptr;
    if (conv) conv(text.c_str(), dst);
    else std::memcpy(dst, text.c_str(), n + 1);
    dst[n] = 0;
    GlobalUnlock(out);
  }
  GlobalUnlock(from);
  return out;
}

}  // namespace

void clipboard_reset() {
  for (auto& [f, h] : g_clip.data) free_handle(f, h);
  g_clip = Clipboard{};
}

void clipboard_idle() {
  const std::string& dir = st().config.snapshot_dir;
  if (dir.empty() || g_clip.serial == g_clip.written) return;
  g_clip.written = g_clip.serial;
  auto it = g_clip.data.find(CF_BITMAP);
  if (it == g_clip.data.end() || !it->second) return;
  auto s = gdi::bitmap_surface((HBITMAP)it->second);
  if (!s) return;
  char name[32];
  std::snprintf(name, sizeof name, "/clipboard-%04d.png", ++g_clip.snapshots);
  std::string error;
  if (!gdi::write_png(*s, dir + name, &error))
    std::fprintf(stderr, "desktop: the clipboard's bitmap %s%s cannot be written: %s\n", dir.c_str(), name, error.c_str());
}

}  // namespace dsk

using namespace dsk;

BOOL OpenClipboard(HWND hwnd) {
  if (g_clip.open) return FALSE;
  g_clip.open = true;
  g_clip.opener = hwnd;
  g_clip.opener_task = GetCurrentTask();
  return TRUE;
}

BOOL CloseClipboard() {
  if (!g_clip.open) return FALSE;
  g_clip.open = false;
  g_clip.opener = 0;
  g_clip.opener_task = 0;
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!g_clip.open) return FALSE;
  HWND old = g_clip.owner;
  if (old && IsWindow(old) && old != g_clip.opener) SendMessage(old, WM_DESTROYCLIPBOARD, 0, 0);
  for (auto& [f, h] : g_clip.data) free_handle(f, h);
  g_clip.data.clear();
  g_clip.order.clear();
  g_clip.owner = g_clip.opener;
  g_clip.serial++;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!g_clip.open || !format) return 0;
  auto it = g_clip.data.find(format);
  if (it != g_clip.data.end()) {
    if (it->second != data) free_handle(format, it->second);
  } else {
    g_clip.order.push_back(format);
  }
  g_clip.data[format] = data;
  // Text set anew makes a converted copy of the other format stale.
  UINT other = format == CF_TEXT ? CF_OEMTEXT : format == CF_OEMTEXT ? CF_TEXT : 0;
  if (other) {
    auto o = g_clip.data.find(other);
    if (o != g_clip.data.end() && o->second == 0) g_clip.data.erase(o);
  }
  g_clip.serial++;
  return data;
}

HANDLE GetClipboardData(UINT format) {
  if (!g_clip.open) return 0;
  auto it = g_clip.data.find(format);
  if (it != g_clip.data.end()) return it->second;
  if (format == CF_TEXT || format == CF_OEMTEXT) {
    UINT other = format == CF_TEXT ? CF_OEMTEXT : CF_TEXT;
    auto o = g_clip.data.find(other);
    if (o == g_clip.data.end() || !o->second) return 0;
    HGLOBAL made = convert_text((HGLOBAL)o->second, format == CF_OEMTEXT);
    if (!made) return 0;
    g_clip.data[format] = made;
    g_clip.order.push_back(format);
    return made;
  }
  return 0;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (g_clip.data.count(format)) return TRUE;
  if (format == CF_TEXT) return g_clip.data.count(CF_OEMTEXT) ? TRUE : FALSE;
  if (format == CF_OEMTEXT) return g_clip.data.count(CF_TEXT) ? TRUE : FALSE;
  return FALSE;
}

int CountClipboardFormats() { return (int)g_clip.order.size(); }

UINT EnumClipboardFormats(UINT format) {
  if (!g_clip.open) return 0;
  auto& o = g_clip.order;
  if (format == 0) return o.empty() ? 0 : o.front();
  for (size_t i = 0; i + 1 < o.size(); i++)
    if (o[i] == format) return o[i + 1];
  return 0;
}

HWND GetClipboardOwner() { return IsWindow(g_clip.owner) ? g_clip.owner : 0; }
HWND GetOpenClipboardWindow() { return g_clip.open && IsWindow(g_clip.opener) ? g_clip.opener : 0; }

bool desktop_clipboard_text(std::string* out, UINT format) {
  auto it = g_clip.data.find(format);
  if (it == g_clip.data.end() || !it->second || !out) return false;
  const char* p = (const char*)GlobalLock((HGLOBAL)it->second);
  if (!p) return false;
  out->assign(p, strnlen(p, GlobalSize((HGLOBAL)it->second)));
  GlobalUnlock((HGLOBAL)it->second);
  return true;
}

bool desktop_clipboard_bitmap(gdi::Surface* out) {
  auto it = g_clip.data.find(CF_BITMAP);
  if (it == g_clip.data.end() || !it->second || !out) return false;
  auto s = gdi::bitmap_surface((HBITMAP)it->second);
  if (!s) return false;
  *out = *s;
  return true;
}
