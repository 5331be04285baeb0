// The function dialog (assign a key function, macro or script by category, list the keys that
// produce it, send it to the emulator in key-locate mode) and the key code dialog (the raw
// codes and cap labels of states 0 to 6 in hexadecimal, and key numbers instead of labels).
#include <cstdio>
#include <cstring>

#include "keyboard/editor/editor.h"
#include "zurutils/zurutils.h"

namespace layko {

namespace {

// Function dialog controls.
constexpr int kCategories = 112, kFunctions = 114, kKeys = 160, kAssign = 113, kUndo = 116,
              kClose = 115, kHelp = 110, kEmuHelp = 161, kLocate = 162;
// Function list items: a KFUNC entry, or a table entry as kMacroItem / kScriptItem + n.
constexpr LPARAM kMacroItem = 10000, kScriptItem = 20000;

// One line of the category list box: text is the string id handed to text1, value is either a bit
// tested against g_kfunc[i].categories or one of kCatMacros and kCatScripts, which lie above those
// bits.
struct Category {
  UINT text;
  int value;
};
constexpr Category kNormal[8] = {{70, 0x0001},  {80, 0x0002},  {90, 0x0004},        {100, 0x0008},
                                 {110, 0x0010}, {115, 0x0020}, {210, kCatMacros}, {720, kCatScripts}};
// Must keep the same length as kNormal: build_category_list picks one of the two in a range-for,
// which compiles only while both are arrays of the same type.
constexpr Category kAlternate[8] = {{70, 0x0001},  {80, 0x0002},  {90, 0x0004},
                                    {656, 0x1000}, {657, 0x0800}, {125, 0x0200},
                                    {210, kCatMacros}, {720, kCatScripts}};

// Key code dialog controls.
constexpr int kKeyNumberField = 135, kShowIndexes = 119, kShowCaps = 120, kApply = 100,
              kCodeUndo = 101, kCodeClose = 102, kCodeHelp = 103;
// Indexed by state, and the ids do not rise with it: state 3 is control 145 and state 4 is 143.
// kCapField follows the same order.
constexpr int kCodeField[7] = {137, 139, 141, 145, 143, 146, 147};
constexpr int kCapField[7] = {136, 138, 140, 144, 142, 132, 133};

// Asks about the state being edited, while the choice of category column in build_category_list
// follows alt_toggle.
bool alternate() { return is_alternate_state(t_ed->edited->state); }

// The code and cap label a function list item stands for.
bool item_function(LPARAM data, uint16_t* code, const char** cap) {
  Editor& e = *t_ed;
  // The item data carries its own table and index, so 20003 means scripts.e[3]. An entry whose
  // code is 0 is empty and gives false. The cap pointer refers to the live table, so use it before
  // the table changes.
  if (data >= kScriptItem && data < kScriptItem + kTableEntries) {
    const MACENT& m = e.scripts.e[data - kScriptItem];
    *code = m.code;
    *cap = m.cap;
    return m.code != 0;
  }
  if (data >= kMacroItem && data < kMacroItem + kTableEntries) {
    const MACENT& m = e.macros.e[data - kMacroItem];
    *code = m.code;
    *cap = m.cap;
    return m.code != 0;
  }
  // Also turns away LB_ERR (-1), which LB_GETITEMDATA returns for a bad position.
  if (data < 0 || data >= kKfuncCount) return false;
  *code = g_kfunc[data].code;
  *cap = g_kfunc[data].cap;
  return true;
}

// Finds a category by its item data, because its position depends on the column in use. Gives -1
// for a value the column lacks, such as 0x0008 in the alternate one.
int category_position(HWND dlg, int value) {
  int n = static_cast<int>(SendDlgItemMessage(dlg, kCategories, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i)
    if (SendDlgItemMessage(dlg, kCategories, LB_GETITEMDATA, i, 0) == value) return i;
  return -1;
}

// Reads shown_category to choose the filter, so in an alternate state the category must be settled
// first. The filter is 1 for 0x0200, 2 for 0x0800 and 0 otherwise.
void fill_key_list(HWND dlg, uint16_t code) {
  Editor& e = *t_ed;
  int filter = 0;
  if (alternate()) filter = e.shown_category == 0x0200 ? 1 : e.shown_category == 0x0800 ? 2 : 0;
  SendDlgItemMessage(dlg, kKeys, LB_RESETCONTENT, 0, 0);
  for (const std::string& line : list_keys_for_function(e.edited.get(), code, filter))
    SendDlgItemMessage(dlg, kKeys, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

// Selects a category and loads its functions, but leaves the list alone when that category is
// already shown, which keeps the user's selection and the key list. refill_forced overrides this
// once.
void fill_function_list(HWND dlg, int value) {
  Editor& e = *t_ed;
  int pos = category_position(dlg, value);
  // Leaves before refill_forced is cleared, so a forced refill stays due until a category that
  // exists is asked for.
  if (pos < 0) return;
  SendDlgItemMessage(dlg, kCategories, LB_SETCURSEL, pos, 0);
  if (e.shown_category == value && !e.refill_forced) return;
  e.refill_forced = false;
  e.shown_category = value;
  HWND list = GetDlgItem(dlg, kFunctions);
  // Redrawing is off while the items are added one by one; it has to be switched on again below or
  // the list would stay stale on screen.
  SendMessage(list, WM_SETREDRAW, FALSE, 0);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  auto add = [&](const char* name, LPARAM data) {
    // The returned index is used for the item data because a sorted list box may insert the name
    // anywhere, not only at the end.
    LRESULT at = SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name ? name : ""));
    SendMessage(list, LB_SETITEMDATA, at, data);
  };
  if (value == kCatMacros || value == kCatScripts) {
    const MACTABLE& t = value == kCatMacros ? e.macros : e.scripts;
    LPARAM base = value == kCatMacros ? kMacroItem : kScriptItem;
    // Empty entries are skipped, but the data keeps the table index: with only macros 0 and 2 in
    // use the items carry 10000 and 10002.
    for (int n = 0; n < kTableEntries; ++n)
      if (t.e[n].code) add(t.e[n].name, base + n);
  } else {
    // Categories are bits, so a function with several of them appears in each matching list.
    for (int i = 0; i < kKfuncCount; ++i)
      if (g_kfunc[i].categories & static_cast<uint32_t>(value)) add(g_kfunc[i].name, i);
  }
  SendMessage(list, WM_SETREDRAW, TRUE, 0);
  // The keys listed belonged to a function of the previous list, and nothing is selected in the
  // new one yet.
  SendDlgItemMessage(dlg, kKeys, LB_RESETCONTENT, 0, 0);
}

// Starts both lists afresh, from the dialog's creation or from show_function when no valid key is
// given or a rebuild is pending, and shows the first category with no function selected.
void build_category_list(HWND dlg) {
  Editor& e = *t_ed;
  SendDlgItemMessage(dlg, kCategories, LB_RESETCONTENT, 0, 0);
  SendDlgItemMessage(dlg, kFunctions, LB_RESETCONTENT, 0, 0);
  e.alternate_lists = e.edited->alt_toggle != 0;
  for (const Category& c : e.alternate_lists ? kAlternate : kNormal) {
    LRESULT at = SendDlgItemMessage(dlg, kCategories, LB_ADDSTRING, 0,
                                    reinterpret_cast<LPARAM>(text1(c.text)));
    SendDlgItemMessage(dlg, kCategories, LB_SETITEMDATA, at, c.value);
  }
  e.rebuild_pending = false;
  // With -1 no category counts as shown. Otherwise fill_function_list could return early and leave
  // the function list, just emptied, without items.
  e.shown_category = -1;
  fill_function_list(dlg, static_cast<int>(SendDlgItemMessage(dlg, kCategories, LB_GETITEMDATA, 0, 0)));
  SendDlgItemMessage(dlg, kFunctions, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

// SHOW_SELECT is for a newly chosen key and records its category for Undo, SHOW_UNDO goes back to
// that category, and SHOW_REFRESH follows a change to the current key.
enum ShowMode { SHOW_REFRESH, SHOW_SELECT, SHOW_UNDO };

// Brings the lists to the function assigned to the key in the current state: it finds a category
// mask c, reduces it to one value the list box offers, fills that category, then selects the item
// with the same code.
void show_function(HWND dlg, int key, int mode) {
  Editor& e = *t_ed;
  KMAP* map = e.edited.get();
  if (key < 0 || key >= key_count(map) || e.rebuild_pending) {
    build_category_list(dlg);
    return;
  }
  uint16_t code = map->keys[key].codes[map->state & 15];
  int c = 0;
  // On a refresh in an alternate state the category on view is kept, so assigning from one of
  // these three lists does not throw the user into another.
  if (alternate() && mode != SHOW_SELECT &&
      (e.shown_category == 0x0200 || e.shown_category == 0x0800 || e.shown_category == 0x1000))
    c = e.shown_category;
  if (mode == SHOW_UNDO) c = e.undo_category;
  if (c == 0) {
    int f = function_entry_of_key(map, key);
    if (f >= 0) c = static_cast<int>(g_kfunc[f].categories);
  }
  if (c == 0) {
    // Codes without a function entry are looked up in the tables; a macro takes precedence over a
    // script with the same code. Code 0 marks an empty entry and never matches.
    for (const MACENT& m : e.macros.e)
      if (m.code && m.code == code) c = kCatMacros;
    if (c == 0)
      for (const MACENT& m : e.scripts.e)
        if (m.code && m.code == code) c = kCatScripts;
  }
  // The code is in no category, so the lists stay as they are, apart from a refill that was forced
  // and is still due.
  if (c == 0) {
    if (e.refill_forced && e.shown_category >= 0) fill_function_list(dlg, e.shown_category);
    return;
  }
  // Keeps the whole mask, not the single value chosen below; Undo runs it through the same
  // reduction again.
  if (mode == SHOW_SELECT) e.undo_category = c;
  static const int kOrder[] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020};
  int value = 0;
  // The lowest of these bits wins: a mask of 0x0006 shows category 0x0002.
  for (int bit : kOrder)
    if (c & bit) {
      value = bit;
      break;
    }
  if (!value && alternate())
    for (int bit : {0x1000, 0x0800, 0x0200})
      if (c & bit) {
        value = bit;
        break;
      }
  if (!value && (c == kCatMacros || c == kCatScripts)) value = c;
  if (!value || category_position(dlg, value) < 0) return;
  fill_function_list(dlg, value);
  HWND list = GetDlgItem(dlg, kFunctions);
  int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
  int sel = -1;
  // Compares codes, not names. When no item matches, sel stays -1 and LB_SETCURSEL then clears the
  // selection.
  for (int i = 0; i < n && sel < 0; ++i) {
    uint16_t ic;
    const char* cap;
    if (item_function(SendMessage(list, LB_GETITEMDATA, i, 0), &ic, &cap) && ic == code) sel = i;
  }
  SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);
  // Comes after fill_function_list, which empties the key list on a refill and sets the
  // shown_category that the filter depends on.
  fill_key_list(dlg, code);
}

// Saves the code, label and alt value of the current state only. It runs when a key is selected,
// not at each Assign, so Undo reaches back past several assignments. The key must be valid, and
// alt is indexed from state 8.
void take_function_undo(int key) {
  Editor& e = *t_ed;
  const KEYDEF& k = e.edited->keys[key];
  int st = e.edited->state & 15;
  e.func_undo_code = k.codes[st];
  copy_text_field(e.func_undo_cap, kCapLen, k.caps[st]);
  e.func_undo_alt = is_alternate_state(st) ? k.alt[st - 8] : 0;
}

// The key is the same but its contents have changed, so highlighted is dropped to -1 first and
// highlight_selected_key starts from no highlighted key.
void rehighlight() {
  Editor& e = *t_ed;
  int key = e.selected_key;
  e.highlighted = -1;
  highlight_selected_key(key);
}

bool chosen_function(HWND dlg, uint16_t* code, const char** cap) {
  LRESULT sel = SendDlgItemMessage(dlg, kFunctions, LB_GETCURSEL, 0, 0);
  if (sel < 0) return false;
  return item_function(SendDlgItemMessage(dlg, kFunctions, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0),
                       code, cap);
}

// Writes the chosen function into the selected key for the current state. Nothing is touched until
// the key is confirmed and a usable function is chosen.
void assign_function(HWND dlg) {
  Editor& e = *t_ed;
  uint16_t code;
  const char* cap;
  if (e.selected_key < 0 || !confirm_key(e.selected_key)) return;
  if (!chosen_function(dlg, &code, &cap) || e.shown_category < 0) return;
  KEYDEF& k = e.edited->keys[e.selected_key];
  int st = e.edited->state & 15;
  // The alt value depends on the list the function was taken from, not on its code: 1 from
  // category 0x0200, 0 from the others.
  if (is_alternate_state(st)) k.alt[st - 8] = e.shown_category == 0x0200 ? 1 : 0;
  k.codes[st] = code;
  copy_text_field(k.caps[st], kCapLen, cap);
  show_function(dlg, e.selected_key, SHOW_REFRESH);
  rehighlight();
  refresh_dialogs(false, dlg);
  mark_modified();
}

// Puts back what take_function_undo saved. The copy is not consumed, so a second Undo writes the
// same values again.
void undo_function(HWND dlg) {
  Editor& e = *t_ed;
  if (e.selected_key < 0 || !confirm_key(e.selected_key)) return;
  KEYDEF& k = e.edited->keys[e.selected_key];
  int st = e.edited->state & 15;
  k.codes[st] = e.func_undo_code;
  copy_text_field(k.caps[st], kCapLen, e.func_undo_cap);
  if (is_alternate_state(st)) k.alt[st - 8] = e.func_undo_alt;
  show_function(dlg, e.selected_key, SHOW_UNDO);
  rehighlight();
  refresh_dialogs(false, dlg);
}

BOOL function_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  Editor& e = *t_ed;
  if (msg == WM_INITDIALOG) {
    build_category_list(dlg);
    return TRUE;
  }
  // Goes through the Close command, so that the menu check, the stored handle and locate mode are
  // handled in one place.
  if (msg == WM_CLOSE) {
    SendMessage(dlg, WM_COMMAND, kClose, 0);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  // Win16 packing: wp is the control id alone, and the notification code is in the high word of
  // lp.
  WORD note = HIWORD(lp);
  switch (wp) {
    // Command 99 tells the dialog which key was selected. The key is in the low word of lp, read
    // as signed so that 0xFFFF becomes -1, no key; the lists are then rebuilt and the undo copy is
    // left alone.
    case 99: {
      e.selected_key = static_cast<int16_t>(LOWORD(lp));
      int key = e.selected_key;
      show_function(dlg, key, SHOW_SELECT);
      if (key >= 0 && key < key_count(e.edited.get())) {
        take_function_undo(key);
        highlight_selected_key(key);
      }
      return TRUE;
    }
    case kCategories:
      if (note == LBN_SELCHANGE || note == LBN_DBLCLK) {
        LRESULT sel = SendDlgItemMessage(dlg, kCategories, LB_GETCURSEL, 0, 0);
        if (sel >= 0)
          fill_function_list(dlg, static_cast<int>(SendDlgItemMessage(dlg, kCategories, LB_GETITEMDATA,
                                                                      static_cast<WPARAM>(sel), 0)));
      }
      return TRUE;
    case kFunctions:
      if (note == LBN_DBLCLK) {
        SendMessage(dlg, WM_COMMAND, kAssign, 0);
      } else if (note == LBN_SELCHANGE) {
        uint16_t code;
        const char* cap;
        if (chosen_function(dlg, &code, &cap)) fill_key_list(dlg, code);
      }
      return TRUE;
    case kAssign: assign_function(dlg); return TRUE;
    case kUndo: undo_function(dlg); return TRUE;
    // Sends the chosen code to the emulator and leaves the map unchanged. Without an emulator
    // window nothing happens.
    case kLocate: {
      uint16_t code;
      const char* cap;
      if (chosen_function(dlg, &code, &cap) && e.emulator)
        PostMessage(e.emulator, e.emu_kbd, kEmuLocate, code);
      return TRUE;
    }
    case kHelp: WinHelp(e.hwnd, "LAYKO.HLP", HELP_CONTEXT, 14200); return TRUE;
    case kEmuHelp: WinHelp(e.hwnd, "EMU.HLP", HELP_CONTEXT, 3100); return TRUE;
    case kClose:
    case IDCANCEL:
      toggle_function_dialog();
      // In locate mode closing this dialog ends the program's main window too.
      if (e.cl.mode == MODE_LOCATE) PostMessage(e.hwnd, WM_CLOSE, 0, 0);
      return TRUE;
  }
  return FALSE;
}

// ---- the key code dialog ----

// The key number field's key, or -1 after telling the user it is none.
int checked_key_number(HWND dlg) {
  Editor& e = *t_ed;
  BOOL ok = FALSE;
  int n = static_cast<int16_t>(GetDlgItemInt(dlg, kKeyNumberField, &ok, TRUE));
  // Keys flagged kKeyFixed are refused just like numbers outside the map.
  if (ok && n >= 0 && n < key_count(e.edited.get()) && !(e.edited->keys[n].flags & kKeyFixed))
    return n;
  MessageBox(e.hwnd, text1(60), text2(50), MB_OK);
  // Undo redisplays the selected key, which replaces the rejected number in the field.
  SendMessage(dlg, WM_COMMAND, kCodeUndo, 0);
  return -1;
}

// Covers all eight states, although the dialog has fields for only the first seven.
void take_code_undo(int key) {
  Editor& e = *t_ed;
  for (int s = 0; s < 8; ++s) {
    e.code_undo[s] = e.edited->keys[key].codes[s];
    copy_text_field(e.cap_undo[s], kCapLen, e.edited->keys[key].caps[s]);
  }
}

void apply_key_codes(HWND dlg) {
  Editor& e = *t_ed;
  int key = checked_key_number(dlg);
  if (key < 0) return;
  e.selected_key = key;
  char field[8];
  uint16_t codes[7];
  // All seven codes are checked and collected before the map is written, so one bad field leaves
  // the key wholly unchanged. The user is also asked to confirm only once the input is valid.
  for (int s = 0; s < 7; ++s) {
    GetDlgItemText(dlg, kCodeField[s], field, sizeof field);
    if (!is_four_hex_digits(field)) {
      MessageBox(dlg, text1(40), text2(50), MB_OK);
      return;
    }
    codes[s] = parse_key_code_hex(field);
  }
  if (!confirm_key(key)) return;
  KEYDEF& k = e.edited->keys[key];
  for (int s = 0; s < 7; ++s) {
    k.codes[s] = codes[s];
    GetDlgItemText(dlg, kCapField[s], field, sizeof field);
    // Labels are padded with blanks to exactly four characters: "A" is stored as "A" and three
    // blanks, and an empty field as four blanks.
    std::string cap = std::string(field) + "    ";
    copy_text_field(k.caps[s], kCapLen, cap.substr(0, 4).c_str());
  }
  mark_modified();
  // Shows the stored values again, including the padding just added to short labels.
  show_key_codes(key);
  rehighlight();
  refresh_dialogs(false, dlg);
}

void undo_key_codes(HWND dlg) {
  Editor& e = *t_ed;
  int key = e.selected_key;
  if (key < 0 || !confirm_key(key)) return;
  KEYDEF& k = e.edited->keys[key];
  for (int s = 0; s < 8; ++s) {
    k.codes[s] = e.code_undo[s];
    copy_text_field(k.caps[s], kCapLen, e.cap_undo[s]);
  }
  show_key_codes(key);
  rehighlight();
  refresh_dialogs(false, dlg);
}

BOOL keycode_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  Editor& e = *t_ed;
  if (msg == WM_INITDIALOG) {
    CheckRadioButton(dlg, kShowIndexes, kShowCaps, kShowCaps);
    SendDlgItemMessage(dlg, kKeyNumberField, EM_LIMITTEXT, 3, 0);
    for (int s = 0; s < 7; ++s) {
      SendDlgItemMessage(dlg, kCodeField[s], EM_LIMITTEXT, 4, 0);
      SendDlgItemMessage(dlg, kCapField[s], EM_LIMITTEXT, 4, 0);
    }
    // Until a key is selected the undo copy holds zero codes and blank labels. The literal is five
    // bytes with its terminator, so kCapLen may not exceed that.
    for (int s = 0; s < 8; ++s) {
      e.code_undo[s] = 0;
      std::memcpy(e.cap_undo[s], "    ", kCapLen);
    }
    return TRUE;
  }
  if (msg == WM_CLOSE) {
    SendMessage(dlg, WM_COMMAND, kCodeClose, 0);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  switch (wp) {
    // Same selection command as in the function dialog. A key outside the map empties the fields
    // and keeps the previous undo copy.
    case 99: {
      e.selected_key = static_cast<int16_t>(LOWORD(lp));
      show_key_codes(e.selected_key);
      if (e.selected_key >= 0 && e.selected_key < key_count(e.edited.get())) {
        highlight_selected_key(e.selected_key);
        take_code_undo(e.selected_key);
      }
      return TRUE;
    }
    case IDOK: {
      int key = checked_key_number(dlg);
      if (key < 0) return TRUE;
      e.selected_key = key;
      // A typed number takes the same path as a selection made elsewhere: fields filled, key
      // highlighted, undo copy taken.
      SendMessage(dlg, WM_COMMAND, 99, key);
      // Selects the whole number, so the next one typed replaces it. In Win16 the start and end
      // are packed into lp.
      SendDlgItemMessage(dlg, kKeyNumberField, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
      refresh_dialogs(false, dlg);
      return TRUE;
    }
    case kApply: apply_key_codes(dlg); return TRUE;
    case kCodeUndo: undo_key_codes(dlg); return TRUE;
    case kShowIndexes:
    case kShowCaps: {
      bool caps = IsDlgButtonChecked(dlg, kShowCaps) != 0;
      // Repaints only on a real change, as clicking the button already chosen would otherwise
      // redraw both maps for nothing.
      if (caps != e.show_caps) {
        e.show_caps = caps;
        repaint_maps(true);
      }
      return TRUE;
    }
    case kCodeHelp: WinHelp(e.hwnd, "LAYKO.HLP", HELP_CONTEXT, 14400); return TRUE;
    case kCodeClose:
    case IDCANCEL: toggle_keycode_dialog(); return TRUE;
  }
  return FALSE;
}

}  // namespace

void show_function_of_key(int key, bool from_select) {
  if (HWND d = t_ed->function_dlg) show_function(d, key, from_select ? SHOW_SELECT : SHOW_REFRESH);
}

// Does nothing while the dialog is closed, so callers need not check. An invalid key blanks every
// field.
void show_key_codes(int key) {
  Editor& e = *t_ed;
  HWND dlg = e.keycode_dlg;
  if (!dlg) return;
  bool valid = key >= 0 && key < key_count(e.edited.get());
  if (valid) SetDlgItemInt(dlg, kKeyNumberField, static_cast<UINT>(key), TRUE);
  else SetDlgItemText(dlg, kKeyNumberField, "");
  for (int s = 0; s < 7; ++s) {
    char hex[5] = "";
    if (valid) format_key_code_hex(e.edited->keys[key].codes[s], hex);
    SetDlgItemText(dlg, kCodeField[s], hex);
    // The fields start with the key's labels, so that Apply keeps them unless they are changed.
    SetDlgItemText(dlg, kCapField[s], valid ? e.edited->keys[key].caps[s] : "");
  }
}

void toggle_function_dialog() {
  Editor& e = *t_ed;
  if (!e.map_loaded && !e.pad[0]) return;
  // A newly created dialog has empty lists, so the next fill must not be skipped because its
  // category was shown before.
  e.refill_forced = true;
  if (e.function_dlg) {
    CheckMenuItem(e.menu, 1017, MF_UNCHECKED);
    // The handle is cleared before the window is destroyed, so messages sent meanwhile and
    // any_dialog_open below already see the dialog as closed.
    HWND gone = e.function_dlg;
    e.function_dlg = 0;
    DestroyWindow(gone);
    if (!any_dialog_open()) repaint_maps(false);
    return;
  }
  // Has to be asked before the dialog is created, since afterwards it would count itself.
  // Selection mode begins only with the first dialog.
  bool first = !any_dialog_open();
  bool locate = e.cl.mode == MODE_LOCATE;
  CheckMenuItem(e.menu, 1017, MF_CHECKED);
  // In locate mode the dialog uses another template and belongs to the emulator's window, over
  // which it is centred below.
  e.function_dlg = CreateDialog(e.laykor, locate ? "KeyLocate" : "KeyTop",
                                locate ? static_cast<HWND>(e.emulator) : e.hwnd, function_dialog_proc);
  if (!e.function_dlg) {
    CheckMenuItem(e.menu, 1017, MF_UNCHECKED);
    return;
  }
  if (locate) CENTERPOPUP(e.function_dlg, e.emulator);
  else SendMessage(e.hwnd, WM_MOVE, 0, 0);
  ShowWindow(e.function_dlg, SW_SHOW);
  if (first) begin_selection_mode();
}

void toggle_keycode_dialog() {
  Editor& e = *t_ed;
  if (!e.map_loaded && !e.pad[0]) return;
  if (e.keycode_dlg) {
    CheckMenuItem(e.menu, 33, MF_UNCHECKED);
    HWND gone = e.keycode_dlg;
    e.keycode_dlg = 0;
    DestroyWindow(gone);
    bool was = e.show_caps;
    e.show_caps = true;
    // Closing always returns the maps to labels. The repaint is skipped only if another dialog is
    // still open and labels were already shown; if key numbers were on view it is needed
    // regardless.
    if (!(any_dialog_open() && was)) repaint_maps(false);
    return;
  }
  bool first = !any_dialog_open();
  CheckMenuItem(e.menu, 33, MF_CHECKED);
  e.keycode_dlg = CreateDialog(e.laykor, "KeyCode", e.hwnd, keycode_dialog_proc);
  if (!e.keycode_dlg) {
    CheckMenuItem(e.menu, 33, MF_UNCHECKED);
    return;
  }
  SendMessage(e.hwnd, WM_MOVE, 0, 0);
  ShowWindow(e.keycode_dlg, SW_SHOW);
  if (first) begin_selection_mode();
}

}  // namespace layko
