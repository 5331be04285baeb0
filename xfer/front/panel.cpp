// The PRIMARY panel: the PC side (file field, directory, file list), the host side (host file
// field and lists), the session, direction, file type and send type, the mode switch that fits
// menus and controls to the method and host, and the Transfer button's launch.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "shell/shell.h"
#include "xfer/front/front.h"
#include "xfer/front/params.h"
#include "xfer/queue/qtranlib.h"
#include "zurutils/zurutils.h"

namespace qtranfe {

namespace {

// Runs the transfer panel as a dialog procedure over one shared Front, whose working profile
// (doc.work) is kept in step with the controls. Field and list commands resolve a name, store it
// in the profile and propose the name for the other side; Transfer then checks the names and
// launches. Host listings advance in idle turns of the message loop, and commands that would clash
// with them are deferred and posted again. Dropped files go through the same Transfer command one
// at a time. After a change of method or host, apply_transfer_mode must run to refit menus, lists
// and toolbar.
HWND ctl(Front* f, int id) { return GetDlgItem(f->panel, id); }
// max counts characters without the terminator. The buffer is one byte longer and starts zeroed,
// so an empty or missing control gives an empty string.
std::string field(Front* f, int id, int max) {
  std::vector<char> buf((size_t)max + 1, 0);
  GetDlgItemText(f->panel, id, buf.data(), max + 1);
  return buf.data();
}
void set_field(Front* f, int id, const std::string& s) { SetDlgItemText(f->panel, id, s.c_str()); }
// The Win16 form of EM_SETSEL packs start and end into lParam; 0 to 0xFFFF selects the whole text.
void select_all(Front* f, int id) { SendDlgItemMessage(f->panel, id, EM_SETSEL, 0, MAKELONG(0, 0xFFFF)); }
void show(Front* f, int id, bool on) {
  if (HWND h = ctl(f, id)) ShowWindow(h, on ? SW_SHOW : SW_HIDE);
}
void enable(Front* f, int id, bool on) {
  if (HWND h = ctl(f, id)) EnableWindow(h, on);
}
std::string upper(std::string s) {
  for (char& ch : s) ch = (char)std::toupper((unsigned char)ch);
  return s;
}
void panel_box(Front* f, const std::string& text, UINT flags = MB_OK) { MessageBox(f->panel, text.c_str(), "qtran", flags); }
void main_box(Front* f, const std::string& text, UINT flags = MB_OK) { MessageBox(f->main, text.c_str(), "qtran", flags); }

void enable_menu_item(Front* f, UINT id, bool on) {
  if (HMENU m = GetMenu(f->main)) EnableMenuItem(m, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

// The visible list of each pair: the first with the member layout flag, else the second.
int visible_list(Front* f, int first) { return f->doc.work.member_layout ? first : first + 1; }

// ---- sessions ----------------------------------------------------------------------------------------

WORD rec_word(const BYTE* rec, int off) { return (WORD)(rec[off] | rec[off + 1] << 8); }
// f->sessions is a flat copy of fixed-size records, so the count follows from its length and
// record i starts at i * SHUBSESS_SIZE. Two-byte fields are read through rec_word, low byte first:
// the bytes 0x00 0x10 give 0x1000.
size_t session_count(Front* f) { return f->sessions.size() / SHUBSESS_SIZE; }
const BYTE* session_rec(Front* f, size_t i) { return &f->sessions[i * SHUBSESS_SIZE]; }

void query_session_info(Front* f, char letter) {
  // Set before the query, so that a failed or empty answer leaves this default and not the figure
  // of the session chosen before.
  f->buffer_kb = 2048;
  char letters[2] = {letter, 0};
  SHUBRESULT* r = CIQUERYSESSIONS(f->hub.client, letters);
  if (!r) return;
  if (r->rc == 0 && r->q.count > 0) {
    int figure = rec_word(reinterpret_cast<const BYTE*>(r->p.sessions), SHUBSESS_BUFSIZE);
    // Figures above 32 are divided by 1024, smaller ones stand as they are: 4096 becomes 4, and 4
    // stays 4.
    f->buffer_kb = figure > 32 ? figure / 1024 : figure;
  }
  // The list is freed even when the answer carried an error code, since it may still have come
  // with a list.
  if (r->p.sessions) CIFREESESSIONLIST(r->p.sessions);
}

void fill_session_combo(Front* f) {
  HWND combo = ctl(f, ID_SESSION);
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  int chosen = -1, n = 0;
  for (size_t i = 0; i < session_count(f); ++i) {
    const BYTE* rec = session_rec(f, i);
    if (rec_word(rec, SHUBSESS_TYPE) != SHUBSESS_DISPLAY) continue;
    char letter[2] = {(char)rec[SHUBSESS_LETTER], 0};
    SendMessage(combo, CB_ADDSTRING, 0, (LPARAM)letter);
    if (letter[0] == f->doc.work.session) chosen = n;
    // n counts the entries added, not the records read, because chosen is a combo index. If record
    // 0 is no display session, the letter of record 1 gets index 0.
    ++n;
  }
  if (n == 0) return;  // no display session: the profile keeps its letter
  // The profile's letter is not among the display sessions, so the first entry goes into the
  // profile as well. Otherwise the combo would show one session while the launch used another.
  if (chosen < 0) {
    char first[4] = "";
    SendMessage(combo, CB_GETLBTEXT, 0, (LPARAM)first);
    f->doc.work.session = first[0];
    chosen = 0;
  }
  SendMessage(combo, CB_SETCURSEL, (WPARAM)chosen, 0);
}

// The letter of the session combo's selected entry; 0 with none selected.
static char selected_session(Front* f) {
  HWND combo = ctl(f, ID_SESSION);
  LRESULT sel = SendMessage(combo, CB_GETCURSEL, 0, 0);
  if (sel < 0) return 0;
  char letter[4] = "";
  SendMessage(combo, CB_GETLBTEXT, (WPARAM)sel, (LPARAM)letter);
  return letter[0];
}

void session_changed(Front* f) {
  char letter = selected_session(f);
  if (!letter) return;
  if (letter != f->doc.work.session) {
    // The open connection belongs to the former letter. Once it is closed, list_prepare opens one
    // for the new letter at the next listing.
    shub_close_session(&f->hub);
    f->doc.work.session = letter;
  }
  query_session_info(f, f->doc.work.session);
  update_title(f);
}

// ---- lists and controls of the mode ------------------------------------------------------------------

// Makes the row the type row and selects it in the list; its defaults go into the profile
// unless a profile is being loaded, whose own values stand.
void select_file_type(Front* f, int row) {
  ftprof_select_file_type(&f->doc.work, row, f->apply_type_row);
  SendDlgItemMessage(f->panel, ID_TYPE, CB_SETCURSEL, (WPARAM)row, 0);
}

// Any host but CMS and TSO hides the label and the list; apply_transfer_mode passes -1 for this
// when the method is not the link method. Rows are added in table order, so that a combo index is
// also a type row.
void fill_file_type_combo(Front* f, int host) {
  bool any = host == FT_CMS || host == FT_TSO;
  show(f, ID_TYPE_LABEL, any);
  show(f, ID_TYPE, any);
  if (!any) return;
  HWND combo = ctl(f, ID_TYPE);
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  int rows = host == FT_CMS ? ft_cms_type_count() : ft_tso_type_count();
  for (int i = 0; i < rows; ++i) {
    std::string name = host == FT_CMS ? ft_cms_types[i].type : ft_tso_types[i].type;
    SendMessage(combo, CB_ADDSTRING, 0, (LPARAM)name.c_str());
  }
  // The reset above dropped the selection, so the profile's row is selected again.
  select_file_type(f, f->doc.work.type_row);
}

void send_type_changed(Front* f) {
  FTPROF& p = f->doc.work;
  LRESULT sel = SendDlgItemMessage(f->panel, ID_SEND_TYPE, CB_GETCURSEL, 0, 0);
  if (sel >= 0) p.send_type = (uint16_t)sel;
  bool tso_printer = p.host == FT_TSO && p.send_type == 1;
  enable_menu_item(f, FT_CMD_HOST_DATA, !(p.method == FT_TLVNS && tso_printer));
  toolbar_enable(f, 2011, !(p.method == FT_TLVNS && tso_printer) && p.host != FT_CICS);
  // A TSO send with a send type other than 0 takes no host name. The name is wiped from the
  // profile and the field together, so that no leftover reaches the launch; receiving keeps the
  // field open.
  bool no_host_name = p.host == FT_TSO && p.direction == 0 && p.send_type != 0;
  if (no_host_name) {
    enable(f, ID_HOST_LABEL, false);
    enable(f, ID_HOST_FILE, false);
    ftset(p.host_file, "");
    set_field(f, ID_HOST_FILE, "");
  } else if (p.method != FT_CICS_DQ) {
    enable(f, ID_HOST_LABEL, true);
    enable(f, ID_HOST_FILE, true);
  }
  update_title(f);
}

void fill_send_type_combo(Front* f, bool any) {
  show(f, ID_SEND_TYPE_LABEL, any);
  show(f, ID_SEND_TYPE, any);
  if (!any) return;
  FTPROF& p = f->doc.work;
  HWND combo = ctl(f, ID_SEND_TYPE);
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  const int cms[] = {150, 151, 152}, tso[] = {150, 151, 153};
  const int* names = p.host == FT_TSO ? tso : cms;
  bool receiving = p.direction != 0;
  // Receiving offers just the first entry, so the profile goes back to 0 before the list is
  // filled. A send type of 2 would point past that single entry.
  if (receiving) p.send_type = 0;
  for (int i = 0; i < (receiving ? 1 : 3); ++i) SendMessage(combo, CB_ADDSTRING, 0, (LPARAM)text_of(names[i]).c_str());
  enable(f, ID_SEND_TYPE_LABEL, !receiving);
  enable(f, ID_SEND_TYPE, !receiving);
  SendMessage(combo, CB_SETCURSEL, p.send_type, 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE to the dialog, so the work that follows a change is called
  // directly.
  send_type_changed(f);
}

void enable_primary_controls(Front* f, bool on) {
  for (int id : {225, 227, 228, 229, 230, 231, 235, 238, 239, 245, 251, 252, 253, 254}) enable(f, id, on);
}

// The CMS list's words (name, type, mode, format, size) in columns.
void set_cms_columns(Front* f) {
  const SHORT columns[] = {50, 100, 200, 250};
  SendDlgItemMessage(f->panel, visible_list(f, ID_CMS_LIST), LB_SETTABSTOPS, 4, (LPARAM)columns);
}

// Moves every line of the hidden list of a pair into the visible one, whose last five lines
// then show.
void move_lines(Front* f, int first) {
  // "to" is the list shown under the present layout flag, "from" its hidden twin. After the move
  // the twin is empty, which is what makes a repeated call harmless.
  int to = visible_list(f, first), from = to == first ? first + 1 : first;
  HWND src = ctl(f, from), dst = ctl(f, to);
  LRESULT n = SendMessage(src, LB_GETCOUNT, 0, 0);
  // This must stay ahead of the reset below. When the flag has not changed, the lines already
  // stand in the visible list and clearing it would lose them.
  if (n <= 0) return;
  SendMessage(dst, LB_RESETCONTENT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    char line[300] = "";
    SendMessage(src, LB_GETTEXT, (WPARAM)i, (LPARAM)line);
    SendMessage(dst, LB_ADDSTRING, 0, (LPARAM)line);
  }
  SendMessage(src, LB_RESETCONTENT, 0, 0);
  if (n > 5) SendMessage(dst, LB_SETTOPINDEX, (WPARAM)(n - 5), 0);
}

// kind is 0 for the CMS list, 1 for the TSO data set and member lists, and 2 where no host list
// applies (CICS or DQ/CICS). While the list part is folded away nothing is touched;
// layout_primary_panel calls this again when it unfolds.
void show_host_lists(Front* f, int kind) {
  if (!f->more_state) return;
  const int lists[] = {ID_CMS_LIST, ID_CMS_LIST2, ID_DSN_LIST, ID_DSN_LIST2, ID_MEMBER_LIST, ID_MEMBER_LIST2};
  if (kind == 2) {
    for (int id : {239, 240, 243, 244, 245, 247, 248, 249, 250, 262, 263, 264}) enable(f, id, false);
    return;
  }
  for (int id : {239, 240, 245, 262, 263, 264}) enable(f, id, true);
  // Both lists of each pair are hidden first and the needed ones shown afterwards, so a change of
  // host or layout flag leaves no list of the former choice on view.
  for (int id : lists) show(f, id, false);
  if (kind == 1) {
    for (int first : {ID_DSN_LIST, ID_MEMBER_LIST}) {
      show(f, visible_list(f, first), true);
      enable(f, visible_list(f, first), true);
    }
    show(f, ID_HOST_LABEL, true);
    show(f, ID_CMS_LABEL, false);
  } else {
    show(f, ID_CMS_LABEL, true);
    show(f, visible_list(f, ID_CMS_LIST), true);
    enable(f, visible_list(f, ID_CMS_LIST), true);
    show(f, ID_HOST_LABEL, false);
  }
  // The lines of each pair follow the layout flag whatever the kind, so that a later switch of
  // host finds them in the list it is going to show.
  for (int first : {ID_CMS_LIST, ID_DSN_LIST, ID_MEMBER_LIST}) move_lines(f, first);
  set_cms_columns(f);
}

#define FT_MSG_TIP 1036

// The tip dialog: its check box keeps the tip for later runs.
BOOL tip_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  Front* f = g_front;
  if (msg == WM_INITDIALOG) {
    SetWindowText(dlg, text_of(21014).c_str());
    SetDlgItemText(dlg, 270, text_of(21015).c_str());
    SetDlgItemText(dlg, IDOK, text_of(21016).c_str());
    std::string tip = text_of(21017);
    for (int id = 21024; id < 21024 + 7; ++id) tip += text_of(id);
    // The text is joined from several resource strings and cut at 2048 characters before it goes
    // into the control.
    if (tip.size() > 2048) tip.resize(2048);
    SetDlgItemText(dlg, 269, tip.c_str());  // the module's texts are in the ANSI set already
    CheckDlgButton(dlg, 270, f && f->show_tip ? 1 : 0);
    if (f) CENTERPOPUP(dlg, f->main);
    return TRUE;
  }
  if (msg == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) {
    // OK and Cancel both return the state of the check box, so leaving the dialog with Escape
    // still honours a cleared box.
    EndDialog(dlg, IsDlgButtonChecked(dlg, 270) ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

void show_tip(Front* f) {
  int keep = DialogBox(f->res, "DLG_QTRANTIP", f->main, tip_proc);
  // Only a 0 from the cleared box turns the tip off. DialogBox gives -1 when it cannot create the
  // dialog, and the setting then stays.
  if (keep == 0) {
    f->show_tip = false;
    if (HMENU m = GetMenu(f->main)) CheckMenuItem(m, CMD_SHOW_TIP, MF_BYCOMMAND | MF_UNCHECKED);
  }
  f->tip_shown = true;
}

// A control's rectangle in the panel's client coordinates.
RECT place_of(Front* f, int id) {
  RECT r{};
  HWND c = ctl(f, id);
  if (!c) return r;
  GetWindowRect(c, &r);
  // GetWindowRect answers in screen coordinates while MoveWindow takes a child's place in its
  // parent's client area, so both corners are converted.
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(f->panel, &a);
  ScreenToClient(f->panel, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

// The frame 261 below the list part (More) or where it begins (Less), keeping the template's
// gap; the button row with it; the panel just high enough for the row, below the toolbar; the
// main window around them.
void place_primary_panel(Front* f) {
  if (!f->panel) return;
  RECT part = place_of(f, 230), frame = place_of(f, 261), row = place_of(f, ID_TRANSFER), panel{};
  GetClientRect(f->panel, &panel);
  // Measured once, before this function has moved anything. A later measurement would take places
  // it had set itself for those of the template.
  if (!f->panel_gaps_known) {
    f->panel_gap = frame.top - (f->more_state ? part.bottom : part.top);
    f->panel_row_gap = row.top - frame.top;
    f->panel_margin = panel.bottom - row.bottom;
    f->panel_gaps_known = true;
  }
  // Say the gap was found to be 10 with the lists open, and the list part runs from 80 to 200.
  // Open, the frame stands at 210; folded, it goes to 90, dy is -120 and the buttons below move up
  // by the same 120.
  int top = (f->more_state ? part.bottom : part.top) + f->panel_gap, dy = top - frame.top;
  MoveWindow(ctl(f, 261), frame.left, top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
  for (int id : {ID_TRANSFER, ID_CLOSE, ID_HELP, ID_MORE}) {
    RECT b = place_of(f, id);
    MoveWindow(ctl(f, id), b.left, b.top + dy, b.right - b.left, b.bottom - b.top, TRUE);
  }
  // The button row keeps its distance from the frame, so the height is the frame's top, that
  // distance, the row itself and the bottom margin. The old panel height plays no part.
  int height = top + f->panel_row_gap + (row.bottom - row.top) + f->panel_margin;
  int bar = 0;
  if (f->toolbar) {
    RECT t;
    GetWindowRect(f->toolbar, &t);
    bar = t.bottom - t.top;
  }
  MoveWindow(f->panel, 0, bar, panel.right, height, TRUE);
  if (!f->main) return;
  RECT w, c;
  GetWindowRect(f->main, &w);
  GetClientRect(f->main, &c);
  // MoveWindow takes outer sizes. The extra is what caption, menu and borders add around the
  // client area, which is to hold just the toolbar and the panel.
  int extra_x = (w.right - w.left) - c.right, extra_y = (w.bottom - w.top) - c.bottom;
  MoveWindow(f->main, w.left, w.top, panel.right + extra_x, bar + height + extra_y, TRUE);
}

// The loop shows or hides the whole list part, both lists of each pair included. Only the later
// call of show_host_lists narrows this to the lists the host needs, so it has to come after the
// loop.
void layout_primary_panel(Front* f) {
  for (int id : {230, 231, 235, 239, 240, 243, 244, 245, 247, 248, 249, 250, 262, 263, 264}) {
    show(f, id, f->more_state);
    enable(f, id, f->more_state);
  }
  place_primary_panel(f);
  set_field(f, ID_MORE, text_of(f->more_state ? 21013 : 21012));
  int host = f->doc.work.host;
  show_host_lists(f, f->doc.work.method == FT_CICS_DQ || host == FT_CICS ? 2 : host == FT_TSO ? 1 : 0);
  if (IsWindowVisible(f->panel)) SetFocus(ctl(f, ID_PC_FILE));
  // Posted, not called, so that the modal tip opens after the layout is done and the caller has
  // returned.
  if (f->more_state && f->show_tip && !f->tip_shown) PostMessage(f->panel, FT_MSG_TIP, 0, 0);
}

// ---- the PC pane ---------------------------------------------------------------------------------------

bool absolute_path(void*, const std::string& path, std::string* out) {
  char full[300] = "";
  if (!files_full_dos_path(path.c_str(), full, sizeof full)) return false;
  *out = upper(full);
  return true;
}
// The DOS path goes through the drive mapping first, so a drive that is not mapped counts as no
// directory.
bool is_directory(void*, const std::string& path) {
  char host[600] = "";
  struct stat st;
  return files_dos_to_host(path.c_str(), host, sizeof host) && stat(host, &st) == 0 && S_ISDIR(st.st_mode);
}
const FtPathOps kPathOps{nullptr, absolute_path, is_directory};

// Compares case by case through recursion. A star is tried first as nothing and then as one
// character more, and a question mark needs a character. A period in the pattern may also stand
// for the end of the name, so "A.TXT." takes "A.TXT". Letters must agree in case; the file list
// passes names in upper case.
bool glob_match(const char* pat, const char* s) {
  if (!*pat) return !*s;
  if (*pat == '*') return glob_match(pat + 1, s) || (*s && glob_match(pat, s + 1));
  if (!*s) return *pat == '.' && glob_match(pat + 1, s);
  if (*pat == '?' || *pat == *s) return glob_match(pat + 1, s + 1);
  return false;
}
// DOS matching: "*.*" takes names without an extension too.
bool dos_match(const std::string& pattern, const std::string& name) {
  // "README" is compared as "README." and so meets the period in "*.*"; a name that has a period
  // already goes in unchanged.
  std::string n = name.find('.') == std::string::npos ? name + "." : name;
  return glob_match(pattern.c_str(), n.c_str());
}

// The file list: files with size, date and time, then the subdirectories, then the drives. The
// desktop's list box lists no directories, so the pane reads the directory through the drive
// mapping itself.
// The list is filled with its redrawing off and painted once at the end, under the hourglass.
void fill_pc_file_list(Front* f, const std::string& dir, const std::string& pattern) {
  HWND list = ctl(f, ID_PC_LIST);
  HCURSOR old_cursor = SetCursor(LoadCursor(0, IDC_WAIT));
  // Redrawing stays off until the list is complete. A return added before the end would leave the
  // list unpainted and the hourglass standing.
  SendMessage(list, WM_SETREDRAW, FALSE, 0);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  char host[600] = "";
  std::vector<std::string> files, dirs;
  if (files_dos_to_host(dir.c_str(), host, sizeof host)) {
    if (DIR* d = opendir(host)) {
      while (dirent* e = readdir(d)) {
        std::string name = upper(e->d_name);
        // An 8.3 name has at most 12 characters (8, the period and 3), so longer names are left
        // out, those of directories too.
        if (name == "." || name.size() > 12) continue;
        std::string full = std::string(host) + "/" + e->d_name;
        struct stat st;
        if (stat(full.c_str(), &st) != 0) {
          MessageBox(f->panel, ("Couldn't get statistics for file: " + name).c_str(), "", MB_OK | MB_ICONSTOP);
          continue;
        }
        if (S_ISDIR(st.st_mode)) {
          // A root such as "C:\" has 3 characters, and there the parent entry is dropped because
          // nothing lies above it.
          if (!(name == ".." && dir.size() <= 3)) dirs.push_back("[" + name + "]");
          continue;
        }
        if (!dos_match(pattern, name)) continue;
        std::tm tm{};
        time_t t = st.st_mtime;
        localtime_r(&t, &tm);
        files.push_back(ft_pc_file_line(name, (long)st.st_size, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                        tm.tm_hour, tm.tm_min));
      }
      closedir(d);
    }
  }
  // readdir gives no useful order. Files and directories are sorted apart, so that the groups stay
  // separate in the list.
  std::sort(files.begin(), files.end());
  std::sort(dirs.begin(), dirs.end());
  for (const std::string& s : files) SendMessage(list, LB_ADDSTRING, 0, (LPARAM)s.c_str());
  for (const std::string& s : dirs) SendMessage(list, LB_ADDSTRING, 0, (LPARAM)s.c_str());
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    char root[8] = "";
    if (files_drive_root(drive, root, sizeof root)) {
      // The form "[-c-]" is what pc_list_command recognises as a drive and turns back into "C:".
      std::string entry = std::string("[-") + (char)std::tolower((unsigned char)drive) + "-]";
      SendMessage(list, LB_ADDSTRING, 0, (LPARAM)entry.c_str());
    }
  }
  SendMessage(list, LB_SETTOPINDEX, 0, 0);
  SendMessage(list, LB_SETCARETINDEX, 0, 0);
  SendMessage(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  SetCursor(old_cursor);
}

// The notice of message 1034: file and directory, and the two changed flags.
enum { SPEC_FILE = 0, SPEC_DIR = 260, SPEC_FILE_CHANGED = 520, SPEC_LIST_CHANGED = 522, SPEC_SIZE = 526 };

// Hands the new file and directory from f->pc to the panel. It uses SendMessage, so on_pc_spec has
// run by the time it returns. The block belongs to the receiver from then on, which frees it;
// nothing here may touch it after sending.
void post_pc_file_spec(Front* f, bool file_changed, bool list_changed) {
  HGLOBAL block = GlobalAlloc(GHND, SPEC_SIZE);
  BYTE* b = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
  if (!b) {
    if (block) GlobalFree(block);
    show_error_box(f, text_of(22));
    return;
  }
  // GHND zeroes the block and at most 259 bytes of each 260 are filled, so both strings stay
  // terminated. The upper byte of each flag stays 0 for the same reason.
  std::memcpy(b + SPEC_FILE, f->pc.file.c_str(), std::min<size_t>(f->pc.file.size(), 259));
  std::memcpy(b + SPEC_DIR, f->pc.dir.c_str(), std::min<size_t>(f->pc.dir.size(), 259));
  b[SPEC_FILE_CHANGED] = file_changed;
  b[SPEC_LIST_CHANGED] = list_changed;
  GlobalUnlock(block);
  SendMessage(f->panel, FT_MSG_PC_SPEC, 0, (LPARAM)block);
}

void on_pc_spec(Front* f, HGLOBAL block) {
  const BYTE* b = static_cast<const BYTE*>(GlobalLock(block));
  if (!b) {
    show_error_box(f, text_of(22));
    GlobalFree(block);
    return;
  }
  // Strings and flags are copied out before the block is freed; everything after GlobalFree works
  // on the copies.
  std::string file(reinterpret_cast<const char*>(b + SPEC_FILE), strnlen(reinterpret_cast<const char*>(b + SPEC_FILE), 259));
  std::string dir(reinterpret_cast<const char*>(b + SPEC_DIR), strnlen(reinterpret_cast<const char*>(b + SPEC_DIR), 259));
  bool file_changed = b[SPEC_FILE_CHANGED] | b[SPEC_FILE_CHANGED + 1];
  bool list_changed = b[SPEC_LIST_CHANGED] | b[SPEC_LIST_CHANGED + 1];
  GlobalUnlock(block);
  GlobalFree(block);
  bool relist = false;
  if (file_changed) {
    ftset(f->doc.work.pc_file, file);
    set_field(f, ID_PC_FILE, file);
    select_all(f, ID_PC_FILE);
    update_title(f);
    // A name with wildcards is the filter of the list, so the list is read again even in the same
    // directory. A plain name leaves the list alone.
    relist = ft_has_wildcards(file);
  }
  if (list_changed) {
    ftset(f->doc.work.pc_dir, dir);
    set_field(f, ID_PC_DIR, dir);
    relist = true;
  }
  if (relist) {
    f->pc.last_list = dir + file;
    // With a plain name the last pattern goes on filtering: after "*.TXT", a change of directory
    // still lists the text files.
    fill_pc_file_list(f, dir, ft_has_wildcards(file) ? file : f->pc.pattern);
  }
}

void pc_field_entered(Front* f) {
  bool file_changed = false, list_changed = false;
  std::string typed = field(f, ID_PC_FILE, 128);
  // The path is resolved into f->pc. Afterwards the field shows only the file part, and a changed
  // directory reaches its own field through post_pc_file_spec.
  if (ft_resolve_pc_path(&f->pc, typed, &kPathOps, &file_changed, &list_changed) < 0) {
    MessageBox(f->panel, text_of(28).c_str(), "qtran", MB_OK | MB_ICONSTOP);
  } else {
    set_field(f, ID_PC_FILE, f->pc.file);
    if (file_changed || list_changed) post_pc_file_spec(f, file_changed, list_changed);
  }
  select_all(f, ID_PC_FILE);
}

void compose_host_name(Front* f) {
  FTPROF& p = f->doc.work;
  std::string pc = upper(field(f, ID_PC_FILE, 259));
  // The count decides whether TSO gets a member or a data set name. An error answer is negative
  // and is passed on as 0.
  int members = (int)SendDlgItemMessage(f->panel, visible_list(f, ID_MEMBER_LIST), LB_GETCOUNT, 0, 0);
  std::string name = ft_compose_host_name(p.host, pc, ftext(p.host_file), members < 0 ? 0 : members);
  // No proposal, as for "*.*", leaves the present host name standing.
  if (name.empty()) return;
  ftset(p.host_file, name);
  set_field(f, ID_HOST_FILE, name);
  select_all(f, ID_HOST_FILE);
  update_title(f);
}

// Reads the field and not the profile, so callers put the new host name into the field first.
// f->pc.file is set along with the profile, because a drag later takes the name from there. The
// title is left to the caller.
void host_to_pc_name(Front* f) {
  std::string name = ft_host_to_pc_name(f->doc.work.host, field(f, ID_HOST_FILE, 56));
  if (name.empty()) return;
  ftset(f->doc.work.pc_file, name);
  f->pc.file = name;
  set_field(f, ID_PC_FILE, name);
}

void pc_list_command(Front* f, int code) {
  // Using the PC list means sending, so the direction is set even when no line is selected.
  set_direction(f, 0);
  HWND list = ctl(f, ID_PC_LIST);
  LRESULT sel = SendMessage(list, LB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  char line[300] = "";
  SendMessage(list, LB_GETTEXT, (WPARAM)sel, (LPARAM)line);
  std::string entry = line;
  bool dir_entry = !entry.empty() && entry[0] == '[';
  if (dir_entry && (code == LBN_DBLCLK || code == FT_NOTIFY_ENTER)) {
    // The brackets come off: "[SUB]" gives "SUB", and "[-c-]" gives "-c-", which becomes "C:". The
    // backslash added for the resolver makes either a directory, not a file name.
    std::string target = entry.substr(1, entry.size() - 2);
    if (target.size() == 3 && target[0] == '-') target = std::string(1, (char)std::toupper((unsigned char)target[1])) + ":";
    bool file_changed = false, list_changed = false;
    if (ft_resolve_pc_path(&f->pc, target + "\\", &kPathOps, &file_changed, &list_changed) < 0) {
      MessageBox(f->panel, text_of(28).c_str(), "qtran", MB_OK | MB_ICONSTOP);
      return;
    }
    if (file_changed || list_changed) post_pc_file_spec(f, file_changed, list_changed);
  } else if (dir_entry) {
    // A single click on a directory or drive goes nowhere; it only puts the pattern back into the
    // file field.
    f->pc.file = f->pc.pattern;
    set_field(f, ID_PC_FILE, f->pc.file);
    return;
  } else {
    // The file name is the text of the line up to its first blank; size, date and time follow it.
    std::string name = entry.substr(0, entry.find(' '));
    f->pc.file = name;
    ftset(f->doc.work.pc_file, name);
    set_field(f, ID_PC_FILE, name);
  }
  if (code == LBN_DBLCLK || code == FT_NOTIFY_ENTER) compose_host_name(f);
  update_title(f);
}

// ---- host side -----------------------------------------------------------------------------------------

void host_field_entered(Front* f) {
  FTPROF& p = f->doc.work;
  std::string name = field(f, ID_HOST_FILE, 56);
  if (p.method == FT_LINK) {
    std::string typed = name;
    while (!typed.empty() && typed.back() == ' ') typed.pop_back();
    bool bad = false;
    // A row is taken over only when it differs from the present one, because selecting it can load
    // the row's defaults over options the user has set.
    int row = ft_guess_file_type(p.host, typed, &bad);
    if (bad) {
      MessageBox(0, text_of(33).c_str(), "qtran", MB_OK);
      select_all(f, ID_HOST_FILE);
      SetFocus(ctl(f, ID_HOST_FILE));
    } else if (row >= 0 && row != p.type_row) {
      select_file_type(f, row);
    }
  }
  ftset(p.host_file, upper(name));
  // The field is filled from the profile, so the two agree when host_to_pc_name reads the field.
  set_field(f, ID_HOST_FILE, std::string(ftext(p.host_file)));
  select_all(f, ID_HOST_FILE);
  host_to_pc_name(f);
  update_title(f);
}

// Empty words are kept so that positions hold: "A\t\tB" gives three words with the second empty,
// and an empty line gives one empty word.
std::vector<std::string> tab_words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at <= line.size()) {
    size_t tab = line.find('\t', at);
    words.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  return words;
}

std::string selected_line(Front* f, int id) {
  LRESULT sel = SendDlgItemMessage(f->panel, id, LB_GETCURSEL, 0, 0);
  if (sel < 0) return "";
  char line[300] = "";
  SendDlgItemMessage(f->panel, id, LB_GETTEXT, (WPARAM)sel, (LPARAM)line);
  return line;
}

void cms_list_command(Front* f, int id) {
  set_direction(f, 1);
  std::vector<std::string> w = tab_words(selected_line(f, id));
  // Name, type and mode are required; a line with fewer words changes no name. Format and size may
  // be missing and are then kept as empty strings.
  if (w.size() < 3) return;
  std::string name = w[0] + " " + w[1] + " " + w[2] + " ";
  f->list_recfm = w.size() > 3 ? w[3] : "";
  f->list_size = w.size() > 4 ? w[4] : "";
  ftset(f->doc.work.host_file, name);
  set_field(f, ID_HOST_FILE, name);
  // launch trusts the listed format and size only while the host name still equals list_name, so
  // the name is recorded exactly as it goes into the profile, with its trailing blank.
  f->list_name = name;
  host_to_pc_name(f);
  update_title(f);
}

void dsn_list_command(Front* f, int id, int code) {
  set_direction(f, 1);
  std::string line = selected_line(f, id);
  if (line.empty()) return;
  if (code == LBN_DBLCLK || code == FT_NOTIFY_ENTER) {
    f->host_list.member_request = true;
    // An empty message makes the message loop turn, and its idle steps then see the member
    // request.
    PostMessage(f->panel, WM_NULL, 0, 0);
  }
  std::string current(ftext(f->doc.work.host_file));
  // Read before the profile's name is overwritten below. The member part is cut off, so going from
  // "A.B(X)" to "A.B" keeps the member list, while another data set empties it.
  current = current.substr(0, current.find('('));
  if (current != line) SendDlgItemMessage(f->panel, visible_list(f, ID_MEMBER_LIST), LB_RESETCONTENT, 0, 0);
  f->list_name = line;
  ftset(f->doc.work.host_file, line);
  set_field(f, ID_HOST_FILE, line);
  host_to_pc_name(f);
  update_title(f);
}

void member_list_command(Front* f, int id) {
  set_direction(f, 1);
  // The members shown belong to the name last taken from a list. Once another name has been typed
  // they no longer fit it, and the click is ignored. After a member is taken, list_name follows,
  // so a second member can be chosen directly.
  if (std::string(ftext(f->doc.work.host_file)) != f->list_name) return;
  std::string dsn = selected_line(f, visible_list(f, ID_DSN_LIST)), member = selected_line(f, id);
  if (dsn.empty() || member.empty()) return;
  std::string name = dsn + "(" + member + ")";
  ftset(f->doc.work.host_file, name);
  set_field(f, ID_HOST_FILE, name);
  f->list_name = name;
  host_to_pc_name(f);
  update_title(f);
}


// ---- the host file list on the session ---------------------------------------------------------------

void list_message(void* ctx, int text, long number) {
  Front* f = static_cast<Front*>(ctx);
  char out[300];
  std::snprintf(out, sizeof out, text_of(text).c_str(), (int)number);
  MessageBox(f->panel, out, "qtran", MB_OK | MB_ICONEXCLAMATION);
}

// First callback of a listing: it gathers the panel's input, makes sure of the session and returns
// 0 to go on or 1 to stop. A hub connection that is already open is used again; otherwise it is
// opened here for the letter selected in the combo.
int list_prepare(void* ctx) {
  Front* f = static_cast<Front*>(ctx);
  FtHostList& m = f->host_list;
  m.tso = f->doc.work.host != FT_CMS;
  m.profile = &f->doc.work;
  m.host_file = field(f, ID_HOST_FILE, 119);
  if (!f->tables_loaded) {
    BYTE to_buffer[256];
    if (!LOADTRANSLATETABLE(ZUR_XLT_BUFFER_TO_ANSI, m.xlt) || !LOADTRANSLATETABLE(ZUR_XLT_ANSI_TO_BUFFER, to_buffer))
      return list_message(f, 66, 0), 1;
    // Set only after both loads have succeeded, so a failure is tried again at the next listing.
    f->tables_loaded = true;
  }
  LRESULT sel = SendDlgItemMessage(f->panel, ID_SESSION, CB_GETCURSEL, 0, 0);
  if (sel >= 0) {
    char letter[4] = "";
    SendDlgItemMessage(f->panel, ID_SESSION, CB_GETLBTEXT, (WPARAM)sel, (LPARAM)letter);
    if (letter[0]) f->list_session = letter[0];
  }
  SHORT n = GETSESSIONNO(f->list_session);
  // A negative session number skips the busy test.
  if (n >= 0 && ISSESSIONBUSY(n)) return list_message(f, 84, 0), 1;
  if (!f->hub.open) {
    m.klippa = GetModuleHandle("KLIPPA") != 0;
    f->hub.busy_mode = m.klippa ? 1 : 2;
    if (!shub_open_session(&f->hub, f->list_session)) return 1;
  }
  m.session_open = f->hub.open;
  return 0;
}

void copy_geometry(Front* f, FtScreen* s) {
  s->cursor = f->hub.cursor;
  // The listing needs a screen size to work with, so 1920 stands in when the hub reports 0.
  s->size = f->hub.ps_size ? f->hub.ps_size : 1920;
  s->inhibited = f->hub.inhibited;
}

int list_read_status(void* ctx, FtScreen* s) {
  Front* f = static_cast<Front*>(ctx);
  if (shub_read_status(&f->hub)) return 1;
  std::memcpy(s->status, f->hub.screen, FT_STATUS_CELLS);
  copy_geometry(f, s);
  return 0;
}

int list_read_ps(void* ctx, FtScreen* s) {
  Front* f = static_cast<Front*>(ctx);
  if (shub_read_ps(&f->hub)) return 1;
  // The geometry comes first because the copy below takes its length from s->size, bounded by
  // FT_PS_MAX. The screen cells start after HUB_COPY_STATUS bytes of the hub's buffer.
  copy_geometry(f, s);
  std::memcpy(s->cells, f->hub.screen + HUB_COPY_STATUS, (size_t)std::min(s->size, FT_PS_MAX));
  return 0;
}

int list_send_key(void* ctx, uint16_t key) { return shub_send_key(&static_cast<Front*>(ctx)->hub, key) ? 1 : 0; }
int list_send_string(void* ctx, const char* text) {
  return shub_send_key_string(&static_cast<Front*>(ctx)->hub, text, (int)std::strlen(text)) ? 1 : 0;
}
int list_write_cell(void* ctx, int pos, uint8_t cell) {
  // pos counts from the first screen cell, so the offset of the status area is added here just as
  // list_read_ps skips it.
  return shub_write_ps(&static_cast<Front*>(ctx)->hub, &cell, HUB_COPY_STATUS + pos, 1) ? 1 : 0;
}

void list_buttons(void* ctx, int list, int next, int cancel) {
  Front* f = static_cast<Front*>(ctx);
  if (!f->more_state) return;
  enable(f, ID_LIST, list != 0);
  enable(f, ID_NEXT, next != 0);
  enable(f, ID_CANCEL_LIST, cancel != 0);
  // The focus goes to the first enabled button in the order List, Next, Cancel. With all three off
  // it stays where it is.
  int focus = list ? ID_LIST : next ? ID_NEXT : cancel ? ID_CANCEL_LIST : 0;
  if (focus) SetFocus(ctl(f, focus));
}

void list_post_deferred(void* ctx) {
  Front* f = static_cast<Front*>(ctx);
  if (f->deferred.hwnd) PostMessage(f->deferred.hwnd, f->deferred.msg, f->deferred.wp, f->deferred.lp);
  // The slot is emptied after posting, so a deferred command is repeated once and not again after
  // a later listing.
  f->deferred = Front::Deferred{};
}

uint32_t list_now(void*) { return GetTickCount(); }

// A wait that lets the other tasks run: the messages of this task are served meanwhile.
void list_wait(void*, uint32_t ms) {
  // A timer without a window is known only by its number, so WM_TIMER is compared with it and
  // other timers are dispatched as usual. Panel commands can arrive inside this loop, in the
  // middle of a listing; those that must not run then go through defer_listing.
  UINT timer = SetTimer(0, 0, ms, nullptr);
  if (!timer) return;
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    if (m.message == WM_TIMER && m.wParam == timer) break;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  KillTimer(0, timer);
}

const FtHostListOps* list_ops(Front* f) {
  // One static table is refilled and returned at each call, so the pointer stays valid but its
  // contents belong to the Front of the last call.
  static FtHostListOps ops;
  ops = FtHostListOps{f, list_prepare, list_read_status, list_read_ps, list_send_key, list_send_string,
                      list_write_cell, list_message, list_buttons, list_post_deferred, list_now, list_wait};
  return &ops;
}

// The machine's lines into the visible list of a pair, when they changed; the last five show.
void show_list_lines(Front* f, int first, const FtList& lines) {
  HWND list = ctl(f, visible_list(f, first));
  if (SendMessage(list, LB_GETCOUNT, 0, 0) == lines.count) return;
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  if (first == ID_CMS_LIST) set_cms_columns(f);
  for (int i = 0; i < lines.count; ++i) SendMessage(list, LB_ADDSTRING, 0, (LPARAM)lines.lines[i].c_str());
  if (lines.count > 5) SendMessage(list, LB_SETTOPINDEX, (WPARAM)(lines.count - 5), 0);
}

// A command that cannot wait for a running list: kept, the list asked to stop, sent again later.
bool defer_listing(Front* f, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // In state 1 no listing runs and the caller goes ahead. Otherwise the command is stored, a
  // cancel is requested and true tells the caller to do nothing now. There is a single slot, so a
  // second deferred command replaces the first.
  if (f->host_list.state == 1) return false;
  f->deferred = Front::Deferred{hwnd, msg, wp, lp};
  f->host_list.deferred = true;
  f->host_list.pending = FT_LIST_PENDING_CANCEL;
  PostMessage(f->panel, WM_NULL, 0, 0);
  return true;
}

// ---- the launch ----------------------------------------------------------------------------------------

bool validate_host_name(Front* f) {
  FTPROF& p = f->doc.work;
  std::string host = field(f, ID_HOST_FILE, 56);
  bool printer_or_reader = p.method == FT_TLVNS && p.direction == 0 &&
                           ((p.host == FT_CMS && p.send_type == 1) || (p.host == FT_TSO && p.send_type != 0));
  // An empty name passes only for the sends picked out above: with TLVNS, send type 1 on CMS, or
  // on TSO any send type but 0.
  if (host.empty() && !printer_or_reader) return main_box(f, text_of(27)), false;
  if (p.host == FT_TSO) {
    while (!host.empty() && host.back() == ' ') host.pop_back();
    // Trailing blanks were dropped first, so a blank found now stands inside the name, which a TSO
    // data set name cannot have.
    if (host.find(' ') != std::string::npos) {
      main_box(f, text_of(33));
      select_all(f, ID_HOST_FILE);
      return false;
    }
  }
  ftset(p.host_file, host);
  // The path is resolved on a copy. If it fails, f->pc still describes the directory the list
  // shows; the copy is taken over only after success.
  FtPcPane probe = f->pc;
  bool file_changed = false, list_changed = false;
  if (ft_resolve_pc_path(&probe, field(f, ID_PC_FILE, 259), &kPathOps, &file_changed, &list_changed) < 0) {
    main_box(f, text_of(28));
    select_all(f, ID_PC_FILE);
    return false;
  }
  f->pc = probe;
  ftset(p.pc_file, probe.file);
  ftset(p.pc_dir, probe.dir);
  return true;
}

// Checks that the PC side can take the file, and asks before an existing one is changed. The test
// opens or creates the very file, so it must run after validate_host_name has stored directory and
// name.
bool confirm_receive_target(Front* f) {
  FTPROF& p = f->doc.work;
  std::string dir(ftext(p.pc_dir)), file(ftext(p.pc_file));
  std::string full = dir + file;
  if (p.method == FT_TLVNS && strcasecmp(file.c_str(), "*.*") == 0) {
    std::string target = dir;
    // The trailing backslash comes off for the directory test: "C:\DATA\" is tested as "C:\DATA".
    // A bare drive ending in a colon stays whole.
    if (!target.empty() && target.back() != ':') target.pop_back();
    if (is_directory(nullptr, target.empty() ? dir : target)) return true;
    main_box(f, text_of(28));
    return false;
  }
  HFILE h = _lopen(full.c_str(), READ_WRITE);
  // The file exists and can be written. Whether the user is asked depends on the method and its
  // options; without a question the transfer goes on.
  if (h != HFILE_ERROR) {
    _lclose(h);
    int text = 0;
    if (p.method == FT_INDFILE) text = p.append ? 94 : 68;
    else if (p.d) text = 68;
    if (!text) return true;
    std::string arg = text == 94 ? f->pc.last_list : file;
    return MessageBox(f->panel, format_text(text, arg).c_str(), "qtran", MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  // The file could not be opened, so creating it shows whether the path can be written to. The
  // trial file is deleted at once, so that a launch given up later leaves no empty file behind.
  h = _lcreat(full.c_str(), 0);
  if (h != HFILE_ERROR) {
    _lclose(h);
    dos_delete_file(full.c_str());
    return true;
  }
  main_box(f, text_of(28));
  select_all(f, ID_PC_FILE);
  return false;
}

// Handed to ft_launch_transfer as a callback; false refuses the start, after the user has been
// told. The session is asked for anew, since it may have ended since the panel opened.
bool before_exec(void* ctx) {
  Front* f = static_cast<Front*>(ctx);
  if (!is_session_active(f, f->doc.work.session)) {
    panel_box(f, text_of(90));
    return false;
  }
  // The panel gives up its own connection to the session before the transfer program is started.
  // The next listing opens it again.
  shub_close_session(&f->hub);
  return true;
}

void launch(Front* f) {
  FTPROF& p = f->doc.work;
  if (p.method == FT_TLVNS) {
    bool fixed = p.host == FT_CMS ? p.cms_recfm == FT_CMS_RECFM_F : (p.tso_recfm >= 1 && p.tso_recfm <= 4);
    if (p.bi && fixed && MessageBox(f->panel, text_of(57).c_str(), "qtran", MB_YESNO) != IDYES) return;
    if (p.bi && p.direction == 0 && p.send_type == 1 && MessageBox(f->panel, text_of(59).c_str(), "qtran", MB_YESNO) != IDYES)
      return;
    if (p.host == FT_CMS && p.direction == 0 && p.send_type == 2 && ftext(p.user).empty())
      return (void)MessageBox(f->panel, text_of(41).c_str(), "qtran", MB_OK);
  }
  // DQ/CICS uses neither the host name nor the PC name of the panel, so both checks are skipped
  // for it.
  if (p.method != FT_CICS_DQ) {
    if (!validate_host_name(f)) return;
    if (p.direction != 0 && !confirm_receive_target(f)) return;
  }
  // Stays 0 unless a receive uses the name last taken from a list and its record format begins
  // with F. Then the size word of that line is passed on, so "4000" gives 4000. A name edited
  // after the choice no longer matches and gives 0.
  uint32_t expected = 0;
  if (p.method != FT_CICS_DQ && p.direction != 0 && !f->list_recfm.empty() && f->list_recfm[0] == 'F' &&
      std::string(ftext(p.host_file)) == f->list_name)
    expected = (uint32_t)std::strtoul(f->list_size.c_str(), nullptr, 10);
  char ini[129] = "", app[64] = "";
  GETYKDINIFILENAME(ini, sizeof ini);
  GETYKDAPPNAME(app);
  std::string pc_name;
  if (p.method == FT_TLVNS && GetPrivateProfileInt("File Transfer", "TlvnsNoPath", 0, ini))
    pc_name = std::string(ftext(p.pc_dir)).substr(0, 2) + std::string(ftext(p.pc_file));
  BYTE lang[ZUR_LANGREC_SIZE] = {};
  GETHOSTLANGTABLE(p.language, lang);
  // The field holds up to 6 characters and need not be terminated when full, hence the bounded
  // length.
  std::string table(reinterpret_cast<const char*>(lang + 6), strnlen(reinterpret_cast<const char*>(lang + 6), 6));
  FtCmdInput in{f->doc.name, expected, pc_name, f->tso_password, table,
                (int)GetProfileInt(app, "CommentsToOptions", 0)};
  FtLaunchResult r = ft_launch_transfer(&p, &in, ft_default_path(), before_exec, f);
  // A refused profile field is reported before the start status is looked at, because no command
  // could be built from the profile.
  if (r.command == FTCMD_BAD_FIELD) return panel_box(f, format_text(97, r.field ? r.field : ""));
  switch (r.start.status) {
    case FTSTART_TOO_LONG:
      return panel_box(f, text_of(34));
    case FTSTART_NO_MEMORY:
      return panel_box(f, text_of(22));
    case FTSTART_STOPPED:
      return;
    case FTSTART_EXEC: {
      char text[400];
      std::snprintf(text, sizeof text, text_of(ft_exec_failure_text(r.start.exec_result)).c_str(), ft_program_for(&p),
                    (int)r.start.exec_result);
      return main_box(f, text);
    }
    case FTSTART_OK:
      break;
  }
  // Reached only after a successful start. It lets drop_step take the next dropped file, while the
  // returns above leave the flag as it was.
  f->drop_busy = false;
  // A greyed Status item means the dialog is open already, so the command is sent only while the
  // item is enabled.
  if (f->show_status && GetMenu(f->main) &&
      !(GetMenuState(GetMenu(f->main), FT_CMD_STATUS, MF_BYCOMMAND) & MF_GRAYED))
    SendMessage(f->main, WM_COMMAND, FT_CMD_STATUS, 0);
  if (p.announce) {
    char text[200];
    std::snprintf(text, sizeof text, text_of(0).c_str(), p.session);
    panel_box(f, text);
  }
}

// ---- the edit fields' Enter ----------------------------------------------------------------------------

WNDPROC g_edit_proc = nullptr;
// Turns the release of Enter in an edit field into a WM_COMMAND with FT_NOTIFY_ENTER for the
// panel. Both fields share one saved procedure, which serves as long as they are of the same
// window class.
LRESULT enter_edit_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_KEYUP && wp == VK_RETURN) {
    SendMessage(GetParent(h), WM_COMMAND, (WPARAM)GetDlgCtrlID(h), MAKELONG(h, FT_NOTIFY_ENTER));
    return 0;
  }
  return CallWindowProc(g_edit_proc, h, msg, wp, lp);
}


// ---- drag between the panes ------------------------------------------------------------------------------
// The list a drag starts from holds the mouse until the button is released: it gets the moves and
// the release, with the position in its own coordinates, and finds the control under it.

WNDPROC g_list_proc = nullptr;

HWND control_at(Front* f, HWND source, LPARAM lp) {
  RECT from;
  GetWindowRect(source, &from);
  // The source list has the mouse captured, so positions left of or above it arrive as negative
  // numbers. Without the cast to SHORT, -5 would be read as 65531.
  int x = from.left + (SHORT)LOWORD(lp), y = from.top + (SHORT)HIWORD(lp);
  for (int id : {ID_PC_LIST, ID_CMS_LIST, ID_CMS_LIST2, ID_DSN_LIST, ID_DSN_LIST2, ID_MEMBER_LIST, ID_MEMBER_LIST2}) {
    HWND h = ctl(f, id);
    // Hidden lists are passed over, since the twin of a visible list still has a rectangle and
    // could be hit first.
    if (!h || !IsWindowVisible(h)) continue;
    RECT r;
    GetWindowRect(h, &r);
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return h;
  }
  return 0;
}

bool is_pc_list(Front* f, HWND h) { return h == ctl(f, ID_PC_LIST); }

// Where a file dragged from this list may be dropped.
bool valid_target(Front* f, HWND source, HWND target) {
  if (!target || target == source) return false;
  const FTPROF& p = f->doc.work;
  // From a host list only the PC list is a target. The tests below apply to files dragged from the
  // PC list.
  if (!is_pc_list(f, source)) return is_pc_list(f, target);
  if (p.method == FT_CICS_DQ || p.host == FT_CICS) return false;
  if (p.host == FT_CMS) return target == ctl(f, visible_list(f, ID_CMS_LIST));
  if (target == ctl(f, visible_list(f, ID_DSN_LIST))) return true;
  // A drop on the member list needs members in it, because compose_host_name builds a member name
  // only when the count is above 0.
  return target == ctl(f, visible_list(f, ID_MEMBER_LIST)) && SendMessage(target, LB_GETCOUNT, 0, 0) > 0;
}

// May be called with no drag under way and then does nothing. A drag is on exactly while
// drag_source is set, so clearing it is what ends the drag.
void stop_drag(Front* f) {
  if (!f->drag_source) return;
  SetCursor(f->drag_before);
  // The capture is released only if the source still holds it; another window may have taken it
  // meanwhile.
  if (GetCapture() == f->drag_source) ReleaseCapture();
  f->drag_source = 0;
  f->drag_cursors[0] = f->drag_cursors[1] = 0;
}

void send_dragged_file(Front* f) {
  set_direction(f, 0);
  // The field is filled first because compose_host_name reads the PC name from there.
  set_field(f, ID_PC_FILE, f->pc.file);
  select_all(f, ID_PC_FILE);
  compose_host_name(f);
  // Posted, so that the message now being handled ends first. The launch then takes the same path
  // as a click on the button, deferral during a listing included.
  PostMessage(f->panel, WM_COMMAND, ID_TRANSFER, MAKELONG(ctl(f, ID_TRANSFER), BN_CLICKED));
}

void receive_dragged_file(Front* f) {
  set_direction(f, 1);
  // The click that began the drag has put the host name into its field, and the PC name is derived
  // from that.
  host_to_pc_name(f);
  PostMessage(f->panel, WM_COMMAND, ID_TRANSFER, MAKELONG(ctl(f, ID_TRANSFER), BN_CLICKED));
}

bool selected_is_file(HWND list) {
  LRESULT sel = SendMessage(list, LB_GETCURSEL, 0, 0);
  if (sel < 0) return false;
  char line[300] = "";
  SendMessage(list, LB_GETTEXT, (WPARAM)sel, (LPARAM)line);
  // Lines that begin with a bracket are directories and drives, which cannot be sent.
  return line[0] && line[0] != '[';
}

LRESULT drag_list_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Front* f = g_front;
  if (!f || !f->panel) return CallWindowProc(g_list_proc, h, msg, wp, lp);
  switch (msg) {
    case WM_LBUTTONDOWN:
      // Each press starts a possible drag, and the list box still gets the message to make its
      // selection. A press while some window holds the mouse starts none.
      if (!f->drag_source && !GetCapture()) {
        SetCapture(h);
        f->drag_source = h;
        f->drag_cursors[0] = LoadCursor(f->res, MAKEINTRESOURCE(500));
        f->drag_cursors[1] = LoadCursor(f->res, MAKEINTRESOURCE(501));
        // SetCursor returns the cursor it replaces. It is called with none to learn the present
        // one, which is put back at once and again when the drag ends.
        f->drag_before = SetCursor(0);
        SetCursor(f->drag_before);
      }
      break;
    case WM_MOUSEMOVE: {
      if (f->drag_source != h) break;
      HWND target = control_at(f, h, lp);
      if (target == h) {
        SetCursor(f->drag_cursors[1]);
        // The list box does not get the moves of a drag, so it cannot change its selection while
        // the mouse passes over it.
        return 0;
      }
      // Tested when the mouse leaves the list, as the selection is made by then. With no file
      // selected there is nothing to carry, and the drag ends.
      bool keep = is_pc_list(f, h) ? selected_is_file(h) : SendMessage(h, LB_GETCURSEL, 0, 0) >= 0;
      if (!keep) {
        stop_drag(f);
        return 0;
      }
      SetCursor(f->drag_cursors[valid_target(f, h, target) ? 1 : 0]);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (f->drag_source != h) break;
      HWND target = control_at(f, h, lp);
      // Decided before stop_drag, which clears the drag's state; the transfer work starts only
      // once capture and cursor are back to normal.
      bool drop = valid_target(f, h, target);
      stop_drag(f);
      if (!drop) return 0;
      if (is_pc_list(f, h)) {
        // With the name emptied, "REPORT.TXT" becomes a data set of its own, "REPORT.TEXT".
        // Dropped on the member list the name stays, and compose_host_name makes a member of that
        // data set.
        if (target == ctl(f, visible_list(f, ID_DSN_LIST))) ftset(f->doc.work.host_file, "");  // a new data set name
        send_dragged_file(f);
      } else {
        receive_dragged_file(f);
      }
      return 0;
    }
    case WM_KEYDOWN:
      // Any key pressed during a drag gives it up, and the key then goes on to the list box.
      if (f->drag_source) {
        stop_drag(f);
        update_title(f);
      }
      break;
    case WM_KEYUP:
      if (wp == VK_RETURN) {
        SendMessage(f->panel, WM_COMMAND, (WPARAM)GetDlgCtrlID(h), MAKELONG(h, FT_NOTIFY_ENTER));
        return 0;
      }
      break;
  }
  return CallWindowProc(g_list_proc, h, msg, wp, lp);
}

// ---- the dialog procedure ------------------------------------------------------------------------------

BOOL on_command(Front* f, int id, int code) {
  FTPROF& p = f->doc.work;
  switch (id) {
    case ID_PC_RESET:
      set_field(f, ID_PC_FILE, "*.*");
      // The reset goes the same way as a typed "*.*" with Enter, so resolving and listing are done
      // by pc_field_entered.
      PostMessage(f->panel, WM_COMMAND, ID_PC_FILE, MAKELONG(ctl(f, ID_PC_FILE), FT_NOTIFY_ENTER));
      return TRUE;
    case ID_PC_FILE:
      if (code == FT_NOTIFY_ENTER) pc_field_entered(f);
      return TRUE;
    case ID_PC_LIST:
      if (code == LBN_SELCHANGE || code == LBN_DBLCLK || code == FT_NOTIFY_ENTER) pc_list_command(f, code);
      return TRUE;
    case ID_HOST_RESET:
      ftset(p.host_file, "* *");
      set_field(f, ID_HOST_FILE, "* *");
      select_all(f, ID_HOST_FILE);
      update_title(f);
      return TRUE;
    case ID_HOST_FILE:
      if (code == FT_NOTIFY_ENTER) host_field_entered(f);
      return TRUE;
    case ID_CMS_LIST:
    case ID_CMS_LIST2:
      if (code == LBN_SELCHANGE || code == LBN_DBLCLK || code == FT_NOTIFY_ENTER) cms_list_command(f, id);
      return TRUE;
    case ID_DSN_LIST:
    case ID_DSN_LIST2:
      if ((code == LBN_SELCHANGE || code == LBN_DBLCLK || code == FT_NOTIFY_ENTER) &&
          !defer_listing(f, f->panel, WM_COMMAND, (WPARAM)id, MAKELONG(ctl(f, id), code)))
        dsn_list_command(f, id, code);
      return TRUE;
    case ID_MEMBER_LIST:
    case ID_MEMBER_LIST2:
      if (code == LBN_SELCHANGE || code == LBN_DBLCLK || code == FT_NOTIFY_ENTER) member_list_command(f, id);
      return TRUE;
    case ID_TYPE:
      if (code == CBN_SELCHANGE) {
        LRESULT row = SendDlgItemMessage(f->panel, ID_TYPE, CB_GETCURSEL, 0, 0);
        // The row already in force is not selected again, as that could put its defaults over
        // changed options.
        if (row >= 0 && row != p.type_row) select_file_type(f, (int)row);
        update_title(f);
      }
      return TRUE;
    case ID_SEND_TYPE:
      if (code == CBN_SELCHANGE) send_type_changed(f);
      return TRUE;
    case ID_TRANSFER:
      // While a listing runs the launch is put off, and the same command comes back once the
      // listing has stopped.
      if (!defer_listing(f, f->panel, WM_COMMAND, (WPARAM)id, MAKELONG(ctl(f, id), code))) launch(f);
      return TRUE;
    case ID_CLOSE:
      PostMessage(f->main, WM_CLOSE, 0, 0);
      return TRUE;
    case ID_HELP: {
      static const DWORD contexts[4][3] = {{3000, 3005, 3010}, {3020, 3025, 3025}, {3030, 3035, 3035}, {3040, 3040, 3040}};
      // The mask and the host test keep both indexes inside the 4 by 3 table whatever the profile
      // holds.
      WinHelp(f->panel, "qtran.hlp", HELP_CONTEXT, contexts[p.method & 3][p.host < 3 ? p.host : 0]);
      return TRUE;
    }
    case ID_MORE:
      f->more_state = !f->more_state;
      layout_primary_panel(f);
      return TRUE;
    case ID_DIRECTION:
      set_direction(f, p.direction ? 0 : 1);
      if (p.method == FT_INDFILE) {
        enable_menu_item(f, FT_CMD_HOST_DATA, p.direction == 0);
        toolbar_enable(f, 2011, p.direction == 0);
      } else if (p.method == FT_TLVNS) {
        // The list of send types depends on the direction, so it is filled again after the change;
        // this also resets the send type for receiving.
        fill_send_type_combo(f, true);
      } else if (p.method == FT_CICS_DQ) {
        return TRUE;
      }
      update_title(f);
      return TRUE;
    case ID_SESSION:
      // The same letter chosen again is handled at once; another waits until a running list stops.
      if (code == CBN_SELCHANGE &&
          (selected_session(f) == f->doc.work.session ||
           !defer_listing(f, f->panel, WM_COMMAND, (WPARAM)id, MAKELONG(ctl(f, id), code))))
        session_changed(f);
      return TRUE;
    case ID_LIST:
    case ID_NEXT:
    case ID_CANCEL_LIST:
      // The button only records the request. The button's own id is the value that the listing
      // looks for.
      f->host_list.pending = id;
      PostMessage(f->panel, WM_NULL, 0, 0);  // the message loop's idle steps take it from here
      return TRUE;
  }
  return FALSE;
}

// A shell drop: no further drops until its files are taken, one per handled message.
void on_drop(Front* f, HGLOBAL drop) {
  // One drop is handled at a time; a further one is released unread.
  if (f->drop) return DragFinish(drop);
  DragAcceptFiles(f->panel, FALSE);
  if (f->main) DragAcceptFiles(f->main, FALSE);
  f->drop = drop;
  // The index 0xFFFF asks for the number of files instead of a name.
  f->drop_count = DragQueryFile(drop, 0xFFFF, nullptr, 0);
  f->drop_next = 0;
  f->drop_busy = false;
}

// The next dropped file becomes the PC file and is sent; after the last, drops are taken again.
// A launch that stops leaves the busy flag, so the rest waits for a launch that succeeds.
void drop_step(Front* f) {
  // Called after each message the panel handles, so it must return quickly when there is nothing
  // to do. It waits while a host listing has work left, since a launch would then be deferred.
  if (!f->drop || !f->panel || host_list_idle_work(f)) return;
  if (f->drop_next >= f->drop_count) {
    DragFinish(f->drop);
    f->drop = 0;
    f->drop_count = f->drop_next = 0;
    f->drop_busy = false;
    DragAcceptFiles(f->panel, TRUE);
    if (f->main) DragAcceptFiles(f->main, TRUE);
    return;
  }
  if (f->drop_busy) return;
  // Set before the file is sent. Transfer is only posted, so messages handled in between come here
  // again and must not take the next file. A successful launch clears the flag.
  f->drop_busy = true;
  char path[130] = "";
  DragQueryFile(f->drop, f->drop_next++, path, sizeof path);
  bool file_changed = false, list_changed = false;
  if (ft_resolve_pc_path(&f->pc, path, &kPathOps, &file_changed, &list_changed) < 0) return;
  ftset(f->doc.work.pc_dir, f->pc.dir);
  ftset(f->doc.work.pc_file, f->pc.file);
  set_field(f, ID_PC_DIR, f->pc.dir);
  // The list is filled directly here, without post_pc_file_spec, so the directory field and the
  // record of the last listing are brought up to date by hand.
  f->pc.last_list = f->pc.dir + f->pc.pattern;
  fill_pc_file_list(f, f->pc.dir, f->pc.pattern);
  send_dragged_file(f);
}

BOOL panel_messages(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  Front* f = g_front;
  if (!f) return FALSE;
  switch (msg) {
    case WM_DROPFILES:
      on_drop(f, (HGLOBAL)wp);
      return TRUE;
    case WM_INITDIALOG: {
      // Set first, because the helpers below find their controls through f->panel and
      // post_pc_file_spec sends its message there.
      f->panel = dlg;
      DragAcceptFiles(dlg, TRUE);
      set_fixed_font(f);
      for (int id : {ID_PC_FILE, ID_HOST_FILE}) {
        HWND edit = GetDlgItem(dlg, id);
        WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowPtr(edit, GWL_WNDPROC, (LPARAM)enter_edit_proc));
        // The test keeps the saved procedure from becoming the new one itself, which would make it
        // call itself without end.
        if (old != enter_edit_proc) g_edit_proc = old;
      }
      SendDlgItemMessage(dlg, ID_HOST_FILE, EM_LIMITTEXT, 56, 0);
      for (int id : {ID_PC_LIST, ID_CMS_LIST, ID_CMS_LIST2, ID_DSN_LIST, ID_DSN_LIST2, ID_MEMBER_LIST, ID_MEMBER_LIST2}) {
        HWND list = GetDlgItem(dlg, id);
        WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowPtr(list, GWL_WNDPROC, (LPARAM)drag_list_proc));
        if (old != drag_list_proc) g_list_proc = old;
      }
      ftprof_reset(&f->doc.work, &f->env);
      // The saved copy equals the working profile from the start, so a fresh panel has no changes.
      f->doc.saved = f->doc.work;
      f->tip_shown = false;
      layout_primary_panel(f);
      f->pc.dir = std::string(ftext(f->doc.work.pc_dir));
      // The directory is kept with a trailing backslash, because directory and file are joined
      // without adding one.
      if (f->pc.dir.empty() || f->pc.dir.back() != '\\') f->pc.dir += '\\';
      f->pc.file = std::string(ftext(f->doc.work.pc_file));
      f->pc.pattern = "*.*";
      for (int id : {ID_PC_RESET, ID_HOST_RESET}) set_field(f, id, text_of(20502));
      set_field(f, ID_PC_HEADING, text_of(21011));
      // Both flags are set so that fields, title and file list are filled for the first time
      // through the usual path.
      post_pc_file_spec(f, true, true);
      set_direction(f, f->direction_arg >= 0 ? f->direction_arg : f->doc.work.direction);
      fill_session_combo(f);
      SetFocus(GetDlgItem(dlg, ID_PC_FILE));
      // FALSE keeps the dialog manager from moving the focus that was just set.
      return FALSE;
    }
    case WM_COMMAND:
      return on_command(f, (int)wp, HIWORD(lp));
    case FT_MSG_PC_SPEC:
      on_pc_spec(f, (HGLOBAL)lp);
      return TRUE;
    case FT_MSG_TIP:
      // More than one of these messages can be waiting, as each layout before the tip is shown
      // posts one. The later ones find the flag set.
      if (!f->tip_shown) show_tip(f);
      return TRUE;
    case FT_MSG_AFTER_LOAD: {
      std::string dir(ftext(f->doc.saved.pc_dir));
      // Without the backslash "C:\DATA" and "A.TXT" would join to "C:\DATAA.TXT". An empty
      // directory stays empty, so the file is resolved alone.
      if (!dir.empty() && dir.back() != '\\') dir += '\\';
      bool file_changed = false, list_changed = false;
      if (ft_resolve_pc_path(&f->pc, dir + std::string(ftext(f->doc.saved.pc_file)), &kPathOps, &file_changed,
                             &list_changed) == 0 &&
          (file_changed || list_changed))
        post_pc_file_spec(f, file_changed, list_changed);
      set_field(f, ID_HOST_FILE, std::string(ftext(f->doc.work.host_file)));
      update_title(f);
      SetFocus(GetDlgItem(dlg, ID_PC_FILE));
      return TRUE;
    }
    case WM_DRAWITEM:
      return draw_owner_button(f, reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
    case WM_CLOSE:
      // The window goes first, as its controls may still use the font. f->panel is cleared
      // afterwards, which tells the functions for the main window that there is no panel.
      DestroyWindow(dlg);
      f->panel = 0;
      if (f->fixed_font) DeleteObject(f->fixed_font);
      f->fixed_font = 0;
      return TRUE;
  }
  return FALSE;
}

BOOL panel_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  BOOL r = panel_messages(dlg, msg, wp, lp);
  // A message such as WM_CLOSE can have ended the panel, so the handle is compared again before a
  // dropped file is taken.
  if (g_front && g_front->panel == dlg) drop_step(g_front);
  return r;
}

}  // namespace

// ---- for the main window ---------------------------------------------------------------------------------

int init_session_list(Front* f) {
  HubReportProc report = f->hub.report;
  // The hub's own reporting is off during registration, so that a failure is told once, by the box
  // below. It is put back before the result is looked at.
  f->hub.report = nullptr;
  int failed = shub_register(&f->hub);
  f->hub.report = report;
  if (failed) return show_error_box(f, text_of(20)), 0;
  SHUBRESULT* r = CIQUERYSESSIONS(f->hub.client, "*");
  if (!r || r->rc != 0) return show_error_box(f, text_of(21)), 0;
  const BYTE* recs = reinterpret_cast<const BYTE*>(r->p.sessions);
  // The records are copied, because the hub's list is freed below while the panel reads sessions
  // for as long as it runs.
  f->sessions.assign(recs, recs + (size_t)r->q.count * SHUBSESS_SIZE);
  // With several active sessions the last one in the list becomes the default; with none, the
  // letter in env stays.
  for (size_t i = 0; i < session_count(f); ++i)
    if (rec_word(session_rec(f, i), SHUBSESS_ACTIVE)) f->env.session = (char)session_rec(f, i)[SHUBSESS_LETTER];
  if (r->p.sessions) {
    SHUBRESULT* freed = CIFREESESSIONLIST(r->p.sessions);
    if (!freed || freed->rc != 0) return show_error_box(f, text_of(24)), 0;
  }
  query_session_info(f, f->env.session);
  return 1;
}

// Asks the hub each time instead of reading f->sessions, which holds the state at start. A letter
// that is not in the answer counts as inactive, as does a failed query.
bool is_session_active(Front* f, char letter) {
  SHUBRESULT* r = CIQUERYSESSIONS(f->hub.client, "*");
  if (!r || r->rc != 0) return show_error_box(f, text_of(21)), false;
  bool active = false;
  const BYTE* recs = reinterpret_cast<const BYTE*>(r->p.sessions);
  for (WORD i = 0; recs && i < r->q.count; ++i) {
    const BYTE* rec = recs + (size_t)i * SHUBSESS_SIZE;
    if (rec[SHUBSESS_LETTER] == (BYTE)letter) active = rec_word(rec, SHUBSESS_ACTIVE) != 0;
  }
  if (r->p.sessions) CIFREESESSIONLIST(r->p.sessions);
  return active;
}

HWND create_panel(Front* f) { return CreateDialog(f->res, "PRIMARY", f->main, panel_proc); }

// Any direction but 0 is stored as 1, so the label text is 20500 for sending or 20501 for
// receiving. It may be called before the panel exists and then changes only the profile.
void set_direction(Front* f, int direction) {
  f->doc.work.direction = (uint16_t)(direction ? 1 : 0);
  if (f->panel) {
    set_field(f, ID_DIRECTION_LABEL, text_of(20500 + f->doc.work.direction));
    InvalidateRect(ctl(f, ID_DIRECTION), nullptr, TRUE);
  }
}

void apply_profile_session(Front* f) {
  // A direction given in direction_arg wins over the one in the profile.
  if (f->direction_arg >= 0) f->doc.work.direction = (uint16_t)f->direction_arg;
  set_direction(f, f->doc.work.direction);
  fill_session_combo(f);
  query_session_info(f, f->doc.work.session);
  if (f->panel && IsWindowVisible(ctl(f, ID_TYPE))) {
    bool apply = f->apply_type_row;
    // Off for this one call, so that the row is selected without its defaults replacing the
    // options of the loaded profile. The former value is put back, not simply true, since the
    // caller may have turned it off itself.
    f->apply_type_row = false;
    select_file_type(f, f->doc.work.type_row);
    f->apply_type_row = apply;
  }
  apply_transfer_mode(f);
}

bool defer_while_listing(Front* f, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return defer_listing(f, hwnd, msg, wp, lp);
}

void end_drag(Front* f) { stop_drag(f); }

void host_list_idle(Front* f) {
  if (!f->panel) return;
  FtHostList& m = f->host_list;
  m.profile = &f->doc.work;
  // Nothing is running and nothing has been asked for. Returning here keeps the idle call cheap
  // and leaves the lists untouched.
  if (m.state == 1 && !m.pending && !m.member_request && !m.deferred) return;
  ft_host_list_idle(&m, list_ops(f));
  // A Cancel that found no list running has nothing left to stop.
  if (m.state == 1 && m.pending == FT_LIST_PENDING_CANCEL && !m.deferred) m.pending = 0;
  // The next step follows at the next turn of the message loop, which this message makes.
  if (host_list_idle_work(f)) PostMessage(f->panel, WM_NULL, 0, 0);
  // The lines found so far are shown after each step, so the list grows while the listing runs.
  if (m.tso) {
    show_list_lines(f, ID_DSN_LIST, m.datasets);
    show_list_lines(f, ID_MEMBER_LIST, m.members);
  } else {
    show_list_lines(f, ID_CMS_LIST, m.cms);
  }
}

bool host_list_idle_work(Front* f) {
  const FtHostList& m = f->host_list;
  // State 7 waits for the user's Next or Cancel.
  return f->panel && ((m.state != 1 && m.state != 7) || m.pending || m.member_request || m.deferred);
}

void refresh_host_lists(Front* f) {
  if (f->panel) layout_primary_panel(f);
}

// Sent, not posted, so fields and title show the loaded profile when this returns.
void panel_after_load(Front* f) {
  if (f->panel) SendMessage(f->panel, FT_MSG_AFTER_LOAD, 0, 0);
}

bool apply_transfer_mode(Front* f) {
  FTPROF& p = f->doc.work;
  set_direction(f, p.direction);
  // Refuses values outside the known range before p.host is used as an index into popups below.
  if (p.method > FT_CICS_DQ || p.host > FT_CICS) return false;
  if ((p.method == FT_LINK || p.method == FT_TLVNS) && p.host == FT_CICS) {
    main_box(f, text_of(29));
    return false;
  }
  static const char* const popups[] = {"INDCMS", "INDTSO", "INDCICS"};
  const char* popup = p.method == FT_CICS_DQ ? "XFRCOM" : popups[p.host];
  HMENU bar = GetMenu(f->main);
  if (HMENU loaded = LoadMenu(f->res, popup)) {
    HMENU sub = GetSubMenu(loaded, 0);
    // The popup is detached before its parent is destroyed, because DestroyMenu destroys the
    // submenus still attached as well.
    RemoveMenu(loaded, 0, MF_BYPOSITION);
    DestroyMenu(loaded);
    if (sub && f->national_mode) {
      std::string item = ft_national_dollar("&IND$FILE", f->national_mode);
      ModifyMenu(sub, CMD_METHOD, MF_BYCOMMAND | MF_STRING, CMD_METHOD, item.c_str());
    }
    if (sub && f->product_family) DeleteMenu(sub, CMD_METHOD + 1, MF_BYCOMMAND);
    if (bar && sub) {
      // The popup at position 1 changes with the host and method, so the old one is deleted and
      // the new one inserted in its place. Once inserted it belongs to the menu bar.
      DeleteMenu(bar, 1, MF_BYPOSITION);
      InsertMenu(bar, 1, MF_BYPOSITION | MF_POPUP, (UINT)(uintptr_t)sub, text_of(20486).c_str());
      DrawMenuBar(f->main);
    }
  }
  bool cms_tso = p.host == FT_CMS || p.host == FT_TSO;
  if (f->panel) {
    // This comes before the menu and toolbar states below are worked out, since filling the combos
    // can change the profile: the send type goes to 0 when receiving.
    fill_file_type_combo(f, p.method == FT_LINK ? p.host : -1);
    fill_send_type_combo(f, p.method == FT_TLVNS && cms_tso);
    set_field(f, ID_HOST_LABEL, text_of(p.host == FT_CMS ? 20483 : p.host == FT_TSO ? 20485 : 20484));
    enable_primary_controls(f, p.method != FT_CICS_DQ);
    show_host_lists(f, p.method == FT_CICS_DQ || p.host == FT_CICS ? 2 : p.host == FT_TSO ? 1 : 0);
  }
  // These flags repeat the tests of send_type_changed with the conditions of method and host
  // added, so they must be worked out after that function has run.
  bool tso_printer = p.method == FT_TLVNS && p.host == FT_TSO && p.send_type == 1;
  bool ind_receive_plain = p.method == FT_INDFILE && p.direction != 0 && p.type_row <= 1;
  bool host_data = !tso_printer && !ind_receive_plain && p.host != FT_CICS && p.method != FT_CICS_DQ;
  enable_menu_item(f, FT_CMD_HOST_DATA, host_data);
  bool cics_offered = !(p.method == FT_LINK || p.method == FT_TLVNS);
  enable_menu_item(f, CMD_HOST + 2, cics_offered);
  // The button numbers follow the profile's values: method 0 presses 2006 and host 0 presses 2003.
  toolbar_press(f, (WORD)(2006 + p.method));
  toolbar_press(f, (WORD)(2003 + p.host));
  for (WORD b = 2007; b <= 2009; ++b) toolbar_enable(f, b, true);
  toolbar_enable(f, 2005, cics_offered);
  if (f->toolbar) {
    // The toolbar offers DQ/CICS only with CICS, and CICS only with IND$FILE and DQ/CICS.
    bool cics = p.host == FT_CICS;
    toolbar_enable(f, 2007, !cics);
    toolbar_enable(f, 2008, !cics);
    toolbar_enable(f, 2009, cics);
    toolbar_enable(f, 2010, !(cics && p.method == FT_CICS_DQ));
    toolbar_enable(f, 2011, host_data);
    if ((cics && (p.method == FT_LINK || p.method == FT_TLVNS)) || (!cics && p.method == FT_CICS_DQ)) {
      // DQ/CICS without CICS falls back to the first method. The command is posted, so it is
      // handled after this pass has finished and runs from a settled state.
      toolbar_press(f, 2006);
      PostMessage(f->main, WM_COMMAND, CMD_METHOD, 0);
    }
  }
  if (HMENU m = GetMenu(f->main)) {
    // Each item is set or cleared in turn, so exactly the chosen method is ticked, and the host
    // below likewise.
    for (int i = 0; i < 4; ++i)
      CheckMenuItem(m, CMD_METHOD + i, MF_BYCOMMAND | (i == p.method ? MF_CHECKED : MF_UNCHECKED));
    for (int i = 0; i < 3; ++i)
      CheckMenuItem(m, CMD_HOST + i, MF_BYCOMMAND | (i == p.host ? MF_CHECKED : MF_UNCHECKED));
  }
  update_title(f);
  return true;
}

}  // namespace qtranfe
