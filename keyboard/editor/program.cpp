// LAYKO, the keyboard map editor program: start-up, the command line, the main window with its
// child controls and menu, the file commands, the copy of all assignments, the link to the
// terminal emulator through EMU_KBD, the unsaved-changes question, and the printer commands.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <strings.h>

#include "ctl3d/ctl3d.h"
#include "keyboard/editor/editor.h"
#include "keyboard/editor/kbmap.h"
#include "keyboard/editor/mapio.h"
#include "keyboard/editor/names.h"
#include "win16/desktop.h"
#include "win16/windows.h"
#include "zurutils/zurutils.h"

namespace layko {

// Runs the keyboard map editor on one Editor record, which almost every function here reaches
// through this per-thread pointer. layko_main builds the record, fonts, texts and main window,
// opens the start file and then pumps messages until the program quits. frame_proc hands menu
// commands and EMU_KBD messages to dispatch_command, which starts the file, copy, dialog, help and
// print commands. The edited map's saved flag drives the caption mark and the unsaved-changes
// question, and map_loaded decides whether there is a map to act on. The pointer must be set
// before these functions run; frame_proc alone accepts null.
thread_local Editor* t_ed = nullptr;

namespace {

// Ties a menu command to the layout file a new map starts from. dispatch_command searches the
// table after its switch, so command 224 ends in new_map_from_layout("84KEY.PKL").
struct NewLayout {
  WORD command;
  const char* file;
};
const NewLayout kNewLayouts[] = {{220, "101KEY.PKL"}, {221, "83KEY.PKL"},  {222, "102KEY.PKL"},
                                 {224, "84KEY.PKL"},  {225, "WIDEKEY.PKL"}, {226, "VELTKEY.PKL"},
                                 {230, "BR104KEY.PKL"}, {231, "NCKEY.PKL"}};

}  // namespace

// The buffer must hold 256 bytes. A string that cannot be loaded becomes an empty one, so callers
// can print the result without a test.
const char* text(UINT id, char* buf) {
  if (LoadString(t_ed->laykor, id, buf, 256) <= 0) buf[0] = 0;
  return buf;
}
// text1 and text2 each reuse one buffer of the Editor, so a second text1 call overwrites the first
// result. A message and its caption can be used together only because they take one buffer each.
const char* text1(UINT id) { return text(id, t_ed->text1); }
const char* text2(UINT id) { return text(id, t_ed->text2); }

int box_formatted(UINT text_id, const char* arg, UINT caption_id, UINT flags) {
  char msg[600];
  // The resource string itself is the format and gets arg as its one string argument; a null arg
  // prints as nothing.
  std::snprintf(msg, sizeof msg, text1(text_id), arg ? arg : "");
  return MessageBox(t_ed->hwnd, msg, text2(caption_id), flags);
}

namespace {
// There is no flag for an untitled map: the file name is compared with string 680, ignoring case.
// The call also overwrites the text1 buffer.
bool untitled() { return strcasecmp(t_ed->file_name, text1(680)) == 0; }

}  // namespace

void update_caption() {
  Editor& e = *t_ed;
  char prefix[64] = "";
  GETYKDCAPTION(prefix, sizeof prefix);
  // Local buffers are used here because three resource strings must be alive at the same time, one
  // more than text1 and text2 can hold.
  char title[256], sep[256], mark[256], caption[400];
  text(e.cl.mode == MODE_PADS ? 671 : 670, title);
  text(340, sep);
  text(360, mark);
  compose_caption(caption, sizeof caption, prefix, title, sep, e.file_name, mark,
                  !e.edited->saved, IsIconic(e.hwnd) != 0);
  SetWindowText(e.hwnd, caption);
  if (e.edited->quick_pad && e.pad[0]) {
    // The pad window shows only what follows the last backslash, so C:\PADS\A.QBD would appear as
    // A.QBD.
    const char* slash = std::strrchr(e.file_name, '\\');
    SetWindowText(e.pad[0], slash ? slash + 1 : e.file_name);
  }
}

void set_untitled() {
  std::snprintf(t_ed->file_name, sizeof t_ed->file_name, "%s", text1(680));
  // layko_main calls this before the main window exists, so the caption waits for a handle. The
  // file path is left as it is; a caller that wants it gone clears it itself.
  if (t_ed->hwnd) update_caption();
}

void mark_modified() {
  t_ed->edited->saved = 0;
  update_caption();
}

// The result holds borrowed pointers into the Editor, which keeps ownership, so a view must not
// outlive the maps and tables behind it.
EDITOR editor_view() {
  Editor& e = *t_ed;
  return EDITOR{e.edited.get(), e.reference.get(), &e.macros, &e.scripts, &e.ref_macros,
                &e.ref_scripts};
}

// Callback for confirm_protected_key. Both arguments are ignored, since the answer depends only on
// the Yes or No of the box.
int ask_protected(void*, int) {
  return MessageBox(t_ed->hwnd, text1(320), text2(330), MB_YESNO | MB_ICONSTOP) == IDYES;
}

bool confirm_key(int key) {
  Editor& e = *t_ed;
  // confirm_protected_key gets the address of the flag and may switch it on. The old value is kept
  // so that the maps are repainted only when it went from off to on.
  int was = e.protect_editable;
  bool ok = confirm_protected_key(e.edited.get(), key, &e.protect_editable, ask_protected, nullptr);
  if (ok && !was && e.protect_editable) repaint_maps(false);
  return ok;
}

HWND edited_map_window() {
  Editor& e = *t_ed;
  return (e.edited->quick_pad && e.pad[0]) ? e.pad[0] : e.hwnd;
}

void repaint_maps(bool erase) {
  Editor& e = *t_ed;
  // Null handles have to be skipped: InvalidateRect with a null window would repaint every window
  // on the desktop.
  for (HWND w : {e.pad[0], e.pad[1], e.hwnd})
    if (w) InvalidateRect(w, nullptr, erase);
}

void hide_reference_controls() { hide_map_controls(1); }
// Hiding the edited map's controls takes the reference map's controls along;
// hide_reference_controls does not work the other way round.
void hide_edited_controls() {
  hide_map_controls(0);
  hide_reference_controls();
}

bool any_dialog_open() {
  Editor& e = *t_ed;
  return e.function_dlg || e.keycode_dlg || e.macro_dlg || e.script_dlg;
}

void reset_selection(bool clear) {
  Editor& e = *t_ed;
  // The value -1 stands for no key. Without clear the selection stays and the dialogs are merely
  // shown again, but the macro and script fields below are emptied in both cases.
  if (clear) e.selected_key = e.highlighted = e.previous_highlighted = -1;
  show_function_of_key(e.selected_key, false);
  show_key_codes(e.selected_key);
  for (auto [dlg, name, body] : {std::tuple{e.macro_dlg, 118, 122}, std::tuple{e.script_dlg, 153, 154}}) {
    if (!dlg) continue;
    SetDlgItemText(dlg, name, "");
    SetDlgItemText(dlg, body, "");
  }
}

// Each open dialog shows the selected key again, except the one that made the change.
void refresh_dialogs(bool from_table_dialog, HWND except) {
  Editor& e = *t_ed;
  if (e.function_dlg && e.function_dlg != except) {
    // Set before the next call, so that the flag is already up when the function dialog shows the
    // key again.
    if (from_table_dialog) e.refill_forced = true;
    show_function_of_key(e.selected_key, false);
  }
  if (e.keycode_dlg && e.keycode_dlg != except) show_key_codes(e.selected_key);
  if (e.macro_dlg && e.macro_dlg != except) macro_select_key(e.macro_dlg, false, false);
  if (e.script_dlg && e.script_dlg != except) macro_select_key(e.script_dlg, true, false);
}

void close_all_dialogs() {
  Editor& e = *t_ed;
  bool loaded = e.map_loaded;
  // The toggles run with map_loaded forced on, so that closing does not depend on a loaded map;
  // no_map_state gets here with the flag already off. The real value is put back at the end. Only
  // open dialogs are toggled, as a toggle on a closed one would open it.
  e.map_loaded = true;
  if (e.function_dlg) toggle_function_dialog();
  if (e.keycode_dlg) toggle_keycode_dialog();
  if (e.macro_dlg) toggle_macro_dialog();
  if (e.script_dlg) toggle_script_dialog();
  e.map_loaded = loaded;
}

// The editor without a map: untitled, nothing shown, every dialog closed.
void no_map_state() {
  Editor& e = *t_ed;
  set_untitled();
  // With saved set and map_loaded off, ask_unsaved returns true at once, so no later command asks
  // about a map that is gone.
  e.edited->saved = 1;
  e.map_loaded = false;
  destroy_pad_window(0);
  hide_edited_controls();
  close_all_dialogs();
  InvalidateRect(e.hwnd, nullptr, TRUE);
}

void report_layout(int result, const char* name) {
  // The result is an index into text ids: 1 gives 150, 3 gives 460, and 2, 4 and 5 give 450. The
  // range test keeps the index inside the table and makes 0 and unknown results silent.
  static const UINT kTexts[] = {0, 150, 450, 460, 450, 450};
  if (result > 0 && result < 6) box_formatted(kTexts[result], name, 140, MB_OK);
}

// Opens a map file as the edited map; reports its own failures.
void open_edited(const char* path) {
  Editor& e = *t_ed;
  OpenResult r = open_map(path, e.edited.get(), &e.macros, &e.scripts, &e.protect_editable);
  // These messages print e.file_name rather than path, so callers must set the name before they
  // call. These two failures leave map_loaded as it was, while a layout failure below ends in
  // no_map_state.
  if (r.stage == OPEN_NO_FILE || r.stage == OPEN_DAMAGED) {
    if (r.stage == OPEN_NO_FILE) {
      box_formatted(150, e.file_name, 140, MB_OK);
    } else {
      char msg[600];
      std::snprintf(msg, sizeof msg, text1(800), e.file_name, km_status_text(r.detail));
      MessageBox(e.hwnd, msg, text2(140), MB_OK);
    }
    set_untitled();
    return;
  }
  if (r.stage == OPEN_LAYOUT) {
    report_layout(r.detail, e.edited->layout_file[0] ? e.edited->layout_file : path);
    no_map_state();
    return;
  }
  if (r.layout_warned) box_formatted(470, e.edited->layout_file, 140, MB_OK);
  std::snprintf(e.file_path, sizeof e.file_path, "%s", path);
  // Pressed state buttons and pending table edits belong to the previous map, so they are dropped
  // before the new one is shown.
  uncheck_state_buttons(0);
  drop_table_edits(false);
  drop_table_edits(true);
  // Kind 0 is shown in a pad window of its own. Other kinds use the main window, so a pad window
  // left from the map before is destroyed.
  if (r.kind == 0) show_pad_window(0);
  else destroy_pad_window(0);
  e.selection_display = true;
  reset_selection(true);
  e.map_loaded = true;
  update_caption();
  show_controls();
  InvalidateRect(e.hwnd, nullptr, TRUE);
}

void open_start_file() {
  Editor& e = *t_ed;
  // A file on the command line wins. Without one, pads mode takes DEFAULT.QBD and the other modes
  // take the ini file's default map, which may be empty.
  const char* name = e.cl.file[0] ? e.cl.file : (e.cl.mode == MODE_PADS ? "DEFAULT.QBD" : e.ini_default);
  if (!*name) {
    t_ed->start_open_dialog = true;  // nothing named: the Open dialog opens at once
    return;
  }
  const char* base = name;
  if (const char* slash = std::strrchr(name, '\\')) base = slash + 1;
  std::snprintf(e.file_name, sizeof e.file_name, "%s", base);
  std::string path = name;
  if (!std::strchr(name, '\\')) {
    char dir[200] = "";
    get_file_path("", "", dir, sizeof dir, 0);
    size_t n = std::strlen(dir);
    path = std::string(dir) + (n && dir[n - 1] == '\\' ? "" : "\\") + name;
  }
  // open_edited copies the path into e.file_path with snprintf, which would cut a longer one
  // silently, and a later Save would then write to another name. Equal length is refused too,
  // because the ending zero needs a byte.
  if (path.size() >= sizeof e.file_path) {
    box_formatted(150, e.file_name, 140, MB_OK);
    set_untitled();
    return;
  }
  open_edited(path.c_str());
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

// Writes the edited map to path; create for Save As. Result 1 saved, -1 failed.
int save_to(const char* path, bool create, UINT caption) {
  Editor& e = *t_ed;
  int st = save_map(path, e.edited.get(), e.protect_editable, &e.macros, &e.scripts, create);
  // A status of -1 is reported with a text that names the path, other failures with their status
  // text. Each of them makes the map untitled, so the next Save goes through Save As.
  if (st != KM_OK) {
    if (st == -1) box_formatted(150, path, caption, MB_OK);
    else MessageBox(e.hwnd, km_status_text(st), text2(caption), MB_OK);
    set_untitled();
    return -1;
  }
  // Must be read before saved is set below. notice_after_save offers the emulator a reload only if
  // there was something new to save.
  bool had_changes = !e.edited->saved;
  e.edited->saved = 1;
  update_caption();
  int notice = notice_after_save(e.file_name, e.ini_default, e.edited->quick_pad != 0,
                                 e.emulator, had_changes);
  // The reload question appears only for its own notice, because && stops before the box
  // otherwise. The request is posted, not sent, so the editor does not wait for the emulator to
  // load the map.
  if (notice == NOTICE_NOT_DEFAULT)
    box_formatted(186, e.file_name, 170, MB_OK | MB_ICONINFORMATION);
  else if (notice == NOTICE_ASK_RELOAD &&
           box_formatted(185, e.file_name, 170, MB_YESNO | MB_ICONQUESTION) == IDYES)
    PostMessage(e.emulator, e.emu_kbd, kEmuReload, static_cast<LPARAM>(e.hwnd));
  return 1;
}

// The file dialogs of ZURUTILS, taken by name for each command. Result 1 with the chosen path
// in of->szPathName; anything else ends the command.
int file_dialog(bool save, UINT title, UINT prompt, const char* ext, char* initial, char* work,
                OFSTRUCT* of, DWORD help_context) {
  HINSTANCE lib = LoadLibrary("ZURUtils.DLL");
  // In 16-bit Windows LoadLibrary reports an error as a value below 32, not only as zero, hence
  // the same test wherever a library is loaded here.
  if (lib < 32) return 0;
  int r = 0;
  char t[256], p[256];
  text(title, t);
  text(prompt, p);
  // The two library functions differ in their parameters, so each needs its own type. If the name
  // is not found r stays 0, which callers treat like a cancelled dialog.
  if (save) {
    typedef int (*SaveProc)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPSTR, OFSTRUCT*, LPSTR, LPCSTR,
                            DWORD, WORD);
    char scratch[260] = "";
    if (auto proc = reinterpret_cast<SaveProc>(GetProcAddress(lib, "FILESAVEASDIALOGBOX")))
      r = proc(t_ed->hwnd, t, p, ext, initial, work, of, scratch, "LAYKO.HLP", help_context, 0);
  } else {
    typedef int (*OpenProc)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, WORD, LPSTR, OFSTRUCT*, LPCSTR,
                            DWORD, WORD);
    if (auto proc = reinterpret_cast<OpenProc>(GetProcAddress(lib, "FILEOPENDIALOGBOX")))
      r = proc(t_ed->hwnd, t, p, ext, initial, 0, work, of, "LAYKO.HLP", help_context, 0);
  }
  FreeLibrary(lib);
  return r;
}

// The wildcard in .?bd covers both .kbd and .qbd. open_reference_map uses this filter too, since
// an edited pad may have a pad or a keyboard beside it.
const char* save_extension() {
  Editor& e = *t_ed;
  if (e.cl.mode == MODE_KEYBOARDS) return ".kbd";
  if (e.cl.mode == MODE_PADS) return ".qbd";
  return e.edited->quick_pad ? ".?bd" : ".kbd";
}

int save_map_file_as() {
  Editor& e = *t_ed;
  if (!e.map_loaded) return 0;
  char initial[260] = "", work[260];
  std::snprintf(work, sizeof work, "%s", e.file_name);
  OFSTRUCT of{};
  // Path and name are changed only after the dialog returned 1, so a cancelled Save As leaves the
  // map under its old name.
  if (file_dialog(true, 180, 180, save_extension(), initial, work, &of, 1100) != 1) return 0;
  std::snprintf(e.file_path, sizeof e.file_path, "%s", of.szPathName);
  std::snprintf(e.file_name, sizeof e.file_name, "%s", base_name(of.szPathName));
  return save_to(e.file_path, true, 180);
}

// Save: result 1 saved, 0 nothing done, -1 failed.
int save_map_file() {
  Editor& e = *t_ed;
  if (!e.map_loaded) return 0;
  // Both tests are needed: a failed save makes the map untitled but leaves file_path filled, and
  // such a map must ask for a name again.
  if (untitled() || !e.file_path[0]) return save_map_file_as();
  return save_to(e.file_path, false, 170);
}

// The unsaved-changes question; false when the user cancels.
bool ask_unsaved(UINT caption) {
  Editor& e = *t_ed;
  // No question is asked without a loaded map or without changes, so callers can put this in front
  // of any command that replaces the map.
  if (!e.map_loaded || e.edited->saved) return true;
  int a = box_formatted(130, e.file_name, caption, MB_YESNOCANCEL);
  if (a == IDCANCEL) return false;
  if (a == IDYES) save_map_file();
  return true;
}

void new_map_from_layout(const char* file) {
  Editor& e = *t_ed;
  if (!ask_unsaved(160)) return;
  set_untitled();
  e.file_path[0] = 0;
  bool warned = false;
  // The layout is loaded straight into the edited map, which is why the unsaved-changes question
  // comes first. After a failure the old map cannot be brought back, so the editor goes to the
  // state without a map.
  int r = load_layout_file(file, 1, e.edited.get(), &warned);
  // The tables are cleared even if the load failed, because their macros and scripts belong to the
  // map that was just replaced.
  clear_table(&e.macros);
  clear_table(&e.scripts);
  if (r != LAYOUT_OK) {
    report_layout(r, file);
    no_map_state();
    return;
  }
  if (warned) box_formatted(470, file, 140, MB_OK);
  drop_table_edits(false);
  drop_table_edits(true);
  reset_selection(true);
  uncheck_state_buttons(0);
  if (!e.edited->quick_pad) destroy_pad_window(0);
  // A new map starts with its protected keys open for editing, so copy_all does not ask about
  // them.
  e.protect_editable = 1;
  e.map_loaded = true;
  show_controls();
  update_caption();
  InvalidateRect(e.hwnd, nullptr, TRUE);
}

void open_map_file() {
  Editor& e = *t_ed;
  if (!ask_unsaved(140)) return;
  // When all kinds of maps are allowed and a reference pad is loaded, only .qbd files are offered,
  // in line with the refusal of kind 2 further down.
  const char* ext = e.cl.mode == MODE_KEYBOARDS ? ".kbd"
                    : e.cl.mode == MODE_PADS     ? ".qbd"
                    : (e.reference_loaded && e.reference->quick_pad) ? ".qbd"
                                                                     : ".?bd";
  char initial[260] = "", work[260], previous[260];
  std::snprintf(work, sizeof work, "%s", e.file_name);
  std::snprintf(previous, sizeof previous, "%s", e.file_name);
  OFSTRUCT of{};
  if (file_dialog(false, 140, 140, ext, initial, work, &of, 1000) != 1) return;
  // A map of extension kind 2 cannot be edited beside a reference pad. open_reference_map keeps
  // the same rule from its side by refusing kind 1 when the edited map is no pad.
  if (map_kind_from_extension(of.szPathName) == 2 && e.reference_loaded && e.reference->quick_pad) {
    MessageBox(e.hwnd, text1(700), text2(190), MB_OK);
    std::snprintf(e.file_name, sizeof e.file_name, "%s", previous);
    return;
  }
  // Has to come before open_edited, whose error messages print this name.
  std::snprintf(e.file_name, sizeof e.file_name, "%s", base_name(of.szPathName));
  open_edited(of.szPathName);
}

void open_reference_map() {
  Editor& e = *t_ed;
  if (!e.map_loaded) return;
  char initial[260] = "", work[260] = "";
  OFSTRUCT of{};
  if (file_dialog(false, 190, 200, save_extension(), initial, work, &of, 14100) != 1) return;
  if (map_kind_from_extension(of.szPathName) == 1 && !e.edited->quick_pad) {
    MessageBox(e.hwnd, text1(710), text2(190), MB_OK);
    return;
  }
  // The null means that no protection flag is taken from the reference map, so the edited map's
  // setting stands.
  OpenResult r = open_map(of.szPathName, e.reference.get(), &e.ref_macros, &e.ref_scripts, nullptr);
  if (r.stage == OPEN_NO_FILE || r.stage == OPEN_DAMAGED) {
    box_formatted(150, base_name(of.szPathName), 190, MB_OK);
    return;
  }
  if (r.stage == OPEN_LAYOUT) {
    report_layout(r.detail, e.reference->layout_file[0] ? e.reference->layout_file : of.szPathName);
    e.reference_loaded = false;
    destroy_pad_window(1);
    no_map_state();
    return;
  }
  std::snprintf(e.reference_name, sizeof e.reference_name, "%s", base_name(of.szPathName));
  e.reference_loaded = true;
  uncheck_state_buttons(1);
  if (r.kind == 0) show_pad_window(1);
  else destroy_pad_window(1);
  e.selection_display = true;
  reset_selection(true);
  show_controls();
  if (!any_dialog_open()) InvalidateRect(e.hwnd, nullptr, TRUE);
}

void copy_all() {
  Editor& e = *t_ed;
  EDITOR ed = editor_view();
  if (!copy_all_enabled(&ed, e.map_loaded, e.reference_loaded)) return;
  // Cancel at this warning about different layouts ends the command, as does Cancel at the
  // unsaved-changes question after it. No at the protected-keys question does not: the copy still
  // runs and passes over the protected states. A Yes there stays in force for later edits.
  if (strcasecmp(e.edited->layout_file, e.reference->layout_file) != 0 &&
      MessageBox(e.hwnd, text1(290), text2(300), MB_OKCANCEL) == IDCANCEL)
    return;
  if (!ask_unsaved(310)) return;
  if (!e.protect_editable &&
      MessageBox(e.hwnd, text1(320), text2(330), MB_YESNO | MB_ICONSTOP) == IDYES)
    e.protect_editable = 1;
  copy_all_from_reference(&ed, e.protect_editable);
  mark_modified();
  InvalidateRect(edited_map_window(), nullptr, FALSE);
}

void about() {
  HINSTANCE lib = LoadLibrary("ZURUtils.DLL");
  if (lib < 32) return;
  typedef void (*AboutProc)(HWND, const ZURABOUT*);
  ZURABOUT a{"Layko", text1(t_ed->cl.mode == MODE_PADS ? 385 : 380)};
  if (auto proc = reinterpret_cast<AboutProc>(GetProcAddress(lib, "ABOUTDIALOGBOX")))
    proc(t_ed->hwnd, &a);
  FreeLibrary(lib);
}

// A dialog command toggles its dialog; an opened dialog shows the selected key.
void toggle_dialog(unsigned id) {
  Editor& e = *t_ed;
  HWND* slot = nullptr;
  switch (id) {
    case 33: toggle_keycode_dialog(); slot = &e.keycode_dlg; break;
    case 1017: toggle_function_dialog(); slot = &e.function_dlg; break;
    case 10174: toggle_macro_dialog(); slot = &e.macro_dlg; break;
    case 10175: toggle_script_dialog(); slot = &e.script_dlg; break;
  }
  // After the toggle the slot is empty if the dialog was closed, so only a dialog that has just
  // opened gets the message. The key travels in the low word alone: key 5 is sent as 5, and no
  // key, -1, as 0xFFFF.
  if (slot && *slot)
    SendMessage(*slot, WM_COMMAND, 99, static_cast<LPARAM>(static_cast<int16_t>(e.selected_key)) & 0xFFFF);
}

bool dispatch_command(unsigned id, LPARAM lp) {
  Editor& e = *t_ed;
  // Menu commands and EMU_KBD messages both arrive here, and the emulator's codes are tried first.
  // A menu command with the same number as one of those codes would never reach the switch.
  if (apply_emulator_message(&e.emulator, id, static_cast<uint32_t>(lp))) return true;
  switch (id) {
    case 11: open_map_file(); return true;
    case 12: save_map_file(); return true;
    case 13: save_map_file_as(); return true;
    case 15: PostMessage(e.hwnd, WM_CLOSE, 0, 0); return true;
    // In the other modes the command does nothing but still counts as handled, so it is not passed
    // on to DefWindowProc.
    case 20: if (e.cl.mode == MODE_PADS || e.cl.mode == MODE_ALL) choose_pad_layout(); return true;
    case 33: case 1017: case 10174: case 10175: toggle_dialog(id); return true;
    case 34: open_reference_map(); return true;
    case 38: copy_all(); return true;
    case 50: WinHelp(e.hwnd, "LAYKO.HLP", HELP_HELPONHELP, 0); return true;
    case 51: WinHelp(e.hwnd, "LAYKO.HLP", HELP_CONTEXT, 1400); return true;
    case 52: WinHelp(e.hwnd, "LAYKO.HLP", HELP_CONTEXT, 1500); return true;
    case 53: WinHelp(e.hwnd, "LAYKO.HLP", HELP_CONTENTS, 0); return true;
    case 55: about(); return true;
    case 320: if (e.map_loaded) schedule_print_screen(); return true;
    case 321: if (e.map_loaded) print_key_listing(); return true;
    case 322: select_printer(e.hwnd); return true;
  }
  // Zero means that the id is no size command. Id 207 lies between the size commands but is not in
  // their table, so it is swallowed separately below.
  if (int n = pad_size_for_command(static_cast<int>(id))) {
    set_pad_size(n);
    return true;
  }
  if (id == 207) return true;
  for (const NewLayout& n : kNewLayouts)
    if (n.command == id && e.cl.mode != MODE_PADS) {
      new_map_from_layout(n.file);
      return true;
    }
  // A state button: id 1 for the edited map's, 2 for the reference map's.
  if ((id == 1 || id == 2) && HIWORD(lp) == BN_CLICKED) {
    HWND from = static_cast<HWND>(LOWORD(lp));
    on_state_button(id == 1 ? 0 : 1, from);
    return true;
  }
  return false;
}

LRESULT frame_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Editor* e = t_ed;
  // While CreateWindow runs, e->hwnd is still zero, so the first messages of the new window are
  // let through. Later only the main window is served, and after shutdown a null t_ed sends
  // everything to the default handling.
  if (!e || (e->hwnd && hwnd != e->hwnd)) return DefWindowProc(hwnd, msg, wp, lp);
  // If the message name could not be registered, emu_kbd is 0, the same number as WM_NULL. The
  // extra test keeps such empty messages from being taken for commands.
  if (msg == WM_COMMAND || (e->emu_kbd && msg == e->emu_kbd)) {
    if (dispatch_command(wp, lp)) return 0;
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  switch (msg) {
    case WM_CLOSE:
      // On Cancel the message is answered without DestroyWindow, which keeps the window open. The
      // dialogs are closed first, while the main window still exists.
      if (ask_unsaved(280)) {
        close_all_dialogs();
        DestroyWindow(hwnd);
      }
      return 0;
    case WM_QUERYENDSESSION:
      // A nonzero answer lets the Windows session end; zero, after Cancel, holds it up.
      return ask_unsaved(280) ? 1 : 0;
    case WM_DESTROY:
      // layko_main clears these tables again after its message loop, so clear_table has to accept
      // a table that is already empty.
      for (MACTABLE* t : {&e->macros, &e->scripts, &e->ref_macros, &e->ref_scripts}) clear_table(t);
      WinHelp(hwnd, "LAYKO.HLP", HELP_QUIT, 0);
      PostQuitMessage(0);
      break;
    case WM_INITMENU:
      on_init_menu();
      break;
    case WM_SIZE:
      on_size(wp, LOWORD(lp), HIWORD(lp));
      return 0;
    case WM_MOVE:
      on_move();
      return 0;
    case WM_SETCURSOR:
      // The window class is registered without a cursor, so it is set here, and the answer 1 tells
      // Windows that nothing more is to be done.
      SetCursor(e->cursor);
      return 1;
    case WM_FONTCHANGE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      on_paint(hwnd);
      return 0;
    case WM_CTLCOLOR:
      if (HBRUSH b = Ctl3dCtlColorEx(msg, wp, lp)) return static_cast<LRESULT>(b);
      break;
    case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP:
      handle_mouse(hwnd, msg, wp, lp);
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

void read_default_map_name(Editor& e) {
  char ini[260] = "", name[130] = "";
  GETYKDINIFILENAME(ini, sizeof ini);
  GetPrivateProfileString("intl", "keyboard", "", name, sizeof name, ini);
  e.ini_default[0] = 0;
  if (name[0]) {
    char path[260];
    // The default is kept only if the file can be found. The name is stored as the ini file spells
    // it, not the full path, because notice_after_save compares it with the map's file name.
    if (GETFILEPATH(name, ".kbd", path, sizeof path, 0))
      std::snprintf(e.ini_default, sizeof e.ini_default, "%s", name);
  }
}

// The terminal font files: in the ini file's font directory, else where the suite finds fonts.
bool find_font_file(const char* name, char* path, int size) {
  char ini[260] = "", dir[200] = "";
  GETYKDINIFILENAME(ini, sizeof ini);
  GetPrivateProfileString("location", "fontpath", "", dir, sizeof dir, ini);
  size_t n = std::strlen(dir);
  // An empty directory gets no backslash, so the bare name is looked up. The second lookup below
  // runs only if a directory was given, since otherwise it would repeat the first.
  std::string file = std::string(dir) + (n && dir[n - 1] != '\\' ? "\\" : "") + name;
  return GETFILEPATH(file.c_str(), ".FON", path, size, 1) != 0 ||
         (n && GETFILEPATH(name, ".FON", path, size, 1) != 0);
}

// Adds the terminal and APL faces; the answer is whether the terminal face is there now.
int add_terminal_fonts(Editor& e, WORD* available) {
  static const char* const kFonts[2] = {"ZURTERM", "ZURAPL"};
  bool added = false;
  for (int i = 0; i < 2; ++i) {
    e.font_files[i][0] = 0;
    // A name stays in font_files only if this program added the font. remove_terminal_fonts relies
    // on that to remove no font it did not add.
    if (find_font_file(kFonts[i], e.font_files[i], sizeof e.font_files[i]) &&
        AddFontResource(e.font_files[i]) > 0)
      added = true;
    else
      e.font_files[i][0] = 0;
  }
  // Other programs learn of new fonts only through this broadcast, and it is sent just once for
  // both files.
  if (added) SendMessage(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
  *available = 0;
  return GETFONTFACENAME(0, "ZUR Term", 8, available);
}

void remove_terminal_fonts(Editor& e) {
  bool removed = false;
  for (char* f : e.font_files)
    if (f[0] && RemoveFontResource(f)) removed = true;
  if (removed) SendMessage(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
}

bool dialog_message(MSG* msg) {
  Editor& e = *t_ed;
  // The first open dialog that takes the message ends the search. IsDialogMessage has then handled
  // it fully, so the caller must not translate or dispatch it again.
  for (HWND d : {e.keycode_dlg, e.function_dlg, e.script_dlg, e.macro_dlg})
    if (d && IsDialogMessage(d, msg)) return true;
  return false;
}

int layko_main(HINSTANCE hinst, HINSTANCE prev, LPSTR cmdline, int show) {
  auto owner = std::make_unique<Editor>();
  Editor& e = *owner;
  t_ed = &e;
  e.hinst = hinst;
  init_table(&e.macros, kMacroBase);
  init_table(&e.scripts, kScriptBase);
  init_table(&e.ref_macros, kMacroBase);
  init_table(&e.ref_scripts, kScriptBase);
  clear_map(e.reference.get());
  Ctl3dRegister(hinst);
  Ctl3dAutoSubclass(hinst);
  e.laykor = LoadLibrary("LAYKOR.DLL");
  // The message is written out here because the editor's texts are in the very library that failed
  // to load.
  if (e.laykor < 32) {
    MessageBox(0, "FATAL ERROR: Initialization Failure", nullptr, MB_OK);
    Ctl3dUnregister(hinst);
    t_ed = nullptr;
    return 0;
  }
  // The terminal face must be there for the key labels.
  WORD face = 0;
  int face_result = add_terminal_fonts(e, &face);
  // The test is on the face, not on whether a font was added: a terminal font that was installed
  // before is enough. The call's result is used only in the message.
  if (!face) {
    char msg[300];
    std::snprintf(msg, sizeof msg, text1(780), face_result);
    MessageBox(0, msg, nullptr, MB_OK | MB_ICONEXCLAMATION);
    remove_terminal_fonts(e);
    FreeLibrary(e.laykor);
    Ctl3dUnregister(hinst);
    t_ed = nullptr;
    return 0;
  }
  load_function_names_from(e.laykor);
  // Undoes the start-up steps done so far. The menu and font are tested because early failures
  // come before they exist, and the text is shown before its library is freed.
  auto fail = [&](UINT id) {
    MessageBox(0, text1(id), nullptr, MB_OK);
    free_function_names();
    if (e.menu) DestroyMenu(e.menu);
    if (e.control_font) DeleteObject(e.control_font);
    remove_terminal_fonts(e);
    FreeLibrary(e.laykor);
    Ctl3dUnregister(hinst);
    t_ed = nullptr;
    return 0;
  };
  // 16-bit Windows shares a window class between the instances of a program, so only the first one
  // registers it.
  if (!prev) {
    WNDCLASS wc{};
    wc.style = 0x200B;  // vertical and horizontal redraw, double clicks, byte-aligned window
    wc.lpfnWndProc = frame_proc;
    wc.hInstance = hinst;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = "LaykoClass";
    if (!RegisterClass(&wc)) return fail(620);
  }
  e.emu_kbd = RegisterWindowMessage("EMU_KBD");
  set_untitled();
  parse_command_line(cmdline, &e.cl);
  e.emulator = e.cl.emulator_window;
  read_default_map_name(e);
  e.cursor_move = LoadCursor(hinst, "MoveCur");
  e.cursor_exchange = LoadCursor(hinst, "ExchangeCur");
  e.cursor = e.cursor_arrow = LoadCursor(0, IDC_ARROW);
  e.accel = LoadAccelerators(e.laykor, "Layko");
  e.menu = LoadMenu(e.laykor, "Layko");
  if (!e.cursor_move || !e.cursor_exchange || !e.accel || !e.menu) return fail(620);
  setup_layout_menu();
  // The controls' font: the system font's description, small and bold, in the Helv face.
  LOGFONT lf{};
  GetObject(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  lf.lfHeight = 8;
  lf.lfWidth = 3;
  lf.lfWeight = FW_BOLD;
  lf.lfQuality = PROOF_QUALITY;
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "Helv");
  e.control_font = CreateFontIndirect(&lf);
  clear_map(e.edited.get());
  e.edited->saved = 1;
  e.reference->geometry_valid = 1;
  // Over the emulator's client area when there is one, else the screen less the icon row.
  int x = -1, y = -1, cx = GetSystemMetrics(SM_CXSCREEN);
  // Leaves a row for icons below the window. With a screen height of 768, icons of 32 and a
  // caption of 20 this gives 768 - 40 - 20 = 708.
  int cy = GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYICON) * 5 / 4 - GetSystemMetrics(SM_CYCAPTION);
  if (e.emulator && IsWindow(e.emulator)) {
    // Over the emulator's client area, in screen coordinates.
    RECT r;
    GetClientRect(e.emulator, &r);
    POINT origin{0, 0};
    ClientToScreen(e.emulator, &origin);
    x = origin.x;
    y = origin.y;
    cx = r.right - r.left;
    cy = r.bottom - r.top;
  }
  e.hwnd = CreateWindow("LaykoClass", "", WS_OVERLAPPEDWINDOW, x, y, cx, cy, e.emulator, e.menu,
                        hinst, nullptr);
  if (!e.hwnd) return fail(620);
  update_caption();
  create_controls();
  // In this mode the main window stays hidden and the function dialog is all the user sees. The
  // Open dialog is therefore called directly, so that a map can be loaded before the toggle.
  if (e.cl.mode == MODE_LOCATE) {
    open_start_file();
    if (e.start_open_dialog) open_map_file();
    toggle_function_dialog();
    // Without a map there is no dialog, and the hidden window could never be closed.
    if (!e.function_dlg) PostMessage(e.hwnd, WM_CLOSE, 0, 0);
  } else {
    ShowWindow(e.hwnd, e.emulator ? SW_SHOWNORMAL : SW_SHOWMAXIMIZED);
    RECT r;
    GetClientRect(e.hwnd, &r);
    // The controls were created after the window, so on_size is run once with the final client
    // size before the start file is opened.
    SendMessage(e.hwnd, WM_SIZE, 0, MAKELONG(r.right, r.bottom));
    open_start_file();
  }
  (void)show;
  SendMessage(HWND_BROADCAST, e.emu_kbd, kEmuAnnounce, static_cast<LPARAM>(e.hwnd));
  // Posted so that the Open dialog comes up from the message loop, after start-up is complete. The
  // locate mode has already opened it above.
  if (e.start_open_dialog && e.cl.mode != MODE_LOCATE) PostMessage(e.hwnd, WM_COMMAND, 11, 0);
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0)) {
    // Each stage that uses a message ends its turn: accelerators first, then the open dialogs, and
    // only the rest goes to the window procedures.
    if (TranslateAccelerator(e.hwnd, e.accel, &msg)) continue;
    if (dialog_message(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  // A quit without the window's destruction (the desktop ending) still frees the tables.
  for (MACTABLE* t : {&e.macros, &e.scripts, &e.ref_macros, &e.ref_scripts}) clear_table(t);
  free_function_names();
  if (e.control_font) DeleteObject(e.control_font);
  remove_terminal_fonts(e);
  FreeLibrary(e.laykor);
  Ctl3dUnregister(hinst);
  if (e.emulator) SetFocus(e.emulator);
  t_ed = nullptr;
  return static_cast<int>(msg.wParam);
}

}  // namespace layko

DESKTOP_PROGRAM("LAYKO", layko::layko_main, &layko::kLaykoResources);
