// The Macro and Script dialogs: one design over two tables of the edited map. A label names an
// entry; Save stores its name and text, Assign puts its code on the selected key in the current
// state, Delete clears it from every key, Undo brings back the entry as it was when chosen. The
// Macro dialog also lists the key functions, to insert their names into the macro text.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "keyboard/editor/editor.h"
#include "zurutils/zurutils.h"

namespace layko {

namespace {

// Runs two dialogs with one set of functions, which get a flag telling macros from scripts and use
// it to pick the control numbers, table, window slot and undo record. table_dialog receives the
// messages and passes each command to its function, which reads the controls afresh and works on
// the table or the selected key. After a change the commands redraw the highlight or the maps and
// refresh the other dialogs. The editor state behind t_ed is shared by them all, and an undo index
// of -1 means there is nothing to bring back.
constexpr WPARAM kVkEnd = 0x23;

// What differs between the two dialogs. Both constants below fill it by position, so a field added
// or moved here must be added or moved in both of them.
struct TableDialog {
  bool scripts;
  int label, name, text, undo, help, close, assign, del, save;
  DWORD help_context;
  UINT full_text, empty_name_text, empty_text_text;
  UINT menu_id;
  const char* tmpl;
};
constexpr TableDialog kMacro{false, 117, 118, 122, 127, 128, 129, 131, 134, 148, 14300,
                             230,   250,   270, 10174, "Macro"};
constexpr TableDialog kScript{true, 152, 153, 154, 157, 150, 151, 155, 158, 156, 14400,
                              730,  740,  750, 10175, "Script"};
constexpr int kCategoryList = 125, kFunctionList = 123, kInsert = 140, kBrowse = 159;

// The Macro dialog's category entries: a KFUNC bit, or 0 for the macro table.
constexpr UINT kMacroCategoryTexts[7] = {70, 80, 90, 100, 110, 115, 210};
// Runs parallel to kMacroCategoryTexts: position 3 has text 100 and bit 0x0008. The last entry has
// no bit, so fill_macro_functions treats position 6 separately.
constexpr uint32_t kMacroCategoryBits[7] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0};
// Function list items refer to a KFUNC entry, or to macro entry n as kMacroItem + n.
constexpr LPARAM kMacroItem = 10000;

const TableDialog& which(bool scripts) { return scripts ? kScript : kMacro; }
MACTABLE* table(bool scripts) { return scripts ? &t_ed->scripts : &t_ed->macros; }
// Returns a reference, so that toggle_table_dialog can store and clear the window handle through
// it.
HWND& slot(bool scripts) { return scripts ? t_ed->script_dlg : t_ed->macro_dlg; }
EntryUndo& undo_of(bool scripts) { return scripts ? t_ed->script_undo : t_ed->macro_undo; }

std::string item_text(HWND dlg, int id) {
  char buf[512] = "";
  GetDlgItemText(dlg, id, buf, sizeof buf);
  return buf;
}

// The label in the box, at most 5 characters read.
std::string label_text(HWND dlg, int id) {
  char buf[6] = "";
  GetDlgItemText(dlg, id, buf, sizeof buf);
  return buf;
}

// Copies the texts instead of keeping pointers, so a later save to the entry leaves the old values
// intact. A null name or text is kept as an empty string.
void take_undo(bool scripts, int n) {
  EntryUndo& u = undo_of(scripts);
  const MACENT& m = table(scripts)->e[n];
  u.index = n;
  u.code = m.code;
  copy_text_field(u.cap, kCapLen, m.cap);
  u.name = m.name ? m.name : "";
  u.text = m.text ? m.text : "";
}

void fill_label_box(HWND dlg, bool scripts) {
  HWND box = GetDlgItem(dlg, which(scripts).label);
  SendMessage(box, CB_RESETCONTENT, 0, 0);
  // Code 0 marks a free entry, which is left out of the box.
  for (const MACENT& m : table(scripts)->e)
    if (m.code) SendMessage(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m.cap));
}

void show_entry(HWND dlg, bool scripts, int n) {
  const TableDialog& d = which(scripts);
  const MACENT& m = table(scripts)->e[n];
  // A free entry shows empty fields, so typing a label that is not in use clears the name and text
  // of the entry shown before.
  SetDlgItemText(dlg, d.name, m.code && m.name ? m.name : "");
  SetDlgItemText(dlg, d.text, m.code && m.text ? m.text : "");
}

// The selected key is highlighted anew, as after a change to it.
void rehighlight() {
  Editor& e = *t_ed;
  int key = e.selected_key;
  e.highlighted = -1;
  highlight_selected_key(key);
}

// ---- the Macro dialog's function lists ----

void fill_macro_functions(HWND dlg, int entry) {
  Editor& e = *t_ed;
  if (entry < 0 || entry > 6) return;
  SendDlgItemMessage(dlg, kCategoryList, LB_SETCURSEL, entry, 0);
  // The list is rebuilt only when the category changes. To force a rebuild, set
  // macro_shown_category to -1 first, as macro_table_changed does.
  if (e.macro_shown_category == entry) return;
  e.macro_shown_category = entry;
  HWND list = GetDlgItem(dlg, kFunctionList);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  if (entry == 6) {
    for (int n = 0; n < kTableEntries; ++n) {
      const MACENT& m = e.macros.e[n];
      if (!m.code) continue;
      LRESULT at = SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m.name ? m.name : ""));
      SendMessage(list, LB_SETITEMDATA, at, kMacroItem + n);
    }
    return;
  }
  for (int i = 0; i < kKfuncCount; ++i) {
    // Each category tests its own bit, so a function with several bits appears in several
    // categories.
    if (!(g_kfunc[i].categories & kMacroCategoryBits[entry])) continue;
    LRESULT at = SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(g_kfunc[i].name));
    SendMessage(list, LB_SETITEMDATA, at, i);
  }
}

// Shows key value k's function: k of 1000 or more is key k - 1000 of the reference map.
void show_key_function(HWND dlg, int k) {
  Editor& e = *t_ed;
  const KMAP* map = k >= 1000 ? e.reference.get() : e.edited.get();
  int key = k >= 1000 ? k - 1000 : k;
  if (key < 0 || key >= key_count(map)) return;
  uint16_t code = map->keys[key].codes[map->state & 15];
  int entry = category_entry_for_code(code);
  if (entry < 0) return;
  fill_macro_functions(dlg, entry);
  HWND list = GetDlgItem(dlg, kFunctionList);
  int count = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
  int sel = -1;
  // A macro's code is not in the function table, so the loop does not run and sel stays -1, which
  // removes the selection. The bound on data skips macro items, whose values start at 10000 and
  // are no index into g_kfunc.
  for (int i = 0; i < count && kfunc_find(code) >= 0; ++i) {
    LPARAM data = SendMessage(list, LB_GETITEMDATA, i, 0);
    if (data < kKfuncCount && g_kfunc[data].code == code) {
      sel = i;
      break;
    }
  }
  SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);
}

void insert_function(HWND dlg, LPARAM lp) {
  // A key dropped on the dialog carries its key value in the low word and 1 in the high word,
  // so that key 0 of the edited map is a key too. A click on the Insert button carries the
  // button's window there, which is no key.
  HWND button = GetDlgItem(dlg, kInsert);
  // Low word 5 with high word 1 is key 5. A low word that is not zero counts as a key even without
  // the 1, unless it is the button's window. A double click in the list sends 0, which is no key,
  // so the present selection is used.
  bool from_key = HIWORD(lp) == 1 || (LOWORD(lp) && static_cast<HWND>(LOWORD(lp)) != button);
  if (from_key) show_key_function(dlg, LOWORD(lp));
  HWND list = GetDlgItem(dlg, kFunctionList);
  LRESULT sel = SendMessage(list, LB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  LPARAM data = SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
  // Macro items end here: a macro can be listed but not inserted into another one.
  if (data >= kMacroItem || data < 0) return;
  char insertion[64];
  macro_insertion(static_cast<int>(data), insertion, sizeof insertion);
  // The name goes to the end of the text, wherever the caret is. The joined text is tested before
  // it reaches the box, so a refusal leaves the old text standing.
  std::string result = item_text(dlg, kMacro.text) + insertion;
  if (macro_has_two_aids(result.c_str())) {
    MessageBox(t_ed->hwnd, text1(790), text2(240), MB_OK);
  } else {
    SetDlgItemText(dlg, kMacro.text, result.c_str());
  }
  // Sends the End key so that the caret stands behind the text, where typing goes on.
  SendDlgItemMessage(dlg, kMacro.text, WM_KEYDOWN, kVkEnd, 0);
}

void show_category_zero(HWND dlg) {
  fill_macro_functions(dlg, 0);
  // Without a selected function the Insert button does nothing until the user picks one.
  SendDlgItemMessage(dlg, kFunctionList, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

// ---- the commands ----

void on_label_change(HWND dlg, bool scripts) {
  if (!scripts) show_category_zero(dlg);
  std::string label = label_text(dlg, which(scripts).label);
  int n = find_entry_by_label(table(scripts), label.c_str());
  // The result of the search is used as an index at once, so it has to be valid for an unknown
  // label too. Code 0 there means the label is new and has nothing to undo.
  if (table(scripts)->e[n].code) take_undo(scripts, n);
  else undo_of(scripts).index = -1;
  show_entry(dlg, scripts, n);
}

void save_entry(HWND dlg, bool scripts) {
  Editor& e = *t_ed;
  const TableDialog& d = which(scripts);
  std::string label = label_text(dlg, d.label);
  if (label.empty()) return;
  char cap[kCapLen];
  // Labels are stored with exactly four characters: "AB" becomes "AB" with two blanks, and a
  // longer label is cut. The padded form goes back into the box so that later searches use the
  // same text.
  std::snprintf(cap, sizeof cap, "%-4.4s", label.c_str());
  SetDlgItemText(dlg, d.label, cap);
  MACTABLE* t = table(scripts);
  int n = find_entry_by_label(t, cap);
  // New means that the slot found is free or belongs to another label; case does not count. Only
  // new entries are held to the limit of 126, so an existing one can still be changed when the
  // table is full.
  bool is_new = t->e[n].code == 0 || strcasecmp(t->e[n].cap, cap) != 0;
  if (is_new && t->count >= 126) {
    MessageBox(e.hwnd, text1(d.full_text), text2(240), MB_OK);
    return;
  }
  std::string name = item_text(dlg, d.name), body = item_text(dlg, d.text);
  std::string fallback = text1(260);
  // A text that would be refused is refused before the entry changes.
  if (!scripts && macro_has_two_aids(body.c_str())) {
    MessageBox(e.hwnd, text1(790), text2(240), MB_OK);
    return;
  }
  // An empty file name passes this test, as it is replaced by the fallback further down.
  if (scripts && !body.empty() && !script_name_valid(body.c_str())) {
    MessageBox(e.hwnd, text1(750), text2(50), MB_OK);
    // Selects the whole text, so that the next typing replaces the refused name.
    SendDlgItemMessage(dlg, d.text, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
    SetFocus(GetDlgItem(dlg, d.text));
    return;
  }
  if (name.empty()) {
    MessageBox(e.hwnd, text1(d.empty_name_text), text2(50), MB_OK);
    // Only the box gets the fallback; name itself stays empty, and save_table_entry receives the
    // fallback as a separate argument.
    SetDlgItemText(dlg, d.name, fallback.c_str());
  }
  if (body.empty()) {
    MessageBox(e.hwnd, text1(d.empty_text_text), text2(50), MB_OK);
    if (scripts) SetDlgItemText(dlg, d.text, fallback.c_str());
  }
  int entry = -1;
  int r = save_table_entry(t, cap, name.c_str(), body.c_str(), fallback.c_str(), &entry);
  if (r == SAVE_ENTRY_TABLE_FULL) MessageBox(e.hwnd, text1(d.full_text), text2(240), MB_OK);
  if (r != SAVE_ENTRY_OK) return;
  // Refilling empties the label box, so the new label has to be selected again. An existing entry
  // keeps its place in the list and needs neither step.
  if (is_new) {
    fill_label_box(dlg, scripts);
    SendDlgItemMessage(dlg, d.label, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>(cap));
  }
  mark_modified();
  // Sets refill_forced, so it has to come before refresh_dialogs.
  macro_table_changed(scripts);
  rehighlight();
  refresh_dialogs(true, dlg);
  // Shows the fields again from the table, so the user sees what was stored.
  if (scripts) show_entry(dlg, scripts, entry);
}

void assign_entry(HWND dlg, bool scripts) {
  Editor& e = *t_ed;
  const TableDialog& d = which(scripts);
  MACTABLE* t = table(scripts);
  int n = find_named_entry(t, label_text(dlg, d.label).c_str());
  if (e.selected_key < 0 || n < 0) return;
  // Asked before anything is written, so a refusal leaves the key as it was.
  if (!confirm_key(e.selected_key)) return;
  KEYDEF& k = e.edited->keys[e.selected_key];
  int st = e.edited->state & 15;
  // Only the current state of the key changes. The key gets its own copy of the label beside the
  // code.
  k.codes[st] = t->e[n].code;
  copy_text_field(k.caps[st], kCapLen, t->e[n].cap);
  mark_modified();
  rehighlight();
  refresh_dialogs(true, dlg);
}

void delete_entry(HWND dlg, bool scripts) {
  const TableDialog& d = which(scripts);
  MACTABLE* t = table(scripts);
  int n = find_named_entry(t, label_text(dlg, d.label).c_str());
  if (n < 0) return;
  // Takes the map as well as the table, because keys that carry the entry's code have to lose it
  // too.
  delete_table_entry(t_ed->edited.get(), t, n);
  SetDlgItemText(dlg, d.label, "");
  SetDlgItemText(dlg, d.name, "");
  SetDlgItemText(dlg, d.text, "");
  fill_label_box(dlg, scripts);
  if (!scripts) show_category_zero(dlg);
  macro_table_changed(scripts);
  refresh_dialogs(true, dlg);
  // A deleted entry cannot be brought back with Undo.
  undo_of(scripts).index = -1;
  repaint_maps(false);
  mark_modified();
}

void undo_entry(HWND dlg, bool scripts) {
  EntryUndo& u = undo_of(scripts);
  if (u.index < 0) return;
  MACTABLE* t = table(scripts);
  // Writes the saved label, name and text back into the same slot. The record is kept, so Undo can
  // be used again until another entry is chosen.
  if (!set_table_entry(t, u.index, u.cap, u.name.c_str(), u.text.c_str())) return;
  show_entry(dlg, scripts, u.index);
  if (!scripts) show_category_zero(dlg);
  rehighlight();
  refresh_dialogs(true, dlg);
}

void browse_script(HWND dlg) {
  HINSTANCE lib = LoadLibrary("ZURUtils.DLL");
  // In Win16 a result below 32 is an error number and not a library handle, so there is nothing to
  // free.
  if (lib < 32) return;
  typedef int (*OpenProc)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, WORD, LPSTR, OFSTRUCT*, LPCSTR,
                          DWORD, WORD);
  auto proc = reinterpret_cast<OpenProc>(GetProcAddress(lib, "FILEOPENDIALOGBOX"));
  if (proc) {
    char dir[200] = "";
    GETFILEPATH("", "", dir, sizeof dir, 0);
    std::string spec = std::string(dir) + "\\*.isx";
    char work[140] = "", title[256];
    text(770, title);
    OFSTRUCT of{};
    // Only a result of 1 changes the file name box; after any other result it keeps its text.
    if (proc(dlg, title, title, ".isx", spec.c_str(), 0, work, &of, "LAYKO.HLP", 14500, 0) == 1)
      SetDlgItemText(dlg, kScript.text, of.szPathName);
  }
  FreeLibrary(lib);
}

BOOL table_dialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, bool scripts) {
  const TableDialog& d = which(scripts);
  if (msg == WM_INITDIALOG) {
    // Four characters is the length save_entry stores, so nothing typed is cut off there.
    SendDlgItemMessage(dlg, d.label, CB_LIMITTEXT, 4, 0);
    if (scripts) SendDlgItemMessage(dlg, d.text, EM_LIMITTEXT, 120, 0);
    fill_label_box(dlg, scripts);
    undo_of(scripts).index = -1;
    if (!scripts) {
      for (UINT id : kMacroCategoryTexts)
        SendDlgItemMessage(dlg, kCategoryList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text1(id)));
      SendDlgItemMessage(dlg, kCategoryList, LB_SETCURSEL, 0, 0);
      // The new window starts with an empty function list, while the editor may still remember a
      // category from an earlier window. Without the reset, choosing that category would leave the
      // list empty.
      t_ed->macro_shown_category = -1;
    }
    return TRUE;
  }
  if (msg == WM_CLOSE) {
    undo_of(scripts).index = -1;
    if (scripts) toggle_script_dialog();
    else toggle_macro_dialog();
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  int id = static_cast<int>(wp);
  // In Win16 the control number comes in wp and the notification in the high word of lp.
  WORD note = HIWORD(lp);
  // 99 is no control of either template; it is a message from the program with the selected key in
  // the low word. The signed cast turns 0xFFFF into -1, meaning no key.
  if (id == 99) {
    t_ed->selected_key = static_cast<int16_t>(LOWORD(lp));
    macro_select_key(dlg, scripts, true);
  } else if (id == d.label) {
    if (note == CBN_SELCHANGE || note == CBN_EDITCHANGE) on_label_change(dlg, scripts);
  } else if (id == d.save) {
    save_entry(dlg, scripts);
  } else if (id == d.assign) {
    assign_entry(dlg, scripts);
  } else if (id == d.del) {
    delete_entry(dlg, scripts);
  } else if (id == d.undo) {
    undo_entry(dlg, scripts);
  } else if (id == d.help) {
    WinHelp(t_ed->hwnd, "LAYKO.HLP", HELP_CONTEXT, d.help_context);
  } else if (id == d.close || id == IDCANCEL) {
    undo_of(scripts).index = -1;
    if (scripts) toggle_script_dialog();
    else toggle_macro_dialog();
  } else if (!scripts && id == kCategoryList) {
    if (note == LBN_SELCHANGE || note == LBN_DBLCLK)
      fill_macro_functions(dlg, static_cast<int>(SendDlgItemMessage(dlg, kCategoryList, LB_GETCURSEL, 0, 0)));
  } else if (!scripts && id == kFunctionList) {
    // Passes 0 as lp, so that insert_function uses the selected item and does not look for a key.
    if (note == LBN_DBLCLK) SendMessage(dlg, WM_COMMAND, kInsert, 0);
  } else if (!scripts && id == kInsert) {
    insert_function(dlg, lp);
  } else if (scripts && id == kBrowse) {
    browse_script(dlg);
  } else {
    return FALSE;
  }
  return TRUE;
}

// A dialog procedure has no parameter for the flag, so each dialog needs its own entry point.
BOOL macro_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  return table_dialog(dlg, msg, wp, lp, false);
}
BOOL script_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  return table_dialog(dlg, msg, wp, lp, true);
}

void toggle_table_dialog(bool scripts) {
  Editor& e = *t_ed;
  // Does nothing unless a map is loaded or a pad name is set.
  if (!e.map_loaded && !e.pad[0]) return;
  HWND& d = slot(scripts);
  if (d) {
    CheckMenuItem(e.menu, which(scripts).menu_id, MF_UNCHECKED);
    HWND gone = d;
    // The slot is emptied before the window goes, so code that runs during the destruction, and
    // the any_dialog_open test after it, find the dialog closed already.
    d = 0;
    DestroyWindow(gone);
    if (!any_dialog_open()) repaint_maps(false);
    return;
  }
  CheckMenuItem(e.menu, which(scripts).menu_id, MF_CHECKED);
  // Has to be asked before the slot is filled, or the new dialog would count itself as one already
  // open.
  bool first = !any_dialog_open();
  d = CreateDialog(e.laykor, which(scripts).tmpl, e.hwnd,
                   scripts ? script_dialog_proc : macro_dialog_proc);
  if (!d) {
    // Takes back the check mark, as no window was created.
    CheckMenuItem(e.menu, which(scripts).menu_id, MF_UNCHECKED);
    return;
  }
  SendMessage(e.hwnd, WM_MOVE, 0, 0);
  ShowWindow(d, SW_SHOW);
  if (first) begin_selection_mode();
}

}  // namespace

// The first of the four dialogs to open starts the selection afresh over the edited map.
void begin_selection_mode() {
  Editor& e = *t_ed;
  // All three fields return to -1, so no key of an earlier selection is taken for the current one.
  e.selected_key = e.highlighted = e.previous_highlighted = -1;
  hide_reference_controls();
  if (e.reference_loaded) repaint_maps(true);
}

void toggle_macro_dialog() { toggle_table_dialog(false); }
void toggle_script_dialog() { toggle_table_dialog(true); }

void macro_select_key(HWND dlg, bool scripts, bool highlight) {
  Editor& e = *t_ed;
  int key = e.selected_key;
  if (highlight) highlight_selected_key(key);
  if (!scripts && key >= 0) show_key_function(dlg, key);
  // A key of the reference map, such as 1003, has had its function shown above but ends here,
  // since no map holds that many keys. The entry fields then stay as they are and only the undo
  // record is dropped.
  if (key < 0 || key >= key_count(e.edited.get())) {
    undo_of(scripts).index = -1;
    return;
  }
  uint16_t code = e.edited->keys[key].codes[e.edited->state & 15];
  MACTABLE* t = table(scripts);
  for (int n = 0; n < kTableEntries; ++n) {
    // Free entries are skipped, as otherwise a key with code 0 would match the first of them.
    if (!t->e[n].code || t->e[n].code != code) continue;
    fill_label_box(dlg, scripts);
    SendDlgItemMessage(dlg, which(scripts).label, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>(t->e[n].cap));
    show_entry(dlg, scripts, n);
    // Choosing a key counts as choosing its entry, so Undo goes back to the values of this moment.
    take_undo(scripts, n);
    return;
  }
  undo_of(scripts).index = -1;
}

void macro_table_changed(bool scripts) {
  Editor& e = *t_ed;
  e.refill_forced = true;
  if (!scripts && e.macro_dlg) {
    if (e.macro_shown_category == 6) {
      // Without this, fill_macro_functions would take the list for up to date and return early.
      e.macro_shown_category = -1;
      fill_macro_functions(e.macro_dlg, 6);
    }
  }
}

void drop_table_edits(bool scripts) {
  // An undo record that was kept would write its old texts into whatever entry now has that index.
  undo_of(scripts).index = -1;
  if (HWND d = slot(scripts)) {
    fill_label_box(d, scripts);
    SetDlgItemText(d, which(scripts).name, "");
    SetDlgItemText(d, which(scripts).text, "");
  }
  // Set even when the dialog is closed, as the other dialogs may still show the old entries.
  t_ed->refill_forced = true;
}

void refill_label_box(bool scripts) {
  if (HWND d = slot(scripts)) fill_label_box(d, scripts);
}

}  // namespace layko
