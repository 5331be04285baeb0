// The STATUS and SYSLOG dialogs, and the status list class with several lines selected at once.
#include "xfer/front/logdlg.h"

#include <cstring>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "xfer/queue/listbox.h"
#include "xfer/queue/qtranlib.h"
#include "xfer/queue/qtranr_forms.h"
#include "zurutils/zurutils.h"

namespace {

// Shows the transfer log in a modeless STATUS dialog and edits the log's switch and size in a
// modal SYSLOG dialog. The STATUS list is a window class written here: each window owns a
// StatusList, which list messages, clicks and keys change and paint_list draws. The class must be
// registered before the STATUS template is loaded, which ft_open_status_dialog sees to. The queue
// library gets the dialog's control handles when it opens and zeros when it closes. Both dialogs
// keep the main menu's status item in step with the log switch and the open dialog.
const char* const kSection = "File Transfer";

std::string ini_file() {
  char ini[129] = "";
  GETYKDINIFILENAME(ini, sizeof ini);
  return ini;
}

// ---- the status list class --------------------------------------------------------------------------

// The height of a line until the font's metrics are known: the system font's on a VGA screen.
const int kDefaultLineHeight = 16;

// `lines` and `selected` run in parallel, one flag for each line; whatever adds or removes a line
// must do so in both. In an empty list the caret is 0 although there is no such line, so code that
// indexes with it checks the count first.
struct StatusList {
  std::vector<std::string> lines;
  std::vector<bool> selected;
  int caret = 0;  // the line with the focus rectangle: the first until the user moves it
  int top = 0;  // the first line shown
  int line_height = kDefaultLineHeight;
  // Kept in quarters of a character and turned into pixels when painting, so a font change needs
  // no new stops.
  std::vector<SHORT> tabs;
  int extent = 0;
  HFONT font = 0;   // 0: the system font
  int char_width = 8;
};

// Null before WM_NCCREATE and again after WM_NCDESTROY.
StatusList* list_of(HWND h) { return reinterpret_cast<StatusList*>(GetWindowPtr(h, 0)); }

// Uses the 16-bit layout of WM_COMMAND: the control id alone in wParam, the window in the low word
// of lParam and the code in the high word.
void notify(HWND h, WORD code) {
  if (HWND parent = GetParent(h)) SendMessage(parent, WM_COMMAND, (WPARAM)GetDlgCtrlID(h), MAKELONG(h, code));
}

// Whole lines that fit the window, at least one.
int lines_shown(HWND h, const StatusList* box) {
  RECT r{};
  GetClientRect(h, &r);
  // The division relies on a line height above 0: it starts at 16, and neither the font metrics
  // nor LB_SETITEMHEIGHT can set it lower than 1. A window of 100 pixels then holds 6 lines.
  int n = (r.bottom - r.top) / box->line_height;
  return n > 0 ? n : 1;
}

// Scrolls so that the caret's line shows.
void show_caret(HWND h, StatusList* box) {
  if (box->caret < 0) return;
  int shown = lines_shown(h, box);
  if (box->caret < box->top) box->top = box->caret;
  else if (box->caret >= box->top + shown) box->top = box->caret - shown + 1;
}

// The line at a point of the window, or -1 below the last line.
int line_at(const StatusList* box, LPARAM point) {
  int y = (SHORT)HIWORD(point);
  if (y < 0) return -1;
  int line = box->top + y / box->line_height;
  return line < (int)box->lines.size() ? line : -1;
}

// A click toggles the line under the mouse, several lines staying selected at once.
void click_line(HWND h, StatusList* box, LPARAM point) {
  int line = line_at(box, point);
  // A click below the last line changes no selection, yet it still takes the focus and notifies
  // the parent.
  if (line >= 0) {
    box->selected[(size_t)line] = !box->selected[(size_t)line];
    box->caret = line;
  }
  SetFocus(h);
  notify(h, LBN_SELCHANGE);
}

// The movement keys take the caret and make its line the one selected; the space bar adds or
// removes the caret's line, as a click does.
bool key_line(HWND h, StatusList* box, WPARAM key) {
  int count = (int)box->lines.size();
  // In an empty list these keys count as handled, but nothing is selected and the parent hears
  // nothing.
  if (count == 0) return key == VK_SPACE || key == VK_UP || key == VK_DOWN || key == VK_HOME || key == VK_END ||
                         key == VK_PRIOR || key == VK_NEXT;
  int at = box->caret < 0 ? -1 : box->caret, page = lines_shown(h, box);
  switch (key) {
    case VK_SPACE:
      if (at < 0) at = 0;
      box->caret = at;
      box->selected[(size_t)at] = !box->selected[(size_t)at];
      show_caret(h, box);
      notify(h, LBN_SELCHANGE);
      return true;
    case VK_UP: at = at < 0 ? 0 : at - 1; break;
    case VK_DOWN: at = at + 1; break;
    case VK_HOME: at = 0; break;
    case VK_END: at = count - 1; break;
    case VK_PRIOR: at = at < 0 ? 0 : at - page; break;
    case VK_NEXT: at = at < 0 ? page - 1 : at + page; break;
    default: return false;
  }
  if (at < 0) at = 0;
  if (at >= count) at = count - 1;
  box->selected.assign((size_t)count, false);
  box->selected[(size_t)at] = true;
  box->caret = at;
  show_caret(h, box);
  notify(h, LBN_SELCHANGE);
  return true;
}

// The line height and average width of the list's font.
void take_font_metrics(HWND h, StatusList* box) {
  HDC dc = GetDC(h);
  // The font must be selected into the device context to be measured, and the old one put back
  // before the context is released.
  HGDIOBJ old = SelectObject(dc, box->font ? (HGDIOBJ)box->font : GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  // Metrics of zero leave the former values in place.
  if (tm.tmHeight > 0) box->line_height = tm.tmHeight + tm.tmExternalLeading;
  if (tm.tmAveCharWidth > 0) box->char_width = tm.tmAveCharWidth;
}

// The lines from the top one, selected lines in the highlight colours, tab stops in quarters
// of the average character width, the focus rectangle around the caret's line.
void paint_list(HWND h, StatusList* box) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT all;
  GetClientRect(h, &all);
  FillRect(dc, &all, (HBRUSH)(COLOR_WINDOW + 1));
  HGDIOBJ old = SelectObject(dc, box->font ? (HGDIOBJ)box->font : GetStockObject(SYSTEM_FONT));
  std::vector<int> tabs;
  // A stop of 20 with characters 8 pixels wide becomes 20 * 8 / 4 = 40 pixels.
  for (SHORT t : box->tabs) tabs.push_back(t * box->char_width / 4);
  SetBkMode(dc, TRANSPARENT);
  // One line more than fits whole, so that a line cut off by the lower edge is drawn as well.
  int shown = lines_shown(h, box) + 1;
  for (int i = 0; i < shown && box->top + i < (int)box->lines.size(); i++) {
    size_t at = (size_t)(box->top + i);
    RECT line = all;
    line.top = (SHORT)(i * box->line_height);
    line.bottom = (SHORT)(line.top + box->line_height);
    bool sel = box->selected[at];
    if (sel) FillRect(dc, &line, (HBRUSH)(COLOR_HIGHLIGHT + 1));
    SetTextColor(dc, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const std::string& t = box->lines[at];
    // The tab origin is 2, the same as the text's left edge, so stops are measured from where the
    // text begins.
    TabbedTextOut(dc, 2, line.top, t.c_str(), (int)t.size(), (int)tabs.size(), tabs.empty() ? nullptr : tabs.data(), 2);
    if (box->caret == (int)at && GetFocus() == h) DrawFocusRect(dc, &line);
  }
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

// Names the messages after which the list is drawn anew. A new message that alters lines,
// selection, caret, scrolling or font has to be added here, or the old picture stays.
bool changes_the_picture(UINT msg) {
  switch (msg) {
    case LB_ADDSTRING: case LB_INSERTSTRING: case LB_DELETESTRING: case LB_RESETCONTENT: case LB_SETSEL:
    case LB_SETCURSEL: case LB_SELITEMRANGE: case LB_SETTOPINDEX: case LB_SETCARETINDEX: case LB_SETITEMHEIGHT:
    case LB_SETTABSTOPS: case WM_LBUTTONDOWN: case WM_KEYDOWN: case WM_SETFOCUS: case WM_KILLFOCUS: case WM_SETFONT:
      return true;
  }
  return false;
}

LRESULT status_list_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The record is made with the first message that needs it and freed in WM_NCDESTROY. WM_NCCREATE
  // still goes on to DefWindowProc, whose answer lets the creation continue.
  if (msg == WM_NCCREATE) SetWindowPtr(h, 0, (LPARAM) new StatusList);
  StatusList* box = list_of(h);
  if (!box) return DefWindowProc(h, msg, wp, lp);
  // Taken before the message is carried out: the old count is the index of a line just added, and
  // count - 1 is what remains after a deletion.
  int count = (int)box->lines.size();
  // Read as a signed 16-bit value, so that 0xFFFF arrives as -1.
  int index = (SHORT)wp;
  // This only marks the window; WM_PAINT comes later and draws the state after the change.
  if (changes_the_picture(msg)) InvalidateRect(h, nullptr, TRUE);
  switch (msg) {
    case WM_CREATE:
      take_font_metrics(h, box);
      return 0;
    case WM_SETFONT:
      // The handle is borrowed: it is used for measuring and painting but not deleted with the
      // window.
      box->font = (HFONT)wp;
      take_font_metrics(h, box);
      return 0;
    case WM_GETFONT:
      return (LRESULT)box->font;
    case WM_PAINT:
      paint_list(h, box);
      return 0;
    case WM_NCDESTROY:
      // The pointer is cleared before the record goes, so later messages fall through to the
      // default handling.
      SetWindowPtr(h, 0, 0);
      delete box;
      return 0;
    case LB_ADDSTRING:
      box->lines.push_back(lp ? (const char*)lp : "");
      box->selected.push_back(false);
      return count;
    case LB_INSERTSTRING:
      if (index == -1) index = count;
      if (index < 0 || index > count) return LB_ERR;
      box->lines.insert(box->lines.begin() + index, lp ? (const char*)lp : "");
      box->selected.insert(box->selected.begin() + index, false);
      // The caret stays with its line when a line is inserted at or above it. In a list that was
      // empty it stays at 0.
      if (count > 0 && box->caret >= index) box->caret++;
      return index;
    case LB_DELETESTRING:
      if (index < 0 || index >= count) return LB_ERR;
      box->lines.erase(box->lines.begin() + index);
      box->selected.erase(box->selected.begin() + index);
      if (box->caret > index || box->caret >= count - 1) box->caret = box->caret > 0 ? box->caret - 1 : 0;
      if (box->top > 0 && box->top >= count - 1) box->top = count > 1 ? count - 2 : 0;
      return count - 1;
    case LB_RESETCONTENT:
      box->lines.clear();
      box->selected.clear();
      box->caret = 0;
      box->top = 0;
      return 0;
    case LB_SETSEL: {
      int at = (SHORT)LOWORD(lp);
      // Index -1 sets or clears every line at once and leaves the caret alone.
      if (at == -1) {
        box->selected.assign((size_t)count, wp != 0);
        return 0;
      }
      if (at < 0 || at >= count) return LB_ERR;
      box->selected[(size_t)at] = wp != 0;
      // Selecting a line takes the caret there; removing a selection does not.
      if (wp) box->caret = at;
      return 0;
    }
    case LB_SETCURSEL:
      // The old selection goes before the index is checked, so -1 serves to clear the list.
      box->selected.assign((size_t)count, false);
      if (index < 0 || index >= count) return index < 0 ? 0 : LB_ERR;
      box->selected[(size_t)index] = true;
      return box->caret = index;
    case LB_GETSEL:
      return index < 0 || index >= count ? LB_ERR : (LRESULT)box->selected[(size_t)index];
    case LB_GETCURSEL:
      // Several lines may be selected, so the caret's line is preferred, being the one last
      // clicked or moved to. If a click has just removed it, the first selected line answers
      // instead, or LB_ERR when none is left.
      if (box->caret >= 0 && box->caret < count && box->selected[(size_t)box->caret]) return box->caret;
      for (int i = 0; i < count; i++)
        if (box->selected[(size_t)i]) return i;
      return LB_ERR;
    case LB_GETSELCOUNT: {
      int n = 0;
      for (bool s : box->selected) n += s;
      return n;
    }
    case LB_GETSELITEMS: {
      int n = 0;
      SHORT* out = reinterpret_cast<SHORT*>(lp);
      // Writes at most `wp` indexes in ascending order; delete_selected relies on that order when
      // it works backwards.
      for (int i = 0; i < count && n < (int)wp; i++)
        if (box->selected[(size_t)i]) out[n++] = (SHORT)i;
      return n;
    }
    case LB_SELITEMRANGE: {
      int first = (SHORT)LOWORD(lp), last = (SHORT)HIWORD(lp);
      // Both ends are cut to the list, so a last index equal to the count, as the select-all
      // button sends, is accepted.
      for (int i = first < 0 ? 0 : first; i <= last && i < count; i++) box->selected[(size_t)i] = wp != 0;
      return 0;
    }
    case LB_GETTEXT:
      if (index < 0 || index >= count || !lp) return LB_ERR;
      // The caller's buffer must hold the text and its terminating zero, one byte more than
      // LB_GETTEXTLEN reports.
      std::strcpy((char*)lp, box->lines[(size_t)index].c_str());
      return (LRESULT)box->lines[(size_t)index].size();
    case LB_GETTEXTLEN:
      return index < 0 || index >= count ? LB_ERR : (LRESULT)box->lines[(size_t)index].size();
    case LB_GETCOUNT:
      return count;
    case LB_SETTABSTOPS:
      // `wp` is the number of stops; they are copied, so the caller's array need not outlive the
      // call.
      box->tabs.assign((const SHORT*)lp, (const SHORT*)lp + wp);
      return TRUE;
    case LB_SETHORIZONTALEXTENT:
      box->extent = (int)wp;
      return 0;
    case LB_GETHORIZONTALEXTENT:
      return box->extent;
    case LB_GETTOPINDEX:
      return box->top;
    case LB_SETTOPINDEX:
      if (index < 0 || (index >= count && count > 0)) return LB_ERR;
      box->top = index;
      return 0;
    case LB_GETCARETINDEX:
      return box->caret;
    case LB_SETCARETINDEX:
      if (index < 0 || index >= count) return LB_ERR;
      box->caret = index;
      show_caret(h, box);
      return 0;
    case LB_GETITEMHEIGHT:
      return box->line_height;
    case LB_SETITEMHEIGHT:
      // A height of 0 or less is refused because lines_shown and line_at divide by it.
      if ((SHORT)LOWORD(lp) <= 0) return LB_ERR;
      box->line_height = (SHORT)LOWORD(lp);
      return 0;
    case WM_LBUTTONDOWN:
      click_line(h, box, lp);
      return 0;
    case WM_KEYDOWN:
      if (key_line(h, box, wp)) return 0;
      break;
    case WM_GETDLGCODE:
      // Without this the dialog manager would use the arrow keys to move between controls, and
      // key_line would not see them.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// ---- STATUS ---------------------------------------------------------------------------------------

FtLogDialogs* g_status_owner = nullptr;  // the one STATUS dialog of the run

void set_status_item(FtLogDialogs* s) {
  HMENU menu = GetMenu(s->main);
  if (!menu) return;
  // The item is available only while logging is on and no STATUS dialog is open, so callers must
  // update `status` first.
  bool on = ft_logging_on() && !s->status;
  EnableMenuItem(menu, FT_CMD_STATUS, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
  DrawMenuBar(s->main);
}

void delete_selected(HWND list) {
  LRESULT n = SendMessage(list, LB_GETSELCOUNT, 0, 0);
  if (n <= 0) return;
  std::vector<SHORT> picked((size_t)n);
  // Takes the number actually written, which bounds the loop below.
  n = SendMessage(list, LB_GETSELITEMS, (WPARAM)n, (LPARAM)picked.data());
  // From the last line up, so that every deletion leaves the lines above it where they were.
  for (LRESULT i = n - 1; i >= 0; --i)
    if (SendMessage(list, LB_GETSEL, (WPARAM)picked[(size_t)i], 0) != LB_ERR) DELETEENTRY(picked[(size_t)i]);
}

BOOL status_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  // The owner comes from the global because CreateDialog passes no parameter; it must be set
  // before the call, since WM_INITDIALOG arrives during it.
  FtLogDialogs* s = g_status_owner;
  switch (msg) {
    case WM_INITDIALOG:
      // The queue library learns the controls first, so that they are known when LISTALLQUEUE
      // runs.
      STATUSLISTBOXHNDL(GetDlgItem(dlg, 103), GetDlgItem(dlg, 113), GetDlgItem(dlg, 114), GetDlgItem(dlg, 115),
                        GetDlgItem(dlg, 116), GetDlgItem(dlg, 200));
      LISTALLQUEUE();
      if (s) CENTERPOPUP(dlg, s->main);
      return TRUE;
    case WM_COMMAND:
      switch (wp) {
        case 103: {
          // With no line selected this is LB_ERR, -1, and it is passed on as such.
          SHORT at = (SHORT)SendDlgItemMessage(dlg, 103, LB_GETCURSEL, 0, 0);
          LISTSPECIFICENTRY(at);
          SHOWMSGES(at);
          return TRUE;
        }
        case 118:
          delete_selected(GetDlgItem(dlg, 103));
          return TRUE;
        case 119: {
          LRESULT n = SendDlgItemMessage(dlg, 103, LB_GETCOUNT, 0, 0);
          SendDlgItemMessage(dlg, 103, LB_SELITEMRANGE, TRUE, MAKELONG(0, n));
          return TRUE;
        }
        case IDOK:
          // The handles are withdrawn before the window is destroyed, so the queue library is not
          // left with controls that no longer exist.
          STATUSLISTBOXHNDL(0, 0, 0, 0, 0, 0);
          WinHelp(dlg, "qtran.hlp", HELP_QUIT, 0);
          // The dialog is modeless, so it is destroyed directly; EndDialog is for modal ones.
          DestroyWindow(dlg);
          if (s) {
            // Cleared before the menu is updated, since set_status_item greys the item while a
            // dialog is recorded.
            s->status = 0;
            set_status_item(s);
          }
          return TRUE;
        case IDCANCEL:
          return TRUE;  // Escape leaves the dialog open
        case 257:
          WinHelp(dlg, "qtran.hlp", HELP_CONTEXT, 4600);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// ---- SYSLOG -------------------------------------------------------------------------------------------

struct LogChoice {
  int size_radio;
  const char* size;
};
// The ids must stay consecutive, because CheckRadioButton clears the whole range 202 to 205. The
// texts are written to the ini file as they stand and have to fit the 4-byte buffer it is read
// back into.
const LogChoice kSizes[] = {{202, "5"}, {203, "50"}, {204, "100"}, {205, "999"}};

// The settings as found at the start, so that OK writes only what changed. It lives on the stack
// of ft_run_log_settings for as long as the modal dialog runs.
struct SyslogState {
  FtLogDialogs* s;
  bool was_on;
  int size_at_start;  // radio, 0 none
};

int checked_size(HWND dlg) {
  for (const LogChoice& c : kSizes)
    if (IsDlgButtonChecked(dlg, c.size_radio)) return c.size_radio;
  return 0;
}

void enable_sizes(HWND dlg, bool on) {
  for (const LogChoice& c : kSizes) EnableWindow(GetDlgItem(dlg, c.size_radio), on);
}

BOOL syslog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  SyslogState* st = reinterpret_cast<SyslogState*>(GetWindowPtr(dlg, DWL_USER));
  if (msg == WM_INITDIALOG) {
    st = reinterpret_cast<SyslogState*>(lp);
    SetWindowPtr(dlg, DWL_USER, lp);
    std::string ini = ini_file();
    // Room for one character and the zero: only the first character of the value is looked at.
    char state[2] = "";
    GetPrivateProfileString(kSection, "LogState", "1", state, sizeof state, ini.c_str());
    st->was_on = state[0] == '1';
    CheckRadioButton(dlg, 200, 201, st->was_on ? 200 : 201);
    char size[4] = "";
    GetPrivateProfileString(kSection, "LogSize", "100", size, sizeof size, ini.c_str());
    int radio = 0;
    for (const LogChoice& c : kSizes)
      if (std::strcmp(size, c.size) == 0) radio = c.size_radio;
    // A size in the file that matches none of the four falls back to the button last chosen in
    // this run; 0 means none, and then no button is checked.
    if (!radio) radio = st->s->last_size_radio;
    if (radio) CheckRadioButton(dlg, 202, 205, radio);
    st->size_at_start = radio;
    enable_sizes(dlg, st->was_on);
    CENTERPOPUP(dlg, st->s->main);
    return TRUE;
  }
  if (!st || msg != WM_COMMAND) return FALSE;
  int id = (int)wp;
  switch (id) {
    case 200:
    case 201:
      CheckRadioButton(dlg, 200, 201, id);
      enable_sizes(dlg, id == 200);
      return TRUE;
    case 202:
    case 203:
    case 204:
    case 205:
      CheckRadioButton(dlg, 202, 205, id);
      // Remembered at the click, so the choice survives even if the dialog is cancelled.
      st->s->last_size_radio = id;
      return TRUE;
    case IDOK: {
      std::string ini = ini_file();
      bool on = IsDlgButtonChecked(dlg, 200) != 0;
      // An unchanged switch writes nothing and leaves the menu as it is.
      if (on != st->was_on) {
        WritePrivateProfileString(kSection, "LogState", on ? "1" : "0", ini.c_str());
        if (HMENU menu = GetMenu(st->s->main)) {
          if (!on) EnableMenuItem(menu, FT_CMD_STATUS, MF_BYCOMMAND | MF_GRAYED);
          else if (!st->s->status) EnableMenuItem(menu, FT_CMD_STATUS, MF_BYCOMMAND | MF_ENABLED);
          DrawMenuBar(st->s->main);
        }
      }
      int size = checked_size(dlg);
      // No button checked, or the same one as at the start, leaves LogSize untouched.
      if (size && size != st->size_at_start)
        for (const LogChoice& c : kSizes)
          if (c.size_radio == size) WritePrivateProfileString(kSection, "LogSize", c.size, ini.c_str());
      WinHelp(dlg, "qtran.hlp", HELP_QUIT, 0);
      EndDialog(dlg, IDOK);
      return TRUE;
    }
    case IDCANCEL:
      WinHelp(dlg, "qtran.hlp", HELP_QUIT, 0);
      EndDialog(dlg, IDCANCEL);
      return TRUE;
    case 257:
      WinHelp(dlg, "qtran.hlp", HELP_CONTEXT, 4800);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

void ft_register_status_list_class() {
  WNDCLASS wc{};
  wc.lpfnWndProc = status_list_proc;
  // Room for the StatusList pointer that the window procedure keeps at offset 0.
  wc.cbWndExtra = sizeof(void*);
  // A global class can be found by dialogs created for other modules, so the template may come
  // from the resource module `res`.
  wc.style = CS_GLOBALCLASS;
  wc.lpszClassName = QTRANR_STATUS_LIST_CLASS;
  RegisterClass(&wc);  // refused, harmlessly, when the class is there already
}

bool ft_logging_on() {
  std::string ini = ini_file();
  char state[2] = "";
  GetPrivateProfileString(kSection, "LogState", "1", state, sizeof state, ini.c_str());
  // Anything that does not start with 0 counts as on, and so does a missing key, because the
  // default is "1".
  return state[0] != '0';
}

HWND ft_open_status_dialog(FtLogDialogs* s) {
  if (HMENU menu = GetMenu(s->main)) EnableMenuItem(menu, FT_CMD_STATUS, MF_BYCOMMAND | MF_GRAYED);
  // A second call returns the dialog already open. IsWindow catches a handle whose window has
  // gone, and a new dialog is then made.
  if (s->status && IsWindow(s->status)) return s->status;
  // This has to precede CreateDialog, which fails when a control's class is unknown.
  ft_register_status_list_class();
  g_status_owner = s;
  s->status = CreateDialog(s->res, "STATUS", s->main, status_proc);
  if (s->status) ShowWindow(s->status, SW_SHOW);
  return s->status;
}

int ft_run_log_settings(FtLogDialogs* s) {
  SyslogState st{s, false, 0};
  return DialogBoxParam(s->res, "SYSLOG", s->main, syslog_proc, (LPARAM)&st);
}
