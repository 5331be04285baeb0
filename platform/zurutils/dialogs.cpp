// ZURUTILS's common dialogs (file open and save, About), CENTERPOPUP and fonts.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gdi/gdi.h"
#include "zurutils/zurutilr.h"
#include "zurutils/zurutils.h"

namespace {

// Screen of the desktop, for windows centred without an owner.

struct FileDialog {
  // Chooses the title and template, and drops the check that the file exists, since a save may
  // name a new file.
  bool save;
  std::string title;
  // Shown in the dialog's filter field; it does not restrict which names are accepted.
  std::string filter;
  // May be given with or without its leading dot; empty means that none is added.
  std::string extension;
  std::string directory;   // where relative names are taken from ("" = the current directory)
  std::string name;        // initial file name
  HWND owner;
  std::string chosen;      // full DOS path once OK took a name
};

// The dialog running on this task (a task runs one modal file dialog at a time).
thread_local FileDialog* t_file_dialog = nullptr;
// Points at the caller's record, and is set only while ABOUTDIALOGBOX is running; its text and
// icon may be null.
thread_local const ZURABOUT* t_about = nullptr;

bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Cuts after the last separator, which stays with the directory so that directory and name can
// simply be joined again: "C:\MAPS\A.KBD" gives "C:\MAPS\" and "A.KBD", and "C:A.KBD" gives "C:"
// and "A.KBD". Neither output may be the path string itself, which is still read after the first
// one is written.
void split_path(const std::string& path, std::string* dir, std::string* name) {
  size_t sep = path.find_last_of("\\/:");
  if (sep == std::string::npos) {
    dir->clear();
    *name = path;
  } else {
    *dir = path.substr(0, sep + 1);
    *name = path.substr(sep + 1);
  }
}

// Removes blanks at both ends, but not tabs; a string of blanks alone becomes empty.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// Takes the typed name: relative to the dialog's directory, with the default extension added.
bool accept_name(HWND dlg, FileDialog* d) {
  char typed[OFS_MAXPATHNAME];
  GetDlgItemText(dlg, ZUR_IDC_FILENAME, typed, sizeof typed);
  std::string name = trim(typed);
  // An empty name or a pattern is refused without a message, and the dialog stays open.
  if (name.empty() || has_wildcard(name)) return false;
  // A name with any separator or drive colon is used as typed; only a bare name gets the dialog's
  // directory in front.
  std::string path = name.find_first_of("\\/:") == std::string::npos ? d->directory + name : name;
  std::string dir, last;
  split_path(path, &dir, &last);
  // Looks for the dot in the last part alone, so that one in a directory name does not count: with
  // extension "map", "C:\A.B\TEST" becomes "C:\A.B\TEST.map". A name typed as "TEST." already has
  // its dot and is left alone.
  if (last.find('.') == std::string::npos && !d->extension.empty()) {
    path += d->extension[0] == '.' ? d->extension : "." + d->extension;
  }
  char full[OFS_MAXPATHNAME];
  if (!files_full_dos_path(path.c_str(), full, sizeof full)) return false;
  if (!d->save) {
    OFSTRUCT probe;
    // OF_EXIST opens the file and closes it again, so no handle is left to release here.
    if (OpenFile(full, &probe, OF_EXIST) == HFILE_ERROR) {
      MessageBox(dlg, zurutilr_string(ZURR_NO_FILE), d->title.c_str(), MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
  }
  d->chosen = full;
  return true;
}

// Finds its state through t_file_dialog, which run_file_dialog sets before the dialog starts. OK
// ends the dialog with 1, but only once accept_name has stored a path; Cancel ends it with 0.
BOOL file_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  FileDialog* d = t_file_dialog;
  if (!d) return FALSE;
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowText(dlg, d->title.c_str());
      SetDlgItemText(dlg, ZUR_IDC_FILENAME, d->name.c_str());
      SetDlgItemText(dlg, ZUR_IDC_DIRECTORY, d->directory.c_str());
      SetDlgItemText(dlg, ZUR_IDC_FILTER, d->filter.c_str());
      CENTERPOPUP(dlg, d->owner);
      return TRUE;
    case WM_COMMAND:
      if (wp == IDOK) {
        if (accept_name(dlg, d)) EndDialog(dlg, 1);
        return TRUE;
      }
      if (wp == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// Runs the open or save dialog and returns 1 with the full path in the record, and in the work
// buffer if there is one. On 0 neither has been written.
int run_file_dialog(bool save, HWND owner, LPCSTR title, LPCSTR filter, LPCSTR extension, LPCSTR initial,
                    LPSTR work, OFSTRUCT* of) {
  if (!of) return 0;
  FileDialog d;
  d.save = save;
  d.owner = owner;
  // A null or empty title falls back to the library's own string.
  d.title = title && *title ? title : zurutilr_string(save ? ZURR_SAVE_TITLE : ZURR_OPEN_TITLE);
  d.filter = filter ? filter : "";
  d.extension = extension ? extension : "";
  std::string start = initial ? initial : "";
  split_path(start, &d.directory, &d.name);
  // A pattern can never be accepted as a name, so it serves as the filter unless the caller gave
  // one. An initial "C:\MAPS\*.KBD" yields the directory "C:\MAPS\", the filter "*.KBD" and an
  // empty name field.
  if (has_wildcard(d.name)) {
    if (d.filter.empty()) d.filter = d.name;
    d.name.clear();
  }
  const DialogTemplate* tpl = zurutilr_dialog(save ? ZURR_DLG_FILESAVE : ZURR_DLG_FILEOPEN);
  // The previous pointer is put back afterwards, because d lives on this stack frame and must not
  // be reachable once the function returns.
  FileDialog* outer = t_file_dialog;
  t_file_dialog = &d;
  int r = DialogBoxIndirect(GetModuleHandle("ZURUTILR"), tpl, owner, file_dialog_proc);
  t_file_dialog = outer;
  // Any result but 1 counts as a cancel, including a dialog that could not be created.
  if (r != 1 || d.chosen.empty()) return 0;
  of->cBytes = sizeof(OFSTRUCT);
  of->fFixedDisk = 1;
  of->nErrCode = 0;
  // Clearing the buffer and copying at most one byte less than its size keeps the path terminated,
  // even when it is cut.
  std::memset(of->szPathName, 0, sizeof of->szPathName);
  std::strncpy(of->szPathName, d.chosen.c_str(), sizeof of->szPathName - 1);
  // The work buffers of the callers hold at least a path of the record's size.
  if (work) std::strcpy(work, of->szPathName);
  return 1;
}

BOOL about_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetDlgItemText(dlg, ZUR_IDC_PRODUCT, zurutilr_string(ZURR_PRODUCT));
      SetDlgItemText(dlg, ZUR_IDC_ABOUTTEXT, t_about && t_about->text ? t_about->text : "");
      // The icon is the program's: a resource of the module its owner window belongs to.
      HWND owner = GetParent(dlg);
      // Without an owner there is no module to load the icon from, so the template's icon control
      // is left as it is.
      if (owner && t_about && t_about->icon) {
        HICON icon = LoadIcon((HINSTANCE)GetWindowWord(owner, GWW_HINSTANCE), t_about->icon);
        SendDlgItemMessage(dlg, ZUR_IDC_ABOUTICON, STM_SETICON, icon, 0);
      }
      CENTERPOPUP(dlg, GetParent(dlg));
      return TRUE;
    }
    case WM_COMMAND:
      // Both keys just close the box; ABOUTDIALOGBOX does not look at the result.
      if (wp == IDOK || wp == IDCANCEL) {
        EndDialog(dlg, 1);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

// The unnamed parameters are accepted for the callers' sake and have no effect.
int FILEOPENDIALOGBOX(HWND owner, LPCSTR title, LPCSTR filter, LPCSTR extension, LPCSTR initial, WORD,
                      LPSTR work, OFSTRUCT* of, LPCSTR, DWORD, WORD) {
  return run_file_dialog(false, owner, title, filter, extension, initial, work, of);
}

int FILESAVEASDIALOGBOX(HWND owner, LPCSTR title, LPCSTR filter, LPCSTR extension, LPCSTR initial, LPSTR work,
                        OFSTRUCT* of, LPSTR, LPCSTR, DWORD, WORD) {
  return run_file_dialog(true, owner, title, filter, extension, initial, work, of);
}

// Differs from the overload above only in the trailing parameters, which both ignore.
int FILESAVEASDIALOGBOX(HWND owner, LPCSTR title, LPCSTR filter, LPCSTR extension, LPCSTR initial, LPSTR work,
                        OFSTRUCT* of, LPCSTR, DWORD) {
  return run_file_dialog(true, owner, title, filter, extension, initial, work, of);
}

// A null record is allowed: about_proc then shows an empty text and no icon.
void ABOUTDIALOGBOX(HWND owner, const ZURABOUT* about) {
  const ZURABOUT* outer = t_about;
  t_about = about;
  DialogBoxIndirect(GetModuleHandle("ZURUTILR"), zurutilr_dialog(ZURR_DLG_ABOUT), owner, about_proc);
  t_about = outer;
}

// Centres the window over its owner, or over the screen if the owner is null or no longer a
// window. An owner from 100 to 500 and a window 200 wide give x = 100 + (400 - 200) / 2 = 200.
void CENTERPOPUP(HWND window, HWND owner) {
  if (!IsWindow(window)) return;
  RECT w, o;
  GetWindowRect(window, &w);
  int screen_cx = GetSystemMetrics(SM_CXSCREEN), screen_cy = GetSystemMetrics(SM_CYSCREEN);
  if (owner && IsWindow(owner)) {
    GetWindowRect(owner, &o);
  } else {
    o = RECT{0, 0, (SHORT)screen_cx, (SHORT)screen_cy};
  }
  int cx = w.right - w.left, cy = w.bottom - w.top;
  int x = o.left + ((o.right - o.left) - cx) / 2;
  int y = o.top + ((o.bottom - o.top) - cy) / 2;
  // Keep the window on the screen.
  if (x + cx > screen_cx) x = screen_cx - cx;
  if (y + cy > screen_cy) y = screen_cy - cy;
  // The left and top limits come last, so that a window larger than the screen keeps its top left
  // corner visible: 700 wide on a 640 screen gives -60 above, then 0 here.
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  MoveWindow(window, x, y, cx, cy, TRUE);
}

namespace {

// Carried through the LPARAM of EnumFonts to match_face, which sets found.
struct FaceLookup {
  LPCSTR face;
  bool found;
};

int match_face(const LOGFONT* lf, const TEXTMETRIC*, int, LPARAM data) {
  auto* q = reinterpret_cast<FaceLookup*>(data);
  // The comparison ignores case. Returning 1 goes on to the next font, and 0 ends the enumeration.
  if (lstrcmpi(lf->lfFaceName, q->face) != 0) return 1;
  q->found = true;
  return 0;
}

int collect_size(const LOGFONT* lf, const TEXTMETRIC* tm, int, LPARAM data) {
  auto* sizes = reinterpret_cast<std::vector<std::pair<WORD, WORD>>*>(data);
  // Where the font record has 0 for a size, the measured text metrics supply it.
  WORD w = static_cast<WORD>(lf->lfWidth ? lf->lfWidth : tm->tmAveCharWidth);
  WORD h = static_cast<WORD>(lf->lfHeight ? lf->lfHeight : tm->tmHeight);
  sizes->emplace_back(w, h);
  return 1;
}

}  // namespace

// Whether the face is among the desktop's installed fonts, by its exact name (no substitutes).
int GETFONTFACENAME(HWND window, LPCSTR face, int, LPWORD available) {
  FaceLookup q{face, false};
  if (face && *face) {
    HDC dc = GetDC(window);
    // With no face name EnumFonts reports one font of each installed face, which is enough to
    // compare names.
    EnumFonts(dc, nullptr, match_face, reinterpret_cast<LPARAM>(&q));
    ReleaseDC(window, dc);
  }
  if (available) *available = q.found ? 1 : 0;
  return q.found ? 1 : 0;
}

// The installed face's character cell sizes, pairs of words (width, height), ascending width.
int GETPOINTSIZELIST(HWND window, LPCSTR face, HGLOBAL* list) {
  if (!list) return 0;
  *list = 0;
  WORD avail = 0;
  // Checked first, so that sizes are listed only for a face that is really installed.
  GETFONTFACENAME(window, face, 8, &avail);
  if (!avail) return 0;
  std::vector<std::pair<WORD, WORD>> sizes;
  HDC dc = GetDC(window);
  EnumFonts(dc, face, collect_size, reinterpret_cast<LPARAM>(&sizes));
  ReleaseDC(window, dc);
  // Pairs sort by width, then by height. The sort has to precede unique, which drops only
  // neighbouring duplicates.
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  if (sizes.empty()) return 0;
  int count = static_cast<int>(sizes.size());
  // Four bytes for each size. The block is handed to the caller, who has to free it; on each
  // failure the handle stays 0.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(count * 4));
  if (!h) return 0;
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  for (int i = 0; i < count; i++) {
    const WORD v[2] = {sizes[(size_t)i].first, sizes[(size_t)i].second};
    for (int j = 0; j < 2; j++) {
      // Words are stored low byte first: a cell 8 wide and 16 high becomes the bytes 08 00 10 00.
      p[i * 4 + j * 2] = static_cast<BYTE>(v[j] & 0xFF);
      p[i * 4 + j * 2 + 1] = static_cast<BYTE>(v[j] >> 8);
    }
  }
  GlobalUnlock(h);
  *list = h;
  return count;
}
