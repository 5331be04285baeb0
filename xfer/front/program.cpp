// QTRAN, the front end program: one instance, its main window with the menu and the PRIMARY
// panel, the command line, the profile named on it or the default one, the settings of section
// "File Transfer", the QTRAN_ACTIVE exchange and the message loop.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ctl3d/ctl3d.h"
#include "gdi/gdi.h"
#include "shell/shell.h"
#include "win16/desktop.h"
#include "win16/windows.h"
#include "xfer/front/front.h"
#include "xfer/front/listdlg.h"
#include "xfer/front/params.h"
#include "xfer/queue/qtranlib.h"
#include "xfer/queue/qtranr.h"
#include "zurtool/zurtool.h"
#include "zurutils/zurutils.h"

// Starts the front end, runs its message loop and releases everything at the end. qtran_main
// builds one Front on its stack and publishes it through g_front, because the window procedure,
// the timer callback and the save name chooser receive no pointer to it. Commands from menu,
// accelerators and toolbar meet in on_command, which changes the profile in f->doc and then has
// panel, title and menu follow. The check marks of the menu hold the current option flags, so the
// settings must be written while the main window still exists. Start-up steps depend on each
// other: the text module comes first, the window before menu and toolbar, and the settings before
// the check marks.
extern const ModuleResources kQtranResources;  // icon.cpp

namespace qtranfe {

// Set once QTRANR.DLL is loaded and cleared as the last step of end_run; it points into
// qtran_main's stack frame, so nothing may use it after that.
Front* g_front = nullptr;

// The loaded module's string wins; qtranr_text serves when there is no Front, no module or no such
// string. The buffer cuts a text at 255 characters.
std::string text_of(int id) {
  char buf[256] = "";
  if (g_front && g_front->res && LoadString(g_front->res, (UINT)id, buf, sizeof buf) > 0) return buf;
  return qtranr_text(id);
}

// The text itself is the printf format and gets exactly one string argument, so a text used here
// may hold one %s and no other conversion that takes an argument. The result is cut at 599
// characters.
std::string format_text(int id, const std::string& arg) {
  char out[600];
  std::snprintf(out, sizeof out, text_of(id).c_str(), arg.c_str());
  return out;
}

void show_error_box(Front* f, const std::string& text) {
  MessageBox(f->main, text.c_str(), "qtran", MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
}

void update_title(Front* f) {
  if (!f->main) return;
  char caption[64] = "";
  GETYKDCAPTION(caption, sizeof caption);
  std::string prefix = format_text(20481, caption);
  // ftprof_modified takes pointers; handing it copies keeps the document's own two profiles out of
  // its reach.
  FTPROF w = f->doc.work, s = f->doc.saved;
  std::string title = ft_main_title(prefix, IsIconic(f->main), f->doc.name, text_of(20482), ftprof_modified(&w, &s),
                                    f->doc.work.session, f->doc.work.method, f->doc.work.host, f->national_mode);
  SetWindowText(f->main, title.c_str());
}

// Without a toolbar this does nothing, so callers need not ask whether one was created.
void toolbar_enable(Front* f, WORD button, bool on) {
  if (f->toolbar) ZTENABLEBUTTON(f->toolbar, button, on);
}
void toolbar_press(Front* f, WORD button) {
  if (f->toolbar) ZTPRESSBUTTON(f->toolbar, button, TRUE);
}

}  // namespace qtranfe

namespace {

using namespace qtranfe;

const char* const kClass = "qtran";
const char* const kSection = "File Transfer";

std::string ini_file() {
  char ini[129] = "";
  GETYKDINIFILENAME(ini, sizeof ini);
  return ini;
}

// ---- menu items --------------------------------------------------------------------------------

HMENU menu_of(Front* f) { return GetMenu(f->main); }
// Reads the state from the menu itself, so the main window and its menu must still exist.
bool item_checked(Front* f, UINT id) { return (GetMenuState(menu_of(f), id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
void check_item(Front* f, UINT id, bool on) { CheckMenuItem(menu_of(f), id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); }
void enable_item(Front* f, UINT id, bool on) { EnableMenuItem(menu_of(f), id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); }

// One row ties a menu item to its ini key, its default and the Front field it sets. A new option
// of this kind needs a row here and a case in on_command.
struct Flag {
  UINT item;
  const char* key;
  int def;
  bool Front::*value;  // null: PromptToSave, kept by the document
};
const Flag kFlags[] = {
    {CMD_PROMPT_TO_SAVE, "PromptToSave", 1, nullptr},
    {CMD_DEFAULT_PROFILE, "DefaultProfile", 0, &Front::default_profile},
    {CMD_SHOW_STATUS, "ShowStatus", 1, &Front::show_status},
    {CMD_SHOW_TIP, "ShowTip", 1, &Front::show_tip},
    {CMD_TOOLBAR_HINTS, "PlumBarHelp", 1, &Front::toolbar_hints},
};

// Fills only the fields; qtran_main sets the check marks from them later. A key absent from the
// ini file takes the default of its row.
void read_settings(Front* f) {
  std::string ini = ini_file();
  for (const Flag& fl : kFlags) {
    bool on = GetPrivateProfileInt(kSection, fl.key, fl.def, ini.c_str()) != 0;
    if (fl.value) f->*fl.value = on;
    else f->doc.prompt_to_save = on;
  }
  f->more_state = GetPrivateProfileInt(kSection, "MoreState", 1, ini.c_str()) != 0;
  char last[129] = "";
  GetPrivateProfileString(kSection, "FtProfile", "", last, sizeof last, ini.c_str());
  f->doc.last_name = last;
  ft_read_list_settings(&f->host_list);
}

// Takes the flags from the check marks and not from the fields, which is why close_main calls it
// before the window is destroyed.
void write_settings(Front* f) {
  std::string ini = ini_file();
  WritePrivateProfileString(kSection, "FtProfile", f->doc.last_name.c_str(), ini.c_str());
  const FtHostList& m = f->host_list;
  struct Text {
    const char* key;
    std::string value;
  } texts[] = {
      {"CMSFileListCmd", m.cms_command}, {"CMSFirstPageIdent", m.set.cms_ident},
      {"CMSIdentStartRow", std::to_string(m.set.cms_ident_row)}, {"CMSIdentStartCol", std::to_string(m.set.cms_ident_col)},
      {"CMSFirstRow", std::to_string(m.set.cms_first_row)}, {"CMSLastRow", std::to_string(m.set.cms_last_row)},
      {"CMSDefPageRange", std::to_string(m.set.cms_def_range)}, {"TSOFileListCmd", m.tso_command},
      {"TSOMemberCmd", m.member_command}, {"TSOFirstRow", std::to_string(m.set.tso_first_row)},
      {"TSODefFirstRow", std::to_string(m.set.tso_def_first_row)},
  };
  for (const Text& t : texts) WritePrivateProfileString(kSection, t.key, t.value.c_str(), ini.c_str());
  for (const Flag& fl : kFlags) WritePrivateProfileString(kSection, fl.key, item_checked(f, fl.item) ? "1" : "0", ini.c_str());
  WritePrivateProfileString(kSection, "MoreState", f->more_state ? "1" : "0", ini.c_str());
}

// ---- profiles ------------------------------------------------------------------------------------

// Makes the data path current for the file dialogs.
void use_data_path(Front* f) {
  char path[129] = "";
  if (f->product_family) {
    char app[64] = "";
    GETYKDAPPNAME(app);
    GetProfileString(app, "DataPath", "", path, sizeof path);
  } else {
    GETFILEPATH("", "", path, sizeof path, 0);
  }
  std::string p = path;
  for (char& ch : p) ch = (char)std::toupper((unsigned char)ch);
  // With no path configured, the current drive and directory stay as they are.
  if (p.empty()) return;
  // The trailing backslash goes, except at a root: "C:\DATA\" becomes "C:\DATA", but "C:\" has
  // only three characters and keeps it, since "C:" alone means the drive's current directory.
  if (p.size() > 3 && p.back() == '\\') p.pop_back();
  // DOS keeps a current directory per drive and changing it does not switch drives, so the drive
  // is selected separately; 'C' gives 2.
  if (p.size() >= 2 && p[1] == ':') dos_set_drive(p[0] - 'A');
  dos_chdir(p.c_str());
}

// The drive counts from 0 for A. The directory is held without drive and leading backslash, which
// restore_dir puts in front again.
struct SavedDir {
  int drive;
  char dir[101];
};
SavedDir remember_dir() {
  SavedDir s{dos_get_drive(), ""};
  dos_getcwd(0, s.dir, sizeof s.dir);
  return s;
}
// Drive 2 with "WORK" becomes "C:\WORK"; an empty directory gives the root "C:\".
void restore_dir(const SavedDir& s) {
  dos_set_drive(s.drive);
  std::string d = std::string(1, (char)('A' + s.drive)) + ":\\" + s.dir;
  dos_chdir(d.c_str());
}

// Serves both as the document's choose_name callback and for command_save. The callback's
// parameters carry no Front, hence g_front. The previous drive and directory come back whether the
// user confirms or cancels, and *path is written only on a confirmed choice.
bool choose_save_name(FtDocument* d, std::string* path) {
  Front* f = g_front;
  SavedDir here = remember_dir();
  use_data_path(f);
  char work[260] = "";
  OFSTRUCT of{};
  ftset(of.szPathName, d->name);
  int ok = FILESAVEASDIALOGBOX(f->main, text_of(20489).c_str(), text_of(20496).c_str(), ".ft", d->last_name.c_str(),
                               work, &of, "qtran.hlp", 1100);
  restore_dir(here);
  if (!ok) return false;
  *path = of.szPathName;
  return true;
}

// Save needs a file name to write to, so an untitled profile greys the item.
void after_profile_change(Front* f) {
  enable_item(f, CMD_SAVE, !f->doc.name.empty());
  update_title(f);
}

void after_load(Front* f) {
  after_profile_change(f);
  // The flag is down while the loaded profile is applied, so that the file type's defaults do not
  // replace the values just read. It goes up again for later changes of method or host.
  f->apply_type_row = false;
  apply_profile_session(f);
  f->apply_type_row = true;
  enable_item(f, CMD_HOST_LIST_SETTINGS, f->doc.work.host != FT_CICS);
  panel_after_load(f);
}

// The question about unsaved changes comes before the file dialog, and Cancel there ends the
// command with the document untouched.
void command_open(Front* f) {
  if (ft_doc_query_save(&f->doc, f->main) == IDCANCEL) return;
  SavedDir here = remember_dir();
  use_data_path(f);
  char work[260] = "";
  OFSTRUCT of{};
  ftset(of.szPathName, f->doc.name);
  int ok = FILEOPENDIALOGBOX(f->main, text_of(20487).c_str(), text_of(20488).c_str(), ".ft", f->doc.last_name.c_str(),
                             1, work, &of, "qtran.hlp", 1000);
  restore_dir(here);
  if (!ok) return;
  bool prompt = f->doc.prompt_to_save;
  f->doc.prompt_to_save = false;  // asked already
  bool loaded = ft_doc_open(&f->doc, f->panel ? f->panel : f->main, of.szPathName);
  // The user's own setting must return on success and failure alike, or prompting would stay off
  // for the rest of the run.
  f->doc.prompt_to_save = prompt;
  if (loaded) after_load(f);
  else after_profile_change(f);
}

void command_save(Front* f, bool as) {
  // Save As starts with needs_name set and skips ft_doc_save. A plain Save can have it set by
  // ft_doc_save and then goes through the same name dialog; cancelling that dialog writes no file
  // here.
  bool needs_name = as;
  bool saved = !as && ft_doc_save(&f->doc, f->main, &needs_name);
  if (needs_name) {
    std::string path;
    if (choose_save_name(&f->doc, &path)) saved = ft_doc_save_as(&f->doc, f->main, path);
  }
  (void)saved;
  after_profile_change(f);
}

// Unlike after_load this does not lower apply_type_row, so a new profile can still receive the
// file type's defaults. A false result from ft_doc_new leaves panel and title alone.
void command_new(Front* f) {
  if (!ft_doc_new(&f->doc, f->main, &f->env)) return;
  after_profile_change(f);
  apply_profile_session(f);
  panel_after_load(f);
}

// 1 loaded, 0 go on without it, -1 end the program.
int open_profile_arg(Front* f, const std::string& arg) {
  std::string name = ft_profile_arg_name(arg);
  char path[129] = "";
  // A profile that is not found is the user's choice: OK goes on without it, Cancel ends the
  // program.
  if (!GETFILEPATH(name.c_str(), "", path, sizeof path, 0))
    return MessageBox(f->main, format_text(18, name).c_str(), "qtran", MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL ? -1 : 0;
  // A file that is found but cannot be loaded ends the program. The load result doubles as the id
  // of the message text, so FtLoad values and text numbers must stay in step.
  FtLoad r = ft_read_profile_file(path, &f->doc.work, &f->doc.saved);
  if (r != FTLOAD_OK) {
    MessageBox(f->main, format_text(r, path).c_str(), "qtran", MB_OK | MB_ICONSTOP);
    return -1;
  }
  // The document takes the name only after a successful read.
  f->doc.name = path;
  f->doc.last_name = path;
  return 1;
}

bool open_start_profile(Front* f) {
  std::string last = f->doc.last_name;
  // A remembered name other than default.ft counts only while the DefaultProfile option is on.
  // With the option off, "C:\MY.FT" is dropped and the program starts without a profile; with it
  // on, that file is loaded, and DEFAULT.FT if no name was remembered.
  if (!last.empty() && strcasecmp(last.c_str(), "default.ft") != 0 && !f->default_profile) last.clear();
  if (last.empty() && f->default_profile) last = "DEFAULT.FT";
  if (last.empty()) return false;
  char path[129] = "";
  if (!GETFILEPATH(last.c_str(), "", path, sizeof path, 0) ||
      ft_read_profile_file(path, &f->doc.work, &f->doc.saved) != FTLOAD_OK) {
    // Forgetting the name keeps write_settings from storing a profile that could not be loaded.
    f->doc.last_name.clear();
    return false;
  }
  f->doc.name = path;
  f->doc.last_name = path;
  // The default profile shows as untitled.
  if (f->doc.last_name.find("DEFAULT.FT") != std::string::npos) f->doc.last_name.clear();
  if (f->doc.name.find("DEFAULT.FT") != std::string::npos) f->doc.name.clear();
  return true;
}

// ---- transfer mode -------------------------------------------------------------------------------

void change_mode(Front* f, int method, int host) {
  // A reference, so the new values are already in the working profile when apply_transfer_mode
  // reads it. A negative method or host means that half stays as it is.
  FTPROF& p = f->doc.work;
  uint16_t old_method = p.method, old_host = p.host;
  if (method >= 0) p.method = (uint16_t)method;
  if (host >= 0) p.host = (uint16_t)host;
  // The file type's defaults come in with a new method or host; the same choice again, or the
  // old one put back after a refusal, keeps what the user set meanwhile.
  f->apply_type_row = p.method != old_method || p.host != old_host;
  if (!apply_transfer_mode(f)) {
    // After a refusal the old pair goes back and is applied again, so that the panel matches the
    // profile once more.
    p.method = old_method;
    p.host = old_host;
    f->apply_type_row = false;
    apply_transfer_mode(f);
  }
  f->apply_type_row = true;
  // Reads the host after a possible step back: a refused change to CICS leaves the item enabled.
  enable_item(f, CMD_HOST_LIST_SETTINGS, p.host != FT_CICS);
}

void run_param_dialog(Front* f, int command) {
  // The env lives on this stack frame, which suffices because the dialog has ended when
  // ft_run_param_dialog returns. The lambda captures nothing, as a plain function pointer
  // requires, and gets the Front through ctx.
  FtParamEnv env{&f->doc.work, f->main, f->buffer_kb, &f->tso_password,
                 [](void* ctx) { update_title(static_cast<Front*>(ctx)); }, f};
  ft_run_param_dialog(f->res, f->main, command, &env);
}

// ---- closing --------------------------------------------------------------------------------------

// The profile of the next start; a failed write is told, the old DEFAULT.FT then stays as it was.
void write_default_profile(Front* f) {
  // Cleared first, so that a failure which sets no errno shows "write error" and not the reason of
  // some earlier call.
  errno = 0;
  if (!ft_write_profile_file("DEFAULT.FT", &f->doc.work))
    show_error_box(f, format_text(96, errno ? std::strerror(errno) : "write error"));
  f->doc.name.clear();
}

// Shared by WM_CLOSE and WM_QUERYENDSESSION. The window is destroyed last, since the steps before
// it read the menu and use the window as owner; Cancel in the save question keeps it open.
void close_main(Front* f) {
  COMPRESSLOGFILES();
  RESETLOGFILES();
  write_settings(f);
  bool keep = ft_doc_query_save(&f->doc, f->main) == IDCANCEL;
  if (item_checked(f, CMD_DEFAULT_PROFILE)) write_default_profile(f);
  if (!keep) DestroyWindow(f->main);
}

// The toolbar's buttons: the command each posts and its hint.
struct ToolButton {
  WORD button;
  UINT command;
  int hint;
};
// The host and method buttons post a base command plus an offset, which on_command turns back into
// the index: button 2005 posts CMD_HOST + 2 and so selects host 2.
const ToolButton kToolButtons[] = {
    {2000, CMD_NEW, 20992},          {2001, CMD_OPEN, 20993},         {2002, CMD_SAVE, 20994},
    {2003, CMD_HOST, 20995},         {2004, CMD_HOST + 1, 20996},     {2005, CMD_HOST + 2, 20997},
    {2006, CMD_METHOD, 20998},       {2007, CMD_METHOD + 1, 20999},   {2008, CMD_METHOD + 2, 21000},
    {2009, CMD_METHOD + 3, 21001},   {2010, FT_CMD_OPTIONS, 21008},   {2011, FT_CMD_HOST_DATA, 21009},
    {2012, FT_CMD_SETTINGS, 21010},
};

// True means the notice is used up and on_command stops; false lets the id go on as an ordinary
// command.
bool toolbar_notice(Front* f, WORD button, WORD code) {
  for (const ToolButton& b : kToolButtons) {
    if (b.button != button) continue;
    // Posted with lp 0, so that on its return it no longer looks like a toolbar notice and runs as
    // a menu command would.
    if (code == ZT_PUSHED || code == ZT_SELECTED) PostMessage(f->main, WM_COMMAND, b.command, 0);
    // The hint is shown in the caption of the main window, over the title.
    if (code == ZT_HOVER && item_checked(f, CMD_TOOLBAR_HINTS)) {
      std::string hint = text_of(b.hint);
      if (button == 2006) hint = ft_national_dollar(hint, f->national_mode);
      SetWindowText(f->main, hint.c_str());
    }
    return true;
  }
  // Reached by a leave notice whose button is not in the table; the normal title then replaces the
  // hint.
  if (code == ZT_LEAVE) {
    if (item_checked(f, CMD_TOOLBAR_HINTS)) update_title(f);
    return true;
  }
  return false;
}

// Besides making the bar this sets national_mode and product_family, which the title, the
// environment and use_data_path read afterwards.
void create_toolbar(Front* f) {
  ZTSTART(f->hinst);
  f->toolbar = ZTCREATEBAR(f->res, f->main, 9000, 0, 0);
  if (!f->toolbar) return;  // the program runs without it, in national mode 0
  WORD index = GETHOSTLANGUAGEINDEX();
  if (index == 5 || index == 8 || index == 14 || index == 18) {
    f->national_mode = 2;
    ZTSETBITMAP(f->toolbar, 2006, 10009);
  } else if (index == 6) {
    f->national_mode = 1;
    ZTSETBITMAP(f->toolbar, 2006, 10008);
  }
  WORD family = GETPRODUCTFAMILYNAME();
  if (family == 2 || family == 3) {
    // This flag makes use_data_path read DataPath from the Windows profile instead of asking
    // GETFILEPATH. Button 2007, the second method, is taken off the bar.
    f->product_family = true;
    ZTREMOVEBUTTON(f->toolbar, 2007);
  }
}

// ---- the snapshot ----------------------------------------------------------------------------------
const char kSnapshot[] = "Snapshot";

void snapshot_box(const char* text) { MessageBox(g_front ? g_front->main : 0, text, kSnapshot, MB_OK); }

// Five seconds after the command: the whole main window, frame included, as a bitmap on the
// clipboard.
void SNAPSHOTTIMERPROC(HWND hwnd, UINT, UINT id, DWORD) {
  MessageBeep(0);
  // A Windows timer repeats until killed, so it is stopped at once. The pending flag falls here
  // too, ahead of the early returns, or a failed snapshot would block the next one.
  KillTimer(hwnd, id);
  if (g_front) g_front->snapshot_pending = false;
  RECT r;
  GetWindowRect(hwnd, &r);
  int cx = r.right - r.left, cy = r.bottom - r.top;
  if (cx <= 0 || cy <= 0) return snapshot_box("Invalid length");
  HDC win = GetWindowDC(hwnd);
  HDC mem = CreateCompatibleDC(win);
  // Made compatible with the window's DC, not the memory one: a new memory DC holds a monochrome
  // bitmap, and the copy would lose its colours.
  HBITMAP bmp = mem ? CreateCompatibleBitmap(win, cx, cy) : 0;
  if (!bmp) {
    if (mem) DeleteDC(mem);
    ReleaseDC(hwnd, win);
    return snapshot_box("Couldn't allocate bitmap");
  }
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, cx, cy, win, 0, 0, SRCCOPY);
  // The bitmap must be out of the DC before it is handed to the clipboard.
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(hwnd, win);
  if (OpenClipboard(hwnd)) {
    EmptyClipboard();
    // From here the clipboard owns the bitmap. It is deleted by this function only when the
    // clipboard could not be opened.
    SetClipboardData(CF_BITMAP, bmp);
    CloseClipboard();
  } else {
    DeleteObject(bmp);
  }
}

// One timer at a time; the flag is raised only after SetTimer succeeded, so a refusal can be
// retried.
void start_snapshot_timer(Front* f) {
  if (f->snapshot_pending) return snapshot_box("Snapshot timer running");
  if (!SetTimer(f->main, 1, 5000, SNAPSHOTTIMERPROC)) return snapshot_box("No timers available");
  f->snapshot_pending = true;
}

void on_command(Front* f, UINT id, LPARAM lp) {
  // A control's WM_COMMAND carries its window in the low word of lp and the notice code in the
  // high word, while a menu choice has lp 0.
  if (f->toolbar && (HWND)LOWORD(lp) == f->toolbar && toolbar_notice(f, (WORD)id, HIWORD(lp))) return;
  bool disturbs_list = (id >= CMD_METHOD && id <= CMD_METHOD + 3) || (id >= CMD_HOST && id <= CMD_HOST + 2) ||
                       id == CMD_HOST_LIST_SETTINGS;
  // A change of method, host or list settings would disturb a host listing in progress; when
  // defer_while_listing takes the command, nothing more happens here.
  if (disturbs_list && defer_while_listing(f, f->main, WM_COMMAND, id, lp)) return;
  switch (id) {
    case CMD_OPEN: return command_open(f);
    case CMD_NEW: return command_new(f);
    case CMD_SAVE: return command_save(f, false);
    case CMD_SAVE_AS: return command_save(f, true);
    case CMD_EXIT:
      if (lp) PostMessage(f->main, WM_CLOSE, 0, 0);
      else SendMessage(f->main, WM_CLOSE, 0, 0);
      return;
    case FT_CMD_OPTIONS:
    case FT_CMD_HOST_DATA:
    case FT_CMD_SETTINGS:
      return run_param_dialog(f, (int)id);
    case FT_CMD_STATUS:
      ft_open_status_dialog(&f->logs);
      return;
    case CMD_HOST_LIST_SETTINGS:
      // The menu item is greyed for CICS; the test also covers a command that arrives some other
      // way.
      if (f->doc.work.host == FT_CICS) return;
      if (ft_run_host_list_settings(f->res, f->main, &f->host_list, &f->doc.work) == IDOK) {
        refresh_host_lists(f);
        update_title(f);
      }
      return;
    case FT_CMD_LOG_SETTINGS:
      ft_run_log_settings(&f->logs);
      return;
    case CMD_SNAPSHOT:
      start_snapshot_timer(f);
      return;
    case CMD_HELP_ON_HELP: WinHelp(f->main, "qtran.hlp", HELP_HELPONHELP, 0); return;
    case CMD_HELP_TRANSFER: WinHelp(f->main, "qtran.hlp", HELP_CONTEXT, 1400); return;
    case CMD_HELP_PROFILES: WinHelp(f->main, "qtran.hlp", HELP_CONTEXT, 1500); return;
    case CMD_HELP_INDEX: WinHelp(f->main, "qtran.hlp", HELP_INDEX, 0); return;
    case CMD_ABOUT: {
      std::string line = text_of(20480);
      ZURABOUT about{"FILEXFER", line.c_str()};
      ABOUTDIALOGBOX(f->main, &about);
      return;
    }
    case CMD_PROMPT_TO_SAVE:
    case CMD_DEFAULT_PROFILE:
    case CMD_SHOW_STATUS:
    case CMD_SHOW_TIP:
    case CMD_TOOLBAR_HINTS: {
      // Windows does not toggle check marks by itself. The new state goes to the menu, which
      // write_settings reads, and to the field the program uses.
      bool on = !item_checked(f, id);
      check_item(f, id, on);
      for (const Flag& fl : kFlags)
        if (fl.item == id) {
          if (fl.value) f->*fl.value = on;
          else f->doc.prompt_to_save = on;
        }
      return;
    }
  }
  // The offset from the base command is the method or host number; -1 leaves the other half
  // unchanged.
  if (id >= CMD_METHOD && id <= CMD_METHOD + 3) return change_mode(f, (int)(id - CMD_METHOD), -1);
  if (id >= CMD_HOST && id <= CMD_HOST + 2) return change_mode(f, -1, (int)(id - CMD_HOST));
}

LRESULT wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Front* f = g_front;
  if (f && f->wm_active && msg == f->wm_active) {
    // Another window asks with 256 and puts its handle in the low word of lp; the answer is 257
    // with this main window.
    if (wp == 256) {
      PostMessage((HWND)LOWORD(lp), f->wm_active, 257, (LPARAM)f->main);
      return 0;
    }
    if (wp == 259) {
      char letter = (char)HIWORD(lp);
      // The session letter is only noted here and selected when the window next gets the focus.
      if (letter >= 'A' && letter <= 'Z') f->pending_session = letter;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  // CreateWindow sends messages before it returns, when f->main is still unset; those get the
  // default handling.
  if (!f || !f->main) return DefWindowProc(hwnd, msg, wp, lp);
  if (msg >= WM_KEYDOWN && msg <= WM_SYSCHAR + 2 && f->drag_source) {  // the key messages
    end_drag(f);
    update_title(f);
  }
  switch (msg) {
    case WM_SETFOCUS:
      if (wp) SendMessage((HWND)wp, f->wm_active, 258, (LPARAM)hwnd);
      if (f->pending_session) {
        char letter = f->pending_session;
        // Cleared before the selection is made, so that one request is carried out once.
        f->pending_session = 0;
        if (f->panel) {
          HWND combo = GetDlgItem(f->panel, ID_SESSION);
          char want[2] = {letter, 0};
          // The search starts at the top with -1 and matches the beginning of an entry, so the
          // letter alone finds its session.
          LRESULT at = SendMessage(combo, CB_FINDSTRING, (WPARAM)-1, (LPARAM)want);
          if (at >= 0) {
            SendMessage(combo, CB_SETCURSEL, (WPARAM)at, 0);
            // CB_SETCURSEL sends no notification, so the panel is told of the new selection
            // explicitly.
            SendMessage(f->panel, WM_COMMAND, ID_SESSION, MAKELONG(combo, CBN_SELCHANGE));
          }
        }
      }
      return 0;
    case WM_SIZE:
      update_title(f);
      return 0;
    case 0x00A1:  // a click on the frame closes the session list's drop-down
      if (f->panel) SendDlgItemMessage(f->panel, ID_SESSION, CB_SHOWDROPDOWN, FALSE, 0);
      break;
    case WM_DROPFILES:
      if (f && f->panel) return SendMessage(f->panel, WM_DROPFILES, wp, lp);
      break;
    case WM_CLOSE:
      // Outside list state 1 the close is stored with wp 256 and the listing is asked to cancel.
      // When the stored message is delivered, wp 256 passes this test and the window closes.
      if (f->host_list.state != 1 && wp != 256) {
        f->deferred = Front::Deferred{hwnd, msg, 256, lp};
        f->host_list.deferred = true;
        f->host_list.pending = FT_LIST_PENDING_CANCEL;
        return 0;
      }
      close_main(f);
      return 0;
    case WM_QUERYENDSESSION:
      close_main(f);
      // If the window still exists the user cancelled, and 0 tells Windows not to end the session.
      return IsWindow(hwnd) ? 0 : 1;
    case WM_COMMAND:
      on_command(f, (UINT)wp, lp);
      return 0;
    case WM_DESTROY:
      if (f->panel && IsWindow(f->panel)) SendMessage(f->panel, WM_CLOSE, 0, 0);
      // Cleared so that neither the message loop nor a later command uses the destroyed panel.
      f->panel = 0;
      WinHelp(hwnd, "qtran.hlp", HELP_QUIT, 0);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// A variable of the desktop's DOS environment, or null. DOS keeps the names in upper case, so
// they are compared without regard to case.
const char* dos_env(const char* name) {
  // The environment is a run of "NAME=value" strings, each ending in a zero, with an empty string
  // at the end. The test for '=' right after the name keeps PATH from matching "PATHX=...".
  size_t n = std::strlen(name);
  for (const char* e = GetDOSEnvironment(); e && *e; e += std::strlen(e) + 1)
    if (strncasecmp(e, name, n) == 0 && e[n] == '=') return e + n + 1;
  return nullptr;
}

// The installed keyboard driver's code page; 437 while no driver is loaded.
WORD keyboard_code_page() {
  HMODULE kbd = GetModuleHandle("KEYBOARD");
  if (!kbd) return 437;
  FARPROC proc = GetProcAddress((HINSTANCE)kbd, "GETKBCODEPAGE");
  // The export is looked up in both spellings; if neither is found, 437 serves here as well.
  if (!proc) proc = GetProcAddress((HINSTANCE)kbd, "GetKBCodePage");
  return proc ? reinterpret_cast<WORD (*)()>(proc)() : 437;
}

void init_env(Front* f) {
  WORD language = 0, cp_mode = 0;
  GETHOSTLANGINDEX(&language, &cp_mode);
  BYTE lang[ZUR_LANGREC_SIZE] = {};
  GETHOSTLANGTABLE(language, lang);
  char cwd[200] = "";
  // dos_getcwd gives the path without its drive, which is added below; on failure the root of the
  // current drive is used.
  if (!dos_getcwd(0, cwd, sizeof cwd)) cwd[0] = 0;
  f->env.session = 'A';
  f->env.current_dir = std::string(1, (char)('A' + dos_get_drive())) + ":\\" + cwd;
  f->env.keyboard_code_page = keyboard_code_page();
  // The code page is stored low byte first: bytes 244 and 1 give 244 + 256 = 500.
  f->env.host_code_page = (uint16_t)(lang[0] | lang[1] << 8);
  f->env.language = language;
  f->env.code_page_mode = cp_mode;
  f->env.national_dollar = f->national_mode;
  f->env.getenv = dos_env;
}

// A failed hub request: text 91 when no result came back, else text 62 with the code's own text.
void hub_report(void* ctx, int msg, const char* request, WORD code) {
  // Codes up to 64 have their own text at 1000 + code, so code 5 reads text 1005; a higher code
  // shows its number with an empty text.
  Front* f = static_cast<Front*>(ctx);
  char text[400];
  if (msg == 74) std::snprintf(text, sizeof text, text_of(91).c_str(), request ? request : "");
  else
    std::snprintf(text, sizeof text, text_of(62).c_str(), request ? request : "", (int)code,
                  code <= 64 ? text_of(1000 + code).c_str() : "");
  MessageBox(f->panel ? f->panel : f->main, text, "qtran", MB_OK | MB_ICONEXCLAMATION);
}

// Also ends a start that failed halfway, so each step first tests whether there is anything to
// release.
void end_run(Front* f) {
  if (f->toolbar) {
    if (IsWindow(f->toolbar)) ZTDESTROYBAR(f->toolbar);
    ZTEND();
    f->toolbar = 0;
  }
  if (f->main && IsWindow(f->main)) DestroyWindow(f->main);
  f->sessions.clear();
  // LoadLibrary reports errors as values below 32, which are not handles and must not be freed.
  if ((uintptr_t)f->utilr >= 32) FreeLibrary(f->utilr);
  if ((uintptr_t)f->res >= 32) FreeLibrary(f->res);
  shub_close_session(&f->hub);
  if (f->hub.registered) shub_deregister(&f->hub);
  // Last, because destroying the window above still runs wndproc, which reaches the Front through
  // this pointer.
  g_front = nullptr;
}

int qtran_main(HINSTANCE hinst, HINSTANCE prev, LPSTR cmdline, int show) {
  if (prev) {
    // The class name identifies the running instance, so wndproc's window class and this search
    // must share kClass.
    if (HWND other = FindWindow(kClass, nullptr)) ShowWindow(other, SW_SHOWNORMAL);
    return 0;
  }
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = wndproc;
  wc.hInstance = hinst;
  wc.hIcon = LoadIcon(hinst, "FILEXFER");
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  wc.lpszClassName = kClass;
  if (!RegisterClass(&wc)) return 0;
  Front front;
  Front* f = &front;
  f->hinst = hinst;
  std::string args_text = cmdline ? cmdline : "";
  f->res = LoadLibrary("QTRANR.DLL");
  if ((uintptr_t)f->res < 32) {
    // A fixed text, since the messages themselves are in the module that failed to load. Nothing
    // has been acquired yet, so end_run is not needed.
    MessageBox(0, "Can not load Message file QTRANR.DLL, file transfer terminated", "qtran", MB_OK | MB_ICONSTOP);
    return 0;
  }
  g_front = f;
  f->utilr = LoadLibrary("ZURUTILR.DLL");
  if ((uintptr_t)f->utilr < 32) {
    show_error_box(f, text_of(69));
    return end_run(f), 0;
  }
  f->doc.work.quit_key = 3;
  f->doc.work.forward_key = 8;
  f->doc.choose_name = choose_save_name;
  f->hub.report = hub_report;
  f->hub.report_ctx = f;
  f->main = CreateWindow(kClass, "", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 3,
                         GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYBORDER),
                         GetSystemMetrics(SM_CXSCREEN) / 10 * 9, GetSystemMetrics(SM_CYSCREEN) / 10 * 8, 0, 0,
                         hinst, nullptr);
  if (!f->main) return end_run(f), 0;
  f->wm_active = RegisterWindowMessage("QTRAN_ACTIVE");
  f->wm_complete = RegisterWindowMessage("QTRAN_COMPLETE");
  init_env(f);
  if (!init_session_list(f)) return end_run(f), 0;
  SetMenu(f->main, LoadMenu(f->res, "qtran"));
  create_toolbar(f);
  // init_env ran before create_toolbar had determined the national mode, so the value is copied
  // again.
  f->env.national_dollar = f->national_mode;
  f->logs.res = f->res;
  f->logs.main = f->main;
  read_settings(f);
  SetCursor(LoadCursor(0, IDC_WAIT));
  FtCommandLine args = ft_parse_command_line(args_text);
  f->direction_arg = args.direction;
  f->panel = create_panel(f);
  if (!f->panel) return end_run(f), 0;
  DragAcceptFiles(f->main, TRUE);
  HACCEL keys = LoadAccelerators(f->res, "qtran");
  enable_item(f, CMD_SAVE, false);
  enable_item(f, FT_CMD_STATUS, ft_logging_on());
  // The fields go into the menu here; from now on the check marks must match them, as
  // write_settings saves the marks.
  for (const Flag& fl : kFlags) check_item(f, fl.item, fl.value ? f->*fl.value : f->doc.prompt_to_save);
  if (args.bad) {
    MessageBox(f->main, format_text(95, args_text).c_str(), "qtran", MB_OK | MB_ICONINFORMATION);
    return end_run(f), 0;
  }
  bool loaded = false;
  // Several profiles load one after another into the same document, so the last one that loads
  // stays. A negative result ends the program at once.
  for (int i = 0; i < args.profile_count; ++i) {
    int r = open_profile_arg(f, args.profiles[i]);
    if (r < 0) return end_run(f), 0;
    loaded = loaded || r > 0;
  }
  if (args.profile_count == 0) loaded = open_start_profile(f);
  // A direction on the command line overrides the one in the profile; a negative value means none
  // was given.
  if (args.direction >= 0) f->doc.work.direction = (uint16_t)args.direction;
  if (loaded) after_load(f);
  else apply_transfer_mode(f);
  set_direction(f, f->doc.work.direction);
  enable_item(f, CMD_SAVE, !f->doc.name.empty());
  update_title(f);
  ShowWindow(f->main, show);
  UpdateWindow(f->main);
  SetCursor(LoadCursor(0, IDC_ARROW));
  Ctl3dRegister(hinst);
  Ctl3dAutoSubclass(hinst);
  MSG m;
  int code = 0;
  for (;;) {
    if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      // Host list work runs only when no message waits, a step at a time, so the windows keep
      // responding. With nothing to do, WaitMessage sleeps instead of spinning.
      if (host_list_idle_work(f)) host_list_idle(f);
      else WaitMessage();
      continue;
    }
    // PeekMessage, unlike GetMessage, does not signal WM_QUIT in its result, so it is tested here.
    if (m.message == WM_QUIT) {
      code = (int)m.wParam;
      break;
    }
    // The panel and the status window are modeless dialogs and need IsDialogMessage for Tab and
    // the arrow keys. A message it has handled must not be dispatched again.
    bool dialog = (f->panel && IsDialogMessage(f->panel, &m)) ||
                  (f->logs.status && IsWindow(f->logs.status) && IsDialogMessage(f->logs.status, &m));
    if (dialog) continue;
    if (keys && f->main && TranslateAccelerator(f->main, keys, &m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  Ctl3dUnregister(hinst);
  // The window is already destroyed; clearing the handles keeps end_run from touching it or the
  // bar. As end_run then skips ZTEND too, it is called here.
  f->main = 0;
  f->toolbar = 0;  // gone with the main window
  ZTEND();
  end_run(f);
  return code;
}

DESKTOP_PROGRAM("QTRAN", qtran_main, &kQtranResources);

}  // namespace
